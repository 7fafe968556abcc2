// UiRoot: see UiRoot.h.
#include "Ui/UiRoot.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/Url.h"
#include "Core/PrApi.h"
#include "Const/ConstKey.h"
#include "Dn/Dn.h"
#include "Ed/EdError.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeThread.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcGame.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Msg/Msg.h"
#include "Os/OsWindow.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiContext.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"
#include "Ui/UiScreens.h"
#include "Ui/UiScreenshot.h"
#include "Ui/UiTest.h"

#include <cmath>
#include <string>

namespace {

// Runs the root frame that holds the rest of the UI. UiRootProc builds the children, hands
// messages to the helpers below and drives per-frame upkeep; UiRootMenuProc, pushed onto the same
// frame, looks after the quit menu and the options; UiRootRatingProc runs a badge that fades
// itself away. Upkeep is subscribed from creation, dropped when play starts and taken up again
// when leaving is requested. The statics below serve a single root: Create expects no other to
// exist, and Destroy releases the graphs and undoes the hidden UI.
constexpr char kSource[] = "UiRoot";
constexpr uint32_t kFlagWarnUrlGeneric = 67;
constexpr uint32_t kFlagWarnUrlWiki = 68;
constexpr uint32_t kFlagRating = 18;
constexpr uint32_t kFlagWindowed = 46;
constexpr uint32_t kNumScreenBorderless = 38;
constexpr uint32_t kNumWindowPosX = 30;
constexpr uint32_t kNumWindowPosY = 31;
constexpr uint32_t kTimerRating = 0;
constexpr uint32_t kTimerPlayTime = 1;
constexpr uint32_t kTimerGraphs = 2;
constexpr uint32_t kRatingTexture = 106033; // 256 x 128
constexpr float kRatingShown = 3.5f;
constexpr TextId kTextLiteral = 8; // the string that shows its literal argument
constexpr wchar_t kPrefsResetText[] = L"Your preferences could not be read. The default preferences are in use.";

uint32_t s_created = 0;
// Holds 0 or 1, because ToggleUiHidden flips the lowest bit.
uint32_t s_uiHidden = 0;
uint32_t s_graphsOn = 0;
// An empty handle means the graph was not created yet. ToggleGraphs creates them on demand and
// keeps them when switched off; Destroy closes them.
HGrPerfGraph s_graphs[3] = {};
std::string s_url; // the URL child 8 asks about

// Subscribed before Create makes the children, so that the root is already listening while they
// start. The chat codes are in neither list: they wait for a session.
const uint32_t kFirstSubscriptions[] = {kUiMsgPlayerReady, kUiMsgAgentViewCreated, kUiMsgSession,
                                        kUiMsgLeaveRequested, kUiMsgRatingStart,      kUiMsgRatingStop,
                                        kUiMsgLeaveForSelection, kFrameMsgUpdate};
const uint32_t kLaterSubscriptions[] = {kUiMsgBase + 0xC8,  kUiMsgBase + 0xC9,  kUiMsgBase + 0xD5, kUiMsgBase + 0xD6,
                                        kUiMsgBase + 0xD7,  kUiMsgBase + 0x111, kUiMsgBase + 0x120, kUiMsgBase + 0x125,
                                        kUiMsgUrlOpen,      kFrameMsgScreenSize};

void DestroyChild(FrameId root, uint32_t id) {
    if (const FrameId c = FrameGetChild(root, id)) FrameDestroy(c);
}

// Replaces any dialog under the same id, so each id has one dialog at most. Returns an empty id
// when creation fails, which callers test before they go on.
FrameId MessageDialog(FrameId parent, uint32_t id, uint32_t style, const wchar_t* text) {
    DestroyChild(parent, id);
    // The dialog's creation argument is the address of a text pointer, not the text itself, so the
    // pointer needs a variable that lives through FrameCreate.
    const wchar_t* word = text;
    const FrameId d = FrameCreate(parent, style, id, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&word), nullptr);
    if (d) FramePushProc(d, &UiCtlDlgProc, 0);
    return d;
}

// The message number selects which of the dialog's texts is set. An empty dialog id is skipped, so
// callers may pass the result of MessageDialog untested.
void SetText(FrameId dialog, uint32_t message, CodedString text) {
    if (dialog) FrameSend(dialog, message, reinterpret_cast<intptr_t>(text), 0);
}

// The two values travel as a pointer to a local array, so a receiver may read them only while the
// broadcast runs.
void Broadcast2(uint32_t code, uint32_t a, uint32_t b) {
    const uint32_t record[2] = {a, b};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
}

// Answers 0 both for settings set 0 and when there is no device. Callers for whom the difference
// matters test GrDeviceExists as well. Set 2 is the windowed one.
uint32_t ActiveSet() { return GrDeviceExists() ? GrDeviceGetActiveSettings(HGrDevice::None) : 0; }

