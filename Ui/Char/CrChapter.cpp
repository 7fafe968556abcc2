// CrChapter: see CrChapter.h.
#include "Ui/Char/CrChapter.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstMap.h"
#include "Engine/Gr/GrTex.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiCardSelect.h"

namespace {

// Fills a list with three picture cards and turns the card picked into the context's chapter.
// Creation takes the context pointer, builds the list and subscribes to the content mask message,
// which later destroys the list and builds it anew. The list's notifications pass through
// CrCardsChosen, which receives the choice as a callback and so needs no knowledge of chapters.
constexpr uint32_t kCards[3] = {kCrChapterCard1, kCrChapterCard2, kCrChapterCard3};

// Card 0 is chapter 1 and card 2 is chapter 3; SetChapter asserts on a value above 3.
void ChooseChapter(CCreateContext* context, uint32_t index) { context->SetChapter(index + 1); }

} // namespace

void CrCardsChosen(FrameId page, const FrameNotifyRecord* n, void (*choose)(CCreateContext*, uint32_t),
                   CCreateContext* context) {
    if (!n || n->childId != kCrCardsChild || n->code != 7) return;
    const auto* card = reinterpret_cast<const UiCardNotify*>(n->wparam);
    // Read as signed, an index such as 0xFFFFFFFF is negative and is dropped before a callback can
    // add 1 to it.
    if (!card || int32_t(card->index) < 0 || !context) return;
    choose(context, card->index);
    // Applying the choice can run handlers in other frames, so the page is tested again before it
    // notifies its parent.
    if (card->value && FrameIsValid(page) && !FrameIsDestroying(page)) FrameNotify(page, 6, 0, 0);
}

void CCreateChapterPage::OnCreate(intptr_t argument) {
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    m_context = word ? reinterpret_cast<CCreateContext*>(*word) : nullptr;
    Build();
    FrameSubscribe(m_frame, kUiContentMasksChanged);
}

void CCreateChapterPage::OnDestroy() { FrameUnsubscribe(m_frame, kUiContentMasksChanged); }

void CCreateChapterPage::Build() {
    if (const FrameId old = FrameGetChild(m_frame, kCrCardsChild)) FrameDestroy(old);
    const UiCardSelectCreate record{0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 5};
    const FrameId cards =
        FrameCreate(m_frame, 0x80, kCrCardsChild, &UiCardSelectProc, reinterpret_cast<intptr_t>(&record), nullptr);
    if (!cards) return;
    FrameSetTextStyle(cards, 9);
    for (uint32_t i = 0; i < 3; ++i) {
        HGrTexture picture = GrTextureCreateFromFile(UiFileName(kCards[i]), 0);
        const UiCardAddRecord add{1, picture, 0.0f, 0.0f, 1.0f, 1.0f};
        FrameSend(cards, 70, reinterpret_cast<intptr_t>(&add), 0);
        if (picture != HGrTexture::None) GrTextureClose(picture);
        const UiCardNameRecord name{i, 0, 0, TextEncode(ConstChapterGetName(i + 1))};
        FrameSend(cards, 79, reinterpret_cast<intptr_t>(&name), 0);
    }
    FrameSend(cards, 77, 2, 0);
    // A rebuild selects the third card again and overwrites an earlier choice of chapter 1 or 2.
    if (m_context) m_context->SetChapter(3);
}

void CCreateChapterPage::OnChildNotify(intptr_t argument) {
    CrCardsChosen(m_frame, reinterpret_cast<const FrameNotifyRecord*>(argument), &ChooseChapter, m_context);
}

intptr_t CrChapterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiContentMasksChanged) {
        if (msg->instance && *msg->instance) UiCtlInstanceGetHandler<CCreateChapterPage>(msg)->Build();
        return 0;
    }
    return UiCtlInstanceProc<CCreateChapterPage>(msg, wparam, lparam);
}
