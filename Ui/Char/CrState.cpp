// CrState: see CrState.h.
#include "Ui/Char/CrState.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiPregame.h"

#include <algorithm>

namespace {

// Draws the progress bar of character creation: a row of step frames, one for each page, and the
// header behind them. Every step keeps its page and the current page in its own record; the bar
// sends the current page to all of them, and each then picks between a highlighted text and a dot.
// A click on a step changes the page in the context, and the resulting page message brings the bar
// back to Update. Update also selects the camera mode of the scene. The dot images are shared by
// all steps between the first-use and last-frame messages.
const char kSource[] = "CrState";

// Indexed by page, so the order of the texts must follow the page numbers.
constexpr TextId kStepTexts[kCrStepCount] = {348, 349, 351, 346, 347, 350};
constexpr float kStepSize = 32.0f;
constexpr uint32_t kStepChildText = 1;
constexpr uint32_t kHeaderOperation = 7;

// One list for every step, opened at kFrameMsgFirstUse and closed at kFrameMsgLastFrame; StepDraw
// checks for None before using it.
HFrameImageList s_dots = HFrameImageList::None;

// A step's own record.
struct Step {
    uint32_t current; // the current page
    uint32_t hover;
    FrameId frame;
    uint32_t number;
    uint32_t page;
};

Step* StepOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<Step*>(*msg->instance) : nullptr;
}

float TextWidth(FrameId step) {
    const FrameId text = FrameGetChild(step, kStepChildText);
    return text ? FrameCalcSize(text, FrameSize{0, 0}).w : 0.0f;
}

// The highlight strip over the step's rectangle: a rounded left end, the stretched middle under
// the text and a fading right end.
void AddStrip(FrameId frame, const FrameRect& r, float textWidth) {
    struct PosTex {
        float x, y, z, u, v;
    };
    // The end caps are 16 units wide. A step 132 wide with a text of 100 gives x0 = 0, x1 = 16, x2
    // = 116 and x3 = 132; the minimum keeps the middle from running past the right edge when the
    // step is narrower than that.
    const float x0 = r.x1, x1 = r.x1 + 16.0f, x2 = std::min(r.x1 + textWidth + 16.0f, r.x2), x3 = r.x2;
    const float top = 1.0f / 64.0f, bottom = 63.0f / 64.0f;
    // Vertices come in pairs, y1 then y2, at each of the four columns. Both middle columns use u =
    // 0.5, so the same texture column is stretched under the text.
    const PosTex v[8] = {
        {x0, r.y1, 0, 1.0f / 64.0f, bottom}, {x0, r.y2, 0, 1.0f / 64.0f, top}, {x1, r.y1, 0, 0.5f, bottom},
        {x1, r.y2, 0, 0.5f, top},            {x2, r.y1, 0, 0.5f, bottom},      {x2, r.y2, 0, 0.5f, top},
        {x3, r.y1, 0, 0.0f, bottom},         {x3, r.y2, 0, 0.0f, top},
    };
    // Three quads of two triangles each; a quad shares its right pair of vertices with the next
    // one.
    const uint16_t idx[18] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7};
    UiArtAddTexturedMesh(frame, kCrStepHighlightTexture, 8, &v[0].x, 18, idx, 0);
}

void StepDraw(const Step& s, const FrameDrawRecord* rec) {
    if (!rec || !(rec->layerMask & 1)) return;
    const FrameRect& r = rec->frame;
    // The current step shows only the strip; its text is a child frame and draws itself.
    if (s.current == s.page) {
        AddStrip(s.frame, r, TextWidth(s.frame));
        return;
    }
    if (s_dots == HFrameImageList::None) return;
    // A square of 32 units centred in the step, so the dot stays centred even if the step has
    // another size.
    const float cx = (r.x1 + r.x2) / 2.0f, cy = (r.y1 + r.y2) / 2.0f, h = kStepSize / 2.0f;
    const FrameRect cell{cx - h, cy - h, cx + h, cy + h};
    FrameAddImageListCell(s.frame, cell, s_dots, 2, 0, nullptr);
    // Steps before the current one get a second cell on top. With current page 3, pages 0-2 show
    // cells 2 and 1, page 3 shows the strip, and pages 4 and 5 show cell 2 alone.
    if (s.page < s.current) FrameAddImageListCell(s.frame, cell, s_dots, 1, 1, nullptr);
}

void StepShowText(const Step& s) {
    if (const FrameId text = FrameGetChild(s.frame, kStepChildText)) FrameShow(text, s.current == s.page ? 1 : 0);
}

} // namespace

