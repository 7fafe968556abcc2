// StoreFrame: see StoreFrame.h.
#include "Ui/Store/StoreFrame.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Snd/SndMusic.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrWizard.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/Store/StoreAccount.h"
#include "Ui/Store/StoreCheckout.h"
#include "Ui/Store/StoreConfirm.h"
#include "Ui/Store/StoreFile.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StoreNavBar.h"
#include "Ui/Store/StorePhone.h"
#include "Ui/Store/StorePromo.h"
#include "Ui/Store/StorePrice.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Core/LangApi.h"
#include "Ui/Store/StoreTest.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiInterfaceState.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiSpring.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Runs the store as a set of pages over one table of parts. Child notifications reach PageMachine,
// which changes the page history; ShowPage then creates, fades and enables the parts whose mask
// holds the current page. Account, price and order requests leave the frame disabled until a
// posted answer or an error dialog's reply enables it again. The link state carries a login
// through two answers, account first and prices second, so that the customer lands on the payment
// page chosen before. Springs blend the background colour and models towards the theme of the page
// or selected entry.
constexpr const char* kSource = "StoreFrame";
constexpr float kFadeSeconds = 0.25f;
constexpr TextId kPleaseWait = 41250;
// Lies outside every range of EntryThemeGroup, so the page's own theme applies until an entry is
// selected.
constexpr uint32_t kNoTheme = 100;
constexpr uint32_t kModelCount = 5;
constexpr uint32_t kLeaveTheme = 0xF1145736u;
constexpr uint32_t kMusicStateStore = 4;

// The order matters: the model number in a StoreTheme is an index into this list.
constexpr uint32_t kModelFiles[kModelCount] = {193159, 193156, 296983, 272066, 200569};
constexpr uint32_t kModelFlags = 130;
constexpr uint32_t kQuadTexture = 200556;

// kLinkSent lasts from sending a login or new account until the price answer, which uses it to
// tell a fresh login from the opening of the store.
enum StoreLinkState : uint32_t { kNotLinked = 0, kLinkSent = 1, kLinked = 2 };

// The record of message 66: a posted event as the frame system hands it on.
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

// Gives a page's place in a part's mask: page 4 gives 16, so mask 0x30 means pages 4 and 5. The
// page must be a valid one, since a negative shift count has no defined result.
constexpr uint32_t Bit(int32_t page) { return 1u << uint32_t(page); }

// ---- Trivial parts ---------------------------------------------------------------------------

class CStoreLogo : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId text = FrameCreate(m_frame, 0x4300, 0, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(33141)),
                                         nullptr);
        // The logo still draws and takes clicks when its text could not be created.
        if (!text) return;
        FrameSetTextStyle(text, 7);
        Color32 white = 0xFFFFFFFFu;
        FrameSend(text, 74, reinterpret_cast<intptr_t>(&white), 0);
        FrameSend(text, 75, 64, 0);
    }
    void OnDraw(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (rec && (rec->layerMask & 1)) UiSkinTexture(m_frame, rec->client, 134737, 512, 128, 7, 18, 0, nullptr);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (const FrameId text = FrameGetChild(m_frame, 0); rec && text)
            FrameSetRect(text, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
    }
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        // Only button 0 counts. The notification leaves the promotion page or returns from a
        // catalogue page to the start page; on other pages PageMachine ignores it.
        if (!m || m->button != 0) return;
        FrameNotify(m_frame, 6, 0, 0);
        StorePlayClickSound();
    }
};

class CStoreTopBar : public CUiFrame {
public:
    void OnDraw(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (rec && (rec->layerMask & 1)) UiSkinTexture(m_frame, rec->client, 200563, 256, 8, 7, 18, 0, nullptr);
    }
};

intptr_t StoreLogoProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreLogo>(msg, wparam, lparam);
}

intptr_t StoreTopBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreTopBar>(msg, wparam, lparam);
}

// Adds no behaviour of its own: the traits name the text control as base procedure and give it the
// text to show.
intptr_t StoreWarningProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &CtlTextProc;
        *traits->baseArgument = reinterpret_cast<intptr_t>(TextEncode(40542));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The parts whose procedures later pieces of the store provide: an empty frame until then.
intptr_t StoreEmptyPartProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The row number is also the child id of the part, so the rows must keep the order of the
// kStorePart constants. Parts that share a rectangle in the base form have masks without a common
// page: the three back buttons use 0x30, 0x4D and 0x600.
StorePartDef g_parts[kStorePartCount] = {
    {L"BtnCancel", &CrWizardBtnProc<24, kCrWizardBack>, 0x30, 1, 0, false, false, false},
    {L"BtnNext", &CrWizardBtnProc<28, kCrWizardForward>, 0x18, 1, 0, false, true, false},
    {L"BtnPrev", &CrWizardBtnProc<27, kCrWizardBack>, 0x4D, 1, 0, false, false, false},
    {L"BtnShopPrev", &CrWizardBtnProc<27, kCrWizardBack>, 0x600, 1, 0, false, false, false},
    {L"Categories", &StoreCategoryTabsProc, 0x680, 2, 0, false, false, false},
    {L"Checkout", &StoreCheckoutPageProc, 0x1, 0, 0, true, false, true},
    {L"CheckoutNext", &CrWizardBtnProc<37736, kCrWizardForward>, 0x1, 0, 0, false, true, false},
    {L"Confirm", &StoreConfirmPageProc, 0x2, 0, 0, true, false, true},
    {L"CreateLogin", &StoreNewLoginPageProc, 0x4, 0, 0, true, false, true},
    {L"CreateNew", &StoreNewAccountPageProc, 0x8, 0, 0, true, false, true},
    {L"NewNext", &CrWizardBtnProc<28, kCrWizardForward>, 0x4, 0, 0, false, true, false},
    {L"LinkExisting", &StoreLinkAccountPageProc, 0x30, -1, 0, true, false, true},
    {L"LoginNext", &CrWizardBtnProc<28, kCrWizardForward>, 0x20, 1, 0, false, true, false},
    {L"Logo", &StoreLogoProc, 0xFFFFFEFFu, 5, 0, false, false, false},
    {L"PhonePayment", &StorePhonePageProc, 0x40, 1, 0, true, false, false},
    {L"Promo", &StorePromoPageProc, 0x80, 2, 0, true, false, false},
    {L"NavBar", &StoreNavBarProc, 0x780, 4, 0, false, false, false},
    {L"StartPage", &StoreEmptyPartProc, 0x100, 1, 0, true, false, false},
    {L"Store", &StoreEmptyPartProc, 0x600, 0, 0, false, false, false},
    {L"TopBar", &StoreTopBarProc, 0x780, -1, 0, false, false, false},
    {L"Warning", &StoreWarningProc, 0x641, 0, 0, false, false, false},
};

