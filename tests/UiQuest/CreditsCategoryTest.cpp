// The credits category on the harness's recording device: its pieces, the two name lists and
// their columns, the single-name case, the rebuild after a language change, and the shared
// header-and-body layout.
#include "tests/support/UiHarness.h"

#include "Const/ConstMap.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Quest/CreditsCategory.h"
#include "Ui/Quest/FeatLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in the text slots of a row that are to give no piece: with it in slots 0 and 1, the tests
// expect no title child and no heading child.
constexpr uint32_t kNo = 100298;

// Creates one category frame per call from a row of text ids, then reads the children back by id:
// their texts with Shown and Names, their places with Rect. The row is shared between calls, so a
// test that makes several categories destroys one before it creates the next.
class CreditsCategoryTest : public UiHarness {
public:
    // A name list is one text with semicolons between the names. 43 has five names so that its two
    // columns come out unequal, three and two; 44 has a single name and 45 just two, for the cases
    // where the column choice changes.
    std::string StringSource() const override {
        return "language 0\n"
               "40 Makers\n"
               "41 Builders\n"
               "42 Ana;Bo;Cy\n"
               "43 Dee;Eli;Fay;Gus;Hal\n"
               "44 Ivo\n"
               "45 Jo;Kit\n";
    }
    // The language goes back to 0 first, because the language test ends with 1 selected and the
    // next test expects the texts of language 0.
    void TearDown() override {
        TextSetLanguage(0);
        UiHarness::TearDown();
    }
    // The frame gets the address of the row, not the row itself, so it is copied to a member; a
    // temporary passed by the caller would be gone once this returns. The texts are pumped before
    // the step, so that the frame's step already has them.
    FrameId Category(const ConstCreditsRow& row) {
        m_row = row;
        const FrameId f = Create(&CreditsCategoryProc, 0, 5, reinterpret_cast<intptr_t>(&m_row));
        FrameSetRect(f, FramePoint{100, 100}, FrameSize{400, 500});
        PumpTexts();
        Step(0.016f);
        return f;
    }
    static std::wstring Shown(FrameId f) {
        Array<wchar_t> out;
        // An empty array may hold not even a terminator, so it becomes an empty string instead of
        // being read.
        CtlTextGetText(f, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    // The name frames from id on, while present.
    static std::vector<std::wstring> Names(FrameId category, uint32_t id, uint32_t step = 1) {
        std::vector<std::wstring> names;
        // The walk ends at the first id without a child, so names behind a gap are not seen. With
        // a step of 2 it follows one column of the second list: ids +0, +2, +4 on the left and,
        // started at +1, ids +1, +3 on the right.
        for (FrameId c; (c = FrameGetChild(category, id)) != 0; id += step) names.push_back(Shown(c));
        return names;
    }
    // A child's rectangle relative to the category's lower-left corner.
    static FrameRect Rect(FrameId category, uint32_t id) {
        // y grows upward here: y1 is the lower edge and y2 the upper one, so "above" means a
        // larger y.
        const FrameRect c = FrameGetFrameRect(category), r = FrameGetFrameRect(FrameGetChild(category, id));
        return FrameRect{r.x1 - c.x1, r.y1 - c.y1, r.x2 - c.x1, r.y2 - c.y1};
    }

private:
    ConstCreditsRow m_row{};
};

TEST_F(CreditsCategoryTest, TitleHeadingAndBothListsInTheirColumns) {
    const FrameId c = Category(ConstCreditsRow{3, {40, 41, 42, 43}});
    EXPECT_EQ(Shown(FrameGetChild(c, kCreditsChildTitle)), L"Makers");
    EXPECT_EQ(Shown(FrameGetChild(c, kCreditsChildHeading)), L"Builders");
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(c, kCreditsChildTitle)), 9u);
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(c, kCreditsChildHeading)), 8u);
    EXPECT_EQ(Names(c, kCreditsFirstNames), (std::vector<std::wstring>{L"Ana", L"Bo", L"Cy"}));
    // The second list is dealt out in turn, left then right: Dee +0 left, Eli +1 right, Fay +2
    // left, Gus +3 right, Hal +4 left.
    EXPECT_EQ(Names(c, kCreditsSecondNames, 2), (std::vector<std::wstring>{L"Dee", L"Fay", L"Hal"})) << "left";
    EXPECT_EQ(Names(c, kCreditsSecondNames + 1, 2), (std::vector<std::wstring>{L"Eli", L"Gus"})) << "right";
    // Stacked from the upper edge: title over heading over the single column over the two
    // columns, whose rows pair up side by side at the middle.
    const FrameRect title = Rect(c, kCreditsChildTitle), heading = Rect(c, kCreditsChildHeading);
    const FrameRect last = Rect(c, kCreditsFirstNames + 2);
    const FrameRect left = Rect(c, kCreditsSecondNames), right = Rect(c, kCreditsSecondNames + 1);
    EXPECT_GE(title.y1, heading.y2);
    EXPECT_GE(heading.y1, Rect(c, kCreditsFirstNames).y2);
    EXPECT_GE(last.y1, left.y2);
    EXPECT_FLOAT_EQ(left.y2, right.y2);
    // The category is 400 wide, so its middle is at 200.
    EXPECT_LE(left.x2, 200.0f + 0.01f);
    EXPECT_GE(right.x1, 200.0f - 0.01f);
    EXPECT_FLOAT_EQ(left.x2, 200.0f) << "the left column leans on the middle";
    EXPECT_FLOAT_EQ(right.x1, 200.0f);
    // Hal (+4) is in the third row of the left column, so its upper edge lies no higher than the
    // lower edge of the first row.
    EXPECT_LT(Rect(c, kCreditsSecondNames + 4).y2, left.y1 + 0.01f);
    // The size query adds the pieces and the taller column.
    const FrameSize want = FrameCalcSize(c, FrameSize{400, 0});
    // Three single names are stacked, and five names in two columns need three rows, so both lists
    // count three line heights. The shorter right column adds nothing.
    EXPECT_NEAR(want.h, (title.y2 - title.y1) + (heading.y2 - heading.y1) + 3 * (last.y2 - last.y1) +
                            3 * (left.y2 - left.y1), 0.5f);
}

