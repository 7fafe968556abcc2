// AtParty: party tags over other players' characters in towns and outposts: the player's name
// label for a player alone, the party icon and the party size for a party.
#include "Ui/At/AtApi.h"
#include "Ui/At/AtAvoid.h"
#include "Ui/At/AtParty.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"

#include <algorithm>

namespace {

const char kSource[] = "AtParty";

constexpr uint32_t kIconFile = 9125;
constexpr uint32_t kCountText = 4;
constexpr uint32_t kChildCount = 4;
constexpr uint32_t kChildLabel = 5;
constexpr uint32_t kChildIcon = 6;
constexpr float kIconSize = 16.0f;
constexpr Color32 kLoneColor = 0xFFFFFFFFu;
constexpr Color32 kPartyColor = 0xFF00FFFFu;

// One list shared by the party tags. While it is None, tags can still be created but show the
// count without an icon.
HFrameImageList s_icons = HFrameImageList::None;
// Kept for the whole run so that a missing label procedure is reported once rather than for each
// lone player.
bool s_labelMissingLogged = false;

class CAtParty : public CAtAvoidTag {
public:
    explicit CAtParty(FrameId f) : CAtAvoidTag(f) {}
    Color32 color = 0;
};

// Sizes 0 and 1 get the name label, 2 and above the count and, if loaded, the icon. A tag thus has
// at most one text child, which TextChild relies on. The record is read only during this call; the
// tag keeps its own copy of the colour.
void Init(CAtParty* t, const AtPartyInfo* info, AgentId agent) {
    t->agent = agent;
    const FrameId f = t->frame;
    if (info->partySize < 2) {
        // The label comes from a procedure registered elsewhere and may be absent. The tag then
        // has no child at all and measures 4 by 4.
        if (const FrameProc label = AtPartyLabelProc()) {
            const FrameId c = FrameCreate(f, 0xA300, kChildLabel, label, 0, nullptr);
            Color32 colour = info->color;
            FrameSend(c, 74, intptr_t(info->player), 0);
            FrameSend(c, 71, reinterpret_cast<intptr_t>(&colour), 0);
            FrameSend(c, 73, 16, 0);
        } else if (!s_labelMissingLogged) {
            s_labelMissingLogged = true;
            LogPrintfA(LogProblem, "AtParty: no player name label to show\n");
        }
    } else {
        if (s_icons != HFrameImageList::None) {
            CtlImageListImage image{s_icons, 0};
            FrameCreate(f, 0x300, kChildIcon, &CtlImageListProc, reinterpret_cast<intptr_t>(&image), nullptr);
        }
        const wchar_t* coded = TextEncodeParams(kCountText, uint32_t(kTextParamNum1), info->partySize, 0u);
        const FrameId c = FrameCreate(f, 0xA4000, kChildCount, &CtlTextProc, reinterpret_cast<intptr_t>(coded), nullptr);
        Color32 colour = info->color;
        FrameSend(c, 74, reinterpret_cast<intptr_t>(&colour), 0);
        FrameSend(c, 75, 16, 0);
    }
    t->color = info->color;
    FrameSetTextStyle(f, 0);
    t->HideTag();
    t->flags |= kAtFlagBackground | kAtFlagInteractive | kAtFlagAboveHead;
}

// Lets Layout and Measure treat both kinds of tag alike; returns 0 when neither text exists.
FrameId TextChild(FrameId f) {
    const FrameId c = FrameGetChild(f, kChildCount);
    return c ? c : FrameGetChild(f, kChildLabel);
}

// Text first, icon to its right, both centred vertically. With text 10 wide, the icon starts at 10
// + 3 = 13 and ends at 29, leaving 2 units of the 31 that Measure asked for.
void Layout(FrameId f, const FrameLayoutRecord* rec) {
    const float w = rec->clientWidth, h = rec->clientHeight;
    float x = 2.0f;
    if (const FrameId text = TextChild(f)) {
        const FrameSize size = FrameCalcSize(text, FrameSize{w, h});
        FrameSetRect(text, FramePoint{2.0f, (h - size.h) * 0.5f}, size);
        x = size.w + 3.0f;
    }
    if (const FrameId icon = FrameGetChild(f, kChildIcon))
        FrameSetRect(icon, FramePoint{x, (h - kIconSize) * 0.5f}, FrameSize{kIconSize, kIconSize});
}

// Must agree with Layout: the icon adds its 16 units and a 1-unit gap, and 4 covers the margins of
// 2 on each side. Text of 10 x 12 with an icon gives 31 x 20, the icon setting the height.
FrameSize Measure(FrameId f, const FrameSizeQuery* q) {
    FrameSize size{0.0f, 0.0f};
    if (const FrameId text = TextChild(f)) size = FrameCalcSize(text, FrameSize{q->availableWidth, q->availableHeight});
    if (FrameGetChild(f, kChildIcon)) {
        size.w += kIconSize + 1.0f;
        size.h = std::max(size.h, kIconSize);
    }
    return FrameSize{size.w + 4.0f, size.h + 4.0f};
}

} // namespace

