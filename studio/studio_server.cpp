#include "studio/studio_server.h"

#include <httplib.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "engine/formula_check.h"
#include "studio/studio_page.h"

using nlohmann::json;

struct StudioServer {
    httplib::Server http;
    std::thread thread;
    int port;
};

namespace {

constexpr char kJson[] = "application/json";

// A request the API refuses, with the status and message it answers.
struct Refusal {
    int status;
    std::string message;
};

void Answer(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), kJson);
}

void Refuse(httplib::Response& response, const Refusal& refusal) {
    Answer(response, refusal.status, {{"error", refusal.message}});
}

bool HasToken(const httplib::Request& request, const std::string& token) {
    if (request.get_header_value("X-Formix-Token") == token) return true;
    return request.has_param("token") && request.get_param_value("token") == token;
}

// --- reading requests ------------------------------------------------------

json ParseBody(const httplib::Request& request) {
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw Refusal{400, "the body is not a JSON object"};
    return body;
}

const json& Member(const json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end()) throw Refusal{400, std::string("'") + name + "' is missing"};
    return *found;
}

int32_t WholeNumber(const json& object, const char* name, int64_t low, int64_t high) {
    const json& value = Member(object, name);
    if (!value.is_number_integer() || value.get<int64_t>() < low || value.get<int64_t>() > high)
        throw Refusal{400, std::string("'") + name + "' must be a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high)};
    return static_cast<int32_t>(value.get<int64_t>());
}

std::string Text(const json& value, const std::string& what, size_t limit) {
    if (!value.is_string()) throw Refusal{400, what + " must be a string"};
    std::string text = value.get<std::string>();
    if (text.size() >= limit) throw Refusal{400, what + " is longer than " + std::to_string(limit - 1) + " bytes"};
    if (text.find('\0') != std::string::npos) throw Refusal{400, what + " holds a NUL character"};
    return text;
}

const json& ListOf(const json& object, const char* name, size_t count) {
    const json& list = Member(object, name);
    if (!list.is_array() || list.size() != count)
        throw Refusal{400, std::string("'") + name + "' must be a list of " + std::to_string(count)};
    return list;
}

bool Flag(const json& object, const char* name) {
    const json& value = Member(object, name);
    if (!value.is_boolean()) throw Refusal{400, std::string("'") + name + "' must be true or false"};
    return value.get<bool>();
}

StudioRequest ReadFilter(const json& body) {
    const json& filter = Member(body, "filter");
    if (!filter.is_object()) throw Refusal{400, "'filter' must be an object"};
    StudioRequest request;
    const json& formulas = ListOf(filter, "formulas", kFormulaCount);
    for (int k = 0; k < kFormulaCount; ++k)
        request.formula[k] = Text(formulas[k], std::string("the ") + ChannelName(k) + " formula", kFormulaBytes);
    request.single = Flag(filter, "single");
    const json& sliders = ListOf(filter, "sliders", kSliderCount);
    for (int j = 0; j < kSliderCount; ++j) {
        if (!sliders[j].is_number_integer() || sliders[j].get<int64_t>() < 0 || sliders[j].get<int64_t>() > 255)
            throw Refusal{400, "slider " + std::to_string(j) + " must be a whole number from 0 to 255"};
        request.slider[j] = static_cast<int32_t>(sliders[j].get<int64_t>());
    }
    request.time = WholeNumber(filter, "time", 0, INT32_MAX);
    request.total = WholeNumber(filter, "total", 0, INT32_MAX);
    return request;
}

ModuleOffer ReadOffer(const json& body) {
    const json& given = Member(body, "offer");
    if (!given.is_object()) throw Refusal{400, "'offer' must be an object"};
    ModuleOffer offer;
    ClearModuleOffer(&offer);
    offer.name = Text(Member(given, "name"), "the name", kTextBytes);
    offer.title = Text(Member(given, "title"), "the title", kTextBytes);
    offer.author = Text(Member(given, "author"), "the author", kTextBytes);
    const json& sliders = ListOf(given, "sliders", kSliderCount);
    const json& maps = ListOf(given, "maps", kMapCount);
    for (int j = 0; j < kSliderCount; ++j) {
        if (!sliders[j].is_object()) throw Refusal{400, "each slider offer must be an object"};
        offer.sliderOffered[j] = Flag(sliders[j], "offered");
        offer.sliderLabel[j] = Text(Member(sliders[j], "label"), "a slider's label", kTextBytes);
    }
    for (int k = 0; k < kMapCount; ++k) {
        if (!maps[k].is_object()) throw Refusal{400, "each map offer must be an object"};
        offer.mapOffered[k] = Flag(maps[k], "offered");
        offer.mapLabel[k] = Text(Member(maps[k], "label"), "a map's label", kTextBytes);
    }
    return offer;
}

// --- answers -------------------------------------------------------------------

json FilterJson(const StudioRequest& request) {
    json formulas = json::array(), sliders = json::array();
    for (int k = 0; k < kFormulaCount; ++k) formulas.push_back(request.formula[k]);
    for (int j = 0; j < kSliderCount; ++j) sliders.push_back(request.slider[j]);
    return {{"formulas", formulas}, {"single", request.single}, {"sliders", sliders}};
}

json FaultsJson(const std::vector<FormulaFault>& faults) {
    json list = json::array();
    for (const FormulaFault& fault : faults)
        list.push_back({{"channel", fault.channel},
                        {"start", fault.start},
                        {"end", fault.end},
                        {"runs", fault.runs},
                        {"message", fault.reason}});
    return list;
}

std::string HexOfMaps(const StudioFrame& frame) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(sizeof frame.maps * 2);
    for (int k = 0; k < kMapCount; ++k)
        for (uint8_t value : frame.maps[k]) {
            hex += kDigits[value >> 4];
            hex += kDigits[value & 15];
        }
    return hex;
}

