// The studio's HTTP server alone, over plain sockets, with short limits and
// a handler that answers with what it read: requests read as sent (query,
// header fields in any case, bodies with a length or chunked), keep-alive
// and pipelining, 100 Continue, the time limits, the connection cap, and a
// handler that throws.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "studio/http_server.h"
#include "tests/studio/http_test_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPrompt = 2;   // a bound on a hang, not a measure of speed
constexpr int kShort = 400;     // milliseconds a request, an idle wait or an answer may take

const HttpLimits kLimits = {1024, 4096, kShort, kShort, kShort, 4};

// Method and path, the query's pairs, the X-Test field and the body, one
// a line; a fault as its status and why.
void Echo(const HttpRequest& request, HttpResponse& response) {
    response.contentType = "text/plain";
    if (request.faultStatus != 0) {
        response.status = request.faultStatus;
        response.body = request.fault;
        return;
    }
    if (request.path == "/throw") throw std::runtime_error("thrown on purpose");
    if (request.path == "/large") {
        response.body.assign(64 << 20, 'x');
        return;
    }
    response.body = request.method + " " + request.path + "\n";
    for (const HttpField& pair : request.query) response.body += pair.name + "=" + pair.value + "\n";
    if (const std::string* test = FindHeader(request, "X-Test")) response.body += "X-Test: " + *test + "\n";
    response.body += "body: " + request.body;
}

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server_ = StartHttpServer(0, kLimits, Echo, &error);
        ASSERT_NE(server_, nullptr) << error;
    }
    void TearDown() override { StopHttpServer(server_); }
    int Port() const { return HttpServerPort(server_); }

    HttpServer* server_ = nullptr;
};

