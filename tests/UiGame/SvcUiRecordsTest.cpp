// The records the game services broadcast, read by the "Game" frame's own readers: each service
// sends from its real handler (a server message or its own call) and the frame's reading of the
// record finds the values the service put in, so a record shape on one side that the other side
// does not share shows here.
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Client/Svc/SvcTest.h"
#include "Evt/EvtApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcGame.h"
#include "Ui/UiGame.h"
// Last: it brings in the platform headers.
#include "tests/Svc/SvcKit.h"

#include <cstring>
#include <functional>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ui_game_svc_ui_records_test {

namespace {

using svctest::SvcMsg;
using svctest::SvcNote;

// Gives each test an empty list of sent records, a send hook that records what the services send,
// and a game connection that does nothing.
class SvcUiRecordsTest : public svctest::SvcFixture {
protected:
    void SetUp() override {
        svctest::SvcFixture::SetUp();
        svctest::SvcSentRecords().clear();
        SvcTestSetSendHook(&svctest::SvcRecordSend);
        // The game connection is asked of nobody.
        MsCliRoadGet().connectGame = [](uint32_t, uint32_t, const ExeSockAddr*, uint32_t, uint32_t, uint32_t) {};
    }
    // The hook and the replaced connectGame live outside the fixture, so both are put back here,
    // before the base fixture goes down; otherwise later tests would run with them.
    void TearDown() override {
        MsCliRoadSetDefaults();
        SvcTestSetSendHook(nullptr);
        svctest::SvcFixture::TearDown();
    }
};

// A wstring can't be built from a null pointer, so a missing text becomes "(none)", which also
// keeps it apart from an empty one.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(L"(none)"); }

// Each case pairs a real send with a reader that turns the record into one string. The reader runs
// inside the broadcast, while the sender's record still exists, and only its string is kept for
// the comparison.
TEST_F(SvcUiRecordsTest, TheFrameReadsEachServiceRecordAsTheServiceWroteIt) {
    struct Case {
        const char* what;
        uint32_t code;
        std::function<void()> send;
        std::function<std::wstring(intptr_t first, intptr_t second)> read; // the frame's reading
        std::wstring want;
    } cases[] = {
        {"mission 414, message window", kUiMessageWindowText,
         [] { SvcMsg(414).Str(L"The gate is shut.").Deliver(); },
         [](intptr_t first, intptr_t) { return Text(UiGameMessageWindowText(first)); }, L"The gate is shut."},
        {"party 470, message window", kUiMessageWindowText,
         [] { SvcMsg(470).Str(L"The hall is full.").Deliver(); },
         [](intptr_t first, intptr_t) { return Text(UiGameMessageWindowText(first)); }, L"The hall is full."},
        {"party 488, notice to confirm", kUiPartyNotice, [] { SvcMsg(488).U(2).Deliver(); },
         [](intptr_t first, intptr_t) {
             // The wording isn't compared, only that there is some: notice 2 with a non-empty text
             // reads "2:1".
             const wchar_t* text = UiGameConfirmText(first);
             const uint32_t notice = first ? reinterpret_cast<const UiConfirmArgs*>(first)->notice : 99;
             return std::to_wstring(notice) + L":" + std::to_wstring(text && text[0] ? 1 : 0);
         },
         L"2:1"},
        {"mission 435, summary request", kUiMissionTriple98, [] { SvcMsg(435).U(12).U(7).U(2).Deliver(); },
         [](intptr_t first, intptr_t) {
             // The three sent values differ, so two fields swapped on either side would change the
             // string.
             const auto* a = reinterpret_cast<const UiCharSummaryArgs*>(first);
             return std::to_wstring(a->map) + L"," + std::to_wstring(a->mapValue) + L"," + std::to_wstring(a->kind);
         },
         L"12,7,2"},
        {"mission map entry, map load", kUiMapEntry,
         [] { MissionCliEnterMap(0x10203, 150.0f, -75.0f, 0, 0, 0, false); },
         [](intptr_t first, intptr_t) {
             // Not const, unlike the other records: this reader also answers through it.
             auto* a = reinterpret_cast<UiMapLoadArgs*>(first);
             std::wstring out = Text(a->fileName).empty() ? L"no name" : L"name";
             // The cast drops the decimals to_wstring would print for a float, so 150.0f reads
             // "150".
             out += L"," + std::to_wstring(int(a->spawnX)) + L"," + std::to_wstring(int(a->spawnY));
             out += a->result && *a->result ? L",result" : L",no result";
             // Written after the check above, which needs the value as the service set it.
             if (a->result) *a->result = 1; // loaded
             return out;
         },
         L"name,150,-75,result"},
        {"mission connect, loading screen", kUiGameConnecting,
         [] {
             const uint8_t address[24] = {};
             MissionCliConnectGame(1, 12, 0, address, 3, 0, 1);
         },
         [](intptr_t first, intptr_t) {
             const auto* a = reinterpret_cast<const UiLoadingArgs*>(first);
             return std::to_wstring(a->map) + L"," + std::to_wstring(a->reuse) + L"," + std::to_wstring(a->wait);
         },
         L"12,0,1"},
        {"mission game connection failed, server error", kUiMapServerFailed,
         [] {
             // Header and result travel as one block: the header's size counts the result alone,
             // the message's size the whole struct.
             struct {
                 EvtPostHeader head;
                 GcGameConnectResult result;
             } event{};
             event.head = EvtPostHeader{kGcEventGameConnect, 0, uint32_t(sizeof event.result)};
             event.result.result = 40;
             const EvtMessage message{0, 35, uint32_t(sizeof event), nullptr, nullptr};
             MissionCliOnServerEvent(&message, &event);
         },
         [](intptr_t first, intptr_t) {
             const auto* a = reinterpret_cast<const UiServerErrorArgs*>(first);
             return std::to_wstring(a->code) + L"," + std::to_wstring(a->extra);
         },
         L"40,0"},
    };
    for (const Case& c : cases) {
        // Two cases share kUiMessageWindowText; without this the second would count the first
        // one's record too.
        Rec().Clear();
        // Copied, so the watcher holds no reference into the local table.
        const auto read = c.read;
        Rec().Watch(c.code, 0, [read](intptr_t first, intptr_t second, SvcNote& note) {
            // Several readers dereference the record unchecked, so a null one is caught here.
            note.text = first ? read(first, second) : L"(no record)";
        });
        c.send();
        // Checked straight after the send, so the broadcast must arrive before the call returns. A
        // missing or doubled record ends the test before Last is read, while a wrong text lets the
        // remaining cases run.
        ASSERT_EQ(Rec().Count(c.code), 1u) << c.what;
        EXPECT_EQ(Rec().Last(c.code).text, c.want) << c.what;
    }
}

} // namespace

} // namespace ui_game_svc_ui_records_test
