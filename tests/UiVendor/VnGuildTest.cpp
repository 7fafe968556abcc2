// The guild pages of the vendor window in the item windows' test world with the guild service
// fed through its own handlers: the service page lists the offered services, buys one (request
// 58) only when the gold covers it and marks it owned with a chat line on success; the
// registration page shows only its close button to a guild member and registers a typed name
// (request 60); the faction page shows its form only with more than 4,999 points and donates
// (request 59) once the base name is typed. Answers of other pages or without a pending request
// change nothing.
#include "tests/UiGuild/GuildFeed.h"
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Client/Svc/Guild/GuCliApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiNeighbours.h"
#include "Ui/Vendor/VnGuildFaction.h"
#include "Ui/Vendor/VnGuildRegister.h"
#include "Ui/Vendor/VnGuildService.h"
#include "Ui/Vendor/VnTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_guild_test {

namespace {

using itemtest::kInventory;
using itemtest::Words;

// The message's wparam points to a channel number followed by a text pointer. ChatListenerProc
// subscribes to it so that the tests can read what a purchase says in chat.
constexpr uint32_t kChatLine = 0x1000007E;

// The listener is a plain function with no access to the fixture, so the lines it hears are kept
// in this static list. The list outlives each test, which is why SetUp clears it.
std::vector<std::wstring>& ChatLines() {
    static std::vector<std::wstring> lines;
    return lines;
}

// Subscribes its frame when it is attached, then records each chat line as "channel:text", so a
// line on channel 10 starts with "10:". A chat message with a null wparam goes on to the default
// handler, like every other message.
intptr_t ChatListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach && msg->frame) FrameSubscribe(msg->frame, kChatLine);
    if (msg->code == kChatLine && wparam) {
        // The cast checks nothing, so this struct must keep the layout of the data the sender
        // points to: the channel first, then the text pointer.
        struct Line {
            uint32_t channel;
            const wchar_t* text;
        };
        const auto* line = reinterpret_cast<const Line*>(wparam);
        if (line->text) ChatLines().push_back(std::to_wstring(line->channel) + L":" + line->text);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Name rules of the test's own for the name creators: one name type, letters and spaces only.
const uint32_t* NameTypes(uint32_t, int32_t, uint32_t* count) {
    // Static, because the caller receives a pointer to the array and reads it after this function
    // has returned.
    static const uint32_t types[1] = {2};
    *count = 1;
    return types;
}
void NameLengths(uint32_t, uint32_t, uint32_t* minimum, uint32_t* maximum) {
    *minimum = 2;
    *maximum = 40;
}
// The same bit that NameValidate sets for a character outside letters and spaces.
uint32_t NameMask(uint32_t, uint32_t) { return 0x10; }
// Copies the name with each forbidden character replaced by '#' and collects the broken rules as
// bits: 0x10 for a forbidden character, 0x1 for fewer than two characters. "O#" is long enough, so
// it breaks only 0x10. The size must be at least 1, since the terminator is written in any case.
void NameValidate(uint32_t, wchar_t* copy, const wchar_t* name, uint32_t size, uint32_t, uint32_t* broken, uint32_t* left) {
    uint32_t n = 0;
    *broken = 0;
    // Stopping at n + 1 == size leaves room for the terminator: a buffer of 6 takes at most 5
    // characters and a longer name is cut.
    for (; name[n] && n + 1 < size; ++n) {
        const wchar_t c = name[n];
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L' ';
        copy[n] = ok ? c : L'#';
        if (!ok) *broken |= 0x10;
    }
    copy[n] = 0;
    if (n < 2) *broken |= 0x1;
    *left = 0;
}

// Holds one vendor window and the page added last. The helpers look up children in that page, feed
// gold, guild and answers, and run a step after each change so that the page has handled it before
// the test looks.
class VnGuildTest : public itemtest::ItemHarness {
public:
    // Adds the texts these pages use to those of the base harness, one "id text" pair per line.
    // The tests compare encoded ids and parameters, so the wording here is free, but the ids must
    // be the ones the pages ask for.
    std::string StringSource() const override {
        return ItemHarness::StringSource() +
               "35 Register\n967 Done\n981 Owned\n982 Purchase\n983 Short %str1% %str2%\n984 Has %str1%\n985 Services\n"
               "986 Cape Hall\n990 Banner\n1009 Type the name\n1010 Donate\n1011 Enough %num2%\n1012 Title %num1%\n"
               "1014 Few %num2%\n1016 Some %num2%\n1017 No guild\n1015 Elsewhere\n1020 Confirm %str1% %str2%\n"
               "1021 Label\n1025 Guild name\n1026 Guild tag\n1032 In %str1%\n1033 Taken\n1034 Name %str1% taken\n"
               "1084 Failed\n1834 Bought %str1%\n79112 Vault\n";
    }
    // The page procedures are registered before any test adds a page, and the chat listener exists
    // before the vendor, so no line can be missed.
    void SetUp() override {
        ItemHarness::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // rest would run on a half-built world.
        if (HasFatalFailure()) return;
        guildfeed::Prepare();
        VnPageSetProc(kVnPageGuildAddService, &VnGuildServicePageProc);
        VnPageSetProc(kVnPageGuildRegister, &VnGuildRegisterPageProc);
        // Only the faction page also registers an acceptance check for its records; the last test
        // relies on it to have a bad record refused.
        VnPageSetProc(kVnPageGuildAdjustFaction, &VnGuildFactionPageProc, &VnGuildFactionAcceptRecord);
        vendorfeed::Controlled(true);
        ChatLines().clear();
        Create(&ChatListenerProc, 0, 90);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    // Undoes SetUp in reverse, so that the registered page procedures and the fed points do not
    // leak into the next test. GoogleTest calls it even after a failed SetUp, so m_vendor may
    // still be 0.
    void TearDown() override {
        for (uint32_t kind : {kVnPageGuildAddService, kVnPageGuildRegister, kVnPageGuildAdjustFaction})
            VnPageSetProc(kind, nullptr);
        vendorfeed::Controlled(false);
        for (uint32_t kind : {1u, 3u}) vendorfeed::Points(kind, 0);
        // The window may already be gone: joining a guild while the registration form is shown
        // closes it.
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        guildfeed::Finish();
        ItemHarness::TearDown();
    }
    // Takes the common head of a record; pages with more fields pass &record.head. The result
    // replaces m_page, and 0 means that no page was made, so tests assert on it before using the
    // child helpers.
    FrameId Add(const VnPageRecord* record) {
        m_page = VnFrameAddPage(m_vendor, record);
        Step(0.016f);
        return m_page;
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    // False for a missing child as well as for a disabled one. Where the difference matters a test
    // has to check PageChild too; IsShown works the same way.
    bool IsEnabled(uint32_t id) const { return PageChild(id) && FrameIsEnabled(PageChild(id)) != 0; }
    bool IsShown(uint32_t id) const { return PageChild(id) && FrameIsShown(PageChild(id)) != 0; }
    // Sends the notification without asking whether the child is enabled. The faction test uses
    // that to click Donate while a donation is pending.
    void Click(uint32_t id) {
        FrameNotify(PageChild(id), 6, 0, 0);
        Step(0.016f);
    }
    // The feed sets both amounts at once, so the current storage gold is passed back to leave it
    // as it was.
    void SetGold(uint32_t gold) {
        itemfeed::SetGold(kInventory, gold, ItemCliGetStorageGold());
        Step(0.016f);
    }
    // Broadcasts the success or the failure message with the page kind and an error number. The
    // kind lets a page tell its own answer from another page's, which the tests check by sending
    // both.
    void Answer(uint32_t kind, bool done, uint32_t error = 3) {
        const uint32_t words[2] = {kind, error};
        Broadcast(done ? 0x100000B8 : 0x100000B3, words);
        Step(0.016f);
    }
    // Picks the sent messages whose first word is the given request code, in the order sent. It
    // looks through all that Sent() holds, so a count that stays at 1 after another click proves
    // that nothing more went out.
    std::vector<Words> Requests(uint32_t code) const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && w[0] == code) out.push_back(w);
        return out;
    }
    // Describes guild 3 before making the player a member of it, so its name is known when the
    // page hears of the join. The faction tests feed their faction values to the same guild
    // number.
    void JoinGuild(const std::wstring& name, uint32_t rank = 5) {
        guildfeed::Describe(3, 'g', name, L"GLD", 1);
        guildfeed::Join(3, 'g', rank);
        Step(0.016f);
    }

    // Both are 0 until created. m_page belongs to m_vendor and is of no use once that window is
    // destroyed.
    FrameId m_vendor = 0, m_page = 0;
};

// ---- Guild services ---------------------------------------------------------------------------

TEST_F(VnGuildTest, TheServicePageBuysAnOfferedServiceAndMarksItOwned) {
    SetGold(0);
    // Offered: 3 and 12, plus bits 0 and 20 that name no service; owned: 3.
    const VnGuildServiceRecord record{{kVnPageGuildAddService, 5, 0, 1}, (1u << 0) | (1u << 3) | (1u << 12) | (1u << 20), 1u << 3};
    ASSERT_NE(Add(&record.head), 0u);
    const FrameId list = CtlViewGetContent(PageChild(kVnGuildServiceChildList));
    ASSERT_NE(list, 0u);
    EXPECT_EQ(FrameGetChild(list, 0), 0u) << "bit 0 names no service";
    EXPECT_EQ(FrameGetChild(list, 20), 0u);
    // A row's child id is its service number, which is also its bit in the record's masks: bit 12
    // gives child 12.
    const FrameId owned = FrameGetChild(list, 3), vault = FrameGetChild(list, 12);
    ASSERT_NE(owned, 0u);
    ASSERT_NE(vault, 0u);
    // The image number is not derived from the service number by a fixed step: service 12 has
    // image 13, but service 3 has image 2.
    EXPECT_EQ(FrameSend(vault, kVnServiceEntryMsgImage, 0, 0), 13) << "service 12 shows image 13";
    EXPECT_EQ(FrameSend(owned, kVnServiceEntryMsgImage, 0, 0), 2);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(owned, kVnServiceEntryChildOwned)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(vault, kVnServiceEntryChildOwned)));

    // The first row (owned) is selected: nothing to buy.
    CtlFrameListSelection s{};
    CtlFrameListGetSelection(list, &s);
    EXPECT_EQ(s.childId, 3u);
    EXPECT_FALSE(IsEnabled(kVnGuildServiceChildBuy));

    // Message 88 selects the row with child id 12; the request below confirms it by carrying
    // service 12.
    FrameSend(list, 88, 12, 0);
    Step(0.016f);
    // The price comes from the same function the page can use, so no amount is written here. It
    // must be above 0, or price - 1 would wrap round to the largest unsigned value and the "too
    // little gold" case would be lost.
    const uint32_t price = VnGuildServicePrice(12);
    ASSERT_GT(price, 0u);
    EXPECT_FALSE(IsEnabled(kVnGuildServiceChildBuy)) << "no gold";
    // One below the price and then exactly the price: the button must need gold >= price, not more
    // than the price.
    SetGold(price - 1);
    EXPECT_FALSE(IsEnabled(kVnGuildServiceChildBuy));
    SetGold(price);
    ASSERT_TRUE(IsEnabled(kVnGuildServiceChildBuy));
    Click(kVnGuildServiceChildBuy);
    const std::vector<Words> sent = Requests(58);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], 12u);
    // Only the low eight bits are compared, so a price of 300 would be expected as 44.
    EXPECT_EQ(sent[0][2], price & 0xFFu) << "the request's price field is one byte";
    EXPECT_EQ(sent[0][3], 0u) << "no further values";
    EXPECT_FALSE(IsEnabled(kVnGuildServiceChildBuy)) << "one purchase at a time";

    Answer(kVnPageGuildAdjustFaction, true); // another page's answer
    EXPECT_FALSE(FrameIsShown(FrameGetChild(vault, kVnServiceEntryChildOwned)));
    Answer(kVnPageGuildAddService, true);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(vault, kVnServiceEntryChildOwned))) << "text 981 in the row";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(vault, kVnServiceEntryChildPrice)));
    ASSERT_EQ(ChatLines().size(), 1u);
    // The service name goes into text 1834 as an encoded text of its own, parameter 10, and the 0
    // ends the parameter list. The leading "10:" is the channel added by the listener, not that
    // parameter.
    const std::wstring name = TextEncode(79112);
    EXPECT_EQ(ChatLines()[0], L"10:" + std::wstring(TextEncodeParams(1834, 10u, name.c_str(), 0u)));
    EXPECT_FALSE(IsEnabled(kVnGuildServiceChildBuy)) << "owned now";

    // A second success without a pending purchase changes nothing.
    Answer(kVnPageGuildAddService, true);
    EXPECT_EQ(ChatLines().size(), 1u);
}

