/*
 * Turns HTTP requests into studio work on one shared StudioSession. Each request goes through
 * Serve: a request the server could not read gets its fault, the icon is served without the token,
 * anything else needs the token and is then matched by method and path in the route table. Routes
 * parse JSON bodies and query values with helpers that throw Refusal on bad input, and Serve turns
 * a Refusal, or any other std::exception, into a JSON answer with an error message. StudioServer
 * only wraps the HttpServer; the session pointer and the token live in the handler closure, which
 * the server's connection threads share.
 */
#include "studio/studio_server.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/formula_check.h"
#include "engine/preset_library.h"
#include "studio/http_server.h"
#include "studio/studio_icon.h"
#include "studio/studio_page.h"

using nlohmann::json;

// The only state; the session and the token are held by the handler given to StartHttpServer.
struct StudioServer {
    HttpServer* http;
};

namespace {

constexpr char kJson[] = "application/json";
// A client id of 64 bytes is accepted and one of 65 is refused.
constexpr size_t kStudioMaxClientBytes = 64;

// A request the API refuses, with the status and message it answers.
struct Refusal {
    // Thrown by the reading and serving helpers and caught only in Serve, where status becomes the
    // HTTP status and message goes into {"error": ...}.
    int status;
    std::string message;
};

void SetContent(HttpResponse& response, std::string body, const char* type) {
    response.body = std::move(body);
    response.contentType = type;
}

void Answer(HttpResponse& response, int status, const json& body) {
    response.status = status;
    SetContent(response, body.dump(), kJson);
}

void Refuse(HttpResponse& response, const Refusal& refusal) {
    Answer(response, refusal.status, {{"error", refusal.message}});
}

// Compared in a time that does not depend on where they differ.
bool SameToken(const std::string* given, const std::string& token) {
    // No header or parameter (null) and a different length fail at once; otherwise every byte is
    // visited, so tokens that differ only in the last byte take the same loop as ones that differ
    // in the first.
    if (!given || given->size() != token.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i) difference |= static_cast<unsigned char>((*given)[i] ^ token[i]);
    return difference == 0;
}

bool HasToken(const HttpRequest& request, const std::string& token) {
    // The header or the query parameter is enough, so the page address with ?token= works as well
    // as a script that sends the header.
    return SameToken(FindHeader(request, "X-Formix-Token"), token) ||
           SameToken(FindQueryValue(request, "token"), token);
}

// --- reading requests ------------------------------------------------------

json ParseBody(const HttpRequest& request) {
    // With exceptions off, bad JSON becomes a discarded value rather than a throw; valid JSON that
    // is an array, a string or a number is refused too.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw Refusal{400, "the body is not a JSON object"};
    return body;
}

const json& Member(const json& object, const char* name) {
    // find on a value that is not an object gives end(), so a name looked up in a list or a string
    // is reported as missing.
    auto found = object.find(name);
    if (found == object.end()) throw Refusal{400, std::string("'") + name + "' is missing"};
    return *found;
}

int32_t WholeNumber(const json& object, const char* name, int64_t low, int64_t high) {
    const json& value = Member(object, name);
    // Both bounds are inclusive: with 0 and INT32_MAX, -1 and 2147483648 are refused, and a
    // fractional number such as 2.5 is refused as not an integer.
    if (!value.is_number_integer() || value.get<int64_t>() < low || value.get<int64_t>() > high)
        throw Refusal{400, std::string("'") + name + "' must be a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high)};
    return static_cast<int32_t>(value.get<int64_t>());
}

// A string without NUL characters, of any length the body holds.
std::string AnyText(const json& value, const std::string& what) {
    if (!value.is_string()) throw Refusal{400, what + " must be a string"};
    std::string text = value.get<std::string>();
    // A NUL inside the JSON string would end the text early wherever it is later treated as a C
    // string.
    if (text.find('\0') != std::string::npos) throw Refusal{400, what + " holds a NUL character"};
    return text;
}

std::string Text(const json& value, const std::string& what, size_t limit) {
    std::string text = AnyText(value, what);
    // The limit counts a terminating byte: text.size() must stay below it, so with a limit of 64
    // text of up to 63 bytes passes and the message names 63.
    if (text.size() >= limit) throw Refusal{400, what + " is longer than " + std::to_string(limit - 1) + " bytes"};
    return text;
}

const json& ListOf(const json& object, const char* name, size_t count) {
    const json& list = Member(object, name);
    // The count must match exactly, so a list one short or one long is refused instead of padded
    // or cut.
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
    // Formulas of any length pass here; the length limit is checked only by RequireFormulasFit, on
    // the routes that write a file or a module.
    for (int k = 0; k < kFormulaCount; ++k)
        request.formula[k] = AnyText(formulas[k], std::string("the ") + ChannelName(k) + " formula");
    request.single = Flag(filter, "single");
    const json& sliders = ListOf(filter, "sliders", kSliderCount);
    for (int j = 0; j < kSliderCount; ++j) {
        // Every slider is a byte value: 0 and 255 pass, 256 or -1 are refused with the slider's
        // index.
        if (!sliders[j].is_number_integer() || sliders[j].get<int64_t>() < 0 || sliders[j].get<int64_t>() > 255)
            throw Refusal{400, "slider " + std::to_string(j) + " must be a whole number from 0 to 255"};
        request.slider[j] = static_cast<int32_t>(sliders[j].get<int64_t>());
    }
    // time and total go through unchanged; which frame time selects is decided by the render code.
    request.time = WholeNumber(filter, "time", 0, INT32_MAX);
    request.total = WholeNumber(filter, "total", 0, INT32_MAX);
    return request;
}

ModuleOffer ReadOffer(const json& body) {
    const json& given = Member(body, "offer");
    if (!given.is_object()) throw Refusal{400, "'offer' must be an object"};
    ModuleOffer offer;
    // Cleared first, so members of ModuleOffer that this body does not set still hold defined
    // values.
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
    // Only formulas, single and sliders: time, total and client are not part of what the page
    // loads back.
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

// Two lowercase hex digits per byte, high nibble first, for all maps in order: a byte 0xa7 becomes
// "a7".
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
void Download(HttpResponse& response, const std::string& bytes, const std::string& name) {
    // The name is placed between quotes as given; for a module it is the offer's name plus ".qlm".
    response.headers.push_back({"Content-Disposition", "attachment; filename=\"" + name + "\""});
    SetContent(response, bytes, "application/octet-stream");
}

// A file of the filter's settings holds a formula of at most 1023 bytes;
// a longer one is refused, as the render refuses it, rather than cut.
void RequireFormulasFit(const StudioRequest& request) {
    // Checked before any bytes are built, so a formula too long for the field gets 422 and no
    // file.
    for (int k = 0; k < kFormulaCount; ++k)
        if (!FitsFormulaField(request.formula[k]))
            throw Refusal{422, std::string("the ") + ChannelName(k) + " formula does not fit: " +
                                   FormulaLengthFault(k, request.formula[k], true).reason};
}

// The filter the studio opened with, from the settings it read at start; time and total start at
// 0.
StudioRequest StartingFilter(const StudioSession& session) {
    StudioRequest request;
    for (int k = 0; k < kFormulaCount; ++k) request.formula[k] = FormulaText(session.startSettings, k);
    request.single = session.startSettings.singleFormula != 0;
    for (int j = 0; j < kSliderCount; ++j) request.slider[j] = session.startSettings.sliderValue[j];
    request.time = 0;
    request.total = 0;
    return request;
}

void ServeSession(const StudioSession& session, HttpResponse& response) {
    // The session's input is read as holding at least one frame; the first frame gives the width
    // and height.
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

// Who asks for a render: a page's own id, so that its newer request takes
// the place of its own waiting one and never of another page's.
std::string ReadClient(const json& body) {
    // The id is optional: without it the client is "" and every page without one shares that id.
    auto given = body.find("client");
    if (given == body.end()) return "";
    if (!given->is_string() || given->get<std::string>().size() > kStudioMaxClientBytes)
        throw Refusal{400, "'client' must be a string of at most " + std::to_string(kStudioMaxClientBytes) + " bytes"};
    return given->get<std::string>();
}

void ServeRender(StudioSession* session, const HttpRequest& http, HttpResponse& response) {
    json body = ParseBody(http);
    StudioRequest request = ReadFilter(body);
    request.client = ReadClient(body);
    StudioFrame frame;
    // Superseded means a newer request from the same client took this one's place, so the page
    // gets 409 and no picture.
    switch (RenderStudioFrame(session, request, &frame)) {
        case RenderOutcome::Superseded: Answer(response, 409, {{"superseded", true}}); return;
        case RenderOutcome::Faulty: Answer(response, 422, {{"faults", FaultsJson(frame.faults)}}); return;
        case RenderOutcome::Rendered: break;
    }
    // A rendered frame's metadata travels in headers so that the body can be the raw BGRA pixels;
    // faults are listed here too, even when the frame rendered.
    response.headers.push_back({"X-Formix-Width", std::to_string(frame.width)});
    response.headers.push_back({"X-Formix-Height", std::to_string(frame.height)});
    response.headers.push_back({"X-Formix-Microseconds", std::to_string(frame.microseconds)});
    response.headers.push_back({"X-Formix-Compile-Microseconds", std::to_string(frame.compileMicroseconds)});
    response.headers.push_back({"X-Formix-Maps", HexOfMaps(frame)});
    response.headers.push_back({"X-Formix-Faults", FaultsJson(frame.faults).dump()});
    SetContent(response, std::string(frame.bgra.begin(), frame.bgra.end()), "application/octet-stream");
}

// A query parameter that is a whole number from 0 to INT32_MAX; 0 when the
// query does not give it.
int32_t QueryNumber(const HttpRequest& http, const char* key) {
    const std::string* given = FindQueryValue(http, key);
    if (!given) return 0;
    char* end = nullptr;
    // strtoll gives 0 for an empty string with end at its start, so the empty() test keeps "time="
    // from reading as 0; "12a" (end on 'a') and "-1" are refused.
    long long value = std::strtoll(given->c_str(), &end, 10);
    if (given->empty() || *end || value < 0 || value > INT32_MAX)
        throw Refusal{400, std::string(key) + " must be a whole number from 0 to 2147483647"};
    return static_cast<int32_t>(value);
}

void ServeSource(const StudioSession& session, const HttpRequest& http, HttpResponse& response) {
    // Without ?time= the time is 0; the frame for that time is picked by InputFrameAt.
    const Frame& frame = InputFrameAt(session.input, QueryNumber(http, "time"));
    response.headers.push_back({"X-Formix-Width", std::to_string(frame.width)});
    response.headers.push_back({"X-Formix-Height", std::to_string(frame.height)});
    SetContent(response, std::string(frame.bgra.begin(), frame.bgra.end()), "application/octet-stream");
}

void ServeSettingsFile(const HttpRequest& http, HttpResponse& response) {
    // The body's filter is turned into settings-file bytes; nothing is stored in the session.
    StudioRequest request = ReadFilter(ParseBody(http));
    RequireFormulasFit(request);
    Download(response, SettingsFileBytes(request), "formix.qvs");
}

void ServeSettingsRead(const StudioSession& session, const HttpRequest& http, HttpResponse& response) {
    // Starts from the starting filter, then reads the posted file's bytes into it; a file that
    // cannot be read gives 422 with the reader's reason.
    StudioRequest request = StartingFilter(session);
    std::string error;
    if (!ReadSettingsFileBytes(http.body, &request, &error)) throw Refusal{422, error};
    Answer(response, 200, FilterJson(request));
}

void ServeModule(const StudioSession& session, const HttpRequest& http, HttpResponse& response) {
    json body = ParseBody(http);
    StudioRequest request = ReadFilter(body);
    ModuleOffer offer = ReadOffer(body);
    RequireFormulasFit(request);
    // This check comes after the body is read, so a malformed body gets 400 even when there is no
    // generator.
    if (session.generator.empty()) throw Refusal{409, "no generator module: start the studio with --module GENERATOR.qlm"};
    std::vector<uint8_t> module;
    std::string error;
    if (!MakeStudioModule(session, request, offer, &module, &error)) throw Refusal{422, error};
    Download(response, std::string(module.begin(), module.end()), offer.name + ".qlm");
}

// The gallery: every effect with what the page shows of it and what it
// loads into the editor.
void ServePresets(HttpResponse& response) {
    // The library is loaded again for each request; problems it met while loading are passed to
    // the page beside the presets.
    PresetLibrary library = LoadPresetLibrary();
    json list = json::array();
    for (const Preset& preset : library.presets) {
        json sliders = json::array(), maps = json::array(), formulas = json::array();
        for (int j = 0; j < kSliderCount; ++j)
            if (preset.slider[j].used)
                sliders.push_back({{"index", j}, {"label", preset.slider[j].label}, {"value", preset.slider[j].value}});
        for (int k = 0; k < kMapCount; ++k)
            if (preset.mapOffered[k]) maps.push_back({{"index", k}, {"label", preset.mapLabel[k]}});
        for (int k = 0; k < kFormulaCount; ++k) formulas.push_back(preset.formula[k]);
        list.push_back({{"name", preset.name},
                        {"title", preset.title},
                        {"category", preset.category},
                        {"categoryTitle", PresetCategoryTitle(preset.category)},
                        {"description", preset.description},
                        {"single", preset.single},
                        {"sliders", sliders},
                        {"maps", maps},
                        {"formulas", formulas}});
    }
    json problems = json::array();
    for (const std::string& problem : library.problems) problems.push_back(problem);
    Answer(response, 200, {{"presets", list}, {"problems", problems}});
}

// GET /api/thumbnail?preset=NAME&time=T&total=N: the input's frame at T,
// small, through the preset.
void ServeThumbnail(StudioSession* session, const HttpRequest& http, HttpResponse& response) {
    const std::string* name = FindQueryValue(http, "preset");
    if (!name) throw Refusal{400, "which preset? preset=NAME"};
    // A missing time or total counts as 0, while one that is present but not a whole number from 0
    // to 2147483647 is refused with 400.
    int32_t time = QueryNumber(http, "time"), total = QueryNumber(http, "total");
    Preset preset;
    std::string error;
    if (!LoadPresetNamed(*name, &preset, &error)) throw Refusal{404, error};
    Frame thumbnail;
    if (!RenderPresetThumbnail(session, preset, time, total, &thumbnail, &error)) throw Refusal{422, error};
    response.headers.push_back({"X-Formix-Width", std::to_string(thumbnail.width)});
    response.headers.push_back({"X-Formix-Height", std::to_string(thumbnail.height)});
    response.headers.push_back({"Cache-Control", "no-store"});
    SetContent(response, std::string(thumbnail.bgra.begin(), thumbnail.bgra.end()), "application/octet-stream");
}

void ServePage(HttpResponse& response) {
    response.headers.push_back({"Cache-Control", "no-store"});
    SetContent(response, std::string(kStudioPage, kStudioPageBytes), "text/html; charset=utf-8");
}

// The browser asks for it by itself, without the token; it tells nothing.
void ServeIcon(HttpResponse& response) {
    // Built once, on the first request for it, then the same bytes are served every time.
    static const std::string icon = StudioIconFile();
    // The browser may keep it for a day (86400 seconds) without asking again.
    response.headers.push_back({"Cache-Control", "max-age=86400"});
    SetContent(response, icon, "image/x-icon");
}

// --- routes ----------------------------------------------------------------------

struct Route {
    const char* method;
    const char* path;
    void (*serve)(StudioSession* session, const HttpRequest& request, HttpResponse& response);
};

// A route is chosen only when both the method and the path match exactly; the path is already
// percent-decoded and without its query, so "/api/render?x=1" matches "/api/render".
const Route kRoutes[] = {
    {"GET", "/", [](StudioSession*, const HttpRequest&, HttpResponse& response) { ServePage(response); }},
    {"GET", "/api/session",
     [](StudioSession* session, const HttpRequest&, HttpResponse& response) { ServeSession(*session, response); }},
    {"POST", "/api/render",
     [](StudioSession* session, const HttpRequest& request, HttpResponse& response) {
         ServeRender(session, request, response);
     }},
    {"GET", "/api/source",
     [](StudioSession* session, const HttpRequest& request, HttpResponse& response) {
         ServeSource(*session, request, response);
     }},
    {"POST", "/api/settings/file",
     [](StudioSession*, const HttpRequest& request, HttpResponse& response) { ServeSettingsFile(request, response); }},
    {"POST", "/api/settings/read",
     [](StudioSession* session, const HttpRequest& request, HttpResponse& response) {
         ServeSettingsRead(*session, request, response);
     }},
    {"GET", "/api/presets", [](StudioSession*, const HttpRequest&, HttpResponse& response) { ServePresets(response); }},
    {"GET", "/api/thumbnail",
     [](StudioSession* session, const HttpRequest& request, HttpResponse& response) {
         ServeThumbnail(session, request, response);
     }},
    {"POST", "/api/module",
     [](StudioSession* session, const HttpRequest& request, HttpResponse& response) {
         ServeModule(*session, request, response);
     }},
};

// Every request comes here. One the server could not read gets its fault
// and the icon needs no token; anything else without the token gets 403,
// whether it exists or not. What a route refuses, and anything it throws,
// becomes an answer with a message: no request stops the server.
void Serve(StudioSession* session, const std::string& token, const HttpRequest& request, HttpResponse& response) {
    // An unreadable request is answered with its own status and reason before anything else, even
    // before the token check.
    if (request.faultStatus != 0) return Refuse(response, {request.faultStatus, request.fault});
    // The icon is the only answer given without the token.
    if (request.method == "GET" && request.path == "/favicon.ico") return ServeIcon(response);
    if (!HasToken(request, token))
        return Refuse(response, {403, "this studio needs its token: open the address formix studio printed"});
    for (const Route& route : kRoutes) {
        if (request.method != route.method || request.path != route.path) continue;
        try {
            // A route may have set headers or a body before it threw; the catches below reset the
            // response so that only the error answer goes out.
            route.serve(session, request, response);
        } catch (const Refusal& refusal) {
            response = HttpResponse();
            Refuse(response, refusal);
        } catch (const std::exception& fault) {
            response = HttpResponse();
            Refuse(response, {400, std::string("the request could not be read: ") + fault.what()});
        }
        return;
    }
    // Reached only with a good token when no route matched the method and path.
    Refuse(response, {404, "no such request here"});
}

}  // namespace

StudioServer* StartStudioServer(StudioSession* session, const std::string& token, int port, std::string* error) {
    // Each limit comes from a studio constant; the times are in seconds there and in milliseconds
    // here.
    HttpLimits limits;
    limits.headerBytes = kStudioMaxHeaderBytes;
    limits.bodyBytes = kStudioMaxBodyBytes;
    limits.requestMilliseconds = kStudioRequestSeconds * 1000;
    limits.idleMilliseconds = kStudioIdleSeconds * 1000;
    limits.sendMilliseconds = kStudioSendSeconds * 1000;
    limits.connections = kStudioMaxConnections;
    HttpServer* http = StartHttpServer(
        port, limits,
        [session, token](const HttpRequest& request, HttpResponse& response) {
            Serve(session, token, request, response);
        },
        error);
    // The wrapper is made only when the HTTP server started; otherwise error holds the reason and
    // null is returned.
    return http ? new StudioServer{http} : nullptr;
}

int StudioServerPort(const StudioServer* server) { return HttpServerPort(server->http); }

void StopStudioServer(StudioServer* server) {
    // Null is accepted, so a server that never started can be passed.
    if (!server) return;
    StopHttpServer(server->http);
    delete server;
}

std::string NewStudioToken() {
    // Four draws of 32 bits, each written as exactly 8 hex digits, give a 32-character token.
    std::random_device source;
    std::string token;
    // Eight digits plus the terminating NUL that snprintf writes.
    char digits[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
        token += digits;
    }
    return token;
}
