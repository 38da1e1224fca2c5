// How the server reads and answers, in the order a connection sees it:
//
//   accept loop     poll(listener, wake pipe) -> accept4 -> a thread per
//                   connection, or 503 and close past the cap
//   connection      wait for a request's first byte (idle bound)
//                   -> head: request line and header fields up to a blank line
//                   -> body: Content-Length bytes, or chunks, or none
//                   -> handler -> answer -> next request, or close
//
// Every socket is non-blocking and every wait is a poll on the socket and
// the wake pipe together, against a deadline: a client can hold a thread
// only as long as the limits say, and StopHttpServer's one byte down the
// wake pipe (never read, so it stays readable) ends every wait at once.
#include "studio/http_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <list>
#include <system_error>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// One connection and its thread, which closes the socket and sets done
// as its last acts.
struct Connection {
    int socket = -1;
    std::thread thread;
    std::atomic<bool> done{false};
};

}  // namespace

struct HttpServer {
    int listener = -1;
    int wake[2] = {-1, -1};
    int port = 0;
    HttpLimits limits;
    HttpHandler handler;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::list<Connection> connections;   // the accept loop's alone while it runs
};

namespace {

constexpr int kListenBacklog = 64;
constexpr size_t kChunkLineBytes = 1024;   // a chunk's size and its extensions
// Before closing on a client that may still be sending, what is taken and
// dropped, so that it reads the answer rather than a reset.
constexpr size_t kDrainBytes = 1 << 20;
constexpr auto kDrainTime = std::chrono::milliseconds(500);

Clock::time_point After(int milliseconds) { return Clock::now() + std::chrono::milliseconds(milliseconds); }

// --- waiting -----------------------------------------------------------------

enum class Wait { Ready, Late, Stopped };

// Waits until the socket is ready for `events` (or has failed), the
// deadline passes, or the server stops.
Wait WaitFor(const HttpServer& server, int socket, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched[2] = {{socket, events, 0}, {server.wake[0], POLLIN, 0}};
        int ready = poll(watched, 2, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || watched[1].revents) return Wait::Stopped;
        if (watched[0].revents) return Wait::Ready;
        if (Clock::now() >= deadline) return Wait::Late;
    }
}

// A connection as its thread reads it: the bytes come in and not used yet.
struct Link {
    const HttpServer* server;
    int socket;
    std::string pending;
};

enum class Got { Bytes, Closed, Late, Stopped };

// Adds what the client sent to pending, waiting for it until the deadline.
Got Receive(Link* link, Clock::time_point deadline) {
    char chunk[16384];
    for (;;) {
        if (link->server->stopping) return Got::Stopped;
        ssize_t got = recv(link->socket, chunk, sizeof chunk, 0);
        if (got > 0) {
            link->pending.append(chunk, static_cast<size_t>(got));
            return Got::Bytes;
        }
        if (got == 0) return Got::Closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Got::Closed;
        switch (WaitFor(*link->server, link->socket, POLLIN, deadline)) {
            case Wait::Ready: continue;
            case Wait::Late: return Got::Late;
            case Wait::Stopped: return Got::Stopped;
        }
    }
}

// Sends head and body, as one stream, before the deadline.
bool SendAll(Link* link, const std::string& head, const std::string& body, Clock::time_point deadline) {
    size_t sent = 0, total = head.size() + body.size();
    while (sent < total) {
        iovec parts[2];
        int count = 0;
        if (sent < head.size()) parts[count++] = {const_cast<char*>(head.data()) + sent, head.size() - sent};
        size_t bodySent = sent > head.size() ? sent - head.size() : 0;
        if (bodySent < body.size()) parts[count++] = {const_cast<char*>(body.data()) + bodySent, body.size() - bodySent};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        ssize_t wrote = sendmsg(link->socket, &message, MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (WaitFor(*link->server, link->socket, POLLOUT, deadline) != Wait::Ready) return false;
    }
    return true;
}

// --- reading a request ---------------------------------------------------------

// How reading a request ended: whole; refused (the request says how);
// too late (408); or the client or the server went away (no answer).
enum class Read { Whole, Fault, Late, Gone };

Read Refuse(HttpRequest* request, int status, const std::string& why) {
    request->faultStatus = status;
    request->fault = why;
    return Read::Fault;
}

struct Fault {
    int status;
    std::string why;
};

Read Ended(Got got) { return got == Got::Late ? Read::Late : Read::Gone; }

bool IsTokenCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenCharacter);
}

bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Whether a comma-separated field value (Connection: keep-alive, close)
// holds `word`, in any case.
bool ListsWord(const std::string& list, const char* word) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (SameWord(item, word)) return true;
        start = end + 1;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded (a '%' that starts none stays as it is); in a query,
// '+' is a space too.
std::string PercentDecoded(const std::string& text, bool plusIsSpace) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += plusIsSpace && text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

void ReadQuery(const std::string& query, std::vector<HttpField>* pairs) {
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        size_t equals = pair.find('=');
        if (!pair.empty())
            pairs->push_back({PercentDecoded(pair.substr(0, equals), true),
                              equals == std::string::npos ? "" : PercentDecoded(pair.substr(equals + 1), true)});
        start = end + 1;
    }
}

// Where the head ends: just past the first empty line (CR LF or a bare LF
// ends a line), or npos.
size_t HeadEnd(const std::string& bytes) {
    size_t crlf = bytes.find("\n\r\n"), lf = bytes.find("\n\n");
    size_t end = std::min(crlf == std::string::npos ? crlf : crlf + 3, lf == std::string::npos ? lf : lf + 2);
    return end;
}

// The lines of a head, without their line ends and the empty line.
std::vector<std::string> HeadLines(const std::string& head) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = head.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        lines.push_back(line);
    }
    return lines;
}

// METHOD SP /path?query SP HTTP/1.x, then name: value lines.
Read ParseHead(const std::string& head, HttpRequest* request) {
    std::vector<std::string> lines = HeadLines(head);
    if (lines.empty()) return Refuse(request, 400, "the request line is missing");
    const std::string& line = lines.front();
    size_t first = line.find(' '), second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos)
        return Refuse(request, 400, "the request line is not METHOD PATH VERSION");
    request->method = line.substr(0, first);
    std::string target = line.substr(first + 1, second - first - 1);
    request->version = line.substr(second + 1);
    if (!IsToken(request->method)) return Refuse(request, 400, "the request's method is malformed");
    if (target.empty() || target[0] != '/' ||
        std::any_of(target.begin(), target.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; }))
        return Refuse(request, 400, "the request's path is malformed");
    if (request->version != "HTTP/1.1" && request->version != "HTTP/1.0")
        return Refuse(request, 400, "only HTTP/1.0 and HTTP/1.1 are understood here");
    size_t question = target.find('?');
    request->path = PercentDecoded(target.substr(0, question), false);
    if (question != std::string::npos) ReadQuery(target.substr(question + 1), &request->query);
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i][0] == ' ' || lines[i][0] == '\t')
            return Refuse(request, 400, "a header field is folded over two lines");
        size_t colon = lines[i].find(':');
        std::string name = lines[i].substr(0, colon);
        if (colon == std::string::npos || !IsToken(name))
            return Refuse(request, 400, "a header field is not NAME: VALUE");
        std::string value = lines[i].substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        request->headers.push_back({name, value});
    }
    return Read::Whole;
}

// Waits for the empty line that ends the head, and parses what comes
// before it. Leading empty lines (left after an earlier body) are passed.
Read ReadHead(Link* link, Clock::time_point deadline, size_t limit, HttpRequest* request) {
    for (;;) {
        link->pending.erase(0, link->pending.find_first_not_of("\r\n"));
        size_t end = HeadEnd(link->pending);
        if (end == std::string::npos ? link->pending.size() > limit : end > limit)
            return Refuse(request, 431, "the request's header is larger than " + ByteCountText(limit));
        if (end != std::string::npos) {
            std::string head = link->pending.substr(0, end);
            link->pending.erase(0, end);
            return ParseHead(head, request);
        }
        Got got = Receive(link, deadline);
        if (got != Got::Bytes) return Ended(got);
    }
}

