/*
 * Tests how frames are related to each other: child order, layer order, lookup by id and by name,
 * tree walks with cursors, window and overlay lists, and what follows a frame's state. Most tests
 * build a small tree with LogProc as the procedure, change it, then compare the lists from
 * Children and Windows, or the messages in the shared log, with an expected order. Frame id 0
 * stands for the root when passed as a parent and for "none" when returned. Wrong calls end in an
 * assertion, so the last cases run in child processes.
 */
#include "Engine/Frames/FrTest.h"
#include "FrTestSupport.h"

#include "Engine/Frames/FrInternal.h"
#include "tests/support/HvChild.h"

#include <algorithm>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_relation_test {

namespace {

// Logs each message under "log" and then passes it on to the default procedure, so a logged frame
// still behaves normally. Activation gets a second entry, "on" for a nonzero wp and "off" for
// zero, because the plain entry is made from the message alone and Activations needs the
// direction.
intptr_t LogProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    FrLogAdd("log", msg);
    if (msg->code == kFrameMsgActivate) FrLog().push_back({wp ? "on" : "off", msg->frame, 2, true});
    return FrameDefaultProc(msg, wp, lp);
}

// The first lookup has no reference frame and each later one starts from the frame just found,
// until 0 comes back. The two kinds must belong to the same order and direction, for example last
// layered with previous layered for a reversed layer walk.
std::vector<FrameId> Children(FrameId parent, uint32_t first, uint32_t next) {
    std::vector<FrameId> out;
    for (FrameId f = FrameGetRelative(parent, first, 0); f; f = FrameGetRelative(parent, next, f)) out.push_back(f);
    return out;
}

// Lists windows from back to front: an activated window moves to the end. Sixteen slots are ample,
// since the tests here make at most four windows.
std::vector<FrameId> Windows() {
    FrameId ids[16];
    uint32_t n = FrameListWindows(ids, 16);
    return std::vector<FrameId>(ids, ids + n);
}

// Activation messages (frame, 1 or 0) in the order they were sent.
std::vector<std::pair<FrameId, bool>> Activations() {
    std::vector<std::pair<FrameId, bool>> out;
    for (const FrLogEntry& e : FrLog())
        if (e.who == "on" || e.who == "off") out.push_back({e.frame, e.who == "on"});
    return out;
}

using FrRel = FrFixture;

TEST_F(FrRel, LayerOrderKeepsCreationOrderAmongEquals) {
    FrameId a = FrameCreate(0, 0, 1, LogProc, 0, nullptr);
    FrameId b = FrameCreate(0, 0, 2, LogProc, 0, nullptr);
    FrameId c = FrameCreate(0, 0, 3, LogProc, 0, nullptr);
    FrameSetLayer(b, 1);
    // Starts at a value that is neither 0 nor 1, so both results below show that the call really
    // wrote it. The step from c (layer 0) to b (layer 1) gives 1, and the step from a to c, both
    // in layer 0, gives 0.
    uint32_t differs = 9;
    EXPECT_EQ(FrRelativeLayerStep(&FrRootRecord()->rel, kFrameRelNextLayered, FrameGetRecord(c), &differs),
              FrameGetRecord(b));
    EXPECT_EQ(differs, 1u);
    FrRelativeLayerStep(&FrRootRecord()->rel, kFrameRelNextLayered, FrameGetRecord(a), &differs);
    EXPECT_EQ(differs, 0u);
    EXPECT_EQ(Children(0, kFrameRelFirstLayered, kFrameRelNextLayered), (std::vector<FrameId>{a, c, b}));
    EXPECT_EQ(Children(0, kFrameRelLastLayered, kFrameRelPrevLayered), (std::vector<FrameId>{b, c, a}));
    // Going back to layer 0 does not restore b's old place. It joins behind the frames already in
    // that layer, giving a, c, b, while the child order stays a, b, c throughout.
    FrameSetLayer(b, 0);
    EXPECT_EQ(Children(0, kFrameRelFirstLayered, kFrameRelNextLayered), (std::vector<FrameId>{a, c, b}));
    EXPECT_EQ(Children(0, kFrameRelFirstChild, kFrameRelNextChild), (std::vector<FrameId>{a, b, c}));
    EXPECT_EQ(Children(0, kFrameRelLastChild, kFrameRelPrevChild), (std::vector<FrameId>{c, b, a}));
    // Layers are signed, so -1 sorts before the default 0 and a comes first.
    FrameSetLayer(a, -1);
    EXPECT_EQ(FrameGetLayer(a), -1);
    EXPECT_EQ(FrameGetRelative(0, kFrameRelFirstLayered, 0), a);
}

