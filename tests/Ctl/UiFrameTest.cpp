// Window classes: CUiFrame's table of 31 handlers in its order, what each handler receives,
// messages always reaching the procedures beneath, the object's life from message 9 to 11,
// the shared traits answers, CtlInstance classes with their layout, and misuse.
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"
#include "tests/Fr/FrGeoSupport.h"

#include "Engine/Controls/CtlBtn.h"

#include "Engine/Controls/CtlInstance.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"

#include <cstring>
#include <string>

namespace {

// One handler call as CRecWindow saw it. The argument and reply fields hold the raw values the
// handler was given, and a handler that takes no such value stores 0. The table test compares
// against that 0.
struct Heard {
    std::string handler;
    intptr_t argument;
    intptr_t reply;
};
std::vector<Heard> g_heard;
std::vector<uint32_t> g_beneath; // codes that reached the procedure beneath
// Globals outlive a test, so SetUp zeroes both. A test may therefore compare them with exact
// counts.
int g_constructed = 0, g_destroyed = 0;
// CRecWindow::OnCloseQuery writes this into the veto word it is handed. Nonzero keeps the frame
// open, 0 lets the close go on.
uint32_t g_veto = 0;

// The procedure beneath every test window: records what reaches it.
intptr_t SinkProc(const FrameMsg* msg, intptr_t wp, intptr_t) {
    // Messages without a frame, and attach and detach, are left out, so the list holds only what a
    // frame got between those two.
    if (msg->frame != 0 && msg->code != kFrameMsgAttach && msg->code != kFrameMsgDetach) g_beneath.push_back(msg->code);
    // The answer 33 by 44 is a marker: a test that measures this size knows that no layout
    // replaced it. Because of this write, a size query sent by hand must carry a record whose
    // answer pointer is valid.
    if (msg->code == kFrameMsgSizeQuery && wp) *reinterpret_cast<FrameSizeQuery*>(wp)->answer = FrameSize{33, 44};
    return 0;
}

class CRecWindow : public CUiFrame {
public:
    CRecWindow() { ++g_constructed; }
    ~CRecWindow() { ++g_destroyed; }
// The method name is also turned into the recorded string, so the two cannot drift apart. The
// override makes a name that CUiFrame lacks fail to compile.
#define REC(name) \
    void name(intptr_t a) override { g_heard.push_back({#name, a, 0}); }
    REC(OnPreRender) REC(OnUpdate) REC(OnDrawElement) REC(OnChar) REC(OnDraw) REC(OnEnable) REC(OnKeyDown)
    REC(OnLanguage) REC(OnMouseDown) REC(OnMouseHover) REC(OnMouseMove) REC(OnMouseUp) REC(OnEvent66)
    REC(OnChildNotify) REC(OnRectChanged) REC(OnRenderBegin) REC(OnCacheRect) REC(OnShow) REC(OnLayout)
    REC(OnSizeQuery) REC(OnTextReady) REC(OnTimer)
#undef REC
    void OnCreate(intptr_t a) override {
        g_heard.push_back({"OnCreate", a, 0});
        createdFrame = m_frame;
        // The argument is the address of the creation value, not the value itself. A null address
        // is recorded as -1 to differ from a creation value of 0.
        creationArgument = a ? *reinterpret_cast<const intptr_t*>(a) : -1;
    }
    void OnDestroy() override { g_heard.push_back({"OnDestroy", 0, 0}); }
    void OnCloseQuery(uint32_t* veto) override {
        // The pointer itself is recorded, not what it points to, so a test can check that the
        // handler got the very block that was sent.
        g_heard.push_back({"OnCloseQuery", 0, reinterpret_cast<intptr_t>(veto)});
        if (veto) *veto = g_veto;
    }
    void OnNonClientMargins(FrameMargins* m) override {
        g_heard.push_back({"OnNonClientMargins", 0, reinterpret_cast<intptr_t>(m)});
    }
    void OnKeyState() override { g_heard.push_back({"OnKeyState", 0, 0}); }
    void OnNotify(intptr_t a, intptr_t r) override { g_heard.push_back({"OnNotify", a, r}); }
    FrameId createdFrame = 0;
    intptr_t creationArgument = 0;
};

// The traits message is answered here and then still goes on to UiCtlInstanceProc. Naming SinkProc
// as the base procedure is what fills g_beneath; without it the checks on forwarding would have
// nothing to look at.
intptr_t RecWindowProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &SinkProc;
        // Frames of this procedure then carry style bit 0x20, which the message table test reads
        // back through FrameGetStyle.
        AnswerTraitsFlag20(reinterpret_cast<FrameProcTraits*>(wp));
    }
    return UiCtlInstanceProc<CRecWindow>(msg, wp, lp);
}

class CPlainWindow : public CUiFrame {};
// Here the traits answer ends the message, unlike in RecWindowProc. The only trait set is the
// tooltip one, checked later by asking whether the frame has UiCtlTipProc.
intptr_t PlainWindowProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        UseStandardTooltip(reinterpret_cast<FrameProcTraits*>(wp));
        return 0;
    }
    return UiCtlInstanceProc<CPlainWindow>(msg, wp, lp);
}

class UiFrameTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        // Cleared after the harness has set itself up, so nothing recorded before the test body
        // counts. g_box is not reset here: a test that uses it assigns a fresh BoxLog first.
        g_heard.clear();
        g_beneath.clear();
        g_constructed = g_destroyed = 0;
        g_veto = 0;
    }
};

// Itanium-style pointers to virtual members hold 1 + the entry's offset in the table.
template <class M>
ptrdiff_t TableSlot(M member) {
    // Mirrors the two words of a pointer to member. The first holds the table offset plus 1 for a
    // virtual member, and the second adjusts the object pointer and is not needed here.
    struct Raw {
        ptrdiff_t ptr, adj;
    } raw;
    static_assert(sizeof(M) == sizeof(Raw), "a pointer to member is two words");
    // The bytes are copied because reading the member pointer through a pointer to Raw would break
    // the aliasing rules.
    std::memcpy(&raw, &member, sizeof raw);
    // With 8-byte pointers, entry 2 lies at offset 16 and is stored as 17, so (17 - 1) / 8 gives
    // 2.
    return (raw.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

TEST(UiFrameTable, ThirtyOneHandlersInTheirOrder) {
    // The position in this list is the expected table entry. A virtual function put in front of or
    // between these moves each later entry by one and fails the test from that point on.
    const ptrdiff_t slots[] = {
        TableSlot(&CUiFrame::OnPreRender),    TableSlot(&CUiFrame::OnUpdate),      TableSlot(&CUiFrame::OnDrawElement),
        TableSlot(&CUiFrame::OnChar),         TableSlot(&CUiFrame::OnCloseQuery),  TableSlot(&CUiFrame::OnDraw),
        TableSlot(&CUiFrame::OnCreate),       TableSlot(&CUiFrame::OnReserved0),   TableSlot(&CUiFrame::OnDestroy),
        TableSlot(&CUiFrame::OnEnable),       TableSlot(&CUiFrame::OnNonClientMargins), TableSlot(&CUiFrame::OnReserved1),
        TableSlot(&CUiFrame::OnReserved2),    TableSlot(&CUiFrame::OnKeyDown),     TableSlot(&CUiFrame::OnKeyState),
        TableSlot(&CUiFrame::OnLanguage),     TableSlot(&CUiFrame::OnMouseDown),   TableSlot(&CUiFrame::OnMouseHover),
        TableSlot(&CUiFrame::OnMouseMove),    TableSlot(&CUiFrame::OnMouseUp),     TableSlot(&CUiFrame::OnEvent66),
        TableSlot(&CUiFrame::OnChildNotify),  TableSlot(&CUiFrame::OnNotify),      TableSlot(&CUiFrame::OnRectChanged),
        TableSlot(&CUiFrame::OnRenderBegin),  TableSlot(&CUiFrame::OnCacheRect),   TableSlot(&CUiFrame::OnShow),
        TableSlot(&CUiFrame::OnLayout),       TableSlot(&CUiFrame::OnSizeQuery),   TableSlot(&CUiFrame::OnTextReady),
        TableSlot(&CUiFrame::OnTimer),
    };
    // Ties the list to the constant: a handler counted there but not listed here stops the build
    // instead of going unchecked.
    static_assert(sizeof slots / sizeof slots[0] == kUiFrameHandlerCount);
    for (ptrdiff_t i = 0; i < ptrdiff_t(kUiFrameHandlerCount); ++i) EXPECT_EQ(slots[i], i) << "entry " << i;
}

TEST_F(UiFrameTest, EachMessageReachesItsHandlerThenThoseBeneath) {
    const intptr_t cookie = 77;
    FrameId f = CreateAt(&RecWindowProc, FrameRect{10, 10, 200, 200}, 0, 3, cookie);
    ASSERT_EQ(g_constructed, 1);
    // Creation may be followed by further messages, so only the first entry is compared, and the
    // list must not be empty before it is indexed.
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard[0].handler, "OnCreate") << "message 9 reaches OnCreate right after construction";
    EXPECT_TRUE(FrameGetStyle(f) & 0x20) << "AnswerTraitsFlag20";
    // The two flags say which of the sent words the handler must receive. Where a flag is false,
    // the recorded value must be 0. Rows without a handler leave both flags false.
    struct Case {
        uint32_t code;
        const char* handler; // null: no handler
        bool argument, reply;
    } cases[] = {
        {60, "OnPreRender", true, false},  {61, "OnUpdate", true, false},     {1, "OnDrawElement", true, false},
        {3, "OnChar", true, false},        {7, "OnCloseQuery", false, true},  {8, "OnDraw", true, false},
        {12, "OnEnable", true, false},     {19, "OnNonClientMargins", false, true}, {30, "OnKeyDown", true, false},
        {63, "OnKeyState", false, false},  {64, "OnLanguage", true, false},   {34, "OnMouseDown", true, false},
        {35, "OnMouseHover", true, false}, {42, "OnMouseMove", true, false},  {44, "OnMouseUp", true, false},
        {66, "OnEvent66", true, false},    {46, "OnChildNotify", true, false}, {47, "OnNotify", true, true},
        {48, "OnRectChanged", true, false}, {67, "OnRenderBegin", true, false}, {49, "OnCacheRect", true, false},
        {50, "OnShow", true, false},       {51, "OnLayout", true, false},     {52, "OnSizeQuery", true, false},
        {54, "OnTextReady", true, false},  {55, "OnTimer", true, false},
        {0, nullptr}, {2, nullptr}, {10, nullptr}, {13, nullptr}, {20, nullptr}, {31, nullptr}, {33, nullptr},
        {36, nullptr}, {41, nullptr}, {43, nullptr}, {45, nullptr}, {53, nullptr}, {57, nullptr}, {62, nullptr},
        {65, nullptr}, {68, nullptr}, {69, nullptr},
    };
    // Storage for the size answer: SinkProc writes 33 by 44 through this pointer when code 52 is
    // sent.
    FrameSize size{0, 0};
    FrameSizeQuery query{10, 10, &size};
    for (const Case& c : cases) {
        // Both lists are emptied for each code, so that messages from creation or from the row
        // before cannot pass for this row's result.
        g_heard.clear();
        g_beneath.clear();
        // Arguments the beneath procedure can read where it reads them.
        const intptr_t a = c.code == 52 ? reinterpret_cast<intptr_t>(&query) : 0x1234;
        // The reply must be real memory because OnCloseQuery stores g_veto through it. The
        // argument 0x1234 is no valid address, which works only because no code in the table makes
        // a recorder or SinkProc read through it. OnCreate would, and code 9 is not listed.
        uint32_t replyBlock[8] = {};
        const intptr_t r = reinterpret_cast<intptr_t>(replyBlock);
        FrameMsgSend(f, c.code, a, r);
        if (c.handler) {
            ASSERT_EQ(g_heard.size(), 1u) << c.code;
            EXPECT_EQ(g_heard[0].handler, c.handler) << c.code;
            EXPECT_EQ(g_heard[0].argument, c.argument ? a : 0) << c.code;
            EXPECT_EQ(g_heard[0].reply, c.reply ? r : 0) << c.code;
        } else {
            EXPECT_TRUE(g_heard.empty()) << c.code << " reaches no handler";
        }
        // Comparing the whole list proves two things: the message was passed on, and it was passed
        // on just once.
        EXPECT_EQ(g_beneath, std::vector<uint32_t>{c.code}) << c.code << " always goes on beneath";
    }
}

TEST_F(UiFrameTest, TheObjectLivesFromAttachToDetach) {
    const intptr_t cookie = 77;
    FrameId f = Create(&RecWindowProc, 0, 3, cookie);
    EXPECT_EQ(g_constructed, 1) << "one object, though the procedure also saw 4 and 5 without one";
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard[0].handler, "OnCreate");
    // A second frame of the same procedure gets an object of its own. Destroying the first must
    // then raise the destroyed count to 1 and leave this one alive.
    FrameId g = Create(&RecWindowProc, 0, 4, 0);
    EXPECT_EQ(g_constructed, 2);
    g_heard.clear();
    FrameDestroy(f);
    EXPECT_EQ(g_destroyed, 1);
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.back().handler, "OnDestroy") << "message 11 reaches OnDestroy before destruction";
    FrameDestroy(g);
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(UiFrameTest, OnCreateSeesItsFrameAndCreationArgument) {
    // A local class cannot have static data members, so the values are kept in static locals
    // behind functions. They outlive the object, and the test reads them after creation.
    struct Probe : CUiFrame {
        void OnCreate(intptr_t a) override {
            frame() = m_frame;
            argument() = *reinterpret_cast<const intptr_t*>(a);
            // Making a child here shows that the frame already works as a parent while its own
            // creation is still under way.
            child() = FrameCreate(m_frame, 0, 1, &FrameDefaultProc, 0, nullptr);
        }
        static FrameId& frame() { static FrameId f; return f; }
        static intptr_t& argument() { static intptr_t v; return v; }
        static FrameId& child() { static FrameId c; return c; }
    };
    FrameId f = Create(&UiCtlInstanceProc<Probe>, 0, 0, 4242);
    EXPECT_EQ(Probe::frame(), f);
    EXPECT_EQ(Probe::argument(), 4242);
    EXPECT_EQ(FrameGetParent(Probe::child()), f) << "children may be made in OnCreate";
}

