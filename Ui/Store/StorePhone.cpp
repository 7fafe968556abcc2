// StorePhone: see StorePhone.h.
#include "Ui/Store/StorePhone.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Url.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StorePrice.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreTest.h"
#include "Ui/UiSpring.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Runs payment by phone: a page offers two tiles, asks the server for a quote on the chosen one
// and slides in the form that takes the phone number. Choose sends the request and disables the
// page; OnEvent66 enables it again, checks the quote and gives it to the form. The form's Pay
// notifies the page with the number, and the page passes it to StoreRequestPhonePay. The page's
// m_kind selects the form and the request flag, and m_springs holds the positions that
// OnRenderBegin applies. Start must run before another choice is accepted.
constexpr float kSpringSeconds = 0.25f;
constexpr float kFormWidth = 575.0f;
constexpr float kFormHeight = 406.0f;
constexpr uint32_t kProductCodeMax = 77;
constexpr TextId kPleaseWait = 41250;

// The partner's secure site; no outside input can change it.
constexpr const char* kPartnerHost = "https://secure.phonebill-partner.example/";
// Indexed directly by StorePhoneLink, so the order has to follow that enum.
const char* const kLinkPaths[3] = {"terms.aspx", "privacy.aspx", "support.aspx"};
// The partner's page numbers by table row and phone index (0: none).
constexpr uint32_t kPaywinIds[3][8] = {
    {922, 921, 0, 0, 0, 0, 0, 0},
    {912, 911, 2102, 2122, 2124, 2126, 2128, 2130},
    {942, 941, 2105, 2123, 2125, 2127, 2129, 2131},
};

// While this is null, partner pages open through UrlOpenA.
StoreUrlOpener g_opener = nullptr;

// Builds the address with StorePhoneLinkText and opens it. A negative index (an entry that has no
// phone index) or a 0 in the table ends in a log line and nothing is opened.
void OpenPartnerLink(StorePhoneLink link, uint32_t row, int32_t index) {
    char url[160] = {};
    if (index < 0 || StorePhoneLinkText(link, row, uint32_t(index), url, sizeof url) == 0) {
        LogPrintfA(LogProblem, "StorePhone: no partner page %u for row %u, phone index %d\n", unsigned(link),
                   unsigned(row), int(index));
        return;
    }
    if (std::strncmp(url, "https://", 8) != 0 || !UrlIsWebAddressA(url)) {
        LogPrintfA(LogProblem, "StorePhone: partner page %u is not a secure web address\n", unsigned(link));
        return;
    }
    if (g_opener) g_opener(url);
    else UrlOpenA(url);
}

// CtlTextMlProc is given the address of the coded string, while CtlTextProc elsewhere is given the
// string itself. Text id 0 creates an empty control that message 81 fills later, and style 0 keeps
// the control's default style.
FrameId MarkedText(FrameId parent, uint32_t id, TextId text, uint32_t textStyle) {
    const CodedString coded = text ? TextEncode(text) : nullptr;
    const FrameId t = FrameCreate(parent, kStoreKitRelayout, id, &CtlTextMlProc,
                                  coded ? reinterpret_cast<intptr_t>(&coded) : 0, nullptr);
    if (t && textStyle) FrameSetTextStyle(t, textStyle);
    return t;
}

// ---- Tile ------------------------------------------------------------------------------------

class CStorePhoneTile : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points at the creation parameter, here the kind (0 or 1) that the page
        // passed to FrameCreate.
        m_kind = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        FramePushProc(m_frame, &StorePanelFrameProc, 0);
        FramePushProc(m_frame, &StoreHoverFrameProc, 0);
        StoreKitImage(m_frame, 0, m_kind == 0 ? 329731 : 329733, 128, 128);
        StoreKitText(m_frame, 1, 0x4000, m_kind == 0 ? 71949 : 71950);
        FrameCreate(m_frame, kStoreKitRelayout | 0x4000, 2, &StorePriceLabelProc, 0, nullptr);
    }
    // Reacts to button 0 only. The page tells the tiles apart by the child id of the notification,
    // not by the kind sent along.
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0) return;
        FrameNotify(m_frame, 7, m_kind, 0);
        FrameInvalidate(m_frame);
        StorePlayClickSound();
    }
    // Coordinates grow upward, so the price sits at the bottom, the text above it and the square
    // picture 20 below the top edge. At width 128 the picture's side is 88; in a client area 200
    // tall it starts at y 200 - 20 - 88 = 92.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = StoreKitHalfFont(m_frame);
        const float w = rec->clientWidth;
        const FrameSize price = Size(2, w), text = Size(1, w);
        if (const FrameId c = FrameGetChild(m_frame, 0))
            FrameSetRect(c, FramePoint{20, rec->clientHeight - 20 - (w - 40)}, FrameSize{std::max(1.0f, w - 40), std::max(1.0f, w - 40)});
        if (const FrameId c = FrameGetChild(m_frame, 2)) FrameSetRect(c, FramePoint{0, h}, FrameSize{w, price.h});
        if (const FrameId c = FrameGetChild(m_frame, 1)) FrameSetRect(c, FramePoint{0, 2 * h + price.h}, FrameSize{w, text.h});
    }
    // The width is fixed at 128. With a half font of 8, a text height of 16 and a price height of
    // 20, the answer is 128 + 16 + 20 + 24 = 188 tall.
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        *q->answer = FrameSize{128, 128 + Size(1, 128).h + Size(2, 128).h + 3 * StoreKitHalfFont(m_frame)};
    }
    void Price(const StorePriceRecord* record) const {
        if (const FrameId label = FrameGetChild(m_frame, 2))
            FrameSend(label, kStorePriceLabelSet, 0, reinterpret_cast<intptr_t>(record));
    }