void OpenNow(const std::string& url) {
    // Only set 0, whose size Layout stores as the screen size, minimizes the window before the
    // address opens; sets 1 and 2 leave it up. The device test comes first because ActiveSet also
    // answers 0 without a device.
    if (GrDeviceExists() && ActiveSet() == 0)
        OsWindowMinimize(static_cast<OsWindowHandle>(GrDeviceGetWindow(HGrDevice::None)));
    UiOutsideUrlOpen(url.c_str());
    FrameBroadcast(kUiMsgUrlOpened, reinterpret_cast<intptr_t>(url.c_str()), 0);
}

// Decides between opening an address at once and asking first. A warning flag that is set means
// ask; there is one flag for wiki addresses and one for the rest, and ChildNotify clears the
// matching one when the dialog's box is checked. The answer comes back to ChildNotify, which finds
// the address in s_url.
void UrlRequest(FrameId root, const char* url) {
    if (!url || !url[0]) {
        LogPrintfA(LogProblem, "UiRoot: an empty URL request was dropped\n");
        return;
    }
    // Only web addresses: anything else is neither asked about nor opened.
    if (!UrlIsWebAddressA(url)) {
        LogPrintfA(LogProblem, "UiRoot: a URL request that is not a web address was dropped\n");
        return;
    }
    const bool wiki = UiIsWikiUrl(url);
    const uint32_t flag = wiki ? kFlagWarnUrlWiki : kFlagWarnUrlGeneric;
    if (!PrGetFlag(flag)) {
        OpenNow(url);
        return;
    }
    // The old dialog must go before the new address is stored: its destroying notification makes
    // ChildNotify clear s_url. Left to the same step inside MessageDialog, that would wipe the new
    // address.
    DestroyChild(root, kUiRootUrlDialog);
    s_url = url;
    CodedString message = TextEncode(68604);
    // A wiki address gets a longer question: text 68604, then text 7 as the joint, then text
    // 69099.
    if (wiki) message = TextConcat(TextConcat(message, TextEncode(7)), TextEncode(69099));
    const FrameId d = MessageDialog(root, kUiRootUrlDialog, 0x2B000, message);
    if (!d) return;
    FrameSend(d, 74, 0, 0);
    SetText(d, 75, TextEncode(68605));
    SetText(d, 77, TextEncode(23));
    SetText(d, 73, TextEncode(24));
}

// While the in-game view runs it steps the downloader, the text cache and the server connection
// itself (once a frame: the text cache's clock must not advance twice).
bool InGameViewRuns(FrameId root) {
    const FrameId game = FrameGetChild(root, kUiRootGame);
    return game && FrameGetChild(game, kUiGameView);
}

void Housekeeping(FrameId root, intptr_t wparam) {
    if (!InGameViewRuns(root)) {
        DnPump();
        // A missing record counts as no time passed. Otherwise the seconds are rounded to whole
        // milliseconds, for example 0.0167 to 17.
        const float seconds = wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f;
        TextUpdate(uint32_t(std::lround(double(seconds) * 1000.0)));
        TextRecycleBuffers();
        GcRunRequests();
        // Messages queued for the servers leave once a frame, when the flush queue is due.
        GcFlushMessages();
    }
    // Sound is updated whether or not the in-game view runs, since the view takes over only the
    // steps above.
    UiNb().SndUpdate();
}

constexpr uint32_t kChatCodes[] = {kUiMsgChatLine, kUiMsgChatPair, kUiMsgChatSpeech, kUiMsgChatPlayer};

