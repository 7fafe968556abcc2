// CrProfession: see CrProfession.h.
#include "Ui/Char/CrProfession.h"

#include "Const/ConstChar.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTex.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrChapter.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiCardSelect.h"

namespace {

// Shows the professions of the chosen chapter as cards and keeps a name and a description text in
// step with the context's profession. Build fills the card list and a parallel array of profession
// numbers, and a chosen card's index is turned back into a profession through that array. The
// choice goes to the context as a request; the texts change when a context message leads to
// Refresh. The frame procedure rebuilds the cards first when the chapter differs from the one they
// were built for. Tables here are indexed by profession minus 1.
constexpr uint32_t kIcons[10] = {164455, 164451, 164447, 164449, 164445, 164443, 164441, 164453, 205464, 205462};
constexpr uint32_t kDescriptions[10] = {425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};
constexpr uint32_t kIconTextureFlags = 32;
constexpr float kTextTop = 68.0f;
const wchar_t kForm[] = L"CharCreate-Profession";

bool NameShown(uint32_t language) { return language == 1 || language == 6 || language == 7 || language == 8; }

} // namespace

// Fills out from the front in increasing order and returns how many entries are valid; the rest
// stay untouched. With chapter 2, a profession whose own chapter is 0 or 2 is kept and one of
// chapter 3 is skipped. At most ten numbers are written, so the array must hold ten.
uint32_t CrProfessionsOffered(uint32_t chapter, uint32_t out[10]) {
    uint32_t n = 0;
    for (uint32_t p = 1; p <= 10; ++p) {
        const uint32_t own = ConstCharGetProfessionChapter(p);
        if (own == 0 || own == chapter) out[n++] = p;
    }
    return n;
}

// Professions count from 1 while the table counts from 0: profession 10 reads entry 9. Anything
// outside 1-10, including 0 for none, gives 0 instead of reading past the table.
uint32_t CrProfessionIcon(uint32_t profession) { return profession >= 1 && profession <= 10 ? kIcons[profession - 1] : 0; }

uint32_t CrProfessionDescription(uint32_t profession) {
    return profession >= 1 && profession <= 10 ? kDescriptions[profession - 1] : 0;
}

void CCreateProfessionPage::OnCreate(intptr_t argument) {
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    m_context = word ? reinterpret_cast<CCreateContext*>(*word) : nullptr;
    m_listed.SetStep(64);
    // Both texts sit on the tooltip window's background.
    if (const FrameId text = FrameCreate(m_frame, 0x24100, kCrProfessionChildText, &CtlTextProc, 0, nullptr))
        FramePushProc(text, &UiCtlTipProc, 0);
    // Created with the name "Name" and wrapped by the tooltip procedure like the description;
    // OnLanguage later decides whether it is visible.
    if (const FrameId name = FrameCreate(m_frame, 0x24000, kCrProfessionChildName, &CtlTextProc, 0, L"Name")) {
        FramePushProc(name, &UiCtlTipProc, 0);
        FrameSetTextStyle(name, 8);
    }
    // The text children must exist before Refresh, which looks them up by id and skips those it
    // cannot find.
    Build();
    Refresh();
    FrameSetForm(m_frame, kForm);
    // The argument is ignored, so this call simply sets the name's first visibility from the
    // current text language; later changes come through the subscription below.
    OnLanguage(0);
    FrameSubscribe(m_frame, kCrMsgChapter);
    FrameSubscribe(m_frame, kCrMsgProfession);
    FrameSubscribe(m_frame, kCrMsgSex);
    FrameSubscribe(m_frame, kFrameMsgLanguage);
}

void CCreateProfessionPage::OnDestroy() {
    FrameUnsubscribe(m_frame, kCrMsgChapter);
    FrameUnsubscribe(m_frame, kCrMsgProfession);
    FrameUnsubscribe(m_frame, kCrMsgSex);
    FrameUnsubscribe(m_frame, kFrameMsgLanguage);
}