TEST_F(HttpServerTest, RequestsAreReadAsSent) {
    const struct {
        const char* what;
        std::string bytes;
        std::string echo;
    } cases[] = {
        {"a query, percent-decoded", "GET /a%20b/c+d?x=1+2&y=%41%42&flag&z=%zz&=v HTTP/1.1\r\n\r\n",
         "GET /a b/c+d\nx=1 2\ny=AB\nflag=\nz=%zz\n=v\nbody: "},
        {"a field's name in any case", "GET / HTTP/1.1\r\nx-TEST:   spaced out \t\r\n\r\n", "GET /\nX-Test: spaced out\nbody: "},
        {"a body with a length", "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "POST /p\nbody: hello"},
        {"lines ending in a bare LF", "POST /p HTTP/1.1\nContent-Length: 2\n\nhi", "POST /p\nbody: hi"},
        {"empty lines before the request", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", "GET /\nbody: "},
        {"chunks with extensions and trailers",
         "POST /p HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;a=b\r\nhel\r\n2 ; c\r\nlo\r\n0\r\nX-Sum: 5\r\n\r\n",
         "POST /p\nbody: hello"},
        {"HTTP/1.0", "GET /old HTTP/1.0\r\n\r\n", "GET /old\nbody: "},
    };
    for (const auto& c : cases) {
        TestAnswer answer = Exchange(Port(), c.bytes, kPrompt);
        EXPECT_EQ(answer.status, 200) << c.what << ": " << answer.body;
        EXPECT_EQ(answer.body, c.echo) << c.what;
    }
}

// One connection carries request after request, sent one by one or all
// at once, until the client says close (or speaks HTTP/1.0).
TEST_F(HttpServerTest, AConnectionCarriesRequestsUntilTheClientEndsIt) {
    TestConnection connection(Port());
    ASSERT_TRUE(connection.Send(RequestText("GET", "/1") + RequestText("POST", "/2", "", "two")));
    TestAnswer first = connection.Read(kPrompt), second = connection.Read(kPrompt);
    EXPECT_EQ(first.body, "GET /1\nbody: ");
    EXPECT_EQ(second.body, "POST /2\nbody: two");
    EXPECT_EQ(HeaderOf(second, "Connection"), "");
    ASSERT_TRUE(connection.Send(RequestText("GET", "/3")));
    EXPECT_EQ(connection.Read(kPrompt).body, "GET /3\nbody: ");

    const struct {
        const char* what;
        std::string request;
    } ending[] = {
        {"Connection: close", RequestText("GET", "/", "Connection: keep-alive, Close\r\n")},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n"},
    };
    for (const auto& c : ending) {
        TestConnection last(Port());
        ASSERT_TRUE(last.Send(c.request));
        TestAnswer answer = last.Read(kPrompt);
        EXPECT_EQ(answer.status, 200) << c.what;
        EXPECT_EQ(HeaderOf(answer, "Connection"), "close") << c.what;
        EXPECT_TRUE(last.EndsWithin(kPrompt)) << c.what;
    }
}

// A client that waits for "100 Continue" gets it once its length is
// accepted, and a refusal at once when it is not.
TEST_F(HttpServerTest, ExpectContinue) {
    TestConnection connection(Port());
    ASSERT_TRUE(connection.Send("POST /p HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    EXPECT_EQ(connection.Read(kPrompt).status, 100);
    ASSERT_TRUE(connection.Send("hello"));
    EXPECT_EQ(connection.Read(kPrompt).body, "POST /p\nbody: hello");

    TestConnection tooLarge(Port());
    ASSERT_TRUE(tooLarge.Send("POST /p HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4097\r\n\r\n"));
    TestAnswer answer = tooLarge.Read(kPrompt);
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body, "the request body is larger than 4 KiB");
}

// A request that does not arrive whole in time gets 408; a connection
// idle too long, before its first request or after one, and a client that
// does not take its answer, are ended.
TEST_F(HttpServerTest, EveryWaitIsBounded) {
    const struct {
        const char* what;
        std::string sent;
    } late[] = {
        {"half a head", "GET / HTTP/1.1\r\nX-Test: "},
        {"half a body", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nhalf"},
        {"half the chunks", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"},
    };
    for (const auto& c : late) {
        TestConnection connection(Port());
        ASSERT_TRUE(connection.Send(c.sent));
        TestAnswer answer = connection.Read(kShort / 1000.0 + kPrompt);
        EXPECT_EQ(answer.status, 408) << c.what;
        EXPECT_EQ(answer.body, "the request did not arrive whole within 0.4 seconds") << c.what;
        EXPECT_TRUE(connection.EndsWithin(kPrompt)) << c.what;
    }
    TestConnection idle(Port());
    EXPECT_TRUE(idle.EndsWithin(kShort / 1000.0 + kPrompt));
    TestConnection idleAfterOne(Port());
    ASSERT_TRUE(idleAfterOne.Send(RequestText("GET", "/")));
    EXPECT_EQ(idleAfterOne.Read(kPrompt).status, 200);
    EXPECT_TRUE(idleAfterOne.EndsWithin(kShort / 1000.0 + kPrompt));

    TestConnection notReading(Port());
    ASSERT_TRUE(notReading.Send(RequestText("GET", "/large")));
    std::this_thread::sleep_for(std::chrono::milliseconds(kShort * 3));
    EXPECT_TRUE(notReading.EndsWithin(kPrompt));   // only what was sent before the end comes
}

TEST_F(HttpServerTest, AHandlerThatThrowsGives500) {
    TestAnswer answer = Exchange(Port(), RequestText("GET", "/throw"), kPrompt);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "the request failed: thrown on purpose");
    EXPECT_EQ(Exchange(Port(), RequestText("GET", "/"), kPrompt).status, 200);
}

TEST_F(HttpServerTest, ConnectionsPastTheCapGet503) {
    std::vector<std::unique_ptr<TestConnection>> held;
    for (size_t i = 0; i < kLimits.connections; ++i) held.push_back(std::make_unique<TestConnection>(Port()));
    TestAnswer answer = Exchange(Port(), RequestText("GET", "/"), kPrompt);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "too many connections are open: 4");
}

TEST(ByteCountTextTest, SaysALimitInItsLargestWholeUnit) {
    const struct {
        size_t bytes;
        const char* text;
    } cases[] = {{262144, "256 KiB"}, {16384, "16 KiB"}, {1 << 20, "1 MiB"}, {1000, "1000 bytes"}, {1025, "1025 bytes"}};
    for (const auto& c : cases) EXPECT_EQ(ByteCountText(c.bytes), c.text);
}

}  // namespace
