// Character info panel: the lines shown for role-playing, player-versus-player and unreadable
// characters with their gender suffix, the control messages, a name the list does not hold,
// and the stacked layout with its size.
#include "Ui/Char/UiChInfo.h"

#include "Client/Svc/Mission/MsCliSummary.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrTest.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/UiNeighbours.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Reads one packed appearance field: shift the word down, then mask to the field's width, with 0
// for a field number past 7. For the word 1 | (4 << 20), field 6 (shift 0, width 1) gives 1 and
// field 3 (shift 20, width 4) gives 4.
uint32_t Unpack(uint32_t field, uint32_t word) {
    static const uint32_t kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static const uint32_t kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    return field < 8 ? (word >> kShift[field]) & ((1u << kWidth[field]) - 1) : 0;
}

// One map for the whole process, so records would leak from test to test if SetUp and TearDown did
// not clear it.
std::map<std::wstring, GcCharacterSummary>& Records() {
    static std::map<std::wstring, GcCharacterSummary> r;
    return r;
}

// Leaves *out untouched and returns 0 when the name is absent; a hit copies the record, so later
// changes to the map do not reach the caller.
uint32_t FindRecord(const wchar_t* name, GcCharacterSummary* out) {
    auto it = Records().find(name);
    if (it == Records().end()) return 0;
    *out = it->second;
    return 1;
}

// Starts from a zeroed record and copies at most 19 characters of the name. Adding the same name
// again replaces the earlier record.
void AddRecord(const wchar_t* name, const std::vector<uint8_t>& data) {
    GcCharacterSummary r{};
    for (uint32_t i = 0; i < 19 && name[i]; ++i) r.name[i] = name[i];
    r.appearanceLength = uint32_t(data.size());
    std::memcpy(r.appearance, data.data(), data.size() < 64 ? data.size() : 64);
    Records()[name] = r;
}

// Produces the bytes with the real encoder, so these tests exercise encoding and the panel's
// reading of it together. A null key means no guild hall.
std::vector<uint8_t> Encoded(uint32_t pvp, uint32_t map, const uint32_t* key, uint32_t look, uint32_t campaign,
                             uint32_t secondary, uint32_t level) {
    CCharSummary s;
    s.Update(pvp, 1, map, 0, key, look, campaign, 0, nullptr, nullptr, nullptr, secondary, level, 0);
    std::vector<uint8_t> b;
    s.Encode(&b);
    return b;
}

// Compares coded text rather than displayed text, so expectations can be built with TextEncode. An
// empty array becomes an empty string, which is how a cleared line is recognised.
std::wstring Source(FrameId panel, uint32_t id) {
    Array<wchar_t> text;
    CtlTextGetSource(FrameGetChild(panel, id), &text);
    return text.Count() ? std::wstring(text.Data()) : std::wstring();
}

std::wstring W(CodedString s) { return std::wstring(s); }

class UiChInfoTest : public UiHarness {
protected:
    // The unpack function and the record source must be in place before Panel creates a frame,
    // because the panel is given its character's name at creation.
    void SetUp() override {
        UiHarness::SetUp();
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.MissionCliReadSummary = &MissionCliReadSummary;
        t.MissionCliWriteSummary = &MissionCliWriteSummary;
        t.CharCliUnpackAppearanceField = &Unpack;
        UiNeighboursSet(&t);
        UiChSetRecordSource(&FindRecord);
        Records().clear();
    }
    void TearDown() override {
        UiChSetRecordSource(nullptr);
        UiNeighboursSet(nullptr);
        Records().clear();
        UiHarness::TearDown();
    }
    // Texts 10 and 11 are the two suffixes, made different so a wrong gender shows. The chapter's
    // text id comes from the constant table, so it follows that table.
    std::string StringSource() const override {
        return "language 0\n3 Unskilled\n8 %str1%\n10 .\n11 ,\n456 Roleplay\n457 Versus\n458 Level %num1%\n"
               "460 Unreadable\n" +
               std::to_string(ConstChapterGetName(1)) + " Chapter\n";
    }
    FrameId Panel(const wchar_t* name) {
        const FrameId p = Create(&UiChInfoProc, 0, 14, reinterpret_cast<intptr_t>(name), L"Info");
        FrameSetRect(p, FramePoint{0, 0}, FrameSize{400, 300});
        Step(0.016f);
        return p;
    }
    static bool Shown(FrameId panel, uint32_t id) { return FrameIsShown(FrameGetChild(panel, id)) != 0; }
};

