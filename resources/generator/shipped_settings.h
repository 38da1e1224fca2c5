#pragma once

#include "entry/settings_record.h"

// The settings record the module ships with: a standalone limiter without a
// dialog that keeps blue, green and red within 20..235 and passes alpha.
FilterSettings ShippedSettings();
