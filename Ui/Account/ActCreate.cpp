// ActCreate: see ActCreate.h.
//
// Pages and their links (the interface state keeps where Back returns):
//   introduction --(create chosen)--> address --(address complete)--> e-mail
// Next follows a link, Back returns; the e-mail page has no next page: its completeness enables
// Create instead. While the creation request runs every part is disabled; its answer (event 13)
// either reports success (message box, then the address is sent), re-enables the parts
// (cancelled) or shows the error dialog of event 13 (the parts come back when it closes).
#include "Ui/Account/ActCreate.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActCrAddress.h"
#include "Ui/Account/ActCrEmail.h"
#include "Ui/Account/ActCrPage.h"
#include "Ui/Account/ActTest.h"
#include "Ui/Char/CrWizard.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/UiError.h"
#include "Ui/UiInterfaceState.h"

#include <cstring>

namespace {

// Leads the player through an introduction, an address page and an e-mail page, then requests the
// account. Children's notices arrive in CActCreate::OnChildNotify, which changes a page link or a
// flag and calls Show to bring parts, title and form in line. Create reads the e-mail page and
// starts the request; OnEvent66 takes the answer and, on success, sends the address from the page
// that still holds it. The introduction has its own small handler, which only reports the player's
// choice upwards.
const char kSource[] = "ActCreate";

constexpr uint32_t kRequestCreate = 0;
constexpr uint32_t kBannerTexture = 192400;

// A posted event as message 66 hands it on.
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    // May be null or hold fewer than four bytes; OnEvent66 tests both before reading the result.
    const void* data;
};

// The page must lie between 0 and 31. Page 2 gives 4, the bit that ActPartsShow tests by shifting
// the mask right by the page.
constexpr uint32_t Bit(int32_t page) { return 1u << uint32_t(page); }
constexpr uint32_t kAll = Bit(kActCreatePageIntro) | Bit(kActCreatePageAddress) | Bit(kActCreatePageEmail);

// The creators share the signature of ActPart::create, which has no room for a procedure; hence
// one small function per row of kParts.
FrameId MakeAddress(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &ActCrAddressProc, 0, name); }
FrameId MakeEmail(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &ActCrEmailProc, 0, name); }
FrameId MakeIntro(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &ActCreateIntroProc, 0, name); }
FrameId MakeBottomBar(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &ActBottomBarProc, 0, name); }
FrameId MakeCancel(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &CrWizardBtnProc<24, kCrWizardBack>, 0, name); }
FrameId MakeCreate(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &CrWizardBtnProc<447, kCrWizardForward>, 0, name); }
FrameId MakeNext(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &CrWizardBtnProc<28, kCrWizardForward>, 0, name); }
FrameId MakePrev(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &CrWizardBtnProc<27, kCrWizardBack>, 0, name); }
FrameId MakeTopBar(FrameId s, uint32_t id, const wchar_t* name) { return FrameCreate(s, 0, id, &CrTopBarTextProc, 0, name); }

// The Create button is marked as needing a next page although its page has none: on that page
// HasNext answers with the completeness of the e-mail form. The bar lies behind the pages at layer
// -1, the buttons and the title in front at 1.
const ActPart kParts[] = {
    {kActCreateChildAddress, L"Address", &MakeAddress, Bit(kActCreatePageAddress), 0, kActPartFocus, true},
    {kActCreateChildBottomBar, L"BottomBar", &MakeBottomBar, kAll, -1, 0, false},
    {kActCreateChildEmail, L"Email", &MakeEmail, Bit(kActCreatePageEmail), 0, kActPartFocus, true},
    {kActCreateChildCancel, L"BtnCancel", &MakeCancel, Bit(kActCreatePageIntro), 1, 0, false},
    {kActCreateChildCreate, L"BtnCreate", &MakeCreate, Bit(kActCreatePageEmail), 1, kActPartNeedsNext, false},
    {kActCreateChildIntro, L"Login", &MakeIntro, Bit(kActCreatePageIntro), 0, 0, true},
    {kActCreateChildNext, L"BtnNext", &MakeNext, Bit(kActCreatePageIntro) | Bit(kActCreatePageAddress), 1,
     kActPartNeedsNext, false},
    {kActCreateChildPrev, L"BtnPrev", &MakePrev, Bit(kActCreatePageAddress) | Bit(kActCreatePageEmail), 1, 0, false},
    {kActCreateChildTopBar, L"TopBarText", &MakeTopBar, kAll, 1, 0, false},
};
constexpr uint32_t kPartCount = sizeof kParts / sizeof kParts[0];

