// DnSplash: the splash windows of the start-up update, the installed-copy choice, the error
// window, the repair window and the disc install window.
#include "Dn/DnSplash.h"

#include "Base/rtl/Log.h"
#include "Const/ConstText.h"
#include "Dn/Dn.h"
#include "Dn/DnLocal.h"
#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "In/InFolder.h"
#include "In/InInstall.h"
#include "Net/Fc/Fc.h"
#include "Os/OsKey.h"
#include "Os/OsStr.h"
#include "Dn/DnTest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Builds the start-up windows as pages of fixed controls and steps the two splashes through
// numbered states. The owner calls Update once per turn with the file client's status; it moves
// the state on, changes the page if needed and then runs the dialog pump, where a result of 0 ends
// the program. Button handlers mostly set a state or flag that the next turn or the surrounding
// loop acts on. The choice, error and disc prompts loop by themselves until answered. Values such
// as the bar's live in the controls, so a rebuilt page has to be given them again.
constexpr char kSource[] = "DnSplash.cpp";

// Shared colours.
constexpr uint32_t kGrey70 = DnGrey(70);
constexpr uint32_t kGrey224 = DnGrey(224);
constexpr uint32_t kBlack = DnRgb(0, 0, 0);
constexpr uint32_t kWhite = DnRgb(255, 255, 255);
constexpr uint32_t kButtonFace = DnRgb(212, 208, 200);
// The pattern repeats every four pixels along a row: two columns of 115 grey, then two of 125,
// which gives fine vertical stripes.
constexpr uint32_t kBackground[4] = {DnGrey(115), DnGrey(115), DnGrey(125), DnGrey(125)};

// Control ids.
enum : uint32_t {
    // Ids need to differ only within one dialog: 2, 3 and 4 are progress controls on the update
    // splash but buttons on the install splash. Controls that are not looked up later take 0.
    kIdGlow = 1,
    kIdBar = 5,
    kIdUpdateBar = 2,
    kIdUpdatePhase = 3,
    kIdUpdateFiles = 4,
};

// Test replacements of the installer's calls (null members: the installer's own).
DnSplashInstallHooks s_hooks = {};

const char* Txt(uint32_t n) { return ConstTxtEmbGet(n); }

// Elements every page shares.
CDnControl* Background() { return new CDnPattern(0, {0, 0, 512, 360}, kBackground, 4); }

// The area is exactly 460 x 136, so the wide logo fills it. The 512 x 360 one is larger than the
// area, and CentreRect moves it back inside the window.
CDnControl* Logo() {
    const DnImage& logo = DnImageLogo();
    return new CDnImage(0, CDnDialog::CentreRect({28, 50, 488, 186}, logo.width, logo.height, kDnSplashWidth,
                                                 kDnSplashHeight),
                        logo);
}

CDnControl* Corner() { return new CDnImage(0, {415, 292, 495, 356}, DnImageCorner()); }

// The failure panel: its fill and frame, the label at textRect, the OK button with okId.
void AddFailurePanel(CDnDialog* d, const DnRect& textRect, const char* text, uint32_t okId) {
    // Alpha 240 lets a trace of the page show through. The panel has to be added after the
    // controls it is meant to cover.
    d->AddControls({new CDnFill(0, {32, 158, 480, 294}, DnRgb(128, 64, 64, 240)),
                    new CDnFrame(0, {32, 158, 480, 294}, kBlack),
                    new CDnLabel(0, textRect, kWhite, kDnTextWrap | kDnTextBold, text),
                    new CDnButton(okId, {388, 258, 468, 282}, 0, kButtonFace, kBlack, Txt(13))});
}

// A wide path as ANSI text for a label.
void ToAnsi(const wchar_t* path, char* out, uint32_t size) {
    // Terminated first, so that a null path gives an empty label instead of uninitialised bytes.
    out[0] = 0;
    if (path) OsStrToAnsi(out, path, size);
}

bool FolderCheck(void* owner, uint32_t capacity, const wchar_t* path) {
    if (s_hooks.checkFolder) return s_hooks.checkFolder(owner, capacity, path);
    return InFolderValidate(static_cast<HWND__*>(owner), capacity, path);
}

