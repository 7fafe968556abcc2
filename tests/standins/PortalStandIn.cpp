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
//
// Given a portal address (PortalInitializeWithParams with an internet address and a port), it
// talks to that portal instead (tests/peers/LocalPortal.h): PortalLogin connects (at most 5 s),
// proves the password by the challenge's salt, iterations and nonce, and sends notice 0 with the
// portal's error (7: wrong account or password; 3 when the portal cannot be reached or answers
// out of form); the game accounts and the user id are the portal's; PortalRequestGameToken asks
// the portal on the same connection and sends notice 2 with its token or its error. Every read
// waits at most 10 s. The password and the derived key are wiped after use.
#include "tests/peers/LocalKey.h"
#include "tests/peers/LocalPortal.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using Notify = void(__stdcall*)(uint32_t code, uintptr_t user, const void* record);
Notify g_notify = nullptr;
uintptr_t g_user = 0;
uint32_t g_accounts = 1;
uint32_t g_calls = 0;
uint32_t g_initPort = 0;
const wchar_t* const kNames[] = {L"game-1", L"game-2"};

// ---- The portal of the address given --------------------------------------------------------

constexpr uint16_t kUnreachable = 3;
constexpr DWORD kReadMs = 10000;
constexpr DWORD kConnectMs = 5000;

struct Remote {
    bool given = false;
    sockaddr_in address{};
    SOCKET socket = INVALID_SOCKET;
    std::wstring names[1];
    const wchar_t* namePointers[1] = {nullptr};
    uint32_t count = 0;
    uint8_t userId[16] = {};
};
Remote g_remote;

void CloseRemote() {
    if (g_remote.socket != INVALID_SOCKET) closesocket(g_remote.socket);
    g_remote.socket = INVALID_SOCKET;
}

bool SendAll(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const int n = send(g_remote.socket, bytes.data() + at, int(bytes.size() - at), 0);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

bool ReceiveAll(char* out, size_t n) {
    size_t at = 0;
    while (at < n) {
        const int got = recv(g_remote.socket, out + at, int(n - at), 0);
        if (got <= 0) return false;
        at += size_t(got);
    }
    return true;
}

void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}

bool SendFrame(uint16_t code, const std::string& fields) {
    std::string f;
    Put16(f, uint16_t(2 + fields.size()));
    Put16(f, code);
    return SendAll(f + fields);
}

bool ReadFrame(uint16_t wanted, std::string* fields) {
    uint8_t head[4];
    if (!ReceiveAll(reinterpret_cast<char*>(head), 4)) return false;
    const uint32_t length = head[0] | (head[1] << 8);
    const uint32_t code = head[2] | (head[3] << 8);
    if (code != wanted || length < 2 || length > localportal::kFrameMax) return false;
    fields->assign(length - 2, '\0');
    return length == 2 || ReceiveAll(&(*fields)[0], length - 2);
}

std::string Text(const wchar_t* text) {
    std::string s;
    const size_t n = text ? std::wcslen(text) : 0;
    Put16(s, uint16_t(n));
    for (size_t k = 0; k < n; ++k) Put16(s, uint16_t(text[k]));
    return s;
}

uint32_t Le(const std::string& s, size_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < n; ++k) v |= uint32_t(uint8_t(s[at + k])) << (8 * k);
    return v;
}