TEST_F(CreditsCategoryTest, SingleNamesAndMissingPieces) {
    struct Case {
        ConstCreditsRow row;
        std::vector<std::wstring> single, left, right;
    };
    // The four texts of a row are, in order, the title, the heading, the first list and the second
    // list.
    const Case cases[] = {
        // One name in the second list without a first list: the single column.
        {{1, {kNo, kNo, kNo, 44}}, {L"Ivo"}, {}, {}},
        // With a first list it stays in the left column.
        {{1, {kNo, kNo, 45, 44}}, {L"Jo", L"Kit"}, {L"Ivo"}, {}},
        // Two names without a first list: the two columns.
        {{1, {kNo, kNo, kNo, 45}}, {}, {L"Jo"}, {L"Kit"}},
    };
    for (const Case& k : cases) {
        const FrameId c = Category(k.row);
        EXPECT_EQ(FrameGetChild(c, kCreditsChildTitle), 0u);
        EXPECT_EQ(FrameGetChild(c, kCreditsChildHeading), 0u);
        EXPECT_EQ(Names(c, kCreditsFirstNames), k.single) << k.row.texts[2];
        EXPECT_EQ(Names(c, kCreditsSecondNames, 2), k.left) << k.row.texts[3];
        EXPECT_EQ(Names(c, kCreditsSecondNames + 1, 2), k.right) << k.row.texts[3];
        // With neither title nor heading above them, the names begin at 500, the height given to
        // the category. The last case has no single column and skips this.
        if (!k.single.empty()) {
            EXPECT_NEAR(Rect(c, kCreditsFirstNames).y2, 500.0f, 0.01f) << "names start at the upper edge";
        }
        FrameDestroy(c);
    }
}