bool FolderChoose(uint32_t capacity, wchar_t* path) {
    if (s_hooks.chooseFolder) return s_hooks.chooseFolder(capacity, path);
    return InFolderChoose(capacity, path);
}

void RegisteredFolder(uint32_t capacity, wchar_t* out) {
    if (s_hooks.installPath)
        s_hooks.installPath(capacity, out);
    else
        InGetInstallPath(capacity, out);
}

} // namespace

// The struct is copied, so the caller's need not outlive the call. Null clears the members, which
// brings the installer's own calls back.
void DnSplashTestSetInstallHooks(const DnSplashInstallHooks* hooks) { s_hooks = hooks ? *hooks : DnSplashInstallHooks{}; }

// ---- CDnSplash --------------------------------------------------------------------------------

CDnSplash::CDnSplash() : CDnDialog(Txt(52), kDnSplashWidth, kDnSplashHeight, true) {
    // The clock is switched before tracking begins and, in the destructor, switched back after
    // tracking ends, so that the tracker does not compare times taken from two unrelated clocks.
    DnUseProcessClock(1);
    DnTrackBegin(0, 0);
}

CDnSplash::~CDnSplash() {
    DnTrackEnd();
    DnUseProcessClock(0);
}

// The note has no embedded text of its own: it is shown in English.
constexpr char kExeRefusedNote[] =
    "The downloaded update could not be verified and was not started; this version keeps running.";
// This id also marks that the page already carries the note, so no other control on a splash may
// use 7.
constexpr uint32_t kIdRefusedNote = 7;

// The flag outlives the page: ClearControls drops the note, and the page builders put it back
// through AddRefusedNoteToPage. No repaint is forced here, because AddControls marks the dialog
// dirty.
void CDnSplash::ShowExeRefused() {
    if (m_exeRefused) return;
    m_exeRefused = true;
    AddRefusedNoteToPage();
}

void CDnSplash::AddRefusedNote(const DnRect& rect, uint32_t colour) {
    if (m_exeRefused && !FindControlById(kIdRefusedNote))
        AddControls({new CDnLabel(kIdRefusedNote, rect, colour, kDnTextWrap, kExeRefusedNote)});
}

// Measures one unbroken wait. The first turn below kDnSplashConnected stores the time, and a
// single turn at or above it cancels the wait, so the next one starts again from zero. A separate
// flag is kept because 0 is a possible clock reading.
bool CDnSplash::NoServerFor(uint32_t status) {
    if (status >= kDnSplashConnected) {
        m_waiting = false;
        return false;
    }
    const uint32_t now = DnNow();
    if (!m_waiting) {
        m_waiting = true;
        m_waitingSince = now;
    }
    // The unsigned difference stays right when the millisecond clock wraps: a start at 0xFFFFFF00
    // and a now of 0x100 give 512 ms.
    return now - m_waitingSince >= kDnSplashNoServerMs;
}

namespace {
// Callers compare with m_noServerShown first, so the log gets one line per change and not one per
// turn.
void LogNoServer(bool none) {
    if (none)
        LogPrintfA(LogProblem, "No file server answers: the splash says so and offers to quit");
    else
        LogPrintfA(LogInfo, "A file server answers again");
}
} // namespace

// The install splash keeps the installDir pointer and lets the folder chooser write into it, so
// the buffer must outlive the window. The object returned is the caller's to delete.
CDnSplash* DnSplashCreate(int installMode, wchar_t* installDir, uint32_t capacity) {
    if (installMode) {
        ED_ASSERT(installDir != nullptr && capacity != 0, kSource, __LINE__);
        return new CDnInstallSplash(installDir, capacity);
    }
    return new CDnUpdateSplash();
}

// ---- Install splash ---------------------------------------------------------------------------

CDnInstallSplash::CDnInstallSplash(wchar_t* installDir, uint32_t capacity)
    : m_installDir(installDir), m_capacity(capacity) {}

