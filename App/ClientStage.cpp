// ClientStage: see ClientStage.h.
#include "App/ClientStage.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Core/Param.h"
#include "App/ClientDevAids.h"
#include "Dn/Dn.h"
#include "Dn/DnSplash.h"
#include "Engine/Composite/CpsBase.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrShown.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Model/MdlApi.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeTime.h"
#include "Os/OsPath.h"
#include "Base/rtl/Str.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Account/ActMotd.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Char/CharCreate.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/CrKind.h"
#include "Ui/Char/CrLook.h"
#include "Ui/Char/CrName.h"
#include "Ui/Char/CrProfession.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/Game/GmTarget.h"
#include "Ui/Game/LdFrame.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvFlag.h"
#include "Engine/AgentView/AvGhost.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Social/GmChat.h"
#include "Ui/Social/GmChatLog.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StoreNavBar.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiGame.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiPregame.h"
#include "Ui/UiRoot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

namespace {

// The update splash's picture is taken once its bar has passed this percentage.
constexpr uint32_t kHalfWay = 50;
// The login screen is taken once it has been on show this long with every text decoded and the
// announcements panel settled: built after the account server's transfer ended, and faded in
// when it has entries (or once the panel has been awaited for kAnnouncementsWaitMs: an account
// server that sends none, or none reachable).
constexpr uint32_t kLoginSettleMs = 2000;
constexpr uint32_t kAnnouncementsWaitMs = 60000;
constexpr uint32_t kLargestSide = 16384;
// The loading screen is taken once it has been on show this long with every text decoded and
// its picture there (the map's picture file comes with the downloader and loads frames after
// the screen is made) ...
constexpr uint32_t kLoadingSettleMs = 1000;
// ... and is taken as it is once it has been on show this long, or once it starts closing.
constexpr uint32_t kLoadingWaitMs = 60000;
// The world is taken once the in-game view has been on show this long with no file outstanding
// (the agents' and the map's files arrive after the view is made; on a busy machine later).
constexpr uint32_t kWorldSettleMs = 3000;
// ... and is taken as it is once the view has been on show this long.
constexpr uint32_t kWorldWaitMs = 120000;
// The all-bags window is taken the first time it has been on show this long and this many
// frames with no file outstanding and every text decoded (its item pictures load from the
// archive a few frames after the window is made).
constexpr uint32_t kBagsSettleMs = 1500;
constexpr uint32_t kBagsSettleFrames = 15;
// The character selection is taken (and, with HV_AUTO_PLAY, played) once it has shown the
// "character" option's character this long with every text decoded and its figure drawn in full
// (its files, composite and textures there, faded in) ...
constexpr uint32_t kCharactersSettleMs = 2000;
// ... and is taken as it is once the selection has been on show this long.
constexpr uint32_t kCharactersWaitMs = 60000;
// Message 71 of the selection: select the named character and play.
constexpr uint32_t kSelectAndPlay = 71;
// The creation screen is taken once it has shown the name page this long with the name accepted,
// every text decoded and the character being made drawn in full ...
constexpr uint32_t kCreationSettleMs = 2000;
// ... and is taken as it is once the name page has been on show this long.
constexpr uint32_t kCreationWaitMs = 60000;
// The pages of the creation leg are stepped through this far apart (the server confirms what each
// asks for).
constexpr float kCreationStepSeconds = 1.0f;
// A control's press (the standard buttons' message 70).
constexpr uint32_t kPress = 70;

// HV_RUN_WINDOWS: a window is described once it has been on show this long and this many frames
// with no file outstanding and every text decoded (as the all-bags window's picture waits), and
// faded in; one that does not settle is described as it is after kLiveWaitMs (which also bounds
// a creation page's wait for its picture).
constexpr uint32_t kLiveSettleMs = 1500;
constexpr uint32_t kLiveSettleFrames = 15;
constexpr uint32_t kLiveWaitMs = 10000;

// HV_RUN_STORE's leg: from the selection's store button into the store, on to a catalogue and
// back out to the selection.
enum class StoreLeg { None, Asked, Open, Browsing, Leaving, Back, Done };
// The store's pages settle like the selection, bounded the same.
constexpr uint32_t kStoreSettleMs = 2000;
constexpr uint32_t kStoreWaitMs = 60000;

// HV_RUN_CREATE's leg: from the selection's Create button through the kind page and the creation
// pages to the world with the new character, then back to the selection, which lists it.
enum class CreateLeg { None, Selection, Kind, Pages, Created, Back, Done };

// A screen watched for its stage: the picture is taken once it has settled after its drawing.
struct Watched {
    bool runUntil = false; // HV_RUN_UNTIL names this stage
    bool done = false;
    FrameId frame = 0;
    bool shown = false; // the frame's first drawing was seen
    uint32_t since = 0; // ms, when it was first drawn
};

// An automatic login held back while the login screen is watched, so that its picture shows the
// login screen; handed on once the picture is taken.
struct HeldLogin {
    bool held = false;
    bool released = false;
    std::wstring account, password, character;
};

// The timer that hands the held login on (outside the drawing that took the picture), and the
// one that plays the selected character.
constexpr uint32_t kReleaseTimer = 0x53544731;
constexpr uint32_t kPlayTimer = 0x53544732;
// The creation leg's: the selection's Create button, the kind page's Next, the creation pages'
// steps, the creation's Create button, and the way back from the world.
constexpr uint32_t kCreateTimer = 0x53544733;
constexpr uint32_t kKindTimer = 0x53544734;
constexpr uint32_t kPagesTimer = 0x53544735;
constexpr uint32_t kCreatePressTimer = 0x53544736;
constexpr uint32_t kLeaveTimer = 0x53544737;
constexpr uint32_t kPickTimer = 0x53544738;
// The store leg's: the selection's store button, the catalogue, the store's leave button.
constexpr uint32_t kStoreTimer = 0x53544739;
constexpr uint32_t kBrowseTimer = 0x5354473A;
constexpr uint32_t kStoreLeaveTimer = 0x5354473B;

// The road's timings for stages.txt: process-clock ms from ClientMain to each picture and to the
// in-game view's first frame, and the client's own work of each world frame (from the view's
// update to the end of its drawing, so the present is not in it) with its time.
struct FrameWork {
    uint32_t at;     // ms, when the frame's drawing ended
    uint32_t workUs; // its update and drawing
};
struct Timings {
    uint32_t start = 0;
    std::vector<std::pair<std::string, uint32_t>> marks;
    bool firstWorldFrame = false;
    std::chrono::steady_clock::time_point update{};
    bool updating = false;
    std::vector<FrameWork> frames;
    uint32_t reflectAsked = 0;    // the map's reflection passes asked for when the frame's update began
    uint32_t framesUnreflected = 0; // world frames drawn with the map loaded but no reflection pass
};

struct Stage {
    std::wstring folder;     // HV_SCREENSHOTS ("" when not asked for)
    Timings timings;
    bool updateWritten = false;
    Watched login;
    Watched characters;
    Watched loading;
    Watched world;
    uint32_t worldBusyAt = 0; // ms, when the world was last seen waiting for something
    bool worldBusySeen = false; // ... and whether it was ever seen so
    const char* worldPending = nullptr; // what it waited for then
    const char* worldPendingLogged = ""; // what it was last logged as waiting for ("" before the first line)
    bool worldSaid = false;             // its settling (or not) was reported
    bool charactersSaid = false;        // the selection's not settling was reported
    bool loadingClosing = false;        // the loading screen was told to close
    bool loadingSaid = false;           // its not settling was reported
    const char* loadingPendingLogged = ""; // what it was last logged as waiting for
    struct {
        bool done = false;       // its picture was taken
        bool subscribed = false; // the view's drawing is followed again for it
        uint32_t since = 0;      // ms, when it was first seen on show (0 while not)
        uint32_t frames = 0;     // frames drawn since
    } bags;
    HeldLogin auto_;
    bool autoPlay = false;   // HV_AUTO_PLAY=1
    bool played = false;     // message 71 went (once per run)
    std::wstring playName;   // the character auto-play plays after the creation leg
    // HV_RUN_CREATE: the name of the character the leg creates ("" without the leg).
    std::wstring createName;
    CreateLeg leg = CreateLeg::None;
    Watched creation;        // the creation screen on its name page (3b-creation.bmp)
    Watched created;         // the selection that lists the new character (3c-created.bmp)
    bool nameTyped = false;
    uint32_t namePageAt = 0; // ms, when the name was typed
    bool creationSaid = false;
    bool createdSaid = false;
    // HV_RUN_STORE=1: the store leg.
    StoreLeg storeLeg = StoreLeg::None;
    Watched store;          // the store on its start page (3d-store.bmp)
    Watched storeCatalog;   // ... on a catalogue page (3e-store-catalog.bmp)
    Watched storeBack;      // the selection the store's leave returned to (3f-store-back.bmp)
    bool storeSaid = false; // a page's not settling was reported
    // HV_RUN_WINDOWS=1: the windows on show described into the screenshots' "windows-live" folder.
    struct LiveWindow {
        FrameId frame = 0;
        std::string name;
        uint32_t since = 0;  // ms, when it was first seen on show
        uint32_t frames = 0; // frames drawn since
        bool described = false;
    };
    struct {
        bool on = false;
        std::wstring folder;
        std::vector<LiveWindow> shown;
        std::string page;     // the creation page described last
        uint32_t pageAt = 0;  // ms, when it was
        std::string seen;     // the creation page on show, not described yet
        uint32_t seenAt = 0;  // ms, since when
    } live;
};
Stage s_stage;

// HV_LOG_FILE: the log's lines of level 1 and up, in UTF-8, one a line. Sinks are called from
// any thread.
std::mutex s_logLock;
std::FILE* s_logFile = nullptr;
uint32_t s_logStart = 0; // ms of the process clock at ClientStageInit

// Each line starts with the process clock's seconds since ClientMain (as stages.txt counts), so
// that a slow road can be read against the servers' log.
void LogFileSink(int level, const wchar_t* text) {
    if (level < LogInfo || !text) return;
    char line[4 * 1024 + 2];
    const uint32_t n = StrUtf8Encode(line, text, sizeof line - 1);
    const uint32_t ms = ExeTimeGetMs() - s_logStart;
    std::lock_guard<std::mutex> g(s_logLock);
    if (!s_logFile) return;
    std::fprintf(s_logFile, "%6u.%03u ", unsigned(ms / 1000), unsigned(ms % 1000));
    std::fwrite(line, 1, n, s_logFile);
    if (!n || line[n - 1] != '\n') std::fputc('\n', s_logFile);
    std::fflush(s_logFile);
}

// Made only after the command line was read: the run command takes the file's appearance as the
// sign that the client has read its response file, which it then takes away (scripts/hand-over.sh).
void OpenLogFile(const std::wstring& path) {
    if (path.empty()) return;
    std::FILE* f = _wfopen(path.c_str(), L"ab");
    if (!f) {
        LogPrintfW(LogProblem, L"HV_LOG_FILE: \"%ls\" could not be opened for writing\n", path.c_str());
        return;
    }
    {
        std::lock_guard<std::mutex> g(s_logLock);
        s_logFile = f;
        s_logStart = s_stage.timings.start;
    }
    LogAddSink(&LogFileSink);
}

void CloseLogFile() {
    LogRemoveSink(&LogFileSink);
    std::lock_guard<std::mutex> g(s_logLock);
    if (s_logFile) std::fclose(s_logFile);
    s_logFile = nullptr;
}

void Wipe(std::wstring* s) {
    for (wchar_t& c : *s) *static_cast<volatile wchar_t*>(&c) = 0;
    s->clear();
}


// The stage's lines go to the log and, as the developer aids' report, to the standard output
// (the run command keeps it in build/run/Hv.log).
void Report(int level, const char* format, ...) __attribute__((format(ms_printf, 2, 3)));
void Report(int level, const char* format, ...) {
    char line[640];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogPrintfA(level, "%s", line);
    std::fputs(line, stdout);
    std::fflush(stdout);
}


// Writes a text file into the folder (UTF-8; by default the screenshots' folder).
void WriteText(const wchar_t* name, const std::string& text, const std::wstring& folder = s_stage.folder) {
    const std::wstring path = ClientStagePath(folder, name);
    if (path.empty()) return;
    int error = 0;
    HFile f = FileOpen(path.c_str(), kFileAccessWrite, &error);
    const bool ok = f != HFile::None && FileWriteAll(f, text.data(), uint32_t(text.size())) && FileFinishWrites(f);
    if (f != HFile::None) HandleClose(f);
    if (!ok) Report(LogProblem, "Could not write %ls\n", path.c_str());
}

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (const wchar_t* p = text; p && *p; ++p) out.push_back(*p > 0x20 && *p < 0x7F ? char(*p) : '_');
    return out;
}

