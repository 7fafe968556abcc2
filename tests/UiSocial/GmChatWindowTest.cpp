// The chat window with its log in the UI harness: typed lines reach the services' request gate
// as message 106 exactly as the server gets them, slash commands, the guild tabs, pasted text,
// a line that cannot leave, and the log's rows (the ring, channel 7, filters, time stamps,
// literal player text) fed through the chat service's entry.
#include "tests/UiGame/GmPrefsHarness.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctTemplate.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Controls/CtlView.h"
#include "Net/Gc/GcTest.h"
#include "Ui/Game/GmChatFilter.h"
#include "Ui/Social/GmChat.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Social/GmChatLog.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiMsg.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_chat_window_test {

namespace {

struct Wire {
    int accept = 1;
    std::vector<std::pair<uint32_t, std::wstring>> sent; // target agent, the line of 106
};
Wire* g_wire = nullptr;

int RecordSend(uint32_t size, const void* record) {
    if (!g_wire->accept) return 0;
    const auto* w = static_cast<const uint32_t*>(record);
    EXPECT_GE(size, 8u);
    EXPECT_EQ(w[0], 106u);
    g_wire->sent.emplace_back(w[1], std::wstring(reinterpret_cast<const wchar_t*>(w + 2)));
    return 1;
}

struct Heard {
    uint32_t code;
    std::wstring text;
    uint32_t word;
};
std::vector<Heard>& HeardLog() {
    static std::vector<Heard> log;
    return log;
}

constexpr uint32_t kHelpGuide = 0x10000195;

struct Template {
    uint32_t kind;
    std::wstring code, name;
};
std::vector<Template>* g_templates = nullptr;
constexpr uint32_t kReport = 0x1000006D;

intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == kUiMsgUrlOpen) {
        const char* url = reinterpret_cast<const char*>(wp);
        HeardLog().push_back({msg->code, std::wstring(url, url + std::strlen(url)), 0});
        return 0;
    }
    if (msg->frame && msg->code == kUiChatLine) {
        const auto* line = reinterpret_cast<const CommCliChatLine*>(wp);
        HeardLog().push_back({msg->code, line->text, line->channel});
        return 0;
    }
    if (msg->frame && msg->code == kReport) {
        const auto* words = reinterpret_cast<const uintptr_t*>(wp);
        HeardLog().push_back({msg->code, reinterpret_cast<const wchar_t*>(words[1]), 0});
        return 0;
    }
    if (msg->frame && msg->code == kUiMsgTempltCode) {
        const auto* r = reinterpret_cast<const UiMsgTempltCodeRecord*>(wp);
        g_templates->push_back(Template{r->kind, r->code.data, r->name});
        return 0;
    }
    if (msg->frame && msg->code == kHelpGuide) {
        HeardLog().push_back({msg->code, L"", 0});
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class GmChatWindowTest : public GmPrefsHarness {
public:
    void SetUp() override {
        GmPrefsHarness::SetUp();
        ChatTestSetUserDir(m_dir.Root().c_str());
        ChatCreate();
        CommCliClearHistory();
        g_wire = &m_wire;
        SvcTestSetSendHook(&RecordSend);
        HeardLog().clear();
        m_listener = Create(&ListenerProc, 0, 40, 0, L"Listener");
        g_templates = &m_templates;
        for (uint32_t code : {uint32_t(kUiMsgUrlOpen), uint32_t(kUiChatLine), kReport, kHelpGuide, uint32_t(kUiMsgTempltCode)})
            FrameSubscribe(m_listener, code);
    }
    void TearDown() override {
        if (m_chat) FrameDestroy(m_chat);
        GcLoginResetForTest();
        SvcTestSetSendHook(nullptr);
        g_wire = nullptr;
        CommCliClearHistory();
        ChatDestroy();
        ChatFilterTestReset();
        ChatTestSetUserDir(nullptr);
        GmPrefsHarness::TearDown();
    }

    FrameId OpenChat(uint32_t mode = kGmChatModeTyping, uint32_t tab = 0) {
        m_chat = CreateAt(&GmChatProc, FrameRect{0, 0, 600, 300}, 0, 12, 0, L"Chat");
        GmChatSetModeForTest(m_chat, mode, tab);
        Step(0.016f);
        return m_chat;
    }
    FrameId Message() const { return FrameGetChild(m_chat, kGmChatChildMessage); }
    FrameId Name() const { return FrameGetChild(m_chat, kGmChatChildName); }
    FrameId Log() const { return FrameGetChild(m_chat, kGmChatChildLog); }
    static std::wstring TextOf(FrameId edit) {
        wchar_t buffer[200] = {};
        FrameSend(edit, 71, 200, reinterpret_cast<intptr_t>(buffer));
        return buffer;
    }
    void Say(const std::wstring& text) {
        FrameSetFocus(Message());
        TypeText(text);
        PressKey(20);
        Step(0.016f);
    }
    std::vector<std::wstring> Lines() const {
        std::vector<std::wstring> out;
        for (const auto& s : m_wire.sent) out.push_back(s.second);
        return out;
    }
    // A player's line as the chat service puts it into the chat windows.
    static void Show(uint32_t channel, const std::wstring& decoded) {
        CommCliShowMessage(channel, TextEncodeParams(8, uint32_t(kTextParamStr1), decoded.c_str(), uint32_t(kTextParamEnd)));
    }
    // The window's labels and hints, the log's template labels and stamp, and a literal line.
    std::string StringSource() const override {
        std::string source = UiHarness::StringSource() + "8 %str1%\n";
        for (uint32_t id = 713; id <= 730; ++id) source += std::to_string(id) + " Label " + std::to_string(id) + "\n";
        return source + "16194 Guild\n27504 Allies\n57736 [Trade] \n63457 Too long\n75647 Gear\n75648 Skills\n";
    }

    HvTempDir m_dir;
    Wire m_wire;
    std::vector<Template> m_templates;
    FrameId m_listener = 0;
    FrameId m_chat = 0;
};

TEST_F(GmChatWindowTest, TypedLinesGoOutWithTheTabsPrefixOrAsTyped) {
    struct Case {
        uint32_t tab;
        const wchar_t* recipient;
        const wchar_t* typed;
        const wchar_t* line; // null: nothing sent
    };
    const Case cases[] = {
        {0, L"", L"hello all", L"!hello all"},
        {3, L"", L"hello", L"#hello"},
        {5, L"Ayla Morn", L"psst", L"\"Ayla Morn,psst"},
        {4, L"", L"@straight to the guild", L"@straight to the guild"},
        {5, L"Ayla Morn", L"!loud", L"!loud"},
        {0, L"", L"   ", nullptr},
        {0, L"", L"%", nullptr},
    };
    OpenChat();
    uint32_t sent = 0;
    for (const Case& c : cases) {
        GmChatSetModeForTest(m_chat, kGmChatModeOpen, c.tab);
        FrameSend(Name(), 78, reinterpret_cast<intptr_t>(c.recipient), 0);
        const uint32_t history = ChatHistoryCount();
        Say(c.typed);
        const std::string what(c.typed, c.typed + std::wcslen(c.typed));
        if (!c.line) {
            EXPECT_EQ(m_wire.sent.size(), sent) << what;
            EXPECT_EQ(ChatHistoryCount(), history) << what;
            FrameSend(Message(), 78, reinterpret_cast<intptr_t>(L""), 0);
            continue;
        }
        ASSERT_EQ(m_wire.sent.size(), ++sent) << what;
        EXPECT_EQ(m_wire.sent.back().second, c.line) << what;
        EXPECT_EQ(m_wire.sent.back().first, 0u) << what;
        EXPECT_EQ(ChatHistoryCount(), history + 1) << what;
        EXPECT_EQ(TextOf(Message()), L"") << what;
    }
}

TEST_F(GmChatWindowTest, SlashCommandsRunHereOrGoToTheServer) {
    OpenChat(kGmChatModeOpen, 0);
    Say(L"/WIKI red moss");
    Say(L"/Wiki");
    Say(L"/HELP");
    Say(L"/report");          // not the whisper tab: an ordinary line
    GmChatSetModeForTest(m_chat, kGmChatModeOpen, 5);
    FrameSend(Name(), 78, reinterpret_cast<intptr_t>(L"Ayla Morn"), 0);
    Say(L"/report Someone");  // an argument: an ordinary line
    Say(L"/Report");          // handled: the report dialog for the recipient
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"/report", L"/report Someone"}));
    std::vector<std::wstring> urls;
    std::vector<std::wstring> reports;
    uint32_t helps = 0;
    for (const Heard& h : HeardLog()) {
        if (h.code == kUiMsgUrlOpen) urls.push_back(h.text);
        if (h.code == kReport) reports.push_back(h.text);
        if (h.code == kHelpGuide) ++helps;
    }
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_NE(urls[0].find(L"search=red+moss"), std::wstring::npos);
    EXPECT_EQ(urls[1].find(L'?'), std::wstring::npos);
    EXPECT_EQ(helps, 1u);
    EXPECT_EQ(reports, (std::vector<std::wstring>{L"Ayla Morn"}));
}

