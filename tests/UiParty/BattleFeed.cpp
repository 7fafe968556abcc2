// The server's side of the battle guide's tests: see BattleFeed.h.
#include "tests/UiParty/BattleFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliTourn.h"

#include <cstring>

namespace battlefeed {

void Reset() { MsCliTournReset(MsCliCtx()); }

void Battle(uint32_t slot, uint32_t type, const std::wstring& name, uint32_t value1, uint32_t eventId) {
    // Value 2 is sent as 0, so a test can vary only value 1 and the event id.
    svctest::SvcMsg(437).U(slot).U(type).Str(name).U(value1).U(0).U(eventId).Deliver();
}

void BattleFullName(uint32_t slot, uint32_t type, wchar_t fill) {
    svctest::SvcMsg m(437);
    // 31 units leave the 32nd, the terminator's place, to be filled below.
    m.U(slot).U(type).Str(std::wstring(31, fill)).U(0).U(0).U(0);
    std::vector<uint8_t> r = m.Record();
    // Words: code, slot, type; then the name's 32 units: the last one filled too.
    constexpr size_t kName = 12;
    const uint16_t c = uint16_t(fill);
    // Unit 31 starts at byte 12 + 2 * 31 = 74; overwriting it leaves the name with no terminator.
    std::memcpy(&r[kName + 2 * 31], &c, 2);
    // The patched bytes are a copy, so the handler gets them directly; m.Deliver() would send the
    // unpatched name. With no row for 437, nothing is delivered and no failure is reported.
    if (const MsgInDef* row = svctest::SvcInRow(437)) row->handler(r.data(), nullptr);
}

void BattleRemove(uint32_t slot) { svctest::SvcMsg(441).U(slot).Deliver(); }
void BattlesClear() { svctest::SvcMsg(438).Deliver(); }
void SessionStart() { svctest::SvcMsg(443).Deliver(); }
void SessionEnd() { svctest::SvcMsg(444).Deliver(); }

void Tournament(uint32_t slot, uint32_t nameText, uint32_t number1, uint32_t number2, uint32_t state) {
    svctest::SvcMsg m(374);
    // The order of the U calls sets the field order, so adding or dropping one shifts all later
    // fields.
    m.U(slot).U(1).U(nameText).U(4).U(0).U(6).U(7).U(600);
    m.U(9).U(10).U(number1).U(2).U(number2);
    m.U(14).U(15).U(16).U(17).U(18).U(19).U(state).U(21).U(22).U(0);
    m.Deliver();
}
void TournamentRemove(uint32_t slot) { svctest::SvcMsg(375).U(slot).Deliver(); }
void Register(uint32_t slot, uint32_t value) { svctest::SvcMsg(378).U(slot).U(value).U(0).Str(L"Brin").Deliver(); }

} // namespace battlefeed