// stages.txt: each mark's ms since ClientMain, then the median of the world frames' own work
// over the last kWorldSettleMs before the world's picture (all frames so far before it).
void WriteStages() {
    const Timings& t = s_stage.timings;
    std::string text = "# ms of the process clock from ClientMain\n";
    char line[160];
    for (const auto& m : t.marks) {
        std::snprintf(line, sizeof line, "%s %u\n", m.first.c_str(), unsigned(m.second));
        text += line;
    }
    if (!t.frames.empty()) {
        const uint32_t last = t.frames.back().at;
        std::vector<uint32_t> work;
        for (const FrameWork& f : t.frames)
            if (last - f.at < 3000) work.push_back(f.workUs);
        std::sort(work.begin(), work.end());
        const uint32_t median = work[work.size() / 2];
        std::snprintf(line, sizeof line, "world-frame-work-ms %.2f\nworld-frames %u\n", double(median) / 1000.0,
                      unsigned(work.size()));
        text += line;
        std::snprintf(line, sizeof line, "world-frames-unreflected %u\n", unsigned(t.framesUnreflected));
        text += line;
    }
    WriteText(L"stages.txt", text);
}

void MarkStage(const wchar_t* name) {
    std::string n = Narrow(name);
    s_stage.timings.marks.emplace_back(n, ExeTimeGetMs() - s_stage.timings.start);
    WriteStages();
}

// Writes a picture of rows of blue, green, red (top row first) into the folder.
void WritePicture(const wchar_t* name, const uint8_t* bgr, uint32_t width, uint32_t height) {
    const std::wstring path = ClientStagePath(s_stage.folder, name);
    if (path.empty() || !bgr || !width || !height) return;
    ImgBytes bmp;
    const uint8_t* levels[1] = {bgr};
    bool ok = ImgBmpSave(levels, nullptr, ImgFormat::Rgb888, ImgSize{width, height}, 1, &bmp) != 0;
    if (ok) {
        int error = 0;
        HFile f = FileOpen(path.c_str(), kFileAccessWrite, &error);
        ok = f != HFile::None && FileWriteAll(f, bmp.Data(), bmp.Count()) && FileFinishWrites(f);
        if (f != HFile::None) HandleClose(f);
    }
    if (ok) {
        Report(LogInfo, "Stage screenshot written to %ls\n", path.c_str());
        MarkStage(name);
    }
    else
        Report(LogProblem, "Could not write the stage screenshot %ls\n", path.c_str());
}

void SplashPainted(uint32_t percent, const uint8_t* pixels, uint32_t width, uint32_t height) {
    if (s_stage.updateWritten || percent <= kHalfWay) return;
    s_stage.updateWritten = true;
    WritePicture(L"1-update.bmp", pixels, width, height);
}

// The UI device's back buffer size; false without one.
bool BackBufferSize(uint32_t* width, uint32_t* height) {
    if (!GrDeviceExists()) return false;
    const uint32_t set = GrDeviceGetActiveSettings(HGrDevice::None);
    if (set > 2) return false;
    *width = GrDeviceGetSettingsProperty(HGrDevice::None, set, GrPropWidth);
    *height = GrDeviceGetSettingsProperty(HGrDevice::None, set, GrPropHeight);
    return *width && *height && *width <= kLargestSide && *height <= kLargestSide;
}

// 5-world.txt: the view's rectangle, the screen box of every agent view (its ground square and
// its height), and the rectangles of the view's top-level frames (the HUD) by child id and name,
// in the picture's pixels (x right, y down; the frames' coordinates are scaled from the root's).
// The picture's pixels of frame rectangles: the root frame's coordinates (y up from its bottom)
// scaled to the back buffer.
struct PictureScale {
    uint32_t width = 0, height = 0;
    FrameRect root{};
    float sx = 0, sy = 0;
    bool Take(FrameId frame) {
        if (!BackBufferSize(&width, &height)) return false;
        FrameId top = frame;
        while (FrameGetParent(top)) top = FrameGetParent(top);
        root = FrameGetFrameRect(top);
        if (!(root.x2 - root.x1 > 0.0f && root.y2 - root.y1 > 0.0f)) return false;
        sx = float(width) / (root.x2 - root.x1), sy = float(height) / (root.y2 - root.y1);
        return true;
    }
    std::string Box(float x1, float y1, float x2, float y2) const {
        char out[80];
        std::snprintf(out, sizeof out, "%.0f %.0f %.0f %.0f", double((x1 - root.x1) * sx),
                      double(float(height) - (y2 - root.y1) * sy), double((x2 - root.x1) * sx),
                      double(float(height) - (y1 - root.y1) * sy));
        return out;
    }
    std::string Box(const FrameRect& r) const { return Box(r.x1, r.y1, r.x2, r.y2); }
    std::string Header() const { return "picture " + std::to_string(width) + " " + std::to_string(height) + "\n"; }
};

// The frame rectangle of a figure standing at `at` (a square of the radius on the ground, the
// height upward, z growing downward) as the camera sees it; false when none of it is in front.
bool FigureBox(const Vector3& eye, const Vector3& target, float fov, const FrameRect& view, const Vector3& at,
               float radius, float height, FrameRect* out) {
    float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
    bool seen = false;
    for (uint32_t c = 0; c < 8; ++c) {
        const Vector3 p{at.x + ((c & 1) ? radius : -radius), at.y + ((c & 2) ? radius : -radius),
                        at.z - ((c & 4) ? height : 0.0f)};
        float x = 0, y = 0;
        if (!ClientStageProject(eye, target, fov, view, p, &x, &y)) continue;
        seen = true;
        x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    }
    *out = FrameRect{x1, y1, x2, y2};
    return seen;
}