// Every line but the name and the location carries the suffix.
CodedString Suffixed(CodedString s, TextId suffix) { return TextAppend(s, suffix); }

} // namespace

TEST_F(UiChInfoTest, ZeroByteSummaryIsAFreshRolePlayingCharacter) {
    AddRecord(L"Ardan Vell", {0});
    const FrameId p = Panel(L"Ardan Vell");
    EXPECT_EQ(Source(p, kUiChInfoName),
              W(TextEncodeParams(8, uint32_t(kTextParamStr1), L"Ardan Vell", uint32_t(kTextParamEnd))));
    EXPECT_EQ(Source(p, kUiChInfoLevel),
              W(Suffixed(TextEncodeParams(458, uint32_t(kTextParamNum1), 0u, uint32_t(kTextParamEnd)), 10)));
    // The all-zero look has gender bit 0, which selects suffix 10; the next test sets the bit and
    // expects 11.
    EXPECT_EQ(Source(p, kUiChInfoKind), W(Suffixed(TextEncode(456), 10)));
    EXPECT_EQ(Source(p, kUiChInfoCampaign), W(Suffixed(TextEncode(ConstChapterGetName(1)), 10)));
    EXPECT_EQ(Source(p, kUiChInfoProfessions), W(Suffixed(TextEncode(3), 10)));
    EXPECT_EQ(Source(p, kUiChInfoLocation), L"");
    for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 6u}) EXPECT_TRUE(Shown(p, id)) << id;
    EXPECT_FALSE(Shown(p, kUiChInfoUnreadable));
    EXPECT_EQ(FrameSend(p, 70, 0, 0), 1);
    EXPECT_EQ(FrameSend(p, 71, 0, 0), 0);
    EXPECT_EQ(FrameSend(p, 72, 0, 0), 0);
    EXPECT_EQ(FrameSend(p, 73, 0, 0), 0);
    EXPECT_EQ(FrameSend(p, 74, 0, 0), 1);
}

TEST_F(UiChInfoTest, PvpCharacterHasNoCampaignLine) {
    // Female (field 6), profession 4 with secondary 2, on a map with a name.
    const uint32_t look = 1u | (4u << 20);
    AddRecord(L"Mirel Oss", Encoded(1, 5, nullptr, look, 3, 2, 12));
    const FrameId p = Panel(L"Mirel Oss");
    // Only the line is hidden: message 70 below still answers the stored campaign, 3.
    EXPECT_FALSE(Shown(p, kUiChInfoCampaign));
    EXPECT_EQ(Source(p, kUiChInfoKind), W(Suffixed(TextEncode(457), 11)));
    // The primary profession comes from the look and the secondary from the summary. The suffix is
    // appended once, after the whole pair, not to each name.
    EXPECT_EQ(Source(p, kUiChInfoProfessions),
              W(Suffixed(TextEncodeParams(767, uint32_t(kTextParamCoded1), TextEncode(ConstCharGetProfessionName(4)),
                                          uint32_t(kTextParamCoded1 + 1), TextEncode(ConstCharGetProfessionName(2)),
                                          uint32_t(kTextParamEnd)),
                         11)));
    EXPECT_EQ(Source(p, kUiChInfoLocation),
              W(TextEncodeParams(455, uint32_t(kTextParamCoded1), TextEncode(ConstMissionGet(5)->name),
                                 uint32_t(kTextParamEnd))));
    EXPECT_EQ(FrameSend(p, 70, 0, 0), 3);
    EXPECT_EQ(FrameSend(p, 71, 0, 0), 1);
    EXPECT_EQ(FrameSend(p, 72, 0, 0), 4);
    EXPECT_EQ(FrameSend(p, 73, 0, 0), 2);
}

