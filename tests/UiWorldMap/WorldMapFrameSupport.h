// The world map frame's tests' fixture: the UI harness with scratch preferences, the character, mission, guild and
// party services' records (filled by the tests), the map rows of UiWorldMapSupport.h and the
// "Game" frame's travel broadcasts recorded by a subscribed frame.
#pragma once

#include "tests/UiWorldMap/UiWorldMapSupport.h"
#include "tests/UiGame/GmPrefsHarness.h"

#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Party/PyCliContext.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/UiGame.h"
#include "Ui/UiMsg.h"
#include "Ui/WorldMap/GmMapTest.h"

#include <vector>

namespace worldmaptest {

// One recorded broadcast. `code` tells which payload is filled; the other stays zeroed, and a
// kUiMsgTravelThird record carries neither.
struct TravelRecord {
    uint32_t code;
    DistrictChoice choice; // kUiMsgTravelDistrict
    uint32_t guild[4];     // kUiMsgTravelTarget
};

// One list shared by the whole test program, so the fixture empties it before and after each test.
inline std::vector<TravelRecord>& Travels() {
    static std::vector<TravelRecord> travels;
    return travels;
}

// Stands in for the "Game" frame: records the travel broadcasts.
inline intptr_t TravelRecorderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kUiMsgTravelDistrict || msg->code == kUiMsgTravelTarget || msg->code == kUiMsgTravelThird) {
        TravelRecord r{msg->code, {}, {}};
        // Copied by value, so the record doesn't depend on the sender's memory. A null wp still
        // gives a record, with its payload zeroed.
        if (msg->code == kUiMsgTravelDistrict && wp) r.choice = *reinterpret_cast<const DistrictChoice*>(wp);
        if (msg->code == kUiMsgTravelTarget && wp)
            for (int i = 0; i < 4; ++i) r.guild[i] = reinterpret_cast<const uint32_t*>(wp)[i];
        Travels().push_back(r);
    }
    // Recorded or not, every message goes on to the default handling.
    return FrameDefaultProc(msg, wp, lp);
}

// The kit over any harness with the UI harness's interface (the window tests put it over a
// Direct3D 9 window).
template <class Harness>
class WorldMapFrameKit : public Harness {
protected:
    using Harness::parent;
    using Harness::Create;
    void SetUp() override {
        Harness::SetUp();
        // A fatal assertion only leaves the function it is in, so a failed harness set-up has to
        // be checked for here.
        if (this->HasFatalFailure()) return;
        for (uint32_t slot : {uint32_t(PropSlotRandom), uint32_t(PropSlotCharacter), uint32_t(PropSlotMission),
                              uint32_t(PropSlotGuild), uint32_t(PropSlotParty)}) {
            // A record the harness has already put in the slot is used as it is and stays out of
            // m_own, so TearDown won't destroy it.
            if (PropGet(slot)) continue;
            // The last arm serves the party slot; a slot added to the list above needs an arm here
            // and a case in TearDown.
            void* made = slot == PropSlotRandom      ? RandomCreate()
                         : slot == PropSlotCharacter ? CharCliContextCreate()
                         : slot == PropSlotMission   ? MissionCliContextCreate()
                         : slot == PropSlotGuild     ? GuildCliContextCreate()
                                                     : PartyCliCreate();
            PropSet(slot, made);
            m_own.push_back(slot);
        }
        ch = CharCliCtx();
        ms = MsCliCtx();
        gu = GuildCliCtx();
        Rows().clear();
        GmMapSetMapTable(&FindRow);
        Travels().clear();
        recorder = Create(&TravelRecorderProc, 0, 0x7777, 0, L"Game");
        // The same three codes that TravelRecorderProc lets through; a new one must be added in
        // both places.
        for (uint32_t code : {uint32_t(kUiMsgTravelDistrict), uint32_t(kUiMsgTravelTarget), uint32_t(kUiMsgTravelThird)})
            FrameSubscribe(recorder, code);
    }
    void TearDown() override {
        GmMapSetMapTable(nullptr);
        Rows().clear();
        Travels().clear();
        // Frames go first, followed by one step, while the service records are still in their
        // slots.
        FrameDestroyChildren(parent);
        this->Step(0.016f);
        // Reverse order of creation: if SetUp made all five, party goes first and random last.
        for (auto it = m_own.rbegin(); it != m_own.rend(); ++it) {
            void* p = PropGet(*it);
            switch (*it) {
            case PropSlotRandom: RandomDestroy(p); break;
            case PropSlotCharacter: CharCliContextDestroy(p); break;
            case PropSlotMission: MissionCliContextDestroy(p); break;
            case PropSlotGuild: GuildCliContextDestroy(p); break;
            default: PartyCliDestroy(p); break;
            }
            // An emptied slot keeps a later PropGet from returning the destroyed record.
            PropSet(*it, nullptr);
        }
        m_own.clear();
        Harness::TearDown();
    }
    // A row of its own: world, type, flags, location point; met by the character unless said.
    ConstMissionRow& Map(uint32_t map, uint32_t world, uint32_t type, uint32_t flags = 0, uint32_t x = 100,
                         uint32_t y = 200, bool known = true) {
        ConstMissionRow r{};
        r.group = world;
        r.type = type;
        r.flags = flags;
        r.markX = x;
        r.markY = y;
        r.returnMap = 877;
        r.unlockBit = 1440;
        r.word11 = 4;
        r.name = 3;
        // Replaces any earlier row for this id. The returned reference survives adding other maps,
        // since std::map doesn't move its elements.
        Rows()[map] = r;
        // Passing false only skips this step; it doesn't clear a bit set before.
        if (known) SetBit(4, map);
        return Rows()[map];
    }
    void SetBit(uint32_t set, uint32_t bit) {
        CharCliBitSet& s = ch->mapBits[set];
        // Grows the set just far enough: bit 877 lies in word 27 as bit 13, so the set needs 28
        // words.
        if (s.size() <= bit / 32) s.resize(bit / 32 + 1, 0);
        s[bit / 32] |= 1u << (bit % 32);
    }
    // Appends on each call: a second call leaves two log entries with id 5.
    void SetQuestMap(uint32_t map) {
        CharCliQuest q{};
        q.questId = 5;
        q.mapId = map;
        ch->questLog.push_back(q);
        ch->activeQuest = 5;
    }
    void SetMode(bool on) {
        auto* party = static_cast<PartyCliContext*>(PropGet(PropSlotParty));
        // Changes only bit 0x10 and keeps the rest: 0x13 switched off becomes 0x03.
        party->partyFlags = on ? (party->partyFlags | 0x10u) : (party->partyFlags & ~0x10u);
    }

    CharCliContext* ch = nullptr;
    MissionCliContext* ms = nullptr;
    GuildCliContext* gu = nullptr;
    FrameId recorder = 0;
    // Slots filled by SetUp, in order of creation; only these are destroyed by TearDown.
    std::vector<uint32_t> m_own;
};

using WorldMapFrameFixture = WorldMapFrameKit<GmPrefsHarness>;

} // namespace worldmaptest
