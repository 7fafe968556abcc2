// The friends list: local lists 3 and 4, the server's notices 38, 40 and 44 (given to the
// notice handler as posted records), moves and removals, slot reuse and the ignore test.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Evt/EvtApi.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcOps.h"

using namespace svctest;

namespace {

// Writes exactly the given number of 16-bit units, low byte first. A shorter string is padded with
// zeros; a longer one is cut without a terminator, so a 26-letter name in a field of 20 units
// arrives with no zero at all.
void Units(std::vector<uint8_t>& out, const std::wstring& s, size_t units) {
    for (size_t i = 0; i < units; ++i) {
        const uint16_t c = i < s.size() ? uint16_t(s[i]) : 0;
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
}
// Appends a 32-bit value, lowest byte first, as the notice records store it.
void Word(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Builds a posted record, a 12-byte header (code, zero, body size) and then the body, and passes
// it straight to the notice handler. No event queue runs, so the table has changed by the time
// this returns.
void Notice(uint32_t code, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> record;
    Word(record, code);
    Word(record, 0);
    Word(record, uint32_t(body.size()));
    record.insert(record.end(), body.begin(), body.end());
    uint32_t stop = 0;
    EvtMessage msg{0, 35, uint32_t(record.size()), &stop, nullptr};
    FriendOnNotice(&msg, record.data());
}
// A result notice of 88 bytes: two words, then the character name and the list name in 20 units
// each. Result 0 means success. The type then says what happens: 1 or 2 adds or moves the entry, 0
// removes it.
void Result(uint32_t result, uint32_t type, const std::wstring& character, const std::wstring& name) {
    std::vector<uint8_t> b;
    Word(b, result);
    Word(b, type);
    Units(b, character, 20);
    Units(b, name, 20);
    Notice(kGcEventFriend, b);
}
// Here the list name comes before the character name, the reverse of Result. Swapping the two
// would look up the wrong entry.
void Status(const std::wstring& name, const std::wstring& character, uint32_t status) {
    std::vector<uint8_t> b;
    Units(b, name, 20);
    Units(b, character, 20);
    Word(b, status);
    Notice(kGcEventNames, b);
}

class FriendTest : public SvcFixture {
protected:
    // The friends table outlives a single test, so it is emptied before and after each one;
    // otherwise slots and counts would carry over.
    void SetUp() override {
        SvcFixture::SetUp();
        SvcTestClearFriends();
        Rec().Watch(kUiFriendAdded, 0);
        Rec().Watch(kUiFriendFailed, 0);
        Rec().Watch(kUiFriendRemoved, 1);
        // The record carries the entry's type before the change, not the new one, so a move from
        // list 1 to list 2 is noted as 1. The name is copied while the broadcast runs.
        Rec().Watch(kUiFriendChanged, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            struct Changed {
                FriendEntry* entry;
                uint32_t type, status;
            };
            const auto* r = reinterpret_cast<const Changed*>(first);
            note.words = {r->type, r->status};
            note.text = r->entry->name;
        });
    }
    void TearDown() override {
        SvcTestClearFriends();
        SvcFixture::TearDown();
    }
};

TEST_F(FriendTest, LocalAddOfAListedNameReturnsItAndBroadcastsNothing) {
    // Null is the normal answer for a new name; the entry has to be fetched by name afterwards. A
    // pointer comes back only when the name is already listed.
    EXPECT_EQ(FriendAdd(L"Merrow", L"Merrow", 3), nullptr);
    EXPECT_EQ(Rec().Count(kUiFriendAdded), 1u);
    FriendEntry* e = FriendFindByName(L"Merrow");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, 1u);
    // The second argument, the list name, decides whether an entry exists. A different character
    // name neither makes a second entry nor causes a broadcast.
    EXPECT_EQ(FriendAdd(L"Other", L"Merrow", 3), e);
    EXPECT_EQ(Rec().Count(kUiFriendAdded), 1u);
    EXPECT_EQ(FriendCountOfType(3), 1u);
}

TEST_F(FriendTest, ServerNoticesAddMoveAndRemove) {
    Result(0, 1, L"Quill Ashdown", L"Quill");
    FriendEntry* e = FriendFindByName(L"Quill");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, kFriendStatusUnknown);
    EXPECT_EQ(FriendCountOfType(1), 1u);
    EXPECT_EQ(FriendFindByCharacterName(L"Quill Ashdown"), e);