TEST_F(UiChInfoTest, UnreadableSummaryShowsOnlyNameAndNotice) {
    std::vector<uint8_t> newer = Encoded(0, 5, nullptr, 0, 2, 0, 3);
    // Changing byte 0 alone is enough to make an otherwise well-formed summary unreadable.
    newer[0] = 9;
    AddRecord(L"Tovin Crae", newer);
    AddRecord(L"Sel Harrow", Encoded(0, 5, nullptr, 0, 2, 0, 3));
    // Starting from a readable character means the switch must hide lines that were already
    // showing.
    const FrameId p = Panel(L"Sel Harrow");
    EXPECT_EQ(FrameSend(p, 74, 0, 0), 1);
    FrameSend(p, 75, reinterpret_cast<intptr_t>(L"Tovin Crae"), 0);
    Step(0.016f);
    EXPECT_TRUE(Shown(p, kUiChInfoName));
    EXPECT_TRUE(Shown(p, kUiChInfoUnreadable));
    for (uint32_t id : {0u, 1u, 2u, 4u, 6u}) EXPECT_FALSE(Shown(p, id)) << id;
    EXPECT_EQ(Source(p, kUiChInfoUnreadable), W(Suffixed(TextEncode(460), 10)));
    EXPECT_EQ(FrameSend(p, 74, 0, 0), 0);
    // With nothing readable, 70 answers -1 and both profession messages answer 11, so callers can
    // tell this from real values such as 0.
    EXPECT_EQ(FrameSend(p, 70, 0, 0), -1);
    EXPECT_EQ(FrameSend(p, 72, 0, 0), 11);
    EXPECT_EQ(FrameSend(p, 73, 0, 0), 11);
    EXPECT_GE(LogCount(L"UiChSummary"), 1u);
}

TEST_F(UiChInfoTest, LocationOfGuildHallAndNoneClearsIt) {
    const uint32_t key[4] = {1, 2, 3, 4};
    // Map 5 has a name of its own, yet the key takes precedence and the location uses text 511.
    AddRecord(L"Hall Keeper", Encoded(0, 5, key, 0, 1, 0, 3));
    AddRecord(L"Nowhere", {0});
    const FrameId p = Panel(L"Hall Keeper");
    EXPECT_EQ(Source(p, kUiChInfoLocation),
              W(TextEncodeParams(455, uint32_t(kTextParamCoded1), TextEncode(511), uint32_t(kTextParamEnd))));
    FrameSend(p, 75, reinterpret_cast<intptr_t>(L"Nowhere"), 0);
    // No frame is run after the switch, so the old location must be gone as soon as message 75
    // returns.
    EXPECT_EQ(Source(p, kUiChInfoLocation), L"");
}

TEST_F(UiChInfoTest, UnknownNameIsLoggedAndIgnored) {
    AddRecord(L"Ardan Vell", {0});
    const FrameId p = Panel(L"Ardan Vell");
    FrameSend(p, 75, reinterpret_cast<intptr_t>(L"Nobody Here"), 0);
    // A null name is treated like an unknown one: it is logged and the current character stays,
    // which makes two log entries in all.
    FrameSend(p, 75, 0, 0);
    EXPECT_EQ(FrameSend(p, 74, 0, 0), 1);
    EXPECT_EQ(Source(p, kUiChInfoName),
              W(TextEncodeParams(8, uint32_t(kTextParamStr1), L"Ardan Vell", uint32_t(kTextParamEnd))));
    // Keep this count ahead of the second panel, whose unknown name could add to the log.
    EXPECT_EQ(LogCount(L"UiChInfo"), 2u);
    // A panel created for a name the list does not hold shows nothing.
    const FrameId q = Panel(L"Nobody Here");
    EXPECT_EQ(FrameSend(q, 74, 0, 0), 0);
    EXPECT_EQ(FrameSend(q, 70, 0, 0), -1);
}

TEST_F(UiChInfoTest, LinesStackDownwardAndSizeHasAFloor) {
    AddRecord(L"Ardan Vell", {0});
    const FrameId p = Panel(L"Ardan Vell");
    PumpTexts();
    Step(0.016f);
    FrameSize size{0, 0};
    // The size starts at zero, so the minimums checked below can only come from the panel's
    // answer.
    FrameSizeQuery q{1000, 1000, &size};
    FrameMsgSend(p, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_GE(size.w, 256.0f);
    EXPECT_GE(size.h, 140.0f);
    // The shown lines in child order, each below the one before and 15 units in.
    float previousTop = 1e9f;
    // Ids are listed from top to bottom, not in numeric order.
    for (uint32_t id : {3u, 4u, 6u, 0u, 1u}) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(p, id));
        EXPECT_NEAR(r.x1 - FrameGetFrameRect(p).x1, 15.0f, 0.5f) << id;
        // Y grows upward, so the larger value is the top edge.
        const float top = std::max(r.y1, r.y2);
        EXPECT_LT(top, previousTop) << id;
        // Holds the bottom edge of this line from here on, so the next check also rejects overlap:
        // after a line spanning 270 to 290, the next top must be under 270.
        previousTop = std::min(r.y1, r.y2);
    }
}
