// QuestDetails: see QuestDetails.h.
#include "Ui/Quest/QuestDetails.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Token.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTypes.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Quest/QuestInstance.h"
#include "Ui/Quest/QuestList.h"

#include <cwchar>

namespace {

// Shows what the quest log knows about one entry, either a quest or the current mission, and draws
// the objective rows common to both. The quest pane creates its children, then calls Refresh,
// which fills them from the client's loaded details; when nothing is loaded a request goes out and
// the later notice runs Refresh again. Objectives take a detour: Refresh sets the coded text on
// the pane's own frame, OnTextReady receives it decoded, and FillObjectives splits it into
// QuestTaskProc rows. The mission pane instead fills its list by enumeration and afterwards
// changes single rows as notices arrive, finding them by objective id.
const char kSourceChallenge[] = "QuestChallenge";
const char kSourceMission[] = "QuestMission";
const char kSourceTask[] = "QuestTask";

// Wraps an already decoded string as coded text, the form in which QuestTaskInfo and the row's
// text message take it.
constexpr uint32_t kTextLiteral = 8;
constexpr uint32_t kTextNoDescription = 1;
constexpr uint32_t kTextWhereOne = 1126;
constexpr uint32_t kTextWhereBoth = 1127;
constexpr uint32_t kColourLocation = 0xFFFFEAB8u;
constexpr uint32_t kOptionDone = 128;
constexpr uint32_t kMapNone = 877;

enum : uint32_t {
    kTaskChildBullet = 0,
    kTaskChildText = 1,
};
enum : uint32_t {
    kChallengeChildObjectives = 0,
    kChallengeChildDescription = 1,
    kChallengeChildLocation = 2,
};

// The table is built by the lambda on the first call and reused afterwards. The ids are what
// QuestSplitObjectives tests: 1 marks a done objective, 0 an open one.
const TokenTable& Keywords() {
    // The longer keyword first: both share their first characters.
    static const TokenEntry kEntries[] = {{L"{sc}", 1}, {L"{s}", 0}};
    static const TokenTable table = [] {
        TokenTable t;
        t.Init(2, kEntries);
        return t;
    }();
    return table;
}

// Adds the objective rows of a decoded objectives text to a frame list.
void FillObjectives(FrameId list, const wchar_t* text) {
    // A refill numbers its rows from 0 again, so the ids of an earlier fill would recur if its
    // rows were still listed.
    CtlCmd70(list);
    // Rows are numbered in order: the frame list keys its rows by child id.
    uint32_t index = 0;
    for (const QuestObjective& o : QuestSplitObjectives(text)) {
        // The record and the string behind it live for this pass of the loop; the row reads them
        // while it is being created.
        const QuestTaskInfo info{TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), o.text.c_str(),
                                                  uint32_t(kTextParamEnd)),
                                 o.done};
        CtlFrameListAddFrame(list, 0, index++, &QuestTaskProc, reinterpret_cast<intptr_t>(&info));
        // Creating a row runs other procedures, so the list is checked before the next pass uses
        // it again.
        if (!FrameIsValid(list)) return;
    }
}

// ---- A quest's details ----------------------------------------------------------------------

class CQuestChallengeDetailsFrame : public CUiFrame {
public:
    // The argument points at the creation argument, hence the double dereference to reach the key.
    // A null key leaves the pane without children and with quest id 0.
    void OnCreate(intptr_t argument) override {
        const auto* key = *reinterpret_cast<const QuestEntryKey* const*>(argument);
        ED_ASSERT(key != nullptr && key->kind == kQuestEntryQuest, kSourceChallenge, 10);
        if (!key) return;
        m_quest = key->id;
        FrameSubscribe(m_frame, kFrameMsgLanguage);
        // Subscribed before the request at the end of this method, so that the answer finds the
        // pane listening.
        FrameSubscribe(m_frame, kUiCharQuestDetails);
        FrameCreate(m_frame, 0x300, kChallengeChildObjectives, &CtlFrameListProc, 0, nullptr);
        const FrameId location = FrameCreate(m_frame, 0x300, kChallengeChildLocation, &CtlTextProc, 0, nullptr);
        const Color32 colour = kColourLocation;
        FrameSend(location, 74, reinterpret_cast<intptr_t>(&colour), 0);
        // Hidden until Refresh has a line for it; OnLayout and OnSizeQuery leave a hidden location
        // out of their sums.
        FrameShow(location, 0);
        FrameCreate(m_frame, 0x300, kChallengeChildDescription, &CtlTextMlProc, 0, nullptr);
        // The children have to exist by now, since Refresh writes straight into them. The server
        // is asked only when the client holds no details yet.
        if (!Refresh()) CharCliRequestQuestDetails(m_quest);
    }