// Children given their layers one after another always walk in layer order, each after the
// children of its layer that were placed before it (whatever order the layers come in).
TEST_F(FrRel, LayeredOrderIsStableByLayer) {
    const std::vector<std::vector<int32_t>> cases = {
        {0, 0, 0, 0}, {3, 2, 1, 0}, {0, 1, 2, 3}, {2, 0, 1, 2, 0, -1, 1}, {5, -2, 5, 0, -2, 5},
    };
    for (const std::vector<int32_t>& layers : cases) {
        const FrameId p = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
        std::vector<std::pair<int32_t, FrameId>> want;
        for (size_t i = 0; i < layers.size(); ++i) {
            const FrameId c = FrameCreate(p, 0, uint32_t(i + 1), LogProc, 0, nullptr);
            // The layer is set before the next child exists, so the order of creation is also the
            // order of placement that the expected list relies on. For {2, 0, 1, 2, 0, -1, 1} the
            // children, numbered from 1, must walk as 6, 2, 5, 3, 7, 1, 4.
            FrameSetLayer(c, layers[i]);
            want.push_back({layers[i], c});
        }
        // The sort has to be stable, because std::sort could swap children of equal layers and the
        // expected order would then mean nothing.
        std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<FrameId> order;
        for (const auto& w : want) order.push_back(w.second);
        EXPECT_EQ(Children(p, kFrameRelFirstLayered, kFrameRelNextLayered), order) << layers.size();
        std::reverse(order.begin(), order.end());
        EXPECT_EQ(Children(p, kFrameRelLastLayered, kFrameRelPrevLayered), order) << layers.size();
        FrameDestroy(p);
    }
}

TEST_F(FrRel, SetOrderMovesInChildOrderOnly) {
    FrameId a = FrameCreate(0, 0, 1, LogProc, 0, nullptr);
    FrameId b = FrameCreate(0, 0, 2, LogProc, 0, nullptr);
    FrameId c = FrameCreate(0, 0, 3, LogProc, 0, nullptr);
    struct Case { FrameId frame; uint32_t before; FrameId ref; std::vector<FrameId> want; };
    // Each case starts from the order the one before left, so the rows cannot be rearranged. With
    // a reference, 1 places the frame before it and 0 after it. Without one, 1 moves the frame to
    // the end (a, b, c becomes b, c, a) and 0 to the front. The last row passes 2 and expects b to
    // stay right behind a.
    const Case cases[] = {
        {c, 1, a, {c, a, b}}, {c, 0, b, {a, b, c}}, {a, 1, 0, {b, c, a}}, {a, 0, 0, {a, b, c}}, {b, 2, a, {a, b, c}},
    };
    for (const Case& k : cases) {
        FrameSetOrder(k.frame, k.before, k.ref);
        EXPECT_EQ(Children(0, kFrameRelFirstChild, kFrameRelNextChild), k.want);
    }
    EXPECT_EQ(Children(0, kFrameRelFirstLayered, kFrameRelNextLayered), (std::vector<FrameId>{a, b, c}));
}

TEST_F(FrRel, ChildIdIndexGivesTheEarliestCreated) {
    FrameId p = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameId a = FrameCreate(p, 0, 5, LogProc, 0, nullptr);
    FrameId b = FrameCreate(p, 0, 5, LogProc, 0, nullptr);
    FrameId other = FrameCreate(0, 0, 5, LogProc, 0, nullptr);
    EXPECT_EQ(FrameGetChild(p, 5), a);
    EXPECT_EQ(FrameGetChild(0, 5), other) << "the index is per parent";
    // A repeated child id passes to the next oldest holder when the first is destroyed, unlike a
    // name, which is lost with its first holder.
    FrameDestroy(a);
    EXPECT_EQ(FrameGetChild(p, 5), b);
    FrameDestroy(b);
    EXPECT_EQ(FrameGetChild(p, 5), 0u);
}

