// The module's two filters, registered with libobs when it loads.
#pragma once

// "formix_filter": async sources, frames in memory.
void RegisterAsyncFilter();

// "formix_video_filter": every other source, rendered and read back.
void RegisterVideoFilter();
