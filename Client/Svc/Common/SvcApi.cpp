// SvcApi: registration of service units, the request gate and the shared log line.
#include "Client/Svc/Common/SvcApi.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/SvcTest.h"
#include "Ed/EdError.h"
#include "Net/Gc/GcGame.h"

#include <vector>

namespace {
const char kSource[] = "SvcApi";

// Every unit with message tables, for tests that register the tables again.
std::vector<SvcUnitDesc>& Units() {
    // A function-local static is built on first use. Units register from static initialisers in
    // other source files, whose order C++ leaves open, so a namespace-scope vector could be used
    // before its constructor ran.
    static std::vector<SvcUnitDesc> s_units;
    return s_units;
}

bool HasInRow(uint32_t code) {
    uint32_t largest = 0;
    // A non-null channel is released before returning, so the lookup result is first reduced to a
    // bool and no row pointer outlives the release.
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    if (!ch) return false;
    const bool has = MsgChannelGetInDef(ch, code) != nullptr;
    MsgChannelRelease(ch);
    return has;
}
} // namespace

void SvcRegisterUnit(const SvcUnitDesc& desc) {
    ED_ASSERT(desc.slot < PropSlotCount, kSource, 20);
    ED_ASSERT((desc.create == nullptr) == (desc.destroy == nullptr), kSource, 21);
    // The second assertion makes create and destroy both set or both null, so testing one is
    // enough.
    if (desc.create) {
        PropSetCreateProc(desc.slot, desc.create);
        PropSetDestroyProc(desc.slot, desc.destroy);
    }
    if (desc.outCount || desc.inCount) {
        MsgChannelRegister(kMsgProtocolGame, 0, desc.out, desc.outCount, desc.in, desc.inCount);
        Units().push_back(desc);
    }
}

void SvcTestRegisterTablesAgain() {
    for (const SvcUnitDesc& d : Units()) {
        ED_ASSERT(d.inCount > 0, kSource, 40);
        // The code of the first incoming row stands for the whole unit: if the channel has it,
        // neither table is registered again.
        if (!HasInRow(d.in[0].format[0]))
            MsgChannelRegister(kMsgProtocolGame, 0, d.out, d.outCount, d.in, d.inCount);
    }
}

namespace {
SvcSendHook s_sendHook = nullptr;
} // namespace

void SvcTestSetSendHook(SvcSendHook hook) { s_sendHook = hook; }

MsgConn* SvcGameConnection() {
    MsgConn* conn = GcGetGameConnection();
    if (!conn || MsgConnGetState(conn) != kMsgStateKeyed) return nullptr;
    return conn;
}

int SvcSend(uint32_t size, const void* record) {
    // The hook comes before the connection test, so a test sees the record without any connection,
    // and its result becomes the caller's.
    if (s_sendHook) return s_sendHook(size, record);
    MsgConn* conn = SvcGameConnection();
    if (!conn) return 0;
    MsgConnSend(conn, size, record);
    return 1;
}

void SvcLogDropped(const char* operation, uint32_t id, const char* reason) {
    LogPrintfA(LogProblem, "%s: %u: %s", operation, id, reason);
}

void SvcCopyText(wchar_t* dest, uint32_t units, const wchar_t* src) {
    ED_ASSERT(units > 0, kSource, 50);
    uint32_t i = 0;
    // One unit is kept for the terminator: with units 4 and "abcdef", three characters are copied
    // and dest[3] becomes 0. A null src gives an empty text.
    if (src)
        for (; i + 1 < units && src[i]; ++i) dest[i] = src[i];
    dest[i] = 0;
}