// 5-world.txt: the renderer's back end (2 Direct3D 8, 3 Direct3D 9), the view's rectangle, the
// screen box of every agent view (its ground square and its height) and of every world flag
// standing ("flag SLOT x1 y1 x2 y2"), and the rectangles of the
// view's top-level frames (the HUD) by child id and name, in the picture's pixels (x right, y
// down); then the chat log's rows ("chat CHANNEL shown|hidden TEXT", the text as drawn).
void WriteWorldText() {
    const FrameId view = GmViewGet();
    PictureScale px;
    if (!view || s_stage.folder.empty() || !px.Take(view)) return;
    const GmViewState& v = GmViewStateGet();
    const FrameRect r = FrameGetFrameRect(view);
    std::string text = "# the in-game view, its agents and its frames in the picture's pixels: x1 y1 x2 y2\n";
    if (GrDeviceExists()) text += "renderer " + std::to_string(GrDeviceGetBackEnd(HGrDevice::None)) + "\n";
    text += px.Header() + "view " + px.Box(r) + "\n";
    constexpr float kRadius = 24.0f;
    constexpr AgentId kAgentsLooked = 256;
    const GmViewLinks& links = GmViewL();
    const AgentId controlled = links.CharCliGetControlledAgent ? links.CharCliGetControlledAgent() : 0;
    for (AgentId id = 1; id < kAgentsLooked; ++id) {
        if (!AgentViewIsValid(id)) continue;
        Vector3 at{};
        AgentViewGetPosition(id, &at);
        FrameRect box{};
        if (!FigureBox(v.eye, v.target, v.fieldOfView, r, at, kRadius, AgentViewGetHeight(id), &box)) continue;
        text += "agent " + std::to_string(id) + " " + px.Box(box) + (id == controlled ? " controlled\n" : " other\n");
        // Whether the frame drew the agent's figure in full (built, textured, faded in).
        text += "figure " + std::to_string(id) + (AgentViewShownInFull(id) ? " shown\n" : " not-shown\n");
    }
    // The world flags standing: each its slot and the box a flag stands in at its point (a square
    // of 48 inches around it, 120 inches up).
    for (uint32_t slot = 0; slot < kAgentFlagSlots; ++slot) {
        const AgentGhost* g = AgentFlagGet(slot);
        FrameRect box{};
        if (!g || !FigureBox(v.eye, v.target, v.fieldOfView, r, g->position, 48.0f, 120.0f, &box)) continue;
        text += "flag " + std::to_string(slot) + " " + px.Box(box) + "\n";
    }
    for (FrameId c = FrameGetFirstChild(view); c; c = FrameGetNextChild(c)) {
        if (!FrameIsVisible(c)) continue;
        const uint32_t id = FrameGetChildId(c);
        const std::string name = id < kGmViewPartCount ? Narrow(GmViewPartName(id)) : std::string();
        text += "frame " + std::to_string(id) + " " + (name.empty() ? "-" : name) + " " + px.Box(FrameGetFrameRect(c)) + "\n";
        // The chat window's log: each row's channel, whether it is visible, its drawn text.
        const FrameId log = name == "Chat" ? FrameGetChild(c, kGmChatChildLog) : 0;
        for (uint32_t k = 0; log && k < GmChatLogRowCount(log); ++k) {
            const FrameId row = GmChatLogGetRow(log, k);
            if (!row) continue;
            text += "chat " + std::to_string(GmChatLogRowChannel(row)) + (FrameIsVisible(row) ? " shown " : " hidden ") +
                    Narrow(GmChatLogRowText(row).c_str()) + "\n";

        }
    }
    WriteText(L"5-world.txt", text);
}

// 6-bags.txt: the all-bags window's rectangle in the picture's pixels.
void WriteBagsText(FrameId view, FrameId window) {
    PictureScale px;
    if (s_stage.folder.empty() || !px.Take(view)) return;
    std::string text = "# the all-bags window in the picture's pixels: x1 y1 x2 y2\n";
    text += px.Header() + "bags " + px.Box(FrameGetFrameRect(window)) + "\n";
    WriteText(L"6-bags.txt", text);
}

// 3-characters.txt (3c-created.txt for the selection after the creation leg): the pre-game
// scene's rectangle, the selection's characters by name and the
// screen box of the character the selection shows (its height as drawn; a figure of
// kFigureHeight without a drawn model), in the picture's pixels.
void WriteCharactersText(FrameId select, const wchar_t* file = L"3-characters.txt") {
    FrameId scene = 0;
    for (FrameId a = FrameGetParent(select); a && !scene; a = FrameGetParent(a)) scene = FrameGetChild(a, kUiGamePreGame);
    const UiPregameCamera* camera = UiPregameGetCamera();
    PictureScale px;
    if (!scene || !camera || s_stage.folder.empty() || !px.Take(scene)) return;
    constexpr float kFigureHeight = 72.0f;
    const FrameRect r = FrameGetFrameRect(scene);
    std::string text = "# the character selection's scene and shown character in the picture's pixels: x1 y1 x2 y2\n";
    text += px.Header() + "scene " + px.Box(r) + "\n";
    // The selection's characters by name (the rows the selector was handed, in their order).
    for (uint32_t i = 0, n = UiPregameSlotCount(); i < n; ++i) {
        const wchar_t* name = UiPregameSlotName(i);
        if (name && name[0]) text += "slot " + std::to_string(i) + " " + Narrow(name) + "\n";
    }
    const int32_t slot = UiPregamePreviewedSlot();
    CCharPreviewModel* model = slot >= 0 ? UiPregameSlotModel(uint32_t(slot)) : nullptr;
    if (model) {
        float range[2] = {}, height = 0;
        model->GetHeightRange(range, &height);
        if (!(height > 0.0f)) height = kFigureHeight;
        Vector3 eye{}, target{};
        UiPregameLastView(&eye, &target);
        FrameRect box{};
        if (FigureBox(eye, target, camera->fov.current, r, UiPregameSpot(), height * 0.25f, height, &box)) {
            const wchar_t* name = UiPregameSlotName(uint32_t(slot));
            text += "model " + std::to_string(slot) + " " + px.Box(box) + " " + Narrow(name ? name : L"") + "\n";
        }
    }
    WriteText(file, text);
}

// The UI device's back buffer into the folder.
void CaptureScreen(const wchar_t* name) {
    uint32_t width = 0, height = 0;
    if (s_stage.folder.empty() || !BackBufferSize(&width, &height)) return;
    std::vector<uint8_t> argb(size_t(width) * height * 4);
    const uint32_t size[2] = {width, height};
    GrDeviceCaptureBackBuffer(HGrDevice::None, uint32_t(ImgFormat::Argb8888), size, argb.data());
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        bgr[i * 3 + 0] = argb[i * 4 + 0];
        bgr[i * 3 + 1] = argb[i * 4 + 1];
        bgr[i * 3 + 2] = argb[i * 4 + 2];
    }
    WritePicture(name, bgr.data(), width, height);
}

// The announcements panel of the login screen: true once its list holds what the account
// server's transfer brought and it is fully faded in (or it has nothing to show).
bool AnnouncementsSettled(FrameId login, ActMotdPanelState* state) {
    const FrameId panel = FrameGetChild(login, kActFrLoginChildMotd);
    if (!panel) return false;
    FrameSend(panel, kMotdPanelMsgState, 0, reinterpret_cast<intptr_t>(state));
    if (!state->afterTransfer) return false;
    return state->rows == 0 || FrameGetAlpha(panel) >= 1.0f;
}

// The login screen with its texts and the account server's announcements on show.
bool LoginSettled() {
    const uint32_t shown = TimeGetMs() - s_stage.login.since;
    if (shown < kLoginSettleMs || TextDecodeIsPending()) return false;
    ActMotdPanelState state{0, 0, 0};
    if (AnnouncementsSettled(s_stage.login.frame, &state)) {
        Report(LogInfo, "Stage: the login screen shows %u announcements, %u from the account server\n",
                   unsigned(state.rows), unsigned(state.fileRows));
        return true;
    }
    if (shown < kAnnouncementsWaitMs) return false;
    Report(LogProblem, "Stage: the announcements did not settle; the login screen is taken without\n");
    return true;
}

} // namespace