// A page with the bar must be up, since setting data requires the control to exist.
void CDnInstallSplash::SetBar(uint32_t units) { SetControlWord(kIdBar, units); }

// Not on the failure pages, whose panel covers that place.
void CDnInstallSplash::AddRefusedNoteToPage() { AddRefusedNote({60, 262, 410, 296}, kGrey70); }

// Builds the controls but leaves the state, the times and the last bar value alone, so that
// FollowServer can restore the page in the middle of state 1. ShowConnecting adds the reset for a
// fresh start.
void CDnInstallSplash::BuildConnectingPage() {
    ClearControls();
    AddControls({Background(), Logo(), new CDnLabel(0, {60, 298, 502, 326}, kGrey70, kDnTextLarge, Txt(15)),
                 new CDnBar(kIdBar, {80, 330, 404, 334}, kGrey70)});
    m_noServerShown = false;
    AddRefusedNoteToPage();
}

void CDnInstallSplash::ShowConnecting() {
    BuildConnectingPage();
    m_lastBar = 0;
    // Zero means "not begun" for both times; ConnectTick fills them in.
    m_connectStart = 0;
    m_connectedAt = 0;
    m_state = 1;
    Redraw();
}

// Also called after a new folder has been picked: the path label has no id of its own, so
// rebuilding the page is what updates it. OK carries the initial default mark, so Enter accepts
// the folder shown.
void CDnInstallSplash::ShowChooseFolder() {
    char folder[520];
    ToAnsi(m_installDir, folder, sizeof folder);
    ClearControls();
    AddControls({Background(), Logo(), Corner(), new CDnImageShade(0, {0, 214, 512, 298}, DnImageBanner()),
                 new CDnFill(0, {15, 230, 404, 254}, kButtonFace), new CDnFrame(0, {15, 230, 404, 254}, DnGrey(64)),
                 new CDnImage(0, {22, 234, 38, 252}, DnImageFolder()),
                 new CDnLabel(0, {42, 234, 402, 252}, kBlack, 0, folder),
                 new CDnButton(3, {417, 258, 496, 282}, kDnCtlInitialDefault, kButtonFace, kBlack, Txt(13)),
                 new CDnButton(2, {417, 230, 496, 254}, 0, kButtonFace, kBlack, Txt(12))});
    m_state = 2;
    AddRefusedNoteToPage();
    Redraw();
}

void CDnInstallSplash::BuildDownloadingPage() {
    ClearControls();
    AddControls({Background(), Logo(), Corner(),
                 new CDnLabel(0, {60, 298, 502, 326}, kGrey70, kDnTextLarge, Txt(16)),
                 new CDnBar(kIdBar, {80, 330, 404, 334}, kGrey70)});
    m_noServerShown = false;
    AddRefusedNoteToPage();
}

void CDnInstallSplash::ShowDownloading() {
    BuildDownloadingPage();
    m_lastBar = 0;
    // State 3 means that the page is up but the folder is still unchecked. The next Update does
    // the check and goes on to 4 or back to the choice.
    m_state = 3;
    Redraw();
}

// Acts on a change of the answer only, so the panel is added once and the page rebuilt once,
// however many turns the outage lasts.
void CDnInstallSplash::FollowServer(uint32_t status) {
    const bool none = NoServerFor(status);
    if (none == m_noServerShown) return;
    LogNoServer(none);
    if (none) {
        AddFailurePanel(this, {36, 162, 458, 290}, Txt(8), 4);
        m_noServerShown = true;
    } else {
        // The page again as it was, without the notice.
        if (m_state == 1) {
            BuildConnectingPage();
            // Rebuilding the page destroyed the glow control. With the old time left in place,
            // ConnectTick would skip creating it and then set data on a control that does not
            // exist.
            m_connectedAt = 0; // the glow comes again with the connection
        } else {
            BuildDownloadingPage();
        }
        // The new bar starts empty, and the ticks write it only when the value changes, so the
        // last value has to be put back here.
        SetBar(m_lastBar);
    }
    Redraw();
}

