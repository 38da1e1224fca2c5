// Plain sockets to a server on 127.0.0.1, for tests that choose every byte
// sent and when: requests sent whole, a byte at a time, never finished, or
// larger than allowed, and answers read with a bound on the wait.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

struct TestAnswer {
    int status = 0;   // 0 when no whole answer came
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The value of an answer's header field (in any case), or "".
std::string HeaderOf(const TestAnswer& answer, const std::string& name);

// "METHOD PATH HTTP/1.1", Host, the given header lines (each ending in CR
// LF), Content-Length when there is a body, and the body.
std::string RequestText(const std::string& method, const std::string& path, const std::string& headerLines = "",
                        const std::string& body = "");

class TestConnection {
public:
    explicit TestConnection(int port);
    ~TestConnection();
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;

    bool connected() const { return socket_ >= 0; }
    // False once the server has ended the connection.
    bool Send(const std::string& bytes);
    // The next answer (a 100 Continue is one too), waiting at most
    // `seconds` for it to come whole.
    TestAnswer Read(double seconds = 10);
    // Whether the server ends the connection within `seconds`; what it
    // sends meanwhile is dropped.
    bool EndsWithin(double seconds);

private:
    // Adds what comes to pending_; false when the server ended the
    // connection or the deadline passed.
    bool Receive(std::chrono::steady_clock::time_point deadline);

    int socket_ = -1;
    std::string pending_;
};

// One request on a connection of its own, and its answer.
TestAnswer Exchange(int port, const std::string& request, double seconds = 10);

// A connection that sends a request's head a byte at a time, every
// `gapMilliseconds`, from a thread of its own, until the server ends it or
// it is stopped.
struct Trickle;
Trickle* StartTrickle(int port, int gapMilliseconds = 100);
bool TrickleEnded(const Trickle* trickle);   // the server closed it
void StopTrickle(Trickle* trickle);
