// GmMatch: see GmMatch.h.
#include "Ui/Game/GmMatch.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/GmTest.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/UiApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Shows the teams of a match as frames set round a circle, each fading in and out on its own
// timers. GmMatchShow checks the instance and map type, gathers the distinct team keys and creates
// the intro frame; CGmMatch sorts them by rating and creates one CGmMatchTeam per team, with the
// team key as child id and the start delay as argument. Each team frame then looks up its party
// and fills its own texts and doll. Data is read through the shared link table behind L(), so a
// replacement table has to be set before the intro is shown.
constexpr float kTeamWidth = 300.0f, kTeamHeight = 96.0f, kDollSize = 96.0f, kTextLeft = 100.0f;
constexpr float kFirstDelay = 2.0f, kDelayStep = 0.2f, kHold = 10.0f;
constexpr uint32_t kRatingText = 531, kRatingTextType16 = 61746, kNumberText = 4, kUnratedText = 537;
constexpr uint32_t kNoRank = 1000;
constexpr uint32_t kMapTypeArena = 16;

void BoundKeys(std::vector<uint32_t>* out) { MissionCliGetTeamKeys(out); }
const GmMatchLinks kBound = {
    .InstanceType = &MissionCliGetInstanceType,
    .MapType = &MissionCliGetMapType,
    .TeamKeys = &BoundKeys,
    .TeamMember = &MissionCliGetTeamMember,
    .Rating = &MissionCliGetPartyAffiliationValue,
    .Rank = &MissionCliGetPartyAffiliationValue2,
    .TeamName = &MissionCliGetPartyTeamName,
    .Region = &MissionCliGetPartyRegion,
    .Team = &MissionCliGetPartyTeam,
    .Affiliation = &MissionCliGetPartyAffiliation,
    .doll = &GmDollProc,
};
// Never null, since GmMatchSetLinks puts kBound back for a null argument, so L() needs no check.
// Single entries of a table may be null, which is why callers test an entry before using it.
const GmMatchLinks* s_links = &kBound;
const GmMatchLinks& L() { return *s_links; }

// The team's first member (number 0) stands for the whole team in the lookups that take a party.
uint32_t Member(uint32_t key) { return L().TeamMember ? L().TeamMember(key, 0) : 0; }
uint32_t RatingOf(uint32_t key) {
    const uint32_t party = Member(key);
    // A team without a member also gives 0 and so sorts with the unrated ones.
    return party && L().Rating ? L().Rating(party) : 0;
}

// The intro frame: its teams are its children.
class CGmMatch : public CCtlInstance {
public:
    void OnCreate(intptr_t argument) {
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        const auto* keys = argument ? *reinterpret_cast<const std::vector<uint32_t>* const*>(argument) : nullptr;
        if (!keys || keys->empty()) {
            LogPrintfA(LogProblem, "GmMatch: no teams to show\n");
            return;
        }
        // Teams without a member are dropped before delays are worked out, so they leave no gap:
        // four keys with one missing give a count of 3 and delays of 2.0, 2.2 and 2.4 s.
        std::vector<uint32_t> order;
        for (uint32_t key : GmMatchOrder(*keys)) {
            if (Member(key)) order.push_back(key);
            else LogPrintfA(LogProblem, "GmMatch: team %u has no member; left out\n", unsigned(key));
        }
        for (uint32_t i = 0; i < order.size(); ++i) {
            // The start delay travels as the bits of a float.
            const float delay = GmMatchDelay(i, uint32_t(order.size()));
            uint32_t bits = 0;
            // The bits are copied because a plain conversion to an integer would drop the fraction
            // and turn 2.2 into 2.
            std::memcpy(&bits, &delay, sizeof bits);
            // The team key becomes the child id, from which the team frame finds its party again.
            FrameCreate(m_frame, 0x100, order[i], &GmMatchTeamProc, intptr_t(bits), nullptr);
        }
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        std::vector<FrameId> teams;
        for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c))
            if (!FrameIsDestroying(c)) teams.push_back(c);
        // Places are shared among the children that are not being destroyed, so a layout after a
        // team has left spreads the remaining ones over the circle anew.
        for (uint32_t i = 0; i < teams.size(); ++i) {
            const FrameSize s = FrameCalcSize(teams[i], FrameSize{0, 0});
            const FramePoint c = GmMatchTeamCentre(i, uint32_t(teams.size()), r->clientWidth, r->clientHeight);
            // Turns the centre into the lower-left corner: a 300 by 96 frame centred on (400, 300)
            // goes to (250, 252).
            FrameSetRect(teams[i], FramePoint{c.x - s.w / 2.0f, c.y - s.h / 2.0f}, s);
        }
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
        if (!n || n->code != kFrameNotifyDestroying) return;
        // The sender is counted whether or not it is already marked as being destroyed, so a count
        // of 1 means that it is the last team. With two teams the first departure counts 2 and the
        // intro stays; the second counts 1 and the intro goes too.
        uint32_t live = 0;
        for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c))
            if (!FrameIsDestroying(c) || c == n->sender) ++live;
        if (live <= 1) FrameFadeAlpha(m_frame, kFrameFadeDestroy, FrameGetAlpha(m_frame), 0.0f, 0.0f);
    }
};