// ---- Themes ----------------------------------------------------------------------------------

struct StoreTheme {
    float red, green, blue;
    uint32_t model;
};

// Indexed by page number, so a new page needs its entry at the matching place.
constexpr StoreTheme kPageThemes[kStorePageCount] = {
    {97, 16, 4, 0}, {22, 66, 95, 4}, {71, 41, 42, 0}, {97, 16, 4, 0}, {153, 51, 0, 0}, {43, 75, 37, 0},
    {153, 51, 0, 0}, {39, 25, 60, 2}, {26, 37, 77, 0}, {22, 66, 95, 1}, {43, 75, 37, 4},
};

// The forms of the store frame, defined in code on a 1024 x 768 screen (form coordinates run
// from the upper left; anchors keep the distance to their edges, opposite anchors stretch). The
// navigation bar's frame reaches down over the room its cart panel slides into.
constexpr uint32_t kL = kFormAnchorLeft, kR = kFormAnchorRight, kT = kFormAnchorTop, kB = kFormAnchorBottom;
const FrameFormControlDef kBaseForm[] = {
    {kStorePartTopBar, 0, 0, 1024, 48, kL | kR | kT, 0, 0},
    {kStorePartLogo, 10, 8, 256, 64, kL | kT, 0, 0},
    {kStorePartNavBar, 300, 8, 714, 467, kR | kT, 0, 0},
    {kStorePartCategories, 10, 88, 300, 40, kL | kT, 0, 0},
    {kStorePartWarning, 200, 740, 624, 24, kL | kR | kB, 0, 0},
    {kStorePartBtnCancel, 20, 706, 160, 32, kL | kB, 0, 0},
    {kStorePartBtnPrev, 20, 706, 160, 32, kL | kB, 0, 0},
    {kStorePartBtnShopPrev, 20, 706, 160, 32, kL | kB, 0, 0},
    {kStorePartBtnNext, 844, 706, 160, 32, kR | kB, 0, 0},
    {kStorePartNewNext, 844, 706, 160, 32, kR | kB, 0, 0},
    {kStorePartLoginNext, 844, 706, 160, 32, kR | kB, 0, 0},
    {kStorePartCheckoutNext, 844, 706, 160, 32, kR | kB, 0, 0},
    {kStorePartStartPage, 10, 138, 1004, 560, kL | kR | kT | kB, 0, 0},
    {kStorePartStore, 10, 138, 1004, 560, kL | kR | kT | kB, 0, 0},
    {kStorePartPromo, 10, 138, 1004, 560, kL | kR | kT | kB, 0, 0},
    {kStorePartConfirm, 262, 178, 500, 440, 0, 0, 0},
};
const FrameFormControlDef kCheckoutForm[] = {{kStorePartCheckout, 100, 88, 824, 610, kL | kR | kT | kB, 0, 0}};
const FrameFormControlDef kCreateForm[] = {
    {kStorePartCreateNew, 212, 88, 600, 610, kT | kB, 0, 0},
    {kStorePartCreateLogin, 212, 88, 600, 610, kT | kB, 0, 0},
};
const FrameFormControlDef kLinkForm[] = {{kStorePartLinkExisting, 262, 198, 500, 400, 0, 0, 0}};
const FrameFormControlDef kPhoneForm[] = {{kStorePartPhonePayment, 10, 88, 1004, 610, kL | kR | kT | kB, 0, 0}};

struct StoreForm {
    const wchar_t* name;
    const FrameFormControlDef* controls;
    uint32_t count;
};
// Takes the count from the array type, so a control added to a form is counted without another
// edit.
template <size_t N>
constexpr StoreForm Form(const wchar_t* name, const FrameFormControlDef (&controls)[N]) {
    return StoreForm{name, controls, uint32_t(N)};
}
const StoreForm kBase = Form(L"Store-Base", kBaseForm);
const StoreForm kCheckout = Form(L"Store-Checkout", kCheckoutForm);
const StoreForm kCreate = Form(L"Store-CreateNew", kCreateForm);
const StoreForm kLink = Form(L"Store-Link", kLinkForm);
const StoreForm kPhone = Form(L"Store-PhonePay", kPhoneForm);
// Indexed by page number; null means that the base form alone places the page's parts.
const StoreForm* const kPageForms[kStorePageCount] = {&kCheckout, nullptr, &kCreate, &kCreate, &kLink, &kLink,
                                                      &kPhone,    nullptr, nullptr, nullptr,  nullptr};

// A page's form holds the base form's controls too, so that one assignment places every part.
void ApplyForm(FrameId frame, const StoreForm& form) {
    static const uint32_t size[2] = {1024, 768};
    // Sixteen base controls and four spare places. The largest page form adds two; the bound in
    // the loop below drops whatever would not fit.
    FrameFormControlDef controls[std::size(kBaseForm) + 4];
    uint32_t n = 0;
    for (const FrameFormControlDef& c : kBaseForm) controls[n++] = c;
    // Compared by address, so that the base controls are not added a second time when the base
    // form itself is applied.
    if (&form != &kBase)
        for (uint32_t i = 0; i < form.count && n < std::size(controls); ++i) controls[n++] = form.controls[i];
    FrameSetFormData(frame, form.name, size, n, controls);
}

struct StoreEntryTheme {
    StoreTheme theme;
    uint32_t music;
};
constexpr StoreEntryTheme kEntryThemes[4] = {
    {{97, 16, 4, 0}, 0xA916DEDAu},
    {{22, 66, 95, 1}, 0x41BDBC26u},
    {{106, 63, 113, 3}, 0x6838B489u},
    {{39, 25, 60, 2}, kLeaveTheme},
};

// The entry-theme group of a store entry (-1: none).
int32_t EntryThemeGroup(uint32_t entry) {
    if (entry <= 6 || entry == 27 || (entry >= 31 && entry <= 36) || (entry >= 43 && entry <= 48)) return 0;
    if ((entry >= 7 && entry <= 13) || entry == 28) return 1;
    if (entry == 14 || entry == 15 || entry == 29) return 2;
    if (entry == 16 || entry == 17) return 3;
    return -1;
}

// ---- The store frame -------------------------------------------------------------------------

class CStoreFrame : public CUiFrame {
public:
    CStoreFrame() : m_history(kStorePageCount, kStorePageLinkExisting) {
        for (UiSpring& c : m_colour) c = UiSpring{1.0f, 0.0f, 0.0f, 0.0f};
        // The blue channel starts at its target of 1 and moves once ApplyTheme sets a page's
        // colour.
        m_colour[2].current = m_colour[2].target = 1.0f;
        for (UiSpring& w : m_weights) w = UiSpring{0.25f, 0.0f, 0.0f, 0.0f};
    }

