// The character selection screen against a scripted account: the rows it hands the pre-game
// scene and the selector in saved, name and kind order, the saved order's repair, the buttons
// by slot count and selection, play (at once, through the select request, the rename dialog or
// the error dialog), deletion that keeps the other characters' positions, renames, and the
// refresh on more slots.
#include "Ui/Char/UiChSelect.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Controls/CtlDropList.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/UiGame.h"
#include "tests/UiChar/UiChSupport.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/HvWorldForms.h"

#include <gtest/gtest.h>

using namespace uich;

namespace {

class UiChSelectTest : public Fixture {
protected:
    FrameId Screen() {
        screen = Create(&UiChSelectProc, 128, 1, 0, nullptr, owner);
        FrameSetRect(screen, FramePoint{0, 0}, FrameSize{1024, 768});
        Step(0.016f);
        return screen;
    }
    FrameId Child(uint32_t id) const { return FrameGetChild(screen, id); }
    static std::vector<std::vector<uint8_t>> Writes() { return Acct().writes; }
    static GcCharacterSummary Deleted(const std::wstring& name) {
        GcCharacterSummary* s = Find(name);
        s->state = 3600;
        return *s;
    }
    // The answer record of events 33 and 35: result, then the name.
    static std::vector<uint8_t> AnswerBytes(int32_t result, const std::wstring& name, uint32_t size) {
        std::vector<uint8_t> b(size, 0);
        std::memcpy(b.data(), &result, 4);
        for (size_t i = 0; i < name.size() && i < 19; ++i) {
            const uint16_t c = uint16_t(name[i]);
            std::memcpy(b.data() + 4 + 2 * i, &c, 2);
        }
        return b;
    }

    FrameId screen = 0;
};

TEST_F(UiChSelectTest, AccountWithoutCharactersGoesStraightToCreation) {
    Screen();
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"", L""}));
    ASSERT_EQ(OwnedOf(8).size(), 1u);
    EXPECT_EQ(OwnedOf(8)[0].word, 0);
    EXPECT_TRUE(Shown(Child(kUiChSelChildPlayNoChar)));
    EXPECT_FALSE(Shown(Child(kUiChSelChildPlay)));
    EXPECT_FALSE(Enabled(Child(kUiChSelChildPlayNoChar)));
    EXPECT_TRUE(Enabled(Child(kUiChSelChildCreateNoChar)));
    EXPECT_FALSE(Enabled(Child(kUiChSelChildDelete)));
    EXPECT_TRUE(Enabled(Child(kUiChSelChildLogout)));
}

TEST_F(UiChSelectTest, FullSlotsDisableCreationUntilADeletion) {
    AddCharacter(L"Brannoc");
    AddCharacter(L"Aelis Tor");
    Acct().current = L"Brannoc";
    Screen();
    EXPECT_TRUE(OwnedOf(8).empty());
    // The current character is selected; both create buttons are disabled with two of two.
    ASSERT_FALSE(OwnedOf(15).empty());
    EXPECT_EQ(OwnedOf(15).back().name, L"Brannoc");
    EXPECT_TRUE(Shown(Child(kUiChSelChildPlay)));
    EXPECT_FALSE(Enabled(Child(kUiChSelChildCreate)));
    EXPECT_FALSE(Enabled(Child(kUiChSelChildCreateNoChar)));
    EXPECT_TRUE(Enabled(Child(kUiChSelChildDelete)));
    // Delete through the dialog: typed name, request, answer.
    Press(Child(kUiChSelChildDelete));
    const FrameId dialog = Child(kUiChSelChildDeleteDialog);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(Enabled(screen));
    TypeInto(FrameGetChild(dialog, kUiChDeleteChildEdit), L"brannoc");
    Press(FrameGetChild(dialog, kUiChDeleteChildDelete));
    EXPECT_EQ(Acct().calls, std::vector<std::wstring>{L"delete Brannoc"});
    EXPECT_EQ(Child(kUiChSelChildDeleteDialog), 0u);
    EXPECT_FALSE(Enabled(screen)); // disabled until the answer
    ASSERT_NE(Child(kUiChSelChildDeleteWait), 0u);
    Deleted(L"Brannoc");
    PostEvent(kGcEventCharacterDeleted, 0, AnswerBytes(0, L"Brannoc", 44));
    EXPECT_TRUE(Enabled(screen));
    EXPECT_EQ(Child(kUiChSelChildDeleteWait), 0u);
    ASSERT_EQ(OwnedOf(10).size(), 1u);
    EXPECT_EQ(OwnedOf(10)[0].name, L"Brannoc");
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Aelis Tor", L""}));
    EXPECT_TRUE(Enabled(Child(kUiChSelChildCreate)));
    EXPECT_TRUE(Enabled(Child(kUiChSelChildCreateNoChar)));
}

