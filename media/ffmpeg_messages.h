// The FFmpeg libraries' own diagnostics, for the parts of formix that use
// them (video files, JPEG/WebP/TIFF/BMP images). The libraries print on
// stderr by default; formix reports errors itself, so their output is
// silenced and their last error line kept, to be added to formix's message
// as detail (it often says more than the error code). There is one log
// callback per process, so every user of the libraries shares this one.
//
// Only in builds with the libraries (FORMIX_HAVE_VIDEO).
#pragma once

#include <string>

// Installs the callback, once; call before using the libraries.
void CaptureFfmpegLog();

// Forgets the last error line, so a later message does not pick up one
// that belongs to something earlier.
void ForgetFfmpegError();

// "No such file or directory" for an AVERROR code, plus the libraries' own
// last error line in parentheses when they said something; forgets it.
std::string FfmpegReason(int code);