TEST_F(UiFrameTest, OnlyTheVetoWordReachesOnCloseQuery) {
    FrameId f = Create(&RecWindowProc);
    // Set after creation and before the close. The single entry expected below also shows that a
    // vetoed close does not go on to OnDestroy.
    g_veto = 1;
    g_heard.clear();
    EXPECT_EQ(FrameClose(f), 0u) << "vetoed";
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].handler, "OnCloseQuery");
    // A nonzero reply means the handler was given a word to write its veto into.
    EXPECT_NE(g_heard[0].reply, 0);
    EXPECT_EQ(g_destroyed, 0);
    g_veto = 0;
    EXPECT_EQ(FrameClose(f), 1u);
    EXPECT_EQ(g_destroyed, 1);
}

// A window class that overrides nothing, over the container base procedure.
class CBareWindow : public CUiFrame {};
// With the container procedure as base and no handlers in the class, what the test sees of focus
// and clicks is the work of the procedures beneath.
intptr_t BareWindowProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &CtlDefContainerProc;
        return 0;
    }
    return UiCtlInstanceProc<CBareWindow>(msg, wp, lp);
}

TEST_F(UiFrameTest, AClassWithoutHandlersLetsThoseBeneathWork) {
    FrameId w = CreateAt(&BareWindowProc, FrameRect{10, 10, 300, 300});
    // The button is a child of the window and a tab stop, which gives the container a place to
    // pass the focus to.
    FrameId b = CreateAt(&CtlBtnProc, FrameRect{10, 10, 110, 40}, kCtlStyleTabStop, 1, 0, nullptr, w);
    Step(0.016f);
    FrameSetFocus(w);
    EXPECT_EQ(Focus(), b) << "the container beneath passed the focus on";
    ClickOn(b);
    EXPECT_EQ(NoticesOf(6, b).size(), 0u) << "the window, not the recording parent, is the button's parent";
    FrameId tip = Create(&PlainWindowProc);
    EXPECT_TRUE(FrameHasProc(tip, &UiCtlTipProc)) << "UseStandardTooltip names the tooltip window procedure";
}

