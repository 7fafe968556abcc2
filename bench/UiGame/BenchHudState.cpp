// The HUD's state for the view's benchmark (BenchHudState.h). The values follow the window
// gallery's generated state (tests/Gallery), with literal texts in place of the gallery's
// strings: the benchmark's archive holds no string files.
#include "bench/UiGame/BenchHudState.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/CharData.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/AgentView/AvAgent.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewNotify.h"
#include "bench/support/HvBench.h"
#include "tests/support/SvcRecordKit.h"

#include <string>
#include <vector>

namespace {

BenchHudCounts s_counts;

// A record the handlers take; a value that does not fit is counted and reported.
class BenchMsg : public svcrecord::SvcRecordMsg<BenchMsg> {
public:
    using svcrecord::SvcRecordMsg<BenchMsg>::SvcRecordMsg;
    static void Fault(const std::string& what) {
        ++s_counts.faults;
        HvBenchReport("HudEverythingOpen", "state record: %s", what.c_str());
    }
    void Send() const {
        if (Deliver() == 1)
            ++s_counts.delivered;
        else
            ++s_counts.refused;
    }
};

std::wstring Literal(const std::wstring& text) {
    return TextEncodeParams(8, uint32_t(kTextParamStr1), text.c_str(), uint32_t(kTextParamEnd));
}

constexpr uint32_t kPlayerNumber = 1, kMissionMap = 10, kParty = 7, kHeroId = 3;
constexpr uint32_t kGalleryPrefFirstChatHint = 47;

uint32_t Look() {
    return CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(4, 0) | CharDataPackAppearanceField(6, 0);
}

// The player: its number and map (instance information), its record, eight skills on the bar
// and four effects.
void Player(AgentId agent) {
    BenchMsg(411).U(kPlayerNumber).U(kMissionMap).U(0).U(2).U(1).U(0).Send();
    BenchMsg(89).U(kPlayerNumber).U(agent).U(Look()).U(0).U(0).U(0).Str(L"Aldra Fenn").Send();
    std::string skills, copies(32, '\0');
    for (uint32_t s = 1; s <= 8; ++s) skills.append(reinterpret_cast<const char*>(&s), 4);
    BenchMsg(219).U(agent).List(skills).List(copies).U(1).Send();
    for (uint32_t e = 0; e < 4; ++e) {
        if (e % 2)
            BenchMsg(66).U(agent).U(1 + e).U(0).U(100 + e).F(30.0f + 10.0f * float(e)).Send();
        else
            BenchMsg(65).U(agent).U(agent).U(1 + e).U(0).U(100 + e).Send();
    }
}

// The others around the player: each a player of its own with a name.
const wchar_t* const kNames[] = {L"Brisk Tallow", L"Oda Wren",    L"Hale Marrow", L"Sefa Quill",
                                 L"Tamsin Rook",  L"Corin Thatch", L"Wynn Farrow", L"Brenna Holt"};
std::wstring NameOf(uint32_t i) { return std::wstring(kNames[i % 8]) + L" " + std::to_wstring(i + 1); }

void Others(AgentId first, uint32_t others) {
    for (uint32_t i = 0; i < others; ++i)
        BenchMsg(89).U(kPlayerNumber + 1 + i).U(first + i).U(Look()).U(0).U(0).U(0).Str(NameOf(i)).Send();
}

// The party: the player, the first other player, a hero and a henchman (the next two agents),
// each with its health.
void Party(AgentId player, AgentId first, uint32_t others) {
    if (others < 3) return;
    BenchMsg(468).U(kParty).Send();
    for (uint32_t p : {kPlayerNumber, kPlayerNumber + 1}) BenchMsg(461).U(kParty).U(p).U(1).Send();
    BenchMsg(469).U(kParty).Send();
    BenchMsg(436).U(kParty).U(1).Send();
    BenchMsg(452).U(kParty).U(kPlayerNumber).U(first + 1).U(kHeroId).U(0).Send();
    BenchMsg(449).U(kParty).U(first + 2).Str(L"Tamsin Reed").U(0).U(0).Send();
    const struct {
        AgentId agent;
        uint32_t maximum;
        float health;
    } members[] = {{player, 480, 0.85f}, {first, 520, 0.40f}, {first + 1, 440, 0.65f}, {first + 2, 400, 0.25f}};
    for (const auto& m : members) {
        if (m.agent != player) BenchMsg(160).U(36).U(m.agent).U(20).Send();
        BenchMsg(160).U(42).U(m.agent).U(m.maximum).Send();
        BenchMsg(163).U(34).U(m.agent).F(m.health).Send();
    }
}

// Forty chat lines on five channels, each as the server sends it: the coded text in chunks,
// then the line.
void Chat() {
    constexpr uint32_t kChannels[] = {3, 0, 9, 11, 12};
    const wchar_t* const kSaid[] = {L"Meet at the mill gate", L"Who has spare lantern oil?", L"Ferry leaves at dusk",
                                    L"Selling brinewood planks", L"Ready when you are"};
    for (uint32_t i = 0; i < 40; ++i) {
        const std::wstring coded = Literal(std::wstring(kSaid[i % 5]) + L" (" + std::to_wstring(i + 1) + L")");
        for (size_t at = 0; at < coded.size(); at += 121) BenchMsg(93).Str(coded.substr(at, 121)).Send();
        BenchMsg(94).U(0).U(kChannels[i % 5]).Send();
    }
}

// Five quests, the first active with the mission's two objectives.
void Quests() {
    for (uint32_t q = 0; q < 5; ++q) {
        const uint32_t id = 300 + q;
        BenchMsg(80).U(id).U(0).Str(TextEncode(60000)).Str(TextEncode(60001 + q)).Str(TextEncode(60006)).U(kMissionMap).Send();
        BenchMsg(76).U(id).Str(TextEncode(60010)).Str(TextEncode(60011)).Send();
    }
    BenchMsg(83).U(300u).F(10).F(20).U(0).U(kMissionMap).Send();
    BenchMsg(188).U(1u).U(0).Str(Literal(L"Light the lantern at the bridge")).Send();
    BenchMsg(188).U(2u).U(0).Str(Literal(L"Light the lantern at the mill")).Send();
}

// The agent view's name-tag notice for each other agent (its record of eleven words: the
// agent, background, interactive, the coded name, layer, colour, style, options, the second
// line, its colour and style), as it sends one for a tagged agent.
void Tags(AgentId first, uint32_t others) {
    for (uint32_t i = 0; i < others; ++i) {
        const std::wstring name = Literal(NameOf(i));
        const uintptr_t record[11] = {first + i, 1, 1, reinterpret_cast<uintptr_t>(name.c_str()),
                                      uintptr_t(intptr_t(-6)), 0xC0FFFFFFu, 0, 0, 0, 0, 0};
        FrameBroadcast(kAvNotifyTagAdded, reinterpret_cast<intptr_t>(record), 0);
    }
}

} // namespace

BenchHudCounts BenchHudStateBuild(FrameId view, AgentId player, AgentId first, uint32_t others) {
    s_counts = BenchHudCounts{};
    SvcTestRegisterTablesAgain();
    PrSetFlag(kGalleryPrefFirstChatHint, 0);
    Player(player);
    Others(first, others);
    Party(player, first, others);
    Chat();
    Quests();
    Tags(first, others);
    // The chat open, as a player opens it: its lines stay at full opacity.
    if (const FrameId chat = FrameGetChild(view, kGmViewChildChat)) {
        FrameSend(chat, 70, 0, 0);
        FrameSend(chat, 73, 0, 0);
    }
    for (uint32_t i = 0; i < others; ++i) s_counts.tags += FrameGetChild(view, GmViewFloatingId(kGmViewRange3, first + i)) ? 1 : 0;
    return s_counts;
}

uint32_t BenchHudTagsShown(FrameId view, AgentId first, uint32_t others) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < others; ++i)
        if (const FrameId tag = FrameGetChild(view, GmViewFloatingId(kGmViewRange3, first + i)))
            n += FrameIsShown(tag) ? 1 : 0;
    return n;
}