// One team: doll on the left, the name, region and rating lines stacked beside it.
class CGmMatchTeam : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* t) { (void)t; }
    void OnCreate(intptr_t argument) {
        const intptr_t word = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
        float delay = 0.0f;
        // Only the low 32 bits hold the delay; this undoes the packing in CGmMatch::OnCreate.
        const uint32_t bits = uint32_t(word);
        std::memcpy(&delay, &bits, sizeof delay);
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        FrameSetAlpha(m_frame, 0.0f);
        // The party is looked up afresh, as only the key was handed down. Without one the frame
        // removes itself before any text, timer or subscription exists.
        const uint32_t party = Member(FrameGetChildId(m_frame));
        if (!party) {
            LogPrintfA(LogProblem, "GmMatch: team %u has no member; left out\n", unsigned(FrameGetChildId(m_frame)));
            FrameFadeAlpha(m_frame, kFrameFadeDestroy, 0.0f, 0.0f, 0.0f);
            return;
        }
        const CodedString name = L().TeamName ? L().TeamName(party) : nullptr;
        Text(0, 0x100, name, 8);
        const uint32_t region = L().Region ? L().Region(party) : 7;
        Text(1, 0x80100, TextEncode(UiDistrictRegionTextId(int32_t(region))), 7);
        const uint32_t rating = L().Rating ? L().Rating(party) : 0;
        const uint32_t rank = L().Rank ? L().Rank(party) : 0;
        // The rating is a coded text of its own, nested in the line below, so that a number and
        // the unrated wording fit the same parameter.
        const CodedString ratingText =
            rating ? TextEncodeParams(kNumberText, kTextParamNum1, rating, kTextParamEnd) : TextEncode(kUnratedText);
        const uint32_t line = L().MapType && L().MapType() == kMapTypeArena ? kRatingTextType16 : kRatingText;
        // A missing rank is shown as 1000: rating 1500 with rank 0 gives a line with 1500 and
        // 1000.
        Text(2, 0x100, TextEncodeParams(line, kTextParamCoded1, ratingText, kTextParamNum1, rank ? rank : kNoRank,
                                        kTextParamEnd),
             0);
        if (L().doll) Doll(party);
        // The tick passes this frame's alpha on to the doll, whose opacity is set by message.
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
        FrameSetTimer(m_frame, 0, delay);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{kTeamWidth, kTeamHeight};
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        // 300 - 100 leaves 200 for the texts; the lower bound of 1 keeps the width positive in a
        // very narrow frame.
        const float width = std::max(1.0f, r->clientWidth - kTextLeft);
        // The lower edge of the last line placed; the lines stack downwards from the top at 96.
        // With a name 20 high and two lines of 14, they sit at y 76, 58 and 40. A missing text
        // takes no room.
        float bottom = kTeamHeight;
        const FrameId name = FrameGetChild(m_frame, 0);
        if (name) {
            const FrameSize s = FrameCalcSize(name, FrameSize{width, 0});
            FrameSetRect(name, FramePoint{kTextLeft, kTeamHeight - s.h}, FrameSize{width, s.h});
            bottom = kTeamHeight - s.h;
        }
        for (uint32_t id : {1u, 2u}) {
            const FrameId t = FrameGetChild(m_frame, id);
            if (!t) continue;
            const FrameSize s = FrameCalcSize(t, FrameSize{width, 0});
            bottom -= 4.0f + s.h;
            FrameSetRect(t, FramePoint{kTextLeft, bottom}, FrameSize{width, s.h});
        }
        if (const FrameId doll = FrameGetChild(m_frame, 3))
            FrameSetRect(doll, FramePoint{0, 0}, FrameSize{kDollSize, kDollSize});
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgTimer) {
            const auto* t = reinterpret_cast<const FrameTimerRecord*>(a);
            if (t && t->id == 0) {
                FrameFadeAlpha(m_frame, 0, 0.0f, 1.0f, 1.0f);
                // The hold runs from the start of the one-second fade-in, so the team is fully
                // visible for about nine seconds. With a delay of 2 s it starts to leave at 12 s
                // and is gone at 12.5 s.
                FrameSetTimer(m_frame, 1, kHold);
            } else if (t && t->id == 1) {
                FrameFadeAlpha(m_frame, kFrameFadeDestroy, 1.0f, 0.0f, 0.5f);
            }
        } else if (code == kFrameMsgTimeTick) {
            // There may be no doll, as the link can be null or the creation can fail.
            if (const FrameId doll = FrameGetChild(m_frame, 3))
                FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(FrameGetAlpha(m_frame)), 0);
        }
    }