private:
    // A missing child measures 0 by 0, so the layout closes up instead of failing.
    FrameSize Size(uint32_t id, float width) const {
        const FrameId c = FrameGetChild(m_frame, id);
        return c ? FrameCalcSize(c, FrameSize{width, 0}) : FrameSize{0, 0};
    }
    uint32_t m_kind = 0;
};

// ---- Help dialog -----------------------------------------------------------------------------

constexpr TextId kHelpCaptions[6] = {63377, 63426, 63427, 63433, 63434, 63435};

// Shows six help pictures with captions in two rows of three, and a button that closes the dialog.
// Pictures have child ids 0 to 5, captions 7 to 12 (picture id + 7) and the button 14; creation,
// layout and measuring all rely on this numbering.
class CStorePhoneHelpDialog : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The creation parameter is itself the name pointer, so the argument is a pointer to that
        // pointer. Null is allowed and becomes an empty name in the first caption.
        const wchar_t* partner = argument ? *reinterpret_cast<const wchar_t* const*>(argument) : nullptr;
        FramePushProc(m_frame, &UiCtlDlgProc, 0);
        const HGrMaterial material = StoreMaterialCreate(UiFileName(327195), 0);
        for (uint32_t i = 0; i < 6; ++i) {
            // The six pictures lie side by side in one texture of 512 by 64, 83 wide and 60 high.
            // Picture 2 starts at 166 / 512, and the last one ends at 498.
            const CtlImgImage image{material, {83.0f / 512.0f, 60.0f / 64.0f}, {83.0f * float(i) / 512.0f, 0}, {83, 60}};
            FrameCreate(m_frame, kStoreKitRelayout, i, &CtlImgProc,
                        reinterpret_cast<intptr_t>(material != HGrMaterial::None ? &image : nullptr), nullptr);
            const CodedString caption = i == 0 ? TextEncodeParams(kHelpCaptions[0], kTextParamStr1, partner ? partner : L"",
                                                                  kTextParamEnd)
                                               : TextEncode(kHelpCaptions[i]);
            FrameCreate(m_frame, kStoreKitRelayout | 0x4000, 7 + i, &CtlTextProc, reinterpret_cast<intptr_t>(caption), nullptr);
        }
        // The images share one material, so it is closed once, after the loop has created the last
        // of them.
        if (material != HGrMaterial::None) GrMaterialClose(material);
        const FrameId button = FrameCreate(m_frame, 0x26300, 14, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(40)), nullptr);
        if (button) FrameProcSetFlags(button, &UiCtlBtnProc, 2, 0);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->childId != 14 || n->code != 6) return;
        StorePlayClickSound();
        // The dialog is destroyed by the fade, not at once. Until then it is still a child of the
        // form, so Help does not create a second one.
        FrameFadeAlpha(m_frame, kFrameFadeDestroy, 1.0f, 0.0f, kSpringSeconds);
    }
    // Places the rows from the top down and the button at the bottom right. With a half font of 8
    // the columns start at 8, 174 and 340, and the last one ends at 490, which leaves 8 of the 498
    // that OnSizeQuery asks for.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = StoreKitHalfFont(m_frame);
        float top = rec->clientHeight;
        for (uint32_t row = 0; row < 2; ++row) {
            float tallest = 0;
            for (uint32_t col = 0; col < 3; ++col) {
                const uint32_t i = row * 3 + col;
                const float x = h + float(col) * (150 + 2 * h);
                const FrameSize img = Size(i, 150), cap = Size(7 + i, 150);
                Place(i, x + (150 - img.w) / 2, top - img.h, img);
                Place(7 + i, x, top - img.h - h - cap.h, FrameSize{150, cap.h});
                // The tallest picture and caption pair sets the row height, so a caption that
                // wraps to more lines pushes the whole next row down.
                tallest = std::max(tallest, img.h + h + cap.h);
            }
            top -= tallest + 2 * h;
        }
        const FrameSize b = Size(14, rec->clientWidth);
        Place(14, rec->clientWidth - b.w - h, h, b);
    }
    // Repeats the arithmetic of OnLayout, so the two must change together. With a half font of 8,
    // rows 100 tall and a button of 24, the height is 16 + 2 * 116 + 24 = 272.
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float h = StoreKitHalfFont(m_frame);
        float height = 2 * h;
        for (uint32_t row = 0; row < 2; ++row) {
            float tallest = 0;
            for (uint32_t col = 0; col < 3; ++col)
                tallest = std::max(tallest, Size(row * 3 + col, 150).h + h + Size(7 + row * 3 + col, 150).h);
            height += tallest + 2 * h;
        }
        *q->answer = FrameSize{450 + 6 * h, height + Size(14, 450).h};
    }