// A parent of few children answers child lookups from its own list, one of more from the index:
// across creations, destructions and reorderings that cross between the two, with repeated child
// ids among the children, every lookup gives the earliest created child of the id (or none).
TEST_F(FrRel, ChildLookupGivesTheEarliestCreatedWithFewOrManyChildren) {
    const FrameId p = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    std::vector<std::pair<uint32_t, FrameId>> live; // (child id, frame) in creation order
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing step comes up again on every
    // run. Its low bits repeat after short periods, which is why the result is taken from the
    // upper half. The unsigned multiplication may wrap.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 600; ++step) {
        // Of eight values, 0 to 3 create a child, 4 to 6 destroy one and 7 reorders one. An empty
        // list forces a creation, because next(0) would divide by zero.
        const uint32_t op = next(8);
        if (op < 4 || live.empty()) {
            // Mostly distinct ids while few, so that both answers (own list, index) are taken.
            const uint32_t id = next(live.size() < 4 ? 8 : 4);
            live.push_back({id, FrameCreate(p, 0, id, LogProc, 0, nullptr)});
        } else if (op < 7) {
            const size_t k = next(uint32_t(live.size()));
            FrameDestroy(live[k].second);
            live.erase(live.begin() + ptrdiff_t(k));
        } else {
            const size_t k = next(uint32_t(live.size()));
            // Moves the child to the front or the end of the child order. The live list is left
            // alone on purpose: lookups go by creation, so a move must not change any answer.
            FrameSetOrder(live[k].second, next(2), 0);
        }
        // Keep the count near the boundary between few and many children.
        while (live.size() > 7) {
            // Removes the oldest child, which is often the current answer for its id, so a younger
            // holder has to take over. At most seven children are left for the checks.
            FrameDestroy(live.front().second);
            live.erase(live.begin());
        }
        // Created ids run from 0 to 7, so id 8 always tests a lookup that finds nothing.
        for (uint32_t id = 0; id < 9; ++id) {
            FrameId want = 0;
            for (const auto& c : live)
                if (c.first == id) {
                    // The live list stays in creation order through every erase, so the first
                    // match is the earliest created holder.
                    want = c.second;
                    break;
                }
            ASSERT_EQ(FrameGetChild(p, id), want) << "step " << step << ", id " << id << ", children " << live.size();
            ASSERT_EQ(FrFindChild(&FrameGetRecord(p)->rel, id), want ? FrameGetRecord(want) : nullptr) << step;
        }
    }
    FrameDestroy(p);
}

// Names compare without regard to case, so "Button" and "button" collide and only a, created
// first, can be found. The lookup covers direct children only, which is why the root does not find
// a name held under p.
TEST_F(FrRel, NameIndexKeepsTheFirstHolderForever) {
    FrameId p = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameId a = FrameCreate(p, 0, 1, LogProc, 0, L"Button");
    FrameId b = FrameCreate(p, 0, 2, LogProc, 0, L"button");
    FrameId c = FrameCreate(p, 0, 3, LogProc, 0, L"Text");
    EXPECT_EQ(FrameGetChildByName(p, L"BUTTON"), a);
    EXPECT_EQ(FrameGetChildByName(p, L"text"), c);
    EXPECT_EQ(FrameGetChildByName(0, L"Button"), 0u);
    FrameDestroy(a);
    EXPECT_EQ(FrameGetChildByName(p, L"Button"), 0u) << "the second holder " << b << " never takes the name";
}

// Containment includes the frame itself, and the root contains every frame asked about here.
// Asking whether a contains 0 gives 0, since the root lies above a.
TEST_F(FrRel, ContainsClimbsTheTree) {
    FrameId a = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameId a1 = FrameCreate(a, 0, 0, LogProc, 0, nullptr);
    FrameId b = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    EXPECT_EQ(FrameContains(a, a1), 1u);
    EXPECT_EQ(FrameContains(a, a), 1u);
    EXPECT_EQ(FrameContains(0, a1), 1u);
    EXPECT_EQ(FrameContains(a1, a), 0u);
    EXPECT_EQ(FrameContains(b, a1), 0u);
    EXPECT_EQ(FrameContains(a, 0), 0u);
}

