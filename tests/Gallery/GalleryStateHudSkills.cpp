// The HUD's skill and effect elements: what the server sends for each of them before its row is
// pictured (the effects on the player and its morale, the effects the player maintains on a party
// member, the player's weapon sets, a carried bundle, a skill the player warms up, hits the
// player takes), taken back again when the row closes or, where the scene shows it (the player's
// pose, its hand, its health), when the next HUD row opens; and their content probes.
#include "tests/Gallery/Gallery.h"

#include "Base/rtl/Array.h"
#include "Core/PrApi.h"
#include "Const/ConstItem.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmSkMonitor.h"
#include "Ui/Game/GmTest.h"
#include "Ui/Game/GmView.h"
#include "Ui/Skill/GmBundle.h"
#include "Ui/Skill/GmCtlSkProgress.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmDmgMonitor.h"
#include "Ui/Skill/GmEffect.h"
#include "Ui/Skill/GmSkWarmup.h"
#include "Ui/Skill/GmWeaponBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

// The effects on the player: the trader's three skills, each named by the gallery (one effect a
// skill, buff ids of the gallery's own), and a morale boost of 10 % (the server's 110).
constexpr uint32_t kHudSkillsEffects[] = {9, 10, 11};
constexpr uint32_t kHudSkillsEffectBuffFirst = 9001;
constexpr uint32_t kHudSkillsMorale = 110;
constexpr const wchar_t* kHudSkillsMoraleText = L"+10%";
// The effects the player maintains on the second party member: two of the bar's skills.
constexpr uint32_t kHudSkillsUpkeeps[] = {4, 5};
constexpr uint32_t kHudSkillsUpkeepBuffFirst = 9101;
// The items of these rows (the gallery's range 3300 on), pictured by the gallery's item model: a
// bundle (item type 6) and four weapons for the weapon sets.
constexpr uint32_t kHudSkillsItemModel = 5001;
constexpr uint32_t kHudSkillsBundle = 3300;
constexpr uint32_t kHudSkillsBundleType = 6, kHudSkillsWeaponType = 11;
// The weapon sets {weapon, off-hand}: the third is empty; the first is the active one.
constexpr uint32_t kHudSkillsSets[kWeaponSetCount][2] = {{3301, 3302}, {3303, 0}, {0, 0}, {3304, 0}};
constexpr uint32_t kHudSkillsActiveSet = 0;
// The set's frame in the gallery's art (the weapon bar's texture, GalleryArt.txt).
constexpr uint32_t kHudSkillsSetFrame = 0xFF3C4450u;
// A skill the player warms up (the server's activation time first): skill 3, for 4 s on the
// warm-up bar's row, for 1.5 s on the skill monitor's.
constexpr uint32_t kHudSkillsWarmSkill = 3;
float HudSkillsWarmSeconds(uint32_t child) { return child == kGmViewChildSkillMonitor ? 1.5f : 4.0f; }
constexpr float kHudSkillsWarmElapsed = 1.0f;
// Hits the player takes from the second party member: two by skill 6 and one by skill 7, each
// a twentieth of the player's health.
constexpr uint32_t kHudSkillsHits[][2] = {{6, 1}, {7, 0}, {6, 0}};
constexpr float kHudSkillsHit = -0.05f;
// The player's maximum health as the social state gives it (GalleryStateSocial.cpp).
constexpr uint32_t kHudSkillsPlayerHealthMaximum = 480;

// The generated state is built (the empty state's rows get nothing); what the last of these rows
// left in the scene for the next HUD row to take back.
bool s_hudSkillsState = false;
uint32_t s_hudSkillsLeft = 0;
// The player's choice of the sets the weapon bar shows, before the weapon bar's row.
uint32_t s_hudSkillsSetsShown[kWeaponSetCount] = {};

void HudSkillsItem(uint32_t item, uint32_t type) {
    // The item's information and name in one message, as the server describes an item (its
    // colour the neutral one: the bundle in the player's hand needs no dyed texture).
    EXPECT_EQ(SvcMsg(357).U(item).U(kHudSkillsItemModel).U(type).U(0).U(kConstItemColorDefault).U(0).U(0).U(0).U(5).U(0).U(1)
                  .Str(TextEncode(60020)).Repeat(0).Deliver(),
              1);
}

