// Param, for tests only. Nothing in the client refers to these, so the client program does not
// link them.
#include "Core/ParamTesting.h"

#include "Base/rtl/Mem.h"
#include "Core/ParamLocal.h"

void ParamParseText(const wchar_t* text) {
    OsLockGuard guard(ParamLock());
    if (g_paramState.parsed) return;
    ParamParseLocked(text ? text : L"");
}

void ParamResetForTest() {
    OsLockGuard guard(ParamLock());
    MemWipe(&g_paramState, uint32_t(sizeof g_paramState));
}