bool ClientStageProject(const Vector3& eye, const Vector3& target, float fieldOfView, const FrameRect& r,
                        const Vector3& p, float* x, float* y) {
    Vector3 f{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    if (!(fl > 0.0f) || !(fieldOfView > 0.0f)) return false;
    f = {f.x / fl, f.y / fl, f.z / fl};
    // right = forward x up with up = (0, 0, -1); the camera's up = right x forward.
    Vector3 rt{-f.y, f.x, 0.0f};
    const float rl = std::sqrt(rt.x * rt.x + rt.y * rt.y);
    if (!(rl > 0.0f)) return false;
    rt = {rt.x / rl, rt.y / rl, 0.0f};
    const Vector3 up{rt.y * f.z - rt.z * f.y, rt.z * f.x - rt.x * f.z, rt.x * f.y - rt.y * f.x};
    const Vector3 d{p.x - eye.x, p.y - eye.y, p.z - eye.z};
    const float depth = d.x * f.x + d.y * f.y + d.z * f.z;
    if (!(depth > 1.0f)) return false;
    const float w = r.x2 - r.x1, h = r.y2 - r.y1;
    const float t = std::tan(GrTransConvertFov(0, 2, fieldOfView, 1.3333334f) * 0.5f);
    // The world's axes are left-handed as the screen sees them: +x to +y turns clockwise.
    const float sx = -(d.x * rt.x + d.y * rt.y + d.z * rt.z) / (depth * t * (w / h));
    const float sy = (d.x * up.x + d.y * up.y + d.z * up.z) / (depth * t);
    *x = r.x1 + (sx + 1.0f) * 0.5f * w;
    *y = r.y1 + (sy + 1.0f) * 0.5f * h;
    return true;
}


bool ClientStageQuiet(uint32_t now, uint32_t shownAt, const uint32_t* busyAt, uint32_t settleMs) {
    // Differences, never comparisons of the stamps themselves: the clock may pass 2^32 between
    // them.
    const uint32_t shown = now - shownAt;
    const uint32_t quiet = busyAt ? now - *busyAt : shown;
    return std::min(shown, quiet) >= settleMs;
}

std::wstring ClientStagePath(const std::wstring& folder, const wchar_t* name) {
    if (folder.empty() || !name || !name[0]) return {};
    if (wcschr(name, L'\\') || wcschr(name, L'/') || wcschr(name, L':') || wcsstr(name, L"..")) return {};
    std::wstring path = folder;
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + name;
}

bool ClientStageWalkHeld(const GmWalkHeld& k) {
    return k.autorun || k.forward || k.backward || k.strafeLeft || k.strafeRight || k.turnLeft || k.turnRight;
}

void ClientStageInit() {
    s_stage = Stage{};
    s_stage.timings.start = ExeTimeGetMs();
    OpenLogFile(ClientDevGetEnv(L"HV_LOG_FILE"));
    s_stage.folder = ClientDevGetEnv(L"HV_SCREENSHOTS");
    const std::wstring until = ClientDevGetEnv(L"HV_RUN_UNTIL");
    if (until == L"login")
        s_stage.login.runUntil = true;
    else if (until == L"characters")
        s_stage.characters.runUntil = true;
    else if (until == L"world")
        s_stage.world.runUntil = true;
    else if (!until.empty())
        LogPrintfW(LogProblem, L"HV_RUN_UNTIL: unknown stage \"%.32ls\" ignored\n", until.c_str());
    const std::wstring create = ClientDevGetEnv(L"HV_RUN_CREATE");
    if (!create.empty()) {
        s_stage.createName = ClientStageCreateName(create);
        if (s_stage.createName.empty())
            LogPrintfW(LogProblem, L"HV_RUN_CREATE: \"%.32ls\" makes no character name (letters, words one space apart, "
                                   L"at most 19 characters with a family name); ignored\n",
                       create.c_str());
        else if (s_stage.createName != create)
            LogPrintfW(LogInfo, L"HV_RUN_CREATE: a character's name has two words; %ls is created as %ls\n",
                       create.c_str(), s_stage.createName.c_str());
    }
    const std::wstring store = ClientDevGetEnv(L"HV_RUN_STORE");
    if (store == L"1")
        s_stage.storeLeg = StoreLeg::Asked;
    else if (!store.empty() && store != L"0")
        LogPrintfW(LogProblem, L"HV_RUN_STORE: unknown value \"%.32ls\" ignored\n", store.c_str());
    const std::wstring windows = ClientDevGetEnv(L"HV_RUN_WINDOWS");
    if (windows == L"1" && !s_stage.folder.empty()) {
        s_stage.live.on = true;
        s_stage.live.folder = ClientStagePath(s_stage.folder, L"windows-live");
    } else if (windows == L"1") {
        LogPrintfW(LogProblem, L"HV_RUN_WINDOWS: no HV_SCREENSHOTS folder to describe the windows in; ignored\n");
    } else if (!windows.empty() && windows != L"0") {
        LogPrintfW(LogProblem, L"HV_RUN_WINDOWS: unknown value \"%.32ls\" ignored\n", windows.c_str());
    }
    const std::wstring play = ClientDevGetEnv(L"HV_AUTO_PLAY");
    if (play == L"1")
        s_stage.autoPlay = true;
    else if (!play.empty() && play != L"0")
        LogPrintfW(LogProblem, L"HV_AUTO_PLAY: unknown value \"%.32ls\" ignored\n", play.c_str());
    if (!s_stage.folder.empty()) {
        if (PathCreateDirectory(s_stage.folder.c_str(), kPathDirParents) != 0)
            LogPrintfW(LogProblem, L"HV_SCREENSHOTS: the folder \"%ls\" could not be created\n", s_stage.folder.c_str());
        DnSplashSetPaintHook(&SplashPainted);
    }
    if (s_stage.live.on) {
        if (PathCreateDirectory(s_stage.live.folder.c_str(), kPathDirParents) != 0)
            LogPrintfW(LogProblem, L"HV_RUN_WINDOWS: the folder \"%ls\" could not be created\n", s_stage.live.folder.c_str());
        FrameTextTraceEnable(1);
    }
}

void ClientStageStop() {
    DnSplashSetPaintHook(nullptr);
    if (s_stage.live.on) FrameTextTraceEnable(0);
    Wipe(&s_stage.auto_.password);
    CloseLogFile();
}

namespace {

// The world is not at rest while its player walks: a picture taken then would show the
// character wherever that frame caught it, or still at its spawn when the walk began in that
// very frame.
bool WalkUnderWay() { return ClientStageWalkHeld(GmWalkGetState().held); }

// What the world still waits for before its picture, or null when nothing: a file outstanding,
// the controlled character's view, a composite's pieces, a model the last frame drew waiting for
// its textures or still fading in, the controlled character's figure itself drawn in full in
// the last frame (its model built from its pieces, textured, faded in), and the player's walk
// (see WalkUnderWay): the first frames
// after map entry may take seconds each on a busy machine, so time on show alone would take the
// picture before the figures are there.
const char* WorldPending() {
    const GmViewLinks& links = GmViewL();
    const AgentId controlled = links.CharCliGetControlledAgent ? links.CharCliGetControlledAgent() : 0;
    if (DnHasOutstanding()) return "a file outstanding";
    if (!controlled || !AgentViewIsValid(controlled)) return "no view of the controlled character";
    if (CompositeWaitingCount() != 0) return "a composite waiting for its pieces";
    if (!ModelAllShown()) return "a model waiting for its textures or fading in";
    if (!AgentViewShownInFull(controlled)) return "the controlled character's figure not drawn in full";
    if (WalkUnderWay()) return "the controlled character's walk under way";
    return nullptr;
}

// The world counts as settled once nothing has been pending for kWorldSettleMs. The stages
// settle by the event context's clock, so a replay takes its pictures at the frames its
// recording took them at. Bounded: after kWorldWaitMs on show the picture is taken as it is,
// with a line that says what was still pending.
bool WorldSettled() {
    const uint32_t now = TimeGetMs();
    const char* pending = WorldPending();
    if (pending) {
        s_stage.worldBusyAt = now;
        s_stage.worldBusySeen = true;
        s_stage.worldPending = pending;
    }
    // What the world waits for, each time it changes: a replay that ends before its world
    // picture shows here which wait the recorded run had left behind sooner.
    if (pending != s_stage.worldPendingLogged) {
        s_stage.worldPendingLogged = pending;
        LogPrintfA(LogInfo, "Stage: the world waits for %s at %u ms, frame %u\n", pending ? pending : "nothing", now,
                   EvtContextCurrent() ? EvtFrameNumber() : 0u);
    }
    if (ClientStageQuiet(now, s_stage.world.since, s_stage.worldBusySeen ? &s_stage.worldBusyAt : nullptr,
                         kWorldSettleMs)) {
        if (!s_stage.worldSaid) {
            s_stage.worldSaid = true;
            Report(LogInfo, "Stage: the world settled %u ms after its first frame\n", unsigned(now - s_stage.world.since));
        }
        return true;
    }
    if (now - s_stage.world.since < kWorldWaitMs) return false;
    if (!s_stage.worldSaid) {
        s_stage.worldSaid = true;
        Report(LogProblem, "Stage: the world did not settle within %u s (%s); it is taken as it is\n",
               unsigned(kWorldWaitMs / 1000), s_stage.worldPending ? s_stage.worldPending : "?");
    }
    return true;
}

// What the loading screen still waits for before its picture, or null when nothing: a picture
// taken before its texture has loaded shows a black screen with the bar on it.
const char* LoadingPending() {
    if (TextDecodeIsPending()) return "a text decode";
    if (!LdFramePictureShown()) return "its picture not loaded";
    return nullptr;
}

// The loading screen counts as settled once it has been on show for kLoadingSettleMs and nothing
// is pending; bounded: after kLoadingWaitMs on show, or once it is told to close (it fades out
// and goes), the picture is taken as it is, with a line that says what was still pending.
bool LoadingSettled() {
    const uint32_t shown = TimeGetMs() - s_stage.loading.since;
    const char* pending = LoadingPending();
    if (pending != s_stage.loadingPendingLogged) {
        s_stage.loadingPendingLogged = pending;
        LogPrintfA(LogInfo, "Stage: the loading screen waits for %s %u ms after its first frame\n",
                   pending ? pending : "nothing", shown);
    }
    if (shown < kLoadingSettleMs && !s_stage.loadingClosing) return false;
    if (!pending) return true;
    if (shown < kLoadingWaitMs && !s_stage.loadingClosing) return false;
    if (!s_stage.loadingSaid) {
        s_stage.loadingSaid = true;
        if (s_stage.loadingClosing)
            Report(LogProblem, "Stage: the loading screen did not settle before it closed (%s); it is taken as it is\n",
                   pending);
        else
            Report(LogProblem, "Stage: the loading screen did not settle within %u s (%s); it is taken as it is\n",
                   unsigned(kLoadingWaitMs / 1000), pending);
    }
    return true;
}

// What the selection still waits for before its picture, or null when nothing: on a busy
// machine the shown character's composite and textures may arrive seconds after the selection
// is on show, and a picture taken then shows the scene without its figure.
const char* CharactersPending() {
    if (TextDecodeIsPending()) return "a text decode";
    if (DnHasOutstanding()) return "a file outstanding";
    if (CompositeWaitingCount() != 0) return "a composite waiting for its pieces";
    const int32_t slot = UiPregamePreviewedSlot();
    CCharPreviewModel* model = slot >= 0 ? UiPregameSlotModel(uint32_t(slot)) : nullptr;
    if (!model) return "no character shown";
    if (!ModelShownInFull(model->Model())) return "the shown character's figure not drawn in full";
    return nullptr;
}

// The selection counts as settled once it has been on show for kCharactersSettleMs and nothing
// is pending; bounded: after kCharactersWaitMs on show the picture is taken as it is, with a
// line that says what was still pending.
bool CharactersSettled() {
    const uint32_t shown = TimeGetMs() - s_stage.characters.since;
    if (shown < kCharactersSettleMs) return false;
    const char* pending = CharactersPending();
    if (!pending) return true;
    if (shown < kCharactersWaitMs) return false;
    if (!s_stage.charactersSaid) {
        s_stage.charactersSaid = true;
        Report(LogProblem, "Stage: the character selection did not settle within %u s (%s); it is taken as it is\n",
               unsigned(kCharactersWaitMs / 1000), pending);
    }
    return true;
}

// A screen is on show from its first drawing: the time on show counts from there, not from the
// frame's making. The start-up makes the login screen inside the one event that also ran the
// update and loaded the client's start-up files, and the map's loading may likewise hold the
// in-game view's first frame back; the context's clock only catches up with such an event at
// the next frame, so on a busy machine a wait counted from the making had run out before the
// screen was ever drawn (the login screen's wait for the announcements, the world's time on
// show).
void MarkShown(Watched* w, const FrameMsg* msg) {
    if (w->shown || msg->code != kFrameMsgPostDraw || msg->frame != w->frame) return;
    w->shown = true;
    w->since = TimeGetMs();
}

// Follows the watched screen's frame: 1 when the message was the stage's own (the frame's
// drawing done, its picture taken once settled), 0 when it goes to the screen's procedure.
bool Watch(Watched* w, const FrameMsg* msg, bool (*settled)(), const wchar_t* picture, const char* stage,
           const char* shown) {
    const bool driven = (w == &s_stage.characters && (s_stage.autoPlay || !s_stage.createName.empty() ||
                                                      s_stage.storeLeg != StoreLeg::None)) ||
                        w == &s_stage.store || w == &s_stage.storeCatalog || w == &s_stage.storeBack;
    if ((s_stage.folder.empty() && !w->runUntil && !driven) || w->done) return false;
    if (msg->code == kFrameMsgCreated) {
        w->frame = msg->frame;
        w->shown = false;
        FrameSubscribe(msg->frame, kFrameMsgPostDraw);
        return false;
    }
    if (msg->code != kFrameMsgPostDraw || msg->frame != w->frame) return false;
    MarkShown(w, msg);
    // After the frame's drawing, before it is shown: the back buffer holds the screen.
    if (settled()) {
        w->done = true;
        FrameUnsubscribe(msg->frame, kFrameMsgPostDraw);
        CaptureScreen(picture);
        // The creation leg's world goes back to the selection before the run ends.
        const bool deferred = w == &s_stage.world && s_stage.leg == CreateLeg::Created;
        if (w->runUntil && !deferred) {
            Report(LogInfo, "HV_RUN_UNTIL=%s: the %s is on show; quitting\n", stage, shown);
            EvtQuit();
        }
    }
    return true;
}

} // namespace

namespace {

// Holds the automatic login while the login screen waits for its picture: true when held.
bool HoldLogin(const FrameMsg* msg, intptr_t wparam) {
    Watched& w = s_stage.login;
    const auto* a = reinterpret_cast<const UiAutoLogin*>(wparam);
    if ((s_stage.folder.empty() && !w.runUntil) || w.done || !a || msg->frame != w.frame) return false;
    HeldLogin& h = s_stage.auto_;
    Wipe(&h.password);
    h = HeldLogin{};
    h.held = true;
    h.account = a->account ? a->account : L"";
    h.password = a->password ? a->password : L"";
    h.character = a->character ? a->character : L"";
    return true;
}

// The held login goes to the login screen's procedure once, then its password is wiped.
void ReleaseLogin(const FrameMsg* msg) {
    HeldLogin& h = s_stage.auto_;
    if (!h.held) return;
    h.held = false;
    FrameMsg m = *msg;
    m.code = kUiPreGameAutoLogin;
    const UiAutoLogin login{h.account.c_str(), h.password.c_str(), h.character.c_str()};
    ActFrLoginProc(&m, reinterpret_cast<intptr_t>(&login), 0);
    Wipe(&h.password);
}

} // namespace

namespace {

// ---- HV_RUN_CREATE ------------------------------------------------------------------------------

uint32_t TimerId(intptr_t wparam) { return wparam ? reinterpret_cast<const FrameTimerRecord*>(wparam)->id : 0; }

// The selection's Create button (the one on show: with or without a character chosen).
void PressCreate(FrameId select) {
    FrameId button = FrameGetChild(select, kUiChSelChildCreate);
    if (!button || !FrameIsShown(button)) button = FrameGetChild(select, kUiChSelChildCreateNoChar);
    if (!button || !FrameIsEnabled(button)) {
        Report(LogProblem, "HV_RUN_CREATE: the selection's Create button is not enabled (no free slot?)\n");
        s_stage.leg = CreateLeg::Done;
        return;
    }
    Report(LogInfo, "HV_RUN_CREATE: creating %ls\n", s_stage.createName.c_str());
    FrameSend(button, kPress, 0, 0);
}

// The shown descendants of a frame that cover some of the screen.
uint32_t ShownControls(FrameId parent) {
    uint32_t n = 0;
    for (FrameId c = FrameGetFirstChild(parent); c; c = FrameGetNextChild(c)) {
        if (!FrameIsShown(c)) continue;
        const FrameRect r = FrameGetFrameRect(c);
        if (r.x2 > r.x1 && r.y2 > r.y1) ++n;
        n += ShownControls(c);
    }
    return n;
}

// What the creation page on show offers, for the road's check: the page's area, the controls shown
// in it, and, where the world's data decides them, its choices (the professions of the chosen
// chapter; the looks of the chosen profession and sex: faces times hair colours times hair
// styles times skin colours); the other pages' choices are fixed (three chapters, two sexes, the
// body scale's sixteen steps).
void ReportCreationPage(const FrameMsg* msg) {
    const FrameId frame = msg->frame;
    struct PageRow {
        uint32_t child;
        const char* name;
    };
    static const PageRow kPageRows[] = {{kCrChildChapter, "chapter"},       {kCrChildProfession, "profession"},
                                        {kCrChildSex, "sex"},               {kCrChildAppearance, "looks"},
                                        {kCrChildBodyScale, "build"}};
    const CCreateContext* c =
        msg->instance && *msg->instance ? UiCtlInstanceGetHandler<CCharCreateFrame>(msg)->m_context : nullptr;
    for (const PageRow& row : kPageRows) {
        const FrameId page = FrameGetChild(frame, row.child);
        if (!page || !FrameIsShown(page)) continue;
        const FrameRect r = FrameGetFrameRect(page);
        uint32_t choices = 0;
        if (c) {
            uint32_t offered[10];
            switch (row.child) {
            case kCrChildChapter: choices = 3; break;
            case kCrChildProfession: choices = CrProfessionsOffered(c->Chapter(), offered); break;
            case kCrChildSex: choices = 2; break;
            case kCrChildAppearance:
                choices = 1;
                for (uint32_t field : {kCrFieldFace, kCrFieldHairColour, kCrFieldHairStyle, kCrFieldSkinColour})
                    choices *= CrLookChoiceCount(field, c->Variant(), c->Sex(), c->Profession());
                break;
            default: choices = 16; break; // the body scale's steps
            }
        }
        Report(LogInfo, "Stage: creation page %s: %.0f x %.0f, %u controls shown, %u choices\n", row.name,
               double(r.x2 - r.x1), double(r.y2 - r.y1), unsigned(ShownControls(page)), unsigned(choices));
    }
}

void DescribeWindow(FrameId view, FrameId window, const std::string& name);

// HV_RUN_WINDOWS=1: each creation page is described (as the window CreateChapter and so on, the
// creation screen's frame with every text on show) once it has been on show kLiveSettleMs with its
// texts decoded, and the leg waits
// for a hand to take its picture (the description is moved away), at most kLiveWaitMs. True while
// the leg waits.
bool WaitForPagePicture(uint32_t shownPage, FrameId frame) {
    // The creation's pages in their order.
    static const char* const kPages[] = {"CreateChapter", "CreateProfession", "CreateSex",
                                         "CreateLooks",   "CreateBuild",      "CreateName"};
    auto& live = s_stage.live;
    const char* page = shownPage < std::size(kPages) ? kPages[shownPage] : nullptr;
    if (!live.on || !page) return false;
    const uint32_t now = TimeGetMs();
    if (live.page != page) {
        // The page as the screen shows it: the previous page's cards turn away and the new ones
        // in for a while after the page changed.
        if (live.seen != page) {
            live.seen = page;
            live.seenAt = now;
            return true;
        }
        if (now - live.seenAt < kLiveSettleMs || TextDecodeIsPending() || DnHasOutstanding()) return true;
        live.page = page;
        live.pageAt = now;
        DescribeWindow(frame, frame, page);
        return true;
    }
    const std::wstring described = ClientStagePath(live.folder, (std::wstring(page, page + std::strlen(page)) + L".txt").c_str());
    return PathFileExists(described.c_str()) && now - live.pageAt < kLiveWaitMs;
}

// One step through the creation pages (`page` the one on show): Next until the name page, where
// the name is typed.
void StepPage(FrameId frame, uint32_t page) {
    if (WaitForPagePicture(page, frame)) {
        FrameSetTimer(frame, kPagesTimer, 0.25f);
        return;
    }
    const FrameId name = FrameGetChild(frame, kCrChildName);
    if (name && FrameIsShown(name)) {
        if (s_stage.nameTyped) return;
        const FrameId creator = FrameGetChild(name, kCrNameChildCreator);
        const FrameId edit = creator ? FrameGetChild(creator, kUiNameChildEdit) : 0;
        s_stage.nameTyped = true;
        s_stage.namePageAt = TimeGetMs();
        if (!edit) {
            Report(LogProblem, "HV_RUN_CREATE: the name page has no name field\n");
            return;
        }
        // The field's text, then its change as the field reports a typed character.
        CtlEditSetText(edit, s_stage.createName.c_str());
        FrameNotify(edit, 6, 0, 0);
        Report(LogInfo, "HV_RUN_CREATE: the name %ls typed on the name page\n", s_stage.createName.c_str());
        return;
    }
    const FrameId next = FrameGetChild(frame, kCrChildNext);
    if (next && FrameIsShown(next) && FrameIsEnabled(next)) FrameSend(next, kPress, 0, 0);
    FrameSetTimer(frame, kPagesTimer, kCreationStepSeconds);
}

// What the creation screen still waits for before its picture, or null when nothing.
const char* CreationPending(FrameId frame) {
    if (TextDecodeIsPending()) return "a text decode";
    if (DnHasOutstanding()) return "a file outstanding";
    if (CompositeWaitingCount() != 0) return "a composite waiting for its pieces";
    const FrameId create = FrameGetChild(frame, kCrChildCreate);
    if (!create || !FrameIsEnabled(create)) return "the name not accepted, or a request of the pages outstanding";
    // The character being made: its model there (its pieces are the composites' wait above; its
    // looks are the creation's, which the world need not have every texture of).
    const int32_t slot = UiPregamePreviewedSlot();
    if (!(slot >= 0 && UiPregameSlotModel(uint32_t(slot)))) return "no character shown";
    return nullptr;
}

// The creation's readiness as its context has it, for the line of a creation screen that did
// not settle.
std::string CreationState(const FrameMsg* msg) {
    if (!msg->instance || !*msg->instance) return "no context";
    const CCreateContext* c = UiCtlInstanceGetHandler<CCharCreateFrame>(msg)->m_context;
    if (!c) return "no context";
    char line[160];
    std::snprintf(line, sizeof line, "name accepted %u, updating %u, deferred slots 0x%X, deferred profession %u",
                  unsigned(c->Data().nameAccepted), unsigned(c->IsUpdating()), unsigned(c->DeferredSlots()),
                  unsigned(c->DeferredProfession()));
    return line;
}

// The name page counts as settled once the name has been typed kCreationSettleMs ago and nothing
// is pending; bounded by kCreationWaitMs, with a line that says what was still pending.
bool CreationSettled(const FrameMsg* msg) {
    const FrameId frame = msg->frame;
    const uint32_t shown = TimeGetMs() - s_stage.namePageAt;
    if (shown < kCreationSettleMs) return false;
    const char* pending = CreationPending(frame);
    if (!pending) return true;
    if (shown < kCreationWaitMs) return false;
    if (!s_stage.creationSaid) {
        s_stage.creationSaid = true;
        Report(LogProblem, "Stage: the creation screen did not settle within %u s (%s; %s); it is taken as it is\n",
               unsigned(kCreationWaitMs / 1000), pending, CreationState(msg).c_str());
    }
    return true;
}

void PressCreation(FrameId frame) {
    const FrameId create = FrameGetChild(frame, kCrChildCreate);
    if (!create || !FrameIsEnabled(create))
        Report(LogProblem, "HV_RUN_CREATE: the creation screen's Create button is not enabled; pressed all the same\n");
    s_stage.leg = CreateLeg::Created;
    Report(LogInfo, "HV_RUN_CREATE: the creation screen creates %ls\n", s_stage.createName.c_str());
    if (create) FrameSend(create, kPress, 0, 0);
}

// Back from the world to the character selection, as the quit menu's choice does: the departure
// keeps the account logged in, and the game connection is left.
void LeaveForSelection() {
    Report(LogInfo, "HV_RUN_CREATE: leaving the world for the character selection\n");
    const uint32_t record[2] = {1, 1};
    FrameBroadcast(kUiMsgLeaveRequested, reinterpret_cast<intptr_t>(record), 0);
    MissionCliCancelGameConnection();
}

// The selection after the leg lists the new character and shows it.
bool CreatedSettled() {
    const uint32_t shown = TimeGetMs() - s_stage.created.since;
    if (shown < kCharactersSettleMs) return false;
    const char* pending = CharactersPending();
    const int32_t slot = UiPregamePreviewedSlot();
    const wchar_t* name = slot >= 0 ? UiPregameSlotName(uint32_t(slot)) : nullptr;
    if (!pending && !(name && s_stage.createName == name)) pending = "the new character not shown";
    if (!pending) return true;
    if (shown < kCharactersWaitMs) return false;
    if (!s_stage.createdSaid) {
        s_stage.createdSaid = true;
        Report(LogProblem, "Stage: the selection after the creation did not settle within %u s (%s); it is taken as it is\n",
               unsigned(kCharactersWaitMs / 1000), pending);
    }
    return true;
}

// The selection after the world chose nobody (the account names no current character once a
// character was selected by name): the new character is picked, as a click on its slot picks it.
void PickCreated(FrameId select) {
    const FrameId selector = FrameGetChild(select, kUiChSelChildSelector);
    for (uint32_t i = 0, n = UiPregameSlotCount(); selector && i < n; ++i) {
        const wchar_t* name = UiPregameSlotName(i);
        if (!name || s_stage.createName != name) continue;
        Report(LogInfo, "HV_RUN_CREATE: %ls picked on the character selection\n", name);
        const UiChSelectorPick pick{name, 0, i};
        FrameNotify(selector, 7, reinterpret_cast<intptr_t>(&pick), 0);
        return;
    }
    Report(LogProblem, "HV_RUN_CREATE: the character selection does not list %ls\n", s_stage.createName.c_str());
}

void CreatedTaken(FrameId select) {
    s_stage.leg = CreateLeg::Done;
    if (s_stage.world.runUntil) {
        Report(LogInfo, "HV_RUN_UNTIL=world: the world and the selection with %ls were on show; quitting\n",
               s_stage.createName.c_str());
        EvtQuit();
        return;
    }
    if (s_stage.autoPlay) {
        s_stage.playName = s_stage.createName;
        FrameSetTimer(select, kPlayTimer, 0.0f);
    }
}

} // namespace

std::wstring ClientStageCreateName(const std::wstring& given) {
    constexpr wchar_t kFamilyName[] = L" Wayfarer";
    if (given.empty() || given.front() == L' ' || given.back() == L' ') return {};
    bool space = false;
    for (size_t k = 0; k < given.size(); ++k) {
        const wchar_t c = given[k];
        if (c == L' ') {
            if (given[k - 1] == L' ') return {};
            space = true;
        } else if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) {
            return {};
        }
    }
    const std::wstring name = space ? given : given + kFamilyName;
    return name.size() <= 19 ? name : std::wstring();
}