TextId CrStepText(uint32_t page) {
    ED_ASSERT(page < kCrStepCount, kSource, 100);
    // The assertion reports a bad page, and the fallback to entry 0 keeps the read inside the
    // table if execution continues.
    return kStepTexts[page < kCrStepCount ? page : 0];
}

// Pages 3, 4 and 5 have fixed modes. The others use mode 0 until a page from 3 on has been shown
// and mode 3 from then on, so going back from page 3 to page 1 does not return to mode 0.
uint32_t CrCameraMode(uint32_t page, bool shownLater) {
    switch (page) {
    case 5: return 3;
    case 3: return 2;
    case 4: return 1;
    default: return shownLater ? 3 : 0;
    }
}

// ---- One step -----------------------------------------------------------------------------------

intptr_t CrStepProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_dots, UiSkinListLoad(17, 7, 0, 32, 32, 64, 64, kCrStepDotsTexture, 4));
        return 0;
    case kFrameMsgLastFrame:
        UiSkinListClose(&s_dots);
        return 0;
    case kFrameMsgAttach: {
        // wparam points at a pointer to the record, so it takes two reads to reach the words.
        // Without a record the step becomes number 0, page 0.
        const auto* arg = wparam ? reinterpret_cast<const uint32_t* const*>(wparam) : nullptr;
        const uint32_t* words = arg ? *arg : nullptr;
        auto* s = new (MemAlloc(sizeof(Step), 0, kSource, __LINE__)) Step{};
        s->frame = msg->frame;
        s->number = words ? words[0] : 0;
        s->page = words ? words[1] : 0;
        // No page is current until the bar sends kCrStepSetPage, which is why the text is hidden
        // below.
        s->current = kCrPageNone;
        if (msg->instance) *msg->instance = reinterpret_cast<uintptr_t>(s);
        const FrameId text =
            FrameCreate(msg->frame, 0x20300, kStepChildText, &CtlTextProc,
                        reinterpret_cast<intptr_t>(TextEncode(CrStepText(s->page))), nullptr);
        if (text) {
            FrameSetTextStyle(text, 7);
            FrameShow(text, 0);
        }
        break;
    }
    case kFrameMsgDetach:
        if (Step* s = StepOf(msg)) {
            s->~Step();
            MemFree(s);
            *msg->instance = 0;
        }
        break;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const Step* s = StepOf(msg);
        if (q && q->answer && s) {
            // Only the current step reserves room for its text: 32 wide as a dot, 132 with a text
            // of 100. Changing the current page therefore changes the size of two steps.
            q->answer->w = kStepSize + (s->current == s->page ? TextWidth(msg->frame) : 0.0f);
            q->answer->h = kStepSize;
        }
        // The query is answered here and does not reach the default procedure.
        return 1;
    }
    case kFrameMsgLayout: {
        const auto* r = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        const FrameId text = FrameGetChild(msg->frame, kStepChildText);
        if (r && text) {
            const FrameSize t = FrameCalcSize(text, FrameSize{0, 0});
            const float w = r->clientWidth, h = r->clientHeight;
            // Centres the text across the step and puts its far y edge 7 units past the middle. In
            // a 132 x 32 step a 100 x 14 text has that edge at 23 and is placed at (16, 9), so its
            // left edge meets the end of the strip's 16-unit cap.
            const float top = h / 2.0f + 7.0f;
            FrameSetRect(text, FramePoint{(w - t.w) / 2.0f, top - t.h}, t);
        }
        break;
    }
    case kFrameMsgDrawContent:
        if (const Step* s = StepOf(msg)) StepDraw(*s, reinterpret_cast<const FrameDrawRecord*>(wparam));
        break;
    case kFrameMsgMouseHover:
        if (Step* s = StepOf(msg)) s->hover = wparam ? 1 : 0;
        break;
    case kCrStepSetPage:
        if (Step* s = StepOf(msg)) {
            s->current = uint32_t(wparam);
            StepShowText(*s);
            // The width depends on whether the step is current, so a repaint alone would leave the
            // old size.
            FrameInvalidateSize(msg->frame);
            FrameInvalidate(msg->frame);
        }
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- The bar ------------------------------------------------------------------------------------

