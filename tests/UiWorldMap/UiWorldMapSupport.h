// The world map tests' fixture: a property context with the character, mission and guild
// services' records (filled by the tests) and the map helpers' row lookup, where a test may put
// rows of its own in front of the compiled-in table.
#pragma once

#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstMap.h"
#include "Ui/WorldMap/GmMapHelpers.h"
#include "Ui/WorldMap/GmMapTest.h"

#include <gtest/gtest.h>

#include <map>

namespace worldmaptest {

inline std::map<uint32_t, ConstMissionRow>& Rows() {
    static std::map<uint32_t, ConstMissionRow> rows;
    return rows;
}

inline const ConstMissionRow* FindRow(uint32_t map) {
    auto it = Rows().find(map);
    return it != Rows().end() ? &it->second : ConstMissionFind(map);
}

// A bit set with the given bits.
inline CharCliBitSet Bits(std::initializer_list<uint32_t> bits) {
    CharCliBitSet set;
    for (uint32_t b : bits) {
        if (set.size() <= b / 32) set.resize(b / 32 + 1, 0);
        set[b / 32] |= 1u << (b % 32);
    }
    return set;
}

class ServicesFixture : public testing::Test {
protected:
    void SetUp() override {
        m_previous = PropGetCurrent();
        m_context = PropContextCreate(PropInteractive | PropNoCreate);
        PropSetCurrent(m_context);
        PropSet(PropSlotRandom, RandomCreate());
        PropSet(PropSlotCharacter, CharCliContextCreate());
        PropSet(PropSlotMission, MissionCliContextCreate());
        PropSet(PropSlotGuild, GuildCliContextCreate());
        ch = CharCliCtx();
        ms = MsCliCtx();
        gu = GuildCliCtx();
        ASSERT_TRUE(ch && ms && gu);
        Rows().clear();
        GmMapSetMapTable(&FindRow);
    }
    void TearDown() override {
        GmMapSetMapTable(nullptr);
        Rows().clear();
        GuildCliContextDestroy(PropGet(PropSlotGuild));
        MissionCliContextDestroy(PropGet(PropSlotMission));
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        RandomDestroy(PropGet(PropSlotRandom));
        for (uint32_t s : {PropSlotGuild, PropSlotMission, PropSlotCharacter, PropSlotRandom}) PropSet(s, nullptr);
        PropSetCurrent(m_previous);
        PropContextDestroy(m_context);
    }
    // A row of its own for a map id: a copy of the table's row for `like`, changed by the test.
    ConstMissionRow& Own(uint32_t map, uint32_t like) {
        Rows()[map] = *ConstMissionGet(like);
        return Rows()[map];
    }
    // The active quest with its marker on a map.
    void SetQuestMap(uint32_t map) {
        CharCliQuest q{};
        q.questId = 5;
        q.mapId = map;
        ch->questLog.push_back(q);
        ch->activeQuest = 5;
    }

    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
    CharCliContext* ch = nullptr;
    MissionCliContext* ms = nullptr;
    GuildCliContext* gu = nullptr;
};

} // namespace worldmaptest