    // Shows the loaded details; false while they are not loaded.
    bool Refresh() {
        CharCliQuestDetails d{};
        if (!CharCliGetQuestDetails(m_quest, &d)) return false;
        // Where: the location text and the map's name.
        const ConstMissionRow* map = d.mapId == kMapNone ? nullptr : ConstMissionFind(d.mapId);
        // No map name results both from the "no map" id 877 and from an id without a row in the
        // map table.
        const wchar_t* m = map ? TextEncode(map->name) : nullptr;
        const wchar_t* t = d.location && *d.location ? d.location : nullptr;
        // With both parts the line is text 1127, location first and map second; with one part it
        // is text 1126 around that part; with neither it stays null and the location child is
        // hidden.
        const wchar_t* line = nullptr;
        if (m && t)
            line = TextEncodeParams(kTextWhereBoth, uint32_t(kTextParamCoded1), t, uint32_t(kTextParamCoded1 + 1), m,
                                    uint32_t(kTextParamEnd));
        else if (m || t)
            line = TextEncodeParams(kTextWhereOne, uint32_t(kTextParamCoded1), m ? m : t, uint32_t(kTextParamEnd));
        const FrameId location = FrameGetChild(m_frame, kChallengeChildLocation);
        FrameShow(location, line != nullptr);
        if (line) CtlTextSetText(location, line);
        // The objectives are decoded by the frame itself (OnTextReady).
        if (d.objectives && *d.objectives) {
            FrameSetText(m_frame, d.objectives, 0);
        } else {
            // Without a text no OnTextReady follows, so the rows of an earlier Refresh are dropped
            // here.
            CtlCmd70(FrameGetChild(m_frame, kChallengeChildObjectives));
            LogReport(2, kSourceChallenge, __LINE__, "No objective text found for challenge %u", m_quest);
        }
        const FrameId description = FrameGetChild(m_frame, kChallengeChildDescription);
        if (d.description && *d.description) {
            CtlTextMlSetText(description, d.description);
        } else {
            CtlTextMlSetText(description, TextEncode(kTextNoDescription));
            LogReport(2, kSourceChallenge, __LINE__, "No description text found for challenge %u", m_quest);
        }
        // The location may have appeared or gone and the texts may have new heights, so both the
        // pane's own size and the places of its children are out of date.
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
        return true;
    }

    // The objective rows hold decoded text wrapped as a literal, so the coded original is set
    // again to have it decoded anew through OnTextReady.
    void OnLanguage(intptr_t) override {
        CharCliQuestDetails d{};
        if (CharCliGetQuestDetails(m_quest, &d) && d.objectives && *d.objectives) FrameSetText(m_frame, d.objectives, 0);
    }
    void OnTextReady(intptr_t argument) override {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(argument);
        if (!ready) return;
        // A null text is treated as an empty one, which leaves the list without rows.
        FillObjectives(FrameGetChild(m_frame, kChallengeChildObjectives), ready->text ? ready->text : L"");
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
    }
    // Stacks the children from y = clientHeight towards 0 with one font height between them. With
    // height 300, font height 12, objectives 60, location 12 and description 100, the objectives
    // go to y 240, the location to 216 and the description to 104.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, fh = FrameGetFontHeight(m_frame);
        float y = rec->clientHeight;
        const FrameId list = FrameGetChild(m_frame, kChallengeChildObjectives);
        const FrameSize ls = FrameCalcSize(list, FrameSize{w, 0});
        y -= ls.h;
        FrameSetRect(list, FramePoint{0, y}, FrameSize{w, ls.h});
        y -= fh;
        const FrameId location = FrameGetChild(m_frame, kChallengeChildLocation);
        if (FrameIsShown(location)) {
            const float h2 = FrameCalcSize(location, FrameSize{w, 0}).h;
            y -= h2;
            FrameSetRect(location, FramePoint{0, y}, FrameSize{w, h2});
            // A location line that measures zero takes no gap.
            if (h2 > 0) y -= fh;
        }
        const FrameId description = FrameGetChild(m_frame, kChallengeChildDescription);
        const float h1 = FrameCalcSize(description, FrameSize{w, 0}).h;
        FrameSetRect(description, FramePoint{0, y - h1}, FrameSize{w, h1});
    }
    // Has to add up the same parts and gaps as OnLayout. For the heights of that example it gives
    // 60 + 12 + 12 + 12 + 100 = 196, which is 300 - 104.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float w = q->availableWidth, fh = FrameGetFontHeight(m_frame);
        float h = FrameCalcSize(FrameGetChild(m_frame, kChallengeChildObjectives), FrameSize{w, 0}).h + fh;
        const FrameId location = FrameGetChild(m_frame, kChallengeChildLocation);
        if (FrameIsShown(location)) h += fh + FrameCalcSize(location, FrameSize{w, 0}).h;
        h += FrameCalcSize(FrameGetChild(m_frame, kChallengeChildDescription), FrameSize{w, 0}).h;
        *q->answer = FrameSize{w, h};
    }

    uint32_t m_quest = 0;
};

