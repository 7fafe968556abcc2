// The character stat field (label, number and tooltip by stat kind, kept current by the point
// notices) and the attribute tooltip (sections by style: level, lower, raise, description; the
// hints by free points and by the place; rebuilt on its own agent's notices; 400 units wide).
#include "Engine/Frames/FrTest.h"
#include "Ui/Game/GmCharStat.h"
#include "Ui/Game/GmCharStatTest.h"
#include "Ui/Game/GmTipCharAttrib.h"

#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextApi.h"
#include "Ui/UiTip.h"
#include "UiSkillSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_char_stat_test {

namespace {

// The cases put values into one shared World, create the real field or tooltip and compare its
// coded source with coded texts built here, so strings need decoding only for the width check. The
// controls read the World through the fake links, which SetUp installs and TearDown removes. A
// frame that is already open keeps its old text until a matching notice is broadcast, so a case
// changes the World first and broadcasts second; text that stays stale after a foreign notice
// proves the filtering.
constexpr uint32_t kAgent = 31;
constexpr uint32_t kAttribute = 7;

// The state that the links report, with points indexed by stat kind 0 to 14 and entries keyed by
// agent, then attribute. The unspent points are one number whichever agent is asked about, so a
// test tells agents apart by the notice it sends.
struct World {
    int32_t points[15] = {};
    std::map<std::pair<uint32_t, uint32_t>, CharCliAttribEntry> entries;
    int32_t unspent = 0;
    uint32_t instanceType = 0, bit0 = 0;
};
// The lambdas in kFake capture nothing, so they need state they can reach without a context
// pointer.
World& W() {
    static World w;
    return w;
}

const GmCharStatLinks kFake = {
    [](uint32_t kind) { return kind < 15 ? W().points[kind] : 0; },
    [](uint32_t agent, uint32_t attribute) -> const CharCliAttribEntry* {
        // A lookup with find keeps an absent entry absent and reports it as null, where operator[]
        // would insert a zeroed one. The returned address stays good while other entries are
        // added, because map nodes do not move.
        auto it = W().entries.find({agent, attribute});
        return it == W().entries.end() ? nullptr : &it->second;
    },
    [](uint32_t) { return W().unspent; },
    []() { return W().instanceType; },
    []() { return W().bit0; },
};

// Returns the coded source rather than the decoded words. An empty array becomes an empty string,
// so Data() is read only when there is something in it.
std::wstring MlSource(FrameId f) {
    Array<wchar_t> out;
    CtlTextMlGetSource(f, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}
std::wstring TextSource(FrameId f) {
    Array<wchar_t> out;
    CtlTextGetSource(f, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

// Copies the text so that comparisons go by content and not by pointer; a null coded text becomes
// an empty string.
std::wstring Coded(CodedString s) { return s ? std::wstring(s) : std::wstring(); }
std::wstring Name() { return Coded(TextEncode(ConstAttribGetName(kAttribute))); }
// a, then b after it as the text module appends coded texts.
std::wstring Then(const std::wstring& a, const std::wstring& b) { return Coded(TextConcat(a.c_str(), b.c_str())); }
// Text 2 appended twice makes the blank line between two sections. The tooltip without sections
// puts it only once between name and description.
std::wstring Para(const std::wstring& a) {
    return Coded(TextAppend(TextAppend(a.c_str(), 2), 2));
}

class GmCharStatTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        W() = World{};
        GmCharStatTestSetLinks(&kFake);
    }
    void TearDown() override {
        GmCharStatTestSetLinks(nullptr);
        UiSkillHarness::TearDown();
    }
    // Writing the same key again changes the entry in place, so its address, which the entry
    // notices carry, stays the same.
    void SetEntry(int32_t base, int32_t current, int32_t refund = 1, int32_t cost = 5) {
        W().entries[{kAgent, kAttribute}] = CharCliAttribEntry{kAttribute, base, current, refund, cost};
    }
    // The record lives only until Create returns, so the tooltip has to take agent and attribute
    // from it during creation. Each call makes another tooltip and leaves the earlier ones open.
    FrameId Tip(uint32_t style, uint32_t attribute = kAttribute) {
        const GmTipCharAttribData d{kAgent, attribute};
        return Create(&GmTipCharAttribProc, style, 2, reinterpret_cast<intptr_t>(&d));
    }
    static std::wstring TipText(FrameId tip) { return MlSource(FrameGetChild(tip, 0)); }
    FrameId Stat(uint32_t kind) {
        return CreateAt(&GmCharStatProc, FrameRect{100, 100, 300, 124}, 0, 1, reinterpret_cast<intptr_t>(&kind));
    }
    // The tooltip of a stat field's line as the player sees it when hovering it.
    std::wstring StatTipText(FrameId stat) {
        HoverOn(FrameGetChild(stat, 0));
        Advance(1.5f);
        const FrameId tip = FrameGetTooltipFrame();
        // The dash stands for no tooltip, or one of another kind, so that a missing tooltip cannot
        // pass for one with an empty text.
        return tip && FrameHasProc(tip, &UiTipObjectProc) ? MlSource(FrameGetChild(tip, 0)) : std::wstring(L"-");
    }
};

} // namespace

TEST_F(GmCharStatTest, TheLevelSectionShowsBaseAndEffectiveLevel) {
    // Text 708 shows two differing levels and 707 equal ones. The effective level is raised to 0
    // before the comparison: base 0 with current -1 gives 0 and 0, hence 707, while base 4 with
    // current -2 gives 4 and 0, hence 708.
    const struct {
        int32_t base, current;
        TextId text;
        uint32_t shown;
    } cases[] = {{4, 6, 708, 6}, {4, -2, 708, 0}, {4, 4, 707, 4}, {0, -1, 707, 0}};
    for (const auto& c : cases) {
        SetEntry(c.base, c.current);
        const FrameId tip = Tip(kGmTipCharAttribLevel);
        EXPECT_EQ(TipText(tip), Coded(TextEncodeParams(c.text, kTextParamNum1, uint32_t(c.base), kTextParamNum1 + 1,
                                                       c.shown, kTextParamCoded1, Name().c_str(), kTextParamEnd)))
            << c.base << "/" << c.current;
        FrameDestroy(tip);
    }
}

TEST_F(GmCharStatTest, TheRaiseAndLowerSectionsAddTheirHints) {
    SetEntry(4, 4, 2, 5);
    const std::wstring raise = Coded(TextEncodeParams(711, kTextParamNum1, 5u, kTextParamNum1 + 1, 4u,
                                                      kTextParamNum1 + 2, 5u, kTextParamCoded1, Name().c_str(),
                                                      kTextParamEnd));
    const std::wstring missing2 =
        Coded(TextEncodeParams(712, kTextParamCoded1, Name().c_str(), kTextParamNum1, 2u, kTextParamEnd));
    // The cost is 5, so 3 unspent points leave 2 missing, the number in text 712. With exactly 5
    // the hint goes away.
    W().unspent = 3;
    EXPECT_EQ(TipText(Tip(kGmTipCharAttribRaise)), Then(raise, missing2));
    W().unspent = 5;
    EXPECT_EQ(TipText(Tip(kGmTipCharAttribRaise)), raise) << "enough points";
    // The numbers are the refund of 2, the present level 4 and the level after lowering, 3.
    const std::wstring lower = Coded(TextEncodeParams(709, kTextParamNum1, 2u, kTextParamNum1 + 1, 4u,
                                                      kTextParamNum1 + 2, 3u, kTextParamCoded1, Name().c_str(),
                                                      kTextParamEnd));
    // Hint 710 needs instance type 1 and a clear bit0 together; the second and third rows each
    // break one of the two conditions.
    const struct {
        uint32_t instance, bit0;
        bool hint;
    } places[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}};
    for (const auto& p : places) {
        W().instanceType = p.instance;
        W().bit0 = p.bit0;
        EXPECT_EQ(TipText(Tip(kGmTipCharAttribLower)), p.hint ? Coded(TextAppend(lower.c_str(), 710)) : lower)
            << p.instance << "/" << p.bit0;
    }
    // Several sections: level, lower, raise, apart by blank lines.
    W().instanceType = 0;
    const std::wstring level = Coded(TextEncodeParams(707, kTextParamNum1, 4u, kTextParamNum1 + 1, 4u,
                                                      kTextParamCoded1, Name().c_str(), kTextParamEnd));
    // The 5 unspent points still cover the cost and instance type 0 rules out hint 710, so the
    // sections stand here without hints.
    EXPECT_EQ(TipText(Tip(kGmTipCharAttribRaise | kGmTipCharAttribLower | kGmTipCharAttribLevel)),
              Then(Para(Then(Para(level), lower)), raise));
    // No bit: name and description.
    EXPECT_EQ(TipText(Tip(0)), Coded(TextAppend(TextAppend(Name().c_str(), 2), ConstAttribGetDescription(kAttribute))));
}