    void OnCreate(intptr_t argument) override {
        // The argument points to the creation value, which is itself a pointer to the open record.
        // If either is null, the store opens with three zeros.
        const auto* record = argument ? *reinterpret_cast<const StoreOpenRecord* const*>(argument) : nullptr;
        StoreOpenRecord open{0, 0, 0};
        if (record) open = *record;
        m_openingValue = open.openingValue;
        m_openOnPromo = open.openOnPromo;
        StoreCartReset(open.offerFlags);
        for (uint32_t code : {uint32_t(kFrameMsgTimeTick), uint32_t(kFrameMsgLanguage), uint32_t(kFrameMsgUiNotice),
                              uint32_t(kFrameMsgPreDraw), uint32_t(kUiMsgLeaveRequested)})
            FrameSubscribe(m_frame, code);
        // StoreFrameProc must also have a case for each of these messages; without it a broadcast
        // goes to the general window handler and never reaches OnPrivate.
        for (uint32_t code : {StoreMsgCartAdded, StoreMsgShowCatalog, StoreMsgGetCart, StoreMsgEntrySelected,
                              StoreMsgPhoneEntry, StoreMsgBusy, StoreMsgCartRemoved, StoreMsgShowPromo,
                              StoreMsgCartQuantity})
            FrameSubscribe(m_frame, code);
        CreateModels();
        Open();
        CheckLanguage();
    }
    // The file cache and the music state live outside this object and would keep their store
    // contents if they were not reset here.
    void OnDestroy() override {
        CloseModels();
        UiLanguageRestoreBoth();
        StoreFileClear();
        StoreRequestClose();
        SndSetMusicState(kMusicStateStore, kLeaveTheme);
        StoreCartReset(0); // the lines go without a broadcast: the store's frames are going
    }
    void OnUpdate(intptr_t argument) override {
        const float dt = argument ? *reinterpret_cast<const float*>(argument) : 0.0f;
        Step(dt);
    }
    void OnLanguage(intptr_t) override { StoreCartMatchRegion(); }
    // The background quad: none on the promotion and start pages; on the catalogue pages it
    // stops 105 units below the upper edge.
    void OnDraw(intptr_t argument) override {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
        const int32_t page = m_history.GetCurrent();
        if (!d || !(d->layerMask & 1)) return;
        if (page == kStorePagePromo || page == kStorePageStart || !m_history.IsValid(page)) return;
        const float margin = page == kStorePageCatalog0 || page == kStorePageCatalog1 ? 105.0f : 0.0f;
        // Heights count from the lower edge: a client height of 768 on a catalogue page draws the
        // quad up to 663. The bound keeps a very low window from giving a negative height.
        const float top = std::max(0.0f, d->clientHeight - margin);
        UiSkinTexture(m_frame, FrameRect{0, 0, d->clientWidth, top}, kQuadTexture, 256, 256, 7, 0, 0, nullptr);
    }
    // The background: the clear colour, then the background models by their weights, seen from
    // a camera on the x axis.
    void OnCacheRect(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameCustomDrawRecord*>(argument);
        const Color32 clear = ClearColour();
        GrDeviceClear(HGrDevice::None, GrClearTarget | GrClearDepth, &clear);
        const UiNeighbours& nb = UiNb();
        // The clear has already happened, so the theme colour shows even without a model renderer.
        // Returning before the pushes also keeps both transform stacks balanced.
        if (!nb.ModelRender) return;
        GrTransPush(GrStackProjection);
        GrTransPush(GrStackView);
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        FrameSetPerspective(m_frame, 0, 1.3089969f, 1000.0f);
        GrTransLookAt(GrStackView, Vector3{-60.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, -1.0f});
        m_drawList.Truncate(0);
        for (uint32_t i = 0; i < kModelCount; ++i) {
            if (m_models[i] == HModel::None) continue;
            // Entries from this index on were added for model i, so the loop below gives its
            // weight to them and leaves those of earlier models alone.
            const uint32_t before = m_drawList.Count();
            nb.ModelRender(m_models[i], &m_drawList, rec ? rec->step : 0.0f, 0);
            // Weight 1 gives alpha 102 and weight 0.5 gives 51, so even a full model stays
            // translucent. The clamp comes before the conversion because a spring value outside 0
            // to 1 might not fit a byte.
            const auto alpha = uint8_t(std::clamp(m_weights[i].current, 0.0f, 1.0f) * 102.0f);
            for (uint32_t k = before; k < m_drawList.Count(); ++k) GrModelSetAlpha(m_drawList[k], alpha);
        }
        if (m_drawList.Count()) {
            GrModelCaptureTransformsList(m_drawList.Count(), m_drawList.Data());
            GrDeviceDrawModels(HGrDevice::None, m_drawList.Count(), m_drawList.Data(), 0);
        }
        GrTransPop(GrStackProjection, 1);
        GrTransPop(GrStackView, 1);
    }
    // Runs again with every render, which is what polls files still on their way; the cache sends
    // a request only for ids it does not hold. The start page prepares both catalogues, a
    // catalogue page its own.
    void OnRenderBegin(intptr_t) override {
        const int32_t page = m_history.GetCurrent();
        if (page == kStorePageStart) {
            StoreFilePrefetchCatalog(0);
            StoreFilePrefetchCatalog(1);
        } else if (page == kStorePageCatalog0 || page == kStorePageCatalog1) {
            StoreFilePrefetchCatalog(uint32_t(page - kStorePageCatalog0));
        }
    }
    void OnEvent66(intptr_t argument) override {
        const auto* ev = reinterpret_cast<const PostedEvent*>(argument);
        if (!ev) return;
        switch (ev->code) {
        case kGcEventStore: OnAccountAnswer(*ev); break;
        case kGcEventCatalog: OnPriceAnswer(*ev); break;
        case kGcEventCardPayment:
        // Card and phone orders answer with the same record, so one handler serves both.
        case kGcEventPhoneStarted: OnOrderAnswer(*ev); break;
        default: break;
        }
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // Once Close has begun, the parts can still notify during the fade; acting on them would
        // change pages or send requests for a store that is going.
        if (n && !m_closing) PageMachine(*n);
    }

