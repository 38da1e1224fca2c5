// xFilter, the module's one entry point for the host.
#pragma once

#include <cstdint>

#include "entry/host_record.h"

constexpr int16_t kSelectorExecute = 0;
constexpr int16_t kSelectorSetup = 1;

constexpr int16_t kFilterOk = 0;
constexpr int16_t kFilterSetupNotOk = 1;     // the dialog ended without OK
constexpr int16_t kFilterBadSelector = -1;
constexpr int16_t kFilterNoMemory = -108;

extern "C" int16_t xFilter(int16_t selector, HostRecordHandle recordHandle);
