// The studio's server in-process, over real HTTP on the loopback address
// through plain sockets: the token, a batch of broken requests that must
// each get a 4xx and leave the server answering, requests that cannot be
// read (malformed, too large, too slow), connections that stay idle or
// trickle, the port held alone, stopping, frames equal to the engine's,
// and the render gate. The built tool is run too, for a taken port and
// for Ctrl-C with connections open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/formula_check.h"
#include "engine/frame_filter.h"
#include "engine/preset_library.h"
#include "generator/module_patcher.h"
#include "studio/studio_server.h"
#include "media/video_io.h"
#include "tests/cli/generator_module.h"
#include "tests/studio/http_test_client.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
const std::string kTokenLine = std::string("X-Formix-Token: ") + kToken + "\r\n";

// How long a test waits for what should come at once: a bound on a hang,
// not a measure of speed.
constexpr double kPrompt = 2;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

json Filter(const std::string& blue = "b", int time = 0) {
    return {{"formulas", {blue, "g", "r", "a"}},
            {"single", false},
            {"sliders", {0, 0, 0, 0, 0, 0, 0, 0}},
            {"time", time},
            {"total", 0}};
}

json Offer(const std::string& name) {
    json sliders = json::array(), maps = json::array();
    for (int j = 0; j < kSliderCount; ++j) sliders.push_back({{"offered", false}, {"label", ""}});
    for (int k = 0; k < kMapCount; ++k) maps.push_back({{"offered", false}, {"label", ""}});
    return {{"name", name}, {"title", "T"}, {"author", ""}, {"sliders", sliders}, {"maps", maps}};
}

std::string ErrorOf(const TestAnswer& answer) {
    json body = json::parse(answer.body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>()
                                                                                    : "";
}

// Bytes as a chunked body, in chunks of at most `chunk`, then the last
// chunk and the trailer fields given.
std::string ChunkedBody(const std::string& bytes, size_t chunk, const std::string& trailer = "") {
    std::string body;
    char size[32];
    for (size_t done = 0; done < bytes.size(); done += chunk) {
        std::string piece = bytes.substr(done, chunk);
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        body += size + piece + "\r\n";
    }
    return body + "0\r\n" + trailer + "\r\n";
}

class StudioServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadStudioInput("", &session_.input, &error)) << error;
        StartFilterSettings(&session_.startSettings);
        session_.generator = GeneratorModule();
        session_.generatorPath = "generator/FormixL.qlm";
        server_ = StartStudioServer(&session_, kToken, 0, &error);
        ASSERT_NE(server_, nullptr) << error;
    }
    void TearDown() override {
        StopStudioServer(server_);
        EndStudioSession(&session_);
    }
    int Port() const { return StudioServerPort(server_); }
    TestAnswer Get(const std::string& path, const std::string& headerLines = kTokenLine) {
        return Exchange(Port(), RequestText("GET", path, headerLines));
    }
    TestAnswer Post(const std::string& path, const std::string& body) {
        return Exchange(Port(), RequestText("POST", path, kTokenLine + "Content-Type: application/json\r\n", body));
    }
    bool Answers() { return Exchange(Port(), RequestText("GET", "/api/session", kTokenLine), kPrompt).status == 200; }

    StudioSession session_;
    StudioServer* server_ = nullptr;
};

TEST_F(StudioServerTest, EveryRequestNeedsTheToken) {
    const struct {
        const char* path;
        std::string headerLines;
        int status;
    } cases[] = {
        {"/", "", 403},
        {"/api/session", "", 403},
        {"/api/source?time=0", "", 403},
        {"/api/session?token=0123456789abcdef0123456789abcdee", "", 403},
        {"/api/session", "X-Formix-Token: 0123456789abcdef\r\n", 403},
        {"/api/session", "X-Formix-Token: 0123456789abcdef0123456789abcdef0\r\n", 403},
        {"/nothing", "", 403},   // no hint of what exists without the token
        {"/favicon.ico", "", 200},
        {"/?token=0123456789abcdef0123456789abcdef", "", 200},
        {"/api/session?time=0&token=0123456789abcdef0123456789abcdef", "", 200},
        {"/api/session?token=%30123456789abcdef0123456789abcdef", "", 200},
        {"/api/session", kTokenLine, 200},
        {"/api/session", "x-formix-token: 0123456789abcdef0123456789abcdef\r\n", 200},
    };
    for (const auto& c : cases) {
        TestAnswer answer = Get(c.path, c.headerLines);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.headerLines;
    }
    for (const char* path : {"/api/render", "/favicon.ico"})
        EXPECT_EQ(Exchange(Port(), RequestText("POST", path, "", Filter().dump())).status, 403) << path;
}

