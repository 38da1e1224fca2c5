#include "entry/filter_stages.h"

#include "compiler/formula_set.h"
#include "runtime/frame_setup.h"
#include "runtime/render_frame.h"

// The dialogs are not part of this build yet; their slots stay empty, and
// a setup that would show one ends as if it had been cancelled.
FilterStages gFilterStages = {CompileFormulaSet, PrepareFrame, RenderFrame, nullptr, nullptr};