// The chat notifications of a game session, formatted into the chat log's lines.
void ChatNotice(uint32_t code, intptr_t wparam) {
    if (!wparam) return;
    const UiNeighbours& nb = UiNb();
    // Null texts become empty ones, so that the encoder always gets a string for its parameter.
    auto coded = [](const wchar_t* t) { return t ? t : L""; };
    switch (code) {
    case kUiMsgChatLine: {
        const auto* r = reinterpret_cast<const UiChatLine*>(wparam);
        nb.ChatAddLine(r->channel, coded(r->text));
        break;
    }
    case kUiMsgChatPair: {
        const auto* r = reinterpret_cast<const UiChatPair*>(wparam);
        // Text 1643 takes the line as its first coded parameter and the record's field a as its
        // second. Here b is the line, so the fields go in against their alphabetical order.
        nb.ChatAddLine(r->channel, TextEncodeParams(1643, uint32_t(kTextParamCoded1), coded(r->b),
                                                    uint32_t(kTextParamCoded1 + 1), coded(r->a), uint32_t(kTextParamEnd)));
        break;
    }
    case kUiMsgChatSpeech: {
        const auto* r = reinterpret_cast<const UiChatSpeech*>(wparam);
        const wchar_t* text = r->text ? r->text : L"";
        // With a sender, the speech is built in two steps: text 2067 joins the words and the
        // sender, then its result goes into text 1643 as a coded string.
        if (r->sender && r->sender[0]) {
            const std::wstring said = TextEncodeParams(2067, uint32_t(kTextParamStr1), text, uint32_t(kTextParamStr1 + 1),
                                                       r->sender, uint32_t(kTextParamEnd));
            nb.ChatAddLine(r->channel, TextEncodeParams(1643, uint32_t(kTextParamCoded1), said.c_str(),
                                                        uint32_t(kTextParamCoded1 + 1), coded(r->a), uint32_t(kTextParamEnd)));
        } else {
            // Without a sender the words go in directly. They are plain text, so they use the
            // string parameter and not the coded one, while a stays coded.
            nb.ChatAddLine(r->channel, TextEncodeParams(1643, uint32_t(kTextParamStr1), text,
                                                        uint32_t(kTextParamCoded1 + 1), coded(r->a), uint32_t(kTextParamEnd)));
        }
        break;
    }
    case kUiMsgChatPlayer: {
        const auto* r = reinterpret_cast<const UiChatPlayer*>(wparam);
        const wchar_t* name = nb.CharCliGetPlayerRawName(r->player);
        // An observer's party line names the observed player with its own text.
        const TextId id = r->channel == 11 && nb.MissionCliIsObserving() ? 1644 : 1643;
        // The raw name is plain text, so it is wrapped in the literal text 8 first; only then can
        // it fill a coded parameter. A player without a name gives an empty one.
        const std::wstring named = TextEncodeParams(8, uint32_t(kTextParamStr1), name ? name : L"", uint32_t(kTextParamEnd));
        nb.ChatAddLine(r->channel, TextEncodeParams(id, uint32_t(kTextParamCoded1), named.c_str(),
                                                    uint32_t(kTextParamCoded1 + 1), coded(r->a), uint32_t(kTextParamEnd)));
        break;
    }
    default: break;
    }
}

// Frames and the agent view are switched together so that they never disagree. Destroy calls this
// too, to bring back a UI that is still hidden.
void ToggleUiHidden() {
    s_uiHidden ^= 1u;
    FrameUiShow(s_uiHidden ? 0 : 1);
    if (s_uiHidden) UiNb().AgentViewHideAll();
    else UiNb().AgentViewShowAll();
}

// Feeds one sample to each graph that exists, then sets its own timer again. The chain starts in
// ToggleGraphs and ends when that timer is killed. Values must follow the order of the names given
// at creation, such as bytes in before bytes out.
void GraphsTick(FrameId root) {
    if (s_graphs[0] != HGrPerfGraph{}) {
        const uint32_t bytes[2] = {MsgPerfGetRate(0), MsgPerfGetRate(1)};
        GrPerfGraphAddSample(s_graphs[0], bytes);
    }
    if (s_graphs[1] != HGrPerfGraph{}) {
        uint32_t ping[2] = {};
        GcGetLatency(&ping[0], &ping[1]);
        GrPerfGraphAddSample(s_graphs[1], ping);
    }
    if (s_graphs[2] != HGrPerfGraph{}) {
        uint32_t load = 0;
        GcGetServerLoad(&load);
        const uint32_t cpu = load * 100;
        GrPerfGraphAddSample(s_graphs[2], &cpu);
    }
    FrameSetTimer(root, kTimerGraphs, 1.0f);
}

void ToggleGraphs(FrameId root) {
    s_graphsOn ^= 1u;
    if (GrDeviceExists()) GrDeviceSetDebugMode(HGrDevice::None, s_graphsOn);
    // Switching off only stops the sampling and the device's debug mode. The graph handles stay,
    // so switching on again reuses them.
    if (!s_graphsOn) {
        FrameKillTimer(root, kTimerGraphs);
        return;
    }
    if (s_graphs[0] == HGrPerfGraph{}) {
        const wchar_t* names[2] = {L"Bytes in", L"Bytes out"};
        const Color32 colours[2] = {0xFFCDCD00u, 0xFF00CDCDu};
        const float range[2] = {0, 2000};
        s_graphs[0] = GrPerfGraphCreate(L"Network Traffic", 2, names, colours, range, 0, nullptr);
    }
    // This graph and the next depend on a condition that may not hold yet. Their handles then stay
    // empty, and the next switch-on tries again.
    if (s_graphs[1] == HGrPerfGraph{} && UiNb().MissionCliGetSessionFlag3()) {
        const wchar_t* names[2] = {L"Current", L"Average"};
        const Color32 colours[2] = {0xFF00CDCDu, 0xFFFFFF00u};
        const float range[2] = {0, 1000};
        s_graphs[1] = GrPerfGraphCreate(L"Ping (ms)", 2, names, colours, range, 0, nullptr);
    }
    if (s_graphs[2] == HGrPerfGraph{} && GcGetAccountType() == 1) {
        const wchar_t* names[1] = {L"Last CPU"};
        const Color32 colours[1] = {0xFFCDCD00u};
        const float range[2] = {0, 100};
        s_graphs[2] = GrPerfGraphCreate(L"Srv Context Cpu", 1, names, colours, range, 0, nullptr);
    }
    // A zero delay brings the first sample without waiting for the interval that GraphsTick sets
    // afterwards.
    FrameSetTimer(root, kTimerGraphs, 0.0f);
}

