// GmLabel: see GmLabel.h.
#include "Ui/Game/GmLabel.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmTest.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Builds a caption frame with two text children and runs its life from three timers. A show
// function fills a GmLabelDesc and hands it to GmLabelCreate, which sends the earlier labels away
// and creates a frame run by GmLabelProc. The attach message makes the two texts, packs the times
// into the frame's instance word and starts timer 0; Timer then reads that word to fade the texts
// in and the whole frame out. A sorted list of live label frames links the parts: attaching adds
// to it, detaching removes from it and GmLabelClearAll empties it.
const char kSource[] = "GmLabel";

constexpr uint32_t kTextStyle = 0x24100;
constexpr uint32_t kTitleStyle = 10;
constexpr float kGap = 12.0f;
constexpr uint32_t kNoLabelMap = 646;
constexpr uint32_t kGuildHallCode = 4;
constexpr uint32_t kGuildHallText = 510;
constexpr uint32_t kHeldMapText = 33061;

// Kept in ascending order of frame id: attaching inserts with upper_bound and detaching searches
// with lower_bound, so an entry added out of order could be missed.
std::vector<FrameId>& List() {
    static std::vector<FrameId> list;
    return list;
}

// Halves round away from zero (2.5 gives 3). Zero and below give 0, since a negative number cast
// to unsigned would become a huge time.
uint32_t Round(float v) { return v <= 0.0f ? 0u : uint32_t(std::lround(v)); }

void MakeText(FrameId label, uint32_t id, const wchar_t* text, uint32_t style, Color32 colour) {
    const FrameId t = FrameCreate(label, kTextStyle, id, &CtlTextProc, reinterpret_cast<intptr_t>(text), nullptr);
    if (!t) return;
    FrameSetTextStyle(t, style);
    // Starts invisible; Timer raises the alpha when the text's turn comes.
    FrameSetAlpha(t, 0.0f);
    FrameSend(t, 74, reinterpret_cast<intptr_t>(&colour), 0);
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    // The attach message carries the address of the creation argument, not the argument itself,
    // hence the two steps to reach the description.
    const auto* desc = wparam ? *reinterpret_cast<const GmLabelDesc* const*>(wparam) : nullptr;
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    auto& list = List();
    list.insert(std::upper_bound(list.begin(), list.end(), msg->frame), msg->frame);
    ED_ASSERT(desc != nullptr && desc->title != nullptr, kSource, 100);
    if (!desc || !desc->title) return;
    MakeText(msg->frame, 0, desc->title, kTitleStyle, desc->colour);
    // An empty subtitle becomes null, but child 1 is made all the same, because Layout expects
    // both children.
    MakeText(msg->frame, 1, desc->subtitle && desc->subtitle[0] ? desc->subtitle : nullptr, desc->subtitleStyle,
             desc->colour);
    *msg->instance = uintptr_t(Round(desc->display)) * 65536u + Round(desc->fade);
    FrameSetTimer(msg->frame, 0, desc->delay);
}

void Layout(const FrameMsg* msg, const FrameLayoutRecord* l) {
    const FrameId title = FrameGetChild(msg->frame, 0), sub = FrameGetChild(msg->frame, 1);
    ED_ASSERT(title && sub, kSource, 110);
    if (!l || !title || !sub) return;
    // Both texts are centred as one block, with y growing upwards. In a client height of 200 with
    // a title of 40 and a subtitle of 20, the subtitle sits at (200 - 72) / 2 = 64 and the title
    // at 64 + 20 + 12 = 96, leaving 64 free above and below.
    const FrameSize s0 = FrameCalcSize(title, FrameSize{0, 0}), s1 = FrameCalcSize(sub, FrameSize{0, 0});
    const float subY = (l->clientHeight - (s0.h + s1.h + kGap)) / 2.0f;
    FrameSetRect(sub, FramePoint{(l->clientWidth - s1.w) / 2.0f, subY}, s1);
    FrameSetRect(title, FramePoint{(l->clientWidth - s0.w) / 2.0f, subY + s1.h + kGap}, s0);
}

void Timer(const FrameMsg* msg, const FrameTimerRecord* t) {
    if (!t) return;
    // The high part holds the display time and the low 16 bits the fade, both in whole seconds: 6
    // and 2 are stored as 6 * 65536 + 2. The fade must stay below 65536 or it would spill into the
    // display time, and fractions are lost when the word is packed.
    const uintptr_t word = *msg->instance;
    const float fade = float(word & 0xFFFFu), display = float(word >> 16);
    switch (t->id) {
    case 0:
        if (const FrameId title = FrameGetChild(msg->frame, 0)) FrameFadeAlpha(title, 0, 0.0f, 1.0f, fade);
        // Armed here and not on attach, so that both times count from the title's fade-in. With
        // delay 3, display 6 and fade 2 the title starts at 3 s, the subtitle at 4 s, the fade-out
        // at 9 s, and the label is gone at 11 s.
        FrameSetTimer(msg->frame, 1, 1.0f);
        FrameSetTimer(msg->frame, 2, display);
        return;
    case 1:
        if (const FrameId sub = FrameGetChild(msg->frame, 1)) FrameFadeAlpha(sub, 0, 0.0f, 1.0f, fade);
        return;
    case 2: FrameFadeAlpha(msg->frame, kFrameFadeDestroy, 1.0f, 0.0f, fade); return;
    default: return;
    }
}

} // namespace

uint32_t GmLabelSubtitleStyle(const wchar_t* subtitle, uint32_t flag) {
    return subtitle && subtitle[0] && flag ? 8u : 9u;
}