// --- CtlInstance ------------------------------------------------------------------------------

struct BoxLog {
    // Codes seen by OnMessage go here and those seen by OnControl go into the second list, so a
    // test can tell which way a message took.
    std::vector<uint32_t> messages;
    std::vector<uint32_t> controls;
    int created = 0, destroyed = 0, built = 0;
    intptr_t argument = 0;
};
BoxLog g_box;

// Two children in a row at the x1 edge; with `empty` the layout stays empty.
template <bool empty>
class CBox : public CCtlInstance {
public:
    // The class names its own base procedure, so BoxProc needs no branch for the traits message as
    // RecWindowProc does.
    static void Traits(FrameProcTraits* t) { *t->baseProc = &SinkProc; }
    void OnCreate(intptr_t a) {
        ++g_box.created;
        g_box.argument = *reinterpret_cast<const intptr_t*>(a);
        // Both children are made here because BuildLayout, which runs afterwards, refers to them
        // by their ids 1 and 2.
        FrameCreate(m_frame, 0, 1, &FrGeoProc, 0, nullptr);
        FrameCreate(m_frame, 0, 2, &FrGeoProc, 0, nullptr);
        // The wanted sizes differ in both directions, so the row's measure is telling: the widths
        // add up to 40 + 30 = 70, and the height is the larger of 10 and 20.
        FrGeoTable()[FrameGetChild(m_frame, 1)].want = FrameSize{40, 10};
        FrGeoTable()[FrameGetChild(m_frame, 2)].want = FrameSize{30, 20};
    }
    void OnDestroy() { ++g_box.destroyed; }
    void BuildLayout(Ui::CLayout& l) override {
        // Counted before the early return, so an empty layout still shows up as built.
        ++g_box.built;
        if (empty) return;
        l.BeginRow(3, 3, 0);
        l.AddFrame(1, 0, 1, 1);
        l.AddFrame(2, 0, 1, 1);
        l.EndGroup();
    }
    void OnMessage(uint32_t code, intptr_t) { g_box.messages.push_back(code); }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
        g_box.controls.push_back(msg->code);
        // Doubling makes the answer recognisable: 21 sent gives 42 back. A control message may
        // come without an answer word, hence the check.
        if (lp) *reinterpret_cast<uint32_t*>(lp) = static_cast<uint32_t>(wp) * 2;
        return 1;
    }
};
intptr_t BoxProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) { return CtlInstanceProc<CBox<false>>(msg, wp, lp); }
intptr_t EmptyBoxProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    return CtlInstanceProc<CBox<true>>(msg, wp, lp);
}