void CDnInstallSplash::ShowFailed(uint32_t textId, bool corner) {
    ClearControls();
    m_noServerShown = false;
    AddControls({Background(), Logo()});
    if (corner) AddControls({Corner()});
    AddFailurePanel(this, {36, 162, 458, 290}, Txt(textId), 4);
    // States 5 and 6 both just wait for OK and differ only in the corner picture.
    m_state = corner ? 6 : 5;
    Redraw();
}

void CDnInstallSplash::ShowInstallFailed() { ShowFailed(9, true); }

// Moves the bar by elapsed time, not by real progress, and returns true when the page may be left.
// Even if the server answers at once, the slow bar runs for 750 ms; then it jumps to 4096 and the
// glow starts, and 500 ms later the result is true. The page thus stays for at least 1250 ms.
int CDnInstallSplash::ConnectTick(bool connected) {
    const uint32_t now = DnNow();
    uint32_t units = 0;
    if (connected && m_connectStart != 0 && now - m_connectStart >= 750) {
        if (m_connectedAt == 0) {
            m_connectedAt = now;
            AddControls({Corner(), new CDnGlow(kIdGlow, {415, 292, 495, 356}, kGrey224, DnGrey(106), DnGrey(64))});
        }
        SetControlWord(kIdGlow, (now - m_connectedAt) >> 1);
        units = 4096;
        // The bar now stands still at 4096, so without this request the moving glow would not be
        // redrawn. When the bar does change, its own redraw covers both.
        m_repaintWanted = true;
    } else {
        if (m_connectStart == 0) m_connectStart = now;
        // Fast at first, ever slower: each unit costs 1/1024 more time than the one before.
        uint64_t elapsed = now - m_connectStart;
        if (elapsed * 4096 / 4000 != 0) {
            // b is the price of one unit in 1/4096 ms, but only its whole milliseconds are taken
            // from elapsed. Below 4096 a unit therefore costs nothing: b climbs by 3 per step from
            // 4000 to 4096, which takes 32 units, so 1 ms already gives 33. After 750 ms, the
            // earliest moment of the jump to full, the bar stands at 781 of 4096.
            uint64_t b = 4000;
            while (units < 4096) {
                elapsed -= b >> 12;
                b += b >> 10;
                ++units;
                // Stops when the time left cannot pay for another unit. This also keeps the
                // unsigned elapsed from dropping below zero, as going on implies that at least b
                // >> 12 is left.
                if (elapsed * 4096 / b == 0) break;
            }
        }
    }
    if (units != m_lastBar) {
        m_lastBar = units;
        SetBar(units);
        m_repaintWanted = false;
        Redraw();
    } else if (m_repaintWanted) {
        m_repaintWanted = false;
        Redraw();
    }
    return connected && m_connectedAt != 0 && now - m_connectedAt >= 500;
}

// States: 0 nothing built, 1 connecting, 2 choosing the folder, 3 folder to be checked, 4
// downloading, 5 and 6 failed, 7 end. A status above kDnSplashComplete leads to the failure page
// from 1 and 4; in the other states the status is not looked at.
int CDnInstallSplash::Update(uint32_t status, const FcProgress* progress) {
    switch (m_state) {
    case 0:
        ShowConnecting();
        [[fallthrough]];
    case 1:
        if (status > kDnSplashComplete) {
            ShowFailed(8, false);
            break;
        }
        FollowServer(status);
        if (ConnectTick(status == kDnSplashConnected || status == kDnSplashComplete)) {
            wchar_t registered[260];
            // The registered path only decides whether the player is asked. The folder checked in
            // state 3 is m_installDir in either case.
            registered[0] = 0;
            RegisteredFolder(260, registered);
            if (registered[0] == 0)
                ShowChooseFolder();
            else
                ShowDownloading();
        }
        break;
    case 3:
        if (FolderCheck(OsDialogWindow(this), m_capacity, m_installDir)) {
            ShowDownloading();
            // Has to follow ShowDownloading, which leaves the state at 3; otherwise the folder
            // would be checked again on every turn.
            m_state = 4;
        } else {
            ShowChooseFolder();
        }
        break;
    case 4:
        if (status > kDnSplashComplete) {
            ShowFailed(8, false);
        } else {
            FollowServer(status);
            // A null progress is passed on as all zeros, so the tracker gets a valid struct on
            // every turn.
            const FcProgress none{};
            uint32_t stamp = 0, units = 0, phase = 0, bytes = 0, rate = 0, left = 0;
            DnTrackGetStatus(status, progress ? progress : &none, &stamp, nullptr, &units, &phase, &bytes, &rate,
                             &left);
            if (units != m_lastBar) {
                m_lastBar = units;
                SetBar(units);
                Redraw();
            }
        }
        break;
    case 7:
        return 0;
    default: // 2: the user chooses; 5, 6: waiting for OK
        break;
    }
    if (m_state == 7) return 0;
    // True is passed only in state 2, where nothing but the player's input can move the page on.
    return OsDialogPump(m_state == 2);
}