// A row's selection highlight spans the whole row: it lies under the row's picture, name, owned
// mark and price, so that the selected row still shows them (drawn over them, an opaque
// highlight hid the selected service's name).
TEST_F(VnGuildTest, AServiceRowsHighlightLiesUnderWhatTheRowShows) {
    const VnGuildServiceRecord record{{kVnPageGuildAddService, 5, 0, 1}, (1u << 3) | (1u << 12), 1u << 3};
    ASSERT_NE(Add(&record.head), 0u);
    const FrameId list = CtlViewGetContent(PageChild(kVnGuildServiceChildList));
    ASSERT_NE(list, 0u);
    // Service 3 is owned and service 12 is for sale, so both states of a row are covered.
    for (uint32_t service : {3u, 12u}) {
        SCOPED_TRACE(service);
        const FrameId row = FrameGetChild(list, service);
        ASSERT_NE(row, 0u);
        const FrameId highlight = FrameGetChild(row, kVnServiceEntryChildHighlight);
        ASSERT_NE(highlight, 0u);
        for (uint32_t child : {uint32_t(kVnServiceEntryChildImage), uint32_t(kVnServiceEntryChildName),
                               uint32_t(kVnServiceEntryChildOwned), uint32_t(kVnServiceEntryChildPrice)}) {
            const FrameId c = FrameGetChild(row, child);
            ASSERT_NE(c, 0u) << child;
            // A lower layer lies further down, so the highlight must be strictly below each child;
            // an equal layer fails too.
            EXPECT_LT(FrameGetLayer(highlight), FrameGetLayer(c)) << "child " << child;
        }
    }
}