// A line enters the history before it is sent, and the edit is emptied whether or not it left:
// one that could not leave is recalled with Up and sent again.
TEST_F(GmChatWindowTest, ALineThatCannotLeaveIsKeptInTheHistoryNotInTheEdit) {
    OpenChat(kGmChatModeOpen, 0);
    m_wire.accept = 0;
    Say(L"lost words");
    EXPECT_TRUE(m_wire.sent.empty());
    EXPECT_EQ(TextOf(Message()), L"");
    EXPECT_EQ(ChatHistoryCount(), 1u);
    m_wire.accept = 1;
    FrameSetFocus(Message());
    PressKey(31);
    EXPECT_EQ(TextOf(Message()), L"lost words");
    PressKey(20);
    Step(0.016f);
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L"!lost words"});
    EXPECT_EQ(ChatHistoryCount(), 1u) << "the recalled line sent unchanged is not repeated";
    EXPECT_EQ(TextOf(Message()), L"");
}

TEST_F(GmChatWindowTest, ARefusedCharacterBlocksSendingAndShowsItsHint) {
    OpenChat(kGmChatModeOpen, 0);
    // A script the territory does not allow, on a channel where the territory's set applies.
    GcLoginSetTerritoryForTest(0);
    const wchar_t refused[] = {L'h', L'i', 0xAC00, 0};
    FrameSetFocus(Message());
    TypeText(refused);
    EXPECT_EQ(GmChatGetCheckFlags(m_chat), uint32_t(kGmChatReasonTerritory));
    EXPECT_NE(FrameGetChild(Message(), 0x1000000), 0u); // the hint label
    PressKey(20);
    EXPECT_TRUE(m_wire.sent.empty());
    EXPECT_EQ(ChatHistoryCount(), 0u);
    EXPECT_EQ(TextOf(Message()), refused);
    PressKey(18); // Backspace
    EXPECT_EQ(GmChatGetCheckFlags(m_chat), 0u);
    EXPECT_EQ(FrameGetChild(Message(), 0x1000000), 0u);
    PressKey(20);
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L"!hi"});
    // Whispers take any script.
    GmChatSetModeForTest(m_chat, kGmChatModeOpen, 5);
    FrameSend(Name(), 78, reinterpret_cast<intptr_t>(L"Ayla"), 0);
    FrameSetFocus(Message());
    TypeText(refused);
    EXPECT_EQ(GmChatGetCheckFlags(m_chat), 0u);
}