void KeyDown(FrameId root, const FrameKeyMsg* key) {
    if (!key) return;
    // The low three modifier bits are compared as a whole, so extra modifiers do not match: F10
    // needs exactly 4, and 6 does nothing there, while H needs exactly 6.
    const uint32_t mods = key->modifiers & 7u;
    switch (key->code) {
    case kUiKeyF10:
        if (mods == 4) ToggleGraphs(root);
        break;
    case kUiKeyH:
        if (mods == 6) ToggleUiHidden();
        break;
    case kUiKeyScreenshot:
        // The picture is only prepared here. It is taken in the post-draw message, after the frame
        // has been drawn, and UiRootProc drops that subscription again, so one press gives one
        // picture.
        UiScreenshotBegin((mods & 4) == 0);
        FrameSubscribe(root, kFrameMsgPostDraw);
        break;
    case kUiKeyEnglish: UiLanguageToggleEnglish(); break;
    default: break;
    }
}

// Shows or hides the window buttons and copies the device's current mode into the preferences, so
// the stored size follows each layout. Sets above 2 are ignored.
void Layout(FrameId root) {
    const uint32_t set = ActiveSet();
    if (set > 2) return;
    const uint32_t borderless = GrDeviceExists() ? GrDeviceGetSettingsProperty(HGrDevice::None, set, 16) : 0;
    // The root's own exit, restore and minimize buttons appear in set 0 and in any borderless
    // mode; a bordered window hides them.
    const uint32_t show = (set == 0 || borderless != 0) ? 1 : 0;
    for (uint32_t id : {kUiRootBtnExit, kUiRootBtnRestore, kUiRootBtnMin})
        if (const FrameId b = FrameGetChild(root, id)) FrameShow(b, show);
    if (!GrDeviceExists()) return;
    PrSetFlag(kFlagWindowed, set == 2 ? 1 : 0);
    PrSetNumber(kNumScreenBorderless, borderless);
    const uint32_t w = GrDeviceGetSettingsProperty(HGrDevice::None, set, 10);
    const uint32_t h = GrDeviceGetSettingsProperty(HGrDevice::None, set, 11);
    // Window and screen sizes are stored apart. A window of 1280 x 720 in set 2 changes only the
    // window pair, and the screen pair keeps its values for set 0.
    PrSetNumber(set != 0 ? kPrNumWindowSizeX : kPrNumScreenSizeX, w);
    PrSetNumber(set != 0 ? kPrNumWindowSizeY : kPrNumScreenSizeY, h);
}

void ApplyScale() {
    if (!GrDeviceExists()) return;
    const uint32_t set = ActiveSet();
    if (set > 2) return;
    const int32_t scale = UiRootScaleFor(GrDeviceGetSettingsProperty(HGrDevice::None, set, 10),
                                         GrDeviceGetSettingsProperty(HGrDevice::None, set, 11),
                                         int32_t(PrGetValue(kPrValUiScale)));
    // The scale is set only when it differs, so a screen size message that leaves it the same does
    // not set it again.
    if (scale != FrameUiSizeGet()) FrameUiSizeSet(scale);
}

void RatingTimer(FrameId root) {
    // The timer is set again before the checks, so a badge that is not due now is still considered
    // at the next turn. Only kUiMsgRatingStop or another start breaks the chain.
    FrameSetTimer(root, kTimerRating, 3600.0f);
    if (UiOutsideLoginTerritory() != 1 || !PrGetFlag(kFlagRating)) return;
    // A badge still on screen is reused, and the fade-in starts on it again. Normally the last one
    // has destroyed itself and a new one is made.
    if (!FrameGetChild(root, kUiRootRating))
        FrameCreate(root, 0x20, kUiRootRating, &UiRootRatingProc, 0, L"RatingKorea");
    const FrameId badge = FrameGetChild(root, kUiRootRating);
    if (!badge) return;
    FrameSetLayer(badge, 1);
    FrameFadeAlpha(badge, kFrameFadeStartNow, 0.0f, 1.0f, 0.25f);
    FrameSetForm(root, L"UiRoot");
}

