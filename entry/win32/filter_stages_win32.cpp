#include "compiler/formula_set.h"
#include "dialog/win32/settings_dialog.h"
#include "entry/filter_stages.h"
#include "runtime/frame_setup.h"
#include "runtime/render_frame.h"

// The Windows module: the formula stages and the settings dialogs.
FilterStages gFilterStages = {CompileFormulaSet, PrepareFrame, RenderFrame, RunFullSettingsDialog, RunSliderDialog};