TEST_F(UiChSelectTest, KindOrderPutsVersusCharactersFirstInNameOrder) {
    AddCharacter(L"Corrin", 0);
    AddCharacter(L"Zeph", 1);
    AddCharacter(L"Arro", 0);
    AddCharacter(L"Milo", 1);
    Acct().extraSlots = 3;
    Acct().sortOrder = kUiChSortKind;
    Screen();
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Milo", L"Zeph", L"Arro", L"Corrin", L""}));
    EXPECT_TRUE(Writes().empty()); // the saved order is left alone in this mode
    // Choosing the name order stores the preference and rebuilds.
    FrameNotify(FrameGetChild(Child(kUiChSelChildSort), 0), 6, 1, 0);
    EXPECT_EQ(Acct().sortOrder, 1u);
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Arro", L"Corrin", L"Milo", L"Zeph", L""}));
}

TEST_F(UiChSelectTest, SavedOrderIsAppliedAndRepairedWhenItDoesNotFit) {
    struct Case {
        const char* what;
        bool stored;
        std::vector<uint8_t> saved;
        std::vector<std::wstring> rows;
        std::vector<uint8_t> written; // empty: nothing written
    };
    const Case cases[] = {
        {"as stored", true, {3, 1, 2}, {L"Bel", L"Cyr", L"Ana", L""}, {}},
        {"a repeated byte", true, {1, 1, 2}, {L"Ana", L"Cyr", L"Bel", L""}, {1, 3, 2}},
        {"longer than the rows", true, {2, 1, 3, 9, 4, 4, 4}, {L"Bel", L"Ana", L"Cyr", L""}, {2, 1, 3}},
        {"out of range and zero-free garbage", true, {0xFF, 0x80, 0x41}, {L"Ana", L"Bel", L"Cyr", L""}, {1, 2, 3}},
        {"shorter than the characters", true, {4}, {L"Bel", L"Cyr", L"", L"Ana"}, {4, 1, 2}},
        {"none stored", false, {}, {L"Ana", L"Bel", L"Cyr", L""}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Acct() = Account{};
        Owned().clear();
        AddCharacter(L"Cyr");
        AddCharacter(L"Ana");
        AddCharacter(L"Bel");
        Acct().extraSlots = 2;
        if (c.stored) SetSlotOrder(c.saved);
        const FrameId s = Screen();
        EXPECT_EQ(Rows(), c.rows);
        if (c.written.empty()) {
            EXPECT_TRUE(Writes().empty());
        } else {
            ASSERT_EQ(Writes().size(), 1u);
            EXPECT_EQ(Writes()[0], c.written);
        }
        FrameDestroy(s);
        Step(0.016f);
    }
}

TEST_F(UiChSelectTest, SlotOrderTextKeepsItsTerminator) {
    std::vector<UiChRow> rows(3);
    for (uint32_t i = 0; i < 3; ++i) {
        std::memset(&rows[i], 0, sizeof rows[i]);
        rows[i].summary.name[0] = wchar_t(L'A' + i);
        rows[i].position = int32_t(2 - i);
    }
    std::vector<wchar_t> text = UiChSlotOrderText(rows); // n = 3: 6 bytes
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(Bytes(text.data()), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(text.back(), 0);
    rows[2].summary.name[0] = 0; // stops at the first empty row; n = 3 still
    EXPECT_EQ(Bytes(UiChSlotOrderText(rows).data()), (std::vector<uint8_t>{3, 2}));
    rows.pop_back(); // n = 2: 4 bytes
    text = UiChSlotOrderText(rows);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text.back(), 0);
}

TEST_F(UiChSelectTest, DeletingKeepsTheOtherPositionsAndFreesItsSlot) {
    AddCharacter(L"Ana");
    AddCharacter(L"Bel");
    AddCharacter(L"Cyr");
    Acct().extraSlots = 2;
    SetSlotOrder({1, 2, 3});
    Screen();
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Ana", L"Bel", L"Cyr", L""}));
    FrameSend(screen, 72, reinterpret_cast<intptr_t>(L"Bel"), 0);
    Press(Child(kUiChSelChildDelete));
    FrameNotify(Child(kUiChSelChildDeleteDialog), 6, reinterpret_cast<intptr_t>(L"Bel"), 0);
    FrameDestroy(Child(kUiChSelChildDeleteDialog));
    Deleted(L"Bel");
    PostEvent(kGcEventCharacterDeleted, 0, AnswerBytes(0, L"Bel", 44));
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Ana", L"", L"Cyr", L""}));
    ASSERT_FALSE(Writes().empty());
    EXPECT_EQ(Writes().back(), (std::vector<uint8_t>{1, 3}));
}

TEST_F(UiChSelectTest, DeletionRefusedOrCancelledChangesNothing) {
    AddCharacter(L"Ana");
    AddCharacter(L"Bel");
    Acct().current = L"Ana";
    Screen();
    Press(Child(kUiChSelChildDelete));
    FrameNotify(Child(kUiChSelChildDeleteDialog), 6, reinterpret_cast<intptr_t>(L"Ana"), 0);
    FrameDestroy(Child(kUiChSelChildDeleteDialog));
    FrameNotify(Child(kUiChSelChildDeleteWait), 7, 0, 0);
    EXPECT_EQ(Acct().calls.back(), L"cancel 12");
    PostEvent(kGcEventCharacterDeleted, 0, AnswerBytes(1, L"Ana", 44));
    EXPECT_TRUE(Enabled(screen));
    EXPECT_EQ(Child(kUiChSelChildError), 0u);
    Press(Child(kUiChSelChildDelete));
    FrameNotify(Child(kUiChSelChildDeleteDialog), 6, reinterpret_cast<intptr_t>(L"Ana"), 0);
    FrameDestroy(Child(kUiChSelChildDeleteDialog));
    PostEvent(kGcEventCharacterDeleted, 0, AnswerBytes(30, L"Ana", 44));
    EXPECT_TRUE(Enabled(screen));
    EXPECT_NE(Child(kUiChSelChildError), 0u);
    EXPECT_TRUE(OwnedOf(10).empty());
    // An answer nobody waits for is ignored.
    PostEvent(kGcEventCharacterDeleted, 0, AnswerBytes(0, L"Ana", 44));
    EXPECT_TRUE(OwnedOf(10).empty());
}

TEST_F(UiChSelectTest, PlayEntersAtOnceOrAsksTheServerFirst) {
    AddCharacter(L"Ana");
    AddCharacter(L"Bel").key[0] = 0xBE; // the two keys differ
    Acct().current = L"Ana";
    Screen();
    // The current character enters at once with the chosen online status (item 0: value 1).
    Press(Child(kUiChSelChildPlay));
    ASSERT_EQ(OwnedOf(14).size(), 1u);
    const UiChEnterGame e = OwnedOf(14)[0].enter;
    EXPECT_EQ(Bounded(e.name, 20), L"Ana");
    EXPECT_EQ(e.status, 1u);
    EXPECT_EQ(e.length, Find(L"Ana")->appearanceLength);
    EXPECT_EQ(std::memcmp(e.data, Find(L"Ana")->appearance, e.length), 0);
    EXPECT_EQ(std::memcmp(e.key, Find(L"Ana")->key, 16), 0);
    EXPECT_TRUE(Acct().calls.empty());
    // The game connection is told the character's key and name before the entry.
    ASSERT_EQ(Acct().playing.size(), 1u);
    EXPECT_EQ(Acct().playing[0].first, L"Ana");
    EXPECT_EQ(Acct().playing[0].second, std::vector<uint8_t>(Find(L"Ana")->key, Find(L"Ana")->key + 16));
    // Another character: the select request behind the wait dialog, which can cancel it.
    FrameSend(screen, 72, reinterpret_cast<intptr_t>(L"Bel"), 0);
    Press(Child(kUiChSelChildPlay));
    EXPECT_EQ(Acct().calls, std::vector<std::wstring>{L"select Bel"});
    EXPECT_EQ(Acct().playing.size(), 1u);
    EXPECT_FALSE(Enabled(screen));
    ASSERT_NE(Child(kUiChSelChildPlayWait), 0u);
    FrameNotify(Child(kUiChSelChildPlayWait), 7, 0, 0);
    EXPECT_EQ(Acct().calls.back(), L"cancel 17");
    PostEvent(kGcEventCharacterSelected, 0, AnswerBytes(1, L"Bel", 88));
    EXPECT_TRUE(Enabled(screen));
    EXPECT_EQ(OwnedOf(14).size(), 1u);
    // Again, accepted: enters with the selected character.
    Press(Child(kUiChSelChildPlay));
    Acct().current = L"Bel";
    PostEvent(kGcEventCharacterSelected, 0, AnswerBytes(0, L"Bel", 88));
    ASSERT_EQ(OwnedOf(14).size(), 2u);
    EXPECT_EQ(Bounded(OwnedOf(14)[1].enter.name, 20), L"Bel");
    ASSERT_EQ(Acct().playing.size(), 2u);
    EXPECT_EQ(Acct().playing[1].first, L"Bel");
    EXPECT_EQ(Acct().playing[1].second, std::vector<uint8_t>(Find(L"Bel")->key, Find(L"Bel")->key + 16));
    // Refused: the error dialog.
    FrameSend(screen, 72, reinterpret_cast<intptr_t>(L"Ana"), 0);
    Press(Child(kUiChSelChildPlay));
    PostEvent(kGcEventCharacterSelected, 0, AnswerBytes(7, L"Ana", 88));
    EXPECT_NE(Child(kUiChSelChildError), 0u);
    EXPECT_EQ(OwnedOf(14).size(), 2u);
}

std::vector<std::wstring> g_logLines;
void KeepLogLine(int, const wchar_t* text) { g_logLines.push_back(text ? text : L""); }

// Character creation makes the created character current while the selection screen lies hidden
// behind it: the answer is the creation's, and the screen neither enters, nor changes, nor logs it.
TEST_F(UiChSelectTest, AnAnswerToAnotherScreensRequestIsLeftAlone) {
    AddCharacter(L"Ana");
    Acct().current = L"Ana";
    Screen();
    FrameShow(screen, 0);
    g_logLines.clear();
    LogAddSink(&KeepLogLine);
    PostEvent(kGcEventCharacterSelected, 0, AnswerBytes(0, L"Cara", 88));
    PostEvent(kGcEventCharacterDeleted, 0, AnswerBytes(0, L"Cara", 88));
    LogRemoveSink(&KeepLogLine);
    EXPECT_TRUE(OwnedOf(14).empty());
    EXPECT_EQ(Child(kUiChSelChildError), 0u);
    EXPECT_TRUE(Enabled(screen));
    for (const std::wstring& line : g_logLines)
        EXPECT_EQ(line.find(L"UiChSelect"), std::wstring::npos) << std::string(line.begin(), line.end());
}

TEST_F(UiChSelectTest, StatusCodesOpenTheRenameDialogOrTheErrorInsteadOfPlaying) {
    AddCharacter(L"Ana", 0, kUiChStatusRename);
    AddCharacter(L"Bel", 0, 45);
    Screen();
    FrameSend(screen, 71, reinterpret_cast<intptr_t>(L"Ana"), 0);
    EXPECT_NE(Child(kUiChSelChildRenameDialog), 0u);
    EXPECT_FALSE(Enabled(screen));
    FrameDestroy(Child(kUiChSelChildRenameDialog));
    EXPECT_TRUE(Enabled(screen));
    FrameSend(screen, 71, reinterpret_cast<intptr_t>(L"Bel"), 0);
    EXPECT_NE(Child(kUiChSelChildError), 0u);
    EXPECT_TRUE(Acct().calls.empty());
    EXPECT_TRUE(OwnedOf(14).empty());
    // Message 71 selects without notification 15.
    for (const Notice& n : OwnedOf(15)) EXPECT_NE(n.name, L"Bel");
}

TEST_F(UiChSelectTest, ACharacterGoneFromTheListIsNotPlayed) {
    AddCharacter(L"Ana");
    AddCharacter(L"Bel");
    Screen();
    FrameSend(screen, 72, reinterpret_cast<intptr_t>(L"Bel"), 0);
    Acct().list.pop_back();
    const size_t rebuilds = OwnedOf(9).size();
    Press(Child(kUiChSelChildPlay));
    EXPECT_TRUE(Acct().calls.empty());
    EXPECT_TRUE(OwnedOf(14).empty());
    EXPECT_EQ(OwnedOf(9).size(), rebuilds + 1);
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Ana", L""}));
    EXPECT_GE(LogCount(L"UiChSelect"), 1u);
}

TEST_F(UiChSelectTest, OutOfRangeStatusFromTheListEntersAsZero) {
    AddCharacter(L"Ana");
    Acct().current = L"Ana";
    Screen();
    CtlDropListSetItemData(Child(kUiChSelChildStatus), 0, 9);
    Press(Child(kUiChSelChildPlay));
    ASSERT_EQ(OwnedOf(14).size(), 1u);
    EXPECT_EQ(OwnedOf(14)[0].enter.status, 0u);
}

TEST_F(UiChSelectTest, ServerDataIsBoundedAndDeletedEntriesHidden) {
    GcCharacterSummary& longName = AddCharacter(L"Abcdefghijklmnopqrs");
    for (wchar_t& c : longName.name) c = L'Q'; // no terminator in 20 characters
    AddCharacter(L"Gone").state = 3600;
    AddCharacter(L"Odd").state = 7;
    AddCharacter(L"Ana");
    Acct().extraSlots = 60000;
    Screen();
    const std::vector<std::wstring> rows = Rows();
    ASSERT_EQ(rows.size(), kUiChMaxSlots);
    EXPECT_EQ(rows[0], L"Ana");
    EXPECT_EQ(rows[1], std::wstring(19, L'Q'));
    EXPECT_EQ(rows[2], L"");
    EXPECT_GE(LogCount(L"capped"), 1u);
}

TEST_F(UiChSelectTest, MoreSlotsAddEmptyRowsAndRenamesReachSceneAndSelector) {
    AddCharacter(L"Ana");
    Acct().current = L"Ana";
    Screen();
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Ana", L""}));
    Acct().extraSlots = 2;
    PostEvent(26, 0, {});
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Ana", L"", L"", L""}));
    Broadcast(kUiContentMasksChanged, nullptr);
    EXPECT_EQ(Rows().size(), 4u);
    // A paid rename from the screen.
    Press(Child(kUiChSelChildRename));
    const FrameId dialog = Child(kUiChSelChildPaidRenameDialog);
    ASSERT_NE(dialog, 0u);
    UiChRenamed names{};
    std::wcsncpy(names.oldName, L"Ana", 19);
    std::wcsncpy(names.newName, L"Anwen", 19);
    std::wcsncpy(Find(L"Ana")->name, L"Anwen", 19);
    FrameNotify(dialog, 6, reinterpret_cast<intptr_t>(&names), 0);
    ASSERT_EQ(OwnedOf(13).size(), 1u);
    EXPECT_EQ(OwnedOf(13)[0].name, L"Ana");
    EXPECT_EQ(OwnedOf(13)[0].second, L"Anwen");
    EXPECT_EQ(FrameSend(FrameGetChild(screen, kUiChSelChildInfo), 74, 0, 0), 1);
    // Created elsewhere: event 36 rebuilds.
    AddCharacter(L"Bryn");
    PostEvent(kGcEventCharacterCreated, 0, {});
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Anwen", L"Bryn", L"", L""}));
    uint32_t reply = 99;
    FrameSend(screen, 70, 0, reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(reply, 0u);
}

TEST_F(UiChSelectTest, AccountButtonsAndSelectorPicksReachTheScene) {
    AddCharacter(L"Ana");
    Acct().current = L"Ana";
    Acct().extraSlots = 1;
    Screen();
    Press(Child(kUiChSelChildEditAccount));
    EXPECT_EQ(OwnedOf(6).size(), 1u);
    Press(Child(kUiChSelChildLogout));
    EXPECT_EQ(OwnedOf(11).size(), 1u);
    // The store button asks the scene for a plain opening of the store: an all-zero record.
    Press(Child(kUiChSelChildStore));
    ASSERT_EQ(OwnedOf(12).size(), 1u);
    EXPECT_FALSE(OwnedOf(12)[0].null);
    const UiStoreOpenRecord plain = OwnedOf(12)[0].store;
    EXPECT_EQ(plain.openingValue, 0u);
    EXPECT_EQ(plain.offerFlags, 0u);
    EXPECT_EQ(plain.openOnPromo, 0u);
    // A picked empty slot: no selection, its index kept, creation only with the activate flag.
    const FrameId selector = Child(kUiChSelChildSelector);
    UiChSelectorPick empty{nullptr, 0, 2};
    FrameNotify(selector, 7, reinterpret_cast<intptr_t>(&empty), 0);
    ASSERT_FALSE(OwnedOf(15).empty());
    EXPECT_TRUE(OwnedOf(15).back().null);
    uint32_t slot = 99;
    FrameSend(screen, 70, 0, reinterpret_cast<intptr_t>(&slot));
    EXPECT_EQ(slot, 2u);
    EXPECT_TRUE(OwnedOf(8).empty());
    EXPECT_FALSE(Enabled(Child(kUiChSelChildDelete)));
    empty.flag = 1;
    FrameNotify(selector, 7, reinterpret_cast<intptr_t>(&empty), 0);
    EXPECT_EQ(OwnedOf(8).size(), 1u);
    // A picked character with the activate flag plays it (the current one: at once).
    UiChSelectorPick play{L"Ana", 1, 0};
    FrameNotify(selector, 7, reinterpret_cast<intptr_t>(&play), 0);
    EXPECT_EQ(OwnedOf(15).back().name, L"Ana");
    ASSERT_EQ(OwnedOf(14).size(), 1u);
    // The selector follows the screen's visibility.
    FrameShow(screen, 0);
    EXPECT_FALSE(Shown(selector));
    FrameShow(screen, 1);
    EXPECT_TRUE(Shown(selector));
}

// The local world's selection form gives the selector the screen's width, room for every
// character's card (without it the selector shrank to one card and the second was not shown).
TEST_F(UiChSelectTest, WorldFormGivesTheSelectorRoomForEveryCharacter) {
    HvTempDir dir;
    ASSERT_TRUE(HvLoadWorldForms(dir.Path(L"forms.txt")));
    AddCharacter(L"Ana");
    AddCharacter(L"Bela");
    Screen();
    const FrameRect r = FrameGetFrameRect(Child(kUiChSelChildSelector));
    EXPECT_FLOAT_EQ(r.x2 - r.x1, 1024.0f);
    EXPECT_GE(r.y2 - r.y1, 100.0f);
    // The store button stands right by the account button, in its column just under it (the
    // row beside it is the title's), clear of every other control of the screen.
    const FrameRect account = FrameGetFrameRect(Child(kUiChSelChildEditAccount));
    const FrameRect store = FrameGetFrameRect(Child(kUiChSelChildStore));
    EXPECT_FLOAT_EQ(store.x1, account.x1);
    EXPECT_FLOAT_EQ(store.x2, account.x2);
    const float gap = account.y1 > store.y2 ? account.y1 - store.y2 : store.y1 - account.y2; // y up or down
    EXPECT_GT(gap, 0.0f);
    EXPECT_LE(gap, 16.0f);
    for (uint32_t id : {kUiChSelChildTitle, kUiChSelChildLogout, kUiChSelChildStatus, kUiChSelChildSort, kUiChSelChildInfo}) {
        const FrameId c = Child(id);
        if (!c) continue;
        const FrameRect o = FrameGetFrameRect(c);
        const bool apart = o.x2 <= store.x1 || store.x2 <= o.x1 || o.y2 <= store.y1 || store.y2 <= o.y1;
        EXPECT_TRUE(apart) << "child " << id;
    }
}

} // namespace