// The browser asks for /favicon.ico by itself; it gets a small .ico file.
TEST_F(StudioServerTest, TheIconIsAnIcoFile) {
    TestAnswer answer = Get("/favicon.ico", "");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(HeaderOf(answer, "Content-Type").rfind("image/", 0), 0u) << HeaderOf(answer, "Content-Type");
    const std::string& ico = answer.body;
    ASSERT_GE(ico.size(), 22u);
    auto little16 = [&ico](size_t at) { return uint8_t(ico[at]) | uint8_t(ico[at + 1]) << 8; };
    auto little32 = [&](size_t at) { return uint32_t(little16(at)) | uint32_t(little16(at + 2)) << 16; };
    EXPECT_EQ(little16(0), 0);   // reserved
    EXPECT_EQ(little16(2), 1);   // an icon
    EXPECT_EQ(little16(4), 1);   // one image
    EXPECT_EQ(uint8_t(ico[6]), 16);
    EXPECT_EQ(little32(14) + little32(18), ico.size());   // the image's size and place
    EXPECT_EQ(little32(22), 40u);                          // its bitmap header
}

// Each broken request gets its 4xx with a message, and the server goes on.
TEST_F(StudioServerTest, BrokenRequestsGetA4xxAndTheServerGoesOn) {
    auto with = [](json body, const char* key, json value) {
        body[key] = value;
        return body.dump();
    };
    auto filterWith = [](const char* key, json value) {
        json filter = Filter();
        filter[key] = value;
        return json{{"filter", filter}}.dump();
    };
    json filter = {{"filter", Filter()}};
    json longFormula = {{"filter", Filter(std::string(5000, 'x'))}};
    const struct {
        const char* what;
        const char* path;
        std::string body;
        int status;
        const char* says;
    } cases[] = {
        {"not JSON", "/api/render", "{\"formulas\": [", 400, "not a JSON object"},
        {"not an object", "/api/render", "[1, 2]", 400, "not a JSON object"},
        {"empty", "/api/render", "", 400, "not a JSON object"},
        {"no filter", "/api/render", "{}", 400, "'filter' is missing"},
        {"three formulas", "/api/render", filterWith("formulas", {"b", "g", "r"}), 400, "list of 4"},
        {"a formula not a string", "/api/render", filterWith("formulas", {"b", 5, "r", "a"}), 400, "must be a string"},
        {"a NUL in a formula", "/api/render", filterWith("formulas", {std::string("b\0+1", 4), "g", "r", "a"}), 400,
         "NUL"},
        {"a slider of 256", "/api/render", filterWith("sliders", {0, 0, 256, 0, 0, 0, 0, 0}), 400, "slider 2"},
        {"a slider below 0", "/api/render", filterWith("sliders", {0, -1, 0, 0, 0, 0, 0, 0}), 400, "slider 1"},
        {"a slider not whole", "/api/render", filterWith("sliders", {0, 0.5, 0, 0, 0, 0, 0, 0}), 400, "slider 1"},
        {"seven sliders", "/api/render", filterWith("sliders", {0, 0, 0, 0, 0, 0, 0}), 400, "list of 8"},
        {"a negative time", "/api/render", filterWith("time", -1), 400, "'time'"},
        {"a time as text", "/api/render", filterWith("time", "7"), 400, "'time'"},
        {"a total too large", "/api/render", filterWith("total", 2147483648LL), 400, "'total'"},
        {"single not a flag", "/api/render", filterWith("single", 1), 400, "'single'"},
        {"a formula that does not compile", "/api/render", filterWith("formulas", {"b +", "g", "r", "a"}), 422, ""},
        {"a client id not a string", "/api/render", with(filter, "client", 7), 400, "'client' must be a string"},
        {"a client id too long", "/api/render", with(filter, "client", std::string(65, 'c')), 400, "at most 64 bytes"},
        // Too long for a formula field but inside the body limit: a fault of
        // the formula, not a refused request.
        {"a formula too long", "/api/render", longFormula.dump(), 422, ""},
        {"a settings file of a formula too long", "/api/settings/file", longFormula.dump(), 422,
         "the formula has 5000 characters; at most 1023 fit"},
        {"a module of a formula too long", "/api/module", with(longFormula, "offer", Offer("Long")), 422,
         "the formula has 5000 characters; at most 1023 fit"},
        {"a settings file of a filter without time", "/api/settings/file", filterWith("time", nullptr), 400, "'time'"},
        {"no settings file", "/api/settings/read", "", 422, ""},
        {"a settings file of garbage", "/api/settings/read", "%RGB-1.0\rnot sliders", 422, ""},
        {"no offer", "/api/module", filter.dump(), 400, "'offer' is missing"},
        {"an offer without maps", "/api/module", with(filter, "offer", json{{"name", "a"}, {"title", ""}, {"author", ""}}),
         400, "'sliders' is missing"},
        {"a path for a name", "/api/module", with(filter, "offer", Offer("..\\up")), 422, ""},
        {"an empty name", "/api/module", with(filter, "offer", Offer("")), 422, ""},
        {"a device name", "/api/module", with(filter, "offer", Offer("nul")), 422, ""},
        {"a body too large", "/api/render", std::string(kStudioMaxBodyBytes + 1, ' '), 413,
         "the request body is larger than 256 KiB"},
    };
    for (const auto& c : cases) {
        TestAnswer answer = Post(c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        json body = json::parse(answer.body, nullptr, false);
        EXPECT_TRUE(body.contains("error") || body.contains("faults")) << c.what << ": " << answer.body;
        EXPECT_NE(answer.body.find(c.says), std::string::npos) << c.what << ": " << answer.body;
        ASSERT_TRUE(Answers()) << "after " << c.what;
    }
    const struct {
        const char* what;
        const char* path;
        int status;
    } gets[] = {
        {"a time as text", "/api/source?time=seven", 400},
        {"a negative time", "/api/source?time=-1", 400},
        {"a time too large", "/api/source?time=99999999999", 400},
        {"an unknown path", "/api/../../etc/passwd", 404},
        {"render by GET", "/api/render", 404},
    };
    for (const auto& c : gets) {
        TestAnswer answer = Get(c.path);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        EXPECT_NE(ErrorOf(answer), "") << c.what << ": " << answer.body;
        ASSERT_TRUE(Answers()) << "after " << c.what;
    }
    // A connection that sends half a request and goes away.
    {
        TestConnection half(Port());
        half.Send("POST /api/render HTTP/1.1\r\n" + kTokenLine + "Content-Length: 1000\r\n\r\n{");
    }
    EXPECT_TRUE(Answers());
}

// A request that cannot be read gets its status and why, the connection
// ends, and the server goes on. A body past the limit is refused before
// it is read: these requests send only the start of theirs.
TEST_F(StudioServerTest, UnreadableRequestsGetTheirStatusAndEndTheConnection) {
    const std::string post = "POST /api/settings/read HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kTokenLine;
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* what;
        std::string bytes;
        int status;
        const char* says;
    } cases[] = {
        {"no version", "GET /api/session\r\n" + kTokenLine + "\r\n", 400, "METHOD PATH VERSION"},
        {"another version", "GET /api/session HTTP/2.0\r\n" + kTokenLine + "\r\n", 400, "HTTP/1.1"},
        {"a path not from the root", "GET api/session HTTP/1.1\r\n" + kTokenLine + "\r\n", 400, "path"},
        {"a field without a colon", post + "Content-Length 4\r\n\r\n", 400, "NAME: VALUE"},
        {"a folded field", post + "X-Note: a\r\n b\r\n\r\n", 400, "folded"},
        {"a length not a number", post + "Content-Length: 12abc\r\n\r\n", 400, "not a number"},
        {"two lengths", post + "Content-Length: 4\r\nContent-Length: 4\r\n\r\nabcd", 400, "twice"},
        {"a length and chunks", post + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n", 400, "both"},
        {"another coding", post + "Transfer-Encoding: gzip\r\n\r\n", 501, "'gzip'"},
        {"a chunk size not hexadecimal", chunked + "zz\r\nabc\r\n0\r\n\r\n", 400, "malformed chunk size"},
        {"a chunk without a size", chunked + "\r\nabc\r\n0\r\n\r\n", 400, "malformed chunk size"},
        {"a chunk longer than its size", chunked + "3\r\nabcdef\r\n0\r\n\r\n", 400, "longer than its size"},
        {"a chunk size line without end", chunked + std::string(2000, '0'), 400, "chunk size line longer than 1 KiB"},
        {"a header too large", post + "X-Padding: " + std::string(kStudioMaxHeaderBytes, 'x') + "\r\n\r\n", 431,
         "header is larger than 16 KiB"},
        {"a header without end", post + "X-Padding: " + std::string(kStudioMaxHeaderBytes, 'x'), 431,
         "header is larger than 16 KiB"},
        {"a length past the limit", post + "Content-Length: 262145\r\n\r\n{", 413, "body is larger than 256 KiB"},
        {"a length past any size", post + "Content-Length: 99999999999999999999999\r\n\r\n", 413,
         "body is larger than 256 KiB"},
        {"a chunk past the limit", chunked + "40001\r\nxxxx", 413, "body is larger than 256 KiB"},
        {"a chunk size past any size", chunked + "ffffffffffffffffffffffff\r\n", 413, "body is larger than 256 KiB"},
        {"chunks past the limit", chunked + ChunkedBody(std::string(kStudioMaxBodyBytes + 1, 'x'), 16384), 413, "body is larger than 256 KiB"},
        {"a trailer too large", chunked + "0\r\nX-Padding: " + std::string(kStudioMaxHeaderBytes + 10, 'x') + "\r\n\r\n",
         431, "trailer is larger than 16 KiB"},
    };
    for (const auto& c : cases) {
        TestConnection connection(Port());
        connection.Send(c.bytes);
        TestAnswer answer = connection.Read(kPrompt);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        EXPECT_NE(ErrorOf(answer).find(c.says), std::string::npos) << c.what << ": " << answer.body;
        EXPECT_EQ(HeaderOf(answer, "Connection"), "close") << c.what;
        EXPECT_TRUE(connection.EndsWithin(kPrompt)) << c.what;
        ASSERT_TRUE(Answers()) << "after " << c.what;
    }
}

// Bodies up to the limit are read whole, chunked or not.
TEST_F(StudioServerTest, BodiesUpToTheLimitAreRead) {
    const std::string filter = json{{"filter", Filter("x ^ y")}}.dump();
    const std::string full = filter + std::string(kStudioMaxBodyBytes - filter.size(), ' ');
    const std::string post = "POST /api/settings/file HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kTokenLine;
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    auto withLength = [&post](const std::string& body) {
        return post + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"with a length", withLength(filter)},
        {"with a length, at the limit", withLength(full)},
        {"chunked, with an extension and a trailer",
         chunked + "5;note=first\r\n" + filter.substr(0, 5) + "\r\n" + ChunkedBody(filter.substr(5), 7, "X-Trailer: t\r\n")},
        {"chunked, to the limit", chunked + ChunkedBody(full, 10000)},
    };
    for (const auto& c : cases) {
        TestConnection connection(Port());
        ASSERT_TRUE(connection.Send(c.bytes)) << c.what;
        TestAnswer answer = connection.Read();
        EXPECT_EQ(answer.status, 200) << c.what << ": " << answer.body;
        EXPECT_NE(answer.body.find("x ^ y"), std::string::npos) << c.what << ": " << answer.body;
    }
}