TEST_F(GmChatWindowTest, TheViewsMessagesOpenCloseAndWhisper) {
    OpenChat(kGmChatModeClosed, 3);
    EXPECT_EQ(FrameSend(m_chat, kGmChatMsgIsClosed, 0, 0), 1);
    FrameSend(m_chat, kGmChatMsgOpen, 0, 0);
    EXPECT_EQ(GmChatGetMode(m_chat), uint32_t(kGmChatModeOpen));
    EXPECT_EQ(FrameSend(m_chat, kGmChatMsgIsClosed, 0, 0), 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_chat, kGmChatChildFilters)));
    EXPECT_EQ(PrGetNumber(1), uint32_t(kGmChatModeOpen)); // "ChatState"
    FrameSend(m_chat, kGmChatMsgClose, 0, 0);
    EXPECT_EQ(GmChatGetMode(m_chat), uint32_t(kGmChatModeClosed));
    EXPECT_EQ(GmChatGetTab(m_chat), 3u); // closing keeps the tab
    EXPECT_FALSE(FrameIsShown(Message()));
    // A whisper to a decorated name: typing mode on the whisper tab with the name's base.
    FrameSend(m_chat, kGmChatMsgWhisper, reinterpret_cast<intptr_t>(L"Ayla Morn [Oak Guard]"), 0);
    EXPECT_EQ(GmChatGetMode(m_chat), uint32_t(kGmChatModeTyping));
    EXPECT_EQ(GmChatGetTab(m_chat), 5u);
    EXPECT_EQ(PrGetNumber(2), 5u); // "ChatTab"
    EXPECT_EQ(TextOf(Name()), L"Ayla Morn");
    EXPECT_TRUE(FrameIsShown(Name()));
    EXPECT_TRUE(FrameHasFocus(Message()));
    TypeText(L"hi");
    PressKey(20);
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L"\"Ayla Morn,hi"});
    EXPECT_EQ(GmChatGetMode(m_chat), uint32_t(kGmChatModeClosed)); // a sent line ends typing
    // Escape in a typing window empties the edit and closes it.
    FrameSend(m_chat, kGmChatMsgOpenTyping, 0, 0);
    FrameSend(m_chat, kGmChatMsgFocus, 0, 0);
    TypeText(L"never mind");
    PressKey(9);
    EXPECT_EQ(TextOf(Message()), L"");
    EXPECT_EQ(GmChatGetMode(m_chat), uint32_t(kGmChatModeClosed));
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(GmChatWindowTest, UpAndDownWalkTheHistory) {
    OpenChat(kGmChatModeOpen, 0);
    Say(L"first");
    Say(L"second");
    FrameSetFocus(Message());
    PressKey(31);
    EXPECT_EQ(TextOf(Message()), L"second");
    PressKey(31);
    EXPECT_EQ(TextOf(Message()), L"first");
    PressKey(28);
    EXPECT_EQ(TextOf(Message()), L"second");
}

