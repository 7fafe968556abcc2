// ActEdit: see ActEdit.h.
//
// Pages: the menu of the account type (15, 18, 19 or 21) or the reset page (13). A radio
// button gives the menu page a next page (2 to 11), which enables Next; Next never leaves the
// page, it opens the account web site. On the reset page, Reset sends the request behind the
// network-wait dialog (child 30 + kind); a refusal with 84 replaces the page by 14, whose next
// page (10) is taken at once and by every press of Next.
#include "Ui/Account/ActEdit.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActCrEmail.h"
#include "Ui/Account/ActCrPage.h"
#include "Ui/Account/ActTest.h"
#include "Ui/Char/CrWizard.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"
#include "Ui/UiInterfaceState.h"

#include <cstring>

namespace {

// Runs the screen from a table of parts, in which a mask of pages says where a part appears. The
// current and next page live in m_state; a handler changes them and then calls Show, which brings
// parts, title and form into line, so a change without Show stays invisible. A password reset goes
// from Reset through the posted event to OnEvent66, with m_resetting marking the wait in between.
// Close starts the fade and sets m_closing, after which child notifications are ignored. The web
// notice is a separate control that asks its parent for the page by notification and keeps a copy.
const char kSource[] = "ActEdit";

constexpr uint32_t kWebMsgPage = 72; // web notice: reply int32_t* the page its parent named
constexpr uint32_t kWebChildTitle = 1;
constexpr uint32_t kNotifyClose = 70;
constexpr uint32_t kNotifyPageQuery = 71;
constexpr uint32_t kResetAnswerChars = 64;
constexpr int32_t kRefusedWebSite = 84;

struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

// One bit for a page number, which must lie between 0 and 31. Pages 13 and 14 give 0x2000 and
// 0x4000, so kResets is 0x6000.
constexpr uint32_t Bit(int32_t page) { return 1u << uint32_t(page); }
constexpr uint32_t kMenus = Bit(kActEditPageMenu) | Bit(kActEditPageMenuCoin) | Bit(kActEditPageMenuCoinOther) |
                            Bit(kActEditPageMenuZuvetta);
constexpr uint32_t kResets = Bit(kActEditPageReset) | Bit(kActEditPageResetWeb);
constexpr uint32_t kAll = kMenus | kResets;

// The Make functions share one signature so that the part table can hold them; the table supplies
// the child id and the name.
FrameId MakeBottomBar(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &ActBottomBarProc, 0, name); }
FrameId MakeCancel(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &CrWizardBtnProc<24, kCrWizardBack>, 0, name); }
FrameId MakeNext(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &CrWizardBtnProc<28, kCrWizardForward>, 0, name); }
FrameId MakeReset(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &CrWizardBtnProc<31, kCrWizardForward>, 0, name); }
FrameId MakeTopBar(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &CrTopBarTextProc, 0, name); }
FrameId MakeWeb(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &AccountEditWebProc, 0, name); }
FrameId MakeExplain(FrameId s, uint32_t id, const wchar_t* name) {
    const FrameId t = ActCrStaticText(s, id, 136, name, 8);
    // The background is pushed onto the finished text frame, so it is skipped when creation
    // failed.
    if (t) FramePushProc(t, &ActWizardBackgroundProc, 8);
    return t;
}
FrameId Radio(FrameId s, uint32_t id, TextId text, const wchar_t* name) {
    return FrameCreate(s, kCtlBtnStyleRadio, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
}
FrameId MakeAccountName(FrameId s, uint32_t id, const wchar_t* name) { return Radio(s, id, 137, name); }
FrameId MakePassword(FrameId s, uint32_t id, const wchar_t* name) { return Radio(s, id, 140, name); }
FrameId MakeAddress(FrameId s, uint32_t id, const wchar_t* name) { return Radio(s, id, 138, name); }
// The name is ignored because the border helper takes just the parent and the id.
FrameId MakeBorder(FrameId s, uint32_t id, const wchar_t*) { return ActCrBorderCreate(s, id); }
FrameId MakeZuvetta(FrameId s, uint32_t id, const wchar_t* name) {
    // This text is set after creation rather than passed as the creation argument.
    const FrameId t = FrameCreate(s, 0, id, &CtlTextMlProc, 0, name);
    if (t) CtlTextMlSetText(t, TextEncode(41047));
    return t;
}

// Reset is enabled whenever the parts are: the request needs nothing typed (it carries the
// logged-in account's name), so tying it to a next page would leave it disabled for good.
const ActPart kParts[] = {
    {kActEditChildBottomBar, L"BottomBar", &MakeBottomBar, kAll, -1, 0, false},
    {kActEditChildCancel, L"BtnCancel", &MakeCancel, kAll, 1, 0, false},
    {kActEditChildNext, L"BtnNext", &MakeNext, kMenus | Bit(kActEditPageResetWeb), 1, kActPartNeedsNext, false},
    {kActEditChildReset, L"BtnReset", &MakeReset, Bit(kActEditPageReset), 1, 0, false},
    {kActEditChildTopBar, L"TopBarText", &MakeTopBar, kAll, 1, 0, false},
    {kActEditChildWeb, L"PasswordReset", &MakeWeb, kResets, 0, kActPartFocus, true},
    {kActEditChildExplain, L"TypeExplainText", &MakeExplain, kMenus, -1, 0, true},
    {kActEditChildAccountName, L"TypeAccountNameBtn", &MakeAccountName, Bit(kActEditPageMenu), 0, 0, false},
    {kActEditChildPassword, L"TypePasswordBtn", &MakePassword, kMenus, 0, 0, false},
    {kActEditChildAddress, L"TypeAddressBtn", &MakeAddress, kMenus, 0, 0, false},
    {kActEditChildBorder, L"Border", &MakeBorder, kMenus, 0, 0, false},
    {kActEditChildZuvetta, L"ZuvettaExplain", &MakeZuvetta, kMenus, 1, 0, false},
};
// Taken from the array, so a new row is counted without further change.
constexpr uint32_t kPartCount = sizeof kParts / sizeof kParts[0];

class CActEdit : public CUiFrame {
public:
    CActEdit() : m_state(kActEditPageCount) {}

    void OnCreate(intptr_t) override {
        // The page must be set before Show, which refuses an invalid one. Account type 9 without
        // the reset style starts on page 18.
        const bool reset = (FrameGetStyle(m_frame) & kActEditStyleReset) != 0;
        m_state.SetCurrent(reset ? kActEditPageReset : ActEditMenuPage(ActCallAccountType()));
        Show();
    }
    // Ends the subscription made by Reset when the screen goes away before the answer.
    void OnDestroy() override { FrameUnsubscribe(m_frame, kFrameMsgUiNotice); }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        // While the screen fades out its children still exist and can notify; the flag keeps them
        // from starting anything new.
        if (!n || m_closing) return;
        const FrameId frame = m_frame;
        const int32_t page = m_state.GetCurrent();
        switch (n->childId) {
        case kActEditChildAccountName:
        case kActEditChildPassword:
        case kActEditChildAddress:
            if (n->code == 6) {
                // Picking the password on page 15 gives 3. Show then finds a next page that is not
                // negative and enables Next.
                const int32_t target = ActEditChoiceTarget(n->childId, page);
                if (target >= 0) {
                    m_state.SetNext(target);
                    Show();
                }
            }
            break;
        case kActEditChildNext:
            if (n->code == 6) TakeNext();
            break;
        // The message box after a successful reset closes the screen just as Cancel does.
        case kActEditChildCancel:
        case kActEditChildDone:
            if (n->code == 6) Close(); // may end this object
            break;
        case kActEditChildReset:
            if (n->code == 6) Reset();
            break;
        case kActEditChildError:
            if (n->code == 6) {
                // Clearing the next page drops the earlier choice, and Show then brings the parts
                // into line with that.
                FrameDestroy(n->sender);
                ActPartsEnable(frame, kParts, kPartCount, 1, false);
                m_state.SetNext(-1);
                Show();
            }
            break;
        case 1:
        case kActEditChildWeb:
            // The reply is written through the sender's pointer during the notification, and the
            // result of 1 marks it as answered.
            if (n->code == kNotifyPageQuery) {
                if (auto* reply = reinterpret_cast<int32_t*>(n->lparam)) *reply = page;
                n->result = 1;
            } else if (n->code == kNotifyClose) {
                Close();
            }
            break;
        default:
            // The network-wait dialog of a request kind: cancelling it cancels that kind.
            if (n->childId >= kActEditChildWait && n->childId < kActEditChildWait + 8 && n->code == 7)
                ActCallCancelRequests(n->childId - kActEditChildWait);
            break;
        }
    }

    void OnEvent66(intptr_t argument) override {
        const auto* ev = reinterpret_cast<const PostedEvent*>(argument);
        // Without a reset under way the event is not for this screen. Clearing the flag lets the
        // user start another reset.
        if (!ev || ev->code != kGcEventAccountText || !m_resetting) return;
        m_resetting = false;
        // The text after the result, cut to its field and always terminated.
        int32_t result = -1;
        wchar_t text[kResetAnswerChars] = {};
        if (ev->data && ev->size >= 4) {
            std::memcpy(&result, ev->data, 4);
            // The size is capped at the 128 bytes of the buffer and rounded down to whole two-byte
            // characters. An event of 15 bytes has 11 after the result, of which 10 are copied,
            // giving 5 characters.
            const uint32_t bytes = ev->size - 4 < sizeof text ? ev->size - 4 : uint32_t(sizeof text);
            std::memcpy(text, static_cast<const uint8_t*>(ev->data) + 4, bytes & ~1u);
        } else {
            LogPrintfA(LogProblem, "ActEdit: reset answer of %u bytes\n", unsigned(ev->size));
        }
        // A text that fills all 64 characters loses its last one here.
        text[kResetAnswerChars - 1] = 0;
        const FrameId frame = m_frame;
        // The wait dialog goes and the parts are enabled before the outcome is shown. Result 1
        // needs nothing more than this.
        Finish(kActEditRequestReset);
        if (result == 0) {
            UiMessageBoxCreate(frame, kActEditChildDone, TextEncodeParams(341, kTextParamStr1, text, kTextParamEnd), true,
                               false);
        } else if (result == 1) {
        } else if (result == kRefusedWebSite) {
            // The next page must be set before the two calls that follow: Show reads it to enable
            // Next, and TakeNext opens the site only for 2 to 11.
            m_state.ReplaceCurrent(kActEditPageResetWeb);
            m_state.SetNext(10);
            Show();
            TakeNext();
        } else {
            // A short answer also ends here, because result is still -1.
            UiErrorRecord record;
            MemZero(&record, sizeof record);
            record.type = uint32_t(result);
            // An error dialog still open from an earlier attempt would hold the child id needed
            // below.
            if (const FrameId old = FrameGetChild(frame, kActEditChildError)) FrameDestroy(old);
            const UiErrorEvent error{kGcEventAccountText, &record};
            UiErrorDialogCreate(frame, kActEditChildError, &error);
        }
    }

    int32_t Page() const { return m_state.GetCurrent(); }

private:
    void Show() {
        const int32_t page = m_state.GetCurrent();
        ED_ASSERT(m_state.IsValid(page), kSource, 100);
        // Repeats the test for the case that the assertion lets execution go on; the page is used
        // as an unsigned number below.
        if (!m_state.IsValid(page)) return;
        ActPartsShow(m_frame, kParts, kPartCount, uint32_t(page), m_state.GetNext() >= 0);
        CrTopBarTextSet(FrameGetChild(m_frame, kActEditChildTopBar), ActEditPageTitle(page));
        // A page without a form keeps the one set before.
        if (const wchar_t* form = ActEditPageForm(page)) ActCrSetForm(m_frame, form);
    }

    // Next leads to the account web site and keeps the page.
    void TakeNext() {
        // No choice is -1 and falls outside the range, so nothing opens.
        const int32_t next = m_state.GetNext();
        if (next >= 2 && next <= 11) UiWebLinkOpen(kActEditWebLink);
    }

    void Reset() {
        // A second press while the answer is pending would create a second wait dialog under the
        // same child id.
        if (m_resetting) return;
        ActPartsEnable(m_frame, kParts, kPartCount, 0, false);
        DlgNetCancelCreate(m_frame, kActEditChildWait + kActEditRequestReset);
        // The subscription and the flag both come before the request: OnEvent66 drops an answer
        // that arrives while the flag is still false.
        FrameSubscribe(m_frame, kFrameMsgUiNotice);
        m_resetting = true;
        wchar_t account[64] = {};
        ActCallGetAccountName(account, 64);
        account[63] = 0;
        ActCallRequestPasswordReset(account);
    }

    void Finish(uint32_t kind) {
        if (const FrameId wait = FrameGetChild(m_frame, kActEditChildWait + kind)) FrameDestroy(wait);
        FrameUnsubscribe(m_frame, kFrameMsgUiNotice);
        // The parts stay disabled while an error dialog is open; closing that dialog enables them.
        if (!FrameGetChild(m_frame, kActEditChildError))
            ActPartsEnable(m_frame, kParts, kPartCount, 1, m_state.GetNext() >= 0);
    }

    void Close() {
        // The flag is set first and the frame id is copied to a local, because the notification at
        // the end may destroy this object. The fade destroys the frame when it has run its 0.25
        // seconds.
        m_closing = true;
        const FrameId frame = m_frame;
        FrameEnable(frame, 0);
        FrameFadeAlpha(frame, kFrameFadeStartNow | kFrameFadeDestroy, 1.0f, 0.0f, kActEditFadeSeconds);
        FrameNotify(frame, 6, 0, 0); // this object may be gone from here on
    }

    CUiInterfaceState m_state;
    // True from Reset until the matching event has been taken.
    bool m_resetting = false;
    // Set once by Close and not cleared again.
    bool m_closing = false;
};