// A file the page saves: its bytes, and a name the browser offers.
void Download(httplib::Response& response, const std::string& bytes, const std::string& name) {
    response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    response.set_content(bytes, "application/octet-stream");
}

StudioRequest StartingFilter(const StudioSession& session) {
    StudioRequest request;
    for (int k = 0; k < kFormulaCount; ++k) request.formula[k] = FormulaText(session.startSettings, k);
    request.single = session.startSettings.singleFormula != 0;
    for (int j = 0; j < kSliderCount; ++j) request.slider[j] = session.startSettings.sliderValue[j];
    request.time = 0;
    request.total = 0;
    return request;
}

void ServeSession(const StudioSession& session, httplib::Response& response) {
    const Frame& first = session.input.frames.front();
    int64_t frames = static_cast<int64_t>(session.input.frames.size());
    Answer(response, 200,
           {{"input", session.input.name},
            {"width", first.width},
            {"height", first.height},
            {"frames", frames},
            {"framesPerSecond", session.input.framesPerSecond},
            // A still animates over 100 frames until the page says otherwise.
            {"total", frames > 1 ? frames - 1 : 99},
            {"module", !session.generator.empty()},
            {"generator", session.generatorPath},
            {"filter", FilterJson(StartingFilter(session))}});
}

void ServeRender(StudioSession* session, const httplib::Request& http, httplib::Response& response) {
    StudioRequest request = ReadFilter(ParseBody(http));
    StudioFrame frame;
    switch (RenderStudioFrame(session, request, &frame)) {
        case RenderOutcome::Superseded: Answer(response, 409, {{"superseded", true}}); return;
        case RenderOutcome::Faulty: Answer(response, 422, {{"faults", FaultsJson(frame.faults)}}); return;
        case RenderOutcome::Rendered: break;
    }
    response.set_header("X-Formix-Width", std::to_string(frame.width));
    response.set_header("X-Formix-Height", std::to_string(frame.height));
    response.set_header("X-Formix-Microseconds", std::to_string(frame.microseconds));
    response.set_header("X-Formix-Compile-Microseconds", std::to_string(frame.compileMicroseconds));
    response.set_header("X-Formix-Maps", HexOfMaps(frame));
    response.set_header("X-Formix-Faults", FaultsJson(frame.faults).dump());
    response.set_content(std::string(frame.bgra.begin(), frame.bgra.end()), "application/octet-stream");
}

void ServeSource(const StudioSession& session, const httplib::Request& http, httplib::Response& response) {
    std::string given = http.has_param("time") ? http.get_param_value("time") : "0";
    char* end = nullptr;
    long long time = std::strtoll(given.c_str(), &end, 10);
    if (given.empty() || *end || time < 0 || time > INT32_MAX)
        throw Refusal{400, "time must be a whole number from 0 to 2147483647"};
    const Frame& frame = InputFrameAt(session.input, time);
    response.set_header("X-Formix-Width", std::to_string(frame.width));
    response.set_header("X-Formix-Height", std::to_string(frame.height));
    response.set_content(std::string(frame.bgra.begin(), frame.bgra.end()), "application/octet-stream");
}