intptr_t ClientStageKindProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (s_stage.leg == CreateLeg::Selection && msg->code == kFrameMsgCreated) {
        s_stage.leg = CreateLeg::Kind;
        FrameSetTimer(msg->frame, kKindTimer, kCreationStepSeconds);
    }
    if (msg->code == kFrameMsgTimer && TimerId(wparam) == kKindTimer) {
        if (s_stage.leg == CreateLeg::Kind) {
            // A role-playing character: the kind the page offers first.
            s_stage.leg = CreateLeg::Pages;
            if (const FrameId next = FrameGetChild(msg->frame, kCrKindChildNext)) FrameSend(next, kPress, 0, 0);
        }
        return 0;
    }
    return CrKindProc(msg, wparam, lparam);
}

intptr_t ClientStageCreateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Watched& w = s_stage.creation;
    if (s_stage.leg == CreateLeg::Pages && msg->code == kFrameMsgCreated && !w.frame) {
        w.frame = msg->frame;
        FrameSubscribe(msg->frame, kFrameMsgPostDraw);
        FrameSetTimer(msg->frame, kPagesTimer, kCreationStepSeconds);
    }
    if (msg->code == kFrameMsgTimer && TimerId(wparam) == kPagesTimer) {
        ReportCreationPage(msg);
        const CCreateContext* c = msg->instance && *msg->instance ? UiCtlInstanceGetHandler<CCharCreateFrame>(msg)->m_context
                                                                  : nullptr;
        StepPage(msg->frame, c ? c->Page() : kCrPageNone);
        return 0;
    }
    if (msg->code == kFrameMsgTimer && TimerId(wparam) == kCreatePressTimer) {
        PressCreation(msg->frame);
        return 0;
    }
    if (msg->code == kFrameMsgPostDraw && w.frame && msg->frame == w.frame && !w.done) {
        // After the frame's drawing, before it is shown: the back buffer holds the screen.
        if (s_stage.nameTyped && CreationSettled(msg)) {
            w.done = true;
            FrameUnsubscribe(msg->frame, kFrameMsgPostDraw);
            CaptureScreen(L"3b-creation.bmp");
            FrameSetTimer(msg->frame, kCreatePressTimer, 0.0f);
        }
        return 0;
    }
    return CharCreateProc(msg, wparam, lparam);
}