TEST_F(UiFrameTest, ACtlInstanceClassLaysOutAndMeasuresItsChildren) {
    // The reset has to come before the frame is made, since creation already counts into g_box.
    g_box = BoxLog{};
    FrameId f = CreateAt(&BoxProc, FrameRect{100, 100, 400, 200}, 0, 0, 55);
    EXPECT_EQ(g_box.created, 1);
    EXPECT_EQ(g_box.built, 1) << "BuildLayout once, after the create handler";
    EXPECT_EQ(g_box.argument, 55);
    const FrameSize s = FrameCalcSize(f, FrameSize{500, 500});
    EXPECT_FLOAT_EQ(s.w, 70.0f) << "the layout's answer replaces the one from beneath";
    EXPECT_FLOAT_EQ(s.h, 20.0f);
    Step(0.016f);
    const FrameRect a = FrameGetFrameRect(FrameGetChild(f, 1)), b = FrameGetFrameRect(FrameGetChild(f, 2));
    EXPECT_FLOAT_EQ(a.x1, 100.0f) << "placed by message 51";
    // The second child starts where the first one ends: 100 + 40 = 140.
    EXPECT_FLOAT_EQ(b.x1, 140.0f);
    EXPECT_EQ(CtlQuery75(f, 21), 42u) << "control messages reach the class";
    ASSERT_FALSE(g_box.controls.empty());
    EXPECT_EQ(g_box.controls.back(), 75u);
    // Emptied so that only the two messages sent next can appear in the list.
    g_box.messages.clear();
    FrameMsgSend(f, 12, 0, 0);
    FrameMsgSend(f, 53, 0, 0);
    EXPECT_EQ(g_box.messages, std::vector<uint32_t>{12}) << "53 is not one of the handled codes";
    FrameDestroy(f);
    EXPECT_EQ(g_box.destroyed, 1);
}