private:
    FrameSize Size(uint32_t id, float width) const {
        const FrameId c = FrameGetChild(m_frame, id);
        return c ? FrameCalcSize(c, FrameSize{width, 0}) : FrameSize{0, 0};
    }
    void Place(uint32_t id, float x, float y, FrameSize s) const {
        if (const FrameId c = FrameGetChild(m_frame, id)) FrameSetRect(c, FramePoint{x, y}, s);
    }
};

// ---- Form ------------------------------------------------------------------------------------

class CStorePhoneForm : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        m_kind = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        FrameCreate(m_frame, 0x20300, kStorePhoneFormPay, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(31)), nullptr);
        const FrameId edit = FrameCreate(m_frame, 0x800300, kStorePhoneFormNumber, &UiEditHostProc, 0, nullptr);
        // The limit equals the size of the buffer in Pay, which includes the terminator, so a
        // number that fits the edit also fits there.
        if (edit) FrameSend(edit, 74, kStorePhoneNumberChars, 0);
        const FrameId price = FrameCreate(m_frame, kStoreKitRelayout, kStorePhoneFormPrice, &StorePriceLabelProc, 0, nullptr);
        if (price) FrameSetTextStyle(price, 7);
        // The product and partner texts start empty: SetPrice fills the first and TakeQuote the
        // second.
        MarkedText(m_frame, kStorePhoneFormProduct, 0, 7);
        MarkedText(m_frame, kStorePhoneFormPartnerText, 0, 7);
        const std::pair<uint32_t, TextId> texts[] = {{kStorePhoneFormHelpLink, 63256}, {11, 78153}, {12, 63046},
                                                     {kStorePhoneFormPrivacy, 63437}, {kStorePhoneFormSupport, 68152},
                                                     {kStorePhoneFormTerms, 63436}};
        for (const auto& [id, text] : texts) MarkedText(m_frame, id, text, 0);
        StoreKitImage(m_frame, 1, 200559, 16, 16);
        StoreKitImage(m_frame, 2, 200559, 16, 16);
        StoreKitImage(m_frame, 4, 329737, 64, 64);
        StoreKitImage(m_frame, 5, 329735, 64, 64);
        StoreKitImage(m_frame, 3, 329739, 64, 64);
        FramePushProc(m_frame, &StorePanelFrameProc, 0);
        // StorePhoneFormProc answers this message with Reset, which makes the number edit usable
        // again after Pay has disabled it.
        FrameSubscribe(m_frame, StoreMsgOrderResult);
        // Has to come last, because it works on the edit and the button created above.
        Reset();
    }
    void OnDestroy() override { ClearNumber(); }
    // The edit and the pay button report with code 6, the marked texts with code 7 when a link is
    // clicked.
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kStorePhoneFormNumber:
            if (n->code == 6) EnablePay();
            break;
        case kStorePhoneFormPay:
            if (n->code == 6) Pay();
            break;
        case kStorePhoneFormPrivacy:
        case kStorePhoneFormSupport:
        case kStorePhoneFormTerms:
            if (n->code == 7) Link(n->childId);
            break;
        case kStorePhoneFormHelpLink:
            if (n->code == 7) Help();
            break;
        default: break;
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // At the form's 575 width the margins leave w = 525.
        const float m = 25, w = rec->clientWidth - 2 * m, h = StoreKitHalfFont(m_frame);
        float top = rec->clientHeight - m;
        // Places a shown child under the previous one and moves top down by its height plus h.
        // Hidden children are skipped, so the texts below them move up.
        const auto stack = [&](uint32_t id, float x, float width) {
            const FrameId c = FrameGetChild(m_frame, id);
            if (!c || !FrameIsShown(c)) return;
            const FrameSize s = FrameCalcSize(c, FrameSize{std::max(1.0f, width), 0});
            FrameSetRect(c, FramePoint{x, top - s.h}, FrameSize{std::max(1.0f, width), s.h});
            top -= s.h + h;
        };
        const FrameId logo = FrameGetChild(m_frame, 4);
        const FrameSize logoSize = logo ? FrameCalcSize(logo, FrameSize{64, 64}) : FrameSize{0, 0};
        if (logo) FrameSetRect(logo, FramePoint{m + w - logoSize.w, rec->clientHeight - m - logoSize.h}, logoSize);
        for (uint32_t id : {uint32_t(kStorePhoneFormProduct), uint32_t(kStorePhoneFormPrice),
                            uint32_t(kStorePhoneFormPartnerText), uint32_t(11), uint32_t(12), uint32_t(kStorePhoneFormHelpLink)})
            stack(id, m, w - logoSize.w - h);
        stack(kStorePhoneFormNumber, m, std::min(w, 240.0f));
        const FrameId pay = FrameGetChild(m_frame, kStorePhoneFormPay);
        if (pay) {
            const FrameSize s = FrameCalcSize(pay, FrameSize{w, 0});
            FrameSetRect(pay, FramePoint{m + w - s.w, m}, s);
        }
        // The three links take a quarter of the width each and leave the last quarter for the pay
        // button on the same line. With w = 525 they start at 25, 156.25 and 287.5 and end at
        // 418.75.
        float x = m;
        for (uint32_t id : {kStorePhoneFormTerms, kStorePhoneFormPrivacy, kStorePhoneFormSupport}) {
            const FrameId c = FrameGetChild(m_frame, id);
            if (!c) continue;
            const FrameSize s = FrameCalcSize(c, FrameSize{w / 4, 0});
            FrameSetRect(c, FramePoint{x, m}, FrameSize{w / 4, s.h});
            x += w / 4;
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        if (auto* q = reinterpret_cast<const FrameSizeQuery*>(argument); q && q->answer)
            *q->answer = FrameSize{kFormWidth, kFormHeight};
    }

    // Runs at creation, when a quote arrives and after an order result. The edit is enabled and
    // emptied before EnablePay looks at it, so the pay button stays disabled until something is
    // typed.
    void Reset() {
        const FrameId pay = FrameGetChild(m_frame, kStorePhoneFormPay);
        if (pay) FrameEnable(pay, 0);
        const FrameId edit = FrameGetChild(m_frame, kStorePhoneFormNumber);
        if (edit) FrameEnable(edit, 1);
        ClearNumber();
        EnablePay();
    }
    // Only exactly "GB" and "DE" set the country, to 0 and 1; any other code leaves the earlier
    // value. The partner's name is copied into m_partner because the quote is a local of the
    // page's event handler, while the help dialog needs the name later.
    void TakeQuote(const StorePhoneQuote& quote) {
        if (quote.country[0] == L'G' && quote.country[1] == L'B' && quote.country[2] == 0) m_country = 0;
        else if (quote.country[0] == L'D' && quote.country[1] == L'E' && quote.country[2] == 0) m_country = 1;
        const wchar_t* source = m_kind == 1 ? quote.kind1Text : quote.kind0Text;
        // Each kind has its own text field, and this is the number of characters read from it at
        // most, so the two choices by m_kind belong together.
        const uint32_t width = m_kind == 1 ? 20 : 16;
        uint32_t n = 0;
        while (n < width && source[n]) ++n; // the server's text may lack its terminator
        m_partner.assign(source, source + n);
        const CodedString text = TextEncodeParams(m_kind == 1 ? 77599 : 63045, kTextParamStr1, m_partner.c_str(),
                                                  kTextParamEnd);
        if (const FrameId t = FrameGetChild(m_frame, kStorePhoneFormPartnerText))
            FrameSend(t, 81, reinterpret_cast<intptr_t>(text), 0);
        // The help link belongs to kind 0 alone, and the logo (child 4) to kind 0 in country 0.
        // Both change which texts take part in the stacking, hence the new layout below.
        StoreKitShow(m_frame, kStorePhoneFormHelpLink, m_kind == 0);
        StoreKitShow(m_frame, 4, m_kind == 0 && m_country == 0);
        FrameInvalidateLayout(m_frame);
    }
    // Also refreshes the product name, taken from the cart's current phone entry rather than from
    // the record. An entry without a store row leaves the old name standing.
    void SetPrice(const StorePriceRecord& record) {
        if (const FrameId label = FrameGetChild(m_frame, kStorePhoneFormPrice))
            FrameSend(label, kStorePriceLabelSet, 0, reinterpret_cast<intptr_t>(&record));
        const ConstStoreRow* row = ConstStoreGet(StoreCartContext().phoneEntry);
        if (const FrameId t = FrameGetChild(m_frame, kStorePhoneFormProduct); t && row)
            FrameSend(t, 81, reinterpret_cast<intptr_t>(TextEncode(row->name)), 0);
    }
    uint32_t Country() const { return m_country; }

