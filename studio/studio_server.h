// The studio's HTTP side: the page and a small JSON API over a session,
// on the loopback address only, on a port of its own (studio/http_server.h
// reads the requests, within the limits below). Every request must carry
// the session's token (in the query as token=..., or in the header
// X-Formix-Token), or it gets 403; only the icon is served without it. A
// request that cannot be read (malformed, too large, too slow) gets a 4xx
// with a message and its connection ends; a request the API refuses gets
// a 4xx with a message; the server goes on.
//
//   GET  /                    the page
//   GET  /favicon.ico         the studio's icon, without the token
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

// What a client may send and hold: a request's header and body, the time
// from a request's first byte to its last, the time a connection may wait
// idle for its next request, the time to take an answer, and the
// connections open at once.
constexpr size_t kStudioMaxBodyBytes = 256 * 1024;
constexpr size_t kStudioMaxHeaderBytes = 16 * 1024;
constexpr int kStudioRequestSeconds = 5;
constexpr int kStudioIdleSeconds = 5;
constexpr int kStudioSendSeconds = 30;   // for the client to take an answer
constexpr size_t kStudioMaxConnections = 64;

struct StudioServer;

// Serves the session on 127.0.0.1:port (any free port for 0) on threads of
// its own. Null with "cannot listen on 127.0.0.1:PORT: REASON" when the
// port cannot be had, also when another program listens on it.
StudioServer* StartStudioServer(StudioSession* session, const std::string& token, int port, std::string* error);

int StudioServerPort(const StudioServer* server);

// Stops serving, ends every connection, waits for the renders in hand,
// and frees the server: within moments, whatever the clients do.
void StopStudioServer(StudioServer* server);

// A new random token: 32 hexadecimal digits.
std::string NewStudioToken();
