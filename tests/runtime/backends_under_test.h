// The backends a test runs formulas on: the interpreter everywhere, the
// native code where this build has it.
#pragma once

#include <vector>

#include "runtime/formula_runner.h"

inline std::vector<Backend> AvailableBackends() {
    std::vector<Backend> backends;
    for (Backend backend : {Backend::Interpreter, Backend::NativeX86, Backend::NativeX64, Backend::Vector})
        if (BackendAvailable(backend)) backends.push_back(backend);
    return backends;
}