private:
    void ClearNumber() { StoreKitClearEdit(m_frame, kStorePhoneFormNumber); }
    void EnablePay() {
        const FrameId pay = FrameGetChild(m_frame, kStorePhoneFormPay);
        const FrameId edit = FrameGetChild(m_frame, kStorePhoneFormNumber);
        // Text alone is not enough: Pay disables the edit, and this test then keeps the button
        // disabled while an order is under way.
        if (pay && edit) FrameEnable(pay, CtlEditGetTextLength(edit) > 0 && FrameIsEnabled(edit) ? 1 : 0);
    }
    // Disables the button and the edit before the number goes out, so a second click cannot send
    // the same payment again.
    void Pay() {
        StorePlayClickSound();
        FrameBroadcast(StoreMsgBusy, 0, 0);
        FrameEnable(FrameGetChild(m_frame, kStorePhoneFormPay), 0);
        FrameEnable(FrameGetChild(m_frame, kStorePhoneFormNumber), 0);
        wchar_t number[kStorePhoneNumberChars] = {};
        if (const FrameId edit = FrameGetChild(m_frame, kStorePhoneFormNumber))
            CtlEditGetText(edit, kStorePhoneNumberChars, number);
        // Guarantees a terminated string even if the edit fills the whole buffer.
        number[kStorePhoneNumberChars - 1] = 0;
        // The pointer refers to this stack buffer, which is wiped on the next line, so the
        // receiver must use or copy the number before the notification returns.
        FrameNotify(m_frame, 6, reinterpret_cast<intptr_t>(number), 0);
        MemWipe(number, sizeof number);
    }
    void Link(uint32_t child) {
        const StorePhoneLink link = child == kStorePhoneFormPrivacy  ? kStorePhonePrivacy
                                    : child == kStorePhoneFormSupport ? kStorePhoneSupport
                                                                      : kStorePhoneTerms;
        // Country 1 has its own table row for both kinds; otherwise the row is the kind. For entry
        // 19 (phone index 1), kind 1 gives page number 911 in country 0 and 941 in country 1.
        const uint32_t row = m_country == 1 ? 2 : m_kind;
        OpenPartnerLink(link, row, StorePhoneIndex(StoreCartContext().phoneEntry));
        StorePlayClickSound();
    }
    void Help() {
        // One dialog at a time: while it exists, another click on the link only plays the sound.
        if (!FrameGetChild(m_frame, kStorePhoneFormHelp)) {
            const wchar_t* partner = m_partner.c_str();
            FrameCreate(m_frame, 0x30, kStorePhoneFormHelp, &StorePhoneHelpDialogProc, reinterpret_cast<intptr_t>(partner),
                        nullptr);
            FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 1.0f, kSpringSeconds);
        }
        StorePlayClickSound();
    }

    uint32_t m_kind = 0;
    uint32_t m_country = 0;
    std::wstring m_partner;
};

