// The pet commander window in the UI harness over a pet the test describes: the attack button's
// press chooses attack or cancel, the behaviour buttons send their behaviour, a request that is
// not sent changes nothing, the attack button is enabled by a target or a selected foe, and bad
// or missing pet data closes the window or is ignored (logged).
#include "tests/support/HvLogLines.h"
#include "tests/support/UiHarness.h"

#include "Core/PrApi.h"
#include "Ui/Social/GmPetCommander.h"
#include "Core/PrTest.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <utility>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_pet_commander_test {

namespace {

constexpr AgentId kPet = 40, kFoe = 77, kFriend = 78;

struct PetWorld {
    bool exists = true;
    uint32_t behaviour = 1;
    AgentId selected = 0;
    bool sends = true;
    std::vector<std::pair<AgentId, AgentId>> targets; // {pet, target}
    std::vector<std::pair<AgentId, uint32_t>> behaviours;
    std::vector<std::pair<uint32_t, uint32_t>> heard; // {code, pet}
};
PetWorld& P() {
    static PetWorld p;
    return p;
}

const GmPetCommanderHooks kHooks = {
    .Pet = [](AgentId pet, uint32_t* behaviour, uint32_t* target, const wchar_t** name) -> uint32_t {
        if (pet != kPet || !P().exists) return 0;
        *behaviour = P().behaviour;
        *target = 0;
        *name = L"Bristle";
        return 1;
    },
    .SelectedOrHovered = [] { return P().selected; },
    .IsFoe = [](AgentId a) -> uint32_t { return a == kFoe ? 1 : 0; },
    .AgentName = [](AgentId a) -> const wchar_t* { return a == kFoe ? L"Grub" : nullptr; },
    .CommandTarget = [](AgentId pet, AgentId target) -> int {
        if (!P().sends) return 0;
        P().targets.emplace_back(pet, target);
        return 1;
    },
    .CommandBehaviour = [](AgentId pet, uint32_t behaviour) -> int {
        P().behaviours.emplace_back(pet, behaviour);
        return 1;
    },
};

// Hears the window's announcements.
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kGmPetCommanderOpened || msg->code == kGmPetCommanderClosed) {
        P().heard.emplace_back(msg->code, uint32_t(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class GmPetCommanderTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad(); // the effect bars read their preferences
        P() = PetWorld{};
        GmPetCommanderSetHooks(&kHooks);
        m_listener = Create(&ListenerProc, 0, 90);
        FrameSubscribe(m_listener, kGmPetCommanderOpened);
        FrameSubscribe(m_listener, kGmPetCommanderClosed);
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        if (m_listener && FrameIsValid(m_listener)) FrameDestroy(m_listener);
        GmPetCommanderSetHooks(nullptr);
        PrUnload();
        UiHarness::TearDown();
    }
    FrameId Open(AgentId pet = kPet) {
        m_window = CreateAt(&GmPetCommanderProc, FrameRect{100, 100, 300, 120}, 0x20, 30, intptr_t(pet), L"Pet");
        Step(0.016f);
        return m_window;
    }
    // A notification of the character service: {pet, value}.
    static void Tell(uint32_t code, uint32_t value) {
        const uint32_t record[2] = {uint32_t(kPet), value};
        FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
    }
    FrameId Button(uint32_t mode) const { return FrameGetChild(m_window, mode); }
    FrameId m_window = 0, m_listener = 0;
};

TEST_F(GmPetCommanderTest, PressesSendTheTargetThenTheBehaviour) {
    struct Case {
        uint32_t mode;
        AgentId selected, attacking; // attacking: the target the server reported (0: none)
        bool sends;
        std::vector<std::pair<AgentId, AgentId>> targets;
        std::vector<std::pair<AgentId, uint32_t>> behaviours;
    } cases[] = {
        {0, 0, 0, true, {{kPet, 0}}, {{kPet, 1}}},       // nothing selected: cancel, behaviour kept
        {0, kFoe, 0, true, {{kPet, kFoe}}, {{kPet, 0}}}, // attack the selected foe
        {0, kFoe, kFoe, true, {{kPet, 0}}, {{kPet, 1}}}, // already attacking it: cancel
        {0, kFriend, kFoe, true, {{kPet, kFriend}}, {{kPet, 0}}},
        {2, kFoe, kFoe, true, {{kPet, 0}}, {{kPet, 2}}}, // a behaviour drops the target
        {1, 0, 0, false, {}, {}},                        // not sent: nothing more happens
    };
    for (const Case& c : cases) {
        P() = PetWorld{};
        P().selected = c.selected;
        P().sends = c.sends;
        Open();
        ASSERT_TRUE(FrameIsValid(m_window));
        if (c.attacking) Tell(kGmPetCommanderTarget, uint32_t(c.attacking));
        FrameSend(Button(c.mode), kGmPetCommanderMsgPet, 0, 0);
        EXPECT_EQ(P().targets, c.targets) << c.mode << " " << c.selected << " " << c.attacking;
        EXPECT_EQ(P().behaviours, c.behaviours) << c.mode << " " << c.selected << " " << c.attacking;
        FrameDestroy(m_window);
    }
    // A left press on the button does the same as message 70.
    P() = PetWorld{};
    Open();
    ClickOn(Button(2));
    Step(0.016f);
    EXPECT_EQ(P().behaviours, (std::vector<std::pair<AgentId, uint32_t>>{{kPet, 2}}));
}

TEST_F(GmPetCommanderTest, TheAttackButtonNeedsATargetOrASelectedFoe) {
    Open();
    EXPECT_EQ(FrameSend(m_window, kGmPetCommanderMsgPet, 0, 0), intptr_t(kPet));
    for (uint32_t child : {kGmPetCommanderChildDoll, kGmPetCommanderChildEffects, kGmPetCommanderChildHealth,
                           kGmPetCommanderChildUpkeep})
        EXPECT_NE(FrameGetChild(m_window, child), FrameId(0)) << child;
    // The children sit in the window's own rectangle wherever the window is on screen: the doll
    // at the left edge, 3 units in, the upkeep bar hanging 9 units below the window.
    FramePoint doll{}, upkeep{};
    FrameSize upkeepSize{};
    FrameGetGeometry(FrameGetChild(m_window, kGmPetCommanderChildDoll), &doll, nullptr, nullptr, nullptr);
    FrameGetGeometry(FrameGetChild(m_window, kGmPetCommanderChildUpkeep), &upkeep, &upkeepSize, nullptr, nullptr);
    EXPECT_FLOAT_EQ(doll.x, 3.0f);
    EXPECT_FLOAT_EQ(doll.y, 0.0f);
    EXPECT_FLOAT_EQ(upkeep.x, 0.0f);
    EXPECT_FLOAT_EQ(upkeep.y + upkeepSize.h, -9.0f);
    EXPECT_EQ(P().heard, (std::vector<std::pair<uint32_t, uint32_t>>{{kGmPetCommanderOpened, uint32_t(kPet)}}));
    struct Case {
        AgentId selected, attacking;
        bool enabled;
    } cases[] = {{0, 0, false}, {kFriend, 0, false}, {kFoe, 0, true}, {0, kFriend, true}};
    for (const Case& c : cases) {
        Tell(kGmPetCommanderTarget, uint32_t(c.attacking));
        P().selected = c.selected;
        FrameBroadcast(0x10000020, 0, 0);
        EXPECT_EQ(FrameIsEnabled(Button(0)) != 0, c.enabled) << c.selected << " " << c.attacking;
    }
    // The party window asks whether a commander is open for the pet.
    uint32_t open = 0;
    const struct {
        uint32_t pet;
        uint32_t* out;
    } ask{uint32_t(kPet), &open};
    FrameBroadcast(kGmPetCommanderQuery, reinterpret_cast<intptr_t>(&ask), 0);
    EXPECT_EQ(open, 1u);
    EXPECT_EQ(GmPetButtonCell(0, 1), 1u);
    EXPECT_EQ(GmPetButtonCell(2, 0), 4u);
}

TEST_F(GmPetCommanderTest, MissingOrGonePetsCloseTheWindowAndBadBehavioursAreIgnored) {
    HvLogLines log;
    // A behaviour above 2 is ignored: a later cancel still sends the stored behaviour 1.
    Open();
    Tell(kGmPetCommanderBehaviour, 9);
    FrameSend(Button(0), kGmPetCommanderMsgPet, 0, 0);
    EXPECT_EQ(P().behaviours, (std::vector<std::pair<AgentId, uint32_t>>{{kPet, 1}}));
    EXPECT_GE(log.Count(L"behaviour 9 ignored"), 1u);
    // A reported behaviour is used for the next cancel.
    P().behaviours.clear();
    Tell(kGmPetCommanderBehaviour, 2);
    FrameSend(Button(0), kGmPetCommanderMsgPet, 0, 0);
    EXPECT_EQ(P().behaviours, (std::vector<std::pair<AgentId, uint32_t>>{{kPet, 2}}));
    // The pet gone (the character service names it by value): the window closes.
    FrameBroadcast(kGmPetCommanderGone, intptr_t(kPet), 0);
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(m_window));
    // An agent that is no pet: the window closes at once.
    P().exists = false;
    Open();
    EXPECT_FALSE(FrameIsValid(m_window));
    EXPECT_GE(log.Count(L"agent 40 is no pet"), 1u);
}

