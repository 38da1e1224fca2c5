// formix-obs: the OBS Studio module. Registers the two Formix filters; its
// texts come from data/locale.
#include <obs-module.h>

#include <thread>

#include "obs/obs_filters.h"
#include "runtime/render_frame.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("formix-obs", "en-US")

MODULE_EXPORT const char* obs_module_description(void) {
    return "Formix: four integer formulas, one per byte of a BGRA pixel, on any source";
}

bool obs_module_load(void) {
    // Half the processors render a frame: OBS's encoders and other
    // sources need the rest.
    unsigned processors = std::thread::hardware_concurrency();
    SetRenderThreads(processors > 1 ? static_cast<int>(processors / 2) : 1);
    RegisterAsyncFilter();
    RegisterVideoFilter();
    return true;
}

void obs_module_unload(void) { EndRenderThreads(); }
