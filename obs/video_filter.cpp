// The "Formix" filter of every other source (images, screen and window
// capture, browser sources, scenes): OBS draws them on the GPU, so each
// frame the filter renders its target into a texture, reads it back
// through a staging surface, filters it on the CPU, uploads the result and
// draws it: the current frame's result, no frame later.
//
// OBS may draw a source more than once in a frame (in the preview and in a
// projector): the frame is filtered once, at its first draw, and the
// others draw the same result. So t counts frames, not draws.
#include <graphics/graphics.h>
#include <graphics/vec4.h>
#include <obs-module.h>

#include <new>

#include "obs/obs_filters.h"
#include "obs/obs_settings.h"
#include "obs/running_filter.h"

namespace {

struct VideoFilter {
    obs_source_t* source;
    RunningFilter running;
    // Graphics objects, made and used on the graphics thread only.
    gs_texrender_t* target = nullptr;   // the target drawn as it is
    gs_stagesurf_t* staging = nullptr;
    gs_texture_t* result = nullptr;
    uint32_t width = 0, height = 0;     // of staging and result
    bool filteredThisFrame = false;     // the result holds this frame's pixels
};

const char* VideoName(void*) { return obs_module_text("filter.video"); }

void VideoUpdate(void* data, obs_data_t* settings) {
    auto* filter = static_cast<VideoFilter*>(data);
    UpdateRunningFilter(&filter->running, ReadObsFilterSettings(settings));
}

void* VideoCreate(obs_data_t* settings, obs_source_t* source) {
    auto* filter = new (std::nothrow) VideoFilter();
    if (!filter) return nullptr;
    filter->source = source;
    VideoUpdate(filter, settings);
    return filter;
}

void FreeSurfaces(VideoFilter* filter) {
    gs_stagesurface_destroy(filter->staging);
    gs_texture_destroy(filter->result);
    filter->staging = nullptr;
    filter->result = nullptr;
    filter->width = filter->height = 0;
}

void VideoDestroy(void* data) {
    auto* filter = static_cast<VideoFilter*>(data);
    obs_enter_graphics();
    FreeSurfaces(filter);
    gs_texrender_destroy(filter->target);
    obs_leave_graphics();
    StopRunningFilter(&filter->running);
    delete filter;
}

obs_properties_t* VideoProperties(void* data) {
    auto* filter = static_cast<VideoFilter*>(data);
    return MakeObsFilterProperties(filter ? filter->source : nullptr);
}

void VideoTick(void* data, float) { static_cast<VideoFilter*>(data)->filteredThisFrame = false; }

// Staging surface and result texture for frames of width x height.
bool PrepareSurfaces(VideoFilter* filter, uint32_t width, uint32_t height) {
    if (filter->staging && filter->width == width && filter->height == height) return true;
    FreeSurfaces(filter);
    filter->staging = gs_stagesurface_create(width, height, GS_BGRA);
    filter->result = gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_DYNAMIC);
    if (!filter->staging || !filter->result) {
        FreeSurfaces(filter);
        return false;
    }
    filter->width = width;
    filter->height = height;
    return true;
}

// The target as it would draw without this filter, into filter->target;
// as libobs draws a filter's target.
bool DrawTarget(VideoFilter* filter, obs_source_t* target, obs_source_t* parent, uint32_t width,
                uint32_t height) {
    if (!filter->target) filter->target = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
    gs_texrender_reset(filter->target);
    if (!gs_texrender_begin(filter->target, width, height)) return false;
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    gs_ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -100.0f, 100.0f);
    uint32_t flags = obs_source_get_output_flags(parent);
    bool drawsItself = (flags & OBS_SOURCE_CUSTOM_DRAW) != 0 || (flags & OBS_SOURCE_ASYNC) != 0;
    if (target == parent && !drawsItself)
        obs_source_default_render(target);
    else
        obs_source_video_render(target);
    gs_blend_state_pop();
    gs_texrender_end(filter->target);
    return true;
}

// Reads the drawn target back, filters it and uploads the result. False
// when the frame passes through (a fault, or the GPU refused a step).
bool FilterDrawnTarget(VideoFilter* filter, uint32_t width, uint32_t height) {
    if (!PrepareSurfaces(filter, width, height)) return false;
    gs_stage_texture(filter->staging, gs_texrender_get_texture(filter->target));
    uint8_t* pixels = nullptr;
    uint32_t linesize = 0;
    if (!gs_stagesurface_map(filter->staging, &pixels, &linesize)) return false;
    ReserveFrames(&filter->running, width, height);
    CopyRows(pixels, linesize, filter->running.source.data(), width * 4, width * 4, height);
    gs_stagesurface_unmap(filter->staging);
    if (!FilterHeldFrame(&filter->running, width, height)) return false;
    gs_texture_set_image(filter->result, filter->running.destination.data(), width * 4, false);
    return true;
}

void DrawTexture(gs_texture_t* texture, uint32_t width, uint32_t height) {
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, 0, width, height);
}

void VideoRender(void* data, gs_effect_t*) {
    auto* filter = static_cast<VideoFilter*>(data);
    obs_source_t* target = obs_filter_get_target(filter->source);
    obs_source_t* parent = obs_filter_get_parent(filter->source);
    uint32_t width = target ? obs_source_get_base_width(target) : 0;
    uint32_t height = target ? obs_source_get_base_height(target) : 0;
    if (!target || !parent || width == 0 || height == 0) {
        obs_source_skip_video_filter(filter->source);
        return;
    }
    if (!filter->filteredThisFrame) {
        filter->filteredThisFrame = DrawTarget(filter, target, parent, width, height) &&
                                    FilterDrawnTarget(filter, width, height);
        if (!filter->filteredThisFrame) {
            obs_source_skip_video_filter(filter->source);
            return;
        }
    }
    if (filter->width != width || filter->height != height) {
        obs_source_skip_video_filter(filter->source);
        return;
    }
    DrawTexture(filter->result, width, height);
}

}  // namespace

void RegisterVideoFilter() {
    obs_source_info info = {};
    info.id = "formix_video_filter";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = VideoName;
    info.create = VideoCreate;
    info.destroy = VideoDestroy;
    info.update = VideoUpdate;
    info.get_defaults = SetObsFilterDefaults;
    info.get_properties = VideoProperties;
    info.video_tick = VideoTick;
    info.video_render = VideoRender;
    obs_register_source(&info);
}
