// What the studio serves, without the HTTP around it: the input frames, one
// filter rendering them at full resolution, settings files made and read in
// memory, and standalone modules made from the generator module's bytes.
// Nothing here opens a path that a request names: the only files read are
// the ones given on the command line, when the session starts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "media/frame.h"
#include "cli/make_command.h"
#include "engine/formula_check.h"
#include "engine/frame_filter.h"
#include "engine/preset_library.h"

// The frames a session filters: a still has one, a video its first frames.
struct StudioInput {
    std::string name;     // the path given, or "" for the test frame
    std::vector<Frame> frames;
    double framesPerSecond;   // a video's, else 0
    bool cut;                 // the video went on past the frames kept
};

// The most frames of a video the studio keeps, and bytes in all: a video
// longer than that shows its first frames.
constexpr size_t kStudioMaxFrames = 1000;
constexpr uint64_t kStudioMaxInputBytes = uint64_t(1) << 30;

// The input: an image (PNG, JPEG, WebP, TIFF, BMP) or a video, known by
// its name as formix render knows it; the demo's test frame for an empty
// path. False with a message when it cannot be read. A video keeps at most
// maxFrames frames.
bool LoadStudioInput(const std::string& path, StudioInput* input, std::string* error,
                     size_t maxFrames = kStudioMaxFrames);

// The frame shown at time t: frame t of a video (its last one past the
// end, its first for a negative t), the still at every time.
const Frame& InputFrameAt(const StudioInput& input, int64_t time);

// What the page asks to see.
struct StudioRequest {
    std::string formula[kFormulaCount];   // any length: one too long for its field is a fault of that formula
    bool single;
    int32_t slider[kSliderCount];   // 0..255
    int32_t time;                   // t
    int32_t total;                  // T
    std::string client;             // who asks (a page's own id), "" when not said
};

struct StudioFrame {
    std::vector<FormulaFault> faults;   // every formula that does not compile
    bool rendered;                      // false when a formula that runs does not compile
    std::vector<uint8_t> bgra;          // the filtered frame, when rendered
    int32_t width, height;
    double microseconds;                // the filter's own time for the frame
    double compileMicroseconds;         // making new formulas' routine, before the frame
    uint8_t maps[kMapCount][256];       // the four maps the sliders drew
};

// One render at a time, in the order asked. A request that comes while one
// renders waits its turn; a newer request of the same client takes the
// place of that client's waiting one, which is told so at once, so a slider
// moved fast never builds a queue and no client's request is pushed back
// by another's. Requests that do not say who asks count as one client.
struct RenderTicket {
    uint64_t number;
    std::string client;
    bool superseded;
};

struct RenderGate {
    std::mutex mutex;
    std::condition_variable turn;
    bool busy = false;
    uint64_t issued = 0;                // tickets handed out
    std::list<RenderTicket> waiting;    // in the order they came
};

// Waits for the gate; false, at once, when a newer request of the same
// client came meanwhile.
bool EnterRenderGate(RenderGate* gate, const std::string& client = "");
void LeaveRenderGate(RenderGate* gate);

struct StudioSession {
    StudioInput input;
    std::string generatorPath;        // empty without --module
    std::vector<uint8_t> generator;   // its bytes, read when the session starts
    FilterSettings startSettings;     // --settings, or the defaults
    RenderGate gate;
    // Under the gate:
    FrameFilter filter;
    bool filterStarted = false;
    StudioRequest built;              // the formulas the filter was started with
    std::mutex thumbnails;            // one gallery thumbnail at a time
};

// The filter's settings for a request: its formulas, single-formula mode
// and sliders, over the defaults. A formula too long for its field throws
// std::length_error, saying so, rather than be cut or written past it.
FilterSettings RequestSettings(const StudioRequest& request);

enum class RenderOutcome { Rendered, Faulty, Superseded };

// Renders the request's frame, waiting for its turn. Faulty (with the
// faults, and no frame) when a formula that runs does not compile or is
// too long for its field; Superseded when a newer request of the same
// client took its place while it waited.
RenderOutcome RenderStudioFrame(StudioSession* session, const StudioRequest& request, StudioFrame* frame);

// A settings file (.qvs) of the request's sliders and formulas, in memory
// (std::length_error for a formula too long for its field).
std::string SettingsFileBytes(const StudioRequest& request);

// Reads a settings file's bytes: its formulas and sliders into the
// request's. False with the reader's message; the request is then as it was.
bool ReadSettingsFileBytes(const std::string& bytes, StudioRequest* request, std::string* error);

// The standalone filter module for the request and the offer, made from
// the generator module's bytes in memory. False with a message when the
// session has no generator module, the offer is refused (as formix make
// refuses it), a formula is too long for its field or the module cannot be
// patched.
bool MakeStudioModule(const StudioSession& session, const StudioRequest& request, const ModuleOffer& offer,
                      std::vector<uint8_t>* module, std::string* error);

// The gallery's thumbnails: the input's frame at a time, made small, through
// a preset with its own slider values. At most this wide and high.
constexpr int32_t kThumbnailWidth = 160;
constexpr int32_t kThumbnailHeight = 120;

// The input's frame at time t, scaled down to fit kThumbnailWidth x
// kThumbnailHeight (each pixel the mean of the ones it covers), and that
// through the preset at time t of T: false with a message when the preset
// does not render. One thumbnail renders at a time; the preview's filter
// is not touched.
bool RenderPresetThumbnail(StudioSession* session, const Preset& preset, int32_t time, int32_t total,
                           Frame* thumbnail, std::string* error);

// Stops the filter, once nothing renders any more.
void EndStudioSession(StudioSession* session);
