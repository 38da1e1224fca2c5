// The studio's HTTP side: the page and a small JSON API over a session,
// on the loopback address only. Every request must carry the session's
// token (in the query as token=..., or in the header X-Formix-Token), or
// it gets 403. Bodies are limited in size; a malformed request gets a 4xx
// with a message and the server goes on.
//
//   GET  /                    the page
//   GET  /api/session         the input's size, frames and name; the starting settings; whether
//                             modules can be made
//   POST /api/render          a filter and a time -> the frame's BGRA bytes (200), the faults of
//                             its formulas (422), or "superseded" (409) when a newer render came
//   GET  /api/source?time=T   the input's frame at time T, BGRA bytes
//   POST /api/settings/file   a filter -> its settings file (.qvs)
//   POST /api/settings/read   a settings file's bytes -> its formulas and sliders
//   POST /api/module          a filter and an offer -> the standalone module (.qlm)
#pragma once

#include <string>

#include "studio/studio_session.h"

constexpr size_t kStudioMaxBodyBytes = 256 * 1024;

struct StudioServer;

// Serves the session on 127.0.0.1:port (any free port for 0) on threads of
// its own. Null with a message when the port cannot be had.
StudioServer* StartStudioServer(StudioSession* session, const std::string& token, int port, std::string* error);

int StudioServerPort(const StudioServer* server);

// Stops serving, waits for the requests in hand, and frees the server.
void StopStudioServer(StudioServer* server);

// A new random token: 32 hexadecimal digits.
std::string NewStudioToken();