// ---- Page ------------------------------------------------------------------------------------

struct Spring2 {
    UiSpring x, y;
    // Gives both axes the same current and target value, so the frame rests there until Target is
    // called. Target leaves the current position alone, which makes the frame travel from wherever
    // it is.
    void Place(float px, float py) {
        x = UiSpring{kSpringSeconds, px, px, 0};
        y = UiSpring{kSpringSeconds, py, py, 0};
    }
    void Target(float tx, float ty) {
        x.target = tx;
        y.target = ty;
    }
};

class CStorePhonePage : public CUiFrame {
public:
    // The creation parameters 0 and 1 are the kinds of the tiles and forms. Start comes last
    // because it measures a tile and sends prices to all four children.
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, 0, kStorePhoneTile0, &StorePhoneTileProc, 0, nullptr);
        FrameCreate(m_frame, 0, kStorePhoneTile1, &StorePhoneTileProc, 1, nullptr);
        FrameCreate(m_frame, 0, kStorePhoneForm0, &StorePhoneFormProc, 0, nullptr);
        FrameCreate(m_frame, 0, kStorePhoneForm1, &StorePhoneFormProc, 1, nullptr);
        FrameSubscribe(m_frame, kFrameMsgPreDraw);
        FrameSubscribe(m_frame, kFrameMsgUiNotice);
        FrameSubscribe(m_frame, StoreMsgPhoneEntry);
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        Start();
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if ((n->childId == kStorePhoneTile0 || n->childId == kStorePhoneTile1) && n->code == 7) {
            // The child id is used as the kind, so the ids of the two tiles have to stay 0 and 1.
            Choose(n->childId);
        } else if ((n->childId == kStorePhoneForm0 || n->childId == kStorePhoneForm1) && n->code == 6 && n->wparam) {
            const uint32_t code = StoreCartPhoneEntryCode();
            // A code above 77 is logged and no request is made.
            if (code > kProductCodeMax) {
                LogPrintfA(LogProblem, "StorePhone: product code %u cannot be paid by phone\n", unsigned(code));
                return;
            }
            // The flag is 1 for form 0 and 0 for form 1, the same mapping that Choose uses for the
            // quote. The number still lives in the form's buffer at this point.
            StoreRequestPhonePay(code, n->childId == kStorePhoneForm0 ? 1 : 0, reinterpret_cast<const wchar_t*>(n->wparam));
        }
    }
    // Handles the server's quote. Other events are ignored, and so is a quote that arrives while
    // no kind is chosen, for example after Start has begun again for a new entry.
    void OnEvent66(intptr_t argument) override {
        struct Posted {
            uint32_t code, word, size;
            const void* data;
        };
        const auto* ev = reinterpret_cast<const Posted*>(argument);
        if (!ev || ev->code != kGcEventPhoneConfirmed || m_kind == kStorePhoneNoKind) return;
        StorePhoneQuote quote;
        // Zeroed first, so a quote that is too short reaches the parent as zeros and not as stray
        // stack contents.
        MemZero(&quote, sizeof quote);
        // A longer block is accepted and its extra bytes are ignored; a shorter one is never
        // copied.
        bool valid = ev->data && ev->size >= sizeof quote;
        if (valid) std::memcpy(&quote, ev->data, sizeof quote);
        else LogPrintfA(LogProblem, "StorePhone: phone quote of %u bytes\n", unsigned(ev->size));
        if (valid && quote.second > 3) {
            LogPrintfA(LogProblem, "StorePhone: phone quote with word %u refused\n", unsigned(quote.second));
            valid = false;
        }
        // Undoes what Choose did, before the outcome is looked at, so the page is usable and the
        // waiting text gone after a refused quote as well.
        FrameEnable(m_frame, 1);
        if (const FrameId wait = FrameGetChild(m_frame, kStorePhoneWait)) FrameDestroy(wait);
        if (!valid || quote.status != 0) {
            // The parent gets a pointer to the local quote, valid only during the notification. No
            // form is shown in this case.
            FrameNotify(m_frame, 6, reinterpret_cast<intptr_t>(&quote), 0);
            return;
        }
        const FrameSize page = PageSize(), tile = TileSize();
        // The tiles move to the left edge, centred at one and two thirds of the height. With a
        // page 600 high and tiles 180 high they end at y 108 and 306.
        m_springs[0].Target(10, 0.33f * page.h - tile.h / 2);
        m_springs[2].Target(10, 0.66f * page.h - tile.h / 2);
        // Springs 1 and 3 belong to form 0 and form 1. The form not chosen is sent above the top
        // edge, while the chosen one jumps far below the page and rises to the centre; on a page
        // of 1024 by 768 it stops at (224.5, 181).
        const uint32_t chosen = m_kind == 0 ? 1 : 3, other = m_kind == 0 ? 3 : 1;
        const float cx = (page.w - kFormWidth) / 2;
        m_springs[other].Target(cx, page.h + kFormHeight);
        m_springs[chosen].Place(cx, -1500);
        m_springs[chosen].Target(cx, (page.h - kFormHeight) / 2);
        const FrameId form = FrameGetChild(m_frame, m_kind == 0 ? kStorePhoneForm0 : kStorePhoneForm1);
        if (!form) return;
        FrameShow(form, 1);
        // The reset goes first, so a number left from an earlier visit is gone before the form
        // shows the new quote.
        FrameSend(form, kStorePhoneFormReset, 0, 0);
        // Sends a pointer to the local quote; TakeQuote copies what it keeps.
        FrameSend(form, kStorePhoneFormQuote, 0, reinterpret_cast<intptr_t>(&quote));
    }
    // Advances the springs by the elapsed time and sets the children's rectangles from them, so a
    // position set elsewhere lasts only until the next call. Without an argument the time step is
    // 0.
    void OnRenderBegin(intptr_t argument) override {
        const float dt = argument ? *reinterpret_cast<const float*>(argument) : 0.0f;
        // Same order as m_springs. Odd places are forms, which the size choice below depends on.
        static const uint32_t kChildOf[4] = {kStorePhoneTile0, kStorePhoneForm0, kStorePhoneTile1, kStorePhoneForm1};
        for (uint32_t i = 0; i < 4; ++i) {
            UiSpringStep(&m_springs[i].x, dt);
            UiSpringStep(&m_springs[i].y, dt);
            const FrameId c = FrameGetChild(m_frame, kChildOf[i]);
            if (!c) continue;
            const FrameSize s = i % 2 ? FrameSize{kFormWidth, kFormHeight} : TileSize();
            FrameSetRect(c, FramePoint{m_springs[i].x.current, m_springs[i].y.current}, s);
        }
    }

    // The kind must be cleared before Prices runs: when there is no price for the tiles, Prices
    // calls Choose, which does nothing unless the kind is free.
    void Start() {
        m_kind = kStorePhoneNoKind;
        Geometry();
        Prices();
    }
    // The page is laid out after the start for an entry: the tiles find their places again.
    void OnLayout(intptr_t) override {
        const FrameSize page = PageSize();
        // Acts only while no kind is chosen and the size differs from the one Geometry last used.
        // Without the size test, each layout would start the tiles' entrance again.
        if (m_kind == kStorePhoneNoKind && (page.w != m_startSize.w || page.h != m_startSize.h)) Geometry();
    }
    uint32_t Kind() const { return m_kind; }