TEST_F(VnGuildTest, AServiceFailureShowsTheErrorAndAllowsAnotherTry) {
    SetGold(1000000);
    const VnGuildServiceRecord record{{kVnPageGuildAddService, 5, 0, 1}, 1u << 1, 0};
    ASSERT_NE(Add(&record.head), 0u);
    // Service 1 is the only row and is selected from the start, so the button is ready without
    // choosing a row.
    ASSERT_TRUE(IsEnabled(kVnGuildServiceChildBuy));
    Click(kVnGuildServiceChildBuy);
    ASSERT_EQ(Requests(58).size(), 1u);
    // The failure clears the pending state but not the selection or the gold, so the same purchase
    // can be tried again at once.
    Answer(kVnPageGuildAddService, false, 2);
    EXPECT_NE(PageChild(kVnGuildServiceChildError), 0u) << "the message box";
    EXPECT_TRUE(IsEnabled(kVnGuildServiceChildBuy));
    EXPECT_TRUE(ChatLines().empty());
}

TEST_F(VnGuildTest, ThePreviewHidesWhenThePageIsLessThanTwiceItsHeight) {
    const VnGuildServiceRecord record{{kVnPageGuildAddService, 5, 0, 1}, 1u << 1, 0};
    ASSERT_NE(Add(&record.head), 0u);
    // By the rule in the test's name, a preview shown at 600 and hidden at 290 is more than 145
    // and at most 300 high. Only the page's height changes; the width stays 400.
    for (const auto& [height, shown] : {std::pair{600.0f, true}, std::pair{290.0f, false}}) {
        FrameSetRect(m_page, FramePoint{0, 0}, FrameSize{400, height});
        Step(0.016f);
        EXPECT_EQ(IsShown(kVnGuildServiceChildPreview), shown) << height;
    }
}

