// ActDlgConciseSkillTextOffer: see ActDlgConciseSkillTextOffer.h.
#include "Ui/Account/ActDlgConciseSkillTextOffer.h"

#include "Core/PrApi.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/UiNeighbours.h"

#include <algorithm>

namespace {

// Shows one skill's description in full and in concise form and stores which one the player picks.
// The children are created once, then measured and stacked by this code itself, with no form
// involved. Size query and layout must agree on the gaps between children, or the dialog's height
// will not fit its content. A press on either button writes the preferences, tells the parent and
// closes the dialog, in that order.
constexpr uint32_t kPlaceFull = 0x130;   // stacked down from the top edge, full width
constexpr uint32_t kPlaceCentre = 0x112; // stacked down from the top edge, centred
constexpr uint32_t kTopEdge = 0x10;

// The example in one form: the skill's name (slot 10) and its description (slot 11).
CodedString Example(TextId text, uint32_t concise) {
    const ConstSkillRow* row = ConstSkillFind(kActOfferSkill);
    const CodedString name = TextEncode(row ? row->name : kTextIdNone);
    const CodedString description = UiNb().GmSkillDescriptionText(kActOfferSkill, concise);
    return TextEncodeParams(text, kTextParamCoded1, name, kTextParamCoded1 + 1,
                            description ? description : TextEncode(kTextIdNone), kTextParamEnd);
}

class CActDlgConciseSkillTextOffer : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId d = m_frame;
        FrameCreate(d, 0x20300, kActOfferChildConcise, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(81865)),
                    nullptr);
        FrameCreate(d, 0x20300, kActOfferChildFull, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(81866)),
                    nullptr);
        MarkedUp(kActOfferChildQuestion, TextEncode(81867));
        MarkedUp(kActOfferChildConciseText, Example(81868, 1));
        MarkedUp(kActOfferChildFullText, Example(81869, 0));
    }

    // Both flags are written before the parent hears of the choice, so a parent that reads them in
    // its handler finds the new values. Codes other than 6 and other children are ignored.
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->code != 6) return;
        if (n->childId != kActOfferChildConcise && n->childId != kActOfferChildFull) return;
        const bool concise = n->childId == kActOfferChildConcise;
        PrSetFlag(kActOfferFlagConcise, concise ? 1 : 0);
        PrSetFlag(kActOfferFlagPending, 0);
        // Kept in a local variable because the parent may destroy the dialog during the
        // notification, and this object with it. After the notification no member may be touched.
        const FrameId frame = m_frame;
        FrameNotify(frame, concise ? 6 : 7, 0, 0); // the parent may remove the dialog itself
        // Closes the dialog only if the parent has not already done so or begun to.
        if (FrameIsValid(frame) && !FrameIsDestroying(frame)) FrameDestroy(frame);
    }

    // Children stacked down the client area (the decoration's margins stay free).
    void Layout(const FrameLayoutRecord* l) {
        if (!l) return;
        const float f = FrameGetFontHeight(m_frame);
        FrameRect r{0, 0, l->clientWidth, l->clientHeight};
        struct Step {
            uint32_t child, place;
            float gap;
        };
        // The gaps add up to 2 + 1 + 2 + 1 + 0 = 6 font heights, the same 6 * f that SizeQuery
        // adds. Change both together.
        const Step steps[5] = {{kActOfferChildQuestion, kPlaceFull, 2 * f},
                               {kActOfferChildFullText, kPlaceFull, f},
                               {kActOfferChildFull, kPlaceCentre, 2 * f},
                               {kActOfferChildConciseText, kPlaceFull, f},
                               {kActOfferChildConcise, kPlaceCentre, 0}};
        for (const Step& s : steps) {
            if (const FrameId c = FrameGetChild(m_frame, s.child)) FramePlace(c, s.place, &r, nullptr);
            if (s.gap > 0) FrameRectInset(kTopEdge, &r, s.gap);
        }
    }

    // Measures in two passes, because the height of a text depends on the width it gets. The
    // buttons and the minimum give the width w, and the texts are then measured at w. Buttons of
    // 90 and 110 give w = 400; if a text still measures 410, the dialog becomes 410 wide.
    void SizeQuery(FrameSizeQuery* q) const {
        const float f = FrameGetFontHeight(m_frame);
        const FrameSize concise = Measure(kActOfferChildConcise, 0), full = Measure(kActOfferChildFull, 0);
        const float w = std::max({concise.w, full.w, kActOfferMinimumWidth});
        const FrameSize question = Measure(kActOfferChildQuestion, w), conciseText = Measure(kActOfferChildConciseText, w),
                        fullText = Measure(kActOfferChildFullText, w);
        // The buttons' measure W (at least the minimum) belongs in the width too: texts that
        // measure narrower must not make the dialog narrower than its minimum.
        const float width = std::max({concise.w, full.w, conciseText.w, fullText.w, question.w, w});
        // With a font height of 12 the gaps make up 72 of this sum.
        const float height = 6 * f + concise.h + full.h + question.h + conciseText.h + fullText.h;
        if (q && q->answer) *q->answer = FrameSize{width, height};
    }

private:
    void MarkedUp(uint32_t child, CodedString text) {
        if (const FrameId t = FrameCreate(m_frame, 0x300, child, &CtlTextMlProc, 0, nullptr)) CtlTextMlSetText(t, text);
    }
    // A child that does not exist measures 0 by 0 and so adds nothing to the sums.
    FrameSize Measure(uint32_t child, float width) const {
        const FrameId c = FrameGetChild(m_frame, child);
        return c ? FrameCalcSize(c, FrameSize{width, 0}) : FrameSize{0, 0};
    }
};

} // namespace

intptr_t ActDlgConciseSkillTextOfferProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->style |= 0x30;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    // Adds the dialog decoration to the frame, then goes on to the instance procedure, which must
    // see this message too.
    case kFrameMsgCreated: FramePushProc(msg->frame, &UiCtlDlgProc, 0); break;
    case kFrameMsgLayout:
        // Answered here: the default layout would put the children back where no form places them.
        UiCtlInstanceGetHandler<CActDlgConciseSkillTextOffer>(msg)->Layout(reinterpret_cast<const FrameLayoutRecord*>(wparam));
        return 0;
    // Answered from the children's own measures, without passing the query on to the instance
    // procedure.
    case kFrameMsgSizeQuery:
        UiCtlInstanceGetHandler<CActDlgConciseSkillTextOffer>(msg)->SizeQuery(reinterpret_cast<FrameSizeQuery*>(wparam));
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CActDlgConciseSkillTextOffer>(msg, wparam, lparam);
}