// Gives the row its state (before it opens).
void HudSkillsGive(uint32_t child) {
    switch (child) {
    case kGmViewChildEffects: {
        uint32_t buff = kHudSkillsEffectBuffFirst;
        for (uint32_t skill : kHudSkillsEffects)
            EXPECT_EQ(SvcMsg(65).U(kAgent).U(kAgent).U(skill).U(1).U(buff++).Deliver(), 1);
        EXPECT_EQ(SvcMsg(157).U(kAgent).U(kHudSkillsMorale).Deliver(), 1);
        break;
    }
    case kGmViewChildSkillUpkeep: {
        uint32_t buff = kHudSkillsUpkeepBuffFirst;
        for (uint32_t skill : kHudSkillsUpkeeps)
            EXPECT_EQ(SvcMsg(63).U(kPartyAgentSecond).U(kAgent).U(skill).U(0).U(buff++).Deliver(), 1);
        break;
    }
    case kGmViewChildWeaponBar:
        // The player shows every set on the bar (the equipment-set window's choice, which an
        // earlier row makes, is kept and given back on close).
        for (uint32_t set = 0; set < kWeaponSetCount; ++set) {
            s_hudSkillsSetsShown[set] = PrGetFlag(kWeaponBarPrefFirst + set);
            PrSetFlag(kWeaponBarPrefFirst + set, 1);
        }
        for (uint32_t set = 0; set < kWeaponSetCount; ++set) {
            for (uint32_t item : kHudSkillsSets[set])
                if (item) HudSkillsItem(item, kHudSkillsWeaponType);
            EXPECT_EQ(SvcMsg(330).U(kAgent).U(set).U(kHudSkillsSets[set][0]).U(kHudSkillsSets[set][1]).Deliver(), 1);
        }
        EXPECT_EQ(SvcMsg(331).U(kAgent).U(kHudSkillsActiveSet).Deliver(), 1);
        break;
    case kGmViewChildBundle:
        // The bundle taken up: it fills the player's hand (equipment slot 0).
        HudSkillsItem(kHudSkillsBundle, kHudSkillsBundleType);
        EXPECT_EQ(SvcMsg(111).U(kAgent).U(0).U(kHudSkillsBundle).Deliver(), 1);
        s_hudSkillsLeft = child;
        break;
    case kGmViewChildSkillWarmup:
    case kGmViewChildSkillMonitor:
        // The skill monitor shows the selected agent's skills: the player selects the own
        // character. The server's activation time, then the skill used on the player. The
        // monitor's warm-up is over before the warm-up bar's row begins (two rows later, each
        // row a little over a second on the harness's clock): a player warms up one skill at a
        // time.
        if (child == kGmViewChildSkillMonitor) {
            AgentViewSetSelected(AgentId(kAgent));
            s_hudSkillsLeft = child;
        }
        EXPECT_EQ(SvcMsg(163).U(61).U(kAgent).F(HudSkillsWarmSeconds(child)).Deliver(), 1);
        EXPECT_EQ(SvcMsg(161).U(60).U(kAgent).U(kAgent).U(kHudSkillsWarmSkill).Deliver(), 1);
        break;
    case kGmViewChildDamageMonitor:
        // Each hit: the skill that deals it, then the loss of health it causes.
        for (const auto& hit : kHudSkillsHits) {
            EXPECT_EQ(SvcMsg(160).U(10).U(kAgent).U(hit[0]).Deliver(), 1);
            EXPECT_EQ(SvcMsg(164).U(16).U(kAgent).U(kPartyAgentSecond).F(kHudSkillsHit).Deliver(), 1);
        }
        s_hudSkillsLeft = child;
        break;
    default: break;
    }
}