// ---- Registration -----------------------------------------------------------------------------

TEST_F(VnGuildTest, AGuildMemberSeesOnlyTheInGuildTextAndTheCloseButton) {
    JoinGuild(L"Lantern Keepers");
    const VnPageRecord record{kVnPageGuildRegister, 5, 500, 1};
    ASSERT_NE(Add(&record), 0u);
    EXPECT_EQ(VnGuildRegisterGetMode(m_page), uint32_t(kVnGuildRegModeInGuild));
    ASSERT_NE(PageChild(kVnGuildRegChildInGuild), 0u);
    Array<wchar_t> text;
    // The source is the encoded text, not the displayed words, so it is compared with an encoding
    // of text 1032 and the guild name as parameter 7.
    CtlTextMlGetSource(PageChild(kVnGuildRegChildInGuild), &text);
    EXPECT_EQ(std::wstring(text.Data()), TextEncodeParams(1032, 7u, L"Lantern Keepers", 0u));
    // Counting all children catches an extra control that lookups by known ids would not notice.
    uint32_t children = 0;
    for (FrameId c = FrameGetFirstChild(m_page); c; c = FrameGetNextChild(c)) ++children;
    EXPECT_EQ(children, 2u);
    EXPECT_NE(PageChild(kVnGuildRegChildClose), 0u);
    EXPECT_EQ(PageChild(kVnGuildRegChildRegister), 0u);

    // Leaving the guild turns the page into the form; joining one closes the vendor.
    guildfeed::Leave();
    // The page is not added again: the same m_page switches from the in-guild view to the form.
    Step(0.016f);
    EXPECT_EQ(VnGuildRegisterGetMode(m_page), uint32_t(kVnGuildRegModeForm));
    EXPECT_EQ(PageChild(kVnGuildRegChildInGuild), 0u);
    EXPECT_NE(VnGuildRegisterGetForm(m_page), 0u);
    JoinGuild(L"Lantern Keepers");
    EXPECT_FALSE(FrameIsValid(m_vendor));
}

