// GmTarget: see GmTarget.h.
#include "Ui/Game/GmTarget.h"

#include "Base/rtl/File.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmTest.h"
#include "Ui/Skill/GmAgentStatus.h"

#include <algorithm>

namespace {

constexpr uint32_t kMsgSelection = 0x10000020;
constexpr uint32_t kButtonArt = 293019;
constexpr float kButtonSize = 16.0f;
constexpr uint32_t kMapFlagAllies = 0x20000;
constexpr uint32_t kHostile = 3;
// Puts the first character in the top byte, so 'n','o','n','c' gives 0x6E6F6E63. The casts through
// uint8_t stop a negative char from spreading its sign over the higher bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}
constexpr uint32_t kNeutralA = FourCc('n', 'o', 'n', 'c'), kNeutralB = FourCc('n', 'o', 'n', 'n');

Color32 BoundName(AgentId id) { return AgentViewGetNameColour(id, 0); }
const GmTargetLinks kBound = {
    .SelectedOrHovered = &AgentViewGetSelectedOrHovered,
    .Selected = &AgentViewGetSelected,
    .SetSelected = &AgentViewSetSelected,
    .IsValid = &AgentViewIsValid,
    .Type = &AgentViewGetType,
    .Allegiance = &AgentViewGetAllegiance,
    .TeamCode = &AgentGetTeamCode,
    .NameColour = &BoundName,
    .InstanceType = &MissionCliGetInstanceType,
    .MapFlags = &MissionCliGetMapFlags,
    .status = &GmAgentStatusProc,
};
// Never null, since GmTargetSetLinks turns null back into kBound; L() relies on that. Single
// entries of a table may be null and are tested before each call.
const GmTargetLinks* s_links = &kBound;
const GmTargetLinks& L() { return *s_links; }

HFrameImageList s_art = HFrameImageList::None;

intptr_t PlainProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) { return FrameDefaultProc(msg, wparam, lparam); }

// Brings the whole display in line with the current selection. It runs at attach and on each
// selection notification, and finds its children by id, so a child that could not be created is
// skipped.
void Refresh(FrameId frame) {
    const AgentId a = L().SelectedOrHovered ? L().SelectedOrHovered() : AgentId{};
    const AgentId s = L().Selected ? L().Selected() : AgentId{};
    const FrameId status = FrameGetChild(frame, kGmTargetStatus), panel = FrameGetChild(frame, kGmTargetPanel),
                  clear = FrameGetChild(frame, kGmTargetClear);
    // Sent even when the agent is 0 or no longer valid, so the status control is told of every
    // change.
    if (status) FrameSend(status, 70, intptr_t(a), 0);
    // The agent comes from the server's world: one that is gone shows nothing.
    const bool shown = a != AgentId{} && s != AgentId{} && L().IsValid && L().IsValid(a);
    if (shown && status) {
        // Has to be read before the FrameShow below, which would make a status that is just
        // appearing look as if it had been visible already. A visible one gets 0.6 and 0.25, a new
        // one 1.0 and 0.0.
        const bool was = FrameIsShown(status) != 0;
        FrameFadeAlpha(status, 0, was ? 0.6f : 1.0f, 1.0f, was ? 0.25f : 0.0f);
    }
    if (panel) {
        const Color32 tint = shown ? GmTargetTint(a) : 0;
        // The message carries the address of a local, so the receiver must read the tint during
        // the send.
        FrameSend(panel, kGmTargetTintMsg, reinterpret_cast<intptr_t>(&tint), 0);
    }
    if (status) FrameShow(status, shown ? 1 : 0);
    if (panel) FrameShow(panel, shown ? 1 : 0);
    if (clear) FrameShow(clear, shown && s != AgentId{} ? 1 : 0);
}

// For a client of 200 by 40 the inner rectangle runs from (7, 9) to (193, 31). The button goes to
// (177, 12), which leaves the status 170 by 22, while the panel covers the full client. Without a
// button the status keeps the whole inner width. The size is clamped at 0 because a client
// narrower than the margins and button would give a negative one.
void Layout(FrameId frame, const FrameLayoutRecord* r) {
    if (!r) return;
    FrameRect rect{7.0f, 9.0f, r->clientWidth - 7.0f, r->clientHeight - 9.0f};
    if (const FrameId clear = FrameGetChild(frame, kGmTargetClear)) {
        const float y = (rect.y1 + rect.y2 - kButtonSize) / 2.0f;
        FrameSetRect(clear, FramePoint{rect.x2 - kButtonSize, y}, FrameSize{kButtonSize, kButtonSize});
        rect.x2 -= kButtonSize;
    }
    if (const FrameId status = FrameGetChild(frame, kGmTargetStatus))
        FrameSetRect(status, FramePoint{rect.x1, rect.y1},
                     FrameSize{std::max(0.0f, rect.x2 - rect.x1), std::max(0.0f, rect.y2 - rect.y1)});
    if (const FrameId panel = FrameGetChild(frame, kGmTargetPanel))
        FrameSetRect(panel, FramePoint{0, 0}, FrameSize{r->clientWidth, r->clientHeight});
}

} // namespace