TEST_F(UiFrameTest, ALayoutMeasuringNothingLeavesTheAnswerFromBeneath) {
    g_box = BoxLog{};
    FrameId f = Create(&EmptyBoxProc);
    const FrameSize s = FrameCalcSize(f, FrameSize{500, 500});
    // This is SinkProc's answer of 33 by 44. An empty layout must not overwrite it with zeros.
    EXPECT_FLOAT_EQ(s.w, 33.0f);
    EXPECT_FLOAT_EQ(s.h, 44.0f);
}

TEST(UiFrameHelpers, InstanceFreeAndDelete) {
    struct Counted {
        ~Counted() { ++deleted(); }
        static int& deleted() {
            static int n = 0;
            return n;
        }
    };
    uintptr_t word = 0;
    // The message points at a local word, so both helpers can be tried without a frame.
    FrameMsg msg{0, kFrameMsgDetach, &word, 0, 0, 0};
    FrameInstanceDelete<Counted>(&msg);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(Counted::deleted(), 0) << "an empty word is only cleared";
    // The object is built by placement new in a MemAlloc block instead of by plain new. The count
    // checked below shows that its destructor ran.
    word = reinterpret_cast<uintptr_t>(new (MemAlloc(sizeof(Counted), 0, "test", 1)) Counted());
    FrameInstanceDelete<Counted>(&msg);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(Counted::deleted(), 1);
    // This block holds no object. FrameInstanceFree needs no type, and the test checks that it
    // clears the word.
    word = reinterpret_cast<uintptr_t>(MemAlloc(16, 0, "test", 2));
    FrameInstanceFree(&msg);
    EXPECT_EQ(word, 0u);
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(UiCtlInstanceEmptyWord) {
    // An instance word of 0 means no object is attached, so the lookup for an ordinary message has
    // to assert.
    uintptr_t word = 0;
    FrameMsg msg{0, 30, &word, 0, 0, 0};
    UiCtlInstanceGetHandler<CPlainWindow>(&msg);
}
HV_CHILD_CASE(UiCtlInstanceAttachOccupied) {
    // The 1 stands only for an occupied word and is no object's address, so the attach has to
    // assert before it uses the word as a pointer.
    uintptr_t word = 1;
    FrameMsg msg{0, kFrameMsgAttach, &word, 0, 0, 0};
    intptr_t arg = 0;
    UiCtlInstanceProc<CPlainWindow>(&msg, reinterpret_cast<intptr_t>(&arg), 0);
}
HV_CHILD_CASE(CtlInstanceControlWithoutObject) {
    uintptr_t word = 0;
    // Code 80 takes the control path, while the last case sends 30 down the path for forwarded
    // messages. The two are checked apart, as the expected numbers 120 and 100 show.
    FrameMsg msg{0, 80, &word, 0, 0, 0};
    CtlInstanceProc<CBox<false>>(&msg, 0, 0);
}
HV_CHILD_CASE(CtlInstanceAttachOccupied) {
    uintptr_t word = 1;
    FrameMsg msg{0, kFrameMsgAttach, &word, 0, 0, 0};
    intptr_t arg = 0;
    CtlInstanceProc<CBox<false>>(&msg, reinterpret_cast<intptr_t>(&arg), 0);
}
HV_CHILD_CASE(CtlInstanceForwardedWithoutObject) {
    uintptr_t word = 0;
    FrameMsg msg{0, 30, &word, 0, 0, 0};
    CtlInstanceProc<CBox<false>>(&msg, 0, 0);
}

TEST(UiFrameMisuse, InstanceWordsAreChecked) {
    // The first string of each row must match the name given to an HV_CHILD_CASE above. A renamed
    // case has to be changed in both places.
    HvExpectAsserts({{"UiCtlInstanceEmptyWord", "UiCtlInstance", 100},
                     {"UiCtlInstanceAttachOccupied", "UiCtlInstance", 110},
                     {"CtlInstanceControlWithoutObject", "CtlInstance", 120},
                     {"CtlInstanceAttachOccupied", "CtlInstance", 110},
                     {"CtlInstanceForwardedWithoutObject", "CtlInstance", 100}});
}

} // namespace