    // ---- Private messages ----
    void OnPrivate(uint32_t code, intptr_t wparam, intptr_t lparam) {
        switch (code) {
        case StoreMsgCartAdded:
        case StoreMsgCartRemoved:
        case StoreMsgCartQuantity: UpdateCheckoutStep(); break;
        case StoreMsgEntrySelected:
            m_themeEntry = uint32_t(wparam);
            // Applied at once, because selecting an entry does not change the page and so does not
            // run ShowPage.
            ApplyTheme();
            break;
        case StoreMsgPhoneEntry:
            // Remembered because a login may come first; OnPriceAnswer reads it to choose the
            // phone page over the checkout page.
            m_paymentRoad = 1;
            PhoneRoad();
            break;
        case StoreMsgBusy:
            FrameEnable(m_frame, 0);
            // Uses the same child id as a card order, so OnOrderAnswer removes the wait text for
            // both.
            PleaseWait(kStoreChildOrderWait, 48);
            break;
        case StoreMsgShowCatalog: {
            if (m_history.GetCurrent() == kStorePagePromo) {
                const int32_t below = m_history.GetPrev();
                // Makes the page below the promotion current first, so that the replacement that
                // follows applies to that page and not to the promotion.
                if (m_history.IsValid(below)) m_history.SetCurrent(below);
            }
            const int32_t catalogue = int32_t(wparam) == 1 ? 1 : 0;
            ReplacePage(kStorePageCatalog0 + catalogue);
            // Needs the new page in place, since the update does nothing on pages other than
            // checkout, start and the catalogues.
            UpdateCheckoutStep();
            FrameBroadcast(StoreMsgCatalogShown, catalogue, 0);
            break;
        }
        case StoreMsgShowPromo:
            m_history.SetCurrent(kStorePagePromo);
            // Going back from the promotion leads to the start page, wherever it was opened from.
            m_history.SetPrevOf(kStorePagePromo, kStorePageStart);
            ShowPage();
            break;
        default: break;
        }
        (void)lparam;
    }

    int32_t Page() const { return m_history.GetCurrent(); }
    Color32 ClearColour() const {
        const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); };
        // Packs alpha, red, green and blue from the high byte down. The theme 97, 16, 4 gives
        // 0xFF611004; the clamp keeps one channel from spilling into the next.
        return Color32(0xFF000000u | byte(m_colour[0].current) << 16 | byte(m_colour[1].current) << 8 |
                       byte(m_colour[2].current));
    }
    void Read(StoreFrameState* out) const {
        out->page = m_history.GetCurrent();
        for (int32_t p = 0; p < kStorePageCount; ++p) {
            out->next[p] = m_history.GetNextOf(p);
            out->prev[p] = m_history.GetPrevOf(p);
        }
        for (int i = 0; i < 3; ++i) out->colour[i] = m_colour[i].current;
        for (uint32_t i = 0; i < kModelCount; ++i) out->weights[i] = m_weights[i].current;
        out->linkState = m_linkState;
        out->paymentRoad = m_paymentRoad;
    }

    void Close() {
        if (m_closing) return;
        m_closing = true;
        // Copied first, because the object and its m_frame may be gone before the last call
        // returns.
        const FrameId frame = m_frame;
        FrameEnable(frame, 0);
        FrameFadeAlpha(frame, kFrameFadeDestroy, FrameGetAlpha(frame), 0.0f, kFadeSeconds);
        FrameNotify(frame, 6, 0, 0); // this object may be gone from here on
    }