void CCreateStateBar::OnCreate(intptr_t argument) {
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    m_context = word ? reinterpret_cast<CCreateContext*>(*word) : nullptr;
    for (uint32_t i = 0; i < kCrStepCount; ++i) {
        // The step number, the page and a third word. Child id, number and page are all i, which
        // lets OnChildNotify use the child id as the page.
        const uint32_t record[3] = {i, i, 1};
        const uint32_t* pointer = record;
        // The step copies what it needs during its creation.
        FrameCreate(m_frame, 256, i, &CrStepProc, reinterpret_cast<intptr_t>(pointer), nullptr);
    }
    FrameSetTextStyle(m_frame, 8);
    FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    // Needs the steps created above; it gives them their first current page without waiting for a
    // message.
    Update();
    FrameSubscribe(m_frame, kCrMsgPage);
    FrameSubscribe(m_frame, kCrMsgProfession);
    FrameSubscribe(m_frame, kFrameMsgPreDraw);
    FrameSetLayer(m_frame, 1);
}

void CCreateStateBar::OnDestroy() {
    FrameUnsubscribe(m_frame, kCrMsgPage);
    FrameUnsubscribe(m_frame, kCrMsgProfession);
    FrameUnsubscribe(m_frame, kFrameMsgPreDraw);
}

void CCreateStateBar::OnUpdate(intptr_t) {}

void CCreateStateBar::Update() {
    if (!m_context) return;
    const uint32_t page = m_context->Page();
    // Every step is told, not just the old and new ones, because a step's look depends on whether
    // its page lies before, at or after the current one.
    for (uint32_t i = 0; i < kCrStepCount; ++i)
        if (const FrameId step = FrameGetChild(m_frame, i)) FrameSend(step, kCrStepSetPage, intptr_t(page), 0);
    // The steps' widths may have changed, so the row has to be centred again.
    FrameInvalidateLayout(m_frame);
    // The steps are updated for any page value, but a value outside the page range must not choose
    // a camera mode.
    if (page >= kCrPages) return;
    // Set before the mode is computed and not cleared here, so it remembers that a later page was
    // reached.
    if (page >= 3) m_shownLater = true;
    if (const FrameId scene = m_context->Scene())
        FrameSend(scene, kUiPreGameCameraMode, intptr_t(CrCameraMode(page, m_shownLater)), 0);
}

void CCreateStateBar::OnLayout(intptr_t argument) {
    const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!r) return;
    // Zeroed so that a step without a frame adds no width and leaves no hole in the row.
    FrameSize sizes[kCrStepCount] = {};
    float total = 0.0f;
    for (uint32_t i = 0; i < kCrStepCount; ++i) {
        if (const FrameId step = FrameGetChild(m_frame, i)) sizes[i] = FrameCalcSize(step, FrameSize{0, 0});
        total += sizes[i].w;
    }
    // Two passes are needed because the start depends on the total. Five dots of 32 and a current
    // step of 132 make 292, so in a client 800 wide the row starts at 254.
    float x = (r->clientWidth - total) / 2.0f;
    for (uint32_t i = 0; i < kCrStepCount; ++i) {
        if (const FrameId step = FrameGetChild(m_frame, i))
            FrameSetRect(step, FramePoint{x, (r->clientHeight - sizes[i].h) / 2.0f}, sizes[i]);
        x += sizes[i].w;
    }
}

void CCreateStateBar::OnDraw(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
    if (rec && (rec->layerMask & (1u << 7))) UiArtAddHeader(m_frame, rec->clientWidth, kHeaderOperation);
}

void CCreateStateBar::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    // Reacts only to code 5 from one of the steps; the child id is then known to be a valid page.
    if (!n || n->code != 5 || n->childId >= kCrStepCount || !m_context) return;
    const auto* first = reinterpret_cast<const uint32_t*>(n->wparam);
    // A non-zero first word is ignored; a missing record counts as zero and still changes the
    // page.
    if (first && *first != 0) return;
    m_context->SetPage(n->childId);
    UiSoundPlay(UiFileName(kCrStepSound), false);
}

intptr_t CrStateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Both messages lead to a full Update and end here. Without an instance they fall through to
    // the general instance procedure.
    if ((msg->code == kCrMsgPage || msg->code == kCrMsgProfession) && msg->instance && *msg->instance) {
        UiCtlInstanceGetHandler<CCreateStateBar>(msg)->Update();
        return 0;
    }
    // Passed straight to the default procedure, so the bar's handler does not see the pre-draw
    // message.
    if (msg->code == kFrameMsgPreDraw) return FrameDefaultProc(msg, wparam, lparam);
    return UiCtlInstanceProc<CCreateStateBar>(msg, wparam, lparam);
}
