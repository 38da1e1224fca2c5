// What formix_video_filter costs a frame at 1080p: the source drawn into
// a texture, read back, filtered, uploaded and drawn, timed on the
// graphics thread over many frames; prints the median, with the source
// drawn alone for comparison. Not a test: the figure depends on the
// machine and its GPU (docs/obs.md gives it with the machine).
//   with_xvfb.sh 300 obs_readback_cost MODULE_DIR [FORMULA]
#include <graphics/graphics.h>
#include <graphics/vec4.h>
#include <obs.h>
#include <util/platform.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "obs_harness.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kFrames = 60;

// Waits until libobs's video thread has started a new frame: the filter
// then filters again at its next draw.
void WaitForNextFrame() {
    uint64_t now = obs_get_video_frame_time();
    while (obs_get_video_frame_time() == now) os_sleep_ms(1);
}

// Milliseconds of each of kFrames draws of source into a 1080p texture,
// one a frame, the GPU's work waited for by reading the texture back.
std::vector<double> TimeDraws(obs_source_t* source) {
    std::vector<double> times;
    obs_enter_graphics();
    gs_texrender_t* target = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
    gs_stagesurf_t* probe = gs_stagesurface_create(kWidth, kHeight, GS_BGRA);
    obs_leave_graphics();
    for (int i = 0; i < kFrames + 5; ++i) {
        WaitForNextFrame();
        obs_enter_graphics();
        uint64_t start = os_gettime_ns();
        gs_texrender_reset(target);
        if (gs_texrender_begin(target, kWidth, kHeight)) {
            vec4 clear;
            vec4_zero(&clear);
            gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
            gs_ortho(0.0f, float(kWidth), 0.0f, float(kHeight), -100.0f, 100.0f);
            obs_source_video_render(source);
            gs_texrender_end(target);
        }
        gs_stage_texture(probe, gs_texrender_get_texture(target));
        uint8_t* data;
        uint32_t linesize;
        if (gs_stagesurface_map(probe, &data, &linesize)) gs_stagesurface_unmap(probe);
        if (i >= 5) times.push_back((os_gettime_ns() - start) / 1e6);   // the first frames open the filter
        obs_leave_graphics();
    }
    obs_enter_graphics();
    gs_stagesurface_destroy(probe);
    gs_texrender_destroy(target);
    obs_leave_graphics();
    return times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: obs_readback_cost MODULE_DIR [FORMULA]\n");
        return 2;
    }
    const char* formula = argc > 2 ? argv[2] : "255 - r";
    if (!StartObs(argv[1], kWidth, kHeight)) return 1;
    Picture picture{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4)};
    for (size_t i = 0; i < picture.bgra.size(); ++i) picture.bgra[i] = uint8_t(i * 7 + i / 4099);
    obs_source_t* source = MakePictureSource(picture);
    double alone = Median(TimeDraws(source));

    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "red", formula);
    obs_source_t* filter = MakeFilter("formix_video_filter", settings);
    obs_data_release(settings);
    obs_source_filter_add(source, filter);
    double filtered = Median(TimeDraws(source));
    std::printf("1920x1080, red = %s, median of %d frames:\n", formula, kFrames);
    std::printf("  source drawn alone:                 %.1f ms\n", alone);
    std::printf("  through formix_video_filter:        %.1f ms (drawn, read back, filtered, uploaded, drawn)\n",
                filtered);
    obs_source_filter_remove(source, filter);
    obs_source_release(filter);
    obs_source_release(source);
    return StopObs() == 0 ? 0 : 1;
}