TEST_F(CreditsCategoryTest, ALanguageChangeRebuildsTheNamesAndDropsTheSurplus) {
    // Language 1 has shorter lists, one name instead of three and two instead of five, so that
    // frames are left over after the change.
    LoadStrings("language 1\n"
                "40 Macher\n"
                "42 Al\n"
                "43 Ed;Fi\n");
    const FrameId c = Category(ConstCreditsRow{3, {40, kNo, 42, 43}});
    ASSERT_EQ(Names(c, kCreditsFirstNames).size(), 3u);
    const FrameId keptName = FrameGetChild(c, kCreditsFirstNames);
    // Two steps are needed: the first selects the language of the text lookup, the second tells
    // the frames about the change. The new texts are there only after the pump and the step.
    TextSetLanguage(1);
    FrameLanguageSet(1, 1);
    PumpTexts();
    Step(0.016f);
    EXPECT_EQ(Shown(FrameGetChild(c, kCreditsChildTitle)), L"Macher");
    EXPECT_EQ(Names(c, kCreditsFirstNames), (std::vector<std::wstring>{L"Al"}));
    EXPECT_EQ(FrameGetChild(c, kCreditsFirstNames), keptName) << "frames are reused";
    EXPECT_EQ(Names(c, kCreditsSecondNames, 2), (std::vector<std::wstring>{L"Ed"}));
    EXPECT_EQ(Names(c, kCreditsSecondNames + 1, 2), (std::vector<std::wstring>{L"Fi"}));
    // Three names down to one leave +1 and +2 over; five down to two leave +2, +3 and +4. They are
    // checked by id because Names would stop at the first gap and miss a frame left behind it.
    for (uint32_t id : {kCreditsFirstNames + 1, kCreditsFirstNames + 2, kCreditsSecondNames + 2, kCreditsSecondNames + 3,
                        kCreditsSecondNames + 4})
        EXPECT_EQ(FrameGetChild(c, id), 0u) << id;
}

// A page that does nothing of its own but place its children when the layout message arrives;
// wparam then carries the layout record. The message goes on to the default handling afterwards.
intptr_t HeaderAndBodyPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kFrameMsgLayout)
        FramePlaceHeaderAndBody(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam));
    return FrameDefaultProc(msg, wparam, lparam);
}

// The shared page layout: the header across the top, the body centred under it.
TEST_F(CreditsCategoryTest, HeaderAndBodyLayout) {
    struct Case {
        bool header, body;
    };
    for (const Case k : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        const FrameId page = CreateAt(&HeaderAndBodyPageProc, FrameRect{0, 0, 300, 200}, 0, 9);
        // The child ids tell the two apart in the layout: 0 is the header, 1 the body. A missing
        // one is not created at all, so the layout has to cope with either being absent.
        const FrameId h = k.header ? Create(&CtlTextProc, 0, 0, 0, nullptr, page) : 0;
        const FrameId b = k.body ? Create(&CtlTextProc, 0, 1, 0, nullptr, page) : 0;
        if (h) CtlTextSetLiteral(h, L"Heading");
        if (b) CtlTextSetLiteral(b, L"Body");
        Step(0.016f);
        // Without a header a strip of zero height at the upper edge takes its place (y1 = y2 =
        // 200), so the check below then asks for the body to start at the top of the page.
        const FrameRect hr = h ? Rect(page, 0) : FrameRect{0, 200, 300, 200};
        if (h) {
            EXPECT_FLOAT_EQ(hr.x1, 0.0f);
            EXPECT_FLOAT_EQ(hr.x2, 300.0f) << "full width";
            EXPECT_FLOAT_EQ(hr.y2, 200.0f);
        }
        if (b) {
            const FrameRect br = Rect(page, 1);
            EXPECT_FLOAT_EQ(br.y2, hr.y1) << "under the header";
            EXPECT_NEAR((br.x1 + br.x2) * 0.5f, 150.0f, 0.01f) << "centred";
            // The body is not stretched like the header: it stays narrower than the page, which is
            // what makes the centring visible.
            EXPECT_LT(br.x2 - br.x1, 300.0f);
        }
        FrameDestroy(page);
    }
}

} // namespace