private:
    // The tiles start below the bottom edge and rise to the middle. On a page 900 wide with tiles
    // of 128 they end at x 233 and 530. The forms are parked above the top edge with equal
    // position and target, so they stay there.
    void Geometry() {
        const FrameSize page = PageSize(), tile = TileSize();
        m_startSize = page;
        m_springs[0].Place(0.33f * page.w, -100);
        m_springs[2].Place(0.66f * page.w, -100);
        const float cx = (page.w - kFormWidth) / 2;
        m_springs[1].Place(cx, page.h + kFormHeight);
        m_springs[3].Place(cx, page.h + kFormHeight);
        m_springs[0].Target(0.33f * page.w - tile.w / 2, page.h / 2 - tile.h / 2);
        m_springs[2].Target(0.66f * page.w - tile.w / 2, page.h / 2 - tile.h / 2);
    }
    void Prices() {
        const CStoreShopCart& cart = StoreCartContext();
        StorePriceRecord first{}, second{};
        StorePhonePriceRow1(first.prices);
        StorePhonePriceRow2(second.prices);
        first.currencyType = second.currencyType = cart.currencyType;
        // The mask keeps the index within 0 to 3. The first price in the cart's currency decides
        // for both tiles: if it is not above 0, both are hidden.
        const bool tiles = first.prices[cart.currencyType & 3] > 0.0f;
        for (uint32_t id : {kStorePhoneTile0, kStorePhoneTile1}) StoreKitShow(m_frame, id, tiles);
        const auto send = [&](uint32_t id, uint32_t code, const StorePriceRecord& r) {
            if (const FrameId c = FrameGetChild(m_frame, id)) FrameSend(c, code, 0, reinterpret_cast<intptr_t>(&r));
        };
        send(kStorePhoneTile0, kStorePhoneTilePrice, first);
        send(kStorePhoneForm0, kStorePhoneFormPriceSet, first);
        send(kStorePhoneTile1, kStorePhoneTilePrice, second);
        send(kStorePhoneForm1, kStorePhoneFormPriceSet, second);
        // With no tiles to click, the page goes straight to kind 1. The forms already have their
        // prices and product name by now.
        if (!tiles) Choose(1);
    }
    FrameSize PageSize() const {
        const FrameRect r = FrameGetClientRect(m_frame);
        return FrameSize{r.x2 - r.x1, r.y2 - r.y1};
    }
    // Tile 0 is measured for both tiles. Without it the size falls back to 128 by 128.
    FrameSize TileSize() const {
        const FrameId t = FrameGetChild(m_frame, kStorePhoneTile0);
        return t ? FrameCalcSize(t, FrameSize{128, 0}) : FrameSize{128, 128};
    }
    // Takes one choice per start. A second click, or a click after the quote has arrived, is
    // ignored until Start clears m_kind.
    void Choose(uint32_t kind) {
        if (m_kind != kStorePhoneNoKind) return;
        m_kind = kind;
        StoreRequestPhoneQuote(StoreCartPhoneEntryCode(), kind == 0 ? 1 : 0);
        // Blocks further input until OnEvent66 receives the quote.
        FrameEnable(m_frame, 0);
        // Removes a waiting text left from an earlier request, so the child id is free for the new
        // one.
        if (const FrameId old = FrameGetChild(m_frame, kStorePhoneWait)) FrameDestroy(old);
        const FrameId wait = FrameCreate(m_frame, 0x30, kStorePhoneWait, &CtlTextProc,
                                         reinterpret_cast<intptr_t>(TextEncode(kPleaseWait)), nullptr);
        if (wait) FramePushProc(wait, &UiCtlDlgProc, 0);
    }

    uint32_t m_kind = kStorePhoneNoKind;
    FrameSize m_startSize{0, 0};
    Spring2 m_springs[4]; // tile 0, form 0, tile 1, form 1
};

} // namespace

