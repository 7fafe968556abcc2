// The preferences as the client connects them: the list preferences take the value maps of the
// windows that own them, so a fresh account starts at each list's first value and the account
// blob keeps each value's code.
#include "Core/PrApi.h"
#include "Core/PrLocal.h"
#include "App/ClientPrefs.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace client_client_prefs_test {

TEST(ClientPrefs, ListPreferencesStartAtTheirListsFirstValuesAndKeepTheirCodes) {
    PrUnload();
    ClientPrefsConnect();
    PrServices services = PrSvc();
    // No save timers, no key table, no adapter, no file.
    services.isPlayback = [] { return 1; };
    services.keyInstall = [](uint32_t, const uint32_t*) {};
    services.queryAdapter = [](uint32_t* caps, uint32_t* memory) {
        *caps = *memory = 0;
        return 0;
    };
    services.deviceProperty = [](uint32_t) { return 0u; };
    services.localFile = L"C:\\nonexistent\\client prefs\\prefs.ini";
    PrSetServices(&services);
    PrLoad();
    struct Case {
        uint32_t number, first;  // the list's first value, the default
        uint32_t value, code;    // a value set and the code the blob keeps for it
    } cases[] = {
        {kPrNumAutoTournPartySort, 1, 0, 1},
        {kPrNumSkillListFilterRarity, 2, 0, 0},
        {kPrNumSkillListSortMethod, 0, 3, 7},
        {kPrNumSkillListViewMode, 2, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrGetNumber(c.number), c.first) << c.number;
        PrSetNumber(c.number, c.value);
        EXPECT_EQ(PrGetNumber(c.number), c.value) << c.number;
        EXPECT_EQ(PrGetNumberCode(c.number), c.code) << c.number;
    }
    // A sort method read back from the blob's code.
    PrStoreNumberCode(kPrNumSkillListSortMethod, 3, false, false);
    EXPECT_EQ(PrGetNumber(kPrNumSkillListSortMethod), 4u);
    PrUnload();
    PrSetServices(nullptr);
}

} // namespace client_client_prefs_test
