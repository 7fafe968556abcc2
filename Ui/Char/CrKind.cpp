// CrKind: see CrKind.h.
#include "Ui/Char/CrKind.h"

#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiCardSelect.h"

namespace {

// Builds the first creation page, a title, two picture cards and two buttons, and turns their
// events into notifications to the parent. The page stores no choice of its own: Confirm asks the
// card control for its selection at the moment it is needed. Next and an activated card both go
// through Confirm, while Back notifies directly. Showing the page also sends a message to the
// cards, and drawing adds only the header.
constexpr TextId kTextTitle = 379;
constexpr TextId kTextBack = 27;
constexpr TextId kTextNext = 28;
constexpr uint32_t kClickSound = 175328;
constexpr uint32_t kHeaderOperation = 7;
const wchar_t kForm[] = L"CharCreate-PvpPvm";

struct Card {
    uint32_t texture;
    TextId label;
};
// The position in this table is the value reported to the parent, 0 for role-play and 1 for
// player-versus-player, so the order must not change.
constexpr Card kCards[2] = {{kCrKindCardRolePlay, 380}, {kCrKindCardPvp, 382}};

bool Live(FrameId frame) { return FrameIsValid(frame) && !FrameIsDestroying(frame); }

} // namespace

void CCreateKindPage::OnCreate(intptr_t) {
    const FrameId frame = m_frame;
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    if (const FrameId title = FrameCreate(frame, 0x24000, kCrKindChildTitle, &UiTitleTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(kTextTitle)), L"Title"))
        FrameSetLayer(title, 1);
    const UiCardSelectCreate record{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
    const FrameId cards =
        FrameCreate(frame, 0x80, kCrKindChildCards, &UiCardSelectProc, reinterpret_cast<intptr_t>(&record), nullptr);
    if (cards) {
        FrameSetLayer(cards, -1);
        FrameSetTextStyle(cards, 9);
        // Each card is added first and then named by its index, which relies on the control
        // numbering cards in the order they are added.
        for (uint32_t i = 0; i < 2; ++i) {
            HGrTexture picture = GrTextureCreateFromFile(UiFileName(kCards[i].texture), 0);
            const UiCardAddRecord add{1, picture, 0.0f, 0.0f, 1.0f, 1.0f};
            FrameSend(cards, 70, reinterpret_cast<intptr_t>(&add), 0);
            // The handle is closed only after the card has been sent. A picture that could not be
            // created still adds its card, so the indices stay right, and there is then nothing to
            // close.
            if (picture != HGrTexture::None) GrTextureClose(picture);
            const UiCardNameRecord name{i, 0, 0, TextEncode(kCards[i].label)};
            FrameSend(cards, 79, reinterpret_cast<intptr_t>(&name), 0);
        }
        // Sent once, after both cards have been added and named.
        FrameSend(cards, 77, 0, 0);
    }
    FrameCreate(frame, 0x22000, kCrKindChildBack, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextBack)),
                L"Back");
    FrameCreate(frame, 0x24000, kCrKindChildNext, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextNext)),
                L"Next");
    FrameSetForm(frame, kForm);
}

// The reply is read as signed, so a reply of 0xFFFFFFFF becomes -1 and is answered as 0. A missing
// card control also gives 0.
void CCreateKindPage::Confirm() {
    const FrameId cards = FrameGetChild(m_frame, kCrKindChildCards);
    const int32_t selected = cards ? int32_t(FrameSend(cards, 74, 0, 0)) : 0;
    // With no card selected the page answers the first kind.
    FrameNotify(m_frame, 7, intptr_t(selected < 0 ? 0 : selected), 0);
}

void CCreateKindPage::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    const FrameId frame = m_frame;
    switch (n->childId) {
    case kCrKindChildCards:
        if (n->code == 7) {
            const auto* card = reinterpret_cast<const UiCardNotify*>(n->wparam);
            // A card notification with value 0 does not confirm; only a nonzero one acts like
            // Next, though without the click sound.
            if (card && card->value) Confirm();
        }
        break;
    case kCrKindChildBack:
        if (n->code == 6) {
            FrameEnable(frame, 0);
            FrameNotify(frame, 6, 0, 0);
            UiSoundPlay(UiFileName(kClickSound), false);
        }
        break;
    case kCrKindChildNext:
        if (n->code == 6) {
            // The notification may lead the parent to destroy this page, so the sound depends on
            // the local frame id still being live. Unlike Back, this path does not disable the
            // page.
            Confirm();
            if (Live(frame)) UiSoundPlay(UiFileName(kClickSound), false);
        }
        break;
    default: break;
    }
}

void CCreateKindPage::OnShow(intptr_t argument) {
    // A zero argument means the page is being hidden, and the cards are then left alone.
    if (!argument) return;
    if (const FrameId cards = FrameGetChild(m_frame, kCrKindChildCards)) FrameSend(cards, 76, 0, 0);
}

void CCreateKindPage::OnDraw(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
    // The header belongs to layer 7 alone; without the mask test it would be added again for draw
    // calls of other layers.
    if (rec && (rec->layerMask & (1u << 7))) UiArtAddHeader(m_frame, rec->clientWidth, kHeaderOperation);
}

intptr_t CrKindProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CCreateKindPage>(msg, wparam, lparam);
}