// ---- The mission's objectives ------------------------------------------------------------------

struct ObjectiveNote {
    // Record of the "added" notice; the other two objective notices are read as a bare id. The
    // flags have the same bits as those of CharCliObjectiveInfo, because both go through AddRow.
    uint32_t id;
    const wchar_t* text;
    uint32_t flags;
};

// Child 0 is a view whose content is the frame list. List calls are addressed to the view, and the
// rows are keyed by objective id.
class CQuestMissionDetailsFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        FrameCreate(m_frame, 0x300, 0, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        uint32_t cursor = 0;
        // A negative id ends the enumeration; objective 0 is therefore a valid one.
        for (int32_t id; (id = CharCliEnumObjectives(&cursor)) >= 0;) {
            CharCliObjectiveInfo o{};
            if (CharCliGetObjective(uint32_t(id), &o)) AddRow(uint32_t(id), o.text, o.flags);
        }
        FrameSubscribe(m_frame, kUiCharObjectiveAdded);
        FrameSubscribe(m_frame, kUiCharObjectiveDone);
        FrameSubscribe(m_frame, kUiCharObjectiveText);
    }
    // Flags 3 give a row with a bullet, shown as done; flags 2 give a done row with the no-bullet
    // style; flags 1 an open row with a bullet.
    void AddRow(uint32_t id, const wchar_t* text, uint32_t flags) {
        if (!text || !*text) {
            LogReport(2, kSourceMission, __LINE__, "mission objective %u has no text; not shown", id);
            return;
        }
        const QuestTaskInfo info{text, (flags >> 1) & 1};
        CtlFrameListAddFrame(FrameGetChild(m_frame, 0), (flags & 1) ? 0u : uint32_t(kQuestTaskStyleNoBullet), id, &QuestTaskProc,
                             reinterpret_cast<intptr_t>(&info));
    }
    // The list writes the row's frame through the pointer; 0 remains when it has no row of that
    // id.
    FrameId Row(uint32_t id) {
        uint32_t row = 0;
        FrameSend(FrameGetChild(m_frame, 0), 75, id, reinterpret_cast<intptr_t>(&row));
        return row;
    }
    void OnNotice(uint32_t code, intptr_t record) {
        if (!record) return;
        // Handled first because its record carries text and flags; the code below reads just the
        // id.
        if (code == kUiCharObjectiveAdded) {
            const auto* n = reinterpret_cast<const ObjectiveNote*>(record);
            AddRow(n->id, n->text, n->flags);
            return;
        }
        const uint32_t id = *reinterpret_cast<const uint32_t*>(record);
        const FrameId row = Row(id);
        // An objective that AddRow left out for want of text has no row, so its later notices end
        // here.
        if (!row) return;
        if (code == kUiCharObjectiveDone) {
            FrameSend(row, kQuestTaskMsgDone, 1, 0);
        } else {
            // The notice names only the objective, so the text is fetched from the client. An
            // empty one leaves the row as it was.
            CharCliObjectiveInfo o{};
            if (CharCliGetObjective(id, &o) && o.text && *o.text)
                FrameSend(row, kQuestTaskMsgText, reinterpret_cast<intptr_t>(o.text), 0);
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FramePlace(FrameGetChild(m_frame, 0), 0x114, &r, nullptr);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // A scratch rectangle: the size query uses the same placement code as OnLayout but
        // collects the extent.
        FrameRect r{0, 0, q->availableWidth, q->availableHeight};
        FrameSize extent{0, 0};
        FramePlaceStack(FrameGetChild(m_frame, 0), 0x114, &r, &extent, nullptr);
        *q->answer = extent;
    }
};


// Works in both directions, so a row can be reopened. The bullet is tested because rows of the
// no-bullet style have none.
void SetTaskDone(FrameId frame, uint32_t done) {
    const FrameId text = FrameGetChild(frame, kTaskChildText);
    const Color32 colour = done ? kQuestTaskColourDone : kQuestTaskColourOpen;
    FrameSend(text, 77, reinterpret_cast<intptr_t>(&colour), 0);
    FrameSend(text, 79, done ? kOptionDone : 0, 0);
    if (const FrameId bullet = FrameGetChild(frame, kTaskChildBullet)) FrameSend(bullet, 74, done != 0, 0);
}

} // namespace

