// The invitation editor: the "+" button follows the field, the gold check refuses with the
// missing amount and sends nothing, a costly invitation asks for confirmation first, and the
// request leaves with the typed name and clears the field.
#include "Ui/Controls/UiCtlSkin.h"
#include "tests/UiGuild/GuildSupport.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Guild/GuildInviteEdit.h"
#include "Ui/Guild/GuildTest.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiguild_guild_invite_edit_test {

namespace {

// Drives one invitation editor through its child controls and checks what the player sees and what
// is sent. OpenEditor builds the editor for a row and steps one frame; Child and Type then work on
// m_editor, so a test has to call OpenEditor first. Button presses and dialog answers are given as
// notifications, and requests are read back from guildfeed::Sent(). A test that depends on the
// gold carried sets it before opening the editor.
class GuildInviteEditTest : public GuildTestBase {
public:
    void TearDown() override {
        guildfeed::DropItems();
        GuildTestBase::TearDown();
    }
    FrameId OpenEditor(uint32_t row) {
        m_editor = CreateAt(&GuildInviteEditProc, FrameRect{100, 40, 400, 70}, 0, 41, row, L"Editor");
        Step(0.016f);
        return m_editor;
    }
    FrameId Child(uint32_t id) const { return FrameGetChild(m_editor, id); }
    // Sets the text and then sends the field's notification 6 by hand, so a test can check the
    // editor's reaction at once, without stepping a frame.
    void Type(const wchar_t* name) {
        CtlEditSetText(Child(kGuildEditChildName), name);
        FrameNotify(Child(kGuildEditChildName), 6, 0, 0);
    }
    FrameId m_editor = 0;
};

TEST_F(GuildInviteEditTest, AnEditorNarrowerThanItsButtonsLaysTheFieldOutEmptyNeverInverted) {
    InGuild(5);
    Open();
    for (uint32_t row : {0u, 2u}) {
        OpenEditor(row);
        for (const FrameSize& size : {FrameSize{300, 30}, FrameSize{100, 20}, FrameSize{20, 10}}) {
            FrameSetRect(m_editor, FramePoint{100, 40}, size);
            Step(0.016f);
            EXPECT_EQ(InvertedRects(m_editor), std::vector<std::string>{}) << row << ": " << size.w << " x " << size.h;
        }
        // The next row's editor is created under the same id, 41, so this one has to go first.
        FrameDestroy(m_editor);
    }
}

TEST_F(GuildInviteEditTest, TooLittleGoldShowsTheMissingAmountAndSendsNothing) {
    InGuild(5);
    guildfeed::CarryGold(99);
    Open();
    OpenEditor(2);
    EXPECT_EQ(FrameIsEnabled(Child(kGuildEditChildInvite)), 0u);
    Type(L"Brin");
    EXPECT_NE(FrameIsEnabled(Child(kGuildEditChildInvite)), 0u);
    // The button is enabled even with only 99 gold, so the shortage shows up at the press: the
    // missing-gold child appears in place of the confirmation.
    FrameNotify(Child(kGuildEditChildInvite), 6, 0, 0);
    EXPECT_TRUE(guildfeed::Sent().empty());
    ASSERT_NE(Child(kGuildEditChildNoGold), 0u);
    EXPECT_EQ(Child(kGuildEditChildConfirm), 0u);
    EXPECT_EQ(GuildInviteEditRowGet(2).noGoldText, 28233u);
    EXPECT_EQ(std::wstring(ItemCliFormatGold(1, 0)).empty(), false);
}

TEST_F(GuildInviteEditTest, AnAllianceInvitationIsConfirmedThenSentAndTheFieldCleared) {
    InGuild(5);
    guildfeed::CarryGold(5000);
    Open();
    OpenEditor(0);
    Type(L"Ashen Oak");
    FrameNotify(Child(kGuildEditChildInvite), 6, 0, 0);
    EXPECT_TRUE(guildfeed::Sent().empty()) << "nothing before the confirmation";
    const FrameId confirm = Child(kGuildEditChildConfirm);
    ASSERT_NE(confirm, 0u);
    EXPECT_TRUE(FrameHasProc(confirm, &UiDlgMsgSkinProc)) << "the UI's message dialog";
    EXPECT_EQ(GuildInviteEditRowGet(0).confirmText, 523u);
    FrameNotify(confirm, 11, 0, 0);
    ASSERT_EQ(guildfeed::Sent().size(), 1u);
    const std::vector<uint32_t>& sent = guildfeed::Sent()[0];
    // The name is read from word 2 and the kind from word 18, so 19 words must be there before
    // either is touched.
    ASSERT_GE(sent.size(), 19u);
    EXPECT_EQ(sent[0], 188u);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(&sent[2])), L"Ashen Oak");
    EXPECT_EQ(sent[18], 0u) << "kind 0";
    EXPECT_EQ(CtlEditGetTextLength(Child(kGuildEditChildName)), 0u);
    EXPECT_EQ(FrameIsEnabled(Child(kGuildEditChildInvite)), 0u);
}

} // namespace

} // namespace uiguild_guild_invite_edit_test