// Passing null restores UrlOpenA.
void StoreTestSetUrlOpener(StoreUrlOpener opener) { g_opener = opener; }

// Maps a store entry to a column of kPaywinIds: entries 49 to 53 give 3 to 7 (50 gives 4), entry
// 55 gives 2, and -1 means the entry has no partner page. A new entry needs a column in the table
// as well.
int32_t StorePhoneIndex(uint32_t entry) {
    if (entry == 19) return 1;
    if (entry >= 37 && entry <= 42) return 0;
    if (entry >= 49 && entry <= 53) return int32_t(entry - 46);
    if (entry == 55) return 2;
    return -1;
}

// Writes the address of a partner page and returns its length, or 0 with an empty string when
// there is none. Row 2 adds the language parameter.
uint32_t StorePhoneLinkText(StorePhoneLink link, uint32_t row, uint32_t index, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    // The ranges are tested before the table is read, and the order matters. Row 0 with index 3 is
    // in range but holds 0, so it has no page either.
    if (uint32_t(link) > 2 || row > 2 || index > 7 || kPaywinIds[row][index] == 0) return 0;
    StrPrintfA(out, size, "%s%s?PaywinID=%u%s", kPartnerHost, kLinkPaths[link], unsigned(kPaywinIds[row][index]),
               row == 2 ? "&langID=2" : "");
    return uint32_t(std::strlen(out));
}