void Timer(FrameId root, const FrameTimerRecord* t) {
    if (!t) return;
    switch (t->id) {
    case kTimerRating: RatingTimer(root); break;
    case kTimerPlayTime:
        // The notice is tried at each turn of this timer, but UiRootPlayTimeNotice decides whether
        // enough time has passed to show it.
        FrameSetTimer(root, kTimerPlayTime, 300.0f);
        UiRootPlayTimeNotice(TimeGetMinutes());
        break;
    case kTimerGraphs: GraphsTick(root); break;
    default: break;
    }
}

// Handles the window buttons and the answers of the URL and leave dialogs. The quit menu's
// notifications are handled by UiRootMenuProc.
void ChildNotify(FrameId root, const FrameNotifyRecord* n) {
    if (!n) return;
    switch (n->childId) {
    case kUiRootBtnExit:
        if (n->code == 6) EvtQuit();
        break;
    case kUiRootBtnRestore:
        if (n->code == 6 && GrDeviceExists()) {
            // In set 2 the restore button shows only while the window is borderless, so restoring
            // means clearing property 16. From any other set it selects set 2.
            if (ActiveSet() == 2) GrDeviceSetProperty(HGrDevice::None, 2, 16, 0);
            else GrDeviceSelectSettings(HGrDevice::None, 2);
        }
        break;
    case kUiRootBtnMin:
        if (n->code == 6 && GrDeviceExists())
            OsWindowMinimize(static_cast<OsWindowHandle>(GrDeviceGetWindow(HGrDevice::None)));
        break;
    case kUiRootUrlDialog:
        if (n->code == kFrameNotifyDestroying) {
            s_url.clear();
        } else if (n->code == 7) {
            FrameBroadcast(kUiMsgUrlDeclined, reinterpret_cast<intptr_t>(s_url.c_str()), 0);
        } else if (n->code == 10) {
            uint32_t checked = 0;
            FrameSend(n->sender, 71, 0, reinterpret_cast<intptr_t>(&checked));
            // A copy, because s_url is cleared as soon as the dialog is destroyed, which could
            // happen while OpenNow is still using the address.
            const std::string url = s_url;
            // Only an address that was asked about reaches here: it is a web address.
            if (checked) PrSetFlag(UiIsWikiUrl(url.c_str()) ? kFlagWarnUrlWiki : kFlagWarnUrlGeneric, 0);
            if (!url.empty()) OpenNow(url);
        }
        break;
    case kUiRootLeaveConfirm:
        // Sends the same record as the quit menu's code 9 in game: leave, but keep the client
        // running.
        if (n->code == 10) Broadcast2(kUiMsgLeaveRequested, 1, 1);
        break;
    default: break;
    }
    (void)root;
}

// The device window moved: a windowed mode keeps its position.
void OnWindowMoved(const EvtMessage*, const void*) {
    if (!GrDeviceExists() || GrDeviceGetActiveSettings(HGrDevice::None) != 2) return;
    PrSetNumber(kNumWindowPosX, GrDeviceGetSettingsProperty(HGrDevice::None, 2, 6));
    PrSetNumber(kNumWindowPosY, GrDeviceGetSettingsProperty(HGrDevice::None, 2, 7));
}

void Create(FrameId root) {
    // A second root would reset and share the statics of the first, so only one may exist at a
    // time.
    ED_ASSERT(s_created == 0, kSource, 100);
    ++s_created;
    s_uiHidden = 0;
    s_graphsOn = 0;
    EvtHandlerRegister(kEvtWindowMove, &OnWindowMoved, 0);
    ExeSetAppInfo("Halvorheim", FileExistsId(HArchive::None, 4, 0) ? 1u : 0u);
    // The message dialogs' icons; missing art leaves them without (logged by the loader).
    if (const HFrameImageList icons = UiSkinListLoad(0, 7, 18, 64, 64, 256, 64, 144535, 4);
        icons != HFrameImageList::None) {
        DlgMsgSetImageList(icons);
        // Create gives up its own handle once the list has been handed over; it is not kept for
        // Destroy.
        FrameImageListClose(icons);
    }
    // The position in the table is the standard cursor's number, and x, y is its hot spot: cursor
    // 1 uses file 134682 with the hot spot at (8, 0). If kFrameStdCursorCount grows, the added
    // rows are zero-filled until they get a file here.
    const struct {
        uint32_t file;
        int32_t x, y;
    } cursors[kFrameStdCursorCount] = {{8957, 0, 0},      {134682, 8, 0},    {134688, 16, 16},
                                       {134690, 16, 16}, {134692, 16, 16}, {134694, 16, 16}};
    for (uint32_t i = 0; i < kFrameStdCursorCount; ++i) {
        const int32_t hot[2] = {cursors[i].x, cursors[i].y};
        FrameStdCursorSetImage(i, UiFileName(cursors[i].file), hot);
    }
    FrameHotKeyAdd(root, kUiKeyScreenshot, 5);
    FrameHotKeyAdd(root, kUiKeyEnglish, 5);
    FrameHotKeyAdd(root, kUiKeyH, 41);
    FrameHotKeyAdd(root, kUiKeyF10, 33);
    for (uint32_t code : kFirstSubscriptions) FrameSubscribe(root, code);
    UiNb().LdSetIdle(1);
    UiNb().DnStatSetEnabled(1);
    FrameCreate(root, 0x20000, kUiRootBtnExit, &UiWindowButtonProc, 0, L"BtnExit");
    FrameCreate(root, 0x1020000, kUiRootBtnRestore, &UiWindowButtonProc, 0, L"BtnRestore");
    FrameCreate(root, 0x820000, kUiRootBtnMin, &UiWindowButtonProc, 0, L"BtnMin");
    if (const FrameId game = FrameCreate(root, 0, kUiRootGame, &UiGameProc, 0, L"Game")) FrameSetLayer(game, -1);
    // Pushed after the children exist. From here on the menu procedure shares the root frame with
    // UiRootProc.
    FramePushProc(root, &UiRootMenuProc, 0);
    FrameSetForm(root, L"UiRoot");
    for (uint32_t code : kLaterSubscriptions) FrameSubscribe(root, code);
    // Preferences the load found damaged were replaced by the defaults: the player hears it once.
    if (PrTakeResetNotice())
        UiMessageBoxCreate(root, kUiRootPrefsNotice,
                           TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), kPrefsResetText, uint32_t(kTextParamEnd)),
                           false, false);
}