TEST_F(GmCharStatTest, TheTooltipFollowsItsOwnAgentAndAttributeAndWrapsAt400) {
    SetEntry(4, 4, 2, 5);
    W().unspent = 1;
    const FrameId raise = Tip(kGmTipCharAttribRaise);
    const std::wstring before = TipText(raise);
    W().unspent = 9;
    // An unspent notice is a pair of 32-bit values, agent first. The World already holds 9 points
    // when the other agent's notice goes out, so a wrong rebuild would show at once.
    const uint32_t other[2] = {kAgent + 1, 9}, mine[2] = {kAgent, 9};
    Broadcast(kUiAttribUnspent, other);
    EXPECT_EQ(TipText(raise), before) << "another agent's points";
    Broadcast(kUiAttribUnspent, mine);
    EXPECT_NE(TipText(raise), before);
    // With 1 point against a cost of 5 the hint named 4 missing; 9 points cover the cost, so it
    // must be gone.
    EXPECT_EQ(TipText(raise).find(Coded(TextEncodeParams(712, kTextParamCoded1, Name().c_str(), kTextParamNum1, 4u,
                                                          kTextParamEnd))),
              std::wstring::npos);
    // An attribute entry: only this agent's entry of this attribute rebuilds.
    const FrameId level = Tip(kGmTipCharAttribLevel);
    const std::wstring levelBefore = TipText(level);
    SetEntry(6, 8);
    CharCliAttribEntry otherAttribute{kAttribute + 1, 6, 8, 0, 0};
    // An entry notice is a pair of pointer-sized values: the agent, then the entry's address. The
    // first has the right agent with another attribute, the second the right attribute with
    // another agent, so each tests one half of the filter.
    const uintptr_t notes[2][2] = {{kAgent, reinterpret_cast<uintptr_t>(&otherAttribute)},
                                   {kAgent + 1, reinterpret_cast<uintptr_t>(&W().entries[{kAgent, kAttribute}])}};
    for (const auto& n : notes) Broadcast(kUiAttribEntry, n);
    EXPECT_EQ(TipText(level), levelBefore);
    const uintptr_t own[2] = {kAgent, reinterpret_cast<uintptr_t>(&W().entries[{kAgent, kAttribute}])};
    Broadcast(kUiAttribEntry, own);
    EXPECT_EQ(TipText(level), Coded(TextEncodeParams(708, kTextParamNum1, 6u, kTextParamNum1 + 1, 8u, kTextParamCoded1,
                                                     Name().c_str(), kTextParamEnd)));
    // The description wraps at 400 units, whatever the offer.
    std::string words;
    for (int i = 0; i < 40; ++i) words += " emberlit";
    // Measuring needs real words, so a long description is stored under the attribute's own text
    // id and decoded by PumpTexts before the sizes are asked for.
    LoadStrings("language 0\n" + std::to_string(ConstAttribGetDescription(kAttribute)) + words + "\n");
    const FrameId about = Tip(0);
    PumpTexts();
    const FrameMargins m = FrameGetMargins(about);
    // The limit holds for the text alone, so the margins come off first. An offer of 0 must not
    // squeeze the text to nothing: both offers have to end between 300 and 400.
    for (const float offer : {1000.0f, 0.0f}) {
        const float text = FrameCalcSize(about, FrameSize{offer, 600}).w - m.left - m.right;
        EXPECT_LE(text, 400.0f) << offer;
        EXPECT_GT(text, 300.0f) << offer;
    }
    // A narrower offer still wins over the 400, and here it bounds the whole frame, margins
    // included.
    EXPECT_LE(FrameCalcSize(about, FrameSize{150, 600}).w, 150.0f);
}

