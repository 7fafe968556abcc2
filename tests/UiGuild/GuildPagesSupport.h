// What the tests of the guild page's own pages share: the guild window opened with the roster,
// status and alliance pages in its page table (as the client binds them), reads of the category
// lists and rows, and a recorder of whispers.
#pragma once

#include "tests/UiGuild/GuildSupport.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Guild/GuildAlliance.h"
#include "Ui/Guild/GuildCategory.h"
#include "Ui/Guild/GuildInvitations.h"
#include "Ui/Guild/GuildMember.h"
#include "Ui/Guild/GuildRoster.h"
#include "Ui/Guild/GuildStatus.h"
#include "Ui/Social/GmFriendsList.h"

#include <algorithm>
#include <cwchar>

// Sets up the guild window with its roster, status and alliance pages and gives tests a readable
// view of them. SetUp binds the page procedures, stores the player's name and subscribes a
// recorder frame; OpenOn then opens the window on a page. The readers go down from the page to a
// category, named by its rank, and to a member row, named by its id. Whispers collect in one
// static list that outlives a single test, which is why SetUp empties it.
inline std::vector<std::wstring>& GuildWhispers() {
    static std::vector<std::wstring> s;
    return s;
}

// The message's first argument points to a pointer to the name. A null at either level is recorded
// as a marker, so a bad whisper shows up in the comparison instead of crashing the test.
inline intptr_t GuildWhisperRecorderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFriendsMsgWhisper) {
        const auto* name = wparam ? *reinterpret_cast<const wchar_t* const*>(wparam) : nullptr;
        GuildWhispers().push_back(name ? name : L"<null>");
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class GuildPagesTest : public GuildTestBase {
public:
    void SetUp() override {
        GuildTestBase::SetUp();
        // A fatal failure in the base only returns from its own SetUp, so it has to be checked
        // here before anything is built on it.
        if (HasFatalFailure()) return;
        GuildSetPageProc(kGuildPageRoster, &GuildRosterProc);
        GuildSetPageProc(kGuildPageStatus, &GuildStatusProc);
        GuildSetPageProc(kGuildPageAlliance, &GuildAllianceProc);
        GuildWhispers().clear();
        SetPlayer(kPlayer);
        const FrameId whispers = Create(&GuildWhisperRecorderProc, 0, 91, 0, L"WhisperRecorder");
        FrameSubscribe(whispers, kFriendsMsgWhisper);
    }
    void TearDown() override {
        // Clears the whole page table, including slots SetUp did not fill, so no page procedure is
        // left bound for a later test.
        for (uint32_t i = 0; i < kGuildPageCount; ++i) GuildSetPageProc(i, nullptr);
        SetPlayer(L"");
        GuildTestBase::TearDown();
    }

    // The player's character (the service copies it when the player joins a guild).
    static constexpr const wchar_t* kPlayer = L"Ari Vane";
    static void SetPlayer(const wchar_t* name) {
        wchar_t* out = MsCliCtx()->characterName;
        // The buffer is zeroed and at most kMsCliNameUnits - 1 units are copied, so the name stays
        // terminated and nothing remains of a longer one before it.
        std::fill(out, out + kMsCliNameUnits, L'\0');
        std::wcsncpy(out, name, kMsCliNameUnits - 1);
    }

    // The guild window open on a page.
    FrameId OpenOn(uint32_t page) {
        // The page is chosen before the window opens, and one frame is stepped before the page's
        // frame is returned.
        GuildContextGet()->page = page;
        Open();
        Step(0.016f);
        return PageFrame(page);
    }
    FrameId PageFrame(uint32_t page) const { return FrameGetChild(Nav(kGuildNavChildPages), page); }

    // ---- The roster ----
    FrameId Roster() const { return PageFrame(kGuildPageRoster); }
    FrameId RosterView() const { return FrameGetChild(FrameGetChild(Roster(), kGuildRosterChildMembers), kGuildRosterListChildView); }
    // The category rows of a list of categories, in display order, as child ids.
    static std::vector<uint32_t> RowIds(FrameId list) {
        std::vector<uint32_t> out;
        FrameId row = 0;
        uint32_t id = 0;
        // Each search goes on from the id found last and the loop ends when no row comes back; an
        // empty list gives an empty vector.
        for (CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(list, kCtlFrameListFindNext, id, &row, &id))
            out.push_back(id);
        return out;
    }
    std::vector<uint32_t> Ranks() const { return RowIds(RosterView()); }
    FrameId MemberCategory(uint32_t rank) const { return GuildListRow(RosterView(), rank); }
    std::vector<uint32_t> MembersOf(uint32_t rank) const {
        return RowIds(FrameGetChild(MemberCategory(rank), kGuildCategoryChildMembers));
    }
    FrameId MemberRow(uint32_t rank, uint32_t memberId) const {
        return GuildListRow(FrameGetChild(MemberCategory(rank), kGuildCategoryChildMembers), memberId);
    }
    static std::wstring CaptionOf(FrameId category, uint32_t code) {
        const auto* text = reinterpret_cast<const wchar_t*>(FrameSend(category, code, 0, 0));
        return text ? text : L"<none>";
    }
    static std::wstring HintOf(FrameId category) {
        const FrameId hint = FrameGetChild(category, kGuildGroupChildHint);
        // A missing hint and a hint without text are told apart: the first gives the marker, the
        // second an empty string.
        if (!hint) return L"<none>";
        Array<wchar_t> source;
        CtlTextMlGetSource(hint, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    static std::wstring TextOf(FrameId text) {
        if (!text) return L"<none>";
        Array<wchar_t> source;
        CtlTextGetSource(text, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    static std::wstring Coded(TextId id) { return TextEncode(id); }
    static std::wstring Nested(TextId outer, TextId inner, uint32_t n1) {
        // The outer text is given only a pointer to the inner one, so the copy has to live until
        // the encoding is done.
        const std::wstring name = TextEncode(inner);
        return TextEncodeParams(outer, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamNum1), n1, uint32_t(kTextParamEnd));
    }
    // The second number goes under the tag after kTextParamNum1. Nested(35880, 36696, 3, 4) is the
    // caption of a category with 3 of its 4 members present.
    static std::wstring Nested(TextId outer, TextId inner, uint32_t n1, uint32_t n2) {
        const std::wstring name = TextEncode(inner);
        return TextEncodeParams(outer, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamNum1), n1,
                                uint32_t(kTextParamNum1 + 1), n2, uint32_t(kTextParamEnd));
    }
};