intptr_t ClientStageLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiPreGameAutoLogin && HoldLogin(msg, wparam)) return 0;
    if (msg->code == kFrameMsgTimer && wparam &&
        reinterpret_cast<const FrameTimerRecord*>(wparam)->id == kReleaseTimer) {
        ReleaseLogin(msg);
        return 0;
    }
    if (Watch(&s_stage.login, msg, &LoginSettled, L"2-login.bmp", "login", "login screen")) {
        HeldLogin& h = s_stage.auto_;
        if (s_stage.login.done && h.held && !h.released && !s_stage.login.runUntil) {
            h.released = true;
            FrameSetTimer(msg->frame, kReleaseTimer, 0.0f);
        }
        return 0;
    }
    return ActFrLoginProc(msg, wparam, lparam);
}

namespace {

// The all-bags window's picture ("6-bags.bmp") the first time it has settled on show (a hand on
// the road opens it by its key), whether the world's picture was taken yet or not. True when
// the message was a drawing notice the view follows only for it (once the world's picture is
// taken).
bool WatchBags(const FrameMsg* msg) {
    auto& bags = s_stage.bags;
    if (s_stage.folder.empty() || !s_stage.world.frame || msg->frame != s_stage.world.frame) return false;
    if (bags.done) return s_stage.live.on && s_stage.world.done && msg->code == kFrameMsgPostDraw;
    // The world's stage follows the view's drawing until its picture is taken; then this one.
    if (s_stage.world.done && !bags.subscribed) {
        bags.subscribed = true;
        FrameSubscribe(msg->frame, kFrameMsgPostDraw);
    }
    if (msg->code != kFrameMsgPostDraw) return false;
    const bool own = s_stage.world.done;
    const FrameId window = FrameGetChild(msg->frame, uint32_t(kGmViewChildWindowFirst) + uint32_t(kGmWinInvAggregate));
    if (!window || !FrameIsVisible(window)) {
        bags.since = bags.frames = 0;
        return own;
    }
    const uint32_t now = TimeGetMs();
    if (!bags.since) bags.since = now ? now : 1;
    ++bags.frames;
    if (now - bags.since < kBagsSettleMs || bags.frames < kBagsSettleFrames || DnHasOutstanding() ||
        TextDecodeIsPending())
        return own;
    bags.done = true;
    // The live windows keep following the view's drawing.
    if (own && !s_stage.live.on) FrameUnsubscribe(msg->frame, kFrameMsgPostDraw);
    WriteBagsText(msg->frame, window);
    CaptureScreen(L"6-bags.bmp");
    Report(LogInfo, "Stage: the all-bags window was taken %u ms and %u frames after it showed\n",
           unsigned(now - bags.since), unsigned(bags.frames));
    return own;
}

// ---- HV_RUN_WINDOWS -----------------------------------------------------------------------------

// The view's children that are windows (not HUD elements), beside the window table's rows.
const struct {
    uint32_t child;
    const char* name;
} kLiveViewWindows[] = {
    {kGmViewChildLeaveObserver, "LeaveObserver"}, {kGmViewChildPartyWindow, "Party"},
    {kGmViewChildDropConfirm, "DropConfirm"},     {kGmViewChildItemSplitMove, "ItemSplit"},
    {kGmViewChildWorldMap, "WorldMap"},
};

// The windows on show now: the view's window-table rows and its other windows, the start menu's
// pop-up, the target frame while it shows a target, the root's windows (the options, the quit
// menu and the other dialogs above the game) and the tooltip; each with the name its description
// takes.
std::vector<std::pair<FrameId, std::string>> LiveCandidates(FrameId view) {
    std::vector<std::pair<FrameId, std::string>> out;
    const auto add = [&](FrameId f, const std::string& name) {
        if (f && FrameIsVisible(f)) out.emplace_back(f, name);
    };
    for (uint32_t i = 0; i < kGmWindowCount; ++i)
        add(FrameGetChild(view, uint32_t(kGmViewChildWindowFirst) + i), Narrow(GmViewWindowDef(i).name));
    for (const auto& w : kLiveViewWindows) add(FrameGetChild(view, w.child), w.name);
    if (const FrameId bar = FrameGetChild(view, kGmViewChildStartMenuBar)) add(FrameGetChild(bar, 0), "StartMenu");
    // The target frame, a HUD element that shows its panel once an agent is targeted.
    if (const FrameId target = FrameGetChild(view, kGmViewChildTarget); target && FrameIsVisible(target))
        if (const FrameId status = FrameGetChild(target, kGmTargetStatus); status && FrameIsVisible(status))
            out.emplace_back(target, "Target");
    // The client's root frame (UiRoot): the frame system's root holds it.
    FrameId root = view;
    while (FrameGetParent(root) && FrameGetParent(FrameGetParent(root))) root = FrameGetParent(root);
    for (FrameId c = FrameGetFirstChild(root); c; c = FrameGetNextChild(c)) {
        const uint32_t id = FrameGetChildId(c);
        if (id == kUiRootGame || id == kUiRootBtnExit || id == kUiRootBtnRestore || id == kUiRootBtnMin) continue;
        add(c, id == kUiRootOptions ? "Options" : id == kUiRootQuitMenu ? "QuitMenu" : "Root" + std::to_string(id));
    }
    add(FrameGetTooltipFrame(), "Tooltip");
    return out;
}

// NAME.txt: the window's frame and every line of text its frames show (the text trace), in the
// picture's pixels (x right, y down); each line with the depth of its frame below the window
// (0: the window's own, its title) and its part on show.
void DescribeWindow(FrameId view, FrameId window, const std::string& name) {
    PictureScale px;
    if (!px.Take(view)) return;
    std::string text = "# the window " + name + " on show in the picture's pixels: x1 y1 x2 y2; its texts: depth, the " +
                       "part on show, the text\n";
    text += px.Header() + "window " + name + " " + px.Box(FrameGetFrameRect(window)) + "\n";
    // What it covers: its frame and every shown frame below it, each as far as the frames around
    // it let it show (a list's rows scrolled out of its view do not count; a part past the
    // screen's edge does).
    FrameRect extent = FrameGetFrameRect(window);
    std::vector<FrameId> under{window};
    while (!under.empty()) {
        const FrameId f = under.back();
        under.pop_back();
        for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c)) {
            if (!FrameIsVisible(c)) continue;
            under.push_back(c);
            // The screen's edges clip everything: only narrower clips (a list's view) count here.
            const FrameRect r = FrameGetFrameRect(c), k = FrameGetParentClipSnapped(c);
            constexpr float kFar = 1e9f;
            const FrameRect clip{k.x1 <= px.root.x1 ? -kFar : k.x1, k.y1 <= px.root.y1 ? -kFar : k.y1,
                                 k.x2 >= px.root.x2 ? kFar : k.x2, k.y2 >= px.root.y2 ? kFar : k.y2};
            const FrameRect shown{std::max(r.x1, clip.x1), std::max(r.y1, clip.y1), std::min(r.x2, clip.x2),
                                  std::min(r.y2, clip.y2)};
            if (!(shown.x2 > shown.x1 && shown.y2 > shown.y1)) continue;
            extent = FrameRect{std::min(extent.x1, shown.x1), std::min(extent.y1, shown.y1), std::max(extent.x2, shown.x2),
                               std::max(extent.y2, shown.y2)};
        }
    }
    text += "extent " + px.Box(extent) + "\n";
    struct Lines {
        const PictureScale* px;
        std::string* text;
        uint32_t depth;
    } lines{&px, &text, 0};
    std::vector<std::pair<FrameId, uint32_t>> walk{{window, 0}};
    while (!walk.empty()) {
        const auto [f, depth] = walk.back();
        walk.pop_back();
        lines.depth = depth;
        FrameTextTraceRead(f, [](const FrameTracedText& t, void* context) {
            auto* l = static_cast<Lines*>(context);
            if (!(t.shown.x2 > t.shown.x1)) return;
            // The line in UTF-8, control characters as blanks.
            std::wstring s(t.text, t.length);
            for (wchar_t& c : s)
                if (c < 0x20) c = L' ';
            std::string utf8(s.size() * 3 + 1, '\0');
            utf8.resize(StrUtf8Encode(utf8.data(), s.c_str(), uint32_t(utf8.size())));
            *l->text += "text " + std::to_string(l->depth) + " " + l->px->Box(t.shown) + " " + utf8 + "\n";
        }, &lines);
        // Children in reverse so that they are read in their order.
        std::vector<FrameId> children;
        for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c))
            if (FrameIsVisible(c)) children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it) walk.push_back({*it, depth + 1});
    }
    const std::wstring file = std::wstring(name.begin(), name.end()) + L".txt";
    WriteText(file.c_str(), text, s_stage.live.folder);
    Report(LogInfo, "Stage: the window %s is described (windows-live\\%s.txt)\n", name.c_str(), name.c_str());
}