void ServeSettingsFile(const httplib::Request& http, httplib::Response& response) {
    Download(response, SettingsFileBytes(ReadFilter(ParseBody(http))), "formix.qvs");
}

void ServeSettingsRead(const StudioSession& session, const httplib::Request& http, httplib::Response& response) {
    StudioRequest request = StartingFilter(session);
    std::string error;
    if (!ReadSettingsFileBytes(http.body, &request, &error)) throw Refusal{422, error};
    Answer(response, 200, FilterJson(request));
}

void ServeModule(const StudioSession& session, const httplib::Request& http, httplib::Response& response) {
    json body = ParseBody(http);
    StudioRequest request = ReadFilter(body);
    ModuleOffer offer = ReadOffer(body);
    if (session.generator.empty()) throw Refusal{409, "no generator module: start the studio with --module GENERATOR.qlm"};
    std::vector<uint8_t> module;
    std::string error;
    if (!MakeStudioModule(session, request, offer, &module, &error)) throw Refusal{422, error};
    Download(response, std::string(module.begin(), module.end()), offer.name + ".qlm");
}

// Runs a handler; what it refuses, and anything it throws, becomes an
// answer with a message: no request stops the server.
template <typename Serve>
httplib::Server::Handler Guarded(Serve serve) {
    return [serve](const httplib::Request& request, httplib::Response& response) {
        try {
            serve(request, response);
        } catch (const Refusal& refusal) {
            Refuse(response, refusal);
        } catch (const std::exception& fault) {
            Refuse(response, {400, std::string("the request could not be read: ") + fault.what()});
        }
    };
}

void Route(StudioServer* server, StudioSession* session, const std::string& token) {
    httplib::Server& http = server->http;
    http.set_payload_max_length(kStudioMaxBodyBytes);
    http.set_pre_routing_handler([token](const httplib::Request& request, httplib::Response& response) {
        if (HasToken(request, token)) return httplib::Server::HandlerResponse::Unhandled;
        Refuse(response, {403, "this studio needs its token: open the address formix studio printed"});
        return httplib::Server::HandlerResponse::Handled;
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) Refuse(response, {response.status, "no such request here"});
    });
    http.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(kStudioPage, kStudioPageBytes, "text/html; charset=utf-8");
    });
    http.Get("/api/session", Guarded([session](const httplib::Request&, httplib::Response& response) {
                 ServeSession(*session, response);
             }));
    http.Post("/api/render", Guarded([session](const httplib::Request& request, httplib::Response& response) {
                  ServeRender(session, request, response);
              }));
    http.Get("/api/source", Guarded([session](const httplib::Request& request, httplib::Response& response) {
                 ServeSource(*session, request, response);
             }));
    http.Post("/api/settings/file", Guarded([](const httplib::Request& request, httplib::Response& response) {
                  ServeSettingsFile(request, response);
              }));
    http.Post("/api/settings/read", Guarded([session](const httplib::Request& request, httplib::Response& response) {
                  ServeSettingsRead(*session, request, response);
              }));
    http.Post("/api/module", Guarded([session](const httplib::Request& request, httplib::Response& response) {
                  ServeModule(*session, request, response);
              }));
}

}  // namespace

StudioServer* StartStudioServer(StudioSession* session, const std::string& token, int port, std::string* error) {
    StudioServer* server = new StudioServer;
    Route(server, session, token);
    const char kLoopback[] = "127.0.0.1";
    server->port = port == 0 ? server->http.bind_to_any_port(kLoopback) : port;
    bool bound = port == 0 ? server->port > 0 : server->http.bind_to_port(kLoopback, port);
    if (!bound) {
        *error = port == 0 ? "no free port on 127.0.0.1" : "cannot listen on 127.0.0.1:" + std::to_string(port);
        delete server;
        return nullptr;
    }
    server->thread = std::thread([server] { server->http.listen_after_bind(); });
    // Stopping a server that has not begun to listen would not stop it.
    for (int i = 0; i < 5000 && !server->http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server;
}

int StudioServerPort(const StudioServer* server) { return server->port; }

void StopStudioServer(StudioServer* server) {
    if (!server) return;
    server->http.stop();
    if (server->thread.joinable()) server->thread.join();
    delete server;
}

std::string NewStudioToken() {
    std::random_device source;
    std::string token;
    char digits[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
        token += digits;
    }
    return token;
}
