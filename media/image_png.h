// PNG files in and out of BGRA frames, through libpng.
#pragma once

#include <string>

#include "media/frame.h"
#include "media/output_file.h"

// Reads any PNG as 8-bit BGRA: palette and gray images are expanded to
// colour, 16-bit samples scaled to 8 bits, a transparency chunk becomes
// alpha and an image without alpha gets 255. Sample values are taken as
// stored, without gamma conversion. False with a message naming the file
// when it is missing, not a PNG, damaged or larger than the tool takes.
bool ReadPng(const std::string& path, Frame* frame, std::string* error);

// Writes the frame as an 8-bit RGBA PNG, completely or not at all (see
// media/output_file.h).
bool WritePng(const std::string& path, const Frame& frame, std::string* error);

// Writes the frame as an 8-bit RGBA PNG into an open output file (its
// temporary file), leaving committing or discarding it to the caller.
bool WritePngTo(OutputFile* file, const Frame& frame, std::string* error);