TEST_F(GmChatWindowTest, LeavingAGuildDisablesItsTabsAndJoiningKeepsTheTab) {
    OpenChat(kGmChatModeOpen, 2);
    Broadcast(kUiGuildLeft, nullptr);
    EXPECT_EQ(GmChatGetTab(m_chat), 0u);
    // The strip is the UI's tab pages: a page's tab button has the complement of its page id.
    auto tabButton = [&](int32_t tab) { return FrameGetChild(FrameGetChild(m_chat, kGmChatChildTabs), ~uint32_t(tab)); };
    EXPECT_FALSE(FrameIsEnabled(tabButton(1)));
    EXPECT_FALSE(FrameIsEnabled(tabButton(2)));
    EXPECT_TRUE(FrameIsEnabled(tabButton(0)));
    Broadcast(kUiGuildJoined, nullptr);
    EXPECT_TRUE(FrameIsEnabled(tabButton(2)));
    EXPECT_EQ(GmChatGetTab(m_chat), 0u);
}

TEST_F(GmChatWindowTest, PastingIntoAFullEditShowsTheErrorLineAndInsertsNothing) {
    OpenChat(kGmChatModeClosed, 0);
    const std::wstring hundred(100, L'a');
    FrameSend(Message(), 78, reinterpret_cast<intptr_t>(hundred.c_str()), 0);
    const std::wstring code(30, L'C');
    Broadcast(kUiMsgChatInsertText, code.c_str());
    EXPECT_EQ(GmChatGetMode(m_chat), uint32_t(kGmChatModeOpen)); // a closed window opens
    EXPECT_EQ(TextOf(Message()), hundred);
    ASSERT_FALSE(HeardLog().empty());
    EXPECT_EQ(HeardLog().back().word, 7u);
    Broadcast(kUiMsgChatInsertText, std::wstring(20, L'C').c_str());
    EXPECT_EQ(TextOf(Message()), hundred + std::wstring(20, L'C'));
}

TEST_F(GmChatWindowTest, TheLogReusesTheOldestRowAfter512AndSkipsChannel7) {
    OpenChat(kGmChatModeOpen, 0);
    const FrameId log = Log();
    Show(7, L"an error line");
    EXPECT_EQ(GmChatLogRowCount(log), 0u);
    for (int i = 0; i < 512; ++i) Show(3, L"<quote>line " + std::to_wstring(i));
    EXPECT_EQ(GmChatLogRowCount(log), 512u);
    const FrameId first = GmChatLogGetRow(log, 0);
    Show(3, L"<quote>line 512");
    EXPECT_EQ(GmChatLogRowCount(log), 512u);
    EXPECT_EQ(GmChatLogGetRow(log, 0), first); // the same row, now the newest line
    EXPECT_NE(GmChatLogRowCoded(first).find(L"line 512"), std::wstring::npos);
}

