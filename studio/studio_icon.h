// The studio's icon, the browser's /favicon.ico: a 16 x 16 .ico drawn in
// code, so nothing but the program is needed to serve it.
#pragma once

#include <string>

// The .ico file's bytes: one 16 x 16 image of 32-bit pixels with alpha,
// three bars, blue, green and red, on a dark square with cut corners.
std::string StudioIconFile();
