// InvUpgrade: see InvUpgrade.h.
#include "Ui/Inventory/InvUpgrade.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Skill/GmCtlItemImage.h"

#include <algorithm>

namespace {

constexpr uint32_t kTextCancel = 24, kTextApply = 39909, kTextSentence = 52391, kTextEmpty = 1;
constexpr uint32_t kButtonStyle = 0x20300;
constexpr float kHalfLine = 7.0f;
constexpr float kPictureWidth = 52, kPictureHeight = 64;

// Guards each item lookup of the window: id 0 and an id the item service doesn't know both count
// as no item, which shows as empty text and an empty picture.
bool Known(uint32_t item) { return item && ItemCliFindItemInfo(item) != nullptr; }
CodedString NameOf(uint32_t item, uint32_t flags) { return Known(item) ? ItemCliGetItemName(item, flags, 0) : TextEncode(kTextEmpty); }

// Shows the pending upgrade and ends it exactly once. Apply, Cancel, closing and destruction all
// meet in m_done: whichever comes first sets it, and the later ones do nothing.
class CInvUpgradeFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* word = reinterpret_cast<const intptr_t*>(argument);
        // The argument points to a word that in turn holds the record's address. The record is
        // copied, so the caller's may go once creation is over; without one, the ids stay 0 and
        // the texts are empty.
        const auto* rec = word ? reinterpret_cast<const InvUpgradeCreate*>(*word) : nullptr;
        if (rec) m_rec = *rec;
        Button(kInvUpgradeChildCancel, kTextCancel, L"Cancel");
        Button(kInvUpgradeChildApply, kTextApply, L"Apply");
        Text(kInvUpgradeChildSentence,
             TextEncodeParams(kTextSentence, uint32_t(kTextParamCoded1), NameOf(m_rec.upgrade, 1),
                              uint32_t(kTextParamCoded1 + 1), NameOf(m_rec.target, 65), uint32_t(kTextParamEnd)));
        Text(kInvUpgradeChildText, Known(m_rec.answer) ? ItemCliGetItemDescription(m_rec.answer, 69, 0) : TextEncode(kTextEmpty));
        const GmCtlItemImageCreate image{0, 0, Known(m_rec.answer) ? m_rec.answer : 0, 0};
        const FrameId picture = FrameCreate(m_frame, 0x300, kInvUpgradeChildImage, &GmCtlItemImageProc,
                                            reinterpret_cast<intptr_t>(&image), L"Image");
        // The item image answers 1 x 1 until told its size: placed "at most" its picture's size
        // it would not show at all.
        const GmCtlItemImageSize size{kPictureWidth, kPictureHeight};
        if (picture) FrameSend(picture, 76, reinterpret_cast<intptr_t>(&size), 0);
        if (const FrameId name = Text(kInvUpgradeChildName, NameOf(m_rec.answer, 65))) FrameSetTextStyle(name, 7);
    }
    void OnDestroy() override {
        // However the window goes, a pending upgrade that was neither applied nor cancelled is.
        Cancel();
    }
    void OnCloseQuery(uint32_t*) override { Cancel(); }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // Only code 6, the button's click, is acted on; other child notifications are ignored.
        if (!n || n->code != 6) return;
        if (n->childId == kInvUpgradeChildApply) {
            if (m_done) return;
            if (!ItemCliUpgradeAccept()) return; // not sent: the window stays
            // Must be set before the frame is destroyed: OnDestroy calls Cancel, which would
            // otherwise withdraw the upgrade just accepted.
            m_done = 1;
            FrameDestroy(m_frame);
        } else if (n->childId == kInvUpgradeChildCancel) {
            // No cancel request is sent here; closing reaches Cancel through the close query or,
            // at the latest, through OnDestroy.
            FrameClose(m_frame);
        }
    }
    // Works on one shrinking rectangle, so the order of the calls is the layout: the sentence, the
    // two buttons, then the picture with the name and description beside it. OnSizeQuery adds up
    // the same parts and gaps, so a change here needs its match there.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        Place(kInvUpgradeChildSentence, 0x114, r, nullptr);
        FrameRectInset(kFrameAlignUpper, &r, kHalfLine);
        // Limits a button's width to 100, the same cap OnSizeQuery applies.
        FramePlaceLimits button{2, 100, 0, 0, 0, 0, 0};
        Place(kInvUpgradeChildCancel, 0x89, r, &button);
        FrameRectInset(kFrameAlignRight, &r, kHalfLine);
        Place(kInvUpgradeChildApply, 0x109, r, &button);
        // Placing the buttons narrowed the rectangle sideways. The full width is restored for the
        // item's part, and the button row is taken off the height instead.
        r.x1 = 0;
        r.x2 = rec->clientWidth;
        r.y1 += std::max(button.resultHeight, 0.0f);
        for (uint32_t edge : {uint32_t(kFrameAlignUpper), uint32_t(kFrameAlignLower), uint32_t(kFrameAlignLeft)})
            FrameRectInset(edge, &r, kHalfLine);
        FramePlaceLimits picture{0x12, kPictureWidth, kPictureHeight, 0, 0, 0, 0};
        Place(kInvUpgradeChildImage, 0x94, r, &picture);
        FrameRectInset(kFrameAlignLeft, &r, kHalfLine);
        Place(kInvUpgradeChildName, 0x114, r, nullptr);
        FrameRectInset(kFrameAlignUpper, &r, kHalfLine);
        Place(kInvUpgradeChildText, 0x14, r, nullptr);
    }
    // With sentence 14, name 14, description 28 and buttons 20 high, the right column needs 14 + 7
    // + 28 = 49, so the picture's 64 wins and the height is 14 + 7 + 64 + 14 + 20 = 119.
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const auto size = [&](uint32_t id) {
            const FrameId c = FrameGetChild(m_frame, id);
            // Children are measured at the width on offer, since wrapped text grows taller as it
            // narrows; a missing child counts as zero.
            return c ? FrameCalcSize(c, FrameSize{q->availableWidth, 0}) : FrameSize{0, 0};
        };
        const FrameSize sentence = size(kInvUpgradeChildSentence), name = size(kInvUpgradeChildName),
                        text = size(kInvUpgradeChildText), cancel = size(kInvUpgradeChildCancel),
                        apply = size(kInvUpgradeChildApply);
        const float picture = 64.0f;
        const float right = std::max(name.h + kHalfLine + text.h, picture);
        // The widest of three rows decides: the sentence, the picture with its texts, or the two
        // buttons with a gap between them.
        const float w = std::max({sentence.w, 52.0f + 2 * kHalfLine + std::max(name.w, text.w) + kHalfLine,
                                  std::min(cancel.w, 100.0f) + kHalfLine + std::min(apply.w, 100.0f)});
        *q->answer = FrameSize{w, sentence.h + kHalfLine + right + 2 * kHalfLine + std::max(cancel.h, apply.h)};
    }

private:
    void Cancel() {
        if (m_done) return;
        // Set before the request goes out, so a close or destroy that arrives during the call
        // can't send a second one.
        m_done = 1;
        ItemCliUpgradeCancel();
    }
    void Button(uint32_t id, uint32_t text, const wchar_t* name) {
        FrameCreate(m_frame, kButtonStyle, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    }
    FrameId Text(uint32_t id, const wchar_t* coded) {
        const FrameId t = FrameCreate(m_frame, 0x300, id, &CtlTextMlProc, 0, nullptr);
        if (t && coded) CtlTextMlSetText(t, coded);
        return t;
    }
    // Passes the rectangle by reference so that each placement can leave the remaining space for
    // the next; a child that wasn't created is skipped and takes no room.
    void Place(uint32_t id, uint32_t flags, FrameRect& r, FramePlaceLimits* limits) {
        if (const FrameId c = FrameGetChild(m_frame, id)) FramePlace(c, flags, &r, limits);
    }
    InvUpgradeCreate m_rec{};
    uint32_t m_done = 0;
};

} // namespace

intptr_t InvUpgradeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CInvUpgradeFrame>(msg, wparam, lparam);
}
