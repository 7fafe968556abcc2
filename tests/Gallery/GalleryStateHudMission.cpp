// The HUD's mission and world elements: the state each shows, as the servers send it, and their
// content probes. The mission progress gets a bar of the mission service (its label, value and
// colours), the mission status a party message with its countdown, the connection indicator a
// round trip of the game connection, the level bar the character's experience as the server
// sends the points; the clock shows the server's time. What a row changes for its picture is
// put back when it closes. The probes read the bars' fills against the state's values, the
// rows of text the elements draw, the indicator's quality picture, the district the selector
// names, and the compass's dots of the players around and its drawing: a ring the compass is
// given through its drawing control (control 73) around the player.
#include "tests/Gallery/Gallery.h"

#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlDropList.h"
#include "Text/TextApi.h"
#include "Ui/Compass/Compass.h"
#include "Ui/Compass/CompassCanvas.h"
#include "Ui/Compass/CompassTarget.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Game/DnStat.h"
#include "Ui/Game/GmView.h"
#include "Ui/Party/ScoreBox.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmMissionStatus.h"
#include "Ui/Skill/GmProgress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

// The mission's progress bar as the mission service announces it: index, label, value, the
// bar's colour and its frame's (the bar fills from the left, it does not move by itself).
constexpr uint32_t kMissionBar = 0;
constexpr float kMissionBarFraction = 0.65f;
constexpr uint32_t kMissionBarColour = 0xFF3050E0u, kMissionBarFrame = 0xFF202020u;
// The party's message with its countdown and the cancel button beside it.
constexpr uint32_t kMissionPartySeconds = 45;
// A round trip of the game connection, in milliseconds: the indicator's good picture, the first
// cell of its picture list in the gallery's art (0 takes the samples back: none known).
constexpr uint32_t kHudRoundTrip = 120;
constexpr uint32_t kHudGoodCell = 0x20C040u;
// The start menu bar's picture in the gallery's art.
constexpr uint32_t kHudMenuBarColour = 0xC08020u;
// The experience the server's points name for the level bar's row (the state's own comes back
// when it closes).
constexpr uint32_t kHudExperience = 15200;
constexpr uint32_t kHudPointKinds = 15;

// The compass's drawing: a closed ring of points around the player's agent (at -800, 0) at a
// distance inside the compass's range. The face turns about the player with the camera, so the
// ring stays a ring about the face's centre whichever way the camera looks; the drawing shows in
// the drawing colour (red 255, green 255, blue 32).
constexpr float kCompassRingX = -800.0f, kCompassRingY = 0.0f, kCompassRingInches = 2500.0f;
constexpr uint32_t kCompassRingPoints = 24;
constexpr uint32_t kCompassSectors = 16;

FrameId HudCompass() {
    const FrameId view = GmViewGet();
    return view ? FrameGetChild(view, kGmViewChildCompass) : 0;
}

// The ring's points as the drawing control takes them: 16 bytes a point, x and y first.
void ShowCompassRing(FrameId compass) {
    float points[kCompassRingPoints + 1][4] = {};
    for (uint32_t i = 0; i <= kCompassRingPoints; ++i) {
        const float a = 6.2831853f * float(i % kCompassRingPoints) / float(kCompassRingPoints);
        points[i][0] = kCompassRingX + kCompassRingInches * std::cos(a);
        points[i][1] = kCompassRingY + kCompassRingInches * std::sin(a);
    }
    FrameSend(compass, kCompassCtlShowDrawing, kCompassRingPoints + 1, reinterpret_cast<intptr_t>(points));
}

uint32_t s_clockMode = 0;
bool s_clockSet = false;
int32_t s_experience = -1;

// The score row shows the mission status panel without a party line: the match's score boxes.
bool ScoreRow(const GalleryRow& row) { return row.expect == kHudMissionScoreBoxes; }

