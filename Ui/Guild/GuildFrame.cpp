// GuildFrame: see GuildFrame.h.
#include "Ui/Guild/GuildFrame.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Guild/GuildContext.h"
#include "Ui/Guild/GuildInvitations.h"
#include "Ui/Guild/GuildTransaction.h"
#include "Ui/Guild/GuildUtil.h"
#include "Ui/UiApi.h"
#include "Ui/UiGame.h"

#include <algorithm>
#include <string>

namespace {

// Runs the guild window as one child page that is thrown away and rebuilt when the membership or
// the guild data changes. Frame messages enter through the two procedures near the end, which pick
// out the guild notices for the live instance and leave the rest to the generic instance
// procedure. The guild page reads the page table when it creates its tabs, while the travel
// button's visibility and the texts are refreshed from the guild service as notices arrive. The
// selected tab lives in the guild context, so that context must exist before the guild page is
// created.
const char kSource[] = "GuildFrame";

constexpr TextId kTextHeader = 510;
constexpr TextId kTextTravel = 511;
constexpr TextId kTextLeaveHall = 512;
constexpr TextId kTextStatus = 31242;
constexpr TextId kTextFigure1 = 4;
constexpr TextId kTextNone = 537;
constexpr uint32_t kTravelValue = 40;
constexpr uint32_t kOwnHallMapType = 4;
constexpr uint32_t kNoTravelWorld = 1;
constexpr uint32_t kCampaignLast = 3;
constexpr uint32_t kColourHeader = 0xFFFFEAB8u;

// GuildSetPageProc falls back to this fixed copy when it is given null, since s_pages may have
// been overwritten by then.
const FrameProc kDefaultPages[kGuildPageCount] = {&GuildEmptyPageProc, &GuildEmptyPageProc, &GuildInviteIncomingProc,
                                                  &GuildEmptyPageProc};
// Indexed by page number, so the order must match the kGuildPage values.
GuildPage s_pages[kGuildPageCount] = {
    {535, &GuildEmptyPageProc},
    {536, &GuildEmptyPageProc},
    {534, &GuildInviteIncomingProc},
    {533, &GuildEmptyPageProc},
};

// GuildFrameProc needs a case for each of these; a code added only here would end up in the
// generic instance procedure.
const uint32_t kWindowNotices[] = {kUiGuildJoined, kUiGuildLeft, kUiGuildInfoReady, kUiGuildResult};
// These need a case in GuildNavProc too. OnNotice has no case of its own for them, so they land in
// its default branch and only rebuild the status line.
const uint32_t kStatusNotices[] = {kUiGuildAllianceAdded, kUiGuildAllianceRemoved, kUiGuildFullRecord,
                                   kUiGuildShortRecord,   kUiGuildFigure2,         kUiGuildFaction,
                                   kUiGuildFigure3,       kUiGuildFigure1};

// Turns a missing name or tag into empty text, so that the literal slots of the header text get a
// string.
const wchar_t* OrEmpty(const wchar_t* s) { return s ? s : L""; }

class CGuildFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        // The request registry comes first because the page built by Rebuild can start requests.
        GuildTransactionCreate();
        for (uint32_t code : kWindowNotices) FrameSubscribe(m_frame, code);
        Rebuild();
    }
    void OnDestroy() override { GuildTransactionDestroy(); }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        const FrameId page = FrameGetChild(m_frame, kGuildChildPage);
        if (!rec || !page) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FramePlace(page, kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

    // The old child goes first because the new one reuses its id. Without guild data the window
    // then stays empty until kUiGuildInfoReady leads here again.
    void Rebuild() {
        if (const FrameId old = FrameGetChild(m_frame, kGuildChildPage)) FrameDestroy(old);
        if (!GuildCliIsInfoReady()) return;
        // A player without a guild gets the table's entry, so a procedure set with
        // GuildSetPageProc is used here as well.
        const FrameProc proc = GuildCliGetMyGuildIndex() != 0 ? &GuildNavProc : GuildPageGet(kGuildPageInvitations).proc;
        FrameCreate(m_frame, 128, kGuildChildPage, proc, 0, nullptr);
    }
};

class CGuildNavFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId header = FrameCreate(m_frame, 0x84000, kGuildNavChildHeader, &UiHeaderTextProc, 0, L"TxtGuild");
        const Color32 colour = kColourHeader;
        FrameSend(header, 74, reinterpret_cast<intptr_t>(&colour), 0);
        // The caption is chosen once, here; OnChildNotify runs the hall test again when the button
        // is pressed.
        const TextId travel = GuildInOwnHallTest() ? kTextLeaveHall : kTextTravel;
        const FrameId button = FrameCreate(m_frame, 0x20000, kGuildNavChildTravel, &UiCtlBtnProc,
                                           reinterpret_cast<intptr_t>(TextEncode(travel)), L"BtnTravel");
        FrameProcSetFlags(button, &UiCtlBtnProc, kUiBtnSmall, 0);
        FrameSetLayer(button, 1);
        const FrameId status = FrameCreate(m_frame, 0, kGuildNavChildStatus, &CtlTextMlProc, 0, L"TxtStatus");
        FrameSetMouseFlags(status, 0, 0xFFFFFFFFu);
        const FrameId pages = FrameCreate(m_frame, 0, kGuildNavChildPages, &UiPageSkinProc, 0, L"Pages");
        for (uint32_t i = 0; i < kGuildPageCount; ++i) {
            const GuildPage& page = GuildPageGet(i);
            const CtlPageAdd add{TextEncode(page.tabText), 0, int32_t(i), page.proc, 0};
            FrameSend(pages, 70, reinterpret_cast<intptr_t>(&add), 0);
        }
        // A remembered page of 4 or more falls back to tab 0. The selection is sent after the loop
        // because the tabs have to exist first.
        const uint32_t selected = GuildContextGet()->page;
        FrameSend(pages, 77, intptr_t(selected < kGuildPageCount ? selected : 0), 0);
        FrameSubscribe(m_frame, kUiGuildStateValue);
        FrameSubscribe(m_frame, kUiGuild311);
        for (uint32_t code : kStatusNotices) FrameSubscribe(m_frame, code);
        // When the form is found, OnLayout leaves the children alone; otherwise it stacks them by
        // hand.
        m_formed = FrameSetForm(m_frame, L"GuildNav") != 0;
        RefreshAll();
    }

    // Code 6 from the travel button is a press; from the tabs it is a change of page, with the new
    // page index in wparam.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->code != 6) return;
        if (n->childId == kGuildNavChildTravel) {
            if (GuildInOwnHallTest()) {
                FrameBroadcast(kUiMsgTravelThird, 0, 0);
            } else if (const GuildId* id = GuildCliGetMyGuildGuid()) {
                FrameBroadcast(kUiMsgTravelTarget, reinterpret_cast<intptr_t>(id), 0);
            }
            // The broadcast can lead to the button being destroyed, so the sender is checked
            // before it is disabled.
            if (FrameIsValid(n->sender)) FrameEnable(n->sender, 0);
            n->result = 1;
        } else if (n->childId == kGuildNavChildPages) {
            if (uint32_t(n->wparam) < kGuildPageCount) GuildContextGet()->page = uint32_t(n->wparam);
            n->result = 1;
        }
    }

    void OnNotice(uint32_t code, intptr_t record) {
        switch (code) {
        case kUiGuildStateValue: {
            const auto* words = reinterpret_cast<const uint32_t*>(record);
            // The record holds a guild index followed by that guild's value. Other guilds are
            // ignored, as the button depends on the own guild only.
            if (words && words[0] == GuildCliGetMyGuildIndex()) TravelVisibility(words[1]);
            break;
        }
        case kUiGuild311: RefreshAll(); break;
        default: Status(); break;
        }
    }

    // Without its form the page stacks its children: the header, the status line with the travel
    // button at its right, and the pages below.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (m_formed || !rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        const uint32_t stack = kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight;
        FramePlace(Child(kGuildNavChildHeader), stack, &r, nullptr);
        FrameRectInset(kFrameAlignUpper, &r, 4);
        // The status line and the button share this row. It is kept because placing the status
        // line eats height from r, and the pages must be measured from the top of the row.
        const FrameRect row = r;
        FramePlaceLimits button{4, 100, 0, 0, 0, 0, 0};
        FramePlace(Child(kGuildNavChildTravel), kFrameAlignUpper | kFrameAlignRight, &r, &button);
        if (button.resultWidth > 0) FrameRectInset(kFrameAlignRight, &r, button.resultWidth + 4);
        FramePlaceLimits status{0, 0, 0, 0, 0, 0, 0};
        FramePlace(Child(kGuildNavChildStatus), stack, &r, &status);
        r = row;
        // The taller of the two sets the row height: a status line of 32 beside a button of 20
        // moves the pages down by 36.
        FrameRectInset(kFrameAlignUpper, &r, std::max(status.resultHeight, button.resultHeight) + 4);
        FramePlace(Child(kGuildNavChildPages), kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

private:
    bool m_formed = false;

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    // Index 0 stands for the own guild in these calls. This runs at creation and on kUiGuild311;
    // the other notices update only the part they concern.
    void RefreshAll() {
        TravelVisibility(GuildCliGetGuildValue(0));
        CtlTextSetText(Child(kGuildNavChildHeader),
                       TextEncodeParams(kTextHeader, uint32_t(kTextParamStr1), OrEmpty(GuildCliGetGuildName(0)),
                                        uint32_t(kTextParamStr1 + 1), OrEmpty(GuildCliGetGuildTag(0)), uint32_t(kTextParamEnd)));
        Status();
    }

    void TravelVisibility(uint32_t value) {
        // Both conditions must hold: a value of 39 hides the button even where travel is allowed,
        // and 40 shows it.
        if (const FrameId button = Child(kGuildNavChildTravel)) FrameShow(button, GuildTravelAllowed() && value >= kTravelValue);
    }

    void Status() {
        uint32_t faction = kGuildFactionNone, points = 0;
        GuildCliGetAllianceFaction(&faction, &points);
        const uint32_t figure1 = GuildCliGetGuildFigure1(0);
        // Slot 11 and 12 are nested texts; each is copied before the next is built.
        const std::wstring first = figure1 ? TextEncodeParams(kTextFigure1, uint32_t(kTextParamNum1), figure1, uint32_t(kTextParamEnd))
                                           : TextEncode(kTextNone);
        // A faction of 0 to 3 is named as a campaign; a higher one gets the same text as a figure
        // 1 of zero.
        const std::wstring side = faction <= kCampaignLast ? TextEncode(ConstCharGetCampaignName(faction)) : TextEncode(kTextNone);
        const std::wstring region = TextEncode(UiDistrictRegionTextId(int32_t(GuildCliGetGuildRegion(0))));
        // The nested strings are read through c_str(), so the three locals must stay alive until
        // this call has built the whole text.
        CtlTextMlSetText(Child(kGuildNavChildStatus),
                         TextEncodeParams(kTextStatus, uint32_t(kTextParamNum1), GuildCliGetGuildFigure2(0),
                                          uint32_t(kTextParamNum1 + 1), points, uint32_t(kTextParamNum1 + 2),
                                          GuildCliGetGuildFigure3(0), uint32_t(kTextParamCoded1), region.c_str(),
                                          uint32_t(kTextParamCoded1 + 1), first.c_str(), uint32_t(kTextParamCoded3),
                                          side.c_str(), uint32_t(kTextParamEnd)));
    }
};

} // namespace