// The port is the studio's alone: a second studio, or any socket asking
// to share it (SO_REUSEPORT), is refused, and the first goes on answering.
TEST_F(StudioServerTest, ATakenPortIsRefused) {
    std::string error;
    StudioServer* second = StartStudioServer(&session_, kToken, Port(), &error);
    EXPECT_EQ(second, nullptr);
    StopStudioServer(second);
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(Port()) + ": " + std::strerror(EADDRINUSE));

    int sharing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ASSERT_EQ(setsockopt(sharing, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    ASSERT_EQ(setsockopt(sharing, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int bound = bind(sharing, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int reason = errno;
    close(sharing);
    EXPECT_NE(bound, 0);
    EXPECT_EQ(reason, EADDRINUSE);
    EXPECT_TRUE(Answers());
}

// Connections that stay idle, or trickle a header a byte at a time, hold
// no request up, and each is ended within its bound: a request within the
// time a request may take from its first byte (then 408), an idle one
// within the idle time.
TEST_F(StudioServerTest, IdleAndTricklingConnectionsHoldNothingUp) {
    Clock::time_point start = Clock::now();
    TestConnection half(Port());
    ASSERT_TRUE(half.Send("GET /api/session HTTP/1.1\r\n"));
    std::vector<std::unique_ptr<TestConnection>> idle;
    std::vector<Trickle*> trickles;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(std::make_unique<TestConnection>(Port()));
        trickles.push_back(StartTrickle(Port()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const char* path : {"/api/session", "/api/source?time=0", "/"}) {
        Clock::time_point asked = Clock::now();
        TestAnswer answer = Exchange(Port(), RequestText("GET", path, kTokenLine), kPrompt);
        EXPECT_EQ(answer.status, 200) << path << ", after " << SecondsSince(asked) << " s";
    }
    TestAnswer rendered = Exchange(Port(), RequestText("POST", "/api/render", kTokenLine, json{{"filter", Filter()}}.dump()), kPrompt);
    EXPECT_EQ(rendered.status, 200) << rendered.body;

    const double requestBound = kStudioRequestSeconds + kPrompt;
    TestAnswer late = half.Read(requestBound - SecondsSince(start));
    EXPECT_EQ(late.status, 408) << "after " << SecondsSince(start) << " s";
    EXPECT_EQ(ErrorOf(late), "the request did not arrive whole within 5 seconds");
    for (Trickle* trickle : trickles) {
        while (!TrickleEnded(trickle) && SecondsSince(start) < requestBound)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(TrickleEnded(trickle)) << "after " << SecondsSince(start) << " s";
        StopTrickle(trickle);
    }
    for (const auto& connection : idle)
        EXPECT_TRUE(connection->EndsWithin(std::max(0.0, kStudioIdleSeconds + kPrompt - SecondsSince(start))));
    EXPECT_TRUE(Answers());
}

// Stopping ends every connection at once, whatever its client does:
// trickling a header, idle, half-way through a body, or not taking its
// answers.
TEST_F(StudioServerTest, StoppingEndsEveryConnectionPromptly) {
    std::vector<Trickle*> trickles;
    for (int i = 0; i < 10; ++i) trickles.push_back(StartTrickle(Port()));
    TestConnection idle(Port()), halfBody(Port()), notReading(Port());
    ASSERT_TRUE(halfBody.Send("POST /api/render HTTP/1.1\r\n" + kTokenLine + "Content-Length: 1000\r\n\r\n{"));
    std::string frames;
    for (int i = 0; i < 40; ++i) frames += RequestText("GET", "/api/source?time=0", kTokenLine);
    ASSERT_TRUE(notReading.Send(frames));   // 40 frames of 1.6 MB asked for, none taken
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    Clock::time_point start = Clock::now();
    StopStudioServer(server_);
    server_ = nullptr;
    EXPECT_LT(SecondsSince(start), kPrompt);
    EXPECT_TRUE(idle.EndsWithin(kPrompt));
    EXPECT_TRUE(halfBody.EndsWithin(kPrompt));
    for (Trickle* trickle : trickles) StopTrickle(trickle);
}

// Past the cap a new connection is turned away at once (503); once
// connections close, new ones are served again.
TEST_F(StudioServerTest, ConnectionsPastTheCapAreTurnedAway) {
    std::vector<std::unique_ptr<TestConnection>> held;
    for (size_t i = 0; i < kStudioMaxConnections; ++i) held.push_back(std::make_unique<TestConnection>(Port()));
    TestConnection extra(Port());
    extra.Send(RequestText("GET", "/api/session", kTokenLine));
    TestAnswer answer = extra.Read(kPrompt);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(ErrorOf(answer), "too many connections are open: " + std::to_string(kStudioMaxConnections));
    EXPECT_TRUE(extra.EndsWithin(kPrompt));
    held.clear();
    Clock::time_point start = Clock::now();
    bool served = false;
    while (!served && SecondsSince(start) < kPrompt) served = Answers();
    EXPECT_TRUE(served);
}

// --- the built tool ----------------------------------------------------------------

// The formix tool, started with arguments, its output in pipes.
struct Tool {
    pid_t pid = -1;
    int out = -1, err = -1;
};

Tool StartTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv = {const_cast<char*>(FORMIX_TOOL)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return Tool();
    Tool tool;
    tool.pid = fork();
    if (tool.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(FORMIX_TOOL, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    tool.out = out[0];
    tool.err = err[0];
    return tool;
}

// What a pipe gives until it ends, `seconds` pass, or (with `until`) a
// line holding that text has come.
std::string ReadPipe(int pipe, double seconds, const char* until = nullptr) {
    Clock::time_point start = Clock::now();
    std::string text;
    while (SecondsSince(start) < seconds) {
        if (until && text.find(until) != std::string::npos && text.back() == '\n') break;
        pollfd watched = {pipe, POLLIN, 0};
        if (poll(&watched, 1, 50) <= 0) continue;
        char chunk[4096];
        ssize_t got = read(pipe, chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    return text;
}

// The tool's exit code; -1 when it ended by a signal, or did not end
// within `seconds` (it is killed then).
int WaitForTool(Tool* tool, double seconds) {
    Clock::time_point start = Clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(tool->pid, &status, WNOHANG)) == 0 && SecondsSince(start) < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(tool->pid, SIGKILL);
        waitpid(tool->pid, &status, 0);
    }
    close(tool->out);
    close(tool->err);
    return ended == tool->pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(StudioServerTest, TheToolRefusesATakenPort) {
    std::string port = std::to_string(Port());
    Tool tool = StartTool({"studio", "--port", port});
    ASSERT_GT(tool.pid, 0);
    std::string said = ReadPipe(tool.err, 20), printed = ReadPipe(tool.out, 1);
    EXPECT_EQ(WaitForTool(&tool, 20), 1);
    EXPECT_EQ(said, "formix: cannot listen on 127.0.0.1:" + port + ": " + std::strerror(EADDRINUSE) + "\n");
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(Answers());
}

TEST(StudioToolTest, CtrlCEndsTheStudioPromptlyWithConnectionsOpen) {
    Tool tool = StartTool({"studio"});
    ASSERT_GT(tool.pid, 0);
    std::string printed = ReadPipe(tool.out, 20, "token=");
    size_t at = printed.find("http://127.0.0.1:");
    if (at == std::string::npos) {
        kill(tool.pid, SIGKILL);
        WaitForTool(&tool, 5);
        FAIL() << "no address printed: " << printed;
    }
    int port = std::atoi(printed.c_str() + at + std::strlen("http://127.0.0.1:"));
    std::vector<Trickle*> trickles;
    for (int i = 0; i < 10; ++i) trickles.push_back(StartTrickle(port));
    TestConnection idle(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    kill(tool.pid, SIGINT);
    EXPECT_EQ(WaitForTool(&tool, kPrompt), 0);
    for (Trickle* trickle : trickles) StopTrickle(trickle);
}

// A frame from the server is the engine's frame for the same settings.
TEST_F(StudioServerTest, FramesAreTheEnginesFrames) {
    const struct {
        const char* blue;
        int time;
    } cases[] = {{"x ^ y", 0}, {"(t * 30 + rnd(0, 9)) & 255", 5}, {"src(x + 3, y, 2)", 2}};
    for (const auto& c : cases) {
        TestAnswer result = Post("/api/render", json{{"filter", Filter(c.blue, c.time)}}.dump());
        ASSERT_EQ(result.status, 200) << result.body;

        FilterSettings settings;
        StartFilterSettings(&settings);
        SetFormulaText(&settings, 0, c.blue);
        const Frame& source = session_.input.frames[0];
        std::vector<uint8_t> want(source.bgra.size());
        FrameFilter filter;
        StartFrameFilter(&filter, settings);
        std::string error;
        ASSERT_TRUE(FilterFrame(&filter, source.bgra.data(), source.width, source.height, c.time, 0, want.data(), &error));
        StopFrameFilter(&filter);
        EXPECT_EQ(HeaderOf(result, "X-Formix-Width"), std::to_string(source.width));
        EXPECT_TRUE(result.body == std::string(want.begin(), want.end())) << c.blue;
        EXPECT_EQ(HeaderOf(result, "X-Formix-Maps").size(), 2u * 4 * 256);
    }
}

// The gallery: every effect listed with what the page loads, and a small
// picture of the input through each one; a thumbnail is the effect over
// the scaled frame, its position variables counting the small frame's
// pixels.
TEST_F(StudioServerTest, TheGalleryListsEveryEffectWithAThumbnail) {
    TestAnswer listed = Get("/api/presets");
    ASSERT_EQ(listed.status, 200) << listed.body;
    json answer = json::parse(listed.body);
    PresetLibrary library = LoadPresetLibrary();
    ASSERT_EQ(answer["presets"].size(), library.presets.size());
    for (size_t i = 0; i < library.presets.size(); ++i) {
        const Preset& preset = library.presets[i];
        const json& shown = answer["presets"][i];
        EXPECT_EQ(shown["name"], preset.name);
        EXPECT_EQ(shown["categoryTitle"], PresetCategoryTitle(preset.category));
        EXPECT_EQ(shown["single"], preset.single);
        for (int k = 0; k < kFormulaCount; ++k) EXPECT_EQ(shown["formulas"][k], preset.formula[k]);
        for (const json& slider : shown["sliders"]) {
            int j = slider["index"];
            EXPECT_EQ(slider["label"], preset.slider[j].label);
            EXPECT_EQ(slider["value"], preset.slider[j].value);
        }
    }

    // The input is the 720x576 test frame.
    std::vector<std::string> pictures;
    for (const Preset& preset : library.presets) {
        TestAnswer small = Get("/api/thumbnail?preset=" + preset.name + "&time=3&total=9");
        ASSERT_EQ(small.status, 200) << preset.name << ": " << small.body;
        int width = std::stoi(HeaderOf(small, "X-Formix-Width")), height = std::stoi(HeaderOf(small, "X-Formix-Height"));
        EXPECT_EQ(width, 150);   // 720x576 scaled by 4.8 to fit 160x120
        EXPECT_EQ(height, 120);
        EXPECT_EQ(small.body.size(), static_cast<size_t>(width) * height * 4);
        pictures.push_back(small.body);
    }
    if (pictures.size() > 1) {
        EXPECT_NE(std::count(pictures.begin(), pictures.end(), pictures.front()), static_cast<long>(pictures.size()))
            << "every effect gives the same thumbnail";
    }

    const struct {
        std::string query;
        int status;
        std::string message;
    } refused[] = {
        {"", 400, "which preset? preset=NAME"},
        {"preset=no-such-effect", 404, "no preset is named 'no-such-effect' (formix presets lists them)"},
        {"preset=" + library.presets.front().name + "&time=-1", 400,
         "time must be a whole number from 0 to 2147483647"},
        {"preset=" + library.presets.front().name + "&total=x", 400,
         "total must be a whole number from 0 to 2147483647"},
    };
    for (const auto& r : refused) {
        TestAnswer answer = Get("/api/thumbnail?" + r.query);
        EXPECT_EQ(answer.status, r.status) << r.query;
        EXPECT_EQ(ErrorOf(answer), r.message) << r.query;
    }
    EXPECT_EQ(Get("/api/presets", "").status, 403);
}

// A module made through the server reads back with the offer's name and
// the filter's formulas.
TEST_F(StudioServerTest, MakesAModuleInMemory) {
    json offer = Offer("Sunset");
    offer["sliders"][3] = {{"offered", true}, {"label", "Warmth"}};
    TestAnswer result = Post("/api/module", json{{"filter", Filter("255 - b")}, {"offer", offer}}.dump());
    ASSERT_EQ(result.status, 200) << result.body;
    EXPECT_NE(HeaderOf(result, "Content-Disposition").find("Sunset.qlm"), std::string::npos);
    std::vector<uint8_t> module(result.body.begin(), result.body.end());
    ModuleContents contents;
    std::string error;
    ASSERT_TRUE(ReadModuleContents(module, &contents, &error)) << error;
    EXPECT_EQ(FormulaText(contents.settings, 0), "255 - b");
    EXPECT_EQ(contents.settings.sliderUsed[3], 1);
    EXPECT_STREQ(contents.settings.sliderLabel[3], "Warmth");
    EXPECT_STREQ(contents.settings.moduleName, "Sunset");

    offer["maps"][1] = {{"offered", true}, {"label", "Levels"}};   // map 1 is sliders 2 and 3
    result = Post("/api/module", json{{"filter", Filter()}, {"offer", offer}}.dump());
    EXPECT_EQ(result.status, 422);
    EXPECT_NE(result.body.find("cannot be offered together with slider 3"), std::string::npos) << result.body;
}

// A video input: frame t at time t, its first before and its last after.
TEST(StudioInputTest, AVideoShowsTheFrameOfEachTime) {
    if (!FORMIX_HAVE_VIDEO) GTEST_SKIP() << "this build has no video support";
    std::string path = ::testing::TempDir() + "studio_input.mkv";
    VideoWriter* writer = nullptr;
    std::string error;
    ASSERT_TRUE(OpenVideoWriter(path.c_str(), 8, 6, 25, &writer, &error)) << error;
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<uint8_t> bgra(8 * 6 * 4, static_cast<uint8_t>(40 * frame + 10));
        ASSERT_TRUE(WriteVideoFrame(writer, bgra.data(), &error)) << error;
    }
    ASSERT_TRUE(FinishVideoWriter(writer, &error)) << error;
    StudioInput input;
    ASSERT_TRUE(LoadStudioInput(path, &input, &error)) << error;
    ASSERT_EQ(input.frames.size(), 3u);
    const struct {
        int64_t time;
        uint8_t blue;
    } cases[] = {{-5, 10}, {0, 10}, {1, 50}, {2, 90}, {3, 90}, {1000000, 90}};
    for (const auto& c : cases) EXPECT_EQ(InputFrameAt(input, c.time).bgra[0], c.blue) << c.time;
    EXPECT_FALSE(input.cut);
    // A longer video than the studio keeps: its first frames, and it says so.
    ASSERT_TRUE(LoadStudioInput(path, &input, &error, 3)) << error;
    EXPECT_EQ(input.frames.size(), 3u);
    EXPECT_FALSE(input.cut);
    ASSERT_TRUE(LoadStudioInput(path, &input, &error, 2)) << error;
    EXPECT_EQ(input.frames.size(), 2u);
    EXPECT_TRUE(input.cut);
    std::remove(path.c_str());
}

// One render at a time; of the requests that wait, only the newest goes
// next and the others are told at once.
TEST(RenderGateTest, ANewerRequestReplacesAWaitingOne) {
    RenderGate gate;
    ASSERT_TRUE(EnterRenderGate(&gate));   // a render in progress
    auto waiting = [&gate](uint64_t count) {
        for (;;) {
            std::lock_guard<std::mutex> lock(gate.mutex);
            if (gate.issued == count) return;
        }
    };
    std::atomic<int> older{-1}, newer{-1};
    std::thread first([&] {
        older = EnterRenderGate(&gate) ? 1 : 0;
        if (older == 1) LeaveRenderGate(&gate);
    });
    waiting(2);
    std::thread second([&] {
        newer = EnterRenderGate(&gate) ? 1 : 0;
        if (newer == 1) LeaveRenderGate(&gate);
    });
    first.join();   // replaced while the render still holds the gate
    EXPECT_EQ(older, 0);
    EXPECT_EQ(newer, -1);
    LeaveRenderGate(&gate);
    second.join();
    EXPECT_EQ(newer, 1);
}

// Waits until the gate has handed out that many tickets: the request of
// each thread started so far is in line.
void AwaitTickets(RenderGate* gate, uint64_t count) {
    for (;;) {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->issued == count) return;
    }
}

// Requests of several clients come, in order, while a render holds the
// gate: a client's newer request replaces only its own waiting one, at
// once, and the others render in the order they came, so a client that
// keeps asking never pushes another one back.
TEST(RenderGateTest, ClientsTakeTurnsAndReplaceOnlyTheirOwnRequests) {
    const struct {
        const char* what;
        std::vector<std::string> clients;   // the requests, in the order they come
        std::vector<size_t> served;         // the ones that render, in order; the others are replaced
    } cases[] = {
        {"each client's newest, in the order they came", {"a", "b", "a", "c"}, {1, 2, 3}},
        {"a client that asked first goes first", {"c", "a", "b", "a", "b", "a"}, {0, 4, 5}},
        {"requests that name no client are one client", {"", "", ""}, {2}},
        {"and leave the named ones be", {"a", "", "a", "", "b"}, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RenderGate gate;
        ASSERT_TRUE(EnterRenderGate(&gate, "holder"));   // a render in progress
        std::mutex servedMutex;
        std::vector<size_t> served;
        std::vector<std::thread> requests;
        for (size_t i = 0; i < c.clients.size(); ++i) {
            requests.emplace_back([&, i] {
                if (!EnterRenderGate(&gate, c.clients[i])) return;
                {
                    std::lock_guard<std::mutex> lock(servedMutex);
                    served.push_back(i);
                }
                LeaveRenderGate(&gate);
            });
            AwaitTickets(&gate, i + 2);
        }
        // The replaced ones are answered while the render still holds the gate.
        for (size_t i = 0; i < requests.size(); ++i)
            if (std::find(c.served.begin(), c.served.end(), i) == c.served.end()) requests[i].join();
        EXPECT_TRUE(served.empty());
        LeaveRenderGate(&gate);
        for (std::thread& request : requests)
            if (request.joinable()) request.join();
        EXPECT_EQ(served, c.served);
    }
}

StudioRequest Request(const std::string& blue, const std::string& green, const std::string& red,
                      const std::string& alpha, bool single) {
    StudioRequest request;
    request.formula[0] = blue;
    request.formula[1] = green;
    request.formula[2] = red;
    request.formula[3] = alpha;
    request.single = single;
    for (int32_t& value : request.slider) value = 0;
    request.time = 0;
    request.total = 0;
    return request;
}

// A formula too long for its field is a fault of that formula, with what
// is past the field marked, as a formula that does not compile is; it
// never reaches the filter's settings, nor a settings file or a module.
TEST(StudioSessionTest, AFormulaTooLongForItsFieldIsAFaultOfThatFormula) {
    StudioSession session;
    std::string error;
    ASSERT_TRUE(LoadStudioInput("", &session.input, &error)) << error;
    StartFilterSettings(&session.startSettings);
    const std::string longest = "x" + std::string(1022, ' ');   // 1023 bytes: fits
    const std::string tooLong = "x" + std::string(1023, ' ');
    const std::string huge(5000, 'y');
    const std::string tooLongReason = "the formula has 1024 characters; at most 1023 fit";
    const std::string hugeReason = "the formula has 5000 characters; at most 1023 fit";
    const struct {
        const char* what;
        StudioRequest request;
        RenderOutcome outcome;
        std::vector<FormulaFault> faults;
    } cases[] = {
        {"1023 bytes fit", Request(longest, "g", "r", "a", false), RenderOutcome::Rendered, {}},
        {"one more is a fault of that formula", Request(tooLong, "g", "r", "a", false), RenderOutcome::Faulty,
         {{0, 1023, 1024, true, tooLongReason}}},
        {"beside other faults, in channel order", Request("b", huge, "r +", "a", false), RenderOutcome::Faulty,
         {{1, 1023, 5000, true, hugeReason}, {2, 3, 3, true, "unexpected end of formula"}}},
        {"one that does not run is only shown", Request(huge, "g", "r", "x ^ y", true), RenderOutcome::Rendered,
         {{0, 1023, 5000, false, hugeReason}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StudioFrame frame;
        EXPECT_EQ(RenderStudioFrame(&session, c.request, &frame), c.outcome);
        ASSERT_EQ(frame.faults.size(), c.faults.size());
        for (size_t i = 0; i < c.faults.size(); ++i) {
            EXPECT_EQ(frame.faults[i].channel, c.faults[i].channel);
            EXPECT_EQ(frame.faults[i].start, c.faults[i].start);
            EXPECT_EQ(frame.faults[i].end, c.faults[i].end);
            EXPECT_EQ(frame.faults[i].runs, c.faults[i].runs);
            EXPECT_EQ(frame.faults[i].reason, c.faults[i].reason);
        }
        if (c.outcome != RenderOutcome::Rendered) continue;
        // The frame is the engine's for the formulas that run.
        FilterSettings settings;
        StartFilterSettings(&settings);
        for (int k = 0; k < kFormulaCount; ++k)
            if (c.request.formula[k].size() <= 1023) SetFormulaText(&settings, k, c.request.formula[k]);
        settings.singleFormula = c.request.single;
        const Frame& source = session.input.frames[0];
        std::vector<uint8_t> want(source.bgra.size());
        FrameFilter filter;
        StartFrameFilter(&filter, settings);
        ASSERT_TRUE(FilterFrame(&filter, source.bgra.data(), source.width, source.height, 0, 0, want.data(), &error));
        StopFrameFilter(&filter);
        EXPECT_TRUE(frame.bgra == want);
    }
    EndStudioSession(&session);

    StudioRequest request = Request("b", "g", tooLong, "a", false);
    EXPECT_THROW(SettingsFileBytes(request), std::length_error);
    session.generator = GeneratorModule();
    session.generatorPath = "generator/FormixL.qlm";
    ModuleOffer offer;
    ClearModuleOffer(&offer);
    offer.name = "Long";
    std::vector<uint8_t> module;
    EXPECT_FALSE(MakeStudioModule(session, request, offer, &module, &error));
    EXPECT_EQ(error, "red formula: " + tooLongReason);
}

}  // namespace