// Each line has a gap below it, wider for the languages of East Asian scripts; a language change
// lays the lines out again.
TEST_F(GmChatWindowTest, EachLineHasTheGapOfTheTextLanguageBelowIt) {
    const uint32_t language = TextGetLanguage();
    OpenChat(kGmChatModeOpen, 0);
    Show(3, L"first words");
    Step(0.016f);
    const FrameId row = GmChatLogGetRow(Log(), 0);
    ASSERT_NE(row, 0u);
    struct Case {
        uint32_t language;
        float gap;
    } cases[] = {{0, 2.0f}, {1, 6.0f}, {8, 6.0f}, {2, 2.0f}};
    float height[2] = {};
    for (const Case& c : cases) {
        TextSetLanguage(c.language);
        FrameMsgSend(Log(), kFrameMsgLanguage, intptr_t(c.language), 0);
        Step(0.016f);
        EXPECT_EQ(FrameGetMargins(row).bottom, c.gap) << c.language;
        const FrameRect r = FrameGetFrameRect(row);
        height[c.gap > 2.0f ? 1 : 0] = r.y2 - r.y1;
    }
    EXPECT_FLOAT_EQ(height[1] - height[0], 4.0f) << "the line was laid out again";
    TextSetLanguage(language);
}

TEST_F(GmChatWindowTest, AnAgentsLineIsLoggedWithItsTextAndName) {
    // The record as the character service and the view's speech lay it out, the pointers at
    // their natural alignment; the log read them four bytes early and crashed.
    OpenChat(kGmChatModeOpen, 0);
    const std::wstring text = TextEncodeParams(8, uint32_t(kTextParamStr1), L"Hold the bridge", uint32_t(kTextParamEnd));
    const std::wstring name = TextEncodeParams(8, uint32_t(kTextParamStr1), L"Warden", uint32_t(kTextParamEnd));
    struct {
        uint32_t channel;
        const wchar_t* text;
        const wchar_t* name;
        uint32_t agent, inner;
    } line{11, text.c_str(), name.c_str(), 40, 0};
    FrameBroadcast(kUiCharAgentLine, reinterpret_cast<intptr_t>(&line), 0);
    ASSERT_EQ(GmChatLogRowCount(Log()), 1u);
    const FrameId row = GmChatLogGetRow(Log(), 0);
    EXPECT_EQ(GmChatLogRowChannel(row), 11u);
    const std::wstring coded = GmChatLogRowCoded(row);
    EXPECT_NE(coded.find(L"Hold the bridge"), std::wstring::npos);
    EXPECT_NE(coded.find(L"Warden"), std::wstring::npos);
    // A name that is no coded text (the server's short text as sent) leaves the line out.
    line.name = L"Warden";
    FrameBroadcast(kUiCharAgentLine, reinterpret_cast<intptr_t>(&line), 0);
    EXPECT_EQ(GmChatLogRowCount(Log()), 1u);
}

// A player's line: the player's name comes from the server and goes into the line as a coded
// text; a name that is no coded text leaves the line out, logged.
TEST_F(GmChatWindowTest, APlayersLineWhoseNameIsNoCodedTextIsLeftOut) {
    OpenChat(kGmChatModeOpen, 0);
    const std::wstring text = TextEncodeParams(8, uint32_t(kTextParamStr1), L"Well met", uint32_t(kTextParamEnd));
    CharCliPlayerAt(9, "test")->displayName = TextEncodeParams(8, uint32_t(kTextParamStr1), L"Orla", uint32_t(kTextParamEnd));
    struct {
        uint32_t channel;
        const wchar_t* text;
        uint32_t player;
    } line{3, text.c_str(), 9};
    FrameBroadcast(kUiCharPlayerLine, reinterpret_cast<intptr_t>(&line), 0);
    ASSERT_EQ(GmChatLogRowCount(Log()), 1u);
    EXPECT_NE(GmChatLogRowCoded(GmChatLogGetRow(Log(), 0)).find(L"Orla"), std::wstring::npos);
    CharCliPlayerAt(9, "test")->displayName = L"Orla";
    FrameBroadcast(kUiCharPlayerLine, reinterpret_cast<intptr_t>(&line), 0);
    EXPECT_EQ(GmChatLogRowCount(Log()), 1u);
    EXPECT_EQ(LogCount(L"a player's line whose text or name is no coded text"), 1u);
}