TEST_F(FrRel, ChildCursorSurvivesDestroyingWhatItReturned) {
    std::vector<FrameId> made;
    for (uint32_t i = 0; i < 4; ++i) made.push_back(FrameCreate(0, 0, i, LogProc, 0, nullptr));
    FrameRelationPart cursor;
    FrChildCursorInit(&cursor);
    FrameRelationPart* root = &FrRootRecord()->rel;
    std::vector<FrameId> seen;
    uint32_t kind = kFrameRelFirstChild;
    // The first step asks for the first child and later ones for the next. The cursor keeps its
    // own place in the list, so the returned frame can be destroyed before the next step. The id
    // is stored first because r must not be used after that.
    while (FrameRecord* r = FrChildCursorStep(root, kind, &cursor)) {
        kind = kFrameRelNextChild;
        seen.push_back(r->proc.id);
        FrameDestroy(r->proc.id);
    }
    // The cursor is a local object that can be linked into the root's child list, so it must be
    // taken out before it goes out of scope.
    FrChildCursorDestroy(&cursor);
    EXPECT_EQ(seen, made);
    EXPECT_EQ(FrameGetFirstChild(0), 0u);
}

TEST_F(FrRel, CursorsAreNeverReportedAsChildren) {
    FrameId a = FrameCreate(0, 0, 1, LogProc, 0, nullptr);
    FrameId b = FrameCreate(0, 0, 2, LogProc, 0, nullptr);
    FrameRelationPart cursor;
    FrChildCursorInit(&cursor);
    FrameRelationPart* root = &FrRootRecord()->rel;
    ASSERT_EQ(FrChildCursorStep(root, kFrameRelFirstChild, &cursor)->proc.id, a);
    // The cursor now sits between a and b.
    EXPECT_EQ(FrameGetNextChild(a), b);
    EXPECT_EQ(FrameGetRelative(0, kFrameRelPrevChild, b), a);
    // With b gone the cursor sits behind the last real child. The last child must still be a, and
    // a further step finds nothing.
    FrameDestroy(b);
    EXPECT_EQ(FrameGetRelative(0, kFrameRelLastChild, 0), a);
    EXPECT_EQ(FrChildCursorStep(root, kFrameRelNextChild, &cursor), nullptr);
    FrChildCursorDestroy(&cursor);
}

TEST_F(FrRel, PopupsJoinTheWindowOrderAndTheFrontOneIsActive) {
    FrameId p1 = FrameCreate(0, kFrameStylePopup, 1, LogProc, 0, nullptr);
    FrameId p2 = FrameCreate(0, kFrameStylePopup, 2, LogProc, 0, nullptr);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{p1, p2}));
    // p2 was activated before its procedures were attached: only p1 heard of it.
    EXPECT_EQ(Activations(), (std::vector<std::pair<FrameId, bool>>{{p1, false}}));

    FrLog().clear();
    FrameId inner = FrameCreate(p1, 0, 0, LogProc, 0, nullptr);
    // Activating an ordinary child activates the popup that holds it. p1 moves to the front, and
    // p2 hears that it is off before p1 hears that it is on.
    FrameActivate(inner);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{p2, p1}));
    EXPECT_EQ(Activations(), (std::vector<std::pair<FrameId, bool>>{{p2, false}, {p1, true}}));

    FrLog().clear();
    FrameId plain = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    // This frame has no popup above it, so the active window is switched off, nothing is switched
    // on and the window order stays.
    FrameActivate(plain);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{p2, p1}));
    EXPECT_EQ(Activations(), (std::vector<std::pair<FrameId, bool>>{{p1, false}}));

    FrLog().clear();
    // p1 is told "off" once more, although activating the plain frame had already switched it off.
    // Then p2, the front window that remains, becomes active.
    FrameDestroy(p1);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{p2}));
    EXPECT_EQ(Activations(), (std::vector<std::pair<FrameId, bool>>{{p1, false}, {p2, true}}));
}

TEST_F(FrRel, NewWindowsGoBehindTheTooltipFrame) {
    FrameId tip = FrameCreate(0, kFrameStylePopup, 0xFFFFFFFFu, LogProc, 0, nullptr);
    FrameId a = FrameCreate(0, kFrameStylePopup, 1, LogProc, 0, nullptr);
    // With no other window to stand before, the order stays as created.
    EXPECT_EQ(Windows(), (std::vector<FrameId>{tip, a}));
    FrameActivate(tip);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{a, tip}));
    // Once the tooltip frame, known by its child id 0xFFFFFFFF, is in front, new windows are put
    // right behind it. Activating a later also lifts it only past b, giving b, a, tip.
    FrameId b = FrameCreate(0, kFrameStylePopup, 2, LogProc, 0, nullptr);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{a, b, tip}));
    FrameActivate(a);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{b, a, tip}));
}