// Takes back what the row left in the scene.
void HudSkillsTakeBack(uint32_t child) {
    switch (child) {
    case kGmViewChildBundle:
        EXPECT_EQ(SvcMsg(111).U(kAgent).U(0).U(0).Deliver(), 1);
        break;
    case kGmViewChildSkillMonitor:
        // The selection ended (the warm-up runs out by itself).
        AgentViewSetSelected(AgentId{});
        break;
    case kGmViewChildDamageMonitor:
        EXPECT_EQ(SvcMsg(163).U(34).U(kAgent).F(PartyHealth(kAgent)).Deliver(), 1);
        break;
    default: break;
    }
}

// The middle pixel of a frame's rectangle shows the gallery's icon colour.
bool HudSkillsIconAt(FrameId f, const UiGamePicture& picture) {
    const HudBox b = HudPixels(f, picture);
    if (b.x2 <= b.x1 + 4 || b.y2 <= b.y1 + 4) return false;
    return GalleryNear(picture.At((b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2), kGalleryIconColour, 24);
}

// The text a text control shows ("" for none).
std::wstring HudSkillsText(FrameId text) {
    if (!text) return L"";
    Array<wchar_t> shown;
    CtlTextGetText(text, &shown);
    std::wstring out(shown.Data() ? shown.Data() : L"", shown.Count());
    while (!out.empty() && out.back() == L'\0') out.pop_back();
    return out;
}

std::string HudSkillsProbeEffects(FrameId strip, const UiGamePicture& picture, const GalleryRow& row) {
    // Each effect's entry shows its skill's icon; the morale entry its difference.
    uint32_t shown = 0;
    std::string out;
    for (uint32_t skill : kHudSkillsEffects) {
        const FrameId entry = FrameGetChild(strip, skill + kGmEffectSkillBase);
        const bool icon = entry && HudSkillsIconAt(entry, picture);
        shown += icon ? 1 : 0;
        if (!icon) out += " skill " + std::to_string(skill) + (entry ? " shows no icon;" : " has no entry;");
    }
    const FrameId morale = FrameGetChild(strip, kGmEffectChildMorale);
    const FrameId text = morale ? FrameGetChild(morale, 2) : 0;
    const std::wstring said = HudSkillsText(text);
    if (!row.waits) {
        EXPECT_EQ(shown, row.expect) << row.name << ": effects showing their skill's icon:" << out;
        EXPECT_EQ(said, kHudSkillsMoraleText) << row.name << ": the morale entry's text";
    }
    return "effect icons " + std::to_string(shown) + " of " + std::to_string(row.expect) + ", morale " +
           std::string(said.begin(), said.end()) + out;
}

// A skill progress line's bar: its value and maximum (milliseconds) and its fill as drawn, read on
// the bar's middle pixel row by the colours the gallery gives a warming-up bar (the colour bar's
// row 3, GalleryArt.txt): the fill from the first to the last pixel of its filled colour, the
// inside to the last pixel of its empty colour.
constexpr uint32_t kHudSkillsBarFilled = 0xFF5E991Au, kHudSkillsBarEmpty = 0xFF30283Cu;
struct HudSkillsLine {
    FrameId bar = 0;
    uint32_t value = 0, maximum = 0;
    HudBarRead read;
    HudBox box;
};
HudSkillsLine HudSkillsReadLine(FrameId line, const UiGamePicture& picture) {
    HudSkillsLine out;
    out.bar = line ? FrameGetChild(line, kGmCtlSkProgressChildBar) : 0;
    if (!out.bar) return out;
    FrameSend(out.bar, 70, 0, reinterpret_cast<intptr_t>(&out.value));
    FrameSend(out.bar, 71, 0, reinterpret_cast<intptr_t>(&out.maximum));
    out.box = HudPixels(out.bar, picture);
    if (out.box.x2 <= out.box.x1 + 8 || out.box.y2 <= out.box.y1) return out;
    const uint32_t y = (out.box.y1 + out.box.y2) / 2;
    bool filled = false;
    for (uint32_t x = out.box.x1; x < out.box.x2; ++x) {
        const uint32_t c = picture.At(x, y);
        if (GalleryNear(c, kHudSkillsBarFilled, 24)) {
            if (!filled) out.read.start = x;
            filled = true;
            out.read.end = x + 1;
        }
        if (GalleryNear(c, kHudSkillsBarEmpty, 24)) out.read.inside = x + 1;
    }
    if (!filled) out.read.start = out.read.end = out.box.x1;
    out.read.inside = std::max(out.read.inside, out.read.end);
    return out;
}

// A line's bar against the state: the warm-up of `seconds` that began when the first frame after
// the server's messages played it, kHudSkillsWarmElapsed before the picture (the row's settling
// time on the harness's clock, less that first frame).
std::string HudSkillsProbeLine(FrameId line, float seconds, const UiGamePicture& picture, const GalleryRow& row,
                               bool icon) {
    const HudSkillsLine l = HudSkillsReadLine(line, picture);
    const float want = kHudSkillsWarmElapsed / seconds;
    const double at = l.read.start + double(want) * (double(l.read.inside) - l.read.start);
    const bool barOk = l.bar && l.read.inside > l.read.start && std::abs(double(l.read.end) - at) <= 2.0;
    const FrameId image = line ? FrameGetChild(line, kGmCtlSkProgressChildIcon) : 0;
    const bool iconOk = !icon || (image && HudSkillsIconAt(image, picture));
    if (!row.waits) {
        EXPECT_NE(line, 0u) << row.name << ": no line of the warm-up";
        EXPECT_TRUE(barOk) << row.name << ": the bar (" << l.box.x1 << " to " << l.box.x2 << ") ends at " << l.read.end
                           << ", the state gives " << at << " (inside " << l.read.start << " to " << l.read.inside
                           << "; the bar's value " << l.value << " of " << l.maximum << " ms)";
        EXPECT_TRUE(iconOk) << row.name << ": the line's icon shows no skill icon";
    }
    char out[200];
    std::snprintf(out, sizeof out, "bar %u/%u ms, fill end %u, the state gives %.1f%s%s", l.value, l.maximum, l.read.end, at,
                  barOk ? "" : " (off)", icon ? (iconOk ? ", icon shown" : ", no icon") : "");
    return out;
}

std::string HudSkillsProbeWarmup(FrameId warm, const UiGamePicture& picture, const GalleryRow& row) {
    // The current line (the bar has no icon).
    const FrameId line = FrameGetChild(warm, GmSkWarmupRead(warm).childId);
    return HudSkillsProbeLine(line, HudSkillsWarmSeconds(kGmViewChildSkillWarmup), picture, row, false);
}

std::string HudSkillsProbeMonitor(FrameId monitor, const UiGamePicture& picture, const GalleryRow& row) {
    // The selected player's frame and its warm-up line (the monitor's first warm-up id).
    const FrameId agent = FrameGetChild(monitor, kGmSkMonitorAgentBase + kAgent);
    if (!row.waits) {
        EXPECT_EQ(GmSkMonitorRead(monitor).watched, kAgent) << row.name << ": the agent watched";
    }
    const FrameId line = agent ? FrameGetChild(agent, kGmSkMonitorWarmFirst) : 0;
    return HudSkillsProbeLine(line, HudSkillsWarmSeconds(kGmViewChildSkillMonitor), picture, row, true);
}

std::string HudSkillsProbeUpkeep(FrameId strip, const UiGamePicture& picture, const GalleryRow& row) {
    // Each upkept effect's entry shows its skill's icon.
    uint32_t shown = 0, buff = kHudSkillsUpkeepBuffFirst;
    for (size_t k = 0; k < std::size(kHudSkillsUpkeeps); ++k, ++buff) {
        const FrameId entry = FrameGetChild(strip, buff + kGmEffectUpkeepBase);
        shown += entry && HudSkillsIconAt(entry, picture) ? 1 : 0;
    }
    if (!row.waits) {
        EXPECT_EQ(shown, row.expect) << row.name << ": upkept effects showing their skill's icon";
    }
    return "upkeep icons " + std::to_string(shown) + " of " + std::to_string(row.expect);
}

std::string HudSkillsProbeWeapons(FrameId bar, const UiGamePicture& picture, const GalleryRow& row) {
    // Every set's cell: a set holding items shows their icon at its middle, the empty set its
    // frame (the gallery's slate); the first set is the active one, drawn full size.
    uint32_t shown = 0;
    std::string out;
    for (uint32_t set = 0; set < kWeaponSetCount; ++set) {
        const FrameId f = FrameGetChild(bar, kWeaponSetChildBase + set);
        const WeaponSetButton b = GmWeaponSetRead(f);
        const bool items = kHudSkillsSets[set][0] || kHudSkillsSets[set][1];
        const HudBox box = f ? HudPixels(f, picture) : HudBox{};
        const uint32_t middle = box.x2 > box.x1 ? picture.At((box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2) : 0;
        const bool ok = f && (items ? GalleryNear(middle, kGalleryIconColour, 24) : GalleryNear(middle, kHudSkillsSetFrame, 24)) &&
                        b.active == (set == kHudSkillsActiveSet ? 1u : 0u);
        shown += ok && items ? 1 : 0;
        if (!ok) out += " set " + std::to_string(set) + (f ? " shows another picture;" : " has no cell;");
    }
    if (!row.waits) {
        EXPECT_EQ(shown, row.expect) << row.name << ": sets showing their weapons:" << out;
        EXPECT_EQ(out, "") << row.name;
    }
    return "sets showing their weapons " + std::to_string(shown) + " of " + std::to_string(row.expect) + out;
}

std::string HudSkillsProbeBundle(FrameId frame, const UiGamePicture& picture, const GalleryRow& row) {
    // The button shows for the bundle the player carries, its label drawn (text pixels bright in
    // every channel, which the button's art is not).
    const FrameId button = FrameGetChild(frame, 0);
    const HudBox b = button ? HudPixels(button, picture) : HudBox{};
    uint32_t label = 0;
    for (uint32_t y = b.y1; y < b.y2; ++y)
        for (uint32_t x = b.x1; x < b.x2; ++x) {
            const uint32_t c = picture.At(x, y);
            label += (c >> 16 & 0xFF) >= 0xC0 && (c >> 8 & 0xFF) >= 0xC0 && (c & 0xFF) >= 0xC0 ? 1 : 0;
        }
    const uint32_t carried = GmBundleCarried(frame);
    if (!row.waits) {
        EXPECT_EQ(carried, kHudSkillsBundle) << row.name << ": the bundle carried";
        EXPECT_TRUE(button && FrameIsEnabled(button)) << row.name << ": the button is enabled";
        EXPECT_GE(label, 8u) << row.name << ": the button's label drawn";
    }
    return "carried " + std::to_string(carried) + ", label pixels " + std::to_string(label);
}

std::string HudSkillsProbeDamage(FrameId monitor, const UiGamePicture& picture, const GalleryRow& row) {
    // One row a skill that hit the player, in the order of the first hits: its skill, the points
    // lost to it (the player's maximum health times the loss of each hit) and its hits; its icon
    // (the row's floater) showing the skill's icon; its name the gallery's name of the skill; the
    // count of a skill that hit more than once shown.
    struct Want {
        uint32_t skill, hits;
    };
    std::vector<Want> want;
    for (const auto& hit : kHudSkillsHits) {
        auto it = std::find_if(want.begin(), want.end(), [&](const Want& w) { return w.skill == hit[0]; });
        if (it == want.end()) want.push_back({hit[0], 1});
        else ++it->hits;
    }
    const uint32_t points = uint32_t(std::lround(-kHudSkillsHit * float(kHudSkillsPlayerHealthMaximum)));
    FrameId rows[8] = {};
    const uint32_t n = GmDmgMonitorRows(monitor, rows, 8);
    uint32_t shown = 0;
    std::string out;
    for (uint32_t i = 0; i < n && i < 8; ++i) {
        const DamageMonitorRowInfo info = GmDmgMonitorRowRead(rows[i]);
        const FrameId icon = FrameGetChild(rows[i], 0), count = FrameGetChild(rows[i], 2), name = FrameGetChild(rows[i], 1);
        const bool iconOk = icon && HudSkillsIconAt(icon, picture);
        const std::wstring counted = count && FrameIsShown(count) ? HudSkillsText(count) : L"";
        const std::wstring named = name && FrameIsShown(name) ? HudSkillsText(name) : L"";
        bool ok = i < want.size() && info.skill == want[i].skill && info.hits == want[i].hits &&
                  info.total == points * want[i].hits && iconOk;
        const wchar_t* given = i < want.size() ? GalleryBarSkillName(want[i].skill) : nullptr;
        if (ok) ok = given && named == given;
        if (ok && want[i].hits > 1) ok = counted == L"x" + std::to_wstring(want[i].hits);
        shown += ok ? 1 : 0;
        out += " row " + std::to_string(i) + ": skill " + std::to_string(info.skill) + ", " + std::to_string(info.hits) +
               " hits, " + std::to_string(info.total) + " points, name " + GalleryNarrow(named) +
               (iconOk ? ", icon" : ", no icon") + (ok ? ";" : " (off);");
    }
    if (!row.waits) {
        EXPECT_EQ(n, uint32_t(want.size())) << row.name << ": rows";
        EXPECT_EQ(shown, row.expect) << row.name << ":" << out;
    }
    return "damage rows " + std::to_string(shown) + " of " + std::to_string(row.expect) + ":" + out;
}

} // namespace

const wchar_t* HudSkillsForms() {
    // The effects strip above the upkeep strip (the road's forms place both); the skill monitor
    // beside the target, wide enough to lay its bar beside the icon; the damage monitor in the
    // lower right corner, above the screen's edge.
    return L"[GmView]\r\nEffects=8,8,320,36,LT\r\nSkillMonitor=672,8,160,40,T\r\n"
           L"DamageMonitor=744,590,272,110,RB\r\n";
}

void BuildHudSkills(bool state) {
    s_hudSkillsState = state;
    s_hudSkillsLeft = 0;
}

void BeforeOpenHudSkills(const GalleryRow& row) {
    if (!s_hudSkillsState) return;
    if (s_hudSkillsLeft) {
        HudSkillsTakeBack(s_hudSkillsLeft);
        s_hudSkillsLeft = 0;
    }
    HudSkillsGive(row.index);
}

void CloseHudSkills(const GalleryRow& row) {
    if (!s_hudSkillsState || row.open != GalleryOpen::Hud) return;
    switch (row.index) {
    case kGmViewChildEffects: {
        uint32_t buff = kHudSkillsEffectBuffFirst;
        for (size_t k = 0; k < std::size(kHudSkillsEffects); ++k)
            EXPECT_EQ(SvcMsg(68).U(kAgent).U(buff++).Deliver(), 1);
        EXPECT_EQ(SvcMsg(157).U(kAgent).U(100).Deliver(), 1);
        break;
    }
    case kGmViewChildSkillUpkeep: {
        uint32_t buff = kHudSkillsUpkeepBuffFirst;
        for (size_t k = 0; k < std::size(kHudSkillsUpkeeps); ++k)
            EXPECT_EQ(SvcMsg(64).U(kAgent).U(buff++).Deliver(), 1);
        break;
    }
    case kGmViewChildWeaponBar:
        for (uint32_t set = 0; set < kWeaponSetCount; ++set) {
            EXPECT_EQ(SvcMsg(330).U(kAgent).U(set).U(0).U(0).Deliver(), 1);
            PrSetFlag(kWeaponBarPrefFirst + set, s_hudSkillsSetsShown[set]);
        }
        break;
    default: break;
    }
}

std::string ProbeHudSkills(FrameId frame, const UiGamePicture& picture, const GalleryRow& row) {
    switch (row.index) {
    case kGmViewChildEffects: return HudSkillsProbeEffects(frame, picture, row);
    case kGmViewChildSkillWarmup: return HudSkillsProbeWarmup(frame, picture, row);
    case kGmViewChildSkillMonitor: return HudSkillsProbeMonitor(frame, picture, row);
    case kGmViewChildSkillUpkeep: return HudSkillsProbeUpkeep(frame, picture, row);
    case kGmViewChildWeaponBar: return HudSkillsProbeWeapons(frame, picture, row);
    case kGmViewChildBundle: return HudSkillsProbeBundle(frame, picture, row);
    case kGmViewChildDamageMonitor: return HudSkillsProbeDamage(frame, picture, row);
    default: return "no probe";
    }
}

} // namespace gallerystate