TEST_F(GmChatWindowTest, PlayerMarkupInALogLineIsShownAsText) {
    OpenChat(kGmChatModeOpen, 0);
    const std::wstring player = L"<a=1 color=0xFFFF0000>x</a><quote=3>abc";
    Show(3, L"<a=1>Tam</a>: <quote>" + player);
    PumpTexts();
    const FrameId row = GmChatLogGetRow(Log(), 0);
    ASSERT_NE(row, 0u);
    EXPECT_EQ(GmChatLogRowText(row), L"<a=1>Tam</a>: <quote=" + std::to_wstring(player.size()) + L">" + player);
}

TEST_F(GmChatWindowTest, ClickingATemplateShowsItAndClickingTheSenderWhispers) {
    OpenChat(kGmChatModeOpen, 3);
    AcctSkillTemplate t{};
    t.primary = 2;
    Array<wchar_t> code;
    AcctCliSkillToCode(t, &code);
    const std::wstring text = std::wstring(code.Data(), code.Data() + code.Count()).c_str();
    Show(11, L"<a=1>Tam Rell</a>: <quote>try [Fire;" + text + L"]");
    PumpTexts();
    const FrameId row = GmChatLogGetRow(Log(), 0);
    ASSERT_NE(row, 0u);
    ASSERT_EQ(GmChatLogRowLinks(row)->size(), 1u);
    FrameNotify(row, 7, 2, 0); // the text control's link 2 activated
    ASSERT_EQ(m_templates.size(), 1u);
    EXPECT_EQ(m_templates[0].code, text);
    EXPECT_EQ(m_templates[0].name, L"Fire");
    EXPECT_EQ(m_templates[0].kind, 0u);
    FrameNotify(row, 7, 1, 0); // the sender's name
    EXPECT_EQ(GmChatGetTab(m_chat), 5u);
    EXPECT_EQ(TextOf(Name()), L"Tam Rell");
}

TEST_F(GmChatWindowTest, FiltersHideAndShowLinesAtOnce) {
    OpenChat(kGmChatModeClosed, 0);
    const FrameId log = Log();
    Show(3, L"<quote>on three");
    Show(9, L"<quote>on nine");
    const FrameId three = GmChatLogGetRow(log, 0), nine = GmChatLogGetRow(log, 1);
    Advance(25.0f, 0.25f); // both fade out while the window is closed
    EXPECT_EQ(GmChatLogRowFaded(three), 1u);
    EXPECT_LT(FrameGetAlpha(three), 0.01f);
    const uint32_t flag = ChatLogChannelFlag(3);
    ASSERT_NE(flag, 0u);
    PrSetFlag(flag, 1);
    EXPECT_FALSE(FrameIsShown(three));
    EXPECT_TRUE(FrameIsShown(nine));
    PrSetFlag(flag, 0);
    EXPECT_TRUE(FrameIsShown(three));
    EXPECT_EQ(FrameGetAlpha(three), 1.0f);
}

TEST_F(GmChatWindowTest, TheFilterButtonsSetTheChannelFlags) {
    OpenChat(kGmChatModeOpen, 0);
    const FrameId filters = FrameGetChild(m_chat, kGmChatChildFilters);
    FrameSetRect(filters, FramePoint{0, 250}, FrameSize{600, 30});
    const uint32_t channels[6] = {3, 9, 11, 12, 0, 6};
    for (uint32_t i = 0; i < 6; ++i) {
        const FrameId button = FrameGetChild(filters, i);
        ASSERT_NE(button, 0u) << i;
        const uint32_t flag = ChatLogChannelFlag(channels[i]);
        ASSERT_NE(flag, 0u) << i;
        ClickOn(button);
        EXPECT_EQ(PrGetFlag(flag), 1u) << "channel " << channels[i] << " hidden";
        ClickOn(button);
        EXPECT_EQ(PrGetFlag(flag), 0u) << "channel " << channels[i] << " shown";
    }
}