void GmTargetSetLinks(const GmTargetLinks* links) { s_links = links ? links : &kBound; }

// Each test that fails returns 0, and so does an empty InstanceType, IsValid or Type entry. The
// name colour keeps its lower 24 bits and gets a fixed top byte: 0xFF3366CC becomes 0x803366CC.
Color32 GmTargetTint(AgentId a) {
    if (!L().InstanceType || L().InstanceType() == 0) return 0;
    if (!L().IsValid || !L().IsValid(a) || !L().Type || L().Type(a) != kAgentViewCharacter) return 0;
    const bool alliesMap = L().MapFlags && (L().MapFlags() & kMapFlagAllies);
    // On a map with the flag, an agent whose allegiance cannot be asked counts as not hostile and
    // gets no tint.
    if (alliesMap && !(L().Allegiance && L().Allegiance(a) == kHostile)) return 0;
    const uint32_t team = L().TeamCode ? L().TeamCode(a) : 0;
    if (team == kNeutralA || team == kNeutralB) return 0;
    const Color32 name = L().NameColour ? L().NameColour(a) : 0;
    return (name & 0x00FFFFFFu) | 0x80000000u;
}

intptr_t GmTargetProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    (void)lparam;
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: {
        FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        FrameCreate(frame, 0x20100, kGmTargetStatus, L().status ? L().status : &PlainProc, 0, nullptr);
        if (const FrameId panel = FrameCreate(frame, 0x80, kGmTargetPanel, &UiCtlTipProc, 0, nullptr))
            FrameSetLayer(panel, -1);
        if (const FrameId clear = FrameCreate(frame, 0x100, kGmTargetClear, &GmTargetButtonProc, 0, nullptr))
            FrameSetLayer(clear, 1);
        // Comes after the three children are created, because Refresh looks them up and sets their
        // first content and visibility.
        Refresh(frame);
        FrameSubscribe(frame, kMsgSelection);
        return 0;
    }
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0.0f, 2.0f, 0.0f, 1.0f};
        return 0;
    case kFrameMsgChildNotify:
        // Only the selection is cleared here; the children change when kMsgSelection arrives and
        // runs Refresh.
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            n && n->childId == kGmTargetClear && n->code == 6 && L().SetSelected)
            L().SetSelected(AgentId{});
        return 0;
    case kFrameMsgLayout: Layout(frame, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery:
        // Asks for a fifth of the width but no more than the height offered: 200 wide gives 40, or
        // 30 if only 30 is available.
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{q->availableWidth, std::min(q->availableHeight, q->availableWidth * 0.2f)};
        return 0;
    case kMsgSelection: Refresh(frame); return 0;
    default: return 0;
    }
}

intptr_t GmTargetButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam); t && t->baseProc) *t->baseProc = &CtlBtnProc;
        return 0;
    case kFrameMsgFirstUse: {
        // One image list serves all buttons of this procedure. The last-frame case closes it and
        // sets it back to None, so a later first use loads it again.
        if (s_art != HFrameImageList::None) return 0;
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(kButtonArt, name);
        // Blended by the art's own alpha (a modulating list would only darken what lies
        // beneath it by the cells' colour).
        const uint32_t cell[2] = {16, 16}, page[2] = {64, 16};
        s_art = FrameImageListLoad(static_cast<ImgFormat>(15), 7, 18, cell, page, name, 3);
        return 0;
    }
    case kFrameMsgLastFrame:
        if (s_art != HFrameImageList::None) FrameImageListClose(s_art);
        s_art = HFrameImageList::None;
        return 0;
    case kFrameMsgDrawContent:
        if (const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
            d && (d->layerMask & 1) && s_art != HFrameImageList::None) {
            // Starts at 0 so that a message 73 nobody answers counts as not pressed. Pressed wins
            // over the pointer being over the button, so a held button draws cell 2.
            uint32_t pressed = 0;
            FrameSend(msg->frame, 73, 0, reinterpret_cast<intptr_t>(&pressed));
            const uint32_t cell = pressed ? 2u : FrameIsMouseOver(msg->frame) ? 1u : 0u;
            FrameAddImageListCell(msg->frame, d->client, s_art, cell, 0, nullptr);
        }
        return 0;
    case kFrameMsgNonclientMargins: return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{kButtonSize, kButtonSize};
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