TEST_F(VnGuildTest, RegisteringSendsTheBoundedNameAndTagAndWaitsForTheAnswer) {
    // Kept by value, because the table is replaced below and must be put back unchanged.
    const UiNeighbours saved = UiNb();
    UiNeighbours rules = saved;
    rules.version = kUiNeighboursVersion;
    rules.GmNameTypes = &NameTypes;
    rules.GmNameLengths = &NameLengths;
    rules.GmNameRuleMask = &NameMask;
    rules.GmNameValidate = &NameValidate;
    ASSERT_TRUE(UiNeighboursSet(&rules));
    // The destructor also runs when a fatal assertion returns early, so the test's name rules
    // never reach the tests that follow.
    struct Restore {
        UiNeighbours table;
        ~Restore() { UiNeighboursSet(&table); }
    } restore{saved};
    SetGold(0);
    const VnPageRecord record{kVnPageGuildRegister, 5, 500, 1};
    ASSERT_NE(Add(&record), 0u);
    const FrameId form = VnGuildRegisterGetForm(m_page);
    ASSERT_NE(form, 0u);
    const FrameId name = FrameGetChild(FrameGetChild(form, kVnGuildFormChildName), kUiNameChildEdit);
    const FrameId tag = FrameGetChild(FrameGetChild(form, kVnGuildFormChildTag), kUiNameChildEdit);
    ASSERT_NE(name, 0u);
    ASSERT_NE(tag, 0u);
    Typed(tag, L"OCL");
    Typed(name, L"Copper Lantern Order");
    Step(0.016f);
    // The name and tag are already valid here, so the missing gold is the only reason for the
    // disabled button. 499 against a fee of 500 then checks the exact limit.
    EXPECT_FALSE(IsEnabled(kVnGuildRegChildRegister)) << "no gold for the fee yet";
    SetGold(499);
    EXPECT_FALSE(IsEnabled(kVnGuildRegChildRegister));
    // "O#" meets the minimum length of two, so the '#' alone breaks a rule, and with 500 gold the
    // fee no longer holds the button back.
    Typed(tag, L"O#");
    SetGold(500);
    EXPECT_FALSE(IsEnabled(kVnGuildRegChildRegister)) << "the tag breaks a rule";
    Typed(tag, L"OCLN");
    Step(0.016f);
    ASSERT_TRUE(IsEnabled(kVnGuildRegChildRegister));
    Click(kVnGuildRegChildRegister);
    const std::vector<Words> sent = Requests(60);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], 500u) << "the fee";
    // The name in 32 and the tag in 6 sixteen-bit units, each ending in a terminator.
    ASSERT_EQ(sent[0].size(), 2u + 16u + 3u);
    // Reads a text packed two units to a word, the low half first, up to its terminator. The code
    // and the fee take words 0 and 1, the name's 32 units take words 2 to 17, and the tag's 6
    // units words 18 to 20. For "OCLN", word 18 holds O and C, word 19 L and N, and word 20 the
    // terminator.
    auto field = [&](size_t first, size_t units) {
        std::wstring out;
        for (size_t i = 0; i < units; ++i) {
            const uint32_t w = sent[0][first + i / 2];
            const wchar_t c = wchar_t(i % 2 ? w >> 16 : w & 0xFFFF);
            if (!c) break;
            out += c;
        }
        return out;
    };
    EXPECT_EQ(field(2, 32), L"Copper Lantern Order");
    EXPECT_EQ(field(18, 6), L"OCLN");
    EXPECT_FALSE(IsEnabled(kVnGuildRegChildRegister));
    Answer(kVnPageGuildRegister, false, 14);
    EXPECT_NE(PageChild(kVnGuildRegChildError), 0u);
    // The typed texts and the gold are unchanged, so the form is ready for another try after the
    // refusal.
    EXPECT_TRUE(IsEnabled(kVnGuildRegChildRegister));
}