// An index out of range asserts and, if execution goes on, yields entry 0, so the caller still
// gets a valid reference. The reference points into the live table and shows later
// GuildSetPageProc changes.
const GuildPage& GuildPageGet(uint32_t index) {
    ED_ASSERT(index < kGuildPageCount, kSource, 30);
    return s_pages[index < kGuildPageCount ? index : 0];
}

// Affects only pages created afterwards: existing tabs were given their procedure when the guild
// page was built and keep it until the next rebuild.
void GuildSetPageProc(uint32_t index, FrameProc proc) {
    ED_ASSERT(index < kGuildPageCount, kSource, 31);
    if (index < kGuildPageCount) s_pages[index].proc = proc ? proc : kDefaultPages[index];
}

intptr_t GuildEmptyPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}

// Notices stop here with 0. For kUiGuildResult, wparam is the result record, which goes straight
// to the request registry without needing a window instance.
intptr_t GuildFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiGuildJoined:
    case kUiGuildLeft:
    case kUiGuildInfoReady:
        if (auto* frame = GuildInstanceOf<CGuildFrame>(msg)) frame->Rebuild();
        return 0;
    case kUiGuildResult:
        GuildTransactionOnResult(reinterpret_cast<const GuildResultRecord*>(wparam));
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CGuildFrame>(msg, wparam, lparam);
}

// The codes listed must cover what CGuildNavFrame subscribes to. For these, wparam carries the
// notice's record, which OnNotice reads only for kUiGuildStateValue.
intptr_t GuildNavProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiGuildAllianceAdded:
    case kUiGuildAllianceRemoved:
    case kUiGuildFullRecord:
    case kUiGuildShortRecord:
    case kUiGuildFigure2:
    case kUiGuildFaction:
    case kUiGuildFigure3:
    case kUiGuildFigure1:
    case kUiGuildStateValue:
    case kUiGuild311:
        if (auto* nav = GuildInstanceOf<CGuildNavFrame>(msg)) nav->OnNotice(msg->code, wparam);
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CGuildNavFrame>(msg, wparam, lparam);
}

bool GuildTravelAllowed() {
    if (MissionCliIsObserving()) {
        const uint32_t map = MissionCliGetOwnMapId();
        // The bounds check keeps an unknown map id away from the table; such a map has no row and
        // counts as allowed.
        const ConstMissionRow* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
        return !row || row->group != kNoTravelWorld;
    }
    return MissionCliGetMapWorldIndex() != kNoTravelWorld;
}

bool GuildInOwnHallTest() {
    // The map type alone is not enough: in a type 4 map with a nonzero flag for the own guild, the
    // button offers travel instead of leaving.
    return MissionCliGetMapType() == kOwnHallMapType && GuildCliGetGuildFlag(0) == 0;
}