    // The same name with another type moves the existing entry in place, so the pointer taken
    // above stays valid and shows the new type.
    Result(0, 2, L"Quill Ashdown", L"Quill");
    EXPECT_EQ(e->listType, 2u);
    EXPECT_EQ(Rec().Last(kUiFriendChanged).words[0], 1u);
    EXPECT_EQ(FriendCountOfType(1), 0u);
    EXPECT_EQ(FriendCountOfType(2), 1u);
    EXPECT_EQ(FriendIsIgnored(L"Quill Ashdown"), 1u);
    // The ignore test compares the character name with its case: the lower-case spelling does not
    // match.
    EXPECT_EQ(FriendIsIgnored(L"quill ashdown"), 0u);

    // Status 9 leaves the entry at unknown, yet the character name in the same notice is still
    // taken over. The ignore test follows the new name at once.
    Status(L"Quill", L"Quill Renamed", 9);
    EXPECT_EQ(e->status, kFriendStatusUnknown);
    EXPECT_EQ(FriendFindByCharacterName(L"Quill Ashdown"), nullptr);
    EXPECT_EQ(FriendIsIgnored(L"Quill Renamed"), 1u);

    // The slot is saved first, since the entry must not be read once it has been removed.
    const uint32_t slot = e->index;
    Result(0, 0, L"", L"Quill");
    EXPECT_EQ(FriendFindByName(L"Quill"), nullptr);
    EXPECT_EQ(Rec().Last(kUiFriendRemoved).words[0], slot);
    EXPECT_EQ(FriendCountOfType(2), 0u);
}

TEST_F(FriendTest, UnlistedNoChangeNoticeIsIgnoredAndFailuresBroadcast) {
    SvcLog log;
    // A success notice with type 7 for an unlisted name adds nothing and is logged. Type 0 for an
    // unlisted name is passed over without a broadcast, and a result other than 0 raises the
    // failure broadcast without touching the table.
    Result(0, 7, L"Vess", L"Vess");
    EXPECT_EQ(FriendFindByName(L"Vess"), nullptr);
    EXPECT_EQ(log.Problems(L"not listed"), 1u);
    Result(0, 0, L"Vess", L"Vess");
    EXPECT_EQ(Rec().Count(kUiFriendAdded), 0u);
    Result(5, 1, L"Vess", L"Vess");
    EXPECT_EQ(Rec().Count(kUiFriendFailed), 1u);
    EXPECT_EQ(FriendFindByName(L"Vess"), nullptr);
    // A short record is refused.
    Notice(kGcEventFriend, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(log.Problems(L"record too short"), 1u);
}

TEST_F(FriendTest, NamesAreCutAndTerminated) {
    // Units sends the first 20 letters, A to T, without a terminator. The entry keeps 19 of them,
    // A to S, and ends with a zero, so the lookup uses the name cut after s.
    Result(0, 1, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ", L"abcdefghijklmnopqrstuvwxyz");
    FriendEntry* e = FriendFindByName(L"abcdefghijklmnopqrs");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::wstring(e->characterName), L"ABCDEFGHIJKLMNOPQRS");
}

// (The requests of the server lists are tested against the account peer, FriendPeerTest.)
TEST_F(FriendTest, RemovingLocalEntriesFreesSlotsForReuse) {
    FriendAdd(L"A", L"A", 3);
    FriendAdd(L"B", L"B", 4);
    FriendAdd(L"C", L"C", 3);
    const uint32_t slotA = FriendFindByName(L"A")->index, slotB = FriendFindByName(L"B")->index;
    // B is freed before A, so D takes A's slot and E takes B's.
    FriendRemove(slotB);
    EXPECT_EQ(FriendFindByName(L"B"), nullptr);
    EXPECT_EQ(Rec().Last(kUiFriendRemoved).words[0], slotB);
    FriendRemove(slotA);
    // Freed slots are reused last-freed first.
    FriendAdd(L"D", L"D", 4);
    EXPECT_EQ(FriendFindByName(L"D")->index, slotA);
    FriendAdd(L"E", L"E", 4);
    EXPECT_EQ(FriendFindByName(L"E")->index, slotB);
    // The cursor starts at 0 and FriendNext moves it on until it returns null. C, D and E remain,
    // which makes 3.
    uint32_t cursor = 0, seen = 0;
    while (FriendNext(&cursor)) ++seen;
    EXPECT_EQ(seen, 3u);
    FriendClear();
    EXPECT_EQ(FriendGetMyStatus(), kFriendStatusUnknown);
    EXPECT_EQ(FriendCountOfType(4), 0u);
}

} // namespace