// One line (a chunk's size, a trailer field), without its line end; a
// longer one than `limit` is refused with `tooLong`.
Read ReadLine(Link* link, Clock::time_point deadline, size_t limit, const Fault& tooLong, std::string* line,
              HttpRequest* request) {
    for (;;) {
        size_t end = link->pending.find('\n');
        if (end != std::string::npos && end <= limit) {
            *line = link->pending.substr(0, end);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            link->pending.erase(0, end + 1);
            return Read::Whole;
        }
        if (link->pending.size() > limit) return Refuse(request, tooLong.status, tooLong.why);
        Got got = Receive(link, deadline);
        if (got != Got::Bytes) return Ended(got);
    }
}

// Waits until pending holds `count` bytes.
Read ReadBytes(Link* link, Clock::time_point deadline, size_t count) {
    while (link->pending.size() < count) {
        Got got = Receive(link, deadline);
        if (got != Got::Bytes) return Ended(got);
    }
    return Read::Whole;
}

std::string TooLarge(size_t limit) { return "the request body is larger than " + ByteCountText(limit); }

// A chunk's size: hexadecimal digits, then perhaps ";extension". False
// when malformed; past `limit`, any value over it.
bool ParseChunkSize(const std::string& line, size_t limit, size_t* size) {
    std::string digits = line.substr(0, line.find(';'));
    digits.erase(digits.find_last_not_of(" \t") + 1);
    if (digits.empty()) return false;
    uint64_t value = 0;
    for (char c : digits) {
        int digit = HexDigit(c);
        if (digit < 0) return false;
        value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(digit), uint64_t(limit) + 1);
    }
    *size = static_cast<size_t>(value);
    return true;
}

//   chunk      = SIZE-IN-HEX [";" extension] CRLF DATA CRLF
//   last chunk = "0" [";" extension] CRLF, trailer fields, CRLF
// The body is refused once its chunks pass the limit, before their data
// is read.
Read ReadChunkedBody(Link* link, Clock::time_point deadline, const HttpLimits& limits, HttpRequest* request) {
    const Fault sizeTooLong = {400, "the chunked body has a chunk size line longer than " + ByteCountText(kChunkLineBytes)};
    const Fault trailerTooLarge = {431, "the request's trailer is larger than " + ByteCountText(limits.headerBytes)};
    for (;;) {
        std::string line;
        Read read = ReadLine(link, deadline, kChunkLineBytes, sizeTooLong, &line, request);
        if (read != Read::Whole) return read;
        size_t size = 0;
        if (!ParseChunkSize(line, limits.bodyBytes, &size))
            return Refuse(request, 400, "the chunked body has a malformed chunk size");
        if (size > limits.bodyBytes - request->body.size()) return Refuse(request, 413, TooLarge(limits.bodyBytes));
        if (size == 0) break;
        read = ReadBytes(link, deadline, size + 2);
        if (read != Read::Whole) return read;
        if (link->pending.compare(size, 2, "\r\n") != 0)
            return Refuse(request, 400, "the chunked body has a chunk longer than its size");
        request->body.append(link->pending, 0, size);
        link->pending.erase(0, size + 2);
    }
    // Trailer fields, which nothing here uses, up to an empty line.
    for (size_t left = limits.headerBytes;;) {
        std::string line;
        Read read = ReadLine(link, deadline, left, trailerTooLarge, &line, request);
        if (read != Read::Whole) return read;
        if (line.empty()) return Read::Whole;
        left -= std::min(left, line.size() + 1);
    }
}

size_t CountHeaders(const HttpRequest& request, const char* name) {
    return static_cast<size_t>(std::count_if(request.headers.begin(), request.headers.end(),
                                             [name](const HttpField& field) { return SameWord(field.name, name); }));
}