// Ready means that the folder has passed its check. A failure page leaves state 4 and so withdraws
// it.
int CDnInstallSplash::IsReady() { return m_state == 4 ? 1 : 0; }

void CDnInstallSplash::OnCommand(uint32_t id) {
    switch (id) {
    case 2:
        // When no folder is picked, the page stays as it is, with the old path.
        if (FolderChoose(m_capacity, m_installDir)) ShowChooseFolder();
        break;
    case 3:
        ShowDownloading(); // state 3: the next turn checks the folder
        break;
    case 4:
        // Reached from the no-server notice as well as from the failure pages, as both give their
        // OK button id 4.
        m_state = 7;
        break;
    default:
        break;
    }
}

// ---- Update splash ----------------------------------------------------------------------------

CDnUpdateSplash::CDnUpdateSplash() = default;

namespace {
DnSplashPaintHook s_splashPaintHook = nullptr;
}

void DnSplashSetPaintHook(DnSplashPaintHook hook) { s_splashPaintHook = hook; }

// The base paints first, so the hook works on the finished picture. It receives the percent last
// written to the bar; the row width comes from the paint call, and only the height is asked from
// the window.
void CDnUpdateSplash::OnPaint(uint8_t* pixels, uint32_t width) {
    CDnDialog::OnPaint(pixels, width);
    if (!s_splashPaintHook || !pixels) return;
    uint32_t w = 0, h = 0;
    OsDialogSize(this, &w, &h);
    s_splashPaintHook(m_percent, pixels, width, h);
}

void CDnUpdateSplash::AddRefusedNoteToPage() { AddRefusedNote({28, 284, 484, 318}, kGrey224); }

// The phase and the files-left labels share one rectangle, aligned left and right, so long texts
// would meet in the middle. The bar and the right label start empty, and UpdateProgress has to
// fill them.
void CDnUpdateSplash::ShowProgressPage() {
    ClearControls();
    AddControls({Background(), Logo(), new CDnLabel(kIdUpdatePhase, {28, 234, 484, 254}, kGrey224, kDnTextBold, Txt(14)),
                 new CDnLabel(kIdUpdateFiles, {28, 234, 484, 254}, kGrey224, kDnTextBold | kDnTextRight, ""),
                 new CDnPercentBar(kIdUpdateBar, {28, 254, 484, 278}, kGrey70, kGrey224)});
    AddRefusedNoteToPage();
}

void CDnUpdateSplash::UpdateProgress(uint32_t status, const FcProgress* progress) {
    const FcProgress none{};
    uint32_t stamp = 0, percent = 0, phase = 0, bytes = 0, rate = 0, left = 0;
    DnTrackGetStatus(status, progress ? progress : &none, &stamp, &percent, nullptr, &phase, &bytes, &rate, &left);
    const uint32_t now = DnNow();
    // An unchanged stamp means nothing new to show. A new one still waits until 200 ms have
    // passed, except at 100 percent: 40 percent after 150 ms is skipped, 100 percent after 150 ms
    // is shown at once. The setters below mark the dialog dirty, and the pump repaints it.
    if (m_updatedOnce && ((now - m_lastUpdate < 200 && percent != 100) || stamp == m_lastStamp)) return;
    m_updatedOnce = true;
    m_lastStamp = stamp;
    m_lastUpdate = now;
    SetControlWord(kIdUpdateBar, percent);
    m_percent = percent;
    char line[65];
    DnFormatPhase(phase, bytes, rate, line, sizeof line);
    SetControlText(kIdUpdatePhase, line);
    DnFormatFilesLeft(left, line, sizeof line);
    SetControlText(kIdUpdateFiles, line);
}