// The cursor part's drag image: the root's child with child id 77, here.
FrameRecord* DragFrame() { return FrFindChild(&FrRootRecord()->rel, 77); }

TEST_F(FrRel, ANewDragImageLeavesTheTooltipInFront) {
    // The hooks are global, so the test works on a copy and puts it back at the end. DragFrame
    // finds nothing until the frame with child id 77 exists, so the first two windows are placed
    // without a drag image.
    FrPartHooks saved = FrHooks();
    FrHooks().dragImageFrame = DragFrame;
    FrameId a = FrameCreate(0, kFrameStylePopup, 1, LogProc, 0, nullptr);
    FrameId tip = FrameCreate(0, kFrameStylePopup, 0xFFFFFFFFu, LogProc, 0, nullptr);
    FrameActivate(tip);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{a, tip}));
    FrameId drag = FrameCreate(0, kFrameStylePopup, 77, LogProc, 0, nullptr);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{a, drag, tip}));
    FrameId b = FrameCreate(0, kFrameStylePopup, 2, LogProc, 0, nullptr);
    EXPECT_EQ(Windows(), (std::vector<FrameId>{a, b, drag, tip})) << "new windows go behind both";
    FrHooks() = saved;
}

TEST_F(FrRel, OverlaysAreListedInRegistrationOrder) {
    FrameId o1 = FrameCreate(0, kFrameStyleOverlay, 1, LogProc, 0, nullptr);
    FrameId o2 = FrameCreate(0, kFrameStyleOverlay, 2, LogProc, 0, nullptr);
    FrameId ids[4];
    // The count is asserted before the entries are read, because slots past the count are never
    // filled. Overlays have a list of their own and do not show up among the windows.
    ASSERT_EQ(FrameListOverlays(ids, 4), 2u);
    EXPECT_EQ(ids[0], o1);
    EXPECT_EQ(ids[1], o2);
    FrameDestroy(o1);
    ASSERT_EQ(FrameListOverlays(ids, 4), 1u);
    EXPECT_EQ(ids[0], o2);
    EXPECT_TRUE(Windows().empty());
}

// State changes reach the parts in their order with the changed bits.
std::vector<std::string>* g_heard;
void HearCache(FrameRecord*, uint32_t, uint32_t changed) { g_heard->push_back("cache " + std::to_string(changed)); }
void HearMouse(FrameRecord*, uint32_t, uint32_t changed) { g_heard->push_back("mouse " + std::to_string(changed)); }
void HearText(FrameRecord*, uint32_t, uint32_t changed) { g_heard->push_back("text " + std::to_string(changed)); }
void StackContent(FrameRecord*) { g_heard->push_back("stack content"); }
void GoingKeyboard(FrameRecord*) { g_heard->push_back("going keyboard"); }
void GoingText(FrameRecord*) { g_heard->push_back("going text"); }
void OrderChanged() { g_heard->push_back("order"); }

TEST_F(FrRel, PartsHearOfStateChangesStacksAndGoingFrames) {
    std::vector<std::string> heard;
    g_heard = &heard;
    FrPartHooks saved = FrHooks();
    // Text is installed before cache and mouse, and below before keyboard, yet is expected to be
    // heard last. The order of calls therefore comes from the parts, not from the order of
    // installation.
    FrHooks().stateChanged[kFrPartText] = HearText;
    FrHooks().stateChanged[kFrPartCache] = HearCache;
    FrHooks().stateChanged[kFrPartMouse] = HearMouse;
    FrHooks().stackBuilt[kFrPartContent] = StackContent;
    FrHooks().frameGoing[kFrPartText] = GoingText;
    FrHooks().frameGoing[kFrPartKeyboard] = GoingKeyboard;
    FrHooks().drawOrderChanged = OrderChanged;

    FrameId f = FrameCreate(0, kFrameStyleHidden, 0, LogProc, 0, nullptr);
    // Creating a hidden frame makes two changes, 512 and then 4, and each reaches all three parts
    // before the next one starts.
    std::vector<std::string> want = {"stack content", "cache 512", "mouse 512", "text 512",
                                     "cache 4",       "mouse 4",   "text 4"};
    EXPECT_EQ(heard, want);
    heard.clear();
    // FrameShow returns the earlier state: 0 for the hidden frame, then 1. The second call changes
    // nothing, so the three entries below all come from the first.
    EXPECT_EQ(FrameShow(f, 1), 0);
    EXPECT_EQ(FrameShow(f, 1), 1) << "unchanged: the current state";
    EXPECT_EQ(heard, (std::vector<std::string>{"cache 512", "mouse 512", "text 512"}));
    heard.clear();
    FrameSetLayer(f, 3);
    EXPECT_EQ(heard, (std::vector<std::string>{"order"}));
    heard.clear();
    FrameDestroy(f);
    // Only the last two entries are checked, so destruction may report other changes before them.
    // The size check protects the index arithmetic.
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[heard.size() - 2], "going keyboard");
    EXPECT_EQ(heard.back(), "going text");
    FrHooks() = saved;
}