// The mission service's score box messages: box `slot` with its label, icon cell and team.
void ScoreBox(uint32_t slot, const wchar_t* label, uint32_t cell, uint32_t team) {
    EXPECT_EQ(SvcMsg(424).U(slot).U(0).U(0).Str(L"").U(0).Str(label).U(0xFFFFFFFFu).U(cell).U(team).Deliver(), 1);
}

std::wstring HudMissionLiteral(const wchar_t* text) {
    return TextEncodeParams(8, uint32_t(kTextParamStr1), text, uint32_t(kTextParamEnd));
}

// The server's points, every kind as the character holds it but the experience.
void HudMissionPoints(uint32_t experience) {
    SvcMsg points(234);
    for (uint32_t kind = 0; kind < kHudPointKinds; ++kind)
        points.U(kind == 0 ? experience : uint32_t(std::max(CharCliGetPoints(kind), 0)));
    EXPECT_EQ(points.Deliver(), 1);
}

uint32_t HudBoxText(const UiGamePicture& picture, const HudBox& b) {
    return b.x2 > b.x1 && b.y2 > b.y1 ? GalleryTextBands(picture, nullptr, b.x1, b.y1, b.x2, b.y2) : 0;
}

// A bar's fill against the fraction the state gives: within 2 pixels; what it measured.
bool HudMissionBar(FrameId bar, float fraction, const UiGamePicture& picture, std::string* measured) {
    if (!bar || !FrameIsShown(bar)) {
        *measured += " no bar;";
        return false;
    }
    const HudBox b = HudPixels(bar, picture);
    if (b.x2 <= b.x1 + 8 || b.y2 <= b.y1 + 2) {
        *measured += " bar not on screen;";
        return false;
    }
    const HudBarRead r = GalleryReadBar(picture, b, kHudBarEdge, 24);
    const double at = r.start + double(fraction) * (double(r.inside) - r.start);
    const bool ok = r.inside > r.start && std::abs(double(r.end) - at) <= 2.0;
    *measured += " bar " + std::to_string(r.end) + "/" + std::to_string(int(at + 0.5)) + (ok ? ";" : " (off);");
    return ok;
}

} // namespace

void BeforeOpenHudMission(const GalleryRow& row) {
    switch (row.index) {
    case kGmViewChildMissionProgress: {
        uint32_t fraction = 0;
        std::memcpy(&fraction, &kMissionBarFraction, 4);
        EXPECT_EQ(SvcMsg(418).U(kMissionBar).Str(HudMissionLiteral(L"Lanterns lit")).Str(L"").U(0).U(0).U(fraction)
                      .U(kMissionBarColour).U(kMissionBarFrame).Deliver(),
                  1);
        break;
    }
    case kGmViewChildMissionStatus:
        if (ScoreRow(row)) {
            ScoreBox(0, L"Relics 3 / 5", 4, 1);
            ScoreBox(1, L"Relics 2 / 5", 5, 2);
            break;
        }
        EXPECT_EQ(SvcMsg(445).U(kMissionPartySeconds).U(1).Str(HudMissionLiteral(L"The party waits at the gate")).Deliver(), 1);
        break;
    case kGmViewChildClock:
        // The server's time (the player's choice of clock, kept in the preferences).
        s_clockMode = PrGetNumber(kStClockPref);
        s_clockSet = true;
        PrSetNumber(kStClockPref, kStClockServer);
        break;
    case kGmViewChildDnStat:
        // The game server's answer to a round trip's measure.
        EXPECT_EQ(SvcMsg(13).U(kHudRoundTrip).Deliver(), 1);
        break;
    case kGmViewChildLevelProgress:
        s_experience = CharCliGetPoints(0);
        HudMissionPoints(kHudExperience);
        break;
    case kGmViewChildCompass:
        if (const FrameId compass = HudCompass()) ShowCompassRing(compass);
        break;
    default:
        break;
    }
}

