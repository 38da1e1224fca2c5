// A small HTTP/1.1 server on one port of 127.0.0.1, for the studio. It
// holds the port alone (no other socket can share it), gives each
// connection a thread of its own up to a cap, and bounds everything a
// client can make it wait for or keep:
//
//   - a request (request line, header fields and body) must arrive whole
//     within requestMilliseconds of its first byte, else it gets 408;
//   - a connection waiting for its next request is closed after
//     idleMilliseconds;
//   - a header past headerBytes gets 431, a body past bodyBytes 413 (with
//     Content-Length, before any of it is read; chunked, as soon as the
//     chunks pass the limit);
//   - an answer must be taken by the client within sendMilliseconds;
//   - past `connections` open at once, a new connection gets 503 and is
//     closed, without waiting for anything.
//
// Every request, whole or not, goes to the handler: a request that could
// not be read carries the status it gets and why (faultStatus, fault), so
// the handler words the answer, and the connection ends after it. Stopping
// wakes every connection at once: it returns within moments, whatever the
// clients do, once the handlers in progress return.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct HttpField {
    std::string name, value;
};

struct HttpRequest {
    std::string method;              // "GET", "POST", ...
    std::string path;                // percent-decoded, without the query
    std::string version;             // "HTTP/1.1" or "HTTP/1.0"
    std::vector<HttpField> query;    // the query's name=value pairs, percent-decoded
    std::vector<HttpField> headers;  // as sent
    std::string body;                // chunked bodies put together
    // A request that could not be read whole: the status it gets (400,
    // 408, 413, 431, 501, 503) and why; 0 for a whole request.
    int faultStatus = 0;
    std::string fault;
};

// The value of header field `name` (in any case), or null.
const std::string* FindHeader(const HttpRequest& request, const std::string& name);
// The value of query parameter `name`, or null.
const std::string* FindQueryValue(const HttpRequest& request, const std::string& name);

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::vector<HttpField> headers;   // beside Content-Type, Content-Length and Connection
    std::string body;
};

struct HttpLimits {
    size_t headerBytes;        // request line and header fields together
    size_t bodyBytes;
    int requestMilliseconds;   // from a request's first byte to the end of its body
    int idleMilliseconds;      // a connection waiting for a request
    int sendMilliseconds;      // an answer, head and body
    size_t connections;        // open at once
};

using HttpHandler = std::function<void(const HttpRequest& request, HttpResponse& response)>;

struct HttpServer;

// Listens on 127.0.0.1:port (a free port for 0) and serves on threads of
// its own. Null with "cannot listen on 127.0.0.1:PORT: REASON" when the
// port cannot be had.
HttpServer* StartHttpServer(int port, const HttpLimits& limits, HttpHandler handler, std::string* error);

int HttpServerPort(const HttpServer* server);

// Stops listening, ends every connection, waits for the handlers in
// progress, and frees the server.
void StopHttpServer(HttpServer* server);

// "256 KiB" for 262144, "1000 bytes" for 1000: a limit in a message.
std::string ByteCountText(size_t bytes);