TEST_F(GmCharStatTest, TheStatFieldShowsItsCounterAndFollowsItsNotices) {
    W().points[13] = 30;
    W().points[14] = 45;
    const FrameId stat = Stat(13);
    const FrameId line = FrameGetChild(stat, 0);
    ASSERT_NE(line, 0u);
    EXPECT_EQ(TextSource(FrameGetChild(line, 0)), Coded(TextEncode(772)));
    EXPECT_EQ(TextSource(FrameGetChild(line, 1)), Coded(TextEncodeParams(4, kTextParamNum1, 30u, kTextParamEnd)));
    // Kind 13's tooltip combines two counters: 45 of kind 14 less 30 of kind 13 gives 15, followed
    // by the 45 itself.
    EXPECT_EQ(StatTipText(stat), Coded(TextEncodeParams(773, kTextParamNum1, 15u, kTextParamNum1 + 1, 45u, kTextParamEnd)));
    // The number follows kind 13 only; the open tooltip is rebuilt on kinds 13 and 14.
    W().points[13] = 32;
    W().points[14] = 50;
    // This notice carries the stat kind itself in the pointer argument, not the address of a
    // record. Kind 9 concerns neither the number nor the tooltip, so both keep their old values.
    Broadcast(kUiCharPoints, reinterpret_cast<const void*>(intptr_t(9)));
    EXPECT_EQ(TextSource(FrameGetChild(line, 1)), Coded(TextEncodeParams(4, kTextParamNum1, 30u, kTextParamEnd)));
    const FrameId tip = FrameGetTooltipFrame();
    ASSERT_NE(tip, 0u);
    EXPECT_EQ(MlSource(FrameGetChild(tip, 0)),
              Coded(TextEncodeParams(773, kTextParamNum1, 15u, kTextParamNum1 + 1, 45u, kTextParamEnd)));
    // Kind 14 rebuilds only the tooltip, to 50 - 32 = 18, while the number stays at 30 until kind
    // 13 is announced.
    Broadcast(kUiCharPoints, reinterpret_cast<const void*>(intptr_t(14)));
    EXPECT_EQ(MlSource(FrameGetChild(tip, 0)),
              Coded(TextEncodeParams(773, kTextParamNum1, 18u, kTextParamNum1 + 1, 50u, kTextParamEnd)));
    EXPECT_EQ(TextSource(FrameGetChild(line, 1)), Coded(TextEncodeParams(4, kTextParamNum1, 30u, kTextParamEnd)));
    Broadcast(kUiCharPoints, reinterpret_cast<const void*>(intptr_t(13)));
    EXPECT_EQ(TextSource(FrameGetChild(line, 1)), Coded(TextEncodeParams(4, kTextParamNum1, 32u, kTextParamEnd)));
    // The field wants what its line wants.
    const FrameSize a = FrameCalcSize(stat, FrameSize{300, 100}), b = FrameCalcSize(line, FrameSize{300, 100});
    EXPECT_FLOAT_EQ(a.w, b.w);
    EXPECT_FLOAT_EQ(a.h, b.h);
}

