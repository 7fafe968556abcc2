// ClientStage: see ClientStage.h.
#include "Client/Main/ClientStage.h"

#include <cwchar>

std::wstring ClientStagePath(const std::wstring& folder, const wchar_t* name) {
    if (folder.empty() || !name || !name[0]) return {};
    // These refusals keep the file directly inside the folder. "2-login.bmp" passes; "a..b" is
    // refused as well, since any ".." counts.
    if (wcschr(name, L'\\') || wcschr(name, L'/') || wcschr(name, L':') || wcsstr(name, L"..")) return {};
    std::wstring path = folder;
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + name;
}

void ClientStageStart() {}

void ClientStageStop() {}