// Undoes what Create and later messages set up outside the frame itself. The window handler goes
// first, so that no move is handled during the rest.
void Destroy(FrameId root) {
    EvtHandlerUnregister(kEvtWindowMove, &OnWindowMoved);
    UiNb().ChatDropState();
    for (HGrPerfGraph& g : s_graphs)
        if (g != HGrPerfGraph{}) {
            GrPerfGraphClose(g);
            // Emptied so that a later root creates its graphs afresh and does not use a closed
            // handle.
            g = HGrPerfGraph{};
        }
    FrameKillTimer(root, kTimerGraphs);
    if (s_uiHidden) ToggleUiHidden();
    s_url.clear();
    // The test keeps the unsigned count from wrapping below zero.
    if (s_created) --s_created;
}

// ---- Menu procedure ----

void QuitMenu(FrameId root) {
    const uint32_t screen = UiGameGetState();
    if (screen == 0 || screen == 1 || screen == 7 || screen == 9) return;
    const bool inGame = screen == kUiScreenCodeInGame;
    const FrameId d = MessageDialog(root, kUiRootQuitMenu, inGame ? 0x355000 : 0x354000, TextEncode(1145));
    if (!d) return;
    SetText(d, 78, TextEncode(25));
    if (inGame) {
        SetText(d, 76, TextEncode(58772));
        SetText(d, 73, TextEncode(26));
    } else {
        SetText(d, 76, TextEncode(26));
    }
}

// Opens the options, or closes them when they are already open. Screens 7 and 10 have none, and
// the in-game action does nothing outside the game.
void OptionsToggle(FrameId root, uint32_t action) {
    const uint32_t screen = UiGameGetState();
    if (screen == 7 || screen == 10) return;
    if (action == kUiActionOptionsInGame && screen != kUiScreenCodeInGame) return;
    if (const FrameId options = FrameGetChild(root, kUiRootOptions)) {
        FrameDestroy(options);
        return;
    }
    // In game, kUiActionOptionsInGame gives style 0x2020 and kUiActionOptions gives 0x20; on the
    // other screens it is 0x1020.
    const uint32_t style =
        screen == kUiScreenCodeInGame ? (action == kUiActionOptionsInGame ? 0x2020u : 0x20u) : 0x1020u;
    const FrameId options =
        FrameCreate(root, style, kUiRootOptions, UiScreenProcGet(kUiScreenOptions), 0, L"Options");
    if (!options) return;
    FramePushProc(options, &UiCtlDlgProc, 89);
    FrameSetTitle(options, TextEncode(1345));
    // The key that opens the options, as the title's key hint.
    uint32_t cursor = 0, key = 0;
    // The search starts from a zero cursor and takes the first key found. With no key bound, the
    // title goes without a hint.
    if (FrameKeyFindBound(kUiActionOptions, &cursor, &key)) FrameSetTitleKey(options, ConstKeyGetName(key));
    FrameSetForm(root, L"UiOptions");
}

