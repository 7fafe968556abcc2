// Character creation: the kind page, the creation frame with its pages, step bar and shared
// context, the deferred profession and item requests, the create request with the saved slot
// order, the server's answers and the name page. The services are recorders in the neighbour
// table; the pre-game scene is a recording frame.
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Controls/CtlText.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Char/CharCreate.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/CrKind.h"
#include "Ui/Char/CrName.h"
#include "Ui/Char/CrState.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiArt.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiGame.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiPregame.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/UiChar/UiChSupport.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/HvWorldForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace uich;

// What the services and the scene saw.
struct World {
    std::vector<std::string> sent; // "102 c p", "138 s d", "140 ...", "145 name look"
    // Cleared by a test to imitate a service that could not send: the matching recorder then
    // returns 0 before it adds anything to the list.
    bool nameSends = true, pairSends = true, optionSends = true;
    uint32_t agent = 7;
    std::map<uint32_t, uint32_t> equipped; // equipment slot -> item
    std::map<uint32_t, uint32_t> slotOf;   // item -> equipment slot
    std::vector<std::pair<uint32_t, uint32_t>> music;
    std::vector<std::wstring> sounds;
    // The scene.
    uint32_t creatingSlot = 1;
    std::vector<uint32_t> cameras;
    // The creation frame's owner.
    FrameId from = 0;                                   // the frame whose notices count
    std::vector<std::pair<uint32_t, uint32_t>> notices; // (code, word)
    // Sampled while the notice is being delivered, because the sender may be enabled, disabled or
    // destroyed by the time the test looks.
    bool enabledAtNotice = true;
    UiEnterWorld enter{};
    // The summary bytes are copied during the notice, so the checks do not depend on how long the
    // sender keeps the buffer that the enter record points to.
    std::vector<uint8_t> enterData;
};

// One shared recorder, because the frame procedures and the capture-free service functions have no
// other way to reach the test's state. SetUp and TearDown both replace it with a fresh World, so
// nothing recorded carries over to the next test.
World& W() {
    static World w;
    return w;
}

// Casts character by character, which is right for the plain ASCII names used here. A null pointer
// gives an empty string.
std::string Narrow(const wchar_t* s) {
    std::string out;
    for (; s && *s; ++s) out += char(*s);
    return out;
}

// Puts one look field at its place in the 32-bit word. Bits that do not fit the field are dropped:
// field 3 is four bits wide at bit 20, so 0x1A becomes 0xA << 20. The eight fields cover the word
// without overlapping, so packed fields can be joined with OR. A field number of 8 or more gives
// 0.
uint32_t Pack(uint32_t field, uint32_t value) {
    static const uint32_t kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static const uint32_t kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    return field < 8 ? (value & ((1u << kWidth[field]) - 1)) << kShift[field] : 0;
}

// Answers the creating-slot question both through the reply pointer and as the return value, so
// either way of asking works. The two known messages are tested before the general cut-off, so
// they are handled whatever their numbers are; other codes from kCtlMsgFirst on are swallowed with
// 0, and the rest goes to the default procedure.
intptr_t SceneProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0) {
        if (msg->code == kUiPreGameCreatingSlot) {
            if (lp) *reinterpret_cast<uint32_t*>(lp) = W().creatingSlot;
            return intptr_t(W().creatingSlot);
        }
        if (msg->code == kUiPreGameCameraMode) {
            W().cameras.push_back(uint32_t(wp));
            return 0;
        }
        if (msg->code >= kCtlMsgFirst) return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// The chapter page's stand-in: keeps the context it is created with.
CCreateContext*& Shared() {
    // A borrowed pointer: the creation frame's side owns the context, and the fixture clears this
    // one in SetUp and TearDown.
    static CCreateContext* c = nullptr;
    return c;
}
intptr_t ProbePageProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // At attach, wp is the address of the creation argument, and the argument itself is the
    // context pointer, hence the double step. The message still goes to the default procedure, so
    // the page behaves as an ordinary frame.
    if (msg->code == kFrameMsgAttach && wp) Shared() = reinterpret_cast<CCreateContext*>(*reinterpret_cast<const intptr_t*>(wp));
    return FrameDefaultProc(msg, wp, lp);
}

// Records the notices the creation frame or the kind page sends to its parent. Notices from other
// children are skipped once W().from is set, and codes below 6 are left to the default procedure.
// Recorded notices are passed on as well.
intptr_t OwnerOfCreation(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        if (W().from && n->sender != W().from) return FrameDefaultProc(msg, wp, lp);
        if (n->code < 6) return FrameDefaultProc(msg, wp, lp);
        W().notices.emplace_back(n->code, uint32_t(n->wparam));
        W().enabledAtNotice = FrameIsEnabled(n->sender) != 0;
        // For code 8 the word is the address of an enter record, so the record and its summary are
        // copied here. The word kept in the notice list is cut to 32 bits and cannot be used as a
        // pointer later.
        if (n->code == 8 && n->wparam) {
            W().enter = *reinterpret_cast<const UiEnterWorld*>(n->wparam);
            W().enterData.assign(W().enter.summary, W().enter.summary + W().enter.summaryLength);
        }
    }
    return FrameDefaultProc(msg, wp, lp);
}

