// What the book window's tests share: the UI harness with a fresh item service whose items,
// bags and page texts are filled through its own message handlers (the server's messages 315,
// 321, 322, 327, 354 and 356), every request it sends captured as its record words, and the
// book window created as the view creates it (child 10 "Book", control message 70).
#pragma once

#include "tests/support/UiHarness.h"
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Prop.h"
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemName.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"
#include "Ui/Book/BkMain.h"
#include "Ui/Book/BkTest.h"
#include "Ui/Book/BkUtil.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace booktest {

constexpr uint32_t kAgent = 40;
constexpr uint32_t kCarriedBag = 50;
constexpr uint32_t kCarriedKind = 1;

// The stand-in key of page `index` of `book` in the book table (pages that are items).
constexpr uint32_t PageKey(uint32_t book, uint32_t index) { return 10000 + 32 * book + index; }

inline std::vector<uint32_t>& Sounds() {
    static std::vector<uint32_t> s;
    return s;
}
inline void RecordSound(uint32_t file) { Sounds().push_back(file); }

} // namespace booktest

class BookTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n"
               "71972 Contents\n"
               "5001 Ash\n"
               "5002 Gone\n"
               "5003 Dear Oll\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad(); // the close hot key follows a flag preference
        SvcTestRegisterTablesAgain();
        DropItems();
        PropSet(PropSlotItem, ItemCliContextCreate());
        using svctest::SvcMsg;
        EXPECT_EQ(SvcMsg(327).U(booktest::kAgent).U(0).Deliver(), 1);
        EXPECT_EQ(SvcMsg(322).U(booktest::kAgent).U(1).U(booktest::kCarriedKind).U(booktest::kCarriedBag).U(20).U(0).Deliver(),
                  1);
        svctest::SvcSentRecords().clear();
        SvcTestSetSendHook(&svctest::SvcRecordSend);
        booktest::Sounds().clear();
        BkMainSetSoundProc(&booktest::RecordSound);
    }
    void TearDown() override {
        if (m_book && FrameIsValid(m_book)) FrameDestroy(m_book);
        m_book = 0;
        BkMainSetSoundProc(nullptr);
        SvcTestSetSendHook(nullptr);
        DropItems();
        PrUnload();
        UiHarness::TearDown();
    }
    static void DropItems() {
        ItemCliContextDestroy(static_cast<ItemCliContext*>(PropGet(PropSlotItem)));
        PropSet(PropSlotItem, nullptr);
    }

    // ---- The item service's data, as the server sends it -------------------------------------
    // A described item with a key word and attribute words.
    static void Item(uint32_t id, uint32_t key, const std::vector<uint32_t>& mods = {}) {
        using svctest::SvcMsg;
        EXPECT_EQ(SvcMsg(354).U(id).U(100).U(43).U(1).U(2).U(0).U(0).U(0).U(5).Deliver(), 1);
        SvcMsg m(356);
        m.U(id).U(key).U(1).Str(L"Thing").Repeat(uint32_t(mods.size()));
        for (uint32_t w : mods) m.U(w);
        EXPECT_EQ(m.Deliver(), 1);
    }
    // A book item: book id and page mask.
    static void BookItem(uint32_t id, uint32_t bookId, uint32_t mask = 0) {
        std::vector<uint32_t> mods{ItemModWord(647, 0, 0) | bookId};
        if (mask) mods.push_back(ItemModWord(648, 0, 0) | mask);
        Item(id, 1, mods);
    }
    // A carried item (in the carried bag's slot).
    static void Carry(uint32_t id, uint32_t key, uint32_t slot) {
        Item(id, key);
        EXPECT_EQ(svctest::SvcMsg(321).U(booktest::kAgent).U(id).U(booktest::kCarriedBag).U(slot).Deliver(), 1);
    }
    static void PageTexts(uint32_t bookId, uint32_t index, const std::wstring& title, const std::wstring& missing,
                          const std::wstring& body) {
        EXPECT_EQ(svctest::SvcMsg(315).U(bookId).U(index).Str(title).Str(missing).Str(body).Str(L"").Deliver(), 1);
    }
    // A text of the string source as the server codes it.
    static std::wstring Coded(uint32_t id) { return TextEncode(id); }
    static std::vector<std::vector<uint32_t>>& Sent() { return svctest::SvcSentRecords(); }

    // ---- The window ---------------------------------------------------------------------------
    FrameId Book() {
        if (!m_book || !FrameIsValid(m_book)) {
            m_book = FrameCreate(Parent(), 32, 10, &BookFrameProc, 0, L"Book");
            FrameSetRect(m_book, FramePoint{100, 100}, FrameSize{400, 500});
        }
        return m_book;
    }
    // Control message 70 as the view sends it.
    FrameId Open(uint32_t item, uint32_t sound = 0) {
        const uint32_t rec[2] = {item, sound};
        FrameSend(Book(), 70, reinterpret_cast<intptr_t>(rec), 0);
        Step(0.016f);
        return m_book && FrameIsValid(m_book) ? m_book : 0;
    }
    bool IsOpen() const { return m_book && FrameIsValid(m_book); }
    FrameId Presentation() const { return IsOpen() ? FrameGetChild(m_book, 0) : 0; }

    FrameId m_book = 0;
};