void QuitMenuNotify(FrameId root, const FrameNotifyRecord* n) {
    const uint32_t screen = UiGameGetState();
    if (screen == 1 || screen == 7 || screen == 9) return;
    const bool inGame = screen == kUiScreenCodeInGame;
    // Code 11 leaves from any screen handled here; code 9 leaves only in game and merely closes
    // the menu elsewhere. Both dialogs are closed before the broadcast. Its second value is 0 when
    // the client is about to end and 1 when it keeps running.
    if (n->code == 11 || (n->code == 9 && inGame)) {
        FrameDestroy(n->sender);
        DestroyChild(root, kUiRootOptions);
        Broadcast2(kUiMsgLeaveRequested, 1, n->code == 11 ? 0 : 1);
        // "Yes" leaves the game altogether: the departure above tidies up, then the client ends.
        if (n->code == 11) EvtQuit();
    } else if (n->code == 7 || n->code == 9) {
        FrameDestroy(n->sender);
    }
}

} // namespace

// One small side is enough to force -1: 1920 x 600 gives -1, while 1024 x 768 gives the
// preference.
int32_t UiRootScaleFor(uint32_t width, uint32_t height, int32_t preference) {
    return (width <= 800 || height <= 600) ? -1 : preference;
}

// Adds the play time line to the chat and returns 1, or returns 0 when there is no context or the
// last notice is less than 60 minutes old.
uint32_t UiRootPlayTimeNotice(uint32_t now) {
    if (!UiContextExists()) return 0;
    UiContext* context = UiContextGet();
    // With a stamp of 100, minute 159 is too early and minute 160 passes. The stamp is renewed
    // only when a line is really added, so the early tries do not push the next notice back.
    if (now - context->NoticeStamp() < 60) return 0;
    context->SetNoticeStamp(now);
    const uint32_t minutes = now - context->KeyStamp();
    // Exactly 120 minutes still uses the first text; 121 uses the other. The formatter takes
    // seconds, so 130 minutes are passed as 7800.
    const TextId text = minutes > 120 ? 0x7AF5 : 0x7AF4;
    UiNb().ChatAddLine(2, TextEncodeParams(text, uint32_t(kTextParamCoded1), ConstTimeFormatDuration(minutes * 60),
                                           uint32_t(kTextParamEnd)));
    return 1;
}

uint32_t UiRootUiHidden() { return s_uiHidden; }
uint32_t UiRootGraphsOn() { return s_graphsOn; }

FrameId UiRootCreate() {
    const FrameId root = FrameCreate(0, 0, 0, &UiRootProc, 0, L"Root");
    FrameSetForm(0, L"SCREEN");
    return root;
}

// Cases that return 0 end the message here; those that break also pass it to FrameDefaultProc.
intptr_t UiRootProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId root = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: Create(root); break;
    case kFrameMsgDetach: Destroy(root); break;
    case kFrameMsgUpdate: Housekeeping(msg->frame, wparam); break;
    case kUiMsgPlayerReady:
    case kUiMsgAgentViewCreated:
        // Whichever of the two messages comes first removes all three subscriptions, so the chat
        // log is started once and Housekeeping stops. kUiMsgLeaveRequested subscribes them again.
        for (uint32_t code : {uint32_t(kFrameMsgUpdate), uint32_t(kUiMsgPlayerReady), uint32_t(kUiMsgAgentViewCreated)})
            FrameUnsubscribe(root, code);
        UiNb().ChatLogPlay(1);
        break;
    case kUiMsgLeaveRequested:
        UiNb().ChatLogPlay(0);
        UiNb().MissionCliPlayEnded();
        for (uint32_t code : {uint32_t(kFrameMsgUpdate), uint32_t(kUiMsgPlayerReady), uint32_t(kUiMsgAgentViewCreated)})
            FrameSubscribe(root, code);
        break;
    case kUiMsgSession: {
        // The old chat state and play time timer are dropped for every session message. They start
        // again only when the record has a non-zero field, so a null or all-zero record leaves
        // them off.
        UiNb().ChatDropState();
        FrameKillTimer(root, kTimerPlayTime);
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        if (r && (r[0] || r[1])) {
            UiNb().ChatReset();
            for (uint32_t code : kChatCodes) FrameSubscribe(root, code);
            FrameSetTimer(root, kTimerPlayTime, 300.0f);
        }
        break;
    }
    case kUiMsgChatLine:
    case kUiMsgChatPair:
    case kUiMsgChatSpeech:
    case kUiMsgChatPlayer: ChatNotice(msg->code, wparam); return 0;
    case kUiMsgRatingStart:
        // The first badge comes after a short delay; RatingTimer then sets the long interval
        // itself.
        FrameKillTimer(root, kTimerRating);
        FrameSetTimer(root, kTimerRating, 1.0f);
        break;
    case kUiMsgRatingStop: FrameKillTimer(root, kTimerRating); break;
    case kUiMsgUrlOpen: UrlRequest(root, reinterpret_cast<const char*>(wparam)); return 0;
    case kUiMsgBase + 0xC8:
    case kUiMsgBase + 0xC9:
    case kUiMsgBase + 0xD5:
    case kUiMsgBase + 0xD6:
    case kUiMsgBase + 0xD7: UiNb().ChatEditHandleA(msg->code, wparam, lparam); return 0;
    case kUiMsgBase + 0x111:
    case kUiMsgBase + 0x120:
    case kUiMsgBase + 0x125: UiNb().ChatEditHandleB(msg->code, wparam, lparam); return 0;
    case kUiMsgLeaveForSelection:
        // The question appears only for a non-zero argument, and the leaving itself waits for code
        // 10 in ChildNotify.
        if (wparam) {
            const FrameId d = MessageDialog(root, kUiRootLeaveConfirm, 0x89000, TextEncode(87737));
            SetText(d, 77, TextEncode(23));
            SetText(d, 73, TextEncode(24));
        }
        return 0;
    case kFrameMsgPostDraw:
        // Unsubscribed first, so that later frames do not take further pictures.
        FrameUnsubscribe(root, kFrameMsgPostDraw);
        UiScreenshotTake();
        break;
    case kFrameMsgScreenSize: ApplyScale(); break;
    case kFrameMsgLayout: Layout(root); break;
    case kFrameMsgTimer: Timer(root, reinterpret_cast<const FrameTimerRecord*>(wparam)); return 0;
    case kFrameMsgKeyDown: KeyDown(root, reinterpret_cast<const FrameKeyMsg*>(wparam)); break;
    case kFrameMsgKeyUp:
        // Releasing the key ends what UiLanguageToggleEnglish began on key down.
        if (const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam); key && key->code == kUiKeyEnglish)
            UiLanguageRestoreBoth();
        break;
    case kFrameMsgChildNotify: ChildNotify(root, reinterpret_cast<const FrameNotifyRecord*>(wparam)); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Runs the rating badge from start to end: attach sets a timer, the timer starts a fade that
