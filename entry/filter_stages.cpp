#include "entry/filter_stages.h"

// Compilation, frame rendering and the dialogs are not part of this build
// yet; their slots stay empty until those stages exist.
FilterStages gFilterStages = {nullptr, nullptr, nullptr, nullptr, nullptr};