// If the no-server panel is already up, it serves as the failure panel too; a second translucent
// one on top would only make the fill denser.
void CDnUpdateSplash::AddFailureControls(uint32_t status) {
    ED_ASSERT(status == kDnSplashFailed, kSource, 920);
    if (!m_noServerShown) AddUnableToConnect();
    m_noServerShown = false;
}

void CDnUpdateSplash::AddUnableToConnect() {
    AddControls({new CDnFill(0, {20, 180, 492, 340}, DnRgb(192, 32, 64, 192)),
                 new CDnFrame(0, {20, 180, 492, 340}, DnRgb(192, 32, 64)),
                 new CDnLabel(0, {24, 184, 470, 334}, DnRgb(255, 255, 224), kDnTextWrap | kDnTextBold, Txt(8)),
                 new CDnButton(6, {400, 308, 484, 332}, kDnCtlInitialDefault, DnRgb(224, 224, 192, 224), DnGrey(32),
                               Txt(13))});
}

// States: 0 nothing built, 1 running, 2 failed and waiting for OK, 3 end. 2 and 3 are tested
// first, so the progress freezes once the update has failed.
int CDnUpdateSplash::Update(uint32_t status, const FcProgress* progress) {
    if (m_state == 2) return OsDialogPump(false);
    if (m_state == 3) return 0;
    if (m_state == 0) {
        ShowProgressPage();
        Redraw();
        m_state = 1;
    }
    UpdateProgress(status, progress);
    if (status > kDnSplashComplete) {
        AddFailureControls(status);
        m_state = 2;
    } else if (const bool none = NoServerFor(status); none != m_noServerShown) {
        // No server answers: the failure panel says so over the progress, and its "OK" ends the
        // program; once one answers the page is as before.
        LogNoServer(none);
        if (none) {
            AddUnableToConnect();
            m_noServerShown = true;
        } else {
            ShowProgressPage();
            m_noServerShown = false;
            // Makes UpdateProgress pass its time and stamp tests, so that the empty bar and labels
            // of the rebuilt page are filled before the redraw.
            m_updatedOnce = false;
            UpdateProgress(status, progress);
        }
        Redraw();
    }
    return OsDialogPump(false);
}

// The no-server notice leaves the state at 1, so it does not withdraw readiness.
int CDnUpdateSplash::IsReady() { return m_state == 1 ? 1 : 0; }

void CDnUpdateSplash::OnCommand(uint32_t id) {
    if (id == 6) m_state = 3;
}

// ---- Installed-copy choice --------------------------------------------------------------------

namespace {

// Shows the installed folder with links 1 to 3, which Run returns as 0 to 2. For an uninstall the
// first link is not created, so 0 cannot be the answer.
class CDnChoiceDialog : public CDnDialog {
public:
    CDnChoiceDialog(const wchar_t* folder, int uninstall) : CDnDialog(Txt(52), kDnSplashWidth, kDnSplashHeight, true) {
        char path[520];
        ToAnsi(folder, path, sizeof path);
        AddControls({Background(), Logo(), new CDnFill(0, {54, 204, 466, 228}, DnRgb(148, 144, 136)),
                     new CDnFrame(0, {54, 204, 466, 228}, DnGrey(64)),
                     new CDnImage(0, {61, 208, 77, 224}, DnImageFolder()),
                     new CDnLabel(0, {81, 208, 464, 226}, kBlack, 0, path),
                     new CDnLabel(0, {54, 180, 502, 204}, kGrey70, kDnTextMedium, Txt(0))});
        if (!uninstall)
            AddControls({new CDnLabel(0, {54, 240, 502, 264}, kGrey70, kDnTextMedium, Txt(1)),
                         new CDnLink(1, {54, 264, 502, 288}, 0, kGrey70, kGrey224, kDnTextMedium, Txt(3))});
        else
            AddControls({new CDnLabel(0, {54, 264, 502, 288}, kGrey70, kDnTextMedium, Txt(1))});
        AddControls({new CDnLink(2, {54, 288, 502, 312}, 0, kGrey70, kGrey224, kDnTextMedium, Txt(4)),
                     new CDnLink(3, {54, 312, 502, 336}, 0, kGrey70, kGrey224, kDnTextMedium, Txt(5))});
    }