// Indexed by page number, so the order must follow the page constants.
const TextId kTitles[kActCreatePageCount] = {78, 75, 76};

// Derives what is visible and enabled from m_state and m_emailComplete, while m_requesting and
// m_closing decide which events and notices still count.
class CActCreate : public CUiFrame {
public:
    CActCreate() : m_state(kActCreatePageCount, kActCreatePageIntro) {}

    void OnCreate(intptr_t) override {
        // Both subscriptions are undone in OnDestroy; a new one needs its counterpart there.
        FrameSubscribe(m_frame, kFrameMsgLanguage);
        FrameSubscribe(m_frame, kFrameMsgUiNotice);
        Show();
    }
    void OnDestroy() override {
        FrameUnsubscribe(m_frame, kFrameMsgLanguage);
        FrameUnsubscribe(m_frame, kFrameMsgUiNotice);
    }
    // Show sets the title and the form again; parts that exist are kept, with their contents.
    void OnLanguage(intptr_t) override { Show(); }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // Once Close has run, notices are ignored for the length of the fade, so a second press
        // cannot notify the parent or log out again.
        if (!n || m_closing) return;
        const FrameId frame = m_frame;
        switch (n->childId) {
        case kActCreateChildIntro:
            // Code 8 with value 1 is what CActCreateIntro sends when the choice is made. The link
            // set here is what HasNext reads to enable Next.
            if (n->code == 8 && n->wparam == 1) {
                m_state.SetNextOf(kActCreatePageIntro, kActCreatePageAddress);
                Show();
            }
            break;
        case kActCreateChildAddress:
            if (n->code == 6 || n->code == 7) {
                // The link follows the form: 6 leads to the e-mail page, while 7 stores -1, which
                // makes HasNext false and disables Next again.
                m_state.SetNextOf(kActCreatePageAddress, n->code == 6 ? kActCreatePageEmail : -1);
                Show();
            }
            break;
        case kActCreateChildEmail:
            if (n->code == 6 || n->code == 7) {
                // The last page has no link to set, so its completeness is kept in a flag, which
                // HasNext uses for the Create button.
                m_emailComplete = n->code == 6;
                Show();
            }
            break;
        case kActCreateChildNext:
            // The link is tested here as well, so moving on does not depend on the button's
            // enabled state alone.
            if (n->code == 6 && m_state.GetNext() >= 0) {
                m_state.Forward();
                Show();
            }
            break;
        case kActCreateChildPrev:
            if (n->code == 6 && m_state.GetPrev() >= 0) {
                m_state.Back();
                Show();
            }
            break;
        case kActCreateChildCancel:
        case kActCreateChildDone:
            if (n->code == 6) Close(); // may end this object
            break;
        case kActCreateChildCreate:
            if (n->code == 6) Create();
            break;
        case kActCreateChildWait:
            // The parts are not enabled here. The request counts as running until its answer
            // arrives, and OnEvent66 then enables them for result 1.
            if (n->code == 7) ActCallCancelRequests(kRequestCreate);
            break;
        case kActCreateChildError:
            if (n->code == 6) {
                FrameDestroy(n->sender);
                // HasNext is asked again, so Create comes back enabled only if the e-mail form is
                // complete.
                ActPartsEnable(frame, kParts, kPartCount, 1, HasNext());
            }
            break;
        default: break;
        }
    }

    void OnEvent66(intptr_t argument) override {
        const auto* ev = reinterpret_cast<const PostedEvent*>(argument);
        // An answer counts only while a request from Create is running, which also drops a second
        // answer to the same request.
        if (!ev || ev->code != kGcEventAccountCreated || !m_requesting) return;
        m_requesting = false;
        const FrameId frame = m_frame;
        if (const FrameId wait = FrameGetChild(frame, kActCreateChildWait)) FrameDestroy(wait);
        // Stays -1 when the answer is too short to read. That is neither success (0) nor cancelled
        // (1), so it ends in the error dialog with type 0xFFFFFFFF.
        int32_t result = -1;
        // Copied byte by byte because nothing here promises that the data is aligned for an
        // int32_t.
        if (ev->data && ev->size >= 4) std::memcpy(&result, ev->data, 4);
        else LogPrintfA(LogProblem, "ActCreate: creation answer of %u bytes\n", unsigned(ev->size));
        if (result == 0) {
            // The parts stay disabled behind the box. Its code 6 arrives as kActCreateChildDone
            // and closes the wizard.
            UiMessageBoxCreate(frame, kActCreateChildDone, TextEncode(298), true, false);
            SendAddress();
            return;
        }
        if (result == 1) {
            ActPartsEnable(frame, kParts, kPartCount, 1, HasNext());
            return;
        }
        UiErrorRecord record;
        MemZero(&record, sizeof record);
        record.type = uint32_t(result);
        // Frees the child id for the new dialog, so FrameGetChild cannot find an old one under it.
        if (const FrameId old = FrameGetChild(frame, kActCreateChildError)) FrameDestroy(old);
        const UiErrorEvent error{kGcEventAccountCreated, &record};
        UiErrorDialogCreate(frame, kActCreateChildError, &error);
    }

    int32_t Page() const { return m_state.GetCurrent(); }