private:
    FrameId Part(uint32_t row) const { return FrameGetChild(m_frame, row); }
    // Does nothing when the part has not been created yet. Parts appear only when ShowPage first
    // reaches one of their pages, so a message that must arrive has to follow the page change.
    void SendPart(uint32_t row, uint32_t code, intptr_t wparam, intptr_t lparam) const {
        if (const FrameId part = Part(row)) FrameSend(part, code, wparam, lparam);
    }
    void DestroyChild(uint32_t id) const {
        if (const FrameId child = FrameGetChild(m_frame, id)) FrameDestroy(child);
    }

    void CreateModels() {
        const UiNeighbours& nb = UiNb();
        if (!nb.ModelCreate) return;
        for (uint32_t i = 0; i < kModelCount; ++i) {
            wchar_t name[kFilePackedNameSize];
            FileIdToName(FileId(kModelFiles[i]), name);
            m_models[i] = nb.ModelCreate(name, Vector3{0.0f, 0.0f, 0.0f}, kModelFlags, nullptr);
            // A failed model is logged and its slot stays None; the drawing loop skips it and the
            // store runs on.
            if (m_models[i] == HModel::None)
                LogPrintfA(LogProblem, "StoreFrame: background model %u did not load\n", unsigned(kModelFiles[i]));
        }
    }
    void CloseModels() {
        for (HModel& m : m_models) {
            if (m != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(m)));
            // Emptying the slot keeps a second call from closing the same handle again.
            m = HModel::None;
        }
    }

    void Step(float dt) {
        for (UiSpring& c : m_colour) UiSpringStep(&c, dt);
        for (UiSpring& w : m_weights) UiSpringStep(&w, dt);
    }

    // ---- Page machine ----
    void ShowPage() {
        const int32_t page = m_history.GetCurrent();
        ED_ASSERT(m_history.IsValid(page), kSource, 100);
        if (!m_history.IsValid(page)) return;
        ApplyTheme();
        WipeLeftParts(page);
        const bool hasNext = m_history.GetNext() != -1;
        for (uint32_t row = 0; row < kStorePartCount; ++row) {
            const StorePartDef& def = g_parts[row];
            FrameId part = Part(row);
            if (!(def.pages & Bit(page))) {
                if (part) {
                    // Parts of other pages are faded and disabled but not destroyed, so they keep
                    // what was typed. CreateAccount relies on this to read two pages at once, and
                    // it is why WipeLeftParts has to exist.
                    FrameFadeAlpha(part, 0, FrameGetAlpha(part), 0.0f, kFadeSeconds);
                    FrameEnable(part, 0);
                }
                continue;
            }
            if (part) {
                FrameFadeAlpha(part, 0, FrameGetAlpha(part), 1.0f, kFadeSeconds);
            } else {
                part = FrameCreate(m_frame, def.style, row, def.proc, 0, def.name);
                if (!part) continue;
                FrameSetLayer(part, def.layer);
                FrameFadeAlpha(part, kFrameFadeStartNow, 0.0f, 1.0f, kFadeSeconds);
                if (def.framed) FramePushProc(part, &StorePanelFrameProc, 0);
            }
            // The focus stays put when it is already inside the part. ShowPage also runs when a
            // form becomes complete, and moving the focus then would interrupt typing.
            if (def.focus && !FrameContains(part, FrameGetFocus())) FrameSetFocus(part);
            // A next-step button works only while the history holds a next step; every other
            // visible part is enabled.
            FrameEnable(part, !def.nextStep || hasNext ? 1 : 0);
        }
        if (page == kStorePageLinkExisting || page == kStorePageLinkLogin) FrameBroadcast(StoreMsgLinkShown, 0, 0);
        // Comes after the creation loop, so that parts made just now are placed too.
        ApplyForm(m_frame, kPageForms[page] ? *kPageForms[page] : kBase);
        FrameInvalidate(m_frame);
    }
    // The parts holding card, bank or password data, and the phone number, clear them whenever
    // their page is left.
    void WipeLeftParts(int32_t page) {
        // The history has already moved on when ShowPage runs, so the page being left is kept
        // separately in m_shownPage.
        const int32_t left = m_shownPage;
        m_shownPage = page;
        // The first page has no predecessor, and showing the same page again must not clear a form
        // in use.
        if (left < 0 || left == page) return;
        const auto leaving = [&](uint32_t row) {
            // A part also shown on the new page is not being left: going between the two link
            // pages, which share one part, keeps the login text.
            return (g_parts[row].pages & Bit(left)) && !(g_parts[row].pages & Bit(page)) && Part(row);
        };
        if (leaving(kStorePartCheckout)) SendPart(kStorePartCheckout, kStoreCheckoutWipe, 0, 0);
        if (leaving(kStorePartLinkExisting)) SendPart(kStorePartLinkExisting, kStoreAccountFill, 0, 0);
        if (leaving(kStorePartPhonePayment))
            for (uint32_t form : {uint32_t(kStorePhoneForm0), uint32_t(kStorePhoneForm1)})
                if (const FrameId f = FrameGetChild(Part(kStorePartPhonePayment), form)) FrameSend(f, kStorePhoneFormReset, 0, 0);
        if (leaving(kStorePartCreateLogin)) {
            StoreAccountForm scratch;
            MemZero(&scratch, sizeof scratch);
            // The fill request needs a form to write to; this one is thrown away and wiped before
            // its stack space is released.
            SendPart(kStorePartCreateLogin, kStoreAccountFill, 0, reinterpret_cast<intptr_t>(&scratch));
            MemWipe(&scratch, sizeof scratch);
        }
    }
    void GoBack() {
        if (!m_history.IsValid(m_history.GetPrev())) {
            LogPrintfA(LogProblem, "StoreFrame: no page to go back to from page %d\n", int(m_history.GetCurrent()));
            return;
        }
        const int32_t page = m_history.Back();
        ShowPage();
        // The cart may have changed since the catalogue page was last current, so its next step is
        // worked out again.
        if (page == kStorePageCatalog0 || page == kStorePageCatalog1) UpdateCheckoutStep();
    }
    void GoForward() {
        const int32_t next = m_history.GetNext();
        if (!m_history.IsValid(next)) return; // no next page, or only a request to send
        m_history.Forward();
        ShowPage();
    }
    void ReplacePage(int32_t page) {
        if (m_history.ReplaceCurrent(page)) ShowPage();
    }
    // The early return matters because the forms can report the same state repeatedly; without it
    // each report would run ShowPage again.
    void SetNextStep(int32_t step) {
        if (m_history.GetNext() == step) return;
        m_history.SetNext(step);
        ShowPage();
    }
    void ClearNextStep() {
        if (m_history.GetNext() == -1) return;
        m_history.SetNext(-1);
        ShowPage();
    }

    void ApplyTheme() {
        const int32_t page = m_history.GetCurrent();
        if (!m_history.IsValid(page)) return;
        StoreTheme theme = kPageThemes[page];
        // The start page keeps its own theme. On other pages the group of the selected entry takes
        // precedence over the page: entry 28 gives group 1, with colour 22, 66, 95 and model 1.
        const int32_t group = page == kStorePageStart ? -1 : EntryThemeGroup(m_themeEntry);
        if (group >= 0) {
            theme = kEntryThemes[group].theme;
            // Music changes only with an entry group; without one, whatever plays goes on.
            SndSetMusicState(kMusicStateStore, kEntryThemes[group].music);
        }
        // Only targets are set here. Step moves the current values, so colours and models blend
        // over the following updates.
        m_colour[0].target = theme.red;
        m_colour[1].target = theme.green;
        m_colour[2].target = theme.blue;
        for (uint32_t i = 0; i < kModelCount; ++i) m_weights[i].target = i == theme.model ? 1.0f : 0.0f;
    }

    // Derives the next step from the cart after a change to cart, page or prices. A complete cart
    // leads to checkout, by way of the login page if no account is linked; an incomplete one
    // clears the next step and tells the navigation bar so.
    void UpdateCheckoutStep() {
        const int32_t page = m_history.GetCurrent();
        const bool catalogue = page >= kStorePageStart && page <= kStorePageCatalog1;
        if (page != kStorePageCheckout && !catalogue) return;
        if (StoreCartComplete()) {
            if (page == kStorePageCheckout) {
                // The checkout page already is the destination, so a complete cart only needs a
                // new quote for its changed contents.
                SendPart(kStorePartCheckout, kStoreCheckoutQuote, 0, 0);
                return;
            }
            SendPart(kStorePartNavBar, kStoreNavBarCanCheckout, 1, 0);
            if (m_linkState == kLinked) {
                SetNextStep(kStorePageCheckout);
            } else {
                // The link part is cleared with the next line, so an earlier report of a complete
                // login no longer holds.
                m_loginReady = 0;
                SendPart(kStorePartLinkExisting, kStoreAccountFill, 0, 0);
                SetNextStep(kStorePageLinkExisting);
            }
            return;
        }
        if (page == kStorePageCheckout) {
            // An emptied cart leaves the checkout page. The lines below then clear the next step
            // of the page that has become current.
            if (StoreCartContext().lines.Count() == 0) GoBack();
            SendPart(kStorePartCheckout, kStoreCheckoutQuote, 0, 0);
        }
        ClearNextStep();
        SendPart(kStorePartNavBar, kStoreNavBarCanCheckout, 0, 0);
    }

    void CheckoutRoad() {
        // Overwrites a phone choice made earlier, so that a login on this way ends at the checkout
        // page.
        m_paymentRoad = 0;
        if (m_linkState == kLinked) {
            // GoForward follows the history's next page, so that page must be set first.
            SetNextStep(kStorePageCheckout);
            GoForward();
            // Sent after the page change, because ShowPage creates the checkout part on its first
            // visit.
            SendPart(kStorePartCheckout, kStoreCheckoutQuote, 0, 0);
        } else {
            m_loginReady = 0;
            SetNextStep(kStorePageLinkExisting);
            GoForward();
        }
    }
    void PhoneRoad() {
        if (m_linkState == kLinked) {
            SetNextStep(kStorePagePhonePayment);
        } else {
            m_loginReady = 0;
            SendPart(kStorePartLinkExisting, kStoreAccountFill, 0, 0);
            SetNextStep(kStorePageLinkExisting);
        }
        GoForward();
    }

    // Children from the table carry their row number as id, the dialogs a kStoreChild id. The
    // meaning of a code depends on its sender: 6 is a click from a button, but a readiness report
    // from the checkout page.
    void PageMachine(const FrameNotifyRecord& n) {
        const int32_t page = m_history.GetCurrent();
        const uint32_t code = n.code;
        const intptr_t value = n.wparam;
        switch (n.childId) {
        case kStorePartBtnCancel:
        case kStorePartBtnPrev:
            if (code == 6) {
                GoBack();
                StorePlayClickSound();
            }
            break;
        case kStorePartBtnNext:
            if (code == 6) {
                GoForward();
                StorePlayClickSound();
            }
            break;
        case kStorePartBtnShopPrev:
            if (code == 6) {
                // Goes to the start page whatever the history holds, unlike the two back buttons
                // above.
                ReplacePage(kStorePageStart);
                StorePlayClickSound();
            }
            break;
        case kStorePartCheckout:
            // A hidden checkout part still exists and can notify; its report must not change the
            // next step of another page.
            if (page != kStorePageCheckout) break;
            if (code == 7) CheckoutCancelled();
            else if (code == 6) value ? SetNextStep(kStoreStepReady) : ClearNextStep();
            break;
        case kStorePartCheckoutNext:
            if (code == 6) {
                Order();
                StorePlayClickSound();
            }
            break;
        case kStorePartConfirm:
            if (code == 6) {
                Close();
            } else if (code == 7) {
                // Shopping starts over: the cart is emptied and the next step removed before the
                // start page is shown, and the catalogue then drops its selection.
                StoreCartClear();
                m_history.SetCurrent(kStorePageStart);
                m_history.SetNext(-1);
                ShowPage();
                SendPart(kStorePartStore, kStoreCatalogDropSelection, 0, 0);
            }
            break;
        case kStorePartCreateLogin:
            if (page == kStorePageCreateLogin && code == 6) value ? SetNextStep(kStoreStepReady) : ClearNextStep();
            break;
        case kStorePartCreateNew:
            if (page == kStorePageCreateNew && code == 6) value ? SetNextStep(kStorePageCreateLogin) : ClearNextStep();
            break;
        case kStorePartNewNext:
            if (code == 6) {
                CreateAccount();
                StorePlayClickSound();
            }
            break;
        case kStorePartLinkExisting:
            if (code == 7) {
                // The value tells the two choices apart: nonzero for logging in to an existing
                // account, 0 for creating a new one.
                if (value) {
                    ReplacePage(kStorePageLinkLogin);
                    // The login may have been completed before the customer switched away, so the
                    // last report decides whether the button is enabled.
                    m_loginReady ? SetNextStep(kStoreStepReady) : ClearNextStep();
                } else {
                    ReplacePage(kStorePageLinkExisting);
                    SetNextStep(kStorePageCreateNew);
                }
            } else if (code == 6) {
                m_loginReady = uint32_t(value);
                // A report about the login fields implies the login choice, so the page follows
                // it.
                ReplacePage(kStorePageLinkLogin);
                value ? SetNextStep(kStoreStepReady) : ClearNextStep();
            }
            break;
        case kStorePartLoginNext:
            if (code == 6) {
                LinkLogin();
                StorePlayClickSound();
            }
            break;
        case kStorePartLogo:
        case kStorePartPromo:
            if (code != 6) break;
            if (page == kStorePagePromo) GoBack();
            else if (page == kStorePageCatalog0 || page == kStorePageCatalog1) ReplacePage(kStorePageStart);
            break;
        case kStorePartPhonePayment:
            if (code == 6) {
                GoBack();
                uint32_t status = 0; // the failed quote's status (a refused quote may carry 0)
                if (value) std::memcpy(&status, reinterpret_cast<const void*>(value), 4);
                ErrorDialog(kStoreChildPhoneError, kGcEventPhoneConfirmed, status);
            }
            break;
        case kStorePartNavBar:
            if (code == 70) CheckoutRoad();
            else if (code == 71) Leave();
            break;
        case kStorePartStore:
            // The sender passes a rectangle in lparam, which CartRectFor fills in the sender's own
            // coordinates.
            if (code == 6 && n.lparam) CartRectFor(n.sender, reinterpret_cast<FrameRect*>(n.lparam));
            break;
        case kStoreChildLeaveQuestion:
            if (code == 11) {
                // With the cart empty, the next leave notification closes the store without
                // asking.
                StoreCartClear();
                SendPart(kStorePartNavBar, kStoreNavBarLeaveAgain, 0, 0);
            }
            break;
        case kStoreChildNetWait:
            if (code == 7) Close();
            break;
        case kStoreChildCancelled:
            if (code == 10) Close();
            break;
        case kStoreChildAccountError:
            if (code == 6) {
                // Without an account answer the store cannot go on from the link pages, so
                // dismissing the error closes it. On other pages the customer gets the form back.
                if (page == kStorePageLinkExisting || page == kStorePageLinkLogin) Close();
                else FrameEnable(m_frame, 1);
            } else if (code == 7) {
                // Code 7 repeats the request that belongs to the current page; on the first link
                // page that is the opening request.
                if (page == kStorePageCreateLogin) CreateAccount();
                else if (page == kStorePageLinkExisting) Open();
                else if (page == kStorePageLinkLogin) LinkLogin();
            }
            break;
        case kStoreChildPriceError:
            if (code == 6) Close();
            else if (code == 7) StoreRequestPrices(m_linkState == kLinked);
            break;
        case kStoreChildOrderError:
            // The request disabled the frame, so dismissing the error has to enable it again.
            if (code == 6) FrameEnable(m_frame, 1);
            else if (code == 7) Order();
            break;
        case kStoreChildAccountError11:
            if (code == 6) FrameEnable(m_frame, 1);
            break;
        default: break;
        }
    }

    void CartRectFor(FrameId store, FrameRect* out) const {
        const FrameId bar = Part(kStorePartNavBar);
        if (!bar) return;
        FrameRect r{0, 0, 0, 0};
        FrameSend(bar, kStoreNavBarCartRect, 0, reinterpret_cast<intptr_t>(&r));
        // Only the corner is mapped and the size is kept. A rectangle 20, 10, 60, 40 whose corner
        // maps to 300, 500 becomes 300, 500, 340, 530.
        const FramePoint corner = FrameMapPoint(bar, FramePoint{r.x1, r.y1}, store);
        *out = FrameRect{corner.x, corner.y, corner.x + (r.x2 - r.x1), corner.y + (r.y2 - r.y1)};
    }

    void CheckoutCancelled() {
        // The timed-out page fades behind the message; reply 10 from that dialog closes the store.
        if (const FrameId part = Part(kStorePartCheckout)) FrameFadeAlpha(part, 0, FrameGetAlpha(part), 0.0f, kFadeSeconds);
        const FrameId d = MessageDialog(kStoreChildCancelled, 0x88030, 41252);
        if (d) FrameSend(d, 77, reinterpret_cast<intptr_t>(TextEncode(23)), 0);
    }
    void Leave() {
        // Nothing would be lost with an empty cart, so only a filled one raises the question. Its
        // reply 11 comes back through PageMachine.
        if (StoreCartContext().lines.Count() == 0) {
            Close();
            return;
        }
        const FrameId d = MessageDialog(kStoreChildLeaveQuestion, 0x254030, 38537);
        if (!d) return;
        FrameSend(d, 78, reinterpret_cast<intptr_t>(TextEncode(25)), 0);
        FrameSend(d, 76, reinterpret_cast<intptr_t>(TextEncode(26)), 0);
    }
    FrameId MessageDialog(uint32_t id, uint32_t style, TextId text) const {
        // Removes an earlier dialog with this id first, since replies are told apart by child id
        // alone.
        DestroyChild(id);
        const wchar_t* word = TextEncode(text);
        const FrameId d = FrameCreate(m_frame, style, id, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&word), nullptr);
        if (d) FramePushProc(d, &UiCtlDlgProc, 0);
        return d;
    }
    void PleaseWait(uint32_t id, uint32_t style) const {
        DestroyChild(id);
        const FrameId p = FrameCreate(m_frame, style, id, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(kPleaseWait)),
                                      nullptr);
        if (p) FramePushProc(p, &UiCtlDlgProc, 0);
    }
    void ErrorDialog(uint32_t id, uint32_t event, uint32_t type) const {
        DestroyChild(id);
        // Zeroed so that the dialog finds no stray values in the fields not set here.
        UiErrorRecord record;
        MemZero(&record, sizeof record);
        record.type = type;
        const UiErrorEvent error{event, &record};
        UiErrorDialogCreate(m_frame, id, &error);
    }

    // ---- Requests ----
    void Open() {
        DestroyChild(kStoreChildNetWait);
        DlgNetCancelCreate(m_frame, kStoreChildNetWait);
        StoreRequestOpen(m_openingValue);
    }
    void LinkLogin() {
        // Blocks input until an answer arrives, so that a second click cannot send the request
        // twice.
        FrameEnable(m_frame, 0);
        StoreLinkForm form;
        MemZero(&form, sizeof form);
        SendPart(kStorePartLinkExisting, kStoreLinkFill, 0, reinterpret_cast<intptr_t>(&form));
        PleaseWait(kStoreChildAccountWait, 48);
        StoreLinkSend(&form);
        MemWipe(&form, sizeof form);
        // Stays in force over the account answer, so that OnPriceAnswer knows a login was under
        // way.
        m_linkState = kLinkSent;
    }
    void CreateAccount() {
        FrameEnable(m_frame, 0);
        StoreAccountForm form;
        MemZero(&form, sizeof form);
        SendPart(kStorePartCreateNew, kStoreAccountFill, 0, reinterpret_cast<intptr_t>(&form));
        // Both parts write into one form. The account page is hidden by now, but its part still
        // holds the entered data.
        SendPart(kStorePartCreateLogin, kStoreAccountFill, 0, reinterpret_cast<intptr_t>(&form));
        PleaseWait(kStoreChildAccountWait, 0x8030);
        StoreAccountSend(&form);
        MemWipe(&form, sizeof form);
        m_linkState = kLinkSent;
    }
    void Order() {
        FrameEnable(m_frame, 0);
        StoreOrderForm form;
        MemZero(&form, sizeof form);
        SendPart(kStorePartCheckout, kStoreCheckoutFill, 0, reinterpret_cast<intptr_t>(&form));
        PleaseWait(kStoreChildOrderWait, 48);
        StoreOrderSend(&form);
        // StoreOrderSend wipes the form once the request is queued; this wipe also covers a return
        // without queuing.
        MemWipe(&form, sizeof form);
    }

    // ---- Answers ----
    void OnAccountAnswer(const PostedEvent& ev) {
        DestroyChild(kStoreChildNetWait);
        DestroyChild(kStoreChildAccountWait);
        // A short or empty answer keeps -1, which ends in the general error dialog below.
        int32_t result = -1;
        if (ev.data && ev.size >= 4) std::memcpy(&result, ev.data, 4);
        else LogPrintfA(LogProblem, "StoreFrame: account answer of %u bytes\n", unsigned(ev.size));
        if (result == 0) {
            // After a login the state stays kLinkSent, and OnPriceAnswer sets it to linked once
            // the payment page is shown. On opening, the account counts as linked at once.
            if (m_linkState != kLinkSent) m_linkState = kLinked;
            StoreRequestPrices(1);
        } else if (result == 176) {
            // Result 176 is no error here: the store opens with prices but asks for a login before
            // checkout.
            m_linkState = kNotLinked;
            StoreRequestPrices(0);
        } else if (result == 11) {
            // This result gets its own dialog id, whose only handled reply enables the frame; the
            // general dialog below also handles a retry.
            ErrorDialog(kStoreChildAccountError11, kGcEventStore, 11);
        } else {
            ErrorDialog(kStoreChildAccountError, kGcEventStore, uint32_t(result));
        }
    }
    void OnPriceAnswer(const PostedEvent& ev) {
        if (!ev.data || ev.size < sizeof(GcStoreCatalog)) {
            LogPrintfA(LogProblem, "StoreFrame: price answer of %u bytes\n", unsigned(ev.size));
            ErrorDialog(kStoreChildPriceError, kGcEventCatalog, 0);
            return;
        }
        GcStoreCatalog answer;
        // Copied to a local record, because the event data need not be aligned for it.
        std::memcpy(&answer, ev.data, sizeof answer);
        if (answer.result != 0) {
            ErrorDialog(kStoreChildPriceError, kGcEventCatalog, uint32_t(answer.result));
            return;
        }
        if (!StoreCartSetPrices(answer)) { // refused and logged by the cart
            ErrorDialog(kStoreChildPriceError, kGcEventCatalog, 0);
            return;
        }
        if (m_linkState == kLinkSent) {
            const int32_t page = m_paymentRoad == 1 ? kStorePagePhonePayment : kStorePageCheckout;
            m_history.ReplaceCurrent(page);
            // Going back from the payment page leads to the start page and not to the login just
            // completed.
            m_history.SetPrevOf(page, kStorePageStart);
            ShowPage();
            m_linkState = kLinked;
        } else {
            ReplacePage(kStorePageStart);
        }
        if (m_openOnPromo == 1) {
            // Cleared before the broadcast, so that a later price answer does not open the
            // promotion again.
            m_openOnPromo = 0;
            FrameBroadcast(StoreMsgShowPromo, 0, 0);
        }
        FrameEnable(m_frame, 1);
        // Runs last, with the page and link state settled; on the checkout page it asks for the
        // first quote.
        UpdateCheckoutStep();
    }
    void OnOrderAnswer(const PostedEvent& ev) {
        DestroyChild(kStoreChildOrderWait);
        uint32_t words[9] = {};
        // The answer needs at least nine words, 36 bytes; extra bytes are ignored.
        bool valid = ev.data && ev.size >= sizeof words;
        if (valid) std::memcpy(words, ev.data, sizeof words);
        // Only currency types 0 to 3 are accepted. A larger one is treated like a malformed
        // answer, and the error dialog then gets status 0.
        if (valid && words[2] >= 4) {
            LogPrintfA(LogProblem, "StoreFrame: order answer with currency type %u\n", unsigned(words[2]));
            valid = false;
        } else if (!valid) {
            LogPrintfA(LogProblem, "StoreFrame: order answer of %u bytes\n", unsigned(ev.size));
        }
        if (!valid || words[0] != 0) {
            ErrorDialog(kStoreChildOrderError, kGcEventCardPayment, valid ? words[0] : 0);
            FrameBroadcast(StoreMsgOrderResult, 0, 0);
            return;
        }
        // Shown before the result is sent, because this creates the confirmation part on its first
        // visit.
        ReplacePage(kStorePageConfirm);
        SetNextStep(kStoreStepReady);
        StoreCartQuote result;
        // Only the first nine words come from the answer; the rest of the record is zeroed so that
        // the confirmation page reads no stray values.
        MemZero(&result, sizeof result);
        std::memcpy(&result, words, sizeof words);
        SendPart(kStorePartConfirm, kStoreConfirmSet, 0, reinterpret_cast<intptr_t>(&result));
        StoreCartNotePurchase(words, sizeof words);
        if (UiNb().MissionCliResetContentMasks) UiNb().MissionCliResetContentMasks();
        FrameEnable(m_frame, 1);
        FrameBroadcast(StoreMsgOrderResult, 1, 0);
    }

    void CheckLanguage() {
        const int32_t current = UiLanguageCurrent(0);
        uint32_t reason = 0;
        // An unknown or accepted language needs nothing further.
        if (current < 0 || UiLanguageCheck(uint32_t(current), 0, &reason)) return;
        UiLanguageOverrideDefault();
        // The override applies whatever the reason; only this one is also explained to the player,
        // with the language's name.
        if (reason != kUiLanguageRefusedScreen) return;
        UiMessageBoxCreate(0, 0,
                           TextEncodeParams(40930, kTextParamCoded1, TextEncode(LangGetNameId(uint32_t(current))),
                                            kTextParamEnd),
                           false, false);
    }

    HModel m_models[kModelCount] = {};
    Array<HGrModel> m_drawList;
    UiSpring m_colour[3];
    uint32_t m_openingValue = 0;
    UiSpring m_weights[kModelCount];
    uint32_t m_themeEntry = kNoTheme;
    StoreLinkState m_linkState = kNotLinked;
    // The last completeness reported by the login form, set to 0 whenever a new way to the link
    // page begins.
    uint32_t m_loginReady = 0;
    // 0 leads to the checkout page after a login, 1 to the phone page.
    uint32_t m_paymentRoad = 0;
    uint32_t m_openOnPromo = 0;
    CUiInterfaceState m_history;
    // The page ShowPage last displayed, -1 before the first; WipeLeftParts compares it with the
    // new page.
    int32_t m_shownPage = -1;
    bool m_closing = false;
};

} // namespace