TEST_F(VnGuildTest, TheRegistrationPageAnswersTheSizeOfWhatItShows) {
    // The vendor window sizes itself to its page: a page answering no size left the window
    // collapsed with its children drawn beyond it.
    auto h = [this](uint32_t id, float w) {
        // A child that does not exist counts as height 0, so a sum covers only what the page
        // really has.
        const FrameId c = PageChild(id);
        return c ? FrameCalcSize(c, FrameSize{w, 0}).h : 0.0f;
    };
    const VnPageRecord record{kVnPageGuildRegister, 5, 500, 1};
    ASSERT_NE(Add(&record), 0u);
    ASSERT_EQ(VnGuildRegisterGetMode(m_page), uint32_t(kVnGuildRegModeForm));
    const FrameSize form = FrameCalcSize(m_page, FrameSize{1000, 0});
    EXPECT_GT(form.w, 100.0f);
    EXPECT_LT(form.w, 1000.0f) << "a width of its own, not all that is offered";
    const float formStack = h(kVnGuildRegChildForm, form.w) + h(kVnGuildRegChildFee, 0) + h(kVnGuildRegChildClose, 0);
    EXPECT_GT(h(kVnGuildRegChildForm, form.w), 2 * FrameGetFontHeight(m_page)) << "the name and tag fields";
    // A lower bound only, since the page may add gaps between its parts.
    EXPECT_GE(form.h, formStack) << "the form, the fee and the buttons";
    EXPECT_EQ(FrameCalcSize(m_page, FrameSize{200, 0}).w, 200.0f) << "never wider than offered";

    // The form has to go before the player joins, as joining while it is shown closes the vendor.
    // The new window has no page yet, and the page added after the join starts in the in-guild
    // mode.
    FrameDestroy(m_vendor);
    m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    JoinGuild(L"Lantern Keepers");
    ASSERT_NE(Add(&record), 0u);
    ASSERT_EQ(VnGuildRegisterGetMode(m_page), uint32_t(kVnGuildRegModeInGuild));
    PumpTexts();
    const FrameSize member = FrameCalcSize(m_page, FrameSize{1000, 0});
    EXPECT_GT(member.w, 100.0f);
    EXPECT_LT(member.w, 1000.0f);
    const float text = h(kVnGuildRegChildInGuild, member.w);
    EXPECT_GT(text, 0.0f);
    EXPECT_GE(member.h, text + h(kVnGuildRegChildClose, 0)) << "the in-guild text and the close button";
    EXPECT_LT(member.h, form.h) << "no form, fee or register button";
}

TEST_F(VnGuildTest, TheServicePageAnswersTheSizeOfWhatItShows) {
    const VnGuildServiceRecord record{{kVnPageGuildAddService, 5, 0, 1}, (1u << 1) | (1u << 3) | (1u << 12), 0};
    ASSERT_NE(Add(&record.head), 0u);
    const FrameSize s = FrameCalcSize(m_page, FrameSize{1000, 0});
    EXPECT_GT(s.w, 100.0f);
    EXPECT_LT(s.w, 1000.0f) << "a width of its own, not all that is offered";
    auto h = [this](uint32_t id, float w) {
        const FrameId c = PageChild(id);
        return c ? FrameCalcSize(c, FrameSize{w, 0}).h : 0.0f;
    };
    const float preview = h(kVnGuildServiceChildPreview, s.w);
    ASSERT_GT(preview, 0.0f);
    EXPECT_GE(s.h, h(kVnGuildServiceChildHelp, s.w) + preview + h(kVnGuildServiceChildBuy, 0))
        << "the help, the preview and the buttons";
    EXPECT_EQ(FrameCalcSize(m_page, FrameSize{200, 0}).w, 200.0f) << "never wider than offered";

    // Laid out at the size it answers, the page shows its preview and every offered row.
    FrameSetRect(m_page, FramePoint{0, 0}, s);
    // The rows and the preview are checked only after a step, when the new size has been laid out.
    Step(0.016f);
    EXPECT_TRUE(IsShown(kVnGuildServiceChildPreview));
    const FrameId list = CtlViewGetContent(PageChild(kVnGuildServiceChildList));
    ASSERT_NE(list, 0u);
    float rows = 0;
    for (uint32_t service : {1u, 3u, 12u}) {
        const FrameId row = FrameGetChild(list, service);
        ASSERT_NE(row, 0u) << service;
        rows += FrameCalcSize(row, FrameSize{s.w, 0}).h;
    }
    const FrameRect view = FrameGetClientRect(PageChild(kVnGuildServiceChildList));
    // One unit of tolerance absorbs rounding: rows of 90 still pass in a view of 89.
    EXPECT_GE(view.y2 - view.y1 + 1.0f, rows) << "the offered rows fit the list";
}