class CharCreateTest : public Fixture {
protected:
    std::string StringSource() const override {
        return "language 0\n"
               "1 OK\n"
               "2 _Cancel\n"
               "346 Appearance\n"
               "347 Body\n"
               "348 Chapter\n"
               "349 Profession\n"
               "350 Name\n"
               "351 Sex\n";
    }
    // The order matters: the recorder is emptied first, the service table is installed before
    // frames exist that may call it, and the chapter page is replaced before Open creates the
    // pages.
    void SetUp() override {
        Fixture::SetUp();
        prefs = std::make_unique<PrefsOnTempFile>();
        W() = World{};
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.CharCliUnpackAppearanceField = &Unpack;
        t.CharCliPackAppearanceField = &Pack;
        // Every face and hair style list has one choice: random looks exist and start on face 0.
        t.CompositeGetChoiceCount = [](uint32_t, uint32_t, uint32_t) { return 1u; };
        t.GmNameTypes = &Types;
        t.GmNameLengths = &Lengths;
        t.GmNameRuleMask = &Mask;
        t.GmNameValidate = &Validate;
        t.SndPlay = [](const wchar_t* name, uint32_t) -> uintptr_t {
            W().sounds.push_back(name);
            return 0;
        };
        // The text kept for a name request is "145", the name and the two words in decimal, so
        // tests can compare a whole request as one string.
        t.MissionCliSendCreationName = [](const wchar_t* name, const uint32_t words[2]) -> uint32_t {
            if (!W().nameSends) return 0;
            W().sent.push_back("145 " + Narrow(name) + " " + std::to_string(words[0]) + " " + std::to_string(words[1]));
            return 1;
        };
        t.CharCliSendCreationPair = [](uint32_t c, uint32_t p) -> uint32_t {
            if (!W().pairSends) return 0;
            W().sent.push_back("102 " + std::to_string(c) + " " + std::to_string(p));
            return 1;
        };
        t.ItemCliSetPvpSlotOption = [](uint32_t s, uint32_t d) -> uint32_t {
            if (!W().optionSends) return 0;
            W().sent.push_back("138 " + std::to_string(s) + " " + std::to_string(d));
            return 1;
        };
        // Both agent questions get the same answer. Records that carry W().agent therefore concern
        // the player's own character, and a test uses another number to play a stranger.
        t.CharCliGetControlledAgent = [] { return W().agent; };
        t.ItemCliGetInventoryAgent = [] { return W().agent; };
        // An equipment slot missing from the map answers item 0. The agent argument is ignored,
        // because the fixture knows one inventory.
        t.ItemCliGetEquippedItem = [](uint32_t, uint32_t slot) {
            auto it = W().equipped.find(slot);
            return it == W().equipped.end() ? 0u : it->second;
        };
        // An item missing from the map answers 9, which differs from the equipment slots 2, 3 and
        // 4 that the tests map. Tests use such an item for an answer that belongs to no dyed slot.
        t.ItemCliGetEquippedSlot = [](uint32_t item) {
            auto it = W().slotOf.find(item);
            return it == W().slotOf.end() ? 9u : it->second;
        };
        t.SndSetMusicTheme = [](uint32_t state, uint32_t theme) { W().music.emplace_back(state, theme); };
        UiNeighboursSet(&t);
        Shared() = nullptr;
        // With this override the attach message of the chapter page delivers the context to
        // Shared(). Without it Open would leave the context null and the tests would stop at their
        // first assertion.
        CharCreateSetPageProc(kCrChildChapter, &ProbePageProc);
        scene = Create(&SceneProc, 0, 5, 0, L"Scene");
        holder = Create(&OwnerOfCreation, 0, 2, 0, L"Game");
        // The form test measures the pages against this same 1024 by 768 area.
        FrameSetRect(holder, FramePoint{0, 0}, FrameSize{1024, 768});
        FrameSetMouseFlags(holder, 0, 0xFFFFFFFFu);
    }
    // The holder goes first, while the preferences, the page override and the service table are
    // still in place for whatever the frames do when they close, and a step runs before these are
    // withdrawn. The recorder is emptied last, which also discards entries made during the
    // teardown.
    void TearDown() override {
        if (FrameIsValid(holder)) FrameDestroy(holder);
        Step(0.016f);
        CharCreateSetPageProc(kCrChildChapter, nullptr);
        Shared() = nullptr;
        prefs.reset();
        Fixture::TearDown();
        W() = World{};
    }

    // Creates the creation frame under the holder. The argument array lives on this function's
    // stack, so the procedure has to read it while FrameCreate runs. The context is picked up
    // right after, because the chapter page was attached during that call. W().from is set last,
    // and until then the holder records notices from whichever child sends them.
    FrameId Open(uint32_t pvp = 0) {
        // As the "Game" frame passes it.
        const intptr_t args[2] = {intptr_t(pvp), intptr_t(scene)};
        frame = FrameCreate(holder, 0x80, kUiGameCharCreate, &CharCreateProc, reinterpret_cast<intptr_t>(args),
                            L"CharCreate");
        FrameSetRect(frame, FramePoint{0, 0}, FrameSize{1024, 768});
        context = Shared();
        W().from = frame;
        return frame;
    }
    // Gives 0 for a part that has not been created, so tests use it both to reach a part and to
    // prove its absence.
    FrameId Row(uint32_t id) const { return FrameGetChild(frame, id); }
    // Plays the server's item answer: a broadcast whose record is one word, the item. With
    // kUiItemReplacedNew it ends the update a request started, which many tests need before the
    // next request can leave.
    void Item(uint32_t code, uint32_t item) {
        const uint32_t word[1] = {item};
        FrameBroadcast(code, reinterpret_cast<intptr_t>(word), 0);
    }
    // Matches at the start of the text only, so a 102 among a request's values is not mistaken for
    // a profession request. The order of sending is kept.
    std::vector<std::string> Sent(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& s : W().sent)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
    // The reply starts at 0, so a question nobody answers reads the same as the answer 0. A test
    // that expects 0 should also show the case that gives 1.
    uint32_t QueryWord(uint32_t code) {
        uint32_t reply = 0;
        FrameBroadcast(code, 0, reinterpret_cast<intptr_t>(&reply));
        return reply;
    }

    FrameId scene = 0, holder = 0, frame = 0;
    CCreateContext* context = nullptr;
    std::unique_ptr<PrefsOnTempFile> prefs;
};

} // namespace

