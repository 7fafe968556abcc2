// What the template windows and the deck builder ask of the server, as Hv.exe binds them, leaves
// on a real game connection in the bytes a loopback game server expects: applying a skill
// template that uses its secondary profession sends request 71 {agent, profession}, then the
// attributes (16 {agent, ids, points}) and the skill bar (99 {agent, eight skills}); a template
// refused for the character sends nothing; the deck builder's secondary profession choice sends
// request 71.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmDeckBuilder.h"
#include "Ui/Skill/Templates.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace svctest;
using nettest::Unhex;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_templates_peer_test {

namespace {

constexpr uint32_t kOwnAgent = 40;

// A playable skill of the profession that is no variant.
uint32_t SkillOf(uint32_t profession, uint32_t after = 0) {
    for (uint32_t s = after + 1; s < kAcctTemplateSkillLimit; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if (r->profession == profession && ConstSkillGetMark(*r) == kConstSkillMarkPlayable && !(r->flags & 0x400000) &&
            s != 411 && s != 3068)
            return s;
    }
    return 0;
}

std::string Le(uint32_t v, uint32_t bytes) {
    std::string s;
    for (uint32_t i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
    return s;
}

class TemplatesPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        SvcPeerFixture::SetUp();
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->instanceType = 0; // an outpost: the bar may be changed
        // The character as the checks read it; the requests stay bound to the services.
        m_links = TempltL();
        m_links.ControlledAgent = [] { return kOwnAgent; };
        m_links.PrimaryProfession = [](uint32_t) { return 3u; };
        m_links.SecondaryProfessionBits = [](uint32_t) { return 0xFFFFFFFFu; };
        m_links.IsObserving = [] { return 0u; };
        m_links.InstanceType = [] { return 0u; };
        m_links.ContentMask = [] { return 0xFFFFFFFFu; };
        m_links.ContentMask2 = [] { return 0xFFFFFFFFu; };
        m_links.ControlledPlayerFlag11 = [] { return 1u; };
        TempltTestSetLinks(&m_links);
        CharCliAttribOnCreate(kOwnAgent, 10, 100);
        const uint32_t bar[8] = {}, copies[8] = {};
        CharCliSkillOnBarSet(kOwnAgent, 8, bar, 8, copies, 1);
    }
    void TearDown() override {
        TempltTestSetLinks(nullptr);
        DeckTestSetLinks(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        SvcPeerFixture::TearDown();
    }
    TempltLinks m_links{};
};

} // namespace

TEST_F(TemplatesPeerTest, ApplyingASkillTemplateSendsTheSecondaryTheAttributesAndTheBar) {
    AcctSkillTemplate t{};
    t.primary = 3;
    t.secondary = 4;
    const uint32_t own = SkillOf(3), other = SkillOf(4);
    ASSERT_NE(own, 0u);
    ASSERT_NE(other, 0u);
    t.skills[0] = own;
    t.skills[5] = other;
    t.attributeCount = 1;
    t.attributeIds[0] = 5;
    t.attributeValues[0] = 9;

    std::string want;
    want += Unhex("47 80") + Le(kOwnAgent, 4) + Le(4, 1);
    want += Unhex("10 80") + Le(kOwnAgent, 4) + Le(1, 2) + Le(5, 4) + Le(1, 2) + Le(9, 4);
    want += Unhex("63 80") + Le(kOwnAgent, 4) + Le(8, 2);
    for (uint32_t s : t.skills) want += Le(s, 4);
    SvcTestSetSendHook(nullptr);
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(want.size())}})) << m_game.Error();
    // A template of another primary profession is refused: nothing leaves for it.
    AcctSkillTemplate refused = t;
    refused.primary = 2;
    TempltApplySkill(kOwnAgent, refused);
    TempltApplySkill(kOwnAgent, t);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + 1)) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

TEST_F(TemplatesPeerTest, TheDeckBuildersSecondaryChoiceReachesTheServer) {
    const std::string want = Unhex("47 80") + Le(kOwnAgent, 4) + Le(6, 1);
    SvcTestSetSendHook(nullptr);
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(want.size())}})) << m_game.Error();
    DeckL().RequestSecondary(kOwnAgent, 6);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + 1)) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

} // namespace uiskill_templates_peer_test
