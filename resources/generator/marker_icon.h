#pragma once

#include "resource_files.h"

// The error marker icon as an .ico file: one 32 x 32 image with 16 colours,
// a yellow warning triangle with a black exclamation mark in the top-left
// 16 x 15 pixels, everything else transparent.
Bytes MarkerIconFile();
