// The intrusive list: insertion modes, walking, removal, moving ranges and its checks.
#include "Base/rtl/List.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Tests a list whose links are embedded in the elements, reached through the byte offset kOff
// given to the list. Node is the element, with its link after another member so that the offset
// isn't zero. Values and ValuesBackwards read the list in both directions, because next and prev
// are stored differently and either could be wrong alone. The list doesn't own its elements; tests
// unlink them or let them go out of scope. The child cases each trip one check, and the last test
// runs them.
struct Node {
    int value = 0;
    ListLink link;
};
constexpr uint32_t kOff = offsetof(Node, link);

std::vector<int> Values(const List<Node>& l) {
    std::vector<int> out;
    for (Node* n = l.First(); n; n = l.Next(n)) out.push_back(n->value);
    return out;
}
std::vector<int> ValuesBackwards(const List<Node>& l) {
    std::vector<int> out;
    for (Node* n = l.Last(); n; n = l.Prev(n)) out.push_back(n->value);
    return out;
}

struct Other {
    int pad[3] = {};
    ListLink link;
};

} // namespace

HV_CHILD_CASE(ListNextNull) { List<Node> l(kOff); l.Next(nullptr); }
HV_CHILD_CASE(ListInsertBadMode) { List<Node> l(kOff); Node a; l.Insert(&a, 3, nullptr); }
// Built without an offset, the list can't know where an element's link is.
HV_CHILD_CASE(ListInsertUnset) { List<Node> l; Node a; l.Insert(&a, 1, nullptr); }
// An element can't be its own reference, since it is taken out before it is put in.
HV_CHILD_CASE(ListInsertSelf) { List<Node> l(kOff); Node a; l.Insert(&a, 1, &a); }
HV_CHILD_CASE(ListInsertAfterWrongOffset) {
    List<Node> l(kOff);
    Node a;
    // The offset passed differs from the one the list was built with, and the low-level insert has
    // to notice.
    ListCore::InsertAfter(&a.link, l.HeadLink(), kOff + 4);
}
HV_CHILD_CASE(ListInitNotEmpty) { List<Node> l(kOff); Node a; l.InsertTail(&a); l.Init(kOff); }
HV_CHILD_CASE(ListRemoveNull) { List<Node> l(kOff); l.Remove(nullptr); }

TEST(List, InsertModesWithAndWithoutReference) {
    List<Node> l(kOff);
    Node n[5];
    for (int i = 0; i < 5; ++i) n[i].value = i;
    EXPECT_TRUE(l.Empty());
    l.Insert(&n[0], 1, nullptr); // mode 1, null: first
    l.Insert(&n[1], 2, nullptr); // mode 2, null: last
    l.Insert(&n[2], 1, nullptr);
    // The list is 2, 0, 1 at this point; 3 goes in after 0 and then 4 before it, giving 2, 4, 0,
    // 3, 1.
    l.Insert(&n[3], 1, &n[0]);   // after 0
    l.Insert(&n[4], 2, &n[0]);   // before 0
    EXPECT_EQ(Values(l), (std::vector<int>{2, 4, 0, 3, 1}));
    EXPECT_EQ(ValuesBackwards(l), (std::vector<int>{1, 3, 0, 4, 2}));
    EXPECT_EQ(l.Next(&n[1]), nullptr);
    EXPECT_EQ(l.Prev(&n[2]), nullptr);
    // Inserting a linked element moves it.
    l.Insert(&n[2], 2, nullptr);
    EXPECT_EQ(Values(l), (std::vector<int>{4, 0, 3, 1, 2}));
    l.Remove(&n[0]);
    EXPECT_FALSE(l.IsLinked(&n[0]));
    // Asking an unlinked element for its follower gives null and doesn't assert.
    EXPECT_EQ(l.Next(&n[0]), nullptr);
    EXPECT_EQ(Values(l), (std::vector<int>{4, 3, 1, 2}));
    l.UnlinkAll();
    EXPECT_TRUE(l.Empty());
    for (Node& x : n) EXPECT_FALSE(l.IsLinked(&x));
}

TEST(List, MovingAnElementToWhereItAlreadyStandsKeepsTheList) {
    List<Node> l(kOff);
    Node a, b, c;
    a.value = 1; b.value = 2; c.value = 3;
    l.InsertTail(&a);
    l.InsertTail(&b);
    l.InsertTail(&c);
    // The neighbour here is the element itself: a tail looked up before unlinking c would leave c
    // linked to itself and cut off from the list.
    l.InsertTail(&c);                 // already last
    l.InsertHead(&a);                 // already first
    l.Insert(&a, List<Node>::kBefore, &b); // already just before b
    l.Insert(&b, List<Node>::kAfter, &a);  // already just after a
    EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ValuesBackwards(l), (std::vector<int>{3, 2, 1}));
    // A real move after the four that change nothing, to show that the links can still be worked
    // on.
    l.Insert(&c, List<Node>::kBefore, &a);
    EXPECT_EQ(Values(l), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(ValuesBackwards(l), (std::vector<int>{2, 1, 3}));
    l.UnlinkAll();
}