private:
    void Text(uint32_t id, uint32_t style, CodedString text, uint32_t textStyle) {
        const FrameId t = FrameCreate(m_frame, style, id, &CtlTextProc, reinterpret_cast<intptr_t>(text), nullptr);
        if (t) FrameSetTextStyle(t, textStyle);
    }
    void Doll(uint32_t party) {
        const FrameId doll = FrameCreate(m_frame, 0xF100, 3, L().doll, 0, nullptr);
        if (!doll) return;
        FramePushProc(doll, &UiPanelSkinProc, kUiPanelFrame);
        FrameSetMouseFlags(doll, 0, 0xFFFFFFFFu);
        const uint32_t team = L().Team ? L().Team(party) : 0;
        const uint32_t colour = ConstColorGetTeamColor(team);
        // As unsigned this is 0xFFFFFF7F: all bits set except 128.
        FrameSend(doll, kGmDollMsgPartMask, intptr_t(uint32_t(-129)), 0);
        // Splits the packed colour into bytes, the top one last: 0xFF204080 becomes 32, 64, 128,
        // 255.
        const GmDollTint tint{{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 24)}, 1};
        FrameSend(doll, kGmDollMsgTint, reinterpret_cast<intptr_t>(&tint), 0);
        const uint32_t* emblem = L().Affiliation ? L().Affiliation(party) : nullptr;
        FrameSend(doll, kGmDollMsgTabard, reinterpret_cast<intptr_t>(emblem), 0);
        FrameSend(doll, kGmDollMsgTabardSource, intptr_t(team), 0);
        const GmDollShowPreset preset{1, 1};
        FrameSend(doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
        // Matches the team frame, which is still transparent; the ticks raise both together.
        FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(0.0f), 0);
    }
};

} // namespace

// Only the pointer is kept, so the table must outlive its use.
void GmMatchSetLinks(const GmMatchLinks* links) { s_links = links ? links : &kBound; }

std::vector<uint32_t> GmMatchOrder(const std::vector<uint32_t>& keys) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t key : keys) {
        const uint32_t r = RatingOf(key);
        // Unrated teams get the largest key and so sort last: keys 3, 5 and 9 with ratings 1200, 0
        // and 900 come out as 9, 3, 5. The stable sort leaves equal ratings in the order they came
        // in.
        pairs.emplace_back(r ? r : 0xFFFFFFFFu, key);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint32_t> order;
    for (const auto& p : pairs) order.push_back(p.second);
    return order;
}

// Up to two teams appear together after 2 s; from three on, each starts 0.2 s after the one before
// it.
float GmMatchDelay(uint32_t index, uint32_t count) { return count > 2 ? kFirstDelay + kDelayStep * float(index) : kFirstDelay; }

float GmMatchRadius(uint32_t count) { return count <= 2 ? 100.0f : count <= 4 ? 200.0f : 240.0f; }

FramePoint GmMatchTeamCentre(uint32_t index, uint32_t count, float w, float h) {
    // A count of 0 is treated as 1 to avoid dividing by zero.
    const float step = 2.0f * std::numbers::pi_v<float> / float(std::max(count, 1u));
    const float angle = step * float(index), r = GmMatchRadius(count);
    // Angle 0 points straight down, as y grows upwards. In an 800 by 600 view two teams (radius
    // 100) stand at (400, 200) and (400, 400); four (radius 200) at (400, 100), (600, 300), (400,
    // 500) and (200, 300).
    return FramePoint{w / 2.0f + r * std::sin(angle), h / 2.0f - r * std::cos(angle)};
}

FrameId GmMatchShow(FrameId view) {
    if (!view || !L().InstanceType || L().InstanceType() != 1 || !L().MapType) return 0;
    const uint32_t type = L().MapType();
    if (type != 3 && type != 12 && type != 16) return 0;
    std::vector<uint32_t> keys;
    if (L().TeamKeys) L().TeamKeys(&keys);
    // Several parties may play for one team: each team once.
    std::sort(keys.begin(), keys.end());
    // unique drops only neighbouring duplicates, so the sort has to come first: 7, 3, 7 becomes 3,
    // 7.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.size() < 2) return 0;
    // The list is local to this call, so the intro must be done with it when FrameCreate returns;
    // CGmMatch works on its own ordered copy.
    const std::vector<uint32_t>* list = &keys;
    return FrameCreate(view, 0xA0, 0, &GmMatchProc, reinterpret_cast<intptr_t>(list), nullptr);
}

intptr_t GmMatchProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmMatch>(msg, wparam, lparam);
}

intptr_t GmMatchTeamProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmMatchTeam>(msg, wparam, lparam);
}
