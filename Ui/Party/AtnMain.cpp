// AtnMain: the automated tournament window frame (see AtnWindows.h).
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Party/AtnCore.h"
#include "Ui/Party/AtnFrameUtil.h"
#include "Ui/Party/AtnWindows.h"

using namespace AtnUtil;

namespace {

constexpr uint32_t kPageParties = 0;
constexpr uint32_t kPageList = 1;
// Holds only until the first SetPage. While m_page has this value, a request, a page refresh and a
// party refresh all pass over both children.
constexpr uint32_t kPageNone = 2;
constexpr float kRefreshSeconds = 5.0f;
constexpr uint32_t kCaption = 63120;

// Shows one of two child pages that fill the same area: the tournament list or the parties of one
// tournament and category. A choice made in a child comes up as a notification, ShowTournament
// settles what to show, and the children are updated by control messages. Party data is asked for
// from the service and drawn again when a bracket notice names the shown pair; the timer repeats
// the request.
class CAtnMainFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument) {
        FrameCreate(m_frame, 0, kAtnMainChildList, &AtnTournamentSelectProc, 0, nullptr);
        FrameCreate(m_frame, 0, kAtnMainChildParties, &AtnViewPartiesProc, 0, nullptr);
        // The argument is the address of a pointer to the agent id, so it is followed twice. A
        // null at either step, an id that is not valid or an agent without a name leaves the title
        // at kCaption.
        const auto* agent = argument ? *reinterpret_cast<const uint32_t* const*>(argument) : nullptr;
        const wchar_t* name = agent && AgentIsValid(*agent) ? CharCliGetAgentName(*agent) : nullptr;
        FrameSetTitle(m_frame, name ? name : TextEncode(kCaption));
        for (uint32_t code : {uint32_t(kUiTournamentChanged), uint32_t(kUiTournamentSlotChanged),
                              uint32_t(kUiTournamentBracket), kAtnWindowQuery})
            FrameSubscribe(m_frame, code);
        FrameBroadcast(kAtnWindowOpened, 1, 0);
        // Tournament 0 means the list page. This comes after both children are made, because
        // SetPage shows, hides and refreshes them by id.
        ShowTournament(0, 0);
    }

    void OnDestroy() { FrameBroadcast(kAtnWindowOpened, 0, 0); }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case 70:
            if (const auto* id = reinterpret_cast<const uint32_t*>(wparam)) {
                const FrameId self = m_frame;
                ShowTournament(*id, 0);
                // The page may have left for the list or closed the window (a tournament the
                // service does not hold).
                if (!FrameIsValid(self) || FrameIsDestroying(self) || m_page != kPageParties) return 0;
                // Hides the page's Back button. From then on a tournament that leaves the service
                // closes the window, where with the button shown it would lead back to the list.
                if (const FrameId parties = FrameGetChild(self, kAtnMainChildParties)) CtlSend70(parties, 0);
            }
            return 0;
        case kUiTournamentChanged: RefreshRegistrations(); return 0;
        case kUiTournamentSlotChanged:
            // The page may close the window when its tournament left the service.
            if (RefreshPage()) RefreshParties();
            return 0;
        case kUiTournamentBracket:
            // Notices arrive for whatever tournament and category was answered; one for another
            // pair than the shown one must not cause a rebuild.
            if (const auto* n = reinterpret_cast<const MsCliBracketNotice*>(wparam))
                if (n->slot == m_tournament && n->bracket == m_category) RefreshParties();
            return 0;
        case kAtnWindowQuery:
            // The asker's record carries the word to answer through.
            if (const auto* q = reinterpret_cast<const UiMsgAnswerRecord*>(wparam); q && q->answer) *q->answer = 1;
            return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code == kFrameMsgTimer) {
            const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
            // The timer only sends the request again and re-arms itself; the rows change when the
            // bracket notice comes in.
            if (t && t->id == 0) RequestParties();
            return;
        }
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        if (n->childId == kAtnMainChildParties) {
            switch (n->code) {
            case 6: ShowTournament(0, 0); break;
            case 7: FrameClose(m_frame); break;
            // The category arrives 1-based and, not being 0, takes precedence over the remembered
            // one in AtnChooseCategory. ShowTournament also stores it, so the next visit to this
            // tournament starts there.
            case 8: ShowTournament(m_tournament, uint32_t(n->wparam)); break;
            case 9:
                // Message 73 stores the order and passes it to the party list without rebuilding
                // it, so the refresh has to follow for the rows to move.
                if (const FrameId parties = FrameGetChild(m_frame, kAtnMainChildParties)) CtlSend73(parties, n->wparam);
                RefreshParties();
                break;
            default: break;
            }
        } else if (n->childId == kAtnMainChildList) {
            if (n->code == 6) FrameClose(m_frame);
            else if (n->code == 7) ShowTournament(uint32_t(n->wparam), 0);
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        for (uint32_t id : {kAtnMainChildParties, kAtnMainChildList})
            Place(FrameGetChild(m_frame, id), 0, 0, r->clientWidth, r->clientHeight);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    // Tournament 0 leads to the list and leaves m_tournament and m_category as they were; the page
    // test in RequestParties keeps those old values from being requested. Category 0 means no
    // particular one was asked for.
    void ShowTournament(uint32_t t, uint32_t c) {
        if (t == 0) {
            SetPage(kPageList);
            return;
        }
        m_tournament = t;
        const FrameId parties = FrameGetChild(m_frame, kAtnMainChildParties);
        // The tournament goes first: when the page receives the category it pairs it with the
        // tournament it already holds and hands both to the party list.
        if (parties) CtlSend75(parties, t);
        // A tournament the service no longer holds has no categories: its remembered one and the
        // registration give way to 1.
        AtnTournament rec{};
        const uint32_t count = Find(t, &rec) ? rec.categoryCount : 0;
        const uint32_t chosen =
            AtnChooseCategory(c, AtnContextGetCategory(t), count, MissionCliTournGetRegistration(t));
        m_category = chosen;
        AtnContextSetCategory(t, chosen);
        if (parties) {
            CtlSend72(parties, chosen);
            CtlSend73(parties, PrGetNumber(kPrNumAutoTournPartySort));
        }
        SetPage(kPageParties);
    }

    void SetPage(uint32_t p) {
        // Set before anything else, since the request and the refreshes below choose what to do by
        // m_page.
        m_page = p;
        if (const FrameId parties = FrameGetChild(m_frame, kAtnMainChildParties)) FrameShow(parties, p != kPageList);
        if (const FrameId list = FrameGetChild(m_frame, kAtnMainChildList)) FrameShow(list, p == kPageList);
        // Comes before RefreshPage, which can end with this object destroyed; after that only its
        // answer may be used.
        RequestParties();
        if (RefreshPage()) RefreshParties();
    }

    void RestartTimer() {
        FrameKillTimer(m_frame, 0);
        FrameSetTimer(m_frame, 0, kRefreshSeconds);
    }

    // A request the service does not send (too soon, or a tournament it no longer holds) leaves
    // the page showing what it holds; nothing waits for its answer.
    void RequestParties() {
        if (m_page == kPageParties && m_tournament != 0 && m_category != 0) MissionCliRequestBracket(m_tournament, m_category);
        // Restarted on the list page too, where no request is sent, so the timer keeps running
        // whichever page is shown.
        RestartTimer();
    }

    // False when the window was closed meanwhile (its object is gone: touch nothing).
    bool RefreshPage() {
        // The frame id is copied to a local because the page's reaction can close the window, and
        // then even reading m_frame would touch a destroyed object. The page can also switch the
        // window to the list during the call, so m_page is read afresh afterwards.
        const FrameId self = m_frame;
        if (m_page == kPageParties) {
            if (const FrameId parties = FrameGetChild(self, kAtnMainChildParties)) CtlCmd74(parties);
        } else if (m_page == kPageList) {
            if (const FrameId list = FrameGetChild(self, kAtnMainChildList)) CtlCmd70(list);
        }
        if (!FrameIsValid(self) || FrameIsDestroying(self)) return false;
        RefreshRegistrations();
        return true;
    }

    void RefreshRegistrations() {
        if (m_page != kPageList) return;
        if (const FrameId list = FrameGetChild(m_frame, kAtnMainChildList)) CtlCmd71(list);
    }

    void RefreshParties() {
        const FrameId self = m_frame;
        if (m_page == kPageParties)
            if (const FrameId parties = FrameGetChild(self, kAtnMainChildParties)) CtlCmd71(parties);
        // The page checks its tournament here as well and may close the window, hence the test
        // before the timer is touched. Restarting it puts the next request five seconds after the
        // latest redraw.
        if (FrameIsValid(self) && !FrameIsDestroying(self)) RestartTimer();
    }

    uint32_t m_category = 0;
    uint32_t m_tournament = 0;
    uint32_t m_page = kPageNone;
};

} // namespace

intptr_t AtnMainProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAtnMainFrame>(msg, wparam, lparam);
}