    void OnCommand(uint32_t id) override {
        if (id >= 1 && id <= 3) choice = static_cast<int>(id) - 1;
    }

    int Run() {
        while (choice < 0 && HasWindow()) OsDialogPump(true);
        // Closing the window destroys it but not this object, so choice can still be read; without
        // one the result is 3.
        return choice < 0 ? 3 : choice;
    }

    int choice = -1;
};

// Has no close box, so OK is the ordinary way out. The owner's loop also ends if the window is
// gone.
class CDnErrorDialog : public CDnDialog {
public:
    explicit CDnErrorDialog(const char* text) : CDnDialog(Txt(52), kDnSplashWidth, kDnSplashHeight, false) {
        AddControls({Background(), Logo()});
        AddFailurePanel(this, {36, 162, 476, 290}, text ? text : "", 1);
    }
    void OnCommand(uint32_t id) override {
        if (id == 1) state = 1;
    }
    uint32_t state = 0;
};

} // namespace

// The window is painted before the hook sees it, and the hook runs before the loop, so a choice
// made in the hook makes Run return at once.
int DnShowInstallChoice(const wchar_t* installFolder, int uninstall) {
    CDnChoiceDialog d(installFolder, uninstall);
    d.Redraw();
    DnDlgCallShowHook(&d);
    return d.Run();
}

void DnShowError(const char* text) {
    CDnErrorDialog d(text);
    d.Redraw();
    DnDlgCallShowHook(&d);
    while (d.state == 0 && d.HasWindow()) {
        OsDialogPump(false);
        // Tested again after the pump, so that confirming does not cost another 10 ms.
        if (d.state == 0 && d.HasWindow()) ExeSleep(10);
    }
}

// ---- Repair window ----------------------------------------------------------------------------

CDnRepairDialog::CDnRepairDialog() : CDnDialog(Txt(52), kDnSplashWidth, kDnSplashHeight, false) {
    AddControls({Background(), Logo(), new CDnLabel(0, {80, 298, 404, 326}, kGrey70, kDnTextLarge, Txt(7)),
                 new CDnBar(1, {80, 330, 404, 334}, kGrey70)});
}

// Caps the value at the bar's full scale of 4096 and paints at once instead of leaving it to an
// idle turn of the pump.
void CDnRepairDialog::SetProgress(uint32_t units) {
    SetControlWord(1, std::min(units, 4096u));
    Redraw();
}

// ---- Disc window ------------------------------------------------------------------------------

CDnDiscDialog::CDnDiscDialog() : CDnDialog(Txt(52), kDnSplashWidth, kDnSplashHeight, true) {
    // OnCopyProgress spaces its repaints by this clock, which has to run although the event loop
    // is not turning yet.
    DnUseProcessClock(1);
    ShowInstallingPage();
    Redraw();
}

CDnDiscDialog::~CDnDiscDialog() { DnUseProcessClock(0); }

void CDnDiscDialog::ShowInstallingPage() {
    ClearControls();
    AddControls({Background(), Logo(), new CDnLabel(0, {28, 234, 484, 254}, kGrey224, kDnTextBold, Txt(24)),
                 new CDnPercentBar(2, {28, 254, 484, 278}, kGrey70, kGrey224),
                 new CDnLabel(0, {56, 310, 484, 350}, kGrey224, kDnTextWrap | kDnTextBold, Txt(26))});
}