void CloseHudMission(const GalleryRow& row) {
    if (row.open != GalleryOpen::Hud) return;
    switch (row.index) {
    case kGmViewChildMissionProgress: EXPECT_EQ(SvcMsg(419).U(kMissionBar).Deliver(), 1); break;
    case kGmViewChildMissionStatus:
        if (ScoreRow(row)) {
            for (uint32_t slot = 0; slot < kHudMissionScoreBoxes; ++slot) EXPECT_EQ(SvcMsg(425).U(slot).Deliver(), 1);
            break;
        }
        EXPECT_EQ(SvcMsg(445).U(0).U(0).Str(L"").Deliver(), 1);
        break;
    case kGmViewChildClock:
        if (s_clockSet) PrSetNumber(kStClockPref, s_clockMode);
        s_clockSet = false;
        break;
    case kGmViewChildDnStat: EXPECT_EQ(SvcMsg(13).U(0).Deliver(), 1); break;
    case kGmViewChildLevelProgress:
        if (s_experience >= 0) HudMissionPoints(uint32_t(s_experience));
        s_experience = -1;
        break;
    case kGmViewChildCompass:
        // No points: the drawing goes.
        if (const FrameId compass = HudCompass()) FrameSend(compass, kCompassCtlShowDrawing, 0, 0);
        break;
    default:
        break;
    }
}

