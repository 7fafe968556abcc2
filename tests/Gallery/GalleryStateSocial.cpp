// The gallery's social state: the own party (two players, a hero and a henchman) with their
// health, built only through the services' registered message handlers like the rest of the
// generated state.
#include "tests/Gallery/Gallery.h"

#include "Core/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmView.h"

#include <string>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kParty = 7;
constexpr uint32_t kSecondPlayer = 2;
constexpr uint32_t kHeroId = 3;
constexpr uint32_t kGalleryPrefFirstChatHint = 47;

struct Member {
    uint32_t agent;
    uint32_t healthMaximum;
    float health; // the fraction the server gives
};
// The party's agents in row order: the player, the second player, the player's hero, the
// henchman. Fractions far apart, none full, so that a bar drawn at another member's value or
// full shows.
constexpr Member kMembers[] = {
    {kAgent, 480, 0.85f},
    {kPartyAgentSecond, 520, 0.40f},
    {kPartyAgentHero, 440, 0.65f},
    {kPartyAgentHenchman, 400, 0.25f},
};

void Health(const Member& m) {
    // A level makes the agent's record known (the player's own agent is known already).
    if (m.agent != kAgent) {
        EXPECT_EQ(SvcMsg(160).U(36).U(m.agent).U(20).Deliver(), 1);
    }
    EXPECT_EQ(SvcMsg(160).U(42).U(m.agent).U(m.healthMaximum).Deliver(), 1);
    EXPECT_EQ(SvcMsg(163).U(34).U(m.agent).F(m.health).Deliver(), 1);
}

void Party() {
    // The second player's record (its agent and name), then the party as the server forms it.
    // Its look is the player's (the content's one character composite).
    const uint32_t look = CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(4, 0) | CharDataPackAppearanceField(6, 0);
    EXPECT_EQ(SvcMsg(89).U(kSecondPlayer).U(kPartyAgentSecond).U(look).U(0).U(0).U(0).Str(L"Brenna Holt").Deliver(), 1);
    EXPECT_EQ(SvcMsg(468).U(kParty).Deliver(), 1);
    for (uint32_t player : {kPlayer, kSecondPlayer}) EXPECT_EQ(SvcMsg(461).U(kParty).U(player).U(1).Deliver(), 1);
    EXPECT_EQ(SvcMsg(469).U(kParty).Deliver(), 1);
    EXPECT_EQ(SvcMsg(436).U(kParty).U(1).Deliver(), 1);
    // The player's hero and a henchman.
    EXPECT_EQ(SvcMsg(452).U(kParty).U(kPlayer).U(kPartyAgentHero).U(kHeroId).U(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(449).U(kParty).U(kPartyAgentHenchman).Str(L"Tamsin Reed").U(0).U(0).Deliver(), 1);
    for (const Member& m : kMembers) Health(m);
}

// A chat line as the game server sends it: the coded text in chunks of at most 121 characters,
// then the line (no speaker: the player's own line) on its channel.
void ChatLine(uint32_t channel, const std::wstring& text) {
    const std::wstring coded = TextEncodeParams(8, uint32_t(kTextParamStr1), text.c_str(), uint32_t(kTextParamEnd));
    for (size_t at = 0; at < coded.size(); at += 121) EXPECT_EQ(SvcMsg(93).Str(coded.substr(at, 121)).Deliver(), 1);
    EXPECT_EQ(SvcMsg(94).U(0).U(channel).Deliver(), 1);
}

void Chat() {
    // Five channels in turn; the texts numbered so that every line differs.
    constexpr uint32_t kChannels[] = {3, 0, 9, 11, 12};
    const wchar_t* const kSaid[] = {L"Meet at the mill gate", L"Who has spare lantern oil?", L"Ferry leaves at dusk",
                                    L"Selling brinewood planks", L"Ready when you are"};
    for (uint32_t i = 0; i < kChatLines; ++i)
        ChatLine(kChannels[i % 5], std::wstring(kSaid[i % 5]) + L" (" + std::to_wstring(i + 1) + L")");
}

} // namespace

float PartyHealth(uint32_t agent) {
    for (const Member& m : kMembers)
        if (m.agent == agent) return m.health;
    return PetHealth(agent);
}

const wchar_t* SocialForms() {
    // The view's reference size is 1024 x 768 units; the chat sits in the lower left corner. The
    // chat's own form: the tabs on top, the log, the row of filters and the edits below it.
    return L"Chat=8,420,480,300,LB\r\n"
           L"[GmChat]\r\nDefSize=480,300\r\n"
           L"Tabs=0,0,480,22,LRT\r\nLog=0,24,480,220,LRTB\r\nFilters=0,248,480,22,LRB\r\n"
           L"EditMessage=0,274,452,24,LRB\r\nEditName=0,274,120,24,LB\r\nBtnStateSwitch=456,274,24,24,RB\r\n"
           L"[GmChat-MessageOnly]\r\nDefSize=480,300\r\n"
           L"Tabs=0,0,480,22,LRT\r\nLog=0,24,480,220,LRTB\r\nFilters=0,248,480,22,LRB\r\n"
           L"EditMessage=0,274,452,24,LRB\r\nBtnStateSwitch=456,274,24,24,RB\r\n"
           L"[GmChat-NameAndMessage]\r\nDefSize=480,300\r\n"
           L"Tabs=0,0,480,22,LRT\r\nLog=0,24,480,220,LRTB\r\nFilters=0,248,480,22,LRB\r\n"
           L"EditName=0,274,120,24,LB\r\nEditMessage=124,274,328,24,LRB\r\nBtnStateSwitch=456,274,24,24,RB\r\n";
}

void ShowSocial(FrameId view) {
    // The chat open (closed first: it opens from the closed state only): its lines stay at full
    // opacity however long the gallery runs, where a closed chat fades them after 18.5 s.
    // The player has chatted before: no first-chat hint (its label sits outside the chat).
    PrSetFlag(kGalleryPrefFirstChatHint, 0);
    if (const FrameId chat = view ? FrameGetChild(view, kGmViewChildChat) : 0) {
        FrameSend(chat, 70, 0, 0);
        FrameSend(chat, 73, 0, 0);
    }
}

void BuildSocial() {
    Party();
    Chat();
}

} // namespace gallerystate