// The tab strip and the filter row lay out their buttons in their own client space, each within it,
// wherever the window and the strip stand: the filters side by side across the row, the tabs (the
// tab pages' buttons, complement ids) one beside the other in the table's order.
TEST_F(GmChatWindowTest, TheTabsAndTheFiltersLieWithinTheirStrips) {
    m_chat = CreateAt(&GmChatProc, FrameRect{100, 200, 700, 500}, 0, 12, 0, L"Chat");
    GmChatSetModeForTest(m_chat, kGmChatModeOpen, 0);
    for (uint32_t strip : {uint32_t(kGmChatChildTabs), uint32_t(kGmChatChildFilters)})
        FrameSetRect(FrameGetChild(m_chat, strip), FramePoint{20, strip == kGmChatChildTabs ? 260.0f : 10.0f},
                     FrameSize{540, 30});
    Step(0.016f);
    for (uint32_t strip : {uint32_t(kGmChatChildTabs), uint32_t(kGmChatChildFilters)}) {
        const FrameId s = FrameGetChild(m_chat, strip);
        ASSERT_NE(s, 0u);
        const FrameRect r = FrameGetFrameRect(s);
        uint32_t buttons = 0;
        float lastX = -1.0e6f;
        for (FrameId b = FrameGetFirstChild(s); b; b = FrameGetNextChild(b)) {
            const bool tab = strip == kGmChatChildTabs;
            if (tab && int32_t(FrameGetChildId(b)) >= 0) continue; // a tab's (empty) page
            ++buttons;
            const FrameRect br = FrameGetFrameRect(b);
            EXPECT_TRUE(br.x1 >= r.x1 - 0.01f && br.x2 <= r.x2 + 0.01f && br.y1 >= r.y1 - 0.01f && br.y2 <= r.y2 + 0.01f)
                << "strip " << strip << " button " << FrameGetChildId(b) << " at " << br.x1 << "," << br.y1 << " "
                << br.x2 << "," << br.y2 << " outside " << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
            if (tab) {
                EXPECT_GT(br.x1, lastX) << "tab " << ~FrameGetChildId(b);
                lastX = br.x1;
            } else {
                EXPECT_NEAR(br.x2 - br.x1, (r.x2 - r.x1) / 6.0f, 0.01f) << "strip " << strip;
            }
        }
        EXPECT_EQ(buttons, 6u) << "strip " << strip;
    }
}

// The strip is the UI's tab pages: the window's tab is its current page, a click on a tab's
// button writes in that tab, and a tab chosen by key becomes the strip's page.
TEST_F(GmChatWindowTest, TheTabStripIsTheTabPagesOfTheWindowsTab) {
    OpenChat(kGmChatModeOpen, 0);
    const FrameId tabs = FrameGetChild(m_chat, kGmChatChildTabs);
    ASSERT_NE(tabs, 0u);
    EXPECT_TRUE(FrameHasProc(tabs, &UiPageSkinProc));
    FrameSetRect(tabs, FramePoint{20, 240}, FrameSize{540, 30});
    Step(0.016f);
    auto current = [&] {
        int32_t page = -1;
        FrameSend(tabs, 73, 0, reinterpret_cast<intptr_t>(&page));
        return page;
    };
    EXPECT_EQ(current(), 0);
    for (uint32_t tab : {3u, 4u, 0u}) {
        ClickOn(FrameGetChild(tabs, ~tab));
        EXPECT_EQ(GmChatGetTab(m_chat), tab);
        EXPECT_EQ(current(), int32_t(tab));
    }
    GmChatSetModeForTest(m_chat, kGmChatModeOpen, 2);
    EXPECT_EQ(current(), 2);
}

TEST_F(GmChatWindowTest, TimeStampsRenderEachLineWithItsOwnTime) {
    OpenChat(kGmChatModeOpen, 0);
    const FrameId log = Log();
    Show(3, L"<quote>early");
    const uint64_t early = TimeGetFileTime();
    Advance(90.0f, 1.0f);
    Show(3, L"<quote>later");
    const uint64_t later = TimeGetFileTime();
    ASSERT_GT(later, early);
    Advance(90.0f, 1.0f);
    PrSetFlag(86, 1);
    const FrameId a = GmChatLogGetRow(log, 0), b = GmChatLogGetRow(log, 1);
    EXPECT_EQ(GmChatLogRowTime(a), early);
    EXPECT_EQ(GmChatLogRowTime(b), later);
    EXPECT_NE(GmChatLogRowCoded(a).find(L"early"), std::wstring::npos);
    EXPECT_GT(GmChatLogRowCoded(a).size(), std::wstring(L"early").size() + 10);
    PrSetFlag(86, 0);
}

} // namespace

} // namespace uisocial_gm_chat_window_test