const StorePartDef* StorePartTable() { return g_parts; }

void StoreFrameSetPartProc(uint32_t row, FrameProc proc) {
    ED_ASSERT(row == kStorePartStartPage || row == kStorePartStore, kSource, 101);
    // Takes effect for parts created afterwards, since ShowPage reads the procedure only at
    // creation. Null puts the empty part back.
    if (row == kStorePartStartPage || row == kStorePartStore) g_parts[row].proc = proc ? proc : &StoreEmptyPartProc;
}

intptr_t StoreFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0) {
        switch (msg->code) {
        case kFrameMsgTraits:
            *reinterpret_cast<FrameProcTraits*>(wparam)->style |= 0x80;
            return 0;
        case kFrameMsgCustomDraw:
        case kFrameMsgPreDraw: break; // to the window object's slots below
        // Closes without the question that Leave asks, even with a filled cart.
        case kUiMsgLeaveRequested: UiCtlInstanceGetHandler<CStoreFrame>(msg)->Close(); return 0;
        case kStoreFrameQuery:
            if (auto* out = reinterpret_cast<StoreFrameState*>(lparam)) UiCtlInstanceGetHandler<CStoreFrame>(msg)->Read(out);
            return 0;
        case StoreMsgGetCart:
            // The caller may pass the place for the answer in either parameter; lparam is used
            // when both are given.
            if (lparam) *reinterpret_cast<CStoreShopCart**>(lparam) = &StoreCartContext();
            else if (wparam) *reinterpret_cast<CStoreShopCart**>(wparam) = &StoreCartContext();
            return 0;
        case StoreMsgGetCatalog: {
            const int32_t page = UiCtlInstanceGetHandler<CStoreFrame>(msg)->Page();
            ED_ASSERT(page == kStorePageCatalog0 || page == kStorePageCatalog1, kSource, 102);
            auto* out = reinterpret_cast<int32_t*>(lparam ? lparam : wparam);
            // Gives 0 on the first catalogue page and 1 on the second.
            if (out) *out = page - kStorePageCatalog0;
            return 0;
        }
        case StoreMsgCartAdded:
        case StoreMsgCartRemoved:
        case StoreMsgCartQuantity:
        case StoreMsgEntrySelected:
        case StoreMsgPhoneEntry:
        case StoreMsgBusy:
        case StoreMsgShowCatalog:
        case StoreMsgShowPromo:
            UiCtlInstanceGetHandler<CStoreFrame>(msg)->OnPrivate(msg->code, wparam, lparam);
            return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreFrame>(msg, wparam, lparam);
}

StoreFrameState StoreFrameRead(FrameId store) {
    StoreFrameState state;
    MemZero(&state, sizeof state);
    // The page stays -1 when the given frame is null or not a store frame, which tells that result
    // from page 0.
    state.page = -1;
    if (store && FrameHasProc(store, &StoreFrameProc)) FrameSend(store, kStoreFrameQuery, 0, reinterpret_cast<intptr_t>(&state));
    return state;
}