// ---- Web notice -----------------------------------------------------------------------------

class CAccountEditWeb : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId title = FrameCreate(m_frame, 0x24000, kWebChildTitle, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(97913)), L"Title");
        if (title) FrameSetTextStyle(title, 8);
        AskPage();
    }
    void OnShow(intptr_t argument) override {
        if (argument) AskPage();
    }
    // A copy taken on creation and on each showing, not a live value; -1 until the parent has
    // answered.
    int32_t m_page = -1;

private:
    void AskPage() {
        // The address of a local is sent, so the parent has to answer during the call. Without an
        // answer the page becomes -1.
        int32_t page = -1;
        FrameNotify(m_frame, kNotifyPageQuery, 0, reinterpret_cast<intptr_t>(&page));
        m_page = page;
    }
};

} // namespace

// Unlisted types fall back to page 15, so the caller gets a page that has both a form and a title.
int32_t ActEditMenuPage(uint32_t accountType) {
    switch (accountType) {
    case 9: return kActEditPageMenuCoin;
    case 4:
    case 13: return kActEditPageMenuCoinOther;
    case 8: return kActEditPageMenuZuvetta;
    default: return kActEditPageMenu;
    }
}

const wchar_t* ActEditPageForm(int32_t page) {
    switch (page) {
    case kActEditPageReset:
    case kActEditPageResetWeb: return L"ActEdit-Base";
    case kActEditPageMenu: return L"ActEdit-TypeDefault";
    case kActEditPageMenuCoin:
    case kActEditPageMenuCoinOther: return L"ActEdit-TypeVQCoin";
    case kActEditPageMenuZuvetta: return L"ActEdit-TypeZuvetta";
    default: return nullptr;
    }
}