// The body the head announces: Content-Length bytes, chunks, or none. A
// client that asked for "100 Continue" is told to go on once the size is
// known to be accepted.
Read ReadBody(Link* link, Clock::time_point deadline, const HttpLimits& limits, HttpRequest* request) {
    const std::string* length = FindHeader(*request, "Content-Length");
    const std::string* coding = FindHeader(*request, "Transfer-Encoding");
    if (CountHeaders(*request, "Content-Length") > 1 || CountHeaders(*request, "Transfer-Encoding") > 1)
        return Refuse(request, 400, "the request has its body's length or coding twice");
    if (length && coding) return Refuse(request, 400, "the request has both Content-Length and Transfer-Encoding");
    if (coding && !SameWord(*coding, "chunked"))
        return Refuse(request, 501, "a body is read as it is or chunked, not as '" + *coding + "'");
    size_t size = 0;
    if (length) {
        if (length->empty() || !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Refuse(request, 400, "the request's Content-Length is not a number");
        if (length->size() > 18 || std::stoull(*length) > limits.bodyBytes)
            return Refuse(request, 413, TooLarge(limits.bodyBytes));
        size = static_cast<size_t>(std::stoull(*length));
    }
    if (!coding && size == 0) return Read::Whole;
    const std::string* expect = FindHeader(*request, "Expect");
    if (expect && SameWord(*expect, "100-continue") && link->pending.empty() &&
        !SendAll(link, "HTTP/1.1 100 Continue\r\n\r\n", "", deadline))
        return Read::Gone;
    if (coding) return ReadChunkedBody(link, deadline, limits, request);
    Read read = ReadBytes(link, deadline, size);
    if (read != Read::Whole) return read;
    request->body = link->pending.substr(0, size);
    link->pending.erase(0, size);
    return Read::Whole;
}

// "5 seconds", "0.3 seconds".
std::string SecondsText(int milliseconds) {
    std::string whole = std::to_string(milliseconds / 1000);
    if (milliseconds % 1000 == 0) return whole + (milliseconds == 1000 ? " second" : " seconds");
    std::string fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return whole + "." + fraction + " seconds";
}

// The next request, from its first byte (already in pending) on, within
// the time a request may take.
Read ReadRequest(Link* link, const HttpLimits& limits, HttpRequest* request) {
    Clock::time_point deadline = After(limits.requestMilliseconds);
    Read read = ReadHead(link, deadline, limits.headerBytes, request);
    if (read == Read::Whole) read = ReadBody(link, deadline, limits, request);
    if (read == Read::Late)
        Refuse(request, 408, "the request did not arrive whole within " + SecondsText(limits.requestMilliseconds));
    return read;
}

// Waits, at most the idle time, for the first byte of a next request.
bool AwaitRequest(Link* link, const HttpLimits& limits) {
    Clock::time_point deadline = After(limits.idleMilliseconds);
    for (;;) {
        link->pending.erase(0, link->pending.find_first_not_of("\r\n"));
        if (!link->pending.empty()) return true;
        if (Receive(link, deadline) != Got::Bytes) return false;
    }
}

// --- answering -------------------------------------------------------------------

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 413: return "Content Too Large";
        case 422: return "Unprocessable Content";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// A field value with no line break in it, whatever the handler gave.
std::string OneLine(std::string value) {
    std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return value;
}

std::string ResponseHead(const HttpResponse& response, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
    if (!response.contentType.empty()) head += "Content-Type: " + OneLine(response.contentType) + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const HttpField& field : response.headers) head += OneLine(field.name) + ": " + OneLine(field.value) + "\r\n";
    if (!keepAlive) head += "Connection: close\r\n";
    return head + "\r\n";
}

void Handle(const HttpServer& server, const HttpRequest& request, HttpResponse& response) {
    try {
        server.handler(request, response);
    } catch (const std::exception& fault) {
        response = HttpResponse();
        response.status = 500;
        response.contentType = "text/plain; charset=utf-8";
        response.body = std::string("the request failed: ") + fault.what();
    }
}

bool KeepsAlive(const HttpServer& server, const HttpRequest& request) {
    if (request.faultStatus != 0 || server.stopping) return false;
    const std::string* connection = FindHeader(request, "Connection");
    if (request.version == "HTTP/1.0") return connection && ListsWord(*connection, "keep-alive");
    return !(connection && ListsWord(*connection, "close"));
}

// Ends the connection after an answer. The client may still be sending
// (a body refused unread): it is told no more comes, and what it sends
// meanwhile is taken and dropped, for a moment, so that it reads the
// answer rather than a reset.
void EndAfterAnswer(Link* link) {
    shutdown(link->socket, SHUT_WR);
    Clock::time_point deadline = Clock::now() + kDrainTime;
    size_t dropped = 0;
    while (dropped < kDrainBytes) {
        link->pending.clear();
        if (Receive(link, deadline) != Got::Bytes) break;
        dropped += link->pending.size();
    }
}

