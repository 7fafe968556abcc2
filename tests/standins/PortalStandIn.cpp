// A stand-in for the portal login library: the twelve entry points the client looks up,
// answering with scripted notices at once on the calling thread. It links nothing of the
// client. Its script (an account is named by the part of its name before "@", so that
// "many@example.test", which the login screens' name rules accept, is the account "many"):
//   PortalLogin: notice 0; error 7 when the password is "bad", else success. The account
//     "twostep" gets notice 1 with second-factor kind 4 instead (when the password is good).
//   PortalLoginSecondaryAuth (code as a wide string, remember flag): notice 2, error 7 when the
//     code is "bad" or "000000" (a code the login screens' digits-only code box can hold),
//     else the token below.
//   PortalListGameAccounts: notice 4 with the count of game accounts (1, or 0 when the
//     account name is "none", or 2 when it is "many").
//   PortalGetGameAccountList: the names {"game-1", "game-2"} with that count.
//   PortalRequestGameToken: notice 2 with the 16-byte token 0xB0..0xBF.
//   PortalGetUserId: the 16 bytes 0x01..0x10.
// PortalGetCallCount tells a test how many calls reached the library.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

using Notify = void(__stdcall*)(uint32_t code, uintptr_t user, const void* record);
Notify g_notify = nullptr;
uintptr_t g_user = 0;
uint32_t g_accounts = 1;
uint32_t g_calls = 0;
uint32_t g_initPort = 0;
const wchar_t* const kNames[] = {L"game-1", L"game-2"};

void Send(uint32_t code, uint16_t error, const uint8_t* at8, uint32_t size, uint32_t at12) {
    uint8_t record[32] = {};
    std::memcpy(record, &error, 2);
    if (size) std::memcpy(record + 8, at8, size);
    if (at12) std::memcpy(record + 12, &at12, 4);
    if (g_notify) g_notify(code, g_user, record);
}

// True when the account's name, up to its first "@" (or whole), is `name`.
bool IsAccount(const wchar_t* account, const wchar_t* name) {
    if (!account) return false;
    const size_t n = std::wcslen(name);
    return std::wcsncmp(account, name, n) == 0 && (account[n] == 0 || account[n] == L'@');
}

struct AccountList {
    const wchar_t* const* names;
    uint32_t count;
};

} // namespace

extern "C" {

__declspec(dllexport) uint32_t __stdcall PortalInitialize(uint32_t port) {
    ++g_calls;
    g_initPort = port;
    return 0;
}
__declspec(dllexport) uint32_t __stdcall PortalInitializeWithParams(uint32_t, uint32_t, const void*, uint32_t port,
                                                                    const wchar_t*) {
    ++g_calls;
    g_initPort = port;
    return 0;
}
__declspec(dllexport) void __stdcall PortalStartCleanup() { ++g_calls; }
__declspec(dllexport) void __stdcall PortalDestroy() { ++g_calls; }
__declspec(dllexport) void __stdcall PortalRegisterNotify(Notify callback, uintptr_t user) {
    ++g_calls;
    g_notify = callback;
    g_user = user;
}
__declspec(dllexport) uint32_t __stdcall PortalLogin(const wchar_t* account, const wchar_t* password,
                                                     const wchar_t*) {
    ++g_calls;
    g_accounts = IsAccount(account, L"none") ? 0 : IsAccount(account, L"many") ? 2 : 1;
    const bool bad = password && std::wcscmp(password, L"bad") == 0;
    if (!bad && IsAccount(account, L"twostep")) {
        const uint32_t kind = 4;
        Send(1, 0, reinterpret_cast<const uint8_t*>(&kind), 4, 0);
        return 0;
    }
    Send(0, bad ? 7 : 0, nullptr, 0, 0);
    return 0;
}
__declspec(dllexport) uint32_t __stdcall PortalLoginSecondaryAuth(uintptr_t code, uintptr_t) {
    ++g_calls;
    const auto* text = reinterpret_cast<const wchar_t*>(code);
    if (text && (std::wcscmp(text, L"bad") == 0 || std::wcscmp(text, L"000000") == 0)) {
        Send(2, 7, nullptr, 0, 0);
        return 0;
    }
    uint8_t token[16];
    for (int k = 0; k < 16; ++k) token[k] = uint8_t(0xB0 + k);
    Send(2, 0, token, 16, 0);
    return 0;
}
__declspec(dllexport) const uint8_t* __stdcall PortalGetUserId() {
    static const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ++g_calls;
    return id;
}
__declspec(dllexport) uint32_t __stdcall PortalListGameAccounts(const wchar_t*) {
    ++g_calls;
    Send(4, 0, nullptr, 0, g_accounts);
    return 0;
}
__declspec(dllexport) uint32_t __stdcall PortalRequestGameToken(const wchar_t*, const wchar_t*) {
    ++g_calls;
    uint8_t token[16];
    for (int k = 0; k < 16; ++k) token[k] = uint8_t(0xB0 + k);
    Send(2, 0, token, 16, 0);
    return 0;
}
__declspec(dllexport) uint32_t __stdcall PortalCancelLogin(uint32_t) {
    ++g_calls;
    return 0;
}
__declspec(dllexport) uint32_t __stdcall PortalGetGameAccountList(void* pair) {
    ++g_calls;
    auto* list = static_cast<AccountList*>(pair);
    list->names = kNames;
    list->count = g_accounts;
    return 0;
}
__declspec(dllexport) uint32_t __stdcall PortalGetCallCount() { return g_calls; }
__declspec(dllexport) uint32_t __stdcall PortalGetInitPort() { return g_initPort; }

} // extern "C"
