// The local world's strings (tests/world/Strings.txt) hold every text the run command's road can
// show: the login screen with its dialogs, and every announcement the panel can add on its own
// (each seasonal entry and each week's entries of both rotations).
#include "Ui/Account/ActMotd.h"
#include "tools/txt/TxtBuild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#ifndef HV_WORLD_STRINGS
#error "HV_WORLD_STRINGS names the local world's strings"
#endif

namespace {

TxtSource WorldStrings() {
    std::ifstream in(HV_WORLD_STRINGS, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    TxtSource source;
    uint32_t line = 0;
    std::string error;
    EXPECT_TRUE(TxtParse(text.str(), source, &line, &error)) << line << ": " << error;
    return source;
}

TEST(ActWorldTexts, EveryTextTheRoadShowsIsInTheWorld) {
    const TxtSource world = WorldStrings();
    ASSERT_FALSE(world.strings.empty()) << "cannot read " << HV_WORLD_STRINGS;
    std::set<uint32_t> ids = {
        // The login screen: announcements title, options and hide-UI buttons (and its countdown).
        33250, 1345, 50513, 1130,
        // The login dialog and its credentials page, territory list, links and the support link.
        173, 171, 172, 89049, 89050, 89051, 89218, 47364, 47368, 47369, 47759, 174, 177, 82770, 13,
        // What logging in shows: the refused name, the network wait, a failed login's error box.
        1276, 342, 23, 24, 1240, 1262, 1272,
    };
    // Every seasonal entry (each day of a year at noon and at 07:30) and every week of the rotations.
    for (uint32_t day = 0; day < 366; ++day) {
        for (uint64_t minutes : {12 * 60u, 7 * 60u + 30u}) {
            const uint64_t fileTime = 132539328000000000ull + (day * 1440ull + minutes) * 600000000ull; // 2021-01-01
            ActMotdTexts out[kMotdCalendarCount];
            const uint32_t n = ActMotdCalendar(fileTime, out);
            for (uint32_t i = 0; i < n; ++i) ids.insert({out[i].header, out[i].body});
        }
    }
    for (uint32_t week = 0; week < 18; ++week)
        for (uint32_t rotation : {uint32_t(kMotdRotationA), uint32_t(kMotdRotationB)}) {
            ActMotdTexts t{};
            if (ActMotdRotation(rotation, 222660 + week * 10080, &t)) ids.insert({t.header, t.body});
        }
    EXPECT_EQ(ids.size(), 26u + 26u + 30u) << "every seasonal and weekly entry was met";
    for (uint32_t id : ids) {
        const auto it = world.strings.find(id);
        EXPECT_TRUE(it != world.strings.end() && !it->second.text.empty()) << "text " << id;
    }
}

} // namespace