TEST_F(GmCharStatTest, StatKindsByLabelAndTooltip) {
    W().points[9] = 12;
    W().points[3] = 7;
    const FrameId level = Stat(9);
    EXPECT_EQ(TextSource(FrameGetChild(FrameGetChild(level, 0), 0)), Coded(TextEncode(768)));
    EXPECT_EQ(StatTipText(level), Coded(TextEncode(769)));
    // Stat puts each field in the same rectangle, so the mouse leaves it and the first tooltip
    // gets time to close before the next field is hovered.
    MoveTo(5, 5);
    Advance(0.1f);
    const FrameId odd = Stat(3);
    EXPECT_EQ(LogCount(L"GmCharStat has no name for stat 3."), 1u);
    // A kind without a name falls back to the text whose id is the kind, for label and tooltip
    // alike, and its number is still shown.
    EXPECT_EQ(TextSource(FrameGetChild(FrameGetChild(odd, 0), 0)), Coded(TextEncode(3)));
    EXPECT_EQ(TextSource(FrameGetChild(FrameGetChild(odd, 0), 1)), Coded(TextEncodeParams(4, kTextParamNum1, 7u, kTextParamEnd)));
    EXPECT_EQ(StatTipText(odd), Coded(TextEncode(3)));
}

} // namespace uiskill_gm_char_stat_test