private:
    bool HasNext() const {
        return m_state.GetCurrent() == kActCreatePageEmail ? m_emailComplete : m_state.GetNext() >= 0;
    }

    // Parts come first: the title needs the top bar, which the first call creates, and the form is
    // assigned again because parts may just have been added.
    void Show() {
        const int32_t page = m_state.GetCurrent();
        ED_ASSERT(m_state.IsValid(page), kSource, 100);
        if (!m_state.IsValid(page)) return;
        ActPartsShow(m_frame, kParts, kPartCount, uint32_t(page), HasNext());
        CrTopBarTextSet(FrameGetChild(m_frame, kActCreateChildTopBar), kTitles[page]);
        ActCrSetForm(m_frame, L"ActCreate-Base");
    }

    void Create() {
        // Keeps a second press from starting another request before the first is answered.
        if (m_requesting) return;
        const FrameId email = FrameGetChild(m_frame, kActCreateChildEmail);
        if (!email) return;
        ActPartsEnable(m_frame, kParts, kPartCount, 0, HasNext());
        // Set before the request goes out, because OnEvent66 drops any answer while it is false.
        m_requesting = true;
        DlgNetCancelCreate(m_frame, kActCreateChildWait);
        AccountPassword typed;
        // If the page does not fill the record, both texts are still valid empty strings.
        MemZero(&typed, sizeof typed);
        FrameSend(email, kActCrMsgRead, 0, reinterpret_cast<intptr_t>(&typed));
        ActCallCreateAccount(typed.email, typed.password);
        // The password copy exists only between the read message and this point.
        MemWipe(&typed, sizeof typed);
    }

    // The address of the new account, read from the address page.
    void SendAddress() {
        // The address page is hidden at this time but still exists, since ActPartsShow does not
        // destroy parts. Its boxes are therefore the only store of the address that the wizard
        // needs.
        const FrameId page = FrameGetChild(m_frame, kActCreateChildAddress);
        if (!page) {
            LogPrintfA(LogProblem, "ActCreate: no address page to send the address from\n");
            return;
        }
        AccountAddress a;
        MemZero(&a, sizeof a);
        FrameSend(page, kActCrMsgRead, 0, reinterpret_cast<intptr_t>(&a));
        // The order of the seven texts is what ActCallSetAccountAddress receives. The pointers
        // lead into a, which is wiped right after the call.
        const wchar_t* const texts[7] = {a.firstName, a.lastName, a.address1, a.address2, a.postal, a.city, a.country};
        ActCallSetAccountAddress(texts);
        MemWipe(&a, sizeof a);
    }

    // Fades out, tells the parent and logs out; the wizard goes when the fade ends (or sooner,
    // when the parent destroys it).
    void Close() {
        // Set before anything else, so notices sent during the steps below are already ignored.
        m_closing = true;
        const FrameId frame = m_frame;
        FrameEnable(frame, 0);
        FrameFadeAlpha(frame, kFrameFadeStartNow | kFrameFadeDestroy, 1.0f, 0.0f, kActCreateFadeSeconds);
        FrameNotify(frame, 6, 0, 0); // this object may be gone from here on
        // Touches no member, which is required because the parent may have destroyed the wizard
        // during FrameNotify.
        ActCallLogout();
    }

    CUiInterfaceState m_state;
    // Last completeness reported by the e-mail page; it outlasts a trip back to the address page.
    bool m_emailComplete = false;
    // True from Create until OnEvent66 accepts the answer, including the time after the player has
    // asked to cancel.
    bool m_requesting = false;
    bool m_closing = false;
};

