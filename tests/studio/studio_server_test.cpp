// The studio's server in-process, over real HTTP on the loopback address:
// the token, a batch of broken requests that must each get a 4xx and leave
// the server answering, frames equal to the engine's, and the render gate.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/formula_check.h"
#include "engine/frame_filter.h"
#include "generator/module_patcher.h"
#include "studio/studio_server.h"
#include "media/video_io.h"
#include "tests/cli/generator_module.h"

using nlohmann::json;

namespace {

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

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
        client_.reset(new httplib::Client("127.0.0.1", StudioServerPort(server_)));
        client_->set_default_headers({{"X-Formix-Token", kToken}});
    }
    void TearDown() override {
        client_.reset();
        StopStudioServer(server_);
        EndStudioSession(&session_);
    }
    httplib::Result Post(const std::string& path, const std::string& body) {
        return client_->Post(path.c_str(), body, "application/json");
    }
    bool Answers() {
        auto result = client_->Get("/api/session");
        return result && result->status == 200;
    }

    StudioSession session_;
    StudioServer* server_ = nullptr;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(StudioServerTest, EveryRequestNeedsTheToken) {
    httplib::Client bare("127.0.0.1", StudioServerPort(server_));
    const struct {
        const char* path;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"/", {}, 403},
        {"/api/session", {}, 403},
        {"/api/source?time=0", {}, 403},
        {"/api/session?token=0123456789abcdef0123456789abcdee", {}, 403},
        {"/api/session", {{"X-Formix-Token", "0123456789abcdef"}}, 403},
        {"/nothing", {}, 403},   // no hint of what exists without the token
        {"/?token=0123456789abcdef0123456789abcdef", {}, 200},
        {"/api/session", {{"X-Formix-Token", kToken}}, 200},
    };
    for (const auto& c : cases) {
        auto result = bare.Get(c.path, c.headers);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
    }
    auto posted = bare.Post("/api/render", Filter().dump(), "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 403);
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
    const struct {
        const char* what;
        const char* path;
        std::string body;
        int status;
    } cases[] = {
        {"not JSON", "/api/render", "{\"formulas\": [", 400},
        {"not an object", "/api/render", "[1, 2]", 400},
        {"empty", "/api/render", "", 400},
        {"no filter", "/api/render", "{}", 400},
        {"three formulas", "/api/render", filterWith("formulas", {"b", "g", "r"}), 400},
        {"a formula not a string", "/api/render", filterWith("formulas", {"b", 5, "r", "a"}), 400},
        {"a formula too long", "/api/render", filterWith("formulas", {std::string(1024, 'x'), "g", "r", "a"}), 400},
        {"a NUL in a formula", "/api/render", filterWith("formulas", {std::string("b\0+1", 4), "g", "r", "a"}), 400},
        {"a slider of 256", "/api/render", filterWith("sliders", {0, 0, 256, 0, 0, 0, 0, 0}), 400},
        {"a slider below 0", "/api/render", filterWith("sliders", {0, -1, 0, 0, 0, 0, 0, 0}), 400},
        {"a slider not whole", "/api/render", filterWith("sliders", {0, 0.5, 0, 0, 0, 0, 0, 0}), 400},
        {"seven sliders", "/api/render", filterWith("sliders", {0, 0, 0, 0, 0, 0, 0}), 400},
        {"a negative time", "/api/render", filterWith("time", -1), 400},
        {"a time as text", "/api/render", filterWith("time", "7"), 400},
        {"a total too large", "/api/render", filterWith("total", 2147483648LL), 400},
        {"single not a flag", "/api/render", filterWith("single", 1), 400},
        {"a formula that does not compile", "/api/render", filterWith("formulas", {"b +", "g", "r", "a"}), 422},
        {"a settings file of a filter without time", "/api/settings/file", filterWith("time", nullptr), 400},
        {"no settings file", "/api/settings/read", "", 422},
        {"a settings file of garbage", "/api/settings/read", "%RGB-1.0\rnot sliders", 422},
        {"no offer", "/api/module", filter.dump(), 400},
        {"an offer without maps", "/api/module", with(filter, "offer", json{{"name", "a"}, {"title", ""}, {"author", ""}}), 400},
        {"a path for a name", "/api/module", with(filter, "offer", Offer("..\\up")), 422},
        {"an empty name", "/api/module", with(filter, "offer", Offer("")), 422},
        {"a device name", "/api/module", with(filter, "offer", Offer("nul")), 422},
        {"a body too large", "/api/render", std::string(kStudioMaxBodyBytes + 1, ' '), 413},
    };
    for (const auto& c : cases) {
        auto result = Post(c.path, c.body);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
        if (c.status != 413) {
            json answer = json::parse(result->body, nullptr, false);
            EXPECT_TRUE(answer.contains("error") || answer.contains("faults")) << c.what << ": " << result->body;
        }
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
        auto result = client_->Get(c.path);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
        ASSERT_TRUE(Answers()) << "after " << c.what;
    }
    // A connection that sends half a request and goes away.
    {
        httplib::Client half("127.0.0.1", StudioServerPort(server_));
        half.set_connection_timeout(1);
        half.set_read_timeout(1);
        half.set_default_headers({{"X-Formix-Token", kToken}, {"Content-Length", "1000"}});
        half.Post("/api/render", "{", "application/json");
    }
    EXPECT_TRUE(Answers());
}

// A frame from the server is the engine's frame for the same settings.
TEST_F(StudioServerTest, FramesAreTheEnginesFrames) {
    const struct {
        const char* blue;
        int time;
    } cases[] = {{"x ^ y", 0}, {"(t * 30 + rnd(0, 9)) & 255", 5}, {"src(x + 3, y, 2)", 2}};
    for (const auto& c : cases) {
        auto result = Post("/api/render", json{{"filter", Filter(c.blue, c.time)}}.dump());
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;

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
        EXPECT_EQ(result->get_header_value("X-Formix-Width"), std::to_string(source.width));
        EXPECT_TRUE(result->body == std::string(want.begin(), want.end())) << c.blue;
        EXPECT_EQ(result->get_header_value("X-Formix-Maps").size(), 2u * 4 * 256);
    }
}

// A module made through the server reads back with the offer's name and
// the filter's formulas.
TEST_F(StudioServerTest, MakesAModuleInMemory) {
    json offer = Offer("Sunset");
    offer["sliders"][3] = {{"offered", true}, {"label", "Warmth"}};
    auto result = Post("/api/module", json{{"filter", Filter("255 - b")}, {"offer", offer}}.dump());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_NE(result->get_header_value("Content-Disposition").find("Sunset.qlm"), std::string::npos);
    std::vector<uint8_t> module(result->body.begin(), result->body.end());
    ModuleContents contents;
    std::string error;
    ASSERT_TRUE(ReadModuleContents(module, &contents, &error)) << error;
    EXPECT_EQ(FormulaText(contents.settings, 0), "255 - b");
    EXPECT_EQ(contents.settings.sliderUsed[3], 1);
    EXPECT_STREQ(contents.settings.sliderLabel[3], "Warmth");
    EXPECT_STREQ(contents.settings.moduleName, "Sunset");

    offer["maps"][1] = {{"offered", true}, {"label", "Levels"}};   // map 1 is sliders 2 and 3
    result = Post("/api/module", json{{"filter", Filter()}, {"offer", offer}}.dump());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 422);
    EXPECT_NE(result->body.find("cannot be offered together with slider 3"), std::string::npos) << result->body;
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