bool Connect() {
    CloseRemote();
    static bool started = false;
    if (!started) {
        WSADATA d;
        started = WSAStartup(MAKEWORD(2, 2), &d) == 0;
        if (!started) return false;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    connect(s, reinterpret_cast<const sockaddr*>(&g_remote.address), sizeof g_remote.address);
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(s, &w);
    FD_SET(s, &e);
    timeval tv{long(kConnectMs / 1000), 0};
    if (select(0, nullptr, &w, &e, &tv) != 1 || !FD_ISSET(s, &w)) {
        closesocket(s);
        return false;
    }
    u_long off = 0;
    ioctlsocket(s, FIONBIO, &off);
    DWORD ms = kReadMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    g_remote.socket = s;
    return true;
}

// The login exchange: the portal's error, 0 when the password was proved.
uint16_t RemoteLogin(const wchar_t* account, const wchar_t* password) {
    g_remote.count = 0;
    if (!Connect()) return kUnreachable;
    std::string challenge, verdict;
    if (!SendFrame(localportal::kHello, Text(account)) || !ReadFrame(localportal::kChallenge, &challenge) ||
        challenge.size() != kLocalSaltSize + 4 + localportal::kNonceSize) {
        CloseRemote();
        return kUnreachable;
    }
    const uint32_t iterations = Le(challenge, kLocalSaltSize, 4);
    if (iterations < kLocalMinIterations || iterations > kLocalMaxIterations) {
        CloseRemote();
        return kUnreachable;
    }
    std::u16string typed;
    for (const wchar_t* p = password; p && *p; ++p) typed.push_back(char16_t(*p));
    std::string secret = LocalUtf8(typed);
    std::string key = LocalPbkdf2Sha256(secret, challenge.substr(0, kLocalSaltSize), iterations);
    const std::string proof = LocalHmacSha256(key, challenge.substr(kLocalSaltSize + 4));
    SecureZeroMemory(&secret[0], secret.size());
    SecureZeroMemory(&key[0], key.size());
    SecureZeroMemory(&typed[0], typed.size() * 2);
    if (!SendFrame(localportal::kProof, proof) || !ReadFrame(localportal::kVerdict, &verdict) || verdict.size() < 2) {
        CloseRemote();
        return kUnreachable;
    }
    const uint16_t error = uint16_t(Le(verdict, 0, 2));
    if (error) {
        CloseRemote();
        return error;
    }
    if (verdict.size() < 2 + 16 + 2) {
        CloseRemote();
        return kUnreachable;
    }
    std::memcpy(g_remote.userId, verdict.data() + 2, 16);
    const uint32_t count = Le(verdict, 18, 2);
    size_t at = 20;
    for (uint32_t k = 0; k < count; ++k) {
        if (at + 2 > verdict.size()) break;
        const uint32_t n = Le(verdict, at, 2);
        if (at + 2 + 2 * n > verdict.size() || n > 64) break;
        std::wstring name;
        for (uint32_t c = 0; c < n; ++c) name.push_back(wchar_t(Le(verdict, at + 2 + 2 * c, 2)));
        at += 2 + 2 * n;
        if (k == 0) g_remote.names[0] = name;
    }
    g_remote.count = count ? 1 : 0; // the first game account is the one the portal names
    g_remote.namePointers[0] = g_remote.names[0].c_str();
    return 0;
}

// A game token from the portal: its error, 0 with the token.
uint16_t RemoteToken(const wchar_t* gameAccount, uint8_t token[16]) {
    std::string answer;
    if (g_remote.socket == INVALID_SOCKET) return localportal::kWrongPassword;
    if (!SendFrame(localportal::kTokenRequest, Text(gameAccount)) || !ReadFrame(localportal::kToken, &answer) ||
        answer.size() < 2) {
        CloseRemote();
        return kUnreachable;
    }
    const uint16_t error = uint16_t(Le(answer, 0, 2));
    if (error) return error;
    if (answer.size() != 2 + kLocalTokenSize) return kUnreachable;
    std::memcpy(token, answer.data() + 2, 16);
    return 0;
}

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
    g_remote.given = false;
    return 0;
}
__declspec(dllexport) uint32_t __stdcall PortalInitializeWithParams(uint32_t, uint32_t, const void* address,
                                                                    uint32_t port, const wchar_t*) {
    ++g_calls;
    g_initPort = port;
    // The address as the caller parsed it (an internet socket address); loopback and local
    // networks only matter here, but any internet address is taken.
    g_remote.given = false;
    if (address) {
        sockaddr_in a;
        std::memcpy(&a, address, sizeof a);
        if (a.sin_family == AF_INET && a.sin_port != 0 && a.sin_addr.s_addr != 0) {
            g_remote.address = a;
            g_remote.given = true;
        }
    }
    return 0;
}
__declspec(dllexport) void __stdcall PortalStartCleanup() { ++g_calls; }
__declspec(dllexport) void __stdcall PortalDestroy() {
    ++g_calls;
    CloseRemote();
}
__declspec(dllexport) void __stdcall PortalRegisterNotify(Notify callback, uintptr_t user) {
    ++g_calls;
    g_notify = callback;
    g_user = user;
}
__declspec(dllexport) uint32_t __stdcall PortalLogin(const wchar_t* account, const wchar_t* password,
                                                     const wchar_t*) {
    ++g_calls;
    if (g_remote.given) {
        Send(0, RemoteLogin(account, password), nullptr, 0, 0);
        return 0;
    }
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
    return g_remote.given ? g_remote.userId : id;
}
__declspec(dllexport) uint32_t __stdcall PortalListGameAccounts(const wchar_t*) {
    ++g_calls;
    Send(4, 0, nullptr, 0, g_remote.given ? g_remote.count : g_accounts);
    return 0;
}
__declspec(dllexport) uint32_t __stdcall PortalRequestGameToken(const wchar_t*, const wchar_t* gameAccount) {
    ++g_calls;
    uint8_t token[16];
    if (g_remote.given) {
        const uint16_t error = RemoteToken(gameAccount, token);
        Send(2, error, error ? nullptr : token, error ? 0 : 16, 0);
        return 0;
    }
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
    if (g_remote.given) {
        list->names = g_remote.namePointers;
        list->count = g_remote.count;
        return 0;
    }
    list->names = kNames;
    list->count = g_accounts;
    return 0;
}
__declspec(dllexport) uint32_t __stdcall PortalGetCallCount() { return g_calls; }
__declspec(dllexport) uint32_t __stdcall PortalGetInitPort() { return g_initPort; }

} // extern "C"