// ---- Introduction page ----------------------------------------------------------------------

class CActCreateIntro : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId page = m_frame;
        const FrameId border = FrameCreate(page, 0, kActCreateIntroChildBorder, &CtlDefContainerProc, 0, L"BorderCreate");
        if (border) FramePushProc(border, &UiPanelSkinProc, kUiPanelPlain);
        // Created as a radio button: its code 7 is what OnChildNotify below translates for the
        // wizard.
        FrameCreate(page, kCtlBtnStyleRadio, kActCreateIntroChildChoose, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(162)), L"BtnCreate");
        ActCrStaticText(page, kActCreateIntroChildHeader, 160, L"Header", 8);
        const FrameId banner = FrameCreate(page, 0, kActCreateIntroChildBanner, &CtlImgProc, 0, L"ImgBanner");
        if (banner) {
            FrameSetLayer(banner, 1);
            Banner(banner);
        }
        ActCrSetForm(page, L"ActCreate-CreateLogin");
    }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // Passes the choice on as code 8 with value 1, the pair CActCreate waits for before it
        // links the address page.
        if (n && n->childId == kActCreateIntroChildChoose && n->code == 7) FrameNotify(m_frame, 8, 1, 0);
    }

private:
    static void Banner(FrameId banner) {
        // Without the file the banner stays an empty control; the page works on and the gap is
        // logged.
        if (!FileExistsId(HArchive::None, FileId(kBannerTexture), 0)) {
            LogPrintfA(LogProblem, "ActCreate: banner picture %u is missing\n", unsigned(kBannerTexture));
            return;
        }
        HGrTexture texture = GrTextureCreateFromFile(UiFileName(kBannerTexture), 48);
        if (texture == HGrTexture::None) return;
        const uint32_t op = 7, second = 26;
        const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &second, nullptr, nullptr, 0x3E0, 0);
        // Closed before the material is tested, so the texture handle is given up on both paths.
        // The material handle likewise goes once the control has been given the image.
        GrTextureClose(texture);
        if (material == HGrMaterial::None) return;
        const float window[2] = {1.0f, 1.0f}, origin[2] = {0.0f, 0.0f}, natural[2] = {512.0f, 64.0f};
        CtlImgSetImage(banner, material, window, origin, natural);
        GrMaterialClose(material);
    }
};

} // namespace

// The shared template answers message 70 with CActCreate::Page and passes the other messages it
// does not handle to the handler.
intptr_t ActCreateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ActPagedScreenProc<CActCreate>(msg, wparam, lparam);
}

intptr_t ActCreateIntroProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    // Names the container control as the base procedure, so the page builds on it without pushing
    // it separately.
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    default: break;
    }
    return UiCtlInstanceProc<CActCreateIntro>(msg, wparam, lparam);
}

// ActCreateProc serves as the mark of a wizard frame: a frame without it gives -1 and is not sent
// the query.
int32_t ActCreateGetPage(FrameId wizard) { return ActPagedScreenGetPage(wizard, &ActCreateProc); }