// Pages 18 and 19 share a form but not a title, so the two switches cannot be merged by form.
uint32_t ActEditPageTitle(int32_t page) {
    switch (page) {
    case kActEditPageReset:
    case kActEditPageResetWeb: return 339;
    case kActEditPageMenu: return 149;
    case kActEditPageMenuCoin: return 151;
    case kActEditPageMenuCoinOther: return 150;
    case kActEditPageMenuZuvetta: return 153;
    default: return 0;
    }
}

// The targets lie between 2 and 11, the range TakeNext accepts. On page 21 the password leads to 3
// and the address to 10; on page 18 both lead to 7.
int32_t ActEditChoiceTarget(uint32_t childId, int32_t page) {
    switch (childId) {
    case kActEditChildAccountName: return 11;
    case kActEditChildPassword:
        return page == kActEditPageMenuCoin ? 7 : page == kActEditPageMenuCoinOther ? 6 : 3;
    case kActEditChildAddress:
        return page == kActEditPageMenuCoin        ? 7
               : page == kActEditPageMenuCoinOther ? 6
               : page == kActEditPageMenuZuvetta   ? 10
                                                   : 2;
    default: return -1;
    }
}

intptr_t ActEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ActPagedScreenProc<CActEdit>(msg, wparam, lparam);
}

intptr_t AccountEditWebProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    // Leaves the switch instead of returning, because the instance procedure must see this message
    // too.
    case kFrameMsgCreated: FramePushProc(msg->frame, &ActWizardBackgroundProc, 9); break;
    case kWebMsgPage:
        if (auto* out = reinterpret_cast<int32_t*>(lparam)) *out = UiCtlInstanceGetHandler<CAccountEditWeb>(msg)->m_page;
        return 1;
    default: break;
    }
    return UiCtlInstanceProc<CAccountEditWeb>(msg, wparam, lparam);
}

int32_t ActEditGetPage(FrameId screen) { return ActPagedScreenGetPage(screen, &ActEditProc); }

int32_t ActEditWebGetPage(FrameId notice) {
    int32_t page = -1;
    // The message number has this meaning for this procedure only, so another kind of frame is not
    // asked and gives -1.
    if (notice && FrameHasProc(notice, &AccountEditWebProc))
        FrameSend(notice, kWebMsgPage, 0, reinterpret_cast<intptr_t>(&page));
    return page;
}