namespace {

// ---- The kind page ----------------------------------------------------------------------------

TEST_F(CharCreateTest, KindPageAnswersTheChosenKind) {
    struct Case {
        const char* what;
        int action; // 0 Next untouched, 1 card 1 activated, 2 card 1 selected then Next, 3 Back
        uint32_t code;
        uint32_t word;
        bool enabled;
    };
    const Case cases[] = {
        {"next without touching the cards", 0, 7, 0, true},
        {"card 1 activated", 1, 7, 1, true},
        {"card 1 chosen, then next", 2, 7, 1, true},
        {"back", 3, 6, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        W().notices.clear();
        const FrameId page = FrameCreate(holder, 0x80, 2, &CrKindProc, 0, L"Kind");
        ASSERT_NE(page, 0u);
        // Set for each new page, so a late notice from the page of the previous case would not be
        // counted.
        W().from = page;
        const FrameId cards = FrameGetChild(page, kCrKindChildCards);
        ASSERT_NE(cards, 0u);
        EXPECT_EQ(FrameSend(cards, 74, 0, 0), 0); // card 0 selected at creation
        switch (c.action) {
        case 0: Press(FrameGetChild(page, kCrKindChildNext)); break;
        case 1: {
            FrameSend(cards, 77, 1, 0);
            // The first member is what separates the two cards cases: {1, 1} makes the page answer
            // at once with card 1, while {0, 1} merely chooses the card and the page stays silent
            // until Next is pressed.
            const UiCardNotify activated{1, 1};
            FrameNotify(cards, 7, reinterpret_cast<intptr_t>(&activated), 0);
            break;
        }
        case 2: {
            FrameSend(cards, 77, 1, 0);
            const UiCardNotify chosen{0, 1};
            FrameNotify(cards, 7, reinterpret_cast<intptr_t>(&chosen), 0);
            EXPECT_TRUE(W().notices.empty()) << "a chosen card alone does not answer";
            Press(FrameGetChild(page, kCrKindChildNext));
            break;
        }
        default: Press(FrameGetChild(page, kCrKindChildBack)); break;
        }
        ASSERT_EQ(W().notices.size(), 1u);
        EXPECT_EQ(W().notices[0].first, c.code);
        EXPECT_EQ(W().notices[0].second, c.word);
        // Back has already disabled the page when its notice arrives, while the forward answers
        // leave it enabled. The owner took this reading during the notice, since the page is
        // destroyed just below.
        EXPECT_EQ(W().enabledAtNotice, c.enabled);
        // The page is created with child number 2 in each case, so the old one has to be gone
        // before the next round.
        FrameDestroy(page);
        Step(0.016f);
    }
}

// ---- Pages, title and step bar ------------------------------------------------------------------

TEST_F(CharCreateTest, PagesShowTheirRowsTitleAndCamera) {
    Open();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->Page(), 0u);
    // Rows of page 0; the doll lives for the whole session but is shown from page 3 on.
    for (uint32_t id : {kCrChildChapter, kCrChildState, kCrChildCancel, kCrChildNext, kCrChildTitle})
        EXPECT_EQ(Shown(Row(id)), 1u) << id;
    for (uint32_t id : {kCrChildCreate, kCrChildPrev, kCrChildName, kCrChildProfession}) EXPECT_EQ(Row(id), 0u) << id;
    // The doll exists from the start but is hidden. Row alone would not show the difference, which
    // is why existence and visibility are checked separately.
    ASSERT_NE(Row(kCrChildDoll), 0u);
    EXPECT_EQ(Shown(Row(kCrChildDoll)), 0u);
    Array<wchar_t> title;
    CtlTextGetSource(Row(kCrChildTitle), &title);
    EXPECT_EQ(std::wstring(title.Data()), std::wstring(TextEncode(362)));
    // Opening sets the camera exactly once; a second call, even with the same mode, would fail
    // here.
    EXPECT_EQ(W().cameras, (std::vector<uint32_t>{0}));

    // Next walks the pages, Prev goes back; the camera follows the page.
    struct Step {
        // This local type hides the Step function that other tests call to advance time, so the
        // function cannot be called by its plain name further down in this test.
        uint32_t button;
        uint32_t page;
        TextId title;
        uint32_t camera;
    };
    // Each row continues from the page the row before it reached. The last one goes from page 5
    // back to 4 and expects camera 1 again, which shows that the camera depends on the page there
    // and not on the direction.
    const Step steps[] = {
        {kCrChildNext, 1, 364, 0}, {kCrChildNext, 2, 366, 0}, {kCrChildNext, 3, 360, 2},
        {kCrChildNext, 4, 361, 1}, {kCrChildNext, 5, 365, 3}, {kCrChildPrev, 4, 361, 1},
    };
    for (const Step& s : steps) {
        Press(Row(s.button));
        EXPECT_EQ(context->Page(), s.page);
        CtlTextGetSource(Row(kCrChildTitle), &title);
        EXPECT_EQ(std::wstring(title.Data()), std::wstring(TextEncode(s.title))) << s.page;
        ASSERT_FALSE(W().cameras.empty());
        EXPECT_EQ(W().cameras.back(), s.camera) << s.page;
    }
    EXPECT_EQ(Shown(Row(kCrChildDoll)), 1u);
    EXPECT_EQ(Shown(Row(kCrChildCancel)), 0u);
    // Back on page 0 after the later pages were shown: camera 3.
    context->SetPage(0);
    EXPECT_EQ(W().cameras.back(), 3u);
    EXPECT_EQ(Shown(Row(kCrChildDoll)), 0u);
    EXPECT_EQ(Shown(Row(kCrChildCancel)), 1u);
    // A press on a step opens its page (the bar placed where its form would put it).
    FrameSetRect(Row(kCrChildState), FramePoint{0, 700}, FrameSize{1024, 64});
    // The children of the step bar are numbered like the pages, so child 4 is the step that opens
    // page 4.
    const FrameId step4 = FrameGetChild(Row(kCrChildState), 4);
    ASSERT_NE(step4, 0u);
    ClickOn(step4);
    EXPECT_EQ(context->Page(), 4u);
}

// The local world's forms give every creation page's part an area of the screen, and the step
// bar, the title and the page's step buttons theirs: without a form for its page a part had no
// place and nothing on it could be chosen.
TEST_F(CharCreateTest, WorldFormsPlaceEveryPage) {
    HvTempDir dir;
    // The forms are loaded before Open, so they are available when the parts are created and
    // placed.
    ASSERT_TRUE(HvLoadWorldForms(dir.Path(L"forms.txt")));
    Open();
    ASSERT_NE(context, nullptr);
    // Indexed by page number, so the order of the rows is the order of the pages and the table
    // needs a row for each of kCrPages. The ends differ from the middle: the first page goes back
    // through Cancel, and the last goes forward through Create.
    struct PageCase {
        uint32_t part, back, forward;
    } pages[] = {{kCrChildChapter, kCrChildCancel, kCrChildNext},   {kCrChildProfession, kCrChildPrev, kCrChildNext},
                 {kCrChildSex, kCrChildPrev, kCrChildNext},         {kCrChildAppearance, kCrChildPrev, kCrChildNext},
                 {kCrChildBodyScale, kCrChildPrev, kCrChildNext},   {kCrChildName, kCrChildPrev, kCrChildCreate}};
    for (uint32_t page = 0; page < kCrPages; ++page) {
        SCOPED_TRACE(page);
        context->SetPage(page);
        // The rectangles are read after a step, so the layout has had a chance to follow the
        // change of page.
        Step(0.016f);
        for (uint32_t id : {pages[page].part, pages[page].back, pages[page].forward, uint32_t(kCrChildState),
                            uint32_t(kCrChildTitle)}) {
            ASSERT_NE(Row(id), 0u) << id;
            const FrameRect r = FrameGetFrameRect(Row(id));
            EXPECT_GE(r.x1, 0.0f) << id;
            EXPECT_LE(r.x2, 1024.0f) << id;
            EXPECT_GE(r.y1, 0.0f) << id;
            EXPECT_LE(r.y2, 768.0f) << id;
            // The page's main part has to be at least 400 by 400 units, while buttons, step bar
            // and title need 100 by 24. Together with the bounds above, this catches both a part
            // without a place and one pushed off the screen.
            EXPECT_GE(r.x2 - r.x1, id == pages[page].part ? 400.0f : 100.0f) << id;
            EXPECT_GE(r.y2 - r.y1, id == pages[page].part ? 400.0f : 24.0f) << id;
        }
    }
}

TEST_F(CharCreateTest, TheCurrentStepDrawsItsStripTheOthersTheirDots) {
    Open();
    ASSERT_NE(context, nullptr);
    // Page 2 puts an earlier step (0) and a later one (4) on either side of the current one, so
    // one picture shows all three states.
    context->SetPage(2);
    const FrameId bar = Row(kCrChildState);
    FrameSetRect(bar, FramePoint{0, 700}, FrameSize{1024, 64});
    // The current step is as wide as its text needs, so the texts are delivered before the step
    // that lays out the bar. A width read earlier could still lack the text.
    PumpTexts();
    Step(0.016f);
    const FrameId current = FrameGetChild(bar, 2), other = FrameGetChild(bar, 4), done = FrameGetChild(bar, 0);
    ASSERT_NE(current, 0u);
    const FrameRect r = FrameGetFrameRect(current);
    EXPECT_GT(r.x2 - r.x1, 32.0f) << "the current step is wider by its text";
    EXPECT_EQ(FrameGetFrameRect(other).x2 - FrameGetFrameRect(other).x1, 32.0f);
    const auto strip = Models(current, 0);
    ASSERT_EQ(strip.size(), 1u);
    // The strip has to stretch with the step and cover its full width. Its v range stays 1/64
    // inside the texture at both ends.
    EXPECT_FLOAT_EQ(strip[0].rect.x2 - strip[0].rect.x1, r.x2 - r.x1);
    EXPECT_FLOAT_EQ(strip[0].v1, 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(strip[0].v2, 63.0f / 64.0f);
    // Child 1 is visible on the current step and hidden on the others tested, which keep their
    // fixed width of 32.
    EXPECT_EQ(Shown(FrameGetChild(current, 1)), 1u);
    EXPECT_EQ(Shown(FrameGetChild(other, 1)), 0u);
    EXPECT_EQ(Models(other, 0).size(), 1u);
    EXPECT_EQ(Models(other, 1).size(), 0u) << "a later page is not marked";
    EXPECT_EQ(Models(done, 1).size(), 1u) << "an earlier page is marked";
    // The camera help of the name page: its text and picture on a panel.
    context->SetPage(5);
    const FrameId help = Row(kCrChildCameraHelp);
    ASSERT_NE(help, 0u);
    EXPECT_NE(ChildNamed(L"TxtHelp", help), 0u);
    EXPECT_NE(ChildNamed(L"ImgHelp", help), 0u);
    EXPECT_NE(FrameHasProc(help, &UiPanelProc), 0u);
}

std::vector<std::pair<uint32_t, intptr_t>>& Heard() {
    static std::vector<std::pair<uint32_t, intptr_t>> h;
    return h;
}
// Records creation's own messages, with code and word, and swallows them; everything else goes to
// the default procedure. The range ends at kCrMsgPage, so a message numbered above it would go
// unrecorded.
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code >= kUiPrivateMsgBase && msg->code <= kCrMsgPage) {
        Heard().emplace_back(msg->code, wp);
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(CharCreateTest, LooksFollowTheChapterSexAndProfession) {
    Open();
    ASSERT_NE(context, nullptr);
    const FrameId listener = Create(&ListenerProc, 0, 30, 0, L"Listener");
    // Relies on the message codes from kCrMsgLookField to kCrMsgPage being consecutive. The record
    // is cleared afterwards so that the counts below start from nothing.
    for (uint32_t code = kCrMsgLookField; code <= kCrMsgPage; ++code) FrameSubscribe(listener, code);
    Heard().clear();
    // Every look word starts with its profession, variant and sex.
    for (uint32_t sex = 0; sex < 2; ++sex) {
        EXPECT_EQ(Unpack(kCrFieldSex, context->GetLookFor(sex)), sex);
        EXPECT_EQ(Unpack(kCrFieldProfession, context->GetLookFor(sex)), 1u);
    }
    context->SetLookField(0, 5);
    EXPECT_EQ(context->GetLookField(0), 5u);
    // The same value a second time. The count of one below covers both calls, so it proves that
    // the first was announced and the second was not.
    context->SetLookField(0, 5);
    ASSERT_EQ(Heard().size(), 1u) << "an unchanged word is not announced";
    // The word of the message is the number of the changed field, here 0, and not its new value.
    EXPECT_EQ(Heard()[0], (std::pair<uint32_t, intptr_t>{kCrMsgLookField, 0}));
    // The other sex has its own word.
    const uint32_t sex = context->Sex();
    // Field 0 was set to 5 for the first sex. Switching shows 0 for the other, and switching back
    // brings the 5 again, so neither word overwrites the other.
    context->SetSex(1 - sex);
    EXPECT_EQ(context->GetLookField(0), 0u);
    context->SetSex(sex);
    EXPECT_EQ(Heard().back().first, uint32_t(kCrMsgSex));
    EXPECT_EQ(context->GetLookField(0), 5u);
    // A chapter picks the variant and keeps or replaces the profession.
    struct Case {
        uint32_t profession, chapter, variant, expected;
    };
    // The columns are the profession before, the chapter chosen, the variant expected and the
    // profession requested. Profession 7 is kept in chapter 2 but becomes 1 in chapter 3, so the
    // request there reads "102 3 1"; profession 9 is kept in chapter 3 and becomes 1 in chapter 1.
    // The variant is the chapter less one.
    const Case cases[] = {{3, 2, 1, 3}, {7, 2, 1, 7}, {7, 3, 2, 1}, {9, 3, 2, 9}, {9, 1, 0, 1}};
    for (const Case& c : cases) {
        const uint32_t record[3] = {W().agent, c.profession, 0};
        FrameBroadcast(kUiCharProfessions, reinterpret_cast<intptr_t>(record), 0);
        // The previous round's SetChapter left an update running, and a new request would be held
        // back behind it. The answer ends that update, the list is cleared, and the 0.1 s covers
        // the 50 ms delay, so the one 102 request found below comes from this round.
        Item(kUiItemReplacedNew, 100);
        W().sent.clear();
        Advance(0.1f);
        context->SetChapter(c.chapter);
        EXPECT_EQ(context->Variant(), c.variant);
        EXPECT_EQ(context->GetLookField(kCrFieldVariant), c.variant);
        ASSERT_EQ(Sent("102").size(), 1u) << c.profession << " " << c.chapter;
        EXPECT_EQ(Sent("102")[0], "102 " + std::to_string(c.chapter) + " " + std::to_string(c.expected));
        EXPECT_EQ(Heard().back(), (std::pair<uint32_t, intptr_t>{kCrMsgChapter, intptr_t(c.chapter)}));
    }
    FrameDestroy(listener);
}

TEST_F(CharCreateTest, APlayerVersusPlayerCharacterAsksNoChapterAndNoColourWithoutItems) {
    Open(1);
    ASSERT_NE(context, nullptr);
    EXPECT_NE(context->TestFlags(kCrFlagPvp), 0u);
    EXPECT_EQ(PrGetFlag(kCrPrefFlagPvp), 1u);
    EXPECT_EQ(PrGetFlag(13), 1u);
    context->SetChapter(2);
    // The chosen chapter is 2, yet the request carries 0: for this kind of character the chapter
    // is left out and the profession stays 1.
    EXPECT_EQ(Sent("102"), (std::vector<std::string>{"102 0 1"}));
    // Ends the update that SetChapter began. Otherwise the silence checked below could simply mean
    // that the colour was waiting for it.
    Item(kUiItemReplacedNew, 100);
    Advance(1.0f);
    W().sent.clear();
    // Nothing to dye on the slot: no request, nothing deferred.
    context->SetSlotColour(1, 13);
    Advance(1.0f);
    EXPECT_TRUE(W().sent.empty());
    EXPECT_EQ(context->DeferredSlots(), 0u);
    // The colour is remembered although no request went out, so the choice is not lost.
    EXPECT_EQ(context->GetSlotColour(1), 13u);
}

TEST_F(CharCreateTest, ProfessionPageSetsTheProfessionsMusic) {
    Open();
    ASSERT_NE(context, nullptr);
    const uint32_t record[3] = {W().agent, 3, 0};
    // On page 0 this changes the profession without touching the music. The music call comes when
    // page 1 opens, and it uses the profession learned earlier.
    FrameBroadcast(kUiCharProfessions, reinterpret_cast<intptr_t>(record), 0);
    EXPECT_TRUE(W().music.empty()) << "no music outside the profession page";
    context->SetPage(1);
    ASSERT_FALSE(W().music.empty());
    EXPECT_EQ(W().music.back(), (std::pair<uint32_t, uint32_t>{4, 0x84342CB6u}));
}

TEST_F(CharCreateTest, ProfessionsFromTheServerAreCheckedBeforeUse) {
    Open();
    ASSERT_NE(context, nullptr);
    struct Case {
        uint32_t agent, profession, expected;
    };
    // The rows build on each other: the first sets 5, and the next three have to leave it. Agent 8
    // is not the controlled one, and 11 and 0xFFFFFFFF are out of range, which accounts for the
    // two log lines expected below. The last row shows that 10 is still accepted.
    const Case cases[] = {{7, 5, 5}, {8, 6, 5}, {7, 11, 5}, {7, 0xFFFFFFFFu, 5}, {7, 10, 10}};
    for (const Case& c : cases) {
        const uint32_t record[3] = {c.agent, c.profession, 0};
        FrameBroadcast(kUiCharProfessions, reinterpret_cast<intptr_t>(record), 0);
        EXPECT_EQ(context->Profession(), c.expected) << c.agent << " " << c.profession;
    }
    EXPECT_GE(LogCount(L"out of range"), 2u);
}

// ---- Deferred requests --------------------------------------------------------------------------

TEST_F(CharCreateTest, ABurstOfProfessionChoicesGoesOutOnceFiftyMsAfterTheLast) {
    Open();
    ASSERT_NE(context, nullptr);
    // With nothing outstanding, the chapter's request leaves at once, together with the dye
    // requests. This starts the update behind which the choices below have to wait.
    context->SetChapter(1);
    EXPECT_EQ(Sent("102"), (std::vector<std::string>{"102 1 1"}));
    EXPECT_EQ(Sent("138").size(), 7u) << "the dye of every equipment slot follows the profession";
    EXPECT_TRUE(context->IsUpdating());
    for (uint32_t p : {2u, 3u, 4u}) {
        Step(0.01f);
        // Each choice replaces the one before it and restarts the delay, so 2 and 3 are never
        // requested and 4 alone remains.
        context->SetProfessionRequest(p);
    }
    EXPECT_EQ(context->DeferredProfession(), 4u);
    // Ending the update removes the other reason to wait, so the steps below measure the delay
    // alone.
    Item(kUiItemReplacedNew, 100); // the server's update ends
    EXPECT_FALSE(context->IsUpdating());
    // Four steps of 10 ms make 40 ms since the last choice, still short of the 50 ms. The fifth
    // step, after the loop, reaches it and sends the request.
    for (int i = 0; i < 4; ++i) {
        Step(0.01f);
        EXPECT_EQ(Sent("102").size(), 1u) << "step " << i;
    }
    Step(0.01f);
    EXPECT_EQ(Sent("102"), (std::vector<std::string>{"102 1 1", "102 1 4"}));
    EXPECT_EQ(context->DeferredProfession(), uint32_t(kCrNoProfession));
    // The answer to the deferred request. The half second after it shows that the choice was used
    // up and is not sent again.
    Item(kUiItemReplacedNew, 101);
    Advance(0.5f);
    EXPECT_EQ(Sent("102").size(), 2u);
}

TEST_F(CharCreateTest, ColourChangesWaitForTheProfessionAndGoOutOneSlotPerAnswer) {
    // Links the answers to the slots: items 200, 201 and 202 sit in equipment slots 4, 2 and 3,
    // which belong to the doll's slots 0, 1 and 2. An answer names just the item, so this map is
    // how it finds its slot.
    W().slotOf = {{200, 4}, {201, 2}, {202, 3}};
    Open();
    ASSERT_NE(context, nullptr);
    context->SetChapter(1);
    W().sent.clear();
    // The colours are set in the order 2, 0, 1 but are expected to go out as 0, 1, 2, so the slot
    // number decides and not the time of the choice. The mask 0x7 has one bit for each of the
    // three waiting slots.
    context->SetSlotColour(2, 12);
    context->SetSlotColour(0, 10);
    context->SetSlotColour(1, 11);
    EXPECT_EQ(context->DeferredSlots(), 0x7u);
    for (uint32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(context->IsSlotBusy(slot), 1u);
    Advance(1.0f);
    EXPECT_TRUE(W().sent.empty()) << "nothing goes out while the profession's update runs";
    // Item 100 belongs to no slot in the map. It ends the profession's update and so opens the way
    // for the colours.
    Item(kUiItemReplacedNew, 100);
    const std::vector<std::string> expected = {"138 4 10", "138 2 11", "138 3 12"};
    const uint32_t answers[3] = {200, 201, 202};
    for (uint32_t k = 0; k < 3; ++k) {
        // Waits for the next request for up to 40 steps of 50 ms, 2 s in all, and stops as soon as
        // one is sent. The test therefore does not depend on the exact delay between requests.
        for (int i = 0; i < 40 && W().sent.size() == k; ++i) Step(0.05f);
        ASSERT_EQ(W().sent.size(), k + 1) << "request " << k;
        EXPECT_EQ(W().sent[k], expected[k]);
        EXPECT_EQ(context->OutstandingSlots(), 1u << k);
        // One more step without an answer: the next colour has to stay back as long as this one is
        // outstanding.
        Step(0.05f);
        EXPECT_EQ(W().sent.size(), k + 1u) << "one request at a time";
        // Traced for k = 1: item 201 is found in equipment slot 2, which is the doll's slot 1.
        // That slot then shows the item and is free again, and the next request may leave.
        Item(kUiItemReplacedNew, answers[k]);
        EXPECT_EQ(context->ShownItem(k), answers[k]);
        EXPECT_EQ(context->IsSlotBusy(k), 0u);
    }
    EXPECT_EQ(context->DeferredSlots(), 0u);
}

TEST_F(CharCreateTest, RequestsTheServiceDidNotSendLeaveNothingBehind) {
    Open();
    ASSERT_NE(context, nullptr);
    // The service reports 0, so no answer will ever arrive. Had the context marked an update as
    // running all the same, creation would wait for it without end.
    W().pairSends = false;
    context->SetChapter(1);
    EXPECT_FALSE(context->IsUpdating());
    EXPECT_EQ(context->DeferredProfession(), uint32_t(kCrNoProfession));
    W().optionSends = false;
    Advance(1.0f);
    // The same for a dye request: the failed colour is neither outstanding nor put back among the
    // deferred ones.
    context->SetSlotColour(3, 13);
    EXPECT_EQ(context->OutstandingSlots(), 0u);
    EXPECT_EQ(context->DeferredSlots(), 0u);
    EXPECT_FALSE(context->IsUpdating());
    // Answers naming an item no doll slot holds are logged and leave creation usable.
    Item(kUiItemReplacedOld, 999);
    Item(kUiItemReplacedNew, 998);
    EXPECT_FALSE(context->IsUpdating());
    EXPECT_GE(LogCount(L"CrContext"), 3u);
}

// ---- Readiness, cancel and the name page --------------------------------------------------------

TEST_F(CharCreateTest, CreateIsEnabledOnlyWhileTheNameIsAcceptedAndNothingIsOutstanding) {
    Open();
    ASSERT_NE(context, nullptr);
    context->SetPage(5);
    const FrameId name = Row(kCrChildName);
    const FrameId create = Row(kCrChildCreate);
    ASSERT_NE(name, 0u);
    ASSERT_NE(create, 0u);
    const FrameId creator = FrameGetChild(name, kCrNameChildCreator);
    ASSERT_NE(creator, 0u);
    // The test depends on this focus later, since TypeText and PressKey name no target frame.
    EXPECT_NE(FrameContains(creator, Focus()), 0u) << "the name creator has the keyboard focus";
    EXPECT_EQ(Enabled(create), 0u);
    const std::wstring sound = std::wstring(UiFileName(kCrNameSound));
    // Counts this one sound, because other controls may play their own through the same recorder.
    const auto sounds = [&] { return size_t(std::count(W().sounds.begin(), W().sounds.end(), sound)); };
    TypeInto(FrameGetChild(creator, kUiNameChildEdit), L"Alda");
    EXPECT_EQ(Enabled(create), 1u);
    // Kept so that the next check can ask for more than before. The rejected character has to play
    // the sound too, since the text changed.
    const size_t typed = sounds();
    EXPECT_GE(typed, 4u) << "each change plays the sound";
    // Goes to the focused edit and makes the name "Alda1", which the validator refuses. Backspace
    // then restores the accepted "Alda".
    TypeText(L"1");
    EXPECT_EQ(Enabled(create), 0u) << "a rejected name";
    EXPECT_GT(sounds(), typed);
    PressKey(18); // Backspace
    EXPECT_EQ(Enabled(create), 1u);
    // The name is still accepted at this point, so the outstanding request is the one thing that
    // can disable Create. The answer below enables it again without any change to the name.
    context->SetChapter(1);
    EXPECT_EQ(Enabled(create), 0u) << "a request is outstanding";
    Item(kUiItemReplacedNew, 100);
    EXPECT_EQ(Enabled(create), 1u);
}

TEST_F(CharCreateTest, CancelOnTheFirstPageLeavesAndAnswersTheQuery) {
    Open();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(QueryWord(kCrQueryCancelled), 0u);
    Press(Row(kCrChildCancel));
    ASSERT_FALSE(W().notices.empty());
    // The code tells the owner how creation ended: 7 here for Cancel, 6 after a failed selection
    // and 8 when the world is entered.
    EXPECT_EQ(W().notices.back().first, 7u);
    EXPECT_EQ(QueryWord(kCrQueryCancelled), 1u);
    EXPECT_EQ(QueryWord(kCrQuerySelecting), 0u);
}

// ---- The create request and the answers ---------------------------------------------------------

TEST_F(CharCreateTest, TheNewCharacterGoesIntoTheSavedOrderByName) {
    struct Case {
        std::vector<const wchar_t*> names;
        std::vector<uint8_t> saved;
        const wchar_t* added;
        uint32_t slot;
        std::vector<uint8_t> expected;
    };
    // The names run parallel to the saved numbers, and the new character is stored as its slot
    // plus one. "Ca" with slot 3 sorts between "Bo" and "Di", so 4 goes between 2 and 1; "Aa" with
    // slot 2 goes in front as 3. In the last row the saved order is empty: the names are then left
    // out of account and the new number stands alone.
    const Case cases[] = {
        {{L"Bo", L"Di"}, {2, 1}, L"Ca", 3, {2, 4, 1}},
        {{L"Bo", L"Di"}, {2, 1}, L"Ea", 3, {2, 1, 4}},
        {{L"Bo", L"Di"}, {2, 1}, L"Aa", 2, {3, 2, 1}},
        {{L"Mo"}, {1}, L"Al", 1, {2, 1}},
        {{L"Bo", L"Di"}, {}, L"Ca", 0, {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(CharCreateInsertOrder(c.saved, c.names, c.added, c.slot), c.expected);
}

TEST_F(CharCreateTest, CreatingStoresTheOrderSendsTheRequestAndEntersTheWorld) {
    AddCharacter(L"Mona");
    // Mona is number 1 in the saved order. The scene answers slot 1 for the new character, which
    // makes it number 2, and Alda sorts before Mona, hence the {2, 1} expected after the press.
    SetSlotOrder({1});
    W().creatingSlot = 1;
    Open();
    ASSERT_NE(context, nullptr);
    context->SetPage(5);
    TypeInto(FrameGetChild(FrameGetChild(Row(kCrChildName), kCrNameChildCreator), kUiNameChildEdit), L"Alda");
    ASSERT_EQ(Enabled(Row(kCrChildCreate)), 1u);
    // Read before the press, so the request is compared with the look the player had on screen at
    // that moment.
    const uint32_t look = context->GetLook();
    Press(Row(kCrChildCreate));
    ASSERT_FALSE(Acct().writes.empty());
    EXPECT_EQ(Acct().writes.back(), (std::vector<uint8_t>{2, 1}));
    EXPECT_EQ(Sent("145"), (std::vector<std::string>{"145 Alda " + std::to_string(look) + " 0"}));
    EXPECT_EQ(Enabled(Row(kCrChildPrev)), 0u) << "the pages wait for the answer";

    // Created: the name is stored, the character is made current.
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    // The first sixteen bytes are the character's key and the last two members are the length and
    // address of its summary. The buffer belongs to the caller and is passed by address.
    MsCliCreationInfo info{{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, L"Alda", 9, 5, data};
    FrameBroadcast(kUiCreationInfo, reinterpret_cast<intptr_t>(&info), 0);
    EXPECT_EQ(std::wstring(PrGetString(2)), L"Alda");
    EXPECT_EQ(QueryWord(kCrQuerySelecting), 1u);
    // The account server records the character (its key and summary) before it is selected.
    ASSERT_GE(Acct().calls.size(), 2u);
    // Recording the character and selecting it have to be the last two calls, in this order. The
    // size check above keeps the index from running below zero.
    EXPECT_EQ(Acct().calls[Acct().calls.size() - 2], L"create Alda");
    EXPECT_EQ(Acct().calls.back(), L"select Alda");
    ASSERT_EQ(Acct().created.size(), 1u);
    EXPECT_EQ(Acct().created[0], (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 5}));
    EXPECT_NE(Row(kCrChildWait), 0u);
    EXPECT_TRUE(context->IsSuspended());

    // The selection's answer enters the world with the created record.
    std::vector<uint8_t> answer(88, 0);
    PostEvent(kGcEventCharacterSelected, 0, answer);
    EXPECT_EQ(QueryWord(kCrQuerySelecting), 0u);
    ASSERT_FALSE(W().notices.empty());
    EXPECT_EQ(W().notices.back().first, 8u);
    EXPECT_EQ(W().enter.map, 877u);
    EXPECT_EQ(W().enter.playKind, 4u);
    // The key's sixteen bytes come back as four 32-bit words with the low byte first, so 1, 0, 0,
    // 0 reads as 1 and the last group as 4.
    EXPECT_EQ(W().enter.target[0], 1u);
    EXPECT_EQ(W().enter.target[3], 4u);
    // Compares the copy the owner made during the notice, which shows that the summary travelled
    // from the created record into the enter record.
    EXPECT_EQ(W().enterData, std::vector<uint8_t>(data, data + 5));
}

TEST_F(CharCreateTest, AnswersThatCannotBeUsedLeaveCreationUsable) {
    Open();
    ASSERT_NE(context, nullptr);
    context->SetPage(5);
    TypeInto(FrameGetChild(FrameGetChild(Row(kCrChildName), kCrNameChildCreator), kUiNameChildEdit), L"Alda");

    // No game connection: the request is not sent, the pages come back with the error dialog.
    W().nameSends = false;
    Press(Row(kCrChildCreate));
    EXPECT_TRUE(Sent("145").empty());
    EXPECT_EQ(Enabled(Row(kCrChildPrev)), 1u);
    EXPECT_EQ(Enabled(Row(kCrChildCreate)), 1u);
    EXPECT_NE(Row(kCrChildNameError), 0u);
    // Removed so that the next round's check for the dialog proves a new one and does not find
    // this one again.
    FrameDestroy(Row(kCrChildNameError));

    // A created record with too much data is logged and shown as a refusal: nothing is selected
    // and the pages the request disabled are usable again.
    W().nameSends = true;
    Press(Row(kCrChildCreate));
    // Makes sure the request did disable the pages. Without it, finding them enabled after the bad
    // record would prove nothing.
    EXPECT_EQ(Enabled(Row(kCrChildPrev)), 0u);
    std::vector<uint8_t> big(65, 1);
    MsCliCreationInfo info{{}, L"Alda", 0, 65, big.data()};
    FrameBroadcast(kUiCreationInfo, reinterpret_cast<intptr_t>(&info), 0);
    EXPECT_EQ(QueryWord(kCrQuerySelecting), 0u);
    EXPECT_FALSE(context->IsSuspended());
    EXPECT_GE(LogCount(L"65 bytes"), 1u);
    EXPECT_EQ(Enabled(Row(kCrChildPrev)), 1u);
    EXPECT_NE(Row(kCrChildNameError), 0u);
    FrameDestroy(Row(kCrChildNameError));

    // A refused name shows the error box and enables the pages again.
    W().nameSends = true;
    Press(Row(kCrChildCreate));
    EXPECT_EQ(Enabled(Row(kCrChildPrev)), 0u);
    // A one-word refusal. The pages return by the same path as above: the dialog appears and Prev
    // is enabled again.
    const uint32_t refused[1] = {12};
    FrameBroadcast(kUiCreationValue, reinterpret_cast<intptr_t>(refused), 0);
    EXPECT_NE(Row(kCrChildNameError), 0u);
    EXPECT_EQ(Enabled(Row(kCrChildPrev)), 1u);
}

TEST_F(CharCreateTest, AFailedSelectionLeavesCreation) {
    Open();
    ASSERT_NE(context, nullptr);
    const uint8_t data[1] = {0};
    // A record without summary bytes is still usable: its length is 0, and the selection starts
    // all the same.
    MsCliCreationInfo info{{}, L"Alda", 0, 0, data};
    FrameBroadcast(kUiCreationInfo, reinterpret_cast<intptr_t>(&info), 0);
    std::vector<uint8_t> answer(88, 0);
    answer[0] = 1; // cancelled
    PostEvent(kGcEventCharacterSelected, 0, answer);
    ASSERT_FALSE(W().notices.empty());
    // The wait box has to be gone together with this notice; otherwise it would stay over whatever
    // the owner shows next.
    EXPECT_EQ(W().notices.back().first, 6u);
    EXPECT_EQ(Row(kCrChildWait), 0u);
}

} // namespace
