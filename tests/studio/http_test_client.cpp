/*
 * Drives a server on the loopback address over blocking TCP sockets, bounding every wait by a
 * steady-clock deadline that poll enforces. A TestConnection keeps bytes that arrive past one
 * answer in pending_, so Read can hand back pipelined answers one by one: Receive appends,
 * ParseAnswerHead and the Content-Length split them off. Exchange is one send and one read on a
 * fresh connection. A Trickle owns a connection and a thread writing one byte per gap; StopTrickle
 * must be called once to join that thread and free it.
 */
#include "tests/studio/http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// Fractional seconds become a deadline, e.g. 2.4 gives now plus 2400 ms.
Clock::time_point After(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits for the socket to be readable; false when the deadline passes.
bool WaitReadable(int socket, Clock::time_point deadline) {
    for (;;) {
        // Rounding up makes 0.3 ms left poll for 1 ms instead of 0, which would return at once
        // without waiting.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd watched = {socket, POLLIN, 0};
        int ready = poll(&watched, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (ready > 0) return true;
        // EINTR polls again with what time is left; any other poll error counts as the deadline
        // passing.
        if (ready < 0 && errno != EINTR) return false;
    }
}

// An answer's head, if pending holds it whole: status and fields, and
// where the body starts.
bool ParseAnswerHead(const std::string& pending, TestAnswer* answer, size_t* bodyStart) {
    // Until the blank line after the head has come, nothing is parsed and the caller must receive
    // more.
    size_t end = pending.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    *bodyStart = end + 4;
    size_t lineEnd = pending.find("\r\n");
    std::string statusLine = pending.substr(0, lineEnd);
    // In "HTTP/1.1 200 OK" the code starts at offset 9; a status line under 12 bytes gives -1.
    answer->status = statusLine.size() >= 12 ? std::atoi(statusLine.c_str() + 9) : -1;
    for (size_t start = lineEnd + 2; start < end;) {
        size_t next = pending.find("\r\n", start);
        std::string line = pending.substr(start, next - start);
        size_t colon = line.find(':');
        // A line without a colon becomes a name with an empty value; only leading spaces are
        // trimmed below.
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        answer->headers.push_back({line.substr(0, colon), value});
        start = next + 2;
    }
    return true;
}

}  // namespace

std::string HeaderOf(const TestAnswer& answer, const std::string& name) {
    for (const auto& field : answer.headers)
        if (strcasecmp(field.first.c_str(), name.c_str()) == 0) return field.second;
    return "";
}

std::string RequestText(const std::string& method, const std::string& path, const std::string& headerLines,
                        const std::string& body) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines;
    // A POST always gets a length, even 0, so the server does not wait for a body.
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

TestConnection::TestConnection(int port) {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After a failed connect socket_ stays -1, so Send returns false at once.
    if (socket_ >= 0 && connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket_);
        socket_ = -1;
    }
}

TestConnection::~TestConnection() {
    if (socket_ >= 0) close(socket_);
}

bool TestConnection::Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL makes writing to a closed peer an error return rather than SIGPIPE.
        ssize_t wrote = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        sent += static_cast<size_t>(wrote);
    }
    return true;
}

bool TestConnection::Receive(Clock::time_point deadline) {
    if (!WaitReadable(socket_, deadline)) return false;
    char chunk[65536];
    ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(got));
    return true;
}

TestAnswer TestConnection::Read(double seconds) {
    Clock::time_point deadline = After(seconds);
    TestAnswer answer;
    size_t bodyStart = 0;
    while (!ParseAnswerHead(pending_, &answer, &bodyStart))
        if (!Receive(deadline)) return TestAnswer();
    // A 1xx answer has no body, so 100 Continue returns with its head alone; a missing
    // Content-Length parses as 0.
    size_t length = answer.status / 100 == 1 ? 0 : std::strtoull(HeaderOf(answer, "Content-Length").c_str(), nullptr, 10);
    while (pending_.size() < bodyStart + length)
        if (!Receive(deadline)) return TestAnswer();
    answer.body = pending_.substr(bodyStart, length);
    // Whatever follows this answer stays in pending_ for the next Read.
    pending_.erase(0, bodyStart + length);
    return answer;
}

bool TestConnection::EndsWithin(double seconds) {
    Clock::time_point deadline = After(seconds);
    for (;;) {
        if (!WaitReadable(socket_, deadline)) return false;
        char chunk[65536];
        ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
        // Received data is dropped; only a close or a receive error counts as the end.
        if (got <= 0) return true;
    }
}

TestAnswer Exchange(int port, const std::string& request, double seconds) {
    TestConnection connection(port);
    if (!connection.Send(request)) return TestAnswer();
    return connection.Read(seconds);
}

struct Trickle {
    TestConnection connection;
    std::atomic<bool> stop{false}, ended{false};
    std::thread thread;
    explicit Trickle(int port) : connection(port) {}
};

Trickle* StartTrickle(int port, int gapMilliseconds) {
    Trickle* trickle = new Trickle(port);
    trickle->thread = std::thread([trickle, gapMilliseconds] {
        const std::string head = "GET /api/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        // After the head comes endless 'x' padding, so the head never ends.
        for (size_t i = 0; !trickle->stop; ++i) {
            char byte = i < head.size() ? head[i] : 'x';
            if (!trickle->connection.Send(std::string(1, byte))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMilliseconds));
        }
        // Sending fails once the server has closed the connection.
        trickle->ended = !trickle->stop;
    });
    return trickle;
}

bool TrickleEnded(const Trickle* trickle) { return trickle->ended; }

void StopTrickle(Trickle* trickle) {
    trickle->stop = true;
    // The thread holds the raw pointer, so it is joined before the delete.
    trickle->thread.join();
    delete trickle;
}