// Follows the windows on show at each drawing of the view once the world's picture is taken
// (the drawing notices WatchBags keeps following for it): each described once it settled, again
// after it closed and opened anew.
void WatchWindows(const FrameMsg* msg) {
    auto& live = s_stage.live;
    if (!live.on || !s_stage.world.done || msg->code != kFrameMsgPostDraw || msg->frame != s_stage.world.frame) return;
    const uint32_t now = TimeGetMs();
    const std::vector<std::pair<FrameId, std::string>> shown = LiveCandidates(msg->frame);
    std::vector<Stage::LiveWindow> kept;
    for (const auto& [frame, name] : shown) {
        auto it = std::find_if(live.shown.begin(), live.shown.end(),
                               [&](const Stage::LiveWindow& w) { return w.frame == frame && w.name == name; });
        Stage::LiveWindow w = it != live.shown.end() ? *it : Stage::LiveWindow{frame, name, now ? now : 1, 0, false};
        ++w.frames;
        const char* pending = now - w.since < kLiveSettleMs || w.frames < kLiveSettleFrames ? "its time on show"
                              : DnHasOutstanding()                                          ? "a file outstanding"
                              : TextDecodeIsPending()                                       ? "a text decode"
                              : FrameGetAlpha(frame) < 1.0f                                 ? "its fading in"
                                                                                            : nullptr;
        if (!w.described && (!pending || now - w.since >= kLiveWaitMs)) {
            w.described = true;
            if (pending)
                Report(LogProblem, "Stage: the window %s did not settle within %u s (%s); its description is taken as it is\n",
                       name.c_str(), unsigned(kLiveWaitMs / 1000), pending);
            DescribeWindow(msg->frame, frame, name);
        }
        kept.push_back(w);
    }
    live.shown.swap(kept);
}

} // namespace

intptr_t ClientStageViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Timings& t = s_stage.timings;
    const bool watching = !s_stage.folder.empty() && !s_stage.world.done;
    if (watching && msg->code == kFrameMsgUpdate) {
        t.update = std::chrono::steady_clock::now();
        t.updating = true;
        t.reflectAsked = MapGetReflectCounts().asked;
    }
    if (watching && msg->code == kFrameMsgPostDraw && msg->frame == s_stage.world.frame) {
        MarkShown(&s_stage.world, msg);
        if (!t.firstWorldFrame) {
            t.firstWorldFrame = true;
            MarkStage(L"first-world-frame");
        }
        if (t.updating) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                  t.update).count();
            t.frames.push_back({ExeTimeGetMs(), uint32_t(us)});
            t.updating = false;
            // Every drawn frame over a map mirrors it in the water (the reflection pass).
            if (MapIsLoaded() && MapGetReflectCounts().asked == t.reflectAsked) ++t.framesUnreflected;
        }
        if (WorldSettled()) WriteWorldText();
    }
    const bool bagsOwn = WatchBags(msg);
    WatchWindows(msg);
    if (msg->code == kFrameMsgTimer && wparam && reinterpret_cast<const FrameTimerRecord*>(wparam)->id == kLeaveTimer) {
        LeaveForSelection();
        return 0;
    }
    if (Watch(&s_stage.world, msg, &WorldSettled, L"5-world.bmp", "world", "world")) {
        if (s_stage.world.done && s_stage.leg == CreateLeg::Created) {
            s_stage.leg = CreateLeg::Back;
            FrameSetTimer(msg->frame, kLeaveTimer, 0.0f);
        }
        return 0;
    }
    if (bagsOwn) return 0;
    return GmViewProc(msg, wparam, lparam);
}

