// The HUD's state: the HUD elements' places in the view's form, what the server sends about the
// player's own agent (its energy) and the player's selection before the row that pictures it;
// and the content probe of the HUD rows (gallerystate::ProbeHud).
#include "tests/Gallery/Gallery.h"

#include "Engine/AgentView/AvApi.h"
#include "Ui/Game/GmTarget.h"
#include "Ui/Game/GmView.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Skill/GmCtlTest.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

// The player's energy: its maximum and the fraction the server gives (apart from the health's
// 0.85, so a bar drawn at the other value shows).
constexpr uint32_t kHudEnergyMaximum = 30;
constexpr float kHudEnergy = 0.40f;

bool s_hudSelected = false;

} // namespace

// Blobs (4-connected) of the gallery's icon colour in the box: one per icon showing. A cell
// may dim its icon (a skill that cannot be used now): the colour's strong green over little
// blue, at full or dimmed brightness, against the strips' dark grounds.
uint32_t HudIcons(const UiGamePicture& p, const HudBox& box) {
    auto icon = [](uint32_t c) { return (c >> 8 & 0xFF) >= 0xB0 && (c & 0xFF) <= 0x60 && (c >> 16 & 0xFF) >= 0x60; };
    return GalleryCountBlobs(p, box.x1, box.y1, box.x2, box.y2, icon);
}

namespace {

// One bar of an agent status frame (its child `child`) against the fraction the state gives.
std::string HudBar(FrameId status, uint32_t child, float want, const UiGamePicture& picture, const GalleryRow& row,
                   uint32_t* within) {
    const FrameId bar = status ? FrameGetChild(status, child) : 0;
    if (!bar || !FrameIsShown(bar)) {
        if (!row.waits) {
            ADD_FAILURE() << row.name << ": no bar shown";
        }
        return " no bar;";
    }
    const HudBox b = HudPixels(bar, picture);
    if (b.x2 <= b.x1 + 8 || b.y2 <= b.y1 + 2) {
        if (!row.waits) {
            ADD_FAILURE() << row.name << ": the bar is not on screen";
        }
        return " bar not on screen;";
    }
    const HudBarRead r = GalleryReadBar(picture, b, kHudBarEdge, 24);
    const double at = r.start + double(want) * (double(r.inside) - r.start);
    const bool ok = r.inside > r.start && std::abs(double(r.end) - at) <= 2.0;
    *within += ok ? 1 : 0;
    if (!row.waits) {
        EXPECT_TRUE(ok) << row.name << ": the bar (" << b.x1 << " to " << b.x2 << ") ends at " << r.end
                        << ", the state gives " << at << " (inside " << r.start << " to " << r.inside << ")";
    }
    return " agent " + std::to_string(GmAgentStatusRead(status).agent) + " " + std::to_string(r.end) + "/" +
           std::to_string(int(at + 0.5)) + (ok ? ";" : " (off);");
}

} // namespace

const wchar_t* HudForms() {
    // The HUD elements' places in the view's reference size of 1024 x 768 units, about the
    // screen's edges (the chat and the compass have theirs; the effects strip keeps the whole
    // view; the district selector stands in the top-left corner, the start menu bar in the
    // bottom-left one with the connection indicator beside it, the trade button beside the
    // target). The lines come first, in the view's own section.
    return L"SkillUpkeep=8,48,320,36,LT\r\n"
           L"NpcDialogue1=16,130,320,200,L\r\nNpcDialogue2=16,336,320,190,L\r\nDnStat=88,748,16,16,LB\r\n"
           L"StartMenuBar=2,744,84,21,LB\r\nDistrict=8,88,240,32,LT\r\nBtnTrade=670,20,90,24,T\r\n"
           L"Target=362,8,300,60,T\r\nNotifyText=342,76,340,90,T\r\nBlurb=342,180,340,80,T\r\n"
           L"StClock=846,198,170,20,RT\r\nMissionProgress=816,224,200,64,RT\r\nMissionStatus=816,296,200,120,RT\r\n"
           L"Hint=744,430,272,150,R\r\nBundle=452,556,120,24,B\r\nSkillWarmup=412,584,200,14,B\r\n"
           L"StatHealth=352,606,156,18,B\r\nStatEnergy=516,606,156,18,B\r\nWeaponBar=208,630,136,40,B\r\n"
           L"SkillBar=352,630,320,40,B\r\nLevelProgress=352,676,320,8,B\r\n";
}