void Converse(HttpServer* server, Connection* connection) {
    Link link{server, connection->socket, {}};
    while (AwaitRequest(&link, server->limits)) {
        HttpRequest request;
        if (ReadRequest(&link, server->limits, &request) == Read::Gone) break;
        HttpResponse response;
        Handle(*server, request, response);
        bool keepAlive = KeepsAlive(*server, request);
        if (!SendAll(&link, ResponseHead(response, keepAlive), response.body, After(server->limits.sendMilliseconds)))
            break;
        if (!keepAlive) {
            EndAfterAnswer(&link);
            break;
        }
    }
    close(connection->socket);
    connection->done = true;
}

// --- accepting ---------------------------------------------------------------

// Past the cap: a 503, if the socket takes it at once, and the end.
void TurnAway(const HttpServer& server, int socket) {
    HttpRequest request;
    request.faultStatus = 503;
    request.fault = "too many connections are open: " + std::to_string(server.limits.connections);
    HttpResponse response;
    Handle(server, request, response);
    std::string answer = ResponseHead(response, false) + response.body;
    (void)!send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(socket);
}

void ForgetFinished(HttpServer* server) {
    for (auto it = server->connections.begin(); it != server->connections.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = server->connections.erase(it);
    }
}

void AcceptConnections(HttpServer* server) {
    for (;;) {
        pollfd watched[2] = {{server->listener, POLLIN, 0}, {server->wake[0], POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR) return;
        if (watched[1].revents) return;
        if (!watched[0].revents) continue;
        int socket = accept4(server->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            // Out of descriptors or memory: the client waits in the backlog
            // while this loop pauses, rather than spinning on it.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) poll(&watched[1], 1, 100);
            continue;
        }
        ForgetFinished(server);
        if (server->connections.size() >= server->limits.connections) {
            TurnAway(*server, socket);
            continue;
        }
        Connection& connection = server->connections.emplace_back();
        connection.socket = socket;
        try {
            connection.thread = std::thread(Converse, server, &connection);
        } catch (const std::system_error&) {
            close(socket);
            server->connections.pop_back();
        }
    }
}

}  // namespace

const std::string* FindHeader(const HttpRequest& request, const std::string& name) {
    for (const HttpField& field : request.headers)
        if (SameWord(field.name, name.c_str())) return &field.value;
    return nullptr;
}

const std::string* FindQueryValue(const HttpRequest& request, const std::string& name) {
    for (const HttpField& field : request.query)
        if (field.name == name) return &field.value;
    return nullptr;
}

std::string ByteCountText(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

HttpServer* StartHttpServer(int port, const HttpLimits& limits, HttpHandler handler, std::string* error) {
    std::string where = "127.0.0.1:" + std::to_string(port);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        *error = "cannot listen on " + where + ": " + std::strerror(errno);
        return nullptr;
    }
    // SO_REUSEADDR lets a studio started again take its port back from
    // connections of the last one still in TIME_WAIT. On Linux it never lets
    // a second socket listen on the port; SO_REUSEPORT would, and is never
    // set, so the port is this server's alone.
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int wake[2] = {-1, -1};
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, kListenBacklog) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
        *error = "cannot listen on " + where + ": " + std::strerror(errno);
        close(listener);
        return nullptr;
    }
    HttpServer* server = new HttpServer;
    server->listener = listener;
    server->wake[0] = wake[0];
    server->wake[1] = wake[1];
    server->port = ntohs(address.sin_port);
    server->limits = limits;
    server->handler = std::move(handler);
    server->acceptor = std::thread(AcceptConnections, server);
    return server;
}

int HttpServerPort(const HttpServer* server) { return server->port; }

void StopHttpServer(HttpServer* server) {
    if (!server) return;
    server->stopping = true;
    char byte = 1;
    (void)!write(server->wake[1], &byte, 1);
    server->acceptor.join();
    close(server->listener);
    for (Connection& connection : server->connections) connection.thread.join();
    close(server->wake[0]);
    close(server->wake[1]);
    delete server;
}