// ---- Faction ------------------------------------------------------------------------------------

TEST_F(VnGuildTest, TheBaseNameDropsTheDecorationAndKeepsTwentyCharacters) {
    // The third case shows that a bracket cuts the name only after a space. The fourth is cut by
    // length alone: ten letters, a space and nine more letters make 20.
    const struct {
        const wchar_t* raw;
        const wchar_t* base;
    } cases[] = {
        {L"Mira Vale (Ember)", L"Mira Vale"},
        {L"Mira Vale [Keeper] (x)", L"Mira Vale"},
        {L"Mira(Vale)", L"Mira(Vale)"}, // a parenthesis inside a word is the name's own
        {L"Abcdefghij Klmnopqrstuvwxyz", L"Abcdefghij Klmnopqrs"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        // One place more than the longest name, for the terminator.
        wchar_t out[kVnFactionNameMax + 1];
        VnFactionBaseName(c.raw, out);
        EXPECT_EQ(std::wstring(out), c.base) << c.raw;
    }
}

TEST_F(VnGuildTest, TheFactionFormAppearsAtFiveThousandPointsAndDonatesOnTheTypedName) {
    // The player's name carries a decoration on purpose: the page must ask for "Mira Vale" and
    // refuse the full name.
    vendorfeed::PlayerName(L"Mira Vale (Ember)");
    JoinGuild(L"Lantern Keepers");
    guildfeed::Faction(3, 0, 700);
    // One point below the limit, so the form is hidden but the same page can show it after a
    // single further point.
    vendorfeed::Points(1, 4999);
    const VnGuildFactionRecord record{{kVnPageGuildAdjustFaction, 5, 0, 1}, 0};
    ASSERT_NE(Add(&record.head), 0u);
    EXPECT_FALSE(IsShown(kVnFactionChildForm));
    EXPECT_FALSE(IsShown(kVnFactionChildDonate));
    EXPECT_TRUE(IsShown(kVnFactionChildTitle));
    Array<wchar_t> status;
    CtlTextMlGetSource(PageChild(kVnFactionChildStatus), &status);
    // Each parameter number is followed by its value: 1 is the guild's 700, 2 the player's 4999, 3
    // the needed 5000, 7 the base name and 8 the guild name. The final 0 ends the list.
    EXPECT_EQ(std::wstring(status.Data()),
              TextEncodeParams(1016, 1u, 700u, 2u, 4999u, 3u, 5000u, 7u, L"Mira Vale", 8u, L"Lantern Keepers", 0u))
        << "the some-points text with the guild's amount, the points and the confirmation word";

    vendorfeed::Points(1, 5000);
    uint32_t kind = 1;
    // This message carries the kind itself in the pointer argument, not the address of a value as
    // in Answer. Passing &kind would announce a meaningless kind.
    Broadcast(0x10000066, reinterpret_cast<const void*>(intptr_t(kind)));
    Step(0.016f);
    ASSERT_TRUE(IsShown(kVnFactionChildForm));
    ASSERT_TRUE(IsShown(kVnFactionChildDonate));
    EXPECT_FALSE(IsEnabled(kVnFactionChildDonate)) << "nothing typed yet";

    const FrameId edit = FrameGetChild(PageChild(kVnFactionChildForm), kVnFactionFormChildEdit);
    ASSERT_NE(edit, 0u);
    // The matching name comes last, so the button is left enabled for the click that follows. The
    // full decorated name and a name one letter short must both fail.
    const struct {
        const wchar_t* typed;
        bool match;
    } typing[] = {{L"Mira Vale (Ember)", false}, {L"Mira Val", false}, {L"Mira Vale", true}};
    for (const auto& t : typing) {
        Typed(edit, t.typed);
        Step(0.016f);
        EXPECT_EQ(IsEnabled(kVnFactionChildDonate), t.match) << t.typed;
    }
    Click(kVnFactionChildDonate);
    const std::vector<Words> sent = Requests(59);
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole list also fixes the request's length at four words, with the 5000 points
    // as the last.
    EXPECT_EQ(sent[0], (Words{59, 0, 0, 5000}));
    EXPECT_FALSE(IsEnabled(kVnFactionChildDonate)) << "pending";
    Click(kVnFactionChildDonate);
    // Still one request in total: the click made while the first donation was pending sent
    // nothing.
    EXPECT_EQ(Requests(59).size(), 1u);
    Answer(kVnPageGuildAddService, true); // another page's answer
    EXPECT_FALSE(IsEnabled(kVnFactionChildDonate));
    Answer(kVnPageGuildAdjustFaction, true);
    // The feed still reports 5000 points and the name is still typed, so the end of the pending
    // state is enough to enable the button.
    EXPECT_TRUE(IsEnabled(kVnFactionChildDonate));
}

// The vendor window sizes itself to its page: the faction page answers the height of what it
// shows (the form only once there are points enough) at a width of its own, not 0 x 0.
TEST_F(VnGuildTest, TheFactionPageAnswersTheSizeOfWhatItShows) {
    vendorfeed::PlayerName(L"Mira Vale");
    JoinGuild(L"Lantern Keepers");
    guildfeed::Faction(3, 0, 700);
    vendorfeed::Points(1, 4999);
    const VnGuildFactionRecord record{{kVnPageGuildAdjustFaction, 5, 0, 1}, 0};
    ASSERT_NE(Add(&record.head), 0u);
    const float line = FrameGetFontHeight(m_page);
    // Takes the frame itself, not a child id as in the other size tests; a frame of 0 again counts
    // as height 0.
    auto h = [](FrameId f, float w) { return f ? FrameCalcSize(f, FrameSize{w, 0}).h : 0.0f; };
    const FrameSize without = FrameCalcSize(m_page, FrameSize{1000, 0});
    EXPECT_GT(without.w, 100.0f);
    EXPECT_LT(without.w, 1000.0f) << "a width of its own, not all that is offered";
    // The two extra lines stand for the height around the button's text. The upper bound below
    // allows two lines more: with a line of 16 and a stack of 200, the page may answer 200 to 232.
    const float stacked = h(PageChild(kVnFactionChildStatus), without.w) + h(PageChild(kVnFactionChildTitle), without.w) +
                          2 * line + h(PageChild(kVnFactionChildClose), 0);
    // The frame adds its own margins around what the page answers.
    EXPECT_GE(without.h, stacked) << "status, title and the buttons, the form hidden";
    EXPECT_LE(without.h, stacked + 2 * line) << "status, title and the buttons, the form hidden";
    EXPECT_EQ(FrameCalcSize(m_page, FrameSize{200, 0}).w, 200.0f) << "never wider than offered";

    vendorfeed::Points(1, 5000);
    uint32_t kind = 1;
    // The points alone are not enough here: the page is told of the change by this message, with
    // the kind as the value.
    Broadcast(0x10000066, reinterpret_cast<const void*>(intptr_t(kind)));
    Step(0.016f);
    ASSERT_TRUE(IsShown(kVnFactionChildForm));
    const FrameSize with = FrameCalcSize(m_page, FrameSize{1000, 0});
    const float form = h(PageChild(kVnFactionChildForm), with.w);
    EXPECT_GT(form, 0.0f);
    EXPECT_GE(with.h, without.h + form) << "the form adds its own height";
    // The upper bound shows that the form is counted once and that the rest of the page keeps its
    // height, give or take two lines.
    EXPECT_LE(with.h, without.h + form + 2 * line) << "the form adds its own height";
}

TEST_F(VnGuildTest, AFactionRecordForAnUnknownFactionIsRefused) {
    const VnGuildFactionRecord record{{kVnPageGuildAdjustFaction, 5, 0, 1}, 2};
    // Called directly rather than through Add, because a refusal is the expected result and there
    // is no page to keep. The check registered in SetUp makes the vendor return 0.
    EXPECT_EQ(VnFrameAddPage(m_vendor, &record.head), 0u);
    // The check is also asked on its own, so a refusal by the window for some other reason would
    // not hide a wrong answer. Faction 2 is refused and 1 accepted; the tests above add pages with
    // 0.
    EXPECT_FALSE(VnGuildFactionAcceptRecord(&record.head));
    const VnGuildFactionRecord good{{kVnPageGuildAdjustFaction, 5, 0, 1}, 1};
    EXPECT_TRUE(VnGuildFactionAcceptRecord(&good.head));
}

} // namespace

} // namespace uivendor_vn_guild_test