TEST_F(FrRel, VisibleAndEnabledFollowTheTree) {
    FrameId outer = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameId popup = FrameCreate(outer, kFrameStylePopup, 0, LogProc, 0, nullptr);
    FrameId child = FrameCreate(popup, 0, 0, LogProc, 0, nullptr);
    // The enabled test climbs from the child up to and including the nearest popup, so disabling
    // outer has no effect on it but disabling the popup does. Hiding the popup leaves the child's
    // own shown flag at 1 and only makes it not visible.
    FrameEnable(outer, 0);
    EXPECT_EQ(FrameIsEnabled(child), 1u);
    EXPECT_EQ(FrameIsEnabledInTree(child), 1u) << "the popup bounds the enabled test";
    FrameEnable(popup, 0);
    EXPECT_EQ(FrameIsEnabledInTree(child), 0u);
    FrameEnable(popup, 1);
    FrameEnable(outer, 1);
    EXPECT_EQ(FrameIsVisible(child), 1u);
    FrameShow(popup, 0);
    EXPECT_EQ(FrameIsShown(child), 1u);
    EXPECT_EQ(FrameIsVisible(child), 0u);
}

TEST_F(FrRel, TextStyleComesFromTheParent) {
    FrameId a = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameSetTextStyle(a, 7);
    EXPECT_EQ(FrLogCodes("log", a).back(), static_cast<uint32_t>(kFrameMsgTextStyle));
    // Created after the style was set, b reports its parent's 7 without a call of its own, while
    // the root keeps 0.
    FrameId b = FrameCreate(a, 0, 0, LogProc, 0, nullptr);
    EXPECT_EQ(FrameGetTextStyle(b), 7u);
    EXPECT_EQ(FrameGetTextStyle(0), 0u);
}

} // namespace

// Runs in a process of its own, started by name through HvRunChild, so the assertion ends that
// process and not the test run. No fixture is present there, so each case calls FrStartup itself.
HV_CHILD_CASE(FrPopupAndOverlay) {
    FrStartup();
    FrameCreate(0, kFrameStylePopup | kFrameStyleOverlay, 0, nullptr, 0, nullptr);
}
HV_CHILD_CASE(FrRelativeKind) {
    FrStartup();
    FrameGetRelative(0, 8, 0);
}
HV_CHILD_CASE(FrOrderRoot) {
    FrStartup();
    FrameSetOrder(1, 1, 0);
}
HV_CHILD_CASE(FrOrderOtherParent) {
    FrStartup();
    FrameId a = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameId b = FrameCreate(a, 0, 0, nullptr, 0, nullptr);
    FrameId c = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    // b is a child of a while c is a child of the root, and a frame can only be ordered among its
    // siblings.
    FrameSetOrder(b, 1, c);
}

TEST(FrRelMisuse, IsAnAssertion) {
    struct Case { const char* name; const char* source; };
    // The names must match the HV_CHILD_CASE names exactly, as they are looked up as text. The
    // second column is the source expected to raise the assertion: FrApi for the style clash at
    // creation, FrRelation for the rest.
    const Case cases[] = {{"FrPopupAndOverlay", "FrApi"}, {"FrRelativeKind", "FrRelation"},
                          {"FrOrderRoot", "FrRelation"}, {"FrOrderOtherParent", "FrRelation"}};
    for (const Case& c : cases) EXPECT_TRUE(HvChildAsserted(HvRunChild(c.name), c.source)) << c.name;
}

} // namespace fr_fr_relation_test