// Replaces the whole card list instead of editing it. The old child is destroyed before the new
// one is created under the same id, and m_listed is emptied with it so that card indices and array
// indices keep matching.
void CCreateProfessionPage::Build() {
    if (const FrameId old = FrameGetChild(m_frame, kCrCardsChild)) FrameDestroy(old);
    m_listed.Truncate(0);
    const uint32_t chapter = m_context ? m_context->Chapter() : 0;
    // Remembered so that the procedure can tell a chapter change from the other messages and
    // rebuild only then. Without a context the page builds for chapter 0.
    m_builtChapter = chapter;
    const UiCardSelectCreate record{0.33296f, 1.3f, 0.0f, 0.98899f, 1.0f, chapter == 1 ? 8u : 10u};
    const FrameId cards =
        FrameCreate(m_frame, 0x80, kCrCardsChild, &UiCardSelectProc, reinterpret_cast<intptr_t>(&record), nullptr);
    if (!cards) return;
    FrameSetTextStyle(cards, 9);
    uint32_t offered[10];
    const uint32_t n = CrProfessionsOffered(chapter, offered);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = offered[i];
        // Entry i of m_listed belongs to card i; OnChildNotify relies on this when it maps an
        // index back to a profession.
        m_listed.Add(p);
        HGrTexture icon = GrTextureCreateFromFile(UiFileName(kIcons[p - 1]), kIconTextureFlags);
        const UiCardAddRecord add{1, icon, 0.0f, 0.0f, 0.8984375f, 0.876953125f};
        FrameSend(cards, 70, reinterpret_cast<intptr_t>(&add), 0);
        // The handle opened in this pass is closed once the add message has been sent, so each
        // pass gives back what it opened.
        if (icon != HGrTexture::None) GrTextureClose(icon);
        // The record names the card by its position i, not by profession number p.
        const UiCardNameRecord name{i, 0, 0, TextEncode(ConstCharGetProfessionText(p))};
        FrameSend(cards, 79, reinterpret_cast<intptr_t>(&name), 0);
    }
    // Profession 1 is always offered and listed first.
    if (n) FrameSend(cards, 77, 0, 0);
}

void CCreateProfessionPage::Refresh() {
    if (!m_context) return;
    const uint32_t p = m_context->Profession();
    // Guards the table read below: with no valid profession the texts keep what they showed
    // before.
    if (p < 1 || p > 10) return;
    const CodedString name = TextEncode(ConstCharGetProfessionName(p));
    if (const FrameId child = FrameGetChild(m_frame, kCrProfessionChildName)) CtlTextSetText(child, name);
    // The description is a text with a parameter: the profession's name is encoded again and
    // inserted as the first coded argument.
    if (const FrameId child = FrameGetChild(m_frame, kCrProfessionChildText))
        CtlTextSetText(child, TextEncodeParams(kDescriptions[p - 1], uint32_t(kTextParamCoded1),
                                               TextEncode(ConstCharGetProfessionName(p)), uint32_t(kTextParamEnd)));
    // New texts can have another size, and OnLayout centres the description by its measured size.
    FrameInvalidateLayout(m_frame);
}

void CCreateProfessionPage::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n || n->childId != kCrCardsChild || n->code != 7) return;
    const auto* card = reinterpret_cast<const UiCardNotify*>(n->wparam);
    // The index comes from the card list, which only reports cards it holds.
    if (!card || card->index >= m_listed.Count() || !m_context) return;
    // The index is a card position: if m_listed holds 1, 4, 7, card 2 requests profession 7.
    m_context->SetProfessionRequest(m_listed[card->index]);
    // A non-zero value marks an activated card. The request comes first and may have effects on
    // the frame, so the frame is checked again before it notifies its parent.
    if (card->value && FrameIsValid(m_frame) && !FrameIsDestroying(m_frame)) FrameNotify(m_frame, 6, 0, 0);
}

void CCreateProfessionPage::OnLanguage(intptr_t) {
    if (const FrameId name = FrameGetChild(m_frame, kCrProfessionChildName))
        FrameShow(name, NameShown(TextGetLanguage()) ? 1 : 0);
}

void CCreateProfessionPage::OnLayout(intptr_t argument) {
    const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
    const FrameId text = FrameGetChild(m_frame, kCrProfessionChildText);
    if (!r || !text) return;
    const float maxWidth = r->clientWidth / 2.0f;
    // The text may take half the client width at most and is then centred. With an 800 x 600
    // client and a text measured 300 x 40, the limit is 400 and the text is placed at x 250 and y
    // 600 - 68 - 40 = 492.
    FrameSize size = FrameCalcSize(text, FrameSize{maxWidth, 0.0f});
    if (size.w > maxWidth) size.w = maxWidth;
    FrameSetRect(text, FramePoint{(r->clientWidth - size.w) / 2.0f, r->clientHeight - kTextTop - size.h}, size);
}

intptr_t CrProfessionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kCrMsgChapter:
    case kCrMsgProfession:
    case kCrMsgSex:
        if (msg->instance && *msg->instance) {
            CCreateProfessionPage* p = UiCtlInstanceGetHandler<CCreateProfessionPage>(msg);
            // Another chapter offers other professions.
            if (p->m_context && p->m_context->Chapter() != p->m_builtChapter) p->Build();
            // Runs after a possible Build, for a sex change too, so the texts follow the context
            // whichever of the three messages arrived.
            p->Refresh();
        }
        return 0;
    default: return UiCtlInstanceProc<CCreateProfessionPage>(msg, wparam, lparam);
    }
}