void AtPartyIconsLoad() {
    // Loading twice would overwrite the first handle before anyone had closed it.
    ED_ASSERT(s_icons == HFrameImageList::None, kSource, 10);
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(kIconFile, name);
    const uint32_t cell[2] = {16, 16}, page[2] = {16, 16};
    s_icons = FrameImageListLoad(static_cast<ImgFormat>(17), 7, 0, cell, page, name, 1);
}

// Resetting the handle makes a second call do nothing and lets AtPartyIconsLoad pass its assertion
// again.
void AtPartyIconsClose() {
    if (s_icons != HFrameImageList::None) FrameImageListClose(s_icons);
    s_icons = HFrameImageList::None;
}

HFrameImageList AtPartyIcons() { return s_icons; }

// Layout and size queries need only the frame and its children, so unlike the other tags this
// procedure does not look up the tag object for them.
intptr_t AtPartyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        const auto* info = reinterpret_cast<const AtPartyInfo*>(AtCreationArgument(wparam));
        ED_ASSERT(info != nullptr, kSource, 20);
        auto* t = new CAtParty(msg->frame);
        AtTagAttach(msg, t);
        const AgentId agent = AtH().PlayerAgent ? AtH().PlayerAgent(info->player) : 0;
        Init(t, info, agent);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        delete static_cast<CAtParty*>(AtTagDetach(msg));
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDrawContent: return 0; // a party tag draws nothing of its own
    case kFrameMsgLayout:
        if (wparam && msg->frame) Layout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer && msg->frame)
            *q->answer = Measure(msg->frame, q);
        return 0;
    default: return AtBaseProc(msg, wparam, lparam);
    }
}

// Rebuilds a player's tag from the current state: leave if the map does not qualify, remove the
// old tag, then create a new one if the party still calls for it. Call it again after a party
// change; the old tag goes even when no new one follows.
void AtPartyTagRule(FrameId view, uint32_t player) {
    const AtHooks& h = AtH();
    // A hook that is not installed reads as 0, a value that does not by itself rule the map out.
    auto read = [](uint32_t (*f)()) { return f ? f() : 0u; };
    const uint32_t mapType = read(h.MapType);
    if (read(h.MapWorldIndex) == 1 || read(h.InstanceType) != 0 || mapType == 19 || mapType == 13 ||
        (read(h.MapFlags) & 0x80010u))
        return;
    const AgentId agent = h.PlayerAgent ? h.PlayerAgent(player) : 0;
    if (agent == 0 || !AtAgentFits(agent, "party tag")) return;
    // The id is derived from the agent, so the earlier tag can be found in the view without
    // keeping a list. The loop clears every child with that id before a new one is added.
    const uint32_t id = kAtRangeParty + uint32_t(agent);
    while (const FrameId old = FrameGetChild(view, id)) FrameDestroy(old);
    uint32_t recordPlayer = 0, size = 0;
    if (!h.PlayerParty || !h.PlayerParty(player, &recordPlayer, &size)) return;
    // A tag appears only over the player named by the party's record, so the other members do not
    // repeat it, and the local player gets none.
    if (!h.AgentValid || !h.AgentValid(agent) || recordPlayer != player || player == read(h.LocalPlayer)) return;
    // A local record is enough because the attach handling reads it while FrameCreate runs and
    // Init keeps no pointer to it.
    const AtPartyInfo info{player, size, size == 1 ? kLoneColor : kPartyColor};
    if (const FrameId f = FrameCreate(view, 0x100, id, &AtPartyProc, reinterpret_cast<intptr_t>(&info), nullptr))
        FrameSetLayer(f, -7);
}
