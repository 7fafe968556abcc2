// The developer aids read from the environment: the file servers' names.
#include "Client/Main/ClientDevAids.h"
#include "Client/Main/ClientStage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ClientFileServers, EntriesAreCheckedOneByOne) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> accepted;
    } cases[] = {
        {L"127.0.0.2:6112", {L"127.0.0.2:6112"}},
        {L"127.0.0.2:6112;files.example.test:80", {L"127.0.0.2:6112", L"files.example.test:80"}},
        {L" a:1 , b:65535 ;;", {L"a:1", L"b:65535"}},
        {L"host", {}},                 // no port
        {L"host:", {}},                // empty port
        {L":80", {}},                  // no host
        {L"host:0", {}},               // port out of range
        {L"host:65536", {}},           // port out of range
        {L"host:123456", {}},          // too many digits
        {L"host:8x", {}},              // not a number
        {L"ho/st:80;ok:81", {L"ok:81"}}, // a path is no host name
        {L"a:1:2", {}},                // two colons
        {L"", {}},
    };
    for (const Case& c : cases) {
        std::wstring out[kClientFileServersMax];
        const uint32_t n = ClientParseFileServers(c.text, out);
        ASSERT_EQ(n, c.accepted.size()) << std::string(c.text, c.text + wcslen(c.text));
        for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(out[k], c.accepted[k]);
    }
}

TEST(ClientFileServers, AtMostTwelveAreKept) {
    std::wstring text;
    for (int k = 1; k <= 14; ++k) text += L"h" + std::to_wstring(k) + L":" + std::to_wstring(1000 + k) + L";";
    std::wstring out[kClientFileServersMax];
    ASSERT_EQ(ClientParseFileServers(text.c_str(), out), 12u);
    EXPECT_EQ(out[0], L"h1:1001");
    EXPECT_EQ(out[11], L"h12:1012");
}

TEST(ClientStageScreenshots, PathsStayInsideTheFolder) {
    EXPECT_EQ(ClientStagePath(L"C:\\shots", L"1-update.bmp"), L"C:\\shots\\1-update.bmp");
    EXPECT_EQ(ClientStagePath(L"C:\\shots\\", L"2-login.bmp"), L"C:\\shots\\2-login.bmp");
    EXPECT_EQ(ClientStagePath(L"", L"1-update.bmp"), L"");
    for (const wchar_t* name : {L"..\\x.bmp", L"sub\\x.bmp", L"sub/x.bmp", L"C:x.bmp", L"..", L""})
        EXPECT_EQ(ClientStagePath(L"C:\\shots", name), L"");
}