// Just leaves a mark for AskForDisc to poll; one that arrives outside a prompt is dropped when the
// next prompt starts.
void CDnDiscDialog::OnDeviceChange() { m_device = true; }

void CDnDiscDialog::OnCommand(uint32_t id) {
    if (id == 1) m_ok = true;
}

// Lays the prompt over the page from row 230 down, waits, then builds the installing page anew.
// The rebuild destroys the percent bar, so its value is read beforehand and put back afterwards.
int CDnDiscDialog::AskForDisc(uint32_t n) {
    char text[256];
    snprintf(text, sizeof text, Txt(25), static_cast<unsigned>(n));
    const CDnControl* bar = FindControlById(2);
    const uint32_t percent = bar ? bar->DataWord() : 0;
    AddControls({new CDnPattern(0, {0, 230, 512, 360}, kBackground, 4),
                 new CDnLabel(0, {28, 250, 484, 300}, kGrey224, kDnTextLarge | kDnTextWrap, text),
                 new CDnButton(1, {350, 308, 484, 332}, kDnCtlInitialDefault, kGrey70, kGrey224, Txt(13))});
    // Cleared right before the wait, so that a click or device message left from the copy does not
    // answer this prompt.
    m_ok = false;
    m_device = false;
    Redraw();
    DnDlgCallShowHook(this);
    int answer = 0;
    for (;;) {
        // Tested before the window, so an answer still counts if the window has gone in the
        // meantime.
        if (m_ok || m_device) {
            answer = 1;
            break;
        }
        if (!HasWindow()) break;
        OsDialogPump(false);
        if (!m_ok && !m_device && HasWindow()) ExeSleep(10);
    }
    m_device = false;
    ShowInstallingPage();
    if (percent) SetControlWord(2, percent);
    Redraw();
    return answer;
}

// Has to come before the disc's copy, as OnCopyProgress weighs that disc's share with these
// values.
void CDnDiscDialog::SetRange(uint64_t doneBefore, uint64_t discBytes, uint64_t totalBytes) {
    m_doneBefore = doneBefore;
    m_discBytes = discBytes;
    m_totalBytes = totalBytes;
}

void CDnDiscDialog::SetPercent(uint32_t percent) {
    SetControlWord(2, std::min(percent, 100u));
    Redraw();
}

// Only the ratio of done to total counts, so the two need not be in the unit of the other sizes.
// With 500 bytes before, 500 on this disc and 1000 in all, done 1 of 2 gives (250 + 500) / 1000,
// or 75 percent. Zero totals give 0 instead of a division by zero.
uint32_t CDnDiscDialog::PercentOf(uint64_t done, uint64_t total, uint64_t doneBefore, uint64_t discBytes,
                                  uint64_t totalBytes) {
    if (total == 0 || totalBytes == 0) return 0;
    const double share = static_cast<double>(done) / static_cast<double>(total);
    const double v =
        (share * static_cast<double>(discBytes) + static_cast<double>(doneBefore)) / static_cast<double>(totalBytes) * 100.0;
    // The range is settled before the cast, because converting a double that does not fit is
    // undefined. The cast cuts off, so 99.9 shows as 99.
    if (!(v > 0.0)) return 0;
    if (v >= 100.0) return 100;
    return static_cast<uint32_t>(v);
}

// The bar is repainted at most every 500 ms, but the pump runs on every report, so closing the
// window is noticed without waiting for the next repaint.
int CDnDiscDialog::OnCopyProgress(uint64_t done, uint64_t total) {
    const uint32_t now = DnNow();
    if (!m_updatedOnce || now - m_lastUpdate >= 500) {
        m_updatedOnce = true;
        m_lastUpdate = now;
        SetPercent(PercentOf(done, total, m_doneBefore, m_discBytes, m_totalBytes));
    }
    const int alive = OsDialogPump(false);
    // A lost window gives 0 whatever the pump returned, and 0 stops the copy.
    return HasWindow() ? alive : 0;
}