std::string ProbeHudMission(FrameId frame, const UiGamePicture& picture, const GalleryRow& row) {
    const bool check = row.waits == nullptr;
    std::string measured;
    const HudBox box = HudPixels(frame, picture);
    switch (row.index) {
    case kGmViewChildMissionProgress: {
        // The bar's fill at the value, its label in a row of text above it.
        const FrameId item = FrameGetChild(frame, kMissionBar);
        const FrameId bar = item ? FrameGetChild(item, 0) : 0;
        const bool filled = HudMissionBar(bar ? FrameGetChild(bar, 0) : 0, kMissionBarFraction, picture, &measured);
        const FrameId label = item ? FrameGetChild(item, 1) : 0;
        const uint32_t rows = label && FrameIsShown(label) ? HudBoxText(picture, HudPixels(label, picture)) : 0;
        measured = "progress" + measured + " label rows " + std::to_string(rows);
        if (check) {
            EXPECT_TRUE(filled) << row.name << ": the bar's fill against the state's value:" << measured;
            EXPECT_EQ(rows, 1u) << row.name << ": the label's row of text";
        }
        return measured;
    }
    case kGmViewChildMissionStatus: {
        if (ScoreRow(row)) {
            // Child 0 is the box list; each box shows its label as a row of text and its icon.
            const FrameId panel = FirstShownWith(frame, &GmMissionStatusProc);
            const FrameId list = panel ? FrameGetChild(panel, 0) : 0;
            const bool isList = list && FrameHasProc(list, &ScoreBoxListProc) && FrameIsShown(list);
            uint32_t boxes = 0, labels = 0;
            for (uint32_t slot = 0; list && slot < kScoreBoxSlots; ++slot) {
                const FrameId b = FrameGetChild(list, slot);
                if (!b || !FrameIsShown(b)) continue;
                ++boxes;
                const FrameId label = FrameGetChild(b, kScoreBoxChildLabel);
                if (label && FrameIsShown(label)) labels += std::min(HudBoxText(picture, HudPixels(label, picture)), 1u);
            }
            measured = std::string(isList ? "box list" : "no box list") + ", boxes " + std::to_string(boxes) +
                       ", label rows " + std::to_string(labels);
            // What the row waits for is the container's rectangle, not the boxes: always checked.
            {
                EXPECT_TRUE(isList) << row.name << ": child 0 of the panel is the score box list";
                EXPECT_EQ(boxes, row.expect) << row.name << ": the boxes the mission service sent";
                EXPECT_EQ(labels, row.expect) << row.name << ": each box's label, a row of text";
            }
            return measured;
        }
        // The party's line: its message, its countdown and its cancel button, a row of text each.
        const FrameId panel = FirstShownWith(frame, &GmMissionStatusProc);
        const FrameId entry = panel ? FrameGetChild(panel, 1) : 0;
        uint32_t rows = 0;
        for (uint32_t child : {4u, 3u, 1u})
            if (const FrameId c = entry ? FrameGetChild(entry, child) : 0; c && FrameIsShown(c))
                rows += std::min(HudBoxText(picture, HudPixels(c, picture)), 1u);
        const GmMissionStatusEntryInfo info = GmMissionStatusEntryRead(entry);
        measured = "status rows " + std::to_string(rows) + " of 3, countdown " + std::to_string(int(info.seconds));
        if (check) {
            EXPECT_EQ(rows, 3u) << row.name << ": the message, the countdown and the button, a row of text each";
            EXPECT_EQ(info.mode, 1u) << row.name << ": the party's message counts down";
            EXPECT_TRUE(info.seconds > 0.0 && info.seconds < double(kMissionPartySeconds)) << row.name << ": " << info.seconds;
        }
        return measured;
    }
    case kGmViewChildDnStat: {
        // The good picture over the indicator's square.
        const uint32_t good = picture.Count(box.x1, box.y1, box.x2, box.y2, [](uint32_t c) { return GalleryNear(c, kHudGoodCell, 8); });
        const uint32_t area = (box.x2 - box.x1) * (box.y2 - box.y1);
        measured = "quality picture " + std::to_string(good) + " of " + std::to_string(area) + " px";
        if (check) {
            EXPECT_GE(good * 10, area * 9) << row.name << ": the good round trip's picture";
        }
        return measured;
    }
    case kGmViewChildLevelProgress: {
        uint32_t low = 0, high = 0;
        const uint32_t xp = uint32_t(CharCliGetPoints(0));
        CharCliGetLevelBounds(xp, &low, &high);
        const float fraction = high > low ? float(xp - low) / float(high - low) : 1.0f;
        const bool filled = HudMissionBar(FrameGetChild(frame, 1), fraction, picture, &measured);
        measured = "experience " + std::to_string(xp) + " in " + std::to_string(low) + "-" + std::to_string(high) + ":" + measured;
        if (check) {
            EXPECT_TRUE(filled) << row.name << ": the bar's fill against the experience:" << measured;
        }
        return measured;
    }
    case kGmViewChildStartMenuBar: {
        // The bar's picture under its caption.
        const uint32_t art = picture.Count(box.x1, box.y1, box.x2, box.y2, [](uint32_t c) { return GalleryNear(c, kHudMenuBarColour, 8); });
        const uint32_t area = (box.x2 - box.x1) * (box.y2 - box.y1);
        const uint32_t rows = HudBoxText(picture, box);
        measured = "bar picture " + std::to_string(art) + " of " + std::to_string(area) + " px, caption rows " + std::to_string(rows);
        if (check) {
            EXPECT_GE(art * 10, area * 7) << row.name << ": the bar's picture";
            EXPECT_EQ(rows, 1u) << row.name << ": the caption's row of text";
        }
        return measured;
    }
    case kGmViewChildDistrict: {
        // The list names the district the player entered, in a row of text.
        const FrameId list = FrameGetChild(frame, 0);
        const int32_t sel = list ? CtlDropListGetSel(list) : -1;
        uint32_t kind = 0, language = 0, district = 0;
        int32_t territory = 0;
        if (sel >= 0) UiDistrictItemDecode(CtlDropListGetItemData(list, sel), &kind, &territory, &language, &district);
        const uint32_t rows = list ? HudBoxText(picture, HudPixels(list, picture)) : 0;
        measured = "district " + std::to_string(sel >= 0 ? int32_t(district) : -1) + ", rows " + std::to_string(rows);
        if (check) {
            EXPECT_EQ(kind, uint32_t(kUiDistrictItemNumber)) << row.name << ": a numbered district shown";
            EXPECT_EQ(int32_t(district), MissionCliGetDistrictNumber()) << row.name << ": the district entered";
            EXPECT_EQ(rows, 1u) << row.name << ": the district's name in a row of text";
        }
        return measured;
    }
    case kGmViewChildBtnTrade: {
        const uint32_t rows = HudBoxText(picture, box);
        measured = "caption rows " + std::to_string(rows);
        if (check) {
            EXPECT_EQ(rows, 1u) << row.name << ": the caption's row of text";
        }
        return measured;
    }
    case kGmViewChildCompass: {
        // A dot a player around, in the players' colour (a dot style may halve it).
        const uint32_t colour = AgentViewGetNameColour(AgentId(kAgent + 1), 0) & 0xFFFFFFu;
        const uint32_t half = (colour >> 1) & 0x7F7F7Fu;
        const uint32_t dots = GalleryCountBlobs(picture, box.x1, box.y1, box.x2, box.y2, [&](uint32_t c) {
            return GalleryNear(c, colour, 12) || GalleryNear(c, half, 12);
        });
        measured = "player dots " + std::to_string(dots) + " of " + std::to_string(row.expect);
        // The drawing: its pixels on the ring about the face's centre (the face is the frame's
        // upper square), in every sector of the ring, one unbroken line. The ribbon adds its
        // colour to what lies under it: its red and green stay near full over the black face and
        // the red rose alike, its blue low.
        const auto drawn = [](uint32_t c) {
            return UiGamePicture::Channel(c, 16) >= 0xE8 && UiGamePicture::Channel(c, 8) >= 0xE8 &&
                   UiGamePicture::Channel(c, 0) <= 0x80;
        };
        const double side = double(box.x2 - box.x1);
        const double cx = 0.5 * (box.x1 + box.x2), cy = box.y1 + 0.5 * side;
        const double radius = kCompassRingInches * kCompassScale * side;
        uint32_t on = 0, off = 0;
        bool sectors[kCompassSectors] = {};
        for (uint32_t y = box.y1; y < box.y2; ++y)
            for (uint32_t x = box.x1; x < box.x2; ++x) {
                if (!drawn(picture.At(x, y))) continue;
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                if (std::abs(std::hypot(dx, dy) - radius) > 5.0) {
                    ++off;
                    continue;
                }
                ++on;
                const double a = std::atan2(dy, dx) + 3.14159265358979;
                sectors[std::min(uint32_t(a / 6.28318530717959 * kCompassSectors), kCompassSectors - 1)] = true;
            }
        const uint32_t covered = uint32_t(std::count(sectors, sectors + kCompassSectors, true));
        const uint32_t lines = GalleryCountBlobs(picture, box.x1, box.y1, box.x2, box.y2, drawn);
        measured += ", drawing " + std::to_string(on) + " px on the ring of " + std::to_string(int(radius + 0.5)) +
                    " px (" + std::to_string(off) + " off it), " + std::to_string(covered) + " of " +
                    std::to_string(kCompassSectors) + " sectors, " + std::to_string(lines) + " lines";
        if (check) {
            EXPECT_EQ(dots, row.expect) << row.name << ": the dots of the players around";
            // The ribbon is more than 2 pixels wide all round the ring.
            EXPECT_GE(double(on), 2.0 * 6.2831853 * radius) << row.name << ": the drawing's pixels: " << measured;
            EXPECT_LE(off * 50, on) << row.name << ": the drawing's pixels off its ring: " << measured;
            EXPECT_EQ(covered, kCompassSectors) << row.name << ": the drawing all round its ring: " << measured;
            EXPECT_EQ(lines, 1u) << row.name << ": the drawing as one line: " << measured;
        }
        return measured;
    }
    default:
        return measured;
    }
}

} // namespace gallerystate