uint32_t GmLabelSubtitleText(uint32_t code) {
    switch (code) {
    case 0: return 819;
    case 1:
    case 12:
    case 15: return 23682;
    case 2:
    case 14: return 23681;
    case 4: return kGuildHallText;
    case 5:
    case 6: return 31435;
    case 7: return 818;
    case 8: return 1213;
    case 9: return 820;
    case 10: return 32240;
    case 11: return 31434;
    case 13: return 32241;
    case 18: return 71287;
    case 19: return 77605;
    // Codes 3, 16, 17 and those above 19 end here; GmLabelMapSubtitle takes the 0 as no subtitle.
    default: return 0;
    }
}

FrameId GmLabelCreate(FrameId parent, uint32_t childId, const GmLabelDesc& desc) {
    // Must come before the creation: the new frame enters the list as it attaches and would
    // otherwise be faded out with the others.
    GmLabelClearAll();
    return FrameCreate(parent, 0, childId, &GmLabelProc, reinterpret_cast<intptr_t>(&desc), nullptr);
}

void GmLabelMapSubtitle(uint32_t map, const ConstMissionRow& row, uint32_t code, GmLabelDesc* desc) {
    const uint32_t text = GmLabelSubtitleText(code);
    desc->subtitle = nullptr;
    desc->subtitleStyle = 9;
    if (code == kGuildHallCode) {
        // The hall's guild is the guild the server described as the host; until it has, the
        // subtitle goes without its name and tag.
        const uint32_t hall = GuildCliGetHostGuildIndex();
        const wchar_t* name = hall ? GuildCliGetGuildName(hall) : nullptr;
        const wchar_t* tag = hall ? GuildCliGetGuildTag(hall) : nullptr;
        if (name) {
            desc->subtitle = TextEncodeParams(text, kTextParamStr1, name, uint32_t(kTextParamStr1 + 1), tag ? tag : L"",
                                              kTextParamEnd);
        } else {
            LogPrintfA(LogProblem, "GmLabel: guild hall map %u without a described hall guild\n", map);
            desc->subtitle = TextEncode(text);
        }
        desc->subtitleStyle = 8;
    } else if (text) {
        desc->subtitle = TextEncode(text);
    }
    // A map a guild can hold (a holding number) names its holder below the subtitle.
    wchar_t name[32], tag[5];
    // The buffers are filled only when the map has an owner, so they must not be read after this
    // return.
    if (row.holding == 0 || !GuildCliGetMapOwner(map, name, tag)) return;
    const CodedString holder =
        TextEncodeParams(kGuildHallText, kTextParamStr1, name, uint32_t(kTextParamStr1 + 1), tag, kTextParamEnd);
    // The holder stays in the second parameter slot in both forms; without a subtitle the first
    // slot is simply not supplied.
    desc->subtitle = desc->subtitle ? TextEncodeParams(kHeldMapText, kTextParamCoded1, desc->subtitle,
                                                       uint32_t(kTextParamCoded1 + 1), holder, kTextParamEnd)
                                    : TextEncodeParams(kHeldMapText, uint32_t(kTextParamCoded1 + 1), holder, kTextParamEnd);
    desc->subtitleStyle = 8;
}

FrameId GmLabelShowMapName(FrameId view) {
    const uint32_t map = MissionCliGetMapId();
    if (map == kNoLabelMap) return 0;
    // The map id comes from the server: one outside the table shows nothing (logged there).
    const ConstMissionRow* row = ConstMissionFind(map);
    if (!row) return 0;
    const uint32_t code = GmGetMapAccessCode(map);
    // Codes 2, 14 and 18 show the name in an instance of any type, the other codes only where the
    // instance type is 0.
    if (code != 2 && code != 14 && code != 18 && MissionCliGetInstanceType() != 0) return 0;
    GmLabelDesc desc{TextEncode(row->name), nullptr, 9, 0, 3.0f, 6.0f, 2.0f};
    GmLabelMapSubtitle(map, *row, code, &desc);
    return GmLabelCreate(view, 0, desc);
}

FrameId GmLabelShow(FrameId parent, uint32_t childId, const GmLabelRequest& r) {
    // No delay here: the title starts at once. Attaching rounds the seconds, so a request for 5.4
    // is displayed for 5.
    const GmLabelDesc desc{r.title, r.subtitle, GmLabelSubtitleStyle(r.subtitle, r.subtitleFlag), r.colour, 0.0f,
                           r.seconds > 0.0f ? r.seconds : 4.0f, 2.0f};
    return GmLabelCreate(parent, childId, desc);
}

void GmLabelClearAll() {
    for (const FrameId f : List()) {
        if (!FrameIsValid(f)) continue;
        // The timers go first, or a pending one could start a fade-in on a text, or a second
        // fade-out, while the label is already leaving.
        FrameKillTimer(f, 0);
        FrameKillTimer(f, 1);
        FrameKillTimer(f, 2);
        FrameFadeAlpha(f, kFrameFadeDestroy, 1.0f, 0.0f, 1.0f);
    }
    // The frames live on until their fade ends; their later detach finds no entry and erases
    // nothing.
    List().clear();
}

// Labels sent away by GmLabelClearAll no longer count, even while they are still fading.
uint32_t GmLabelCount() { return uint32_t(List().size()); }

intptr_t GmLabelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam); t && t->style) *t->style |= 0x80;
        break;
    case kFrameMsgAttach: Create(msg, wparam); break;
    case kFrameMsgDetach: {
        auto& list = List();
        const auto it = std::lower_bound(list.begin(), list.end(), msg->frame);
        if (it != list.end() && *it == msg->frame) list.erase(it);
        break;
    }
    case kFrameMsgLayout: Layout(msg, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgTimer: Timer(msg, reinterpret_cast<const FrameTimerRecord*>(wparam)); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
