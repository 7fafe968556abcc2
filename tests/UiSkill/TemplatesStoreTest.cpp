// The browser's rows over real template files in a temporary user folder, written and scanned by
// the template store: ".." only outside the root, folders and numeric names in order, a file whose
// code does not read listed as not applicable for a character, and going up to the root.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Os/OsPath.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesList.h"
#include "tests/support/HvTempDir.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_templates_store_test {

namespace {

uint32_t g_primary = 3;

class TemplatesStoreTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        m_user = m_tmp.Root();
        m_user.pop_back();
        AcctCliTemplateSetUserDirForTest(m_user.c_str());
        static const TempltLinks links = [] {
            TempltLinks l = TempltL();
            l.ControlledAgent = [] { return 0u; };
            l.PrimaryProfession = [](uint32_t) { return g_primary; };
            l.IsObserving = [] { return 0u; };
            l.InstanceType = [] { return 0u; };
            return l;
        }();
        TempltTestSetLinks(&links);
    }
    void TearDown() override {
        TempltTestSetLinks(nullptr);
        AcctCliTemplateUnloadKind(0);
        AcctCliTemplateSetUserDirForTest(nullptr);
        SvcFixture::TearDown();
    }
    void Write(const std::wstring& relative, const std::string& bytes) {
        wchar_t root[kPathMax];
        AcctCliTemplateGetRootPath(0, root);
        const std::wstring path = std::wstring(root) + L"\\" + relative;
        ASSERT_EQ(PathCreateDirectory(path.c_str(), kPathDirParents | kPathDirIsFile), 0u);
        std::ofstream f(path.c_str(), std::ios::binary);
        f << bytes;
    }
    static std::string Code(uint32_t primary) {
        AcctSkillTemplate t{};
        t.primary = primary;
        Array<wchar_t> code;
        AcctTemplateSkillToCode(t, &code);
        return std::string(code.Data(), code.Data() + code.Count() - 1);
    }
    // The rows of a folder, sorted, as "name" or "name (not applicable)".
    std::vector<std::wstring> Rows(const wchar_t* path, uint32_t agent) {
        std::vector<TempltRowKey> rows;
        TempltListCollectRows(0, path, agent, &rows);
        std::sort(rows.begin(), rows.end(),
                  [](const TempltRowKey& a, const TempltRowKey& b) { return TempltListCompareRows(b, a) != 0; });
        std::vector<std::wstring> out;
        for (const TempltRowKey& r : rows)
            out.push_back(std::wstring(r.name) + (r.isTemplate ? L"" : L"/") + (r.notApplicable ? L" (not applicable)" : L""));
        return out;
    }
    HvTempDir m_tmp;
    std::wstring m_user;
};

TEST_F(TemplatesStoreTest, RowsOfTheRootAndAFolderMarkedForACharacter) {
    Write(L"t10.txt", Code(3));
    Write(L"t2.txt", Code(3));
    Write(L"Other.txt", Code(5));
    Write(L"broken.txt", "this is no template code");
    Write(L"Arena\\Team 10\\deep.txt", Code(3));
    Write(L"Arena\\Team 9\\deep.txt", Code(3));
    Write(L"Arena\\a1.txt", Code(3));
    Write(L"Zoo\\z.txt", Code(3));
    // Before the scan there are no rows.
    std::vector<TempltRowKey> none;
    TempltListCollectRows(0, L"\\", 40, &none);
    EXPECT_TRUE(none.empty());
    AcctCliTemplateLoadKind(0);
    ASSERT_EQ(AcctCliTemplateIsKindLoaded(0), 1u);

    // Without a character every template is applicable; the root has no "..". Names compare
    // code unit by code unit: capitals first.
    EXPECT_EQ(Rows(L"\\", 0), (std::vector<std::wstring>{L"Arena/", L"Zoo/", L"Other", L"broken", L"t2", L"t10"}));
    // For a character of profession 3 the other profession and the unreadable file sort last.
    EXPECT_EQ(Rows(L"\\", 40), (std::vector<std::wstring>{L"Arena/", L"Zoo/", L"t2", L"t10", L"Other (not applicable)",
                                                          L"broken (not applicable)"}));
    // Inside a folder ".." comes first, then its folders by number, then its templates.
    wchar_t path[kTempltPathMax];
    TempltListPathRoot(path);
    ASSERT_EQ(TempltListPathOpen(path, L"Arena"), 1u);
    EXPECT_EQ(Rows(path, 40), (std::vector<std::wstring>{L"../", L"Team 9/", L"Team 10/", L"a1"}));
    std::vector<TempltRowKey> rows;
    TempltListCollectRows(0, path, 40, &rows);
    for (const TempltRowKey& r : rows)
        if (!r.isTemplate && r.id) {
            wchar_t deeper[kTempltPathMax];
            std::copy(path, path + kTempltPathMax, deeper);
            ASSERT_EQ(TempltListPathOpen(deeper, AcctCliTemplateGetFolderName(r.id)), 1u);
            EXPECT_EQ(Rows(deeper, 40), (std::vector<std::wstring>{L"../", L"deep"}));
            TempltListPathUp(deeper);
            EXPECT_EQ(std::wstring(deeper), std::wstring(path));
        }
    TempltListPathUp(path);
    EXPECT_EQ(std::wstring(path), L"\\");
}

} // namespace

} // namespace uiskill_templates_store_test