// "{s}Find it{sc}Talk" gives "Find it" open and "Talk" done: a keyword is matched and stepped
// over, then the text runs up to the next "{" or the end.
std::vector<QuestObjective> QuestSplitObjectives(const wchar_t* text) {
    std::vector<QuestObjective> out;
    if (!text) return out;
    const wchar_t* cursor = text;
    while (*cursor) {
        int32_t id = -1;
        const uint32_t done = Keywords().Match(&cursor, &id) && id == 1;
        if (!*cursor) break;
        // The search starts one character on, so a "{" that began no known keyword stays in the
        // text and the cursor still advances: "{x}A" yields one open objective "{x}A".
        const wchar_t* next = std::wcschr(cursor + 1, L'{');
        if (!next) next = cursor + std::wcslen(cursor);
        out.push_back(QuestObjective{std::wstring(cursor, next), done});
        cursor = next;
    }
    return out;
}

intptr_t QuestTaskProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    if (frame == 0) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgAttach: {
        const auto* info = *reinterpret_cast<const QuestTaskInfo* const*>(wparam);
        ED_ASSERT(info != nullptr, kSourceTask, 10);
        FrameCreate(frame, 0x300, kTaskChildText, &CtlTextMlProc, 0, nullptr);
        // Style bit 0x1000 decides this once, at creation; later code finds out by asking for the
        // bullet child.
        if (!(msg->style & kQuestTaskStyleNoBullet)) FrameCreate(frame, 0, kTaskChildBullet, &UiBulletProc, 0, nullptr);
        if (!info) return 0;
        SetTaskDone(frame, info->done);
        // Sent to the row itself so that the first text passes the same check as later ones. The
        // text child must exist before this and before SetTaskDone.
        FrameSend(frame, kQuestTaskMsgText, reinterpret_cast<intptr_t>(info->text), 0);
        return 0;
    }
    case kQuestTaskMsgDone: SetTaskDone(frame, uint32_t(wparam)); return 0;
    case kQuestTaskMsgText: {
        const auto* text = reinterpret_cast<const wchar_t*>(wparam);
        ED_ASSERT(text != nullptr && *text != 0, kSourceTask, 20);
        if (text && *text) CtlTextMlSetText(FrameGetChild(frame, kTaskChildText), text);
        return 0;
    }
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 1.0f, 0, 1.0f};
        return 0;
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!rec) return 0;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        // Bullet and text share one rectangle, so the bullet is placed first and the text works
        // with what that leaves. The size query keeps the same order.
        if (const FrameId bullet = FrameGetChild(frame, kTaskChildBullet)) FramePlace(bullet, 0x94, &r, nullptr);
        FramePlace(FrameGetChild(frame, kTaskChildText), 6, &r, nullptr);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        FrameRect r{0, 0, q->availableWidth, q->availableHeight};
        FrameSize extent{0, 0};
        if (const FrameId bullet = FrameGetChild(frame, kTaskChildBullet)) FramePlaceStack(bullet, 0x94, &r, &extent, nullptr);
        FramePlaceStack(FrameGetChild(frame, kTaskChildText), 0x86, &r, &extent, nullptr);
        *q->answer = extent;
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Answers the key request and the details notice itself; everything else, and any message before
// the object exists, goes to the class template.
intptr_t QuestChallengeDetailsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (auto* d = QuestInstanceOf<CQuestChallengeDetailsFrame>(msg)) {
        if (msg->code == 70) {
            auto* out = reinterpret_cast<QuestEntryKey*>(wparam);
            ED_ASSERT(out != nullptr, kSourceChallenge, 20);
            if (out) *out = QuestEntryKey{kQuestEntryQuest, d->m_quest};
            return 0;
        }
        if (msg->code == kUiCharQuestDetails) {
            const auto* note = reinterpret_cast<const CharCliQuestNote*>(wparam);
            // The quest id is compared before Refresh runs, so notices for other quests cost
            // nothing. A failed Refresh is logged here, not requested again.
            if (note && note->quest == d->m_quest && !d->Refresh())
                LogReport(2, kSourceChallenge, __LINE__, "details of challenge %u announced but not loaded", d->m_quest);
            return 0;
        }
    }
    return UiCtlInstanceProc<CQuestChallengeDetailsFrame>(msg, wparam, lparam);
}

intptr_t QuestMissionDetailsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (auto* d = QuestInstanceOf<CQuestMissionDetailsFrame>(msg)) {
        if (msg->code == 70) {
            auto* out = reinterpret_cast<QuestEntryKey*>(wparam);
            ED_ASSERT(out != nullptr, kSourceMission, 20);
            if (out) *out = kQuestKeyMission;
            return 0;
        }
        // The range test relies on the three objective codes being consecutive.
        if (msg->code >= kUiCharObjectiveAdded && msg->code <= kUiCharObjectiveText) {
            d->OnNotice(msg->code, wparam);
            return 0;
        }
    }
    return UiCtlInstanceProc<CQuestMissionDetailsFrame>(msg, wparam, lparam);
}
