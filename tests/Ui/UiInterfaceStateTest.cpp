// The page history: links, going forward and back along the path taken, replacing the current
// page, and the asserted misuse.
#include "Ui/UiInterfaceState.h"

#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

namespace {

// Exercises a page history that keeps one next and one previous link for each page plus a current
// page, with -1 standing for none. Setting a next link does not move; Forward follows it and
// records on the page reached where the move came from, and Back follows that record. The tests
// build short paths over small page counts and read the links back after each move. The misuse
// cases each make one bad call, and the last test pairs them by name with the assert expected.
enum : int32_t { A = 0, B = 1, C = 2, D = 3 };

TEST(UiInterfaceState, AFreshStateHasNoLinksAndNoCurrentPage) {
    CUiInterfaceState s(4);
    EXPECT_EQ(s.GetCurrent(), -1);
    for (int32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(s.GetNextOf(p), -1);
        EXPECT_EQ(s.GetPrevOf(p), -1);
    }
    // With four pages the valid range is 0 to 3, so both ends, their outer neighbours and the
    // extreme integers are tried.
    struct Case {
        int32_t page;
        bool valid;
    } cases[] = {{-1, false}, {0, true}, {3, true}, {4, false}, {INT32_MIN, false}, {INT32_MAX, false}};
    for (const Case& c : cases) EXPECT_EQ(s.IsValid(c.page), c.valid) << c.page;
    CUiInterfaceState empty(0);
    EXPECT_FALSE(empty.IsValid(0));
    CUiInterfaceState started(4, C);
    EXPECT_EQ(started.GetCurrent(), C);
}

TEST(UiInterfaceState, BackRetracesThePathActuallyTaken) {
    CUiInterfaceState s(4, A);
    s.SetNext(B);
    // Forward must overwrite this older link: B's previous page goes from C to A, otherwise Back
    // would land on C.
    s.SetPrevOf(B, C); // another page had led to B before
    EXPECT_EQ(s.Forward(), B);
    EXPECT_EQ(s.GetPrev(), A);
    EXPECT_EQ(s.Back(), A);
    EXPECT_EQ(s.GetCurrent(), A);
    // Two pages leading to the same page: Back returns to the one the player came from.
    s.SetCurrent(C);
    // A and C now both lead to B, but B holds one previous link, so the latest Forward decides
    // where Back goes.
    s.SetNext(B);
    s.Forward();
    EXPECT_EQ(s.Back(), C);
    EXPECT_EQ(s.GetNextOf(A), B) << "links of other pages are kept";
}

TEST(UiInterfaceState, ReplaceCurrent) {
    CUiInterfaceState s(4, A);
    s.SetNext(B);
    s.Forward();
    // Gives B a next link as well, so that both of its links can be checked after the replacement.
    s.SetNext(C);
    EXPECT_EQ(s.ReplaceCurrent(B), 0u) << "already current";
    EXPECT_EQ(s.GetCurrent(), B);
    EXPECT_EQ(s.GetNext(), C) << "nothing changed";
    EXPECT_EQ(s.GetPrev(), A);
    // The path A, B becomes A, D: D takes over A as its previous page and A's next link turns from
    // B to D.
    EXPECT_EQ(s.ReplaceCurrent(D), 1u);
    EXPECT_EQ(s.GetCurrent(), D);
    EXPECT_EQ(s.GetPrev(), A);
    EXPECT_EQ(s.GetNextOf(A), D) << "the path leads to the new page";
    EXPECT_EQ(s.GetNextOf(B), C) << "the replaced page keeps its own links";
    EXPECT_EQ(s.GetPrevOf(B), A);
    EXPECT_EQ(s.Back(), A);

    CUiInterfaceState first(4, A);
    EXPECT_EQ(first.ReplaceCurrent(C), 1u);
    EXPECT_EQ(first.GetCurrent(), C);
    EXPECT_EQ(first.GetPrev(), -1) << "the first page had no previous page";
    for (int32_t p = 0; p < 4; ++p) EXPECT_EQ(first.GetNextOf(p), -1);
}

TEST(UiInterfaceState, ReplacingAPageByThePageBeforeItLinksNoPageToItself) {
    CUiInterfaceState s(3, A);
    s.SetNext(B);
    s.Forward();
    // B is current and its previous page is A, so plain relinking would make A both next and
    // previous of itself. A keeps its next link to B instead, which the Forward below relies on.
    EXPECT_EQ(s.ReplaceCurrent(A), 1u);
    EXPECT_EQ(s.GetCurrent(), A);
    EXPECT_NE(s.GetNextOf(A), A);
    EXPECT_NE(s.GetPrevOf(A), A);
    EXPECT_EQ(s.Forward(), B) << "the path still works";
    EXPECT_EQ(s.Back(), A);
}

TEST(UiInterfaceState, ReplacingWithoutACurrentPageMakesItCurrent) {
    CUiInterfaceState s(3);
    EXPECT_EQ(s.ReplaceCurrent(B), 1u);
    EXPECT_EQ(s.GetCurrent(), B);
    EXPECT_EQ(s.GetPrev(), -1);
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(UiStateGetNextWithoutCurrent) {
    CUiInterfaceState s(3);
    s.GetNext();
}
HV_CHILD_CASE(UiStateGetPrevWithoutCurrent) {
    CUiInterfaceState s(3);
    s.GetPrev();
}
HV_CHILD_CASE(UiStateForwardWithoutCurrent) {
    CUiInterfaceState s(3);
    s.Forward();
}
HV_CHILD_CASE(UiStateForwardWithoutNext) {
    CUiInterfaceState s(3, A);
    s.Forward();
}
// A is current, so the missing previous link is the only thing left to assert on.
HV_CHILD_CASE(UiStateBackWithoutPrev) {
    CUiInterfaceState s(3, A);
    s.Back();
}
// B is within the three pages, so the self-link is what trips the assert, not the range.
HV_CHILD_CASE(UiStateLinkToItself) {
    CUiInterfaceState s(3, A);
    s.SetNextOf(B, B);
}
HV_CHILD_CASE(UiStatePrevToItself) {
    CUiInterfaceState s(3, A);
    s.SetPrevOf(C, C);
}
HV_CHILD_CASE(UiStateInvalidPage) {
    CUiInterfaceState s(3, A);
    s.SetCurrent(3);
}
// Starting with no current page is done by leaving the argument out; passing -1 explicitly is
// asserted.
HV_CHILD_CASE(UiStateInvalidFirstPage) { CUiInterfaceState s(3, -1); }
HV_CHILD_CASE(UiStateNextOfInvalid) {
    CUiInterfaceState s(3);
    s.GetNextOf(7);
}
HV_CHILD_CASE(UiStateReplaceByInvalid) {
    CUiInterfaceState s(3, A);
    s.ReplaceCurrent(-1);
}

TEST(UiInterfaceStateMisuse, IsAsserted) {
    // The first string of each row must match a case name above, so renaming or adding a case
    // means editing this table too.
    HvExpectAsserts({{"UiStateGetNextWithoutCurrent", "UiInterfaceState", 110},
                     {"UiStateGetPrevWithoutCurrent", "UiInterfaceState", 110},
                     {"UiStateForwardWithoutCurrent", "UiInterfaceState", 110},
                     {"UiStateForwardWithoutNext", "UiInterfaceState", 130},
                     {"UiStateBackWithoutPrev", "UiInterfaceState", 140},
                     {"UiStateLinkToItself", "UiInterfaceState", 120},
                     {"UiStatePrevToItself", "UiInterfaceState", 120},
                     {"UiStateInvalidPage", "UiInterfaceState", 110},
                     {"UiStateInvalidFirstPage", "UiInterfaceState", 110},
                     {"UiStateNextOfInvalid", "UiInterfaceState", 110},
                     {"UiStateReplaceByInvalid", "UiInterfaceState", 110}});
}

} // namespace