TEST(List, LinkLayoutTagsTheEnd) {
    List<Node> l(kOff);
    Node a, b;
    l.InsertTail(&a);
    l.InsertTail(&b);
    // next holds the address of the element, not of its link, whereas prev points straight at the
    // previous link.
    EXPECT_EQ(l.HeadLink()->next, reinterpret_cast<uintptr_t>(&a));
    EXPECT_EQ(a.link.next, reinterpret_cast<uintptr_t>(&b));
    // The last next leads back to the head as if the head were a link inside an element, so the
    // offset is subtracted. The low bit, zero in an aligned address, marks it as the end.
    EXPECT_EQ(b.link.next, (reinterpret_cast<uintptr_t>(l.HeadLink()) - kOff) | 1);
    EXPECT_EQ(b.link.prev, &a.link);
    // The offset is recovered from a linked link alone; no list is passed in.
    EXPECT_EQ(ListCore::LinkOffset(&a.link), kOff);
    EXPECT_EQ(ListCore::LinkOffset(&b.link), kOff);
    EXPECT_EQ(ListCore::NextLink(&a.link), &b.link);
    l.Remove(&a);
    EXPECT_EQ(a.link.prev, &a.link);
    // A removed element is left pointing at itself with the end mark set, so it reads as a list of
    // its own with nothing after it.
    EXPECT_EQ(a.link.next, reinterpret_cast<uintptr_t>(&a) | 1);
}

TEST(List, InsertAfterHeadLinkPutsFirst) {
    List<Node> l(kOff);
    Node a, b;
    a.value = 1;
    b.value = 2;
    l.InsertTail(&a);
    ListCore::InsertAfter(&b.link, l.HeadLink(), kOff);
    EXPECT_EQ(Values(l), (std::vector<int>{2, 1}));
    // The head link closes the ring, so before the head means last, just as after it means first.
    // It also moves b, which is still linked.
    ListCore::InsertBefore(&b.link, l.HeadLink(), kOff);
    EXPECT_EQ(Values(l), (std::vector<int>{1, 2}));
}

TEST(List, NewElementLinksAtTheBack) {
    List<Node> l(kOff);
    Node* a = l.NewElement();
    Node* b = l.NewElement();
    a->value = 7;
    b->value = 8;
    EXPECT_EQ(Values(l), (std::vector<int>{7, 8}));
    // Unlinking frees nothing, so the test frees both elements itself. It must unlink first, while
    // the links are still in valid memory.
    l.UnlinkAll();
    MemFree(a);
    MemFree(b);
}

TEST(List, MoveRangeTakesElementsStrictlyBetween) {
    List<Node> src(kOff), dst(kOff);
    Node n[6];
    for (int i = 0; i < 6; ++i) {
        n[i].value = i;
        src.InsertTail(&n[i]);
    }
    Node d[2];
    d[0].value = 10;
    d[1].value = 11;
    dst.InsertTail(&d[0]);
    dst.InsertTail(&d[1]);
    // Both bounds stay behind: 0 and 4 remain in src and the elements between them keep their
    // order.
    dst.MoveRange(src, &n[0], &n[4], 1, &d[0]); // 1, 2, 3 after 10
    EXPECT_EQ(Values(dst), (std::vector<int>{10, 1, 2, 3, 11}));
    EXPECT_EQ(Values(src), (std::vector<int>{0, 4, 5}));
    dst.MoveRange(src, &n[4], nullptr, 2, nullptr); // everything after 4, at the back
    EXPECT_EQ(Values(dst), (std::vector<int>{10, 1, 2, 3, 11, 5}));
    // A null start means from the first element, as a null end above means through the last.
    dst.MoveRange(src, nullptr, &n[4], 2, &d[0]); // 0, before 10
    EXPECT_EQ(Values(dst), (std::vector<int>{0, 10, 1, 2, 3, 11, 5}));
    EXPECT_EQ(Values(src), (std::vector<int>{4}));
    // Nothing lies between an element and itself, so src must keep its one element.
    dst.MoveRange(src, &n[4], &n[4], 1, nullptr); // empty range
    EXPECT_EQ(Values(src), (std::vector<int>{4}));
}

TEST(List, ChecksNameListAndTheLine) {
    struct Case { const char* child; int line; };
    // The expected lines all differ, so a case that is stopped by another case's check fails too.
    const Case cases[] = {
        {"ListNextNull", 401},  {"ListInsertBadMode", 392}, {"ListInsertUnset", 391},
        {"ListInsertSelf", 390}, {"ListInsertAfterWrongOffset", 216}, {"ListInitNotEmpty", 419},
        {"ListRemoveNull", 432},
    };
    for (const Case& c : cases) {
        HvChildResult r = HvRunChild(c.child);
        EXPECT_TRUE(HvChildAsserted(r, "List", c.line)) << c.child;
    }
}