// The price message is handled here because it needs the tile's own method; the rest goes to the
// shared instance procedure. The handler is only fetched for a message that names a frame.
intptr_t StorePhoneTileProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kStorePhoneTilePrice) {
        UiCtlInstanceGetHandler<CStorePhoneTile>(msg)->Price(reinterpret_cast<const StorePriceRecord*>(lparam));
        return 0;
    }
    return UiCtlInstanceProc<CStorePhoneTile>(msg, wparam, lparam);
}

intptr_t StorePhoneFormProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0) {
        switch (msg->code) {
        case kStorePhoneFormReset:
        // The page's own reset message and the order result from the subscription do the same
        // thing.
        case StoreMsgOrderResult: UiCtlInstanceGetHandler<CStorePhoneForm>(msg)->Reset(); return 0;
        case kStorePhoneFormQuote:
            // A null pointer is dropped here because TakeQuote takes a reference; SetPrice below
            // is guarded in the same way.
            if (lparam) UiCtlInstanceGetHandler<CStorePhoneForm>(msg)->TakeQuote(*reinterpret_cast<const StorePhoneQuote*>(lparam));
            return 0;
        case kStorePhoneFormPriceSet:
            if (lparam) UiCtlInstanceGetHandler<CStorePhoneForm>(msg)->SetPrice(*reinterpret_cast<const StorePriceRecord*>(lparam));
            return 0;
        case kStorePhoneQueryState:
            return intptr_t(UiCtlInstanceGetHandler<CStorePhoneForm>(msg)->Country());
        default: break;
        }
    }
    return UiCtlInstanceProc<CStorePhoneForm>(msg, wparam, lparam);
}

intptr_t StorePhoneHelpDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStorePhoneHelpDialog>(msg, wparam, lparam);
}

intptr_t StorePhonePageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0) {
        switch (msg->code) {
        // A new phone entry restarts the page: the choice is cleared, the tiles come in again and
        // the prices are read anew.
        case StoreMsgPhoneEntry: UiCtlInstanceGetHandler<CStorePhonePage>(msg)->Start(); return 0;
        // The same message number that a form answers with its country; the page answers with the
        // chosen kind.
        case kStorePhoneQueryState: return intptr_t(UiCtlInstanceGetHandler<CStorePhonePage>(msg)->Kind());
        default: break;
        }
    }
    return UiCtlInstanceProc<CStorePhonePage>(msg, wparam, lparam);
}

// A missing form answers 0, which is also the value for "GB", so the caller cannot tell the two
// apart.
uint32_t StorePhoneFormCountry(FrameId form) {
    return form ? uint32_t(FrameSend(form, kStorePhoneQueryState, 0, 0)) : 0;
}

// Without a page the answer is kStorePhoneNoKind, the same as for a page where nothing is chosen
// yet.
uint32_t StorePhonePageKind(FrameId page) {
    return page ? uint32_t(FrameSend(page, kStorePhoneQueryState, 0, 0)) : kStorePhoneNoKind;
}