void BuildHud() {
    EXPECT_EQ(SvcMsg(160).U(41).U(kAgent).U(kHudEnergyMaximum).Deliver(), 1);
    EXPECT_EQ(SvcMsg(163).U(33).U(kAgent).F(kHudEnergy).Deliver(), 1);
}

void BeforeOpenHud(const GalleryRow& row) {
    if (row.open != GalleryOpen::Hud) return;
    // The selection of the target row ends with the next HUD row (the target's picture without
    // it is read with the selection kept).
    if (s_hudSelected && row.index != kGmViewChildTarget) {
        AgentViewSetSelected(AgentId{});
        s_hudSelected = false;
    }
    BeforeOpenHudSkills(row);
    switch (row.index) {
    case kGmViewChildTarget:
        // The player selects the own character.
        AgentViewSetSelected(AgentId(kAgent));
        s_hudSelected = true;
        break;
    case kGmViewChildNpcDialogue1:
    case kGmViewChildNpcDialogue2:
    case kGmViewChildBlurb:
    case kGmViewChildHint:
    case kGmViewChildNotifyText: BeforeOpenHudText(row); break;
    case kGmViewChildMissionProgress:
    case kGmViewChildMissionStatus:
    case kGmViewChildClock:
    case kGmViewChildDnStat:
    case kGmViewChildLevelProgress:
    case kGmViewChildCompass: BeforeOpenHudMission(row); break;
    default:
        break;
    }
}

std::string ProbeHud(FrameId frame, const UiGamePicture& picture, const GalleryRow& row) {
    uint32_t within = 0;
    switch (row.index) {
    case kGmViewChildStatHealth: {
        const std::string s = HudBar(frame, kAgentStatusChildHealth, PartyHealth(kAgent), picture, row, &within);
        return "bars " + std::to_string(within) + " of 1 within 2 px:" + s;
    }
    case kGmViewChildStatEnergy: {
        const std::string s = HudBar(frame, kAgentStatusChildEnergy, kHudEnergy, picture, row, &within);
        return "bars " + std::to_string(within) + " of 1 within 2 px:" + s;
    }
    case kGmViewChildTarget: {
        const FrameId status = FrameGetChild(frame, kGmTargetStatus);
        if (!row.waits) {
            EXPECT_EQ(status ? GmAgentStatusRead(status).agent : 0u, kAgent) << row.name << ": the target shown";
        }
        const std::string s = HudBar(status, kAgentStatusChildHealth, PartyHealth(kAgent), picture, row, &within);
        return "bars " + std::to_string(within) + " of 1 within 2 px:" + s;
    }
    case kGmViewChildNpcDialogue1:
    case kGmViewChildNpcDialogue2:
    case kGmViewChildBlurb:
    case kGmViewChildHint:
    case kGmViewChildNotifyText: return ProbeHudText(frame, picture, row);
    case kGmViewChildEffects:
    case kGmViewChildSkillUpkeep:
    case kGmViewChildSkillWarmup:
    case kGmViewChildSkillMonitor:
    case kGmViewChildWeaponBar:
    case kGmViewChildBundle:
    case kGmViewChildDamageMonitor: return ProbeHudSkills(frame, picture, row);
    case kGmViewChildMissionProgress:
    case kGmViewChildMissionStatus:
    case kGmViewChildDnStat:
    case kGmViewChildLevelProgress:
    case kGmViewChildStartMenuBar:
    case kGmViewChildDistrict:
    case kGmViewChildBtnTrade:
    case kGmViewChildCompass: return ProbeHudMission(frame, picture, row);
    case kGmViewChildObserveAuto:
    case kGmViewChildObservedParties: return ProbeHudObserve(frame, picture, row);
    default: {
        // The icon strips: one icon a skill or effect the state gives.
        const uint32_t icons = HudIcons(picture, HudPixels(frame, picture));
        if (!row.waits) {
            EXPECT_EQ(icons, row.expect) << row.name << ": icons showing the gallery's icon colour";
        }
        return "icon cells " + std::to_string(icons) + " of " + std::to_string(row.expect);
    }
    }
}

} // namespace gallerystate