// The character service names a removed or renamed pet by value: another pet's notice leaves
// the window alone, its own renames the title (the title asks for the pet's number again) and its
// removal closes the window.
intptr_t NumberAskCounter(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kGmPetCommanderNumberQuery) {
        P().heard.emplace_back(msg->code, 0);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(GmPetCommanderTest, ThePetsRemovalAndRenameArriveByValue) {
    HvLogLines log;
    const FrameId asks = Create(&NumberAskCounter, 0, 91);
    FrameSubscribe(asks, kGmPetCommanderNumberQuery);
    Open();
    ASSERT_TRUE(FrameIsValid(m_window));
    auto titles = [] { return std::count_if(P().heard.begin(), P().heard.end(), [](const auto& h) { return h.first == kGmPetCommanderNumberQuery; }); };
    const auto before = titles();
    FrameBroadcast(kGmPetCommanderRenamed, intptr_t(kPet + 1), 0);
    EXPECT_EQ(titles(), before) << "another pet renamed";
    FrameBroadcast(kGmPetCommanderRenamed, intptr_t(kPet), 0);
    EXPECT_EQ(titles(), before + 1) << "its own pet renamed: the title anew";
    FrameBroadcast(kGmPetCommanderGone, intptr_t(kPet + 1), 0);
    Step(0.016f);
    EXPECT_TRUE(FrameIsValid(m_window)) << "another pet gone";
    FrameBroadcast(kGmPetCommanderGone, intptr_t(kPet), 0);
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(m_window));
    EXPECT_GE(log.Count(L"pet 40 gone, window closed"), 1u);
    FrameDestroy(asks);
}

// The commanders' tips name agents by the character service's name, which is a coded text (a
// hero's is its hero table's name): it is shown as it is, a plain name as a literal, none as 704.
TEST_F(GmPetCommanderTest, AgentNamesAreShownAsTheCodedTextsTheyAre) {
    const std::wstring coded = TextEncode(52263);
    EXPECT_EQ(std::wstring(GmCommanderNameText(coded.c_str())), coded);
    const std::wstring literal = GmCommanderNameText(L"Grub");
    EXPECT_NE(literal, L"Grub");
    EXPECT_TRUE(TextIsValid(literal.c_str()));
    EXPECT_NE(literal.find(L"Grub"), std::wstring::npos) << "the literal carries the name";
    EXPECT_EQ(std::wstring(GmCommanderNameText(nullptr)), std::wstring(TextEncode(704)));
    EXPECT_EQ(std::wstring(GmCommanderNameText(L"")), std::wstring(TextEncode(704)));
}

} // namespace

} // namespace uisocial_gm_pet_commander_test
