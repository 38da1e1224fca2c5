// The studio's page: one HTML file with its script and style, built into
// the program from studio/page/studio.html, so nothing comes from the
// network.
#pragma once

#include <cstddef>

extern const char kStudioPage[];
extern const size_t kStudioPageBytes;
