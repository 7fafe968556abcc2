// The friends window in the UI harness against the friends service (its table filled directly
// before the window opens, its notices given to its own handler while it is open): contacts in
// their groups sorted by name, contacts left out for values out of range, the move from online
// to offline (and the loss of the whisper), the add edits with the typed name normalised, the
// limits, the busy notification, the expanded bits, the re-authentication panel and the own
// name in the status header.
#include "tests/UiSocial/ItemFeed.h"
#include "tests/UiSocial/SocialFeed.h"
#include "tests/support/UiHarness.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Social/GmFriendsList.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> g_whispers;

// A frame that records the whisper broadcasts.
intptr_t WhisperListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) FrameSubscribe(msg->frame, kFriendsMsgWhisper);
    if (msg->code == kFriendsMsgWhisper && wparam) g_whispers.push_back(*reinterpret_cast<const wchar_t* const*>(wparam));
    return FrameDefaultProc(msg, wparam, lparam);
}

uint32_t g_connected = 1;
uint32_t Connected() { return g_connected; }

class GmFriendsListTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n8 %str1%\n486 Online\n487 Offline\n488 Ignored\n489 %str1% (%str2%)\n490 Status\n"
               "491 Busy\n492 Away\n493 Offline\n494 Online\n495 busy\n496 away\n497 Add a friend\n498 Ignore a player\n"
               "439 Befriend %str1%\n440 Remove %str1%\n441 Ignore %str1%\n442 Remove %str1%\n443 Whisper %str1%\n"
               "59771 Kept\n59772 Also kept\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        FriendClear();
        GmFriendsExpandedReset();
        g_connected = 1;
        g_whispers.clear();
        GmFriendsSetConnectedQuery(&Connected);
        socialfeed::CaptureSends(true);
        Create(&WhisperListenerProc, 0, 900);
    }
    void TearDown() override {
        socialfeed::CaptureSends(false);
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        GmFriendsSetConnectedQuery(nullptr);
        FriendClear();
        UiHarness::TearDown();
    }
    FrameId Open() {
        m_window = CreateAt(&GmFriendsProc, FrameRect{100, 100, 500, 700}, 0, 31, 0, L"Friends");
        Settle();
        return m_window;
    }
    void Close() {
        FrameDestroy(m_window);
        m_window = 0;
    }
    void Settle() {
        PumpTexts();
        Step(0.016f);
    }
    FrameId Rows() const {
        const FrameId list = FrameGetChild(m_window, kFriendsChildList);
        return list ? CtlViewGetContent(FrameGetChild(list, 0)) : 0;
    }
    FrameId Group(uint32_t g) const { return FrameGetChild(Rows(), kFriendsRowGroupFirst + g); }
    FrameId GroupRow(uint32_t g, uint32_t row) const { return FrameGetChild(FrameGetChild(Group(g), 0), row); }
    // The contacts of a group in display order, by name.
    std::vector<std::wstring> Names(uint32_t g) const {
        std::vector<std::wstring> out;
        const FrameId contacts = GroupRow(g, kFriendsGroupRowContacts);
        FrameId row = 0;
        uint32_t id = 0;
        for (CtlFrameListFindFrame(contacts, kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(contacts, kCtlFrameListFindNext, id, &row, &id)) {
            const FriendEntry* e = FriendGet(id);
            out.push_back(e ? std::wstring(e->name) : L"?");
        }
        return out;
    }
    FrameId Contact(uint32_t g, const wchar_t* name) const {
        const FriendEntry* e = FriendFindByName(name);
        return e ? FrameGetChild(GroupRow(g, kFriendsGroupRowContacts), e->index) : 0;
    }
    static std::wstring Shown(FrameId text) {
        Array<wchar_t> out;
        CtlTextGetText(text, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    void DoubleClickOn(FrameId f) {
        HoverOn(f);
        Press(0, 1);
        Release(0);
        Settle();
    }
    void TypeInto(FrameId edit, const std::wstring& text) {
        ClickOn(edit);
        TypeText(text);
        PressKey(kCtlKeyEnter);
        Settle();
    }
    // The status notice of the account server for a listed name.
    static void StatusNotice(const std::wstring& name, uint32_t status);

    FrameId m_window = 0;
};

void Units(std::vector<uint8_t>& out, const std::wstring& s, size_t units) {
    for (size_t i = 0; i < units; ++i) {
        const uint16_t c = i < s.size() ? uint16_t(s[i]) : 0;
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
}
void Word(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void GmFriendsListTest::StatusNotice(const std::wstring& name, uint32_t status) {
    std::vector<uint8_t> body;
    Units(body, name, 20);
    Units(body, name, 20);
    Word(body, status);
    std::vector<uint8_t> record;
    Word(record, 44);
    Word(record, 0);
    Word(record, uint32_t(body.size()));
    record.insert(record.end(), body.begin(), body.end());
    uint32_t stop = 0;
    EvtMessage msg{0, 35, uint32_t(record.size()), &stop, nullptr};
    FriendOnNotice(&msg, record.data());
}

TEST_F(GmFriendsListTest, ContactsInTheirGroupsSortedByName) {
    struct Case {
        uint32_t type, status;
        const wchar_t* name;
        uint32_t group; // kFriendGroupNone: left out
    } cases[] = {
        {1, 1, L"Wren", 0},  {1, 3, L"Abel", 0},  {1, 2, L"Mora", 0},  {1, 0, L"Cato", 1}, {1, 4, L"Bram", 1},
        {2, 1, L"Zed", 2},   {2, 0, L"Ilse", 2},  {3, 1, L"Oda", 3},   {4, 0, L"Pim", 4},
        {0, 1, L"Nul", kFriendGroupNone}, {1, 9, L"Odd", kFriendGroupNone},
    };
    for (const Case& c : cases) FriendTableAdd(c.type, c.status, c.name, c.name);
    for (const Case& c : cases) EXPECT_EQ(GmFriendsGroupOf(FriendFindByName(c.name)), c.group) << c.name;
    Open();
    EXPECT_EQ(Names(0), (std::vector<std::wstring>{L"Abel", L"Mora", L"Wren"}));
    EXPECT_EQ(Names(1), (std::vector<std::wstring>{L"Bram", L"Cato"}));
    EXPECT_EQ(Names(2), (std::vector<std::wstring>{L"Ilse", L"Zed"}));
    EXPECT_EQ(Names(3), (std::vector<std::wstring>{L"Oda"}));
    EXPECT_EQ(Names(4), (std::vector<std::wstring>{L"Pim"}));
    EXPECT_EQ(Shown(FrameGetChild(Contact(0, L"Mora"), kFriendsEntryChildStatus)), L"away");
    EXPECT_EQ(Shown(FrameGetChild(Contact(0, L"Abel"), kFriendsEntryChildStatus)), L"busy");
    EXPECT_EQ(Shown(FrameGetChild(Contact(0, L"Wren"), kFriendsEntryChildName)), L"Wren");
}

TEST_F(GmFriendsListTest, NameWithDifferentCharacterNameAndEmptyGroupsHidden) {
    FriendTableAdd(1, 1, L"Alder", L"Sir Alder");
    Open();
    EXPECT_EQ(Shown(FrameGetChild(Contact(0, L"Alder"), kFriendsEntryChildName)), L"Alder (Sir Alder)");
    EXPECT_TRUE(FrameIsShown(Group(0))) << "contacts";
    EXPECT_FALSE(FrameIsShown(Group(1))) << "empty, no add edit";
    EXPECT_TRUE(FrameIsShown(Group(2))) << "the ignore edit is enabled";
    EXPECT_FALSE(FrameIsShown(Group(3)));
}

TEST_F(GmFriendsListTest, OnlineToOfflineMovesGroupAndLosesWhisper) {
    FriendTableAdd(1, 1, L"Wren", L"Wren");
    Open();
    DoubleClickOn(Contact(0, L"Wren"));
    EXPECT_EQ(g_whispers, (std::vector<std::wstring>{L"Wren"}));

    StatusNotice(L"Wren", 0);
    Settle();
    EXPECT_TRUE(Names(0).empty());
    EXPECT_EQ(Names(1), (std::vector<std::wstring>{L"Wren"}));
    EXPECT_TRUE(FrameIsShown(Group(1)));
    DoubleClickOn(Contact(1, L"Wren"));
    EXPECT_EQ(g_whispers.size(), 1u) << "no whisper from the offline group";
}

TEST_F(GmFriendsListTest, TypedNameIsNormalisedAndMovesTheListedContact) {
    FriendTableAdd(3, 1, L"John Smith", L"John Smith");
    Open();
    const FrameId edit = GroupRow(0, kFriendsGroupRowAddFriend);
    ASSERT_NE(edit, 0u);
    TypeInto(edit, L"  jOHN   smith ");
    // The kept contact of that name is moved to the friends: the service asks the server and
    // drops it from its own list.
    EXPECT_TRUE(Names(3).empty());
    EXPECT_EQ(FriendFindByName(L"John Smith"), nullptr);
}

TEST_F(GmFriendsListTest, UnsentRequestKeepsTheEditBusyDisablesUntilTheNextChange) {
    FriendTableAdd(1, 1, L"Wren", L"Wren");
    g_connected = 0;
    Open();
    EXPECT_EQ(FrameGetChild(m_window, kFriendsChildList), 0u);
    EXPECT_NE(FrameGetChild(m_window, kFriendsChildReauth), 0u);
    g_connected = 1;
    const uint32_t in = 1;
    PostEvent(43, 0, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&in), reinterpret_cast<const uint8_t*>(&in) + 4));
    Settle();
    ASSERT_NE(FrameGetChild(m_window, kFriendsChildList), 0u);
    EXPECT_EQ(FrameGetChild(m_window, kFriendsChildReauth), 0u);

    const FrameId edit = GroupRow(0, kFriendsGroupRowAddFriend);
    g_connected = 0;
    TypeInto(edit, L"mira");
    wchar_t kept[32] = {};
    CtlEditGetText(edit, 32, kept);
    EXPECT_EQ(std::wstring(kept), L"mira") << "not sent: the edit stays as it was";
    EXPECT_TRUE(FrameIsEnabled(edit));

    Broadcast(0x10000086, nullptr);
    Settle();
    EXPECT_FALSE(FrameIsEnabled(edit));
    EXPECT_FALSE(FrameIsEnabled(GroupRow(2, kFriendsGroupRowAddIgnore)));
    StatusNotice(L"Wren", 2);
    Settle();
    EXPECT_TRUE(FrameIsEnabled(edit));
    CtlEditGetText(edit, 32, kept);
    EXPECT_EQ(std::wstring(kept), L"") << "emptied on the change";
}

TEST_F(GmFriendsListTest, FriendLimitDisablesTheEditRemovingOneEnablesIt) {
    for (uint32_t i = 0; i < kFriendsFriendLimit; ++i) FriendTableAdd(1, 0, (L"F" + std::to_wstring(1000 + i)).c_str(), L"");
    Open();
    const FrameId edit = GroupRow(0, kFriendsGroupRowAddFriend);
    EXPECT_FALSE(FrameIsEnabled(edit));
    EXPECT_EQ(Names(1).size(), size_t(kFriendsFriendLimit));
    const FriendEntry* first = FriendFindByName(L"F1000");
    ASSERT_NE(first, nullptr);
    const uint32_t slot = first->index;
    FriendTableRemove(slot);
    const uint32_t record[1] = {slot};
    Broadcast(0x10000087, record);
    Settle();
    EXPECT_TRUE(FrameIsEnabled(edit));
    EXPECT_EQ(Names(1).size(), size_t(kFriendsFriendLimit - 1));
}

TEST_F(GmFriendsListTest, CollapsedGroupStaysCollapsedAfterReopening) {
    FriendTableAdd(2, 0, L"Zed", L"Zed");
    Open();
    const FrameId header = GroupRow(2, kFriendsGroupRowHeader);
    FrameNotify(header, 6, 0, 0);
    Settle();
    EXPECT_EQ(GmFriendsExpanded() & 4u, 0u);
    EXPECT_FALSE(FrameIsShown(GroupRow(2, kFriendsGroupRowContacts)));
    Close();
    Open();
    EXPECT_FALSE(FrameIsShown(GroupRow(2, kFriendsGroupRowContacts)));
    EXPECT_TRUE(FrameIsShown(GroupRow(0, kFriendsGroupRowContacts)) || Names(0).empty());
}

// The own-status header shows the player's display name, a coded text as the server sends it;
// a name that is no coded text leaves the header empty rather than showing its code units.
TEST_F(GmFriendsListTest, OwnStatusHeaderShowsTheCodedDisplayName) {
    struct Case {
        const char* what;
        bool coded;
        std::wstring shown;
    } cases[] = {{"coded", true, L"Ilvara Wend"}, {"raw", false, L""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        itemfeed::Player(6, 1);
        itemfeed::PlayerName(6, L"Ilvara Wend");
        if (!c.coded) CharCliPlayerAt(6, "test")->displayName = L"Ilvara Wend";
        Open();
        const FrameId name = FrameGetChild(FrameGetChild(Rows(), kFriendsRowStatus), kFriendsStatusChildName);
        ASSERT_NE(name, 0u);
        EXPECT_EQ(Shown(name), c.shown);
        Close();
    }
}

TEST(GmFriendsStatusTable, EntriesAndStatusesMapBothWays) {
    const uint32_t statuses[4] = {1, 3, 2, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(GmFriendsStatusOfEntry(i), statuses[i]);
        EXPECT_EQ(GmFriendsEntryOfStatus(statuses[i]), i);
    }
}

} // namespace