intptr_t ClientStageLoadingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kLdFrameClose && msg->frame == s_stage.loading.frame) s_stage.loadingClosing = true;
    if (Watch(&s_stage.loading, msg, &LoadingSettled, L"4-loading.bmp", "loading", "loading screen")) return 0;
    return LdFrameProc(msg, wparam, lparam);
}

namespace {

// ---- HV_RUN_STORE -------------------------------------------------------------------------------

// What a store page still waits for, or null when nothing.
const char* StorePending(FrameId store, int32_t page) {
    if (TextDecodeIsPending()) return "a text decode";
    if (DnHasOutstanding()) return "a file outstanding";
    // The store frame answers its page through the query (its procedure here is the stage's).
    StoreFrameState state{};
    state.page = -1;
    if (FrameIsValid(store)) FrameSend(store, kStoreFrameQuery, 0, reinterpret_cast<intptr_t>(&state));
    if (state.page != page) return "its page";
    return nullptr;
}

// A store page counts as settled once on show for kStoreSettleMs with nothing pending; after
// kStoreWaitMs it is taken as it is, with a line that says what was still pending.
bool StoreSettled(const Watched& w, int32_t page) {
    const uint32_t shown = TimeGetMs() - w.since;
    if (shown < kStoreSettleMs) return false;
    const char* pending = StorePending(w.frame, page);
    if (!pending) return true;
    if (shown < kStoreWaitMs) return false;
    if (!s_stage.storeSaid) {
        s_stage.storeSaid = true;
        Report(LogProblem, "HV_RUN_STORE: the store did not settle within %u s (%s); it is taken as it is\n",
               unsigned(kStoreWaitMs / 1000), pending);
    }
    return true;
}
bool StoreStartSettled() { return StoreSettled(s_stage.store, kStorePageStart); }
bool StoreCatalogSettled() { return StoreSettled(s_stage.storeCatalog, kStorePageCatalog1); }
bool StoreBackSettled() {
    const uint32_t shown = TimeGetMs() - s_stage.storeBack.since;
    return shown >= kStoreSettleMs && (!TextDecodeIsPending() || shown >= kStoreWaitMs);
}

// Follows a frame that already exists (the store on its next page, the selection it returned
// to) for a picture of its own.
void WatchAgain(Watched* w, FrameId frame) {
    w->frame = frame;
    w->shown = false;
    FrameSubscribe(frame, kFrameMsgPostDraw);
}

// The selection's store button, as a click on it.
void PressStore(FrameId select) {
    const FrameId button = FrameGetChild(select, kUiChSelChildStore);
    if (!button || !FrameIsShown(button) || !FrameIsEnabled(button)) {
        Report(LogProblem, "HV_RUN_STORE: the selection's store button is not enabled\n");
        s_stage.storeLeg = StoreLeg::Done;
        return;
    }
    Report(LogInfo, "HV_RUN_STORE: the selection's store button pressed\n");
    s_stage.storeLeg = StoreLeg::Open;
    FrameSend(button, kPress, 0, 0);
}

} // namespace

intptr_t ClientStageStoreProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (s_stage.storeLeg == StoreLeg::None || s_stage.storeLeg == StoreLeg::Done)
        return StoreFrameProc(msg, wparam, lparam);
    if (msg->code == kFrameMsgTimer && TimerId(wparam) == kBrowseTimer) {
        // Browsing: the catalogue, as the store's catalogue tab shows it.
        FrameKillTimer(msg->frame, kBrowseTimer);
        Report(LogInfo, "HV_RUN_STORE: the store shows its start page; browsing its catalogue\n");
        s_stage.storeLeg = StoreLeg::Browsing;
        WatchAgain(&s_stage.storeCatalog, msg->frame);
        FrameBroadcast(StoreMsgShowCatalog, 1, 0);
        return 0;
    }
    if (msg->code == kFrameMsgTimer && TimerId(wparam) == kStoreLeaveTimer) {
        // Leaving by the bar's leave button.
        FrameKillTimer(msg->frame, kStoreLeaveTimer);
        const FrameId bar = FrameGetChild(msg->frame, kStorePartNavBar);
        const FrameId leave = bar ? FrameGetChild(bar, kStoreNavBarLeave) : 0;
        if (!leave) {
            Report(LogProblem, "HV_RUN_STORE: the store's bar has no leave button\n");
            s_stage.storeLeg = StoreLeg::Done;
            return 0;
        }
        Report(LogInfo, "HV_RUN_STORE: leaving the store\n");
        s_stage.storeLeg = StoreLeg::Leaving;
        FrameNotify(leave, 6, 0, 0);
        return 0;
    }
    if (s_stage.storeLeg == StoreLeg::Open &&
        Watch(&s_stage.store, msg, &StoreStartSettled, L"3d-store.bmp", "store", "store")) {
        if (s_stage.store.done) FrameSetTimer(msg->frame, kBrowseTimer, 0.0f);
        return 0;
    }
    if (s_stage.storeLeg == StoreLeg::Browsing && msg->frame == s_stage.storeCatalog.frame &&
        Watch(&s_stage.storeCatalog, msg, &StoreCatalogSettled, L"3e-store-catalog.bmp", "store", "store")) {
        if (s_stage.storeCatalog.done) FrameSetTimer(msg->frame, kStoreLeaveTimer, 0.0f);
        return 0;
    }
    return StoreFrameProc(msg, wparam, lparam);
}

namespace {

// Auto-play from the selection: the "character" option's character, once.
void StartAutoPlay(FrameId select) {
    if (!s_stage.autoPlay || s_stage.played) return;
    s_stage.played = true;
    const wchar_t* name = ParamGetString(kParamCharacter);
    if (name && name[0])
        FrameSetTimer(select, kPlayTimer, 0.0f);
    else
        Report(LogProblem, "HV_AUTO_PLAY: no \"character\" option names the character to play\n");
}

} // namespace

intptr_t ClientStageSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTimer && wparam && reinterpret_cast<const FrameTimerRecord*>(wparam)->id == kCreateTimer) {
        PressCreate(msg->frame);
        return 0;
    }
    if (s_stage.leg == CreateLeg::Back && msg->code == kFrameMsgCreated)
        FrameSetTimer(msg->frame, kPickTimer, kCreationStepSeconds);
    if (msg->code == kFrameMsgTimer && TimerId(wparam) == kPickTimer) {
        PickCreated(msg->frame);
        return 0;
    }
    if (msg->code == kFrameMsgTimer && TimerId(wparam) == kStoreTimer) {
        FrameKillTimer(msg->frame, kStoreTimer);
        PressStore(msg->frame);
        return 0;
    }
    if (s_stage.storeLeg == StoreLeg::Leaving && msg->code == 73) {
        // The store closed: the scene hands the selection its return.
        const intptr_t r = UiChSelectProc(msg, wparam, lparam);
        Report(LogInfo, "HV_RUN_STORE: back on the character selection\n");
        s_stage.storeLeg = StoreLeg::Back;
        WatchAgain(&s_stage.storeBack, msg->frame);
        return r;
    }
    if (s_stage.storeLeg == StoreLeg::Back &&
        Watch(&s_stage.storeBack, msg, &StoreBackSettled, L"3f-store-back.bmp", "store", "character selection")) {
        if (s_stage.storeBack.done) {
            s_stage.storeLeg = StoreLeg::Done;
            StartAutoPlay(msg->frame);
        }
        return 0;
    }
    if (s_stage.leg == CreateLeg::Back) {
        // The selection after the creation leg's world: it lists the new character.
        if (msg->code == kFrameMsgPostDraw && msg->frame == s_stage.created.frame && !s_stage.created.done) {
            MarkShown(&s_stage.created, msg);
            if (CreatedSettled()) WriteCharactersText(msg->frame, L"3c-created.txt");
        }
        if (Watch(&s_stage.created, msg, &CreatedSettled, L"3c-created.bmp", "created", "selection")) {
            if (s_stage.created.done) CreatedTaken(msg->frame);
            return 0;
        }
    }
    if (msg->code == kFrameMsgTimer && wparam && reinterpret_cast<const FrameTimerRecord*>(wparam)->id == kPlayTimer) {
        // Select the "character" option's character (or the one the creation leg made) and play,
        // once.
        const wchar_t* name = s_stage.playName.empty() ? ParamGetString(kParamCharacter) : s_stage.playName.c_str();
        if (name && name[0]) {
            Report(LogInfo, "HV_AUTO_PLAY: playing %ls\n", name);
            FrameMsg m = *msg;
            m.code = kSelectAndPlay;
            UiChSelectProc(&m, reinterpret_cast<intptr_t>(name), 0);
        }
        return 0;
    }
    if (msg->code == kFrameMsgPostDraw && msg->frame == s_stage.characters.frame && !s_stage.characters.done) {
        MarkShown(&s_stage.characters, msg);
        if (CharactersSettled()) WriteCharactersText(msg->frame);
    }
    if (Watch(&s_stage.characters, msg, &CharactersSettled, L"3-characters.bmp", "characters", "character selection")) {
        if (s_stage.characters.done && s_stage.storeLeg == StoreLeg::Asked && s_stage.createName.empty() &&
            !s_stage.characters.runUntil) {
            // The store leg first: the store button, outside this drawing; auto-play waits for
            // the way back.
            FrameSetTimer(msg->frame, kStoreTimer, 0.0f);
        } else if (s_stage.characters.done && !s_stage.createName.empty() && s_stage.leg == CreateLeg::None &&
                   !s_stage.characters.runUntil) {
            // The creation leg instead of playing: the Create button, outside this drawing.
            s_stage.leg = CreateLeg::Selection;
            FrameSetTimer(msg->frame, kCreateTimer, 0.0f);
        } else if (s_stage.characters.done && !s_stage.characters.runUntil) {
            StartAutoPlay(msg->frame);
        }
        return 0;
    }
    return UiChSelectProc(msg, wparam, lparam);
}