// destroys the frame, and RatingTimer makes a new badge at its next turn. Timer 0 here belongs to
// the badge and is separate from the root's timer 0.
intptr_t UiRootRatingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId badge = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach:
        FrameSetTimer(badge, 0, kRatingShown);
        FrameSetMouseFlags(badge, 0, 0xFFFFFFFFu);
        break;
    case kFrameMsgTimer:
        FrameKillTimer(badge, 0);
        FrameFadeAlpha(badge, kFrameFadeDestroy, 1.0f, 0.0f, 0.25f);
        return 0;
    case kFrameMsgDrawContent:
        // The texture is drawn only in the pass whose layer mask contains 0x80, so that several
        // passes do not paint it more than once.
        if (const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam); rec && (rec->layerMask & 0x80))
            UiSkinTexture(badge, rec->frame, kRatingTexture, 256, 128, 7, 0, 7, nullptr);
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Handles the quit menu and the options on the root frame. What it does not consume goes on
// through FrameDefaultProc, so UiRootProc can still see key and child messages.
intptr_t UiRootMenuProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId root = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach:
        // The two lists here must match those in detach; an entry missing there would stay
        // registered after the procedure is gone.
        for (uint32_t key : {kUiActionOptionsInGame, kUiActionOptions, kUiActionQuit}) FrameHotKeyAdd(root, key, 4);
        for (uint32_t code : {uint32_t(kUiMsgLoadingScreen), uint32_t(kUiMsgQuitMenu), uint32_t(kUiMsgOptionsToggle)}) FrameSubscribe(root, code);
        break;
    case kFrameMsgDetach:
        for (uint32_t key : {kUiActionOptionsInGame, kUiActionOptions, kUiActionQuit}) FrameHotKeyRemove(root, key, 4);
        for (uint32_t code : {uint32_t(kUiMsgLoadingScreen), uint32_t(kUiMsgQuitMenu), uint32_t(kUiMsgOptionsToggle)}) FrameUnsubscribe(root, code);
        break;
    case kFrameMsgKeyDown:
        if (const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam)) {
            if (key->code == kUiActionQuit) QuitMenu(root);
            else if (key->code == kUiActionOptions || key->code == kUiActionOptionsInGame) OptionsToggle(root, key->code);
        }
        break;
    case kUiMsgQuitMenu: QuitMenu(root); return 0;
    case kUiMsgOptionsToggle: OptionsToggle(root, kUiActionOptions); return 0;
    case kUiMsgLoadingScreen:
        // Both dialogs close when a loading screen comes up, so neither stays open across the
        // change. The message is then passed on.
        DestroyChild(root, kUiRootQuitMenu);
        DestroyChild(root, kUiRootOptions);
        break;
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam); n && n->childId == kUiRootQuitMenu)
            QuitMenuNotify(root, n);
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
