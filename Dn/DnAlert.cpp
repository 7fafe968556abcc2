// DnAlert: the message and yes/no boxes with a help link, on the alert copy of the native
// dialog toolkit.
#include "Dn/DnAlert.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Url.h"
#include "Const/ConstText.h"
#include "Dn/DnDlg.h"
#include "Os/OsWindow.h"
#include "Dn/DnTest.h"

namespace {

constexpr uint32_t kBackground = DnRgb(236, 233, 216);
constexpr uint32_t kBlack = DnRgb(0, 0, 0);
constexpr uint32_t kLink = DnRgb(0, 51, 153);
constexpr uint32_t kLinkHover = DnRgb(255, 51, 0);

void* (*s_gameWindow)() = nullptr;
uintptr_t (*s_opener)(uint32_t pageId) = nullptr;
uint32_t s_unattended = 0;

// An unattended run: the box's text goes to the log and the box is not made.
bool LoggedInstead(const char* text, const char* question) {
    if (!s_unattended) return false;
    LogPrintfA(LogProblem, "Alert (nobody at the screen, not shown): %s%s%s\n", text ? text : "",
               question ? " " : "", question ? question : "");
    return true;
}

// The base of both boxes: 600 x 200, no close box, the state and the help page.
class CAlertBox : public CDnDialog {
public:
    explicit CAlertBox(int pageId)
        : CDnDialog(ConstTxtEmbGet(52), 600, 200, false, kDnDialogAlert), m_pageId(pageId) {
        UrlBuild(static_cast<uint32_t>(pageId), sizeof m_link, m_link);
    }

    void OnCommand(uint32_t id) override {
        if (id != 1) return;
        // The link: out of the game's way first, so that the browser can be seen; the box
        // stays open. UrlOpenPage opens only web addresses.
        if (s_gameWindow) {
            if (void* window = s_gameWindow()) OsWindowMinimize(static_cast<OsWindowHandle>(window));
        }
        if (s_opener)
            s_opener(static_cast<uint32_t>(m_pageId));
        else
            UrlOpenPage(static_cast<uint32_t>(m_pageId));
    }

    // Pumps, waiting for each message, while the window exists and no button closed it.
    void Run() {
        Redraw();
        DnDlgCallShowHook(this);
        while (state == 0 && HasWindow() && OsDialogPump(true)) {
        }
    }

    uint32_t state = 0;

protected:
    void Close() {
        OsDialogClose(this);
        state = 1;
    }

    int m_pageId;
    char m_link[512] = {};
};

class CAlertMessage : public CAlertBox {
public:
    CAlertMessage(const char* text, int pageId) : CAlertBox(pageId) {
        AddControls({new CDnFill(0, {0, 0, 600, 200}, kBackground),
                     new CDnLabel(0, {16, 16, 584, 128}, kBlack, kDnTextWrap, text ? text : ""),
                     new CDnButton(2, {262, 167, 338, 190}, kDnCtlInitialDefault | kDnCtlHoverable, kBackground, kBlack,
                                   ConstTxtEmbGet(55)),
                     new CAlertLink(1, {16, 128, 584, 144}, kLink, kLinkHover, 0, m_link)});
    }
    void OnCommand(uint32_t id) override {
        if (id == 2)
            Close();
        else
            CAlertBox::OnCommand(id);
    }
};

class CAlertQuestion : public CAlertBox {
public:
    CAlertQuestion(const char* text, const char* question, int pageId) : CAlertBox(pageId) {
        AddControls({new CDnFill(0, {0, 0, 600, 200}, kBackground),
                     new CDnLabel(0, {16, 16, 584, 96}, kBlack, kDnTextWrap, text ? text : ""),
                     new CDnLabel(0, {16, 128, 584, 144}, kBlack, kDnTextWrap, question ? question : ""),
                     new CDnButton(2, {220, 167, 296, 190}, kDnCtlInitialDefault | kDnCtlHoverable, kBackground, kBlack,
                                   ConstTxtEmbGet(53)),
                     new CDnButton(3, {304, 167, 380, 190}, kDnCtlHoverable, kBackground, kBlack, ConstTxtEmbGet(54)),
                     new CAlertLink(1, {16, 96, 584, 128}, kLink, kLinkHover, 0, m_link)});
    }
    void OnCommand(uint32_t id) override {
        if (id == 2 || id == 3) {
            answer = id == 2 ? 1 : 0;
            Close();
        } else {
            CAlertBox::OnCommand(id);
        }
    }
    int answer = 0;
};

} // namespace

void AlertSetUnattended(uint32_t on) { s_unattended = on ? 1 : 0; }

void AlertSetGameWindowQuery(void* (*query)()) { s_gameWindow = query; }

void AlertTestSetOpener(uintptr_t (*open)(uint32_t pageId)) { s_opener = open; }

void AlertShowMessage(const char* text, int pageId) {
    if (LoggedInstead(text, nullptr)) return;
    CAlertMessage box(text, pageId);
    box.Run();
}

int AlertAskYesNo(const char* text, const char* question, int pageId) {
    if (LoggedInstead(text, question)) return 0;
    CAlertQuestion box(text, question, pageId);
    box.Run();
    return box.answer;
}
