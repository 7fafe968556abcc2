// QuestLog: see QuestLog.h.
#include "Ui/Quest/QuestLog.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Quest/QuestDetails.h"
#include "Ui/Quest/QuestInstance.h"
#include "Ui/Quest/QuestList.h"
#include "Ui/UiTip.h"

#include <algorithm>

namespace {

const char kSource[] = "QuestLog";

constexpr uint32_t kTextAbandon = 1117;
constexpr uint32_t kTextConfirm = 1118;
// This id and kTextKept double as return values of AbandonBlock, so a blocking reason must never
// be 0 or 0xFFFFFFFF, which there mean "may be abandoned" and "no button".
constexpr uint32_t kTextInInstance = 1119;
constexpr uint32_t kTextCaption = 1120;
constexpr uint32_t kTextRowCaption = 1128;
constexpr uint32_t kTextKept = 73947;
constexpr uint32_t kTextYes = 23;
constexpr uint32_t kTextNo = 24;
constexpr uint32_t kColourCaption = 0xFFFFEAB8u;

// The list's messages (QuestList.h).
enum : uint32_t {
    kListAdd = 70,
    kListSelection = 71,
    kListRemove = 72,
    kListSelect = 73,
};

// The leading word of a notice record; OnNotice reads nothing beyond it.
struct QuestNoteId {
    uint32_t quest;
};

// Shows the quest list above the details of the selected entry, with a button that opens a
// confirmation before a quest is abandoned. The frame keeps no selection of its own: the list is
// asked for it with message 71 and the details for the key they show with message 70. Notices from
// the service and reports from the list both end in Select, which brings the list, the details and
// the button into step.
class CQuestLogFrame : public CUiFrame {
public:
    // The children come first because filling and selecting send messages to them. The selection
    // is made once all rows exist, and the subscriptions come last, so the four notices are not
    // asked for during the fill.
    void OnCreate(intptr_t) override {
        const FrameId button = FrameCreate(m_frame, 0x20100, kQuestLogChildAbandon, &UiCtlBtnProc,
                                           reinterpret_cast<intptr_t>(TextEncode(kTextAbandon)), nullptr);
        FrameProcSetFlags(button, &UiCtlBtnProc, kUiBtnSmall, 0);
        const CtlFrameDef list{0, &QuestListProc, 0};
        const FrameId view = FrameCreate(m_frame, 0x20100, kQuestLogChildList, &UiViewSkinProc,
                                         reinterpret_cast<intptr_t>(&list), nullptr);
        FramePushProc(view, &UiPanelSkinProc, kUiPanelFrame);
        Caption(kQuestLogChildCaption, kTextCaption);
        Caption(kQuestLogChildRowCaption, kTextRowCaption);
        FrameCreate(m_frame, 0x20100, kQuestLogChildDetails, &UiViewSkinProc, 0, nullptr);

        uint32_t cursor = 0;
        // The id stays signed here because a negative return ends the walk; it is made unsigned
        // only for the key.
        for (int32_t quest; (quest = CharCliEnumQuests(&cursor)) >= 0;) {
            const QuestEntryKey key{kQuestEntryQuest, uint32_t(quest)};
            FrameSend(List(), kListAdd, reinterpret_cast<intptr_t>(&key), 0);
        }
        cursor = 0;
        // One call is enough: all objectives share the single mission row, so it only matters
        // whether there is at least one.
        const bool mission = CharCliEnumObjectives(&cursor) >= 0;
        if (mission) FrameSend(List(), kListAdd, reinterpret_cast<intptr_t>(&kQuestKeyMission), 0);

        uint32_t active = 0;
        SvcPathPos position{};
        if (CharCliGetActiveQuestMarker(&active, &position, nullptr)) {
            // An active marker without a position selects the mission row if there is one;
            // otherwise the marker's quest is selected. With neither a marker nor a mission
            // nothing is selected, and UpdateButton then hides the button.
            if (SvcIsNoPosition(position) && mission) Select(kQuestKeyMission, true);
            else Select(QuestEntryKey{kQuestEntryQuest, active}, true);
        } else if (mission) {
            Select(kQuestKeyMission, true);
        }
        if (!FrameIsValid(m_frame)) return;
        UpdateButton();
        // QuestLogProc routes these same four codes to OnNotice; a code added here needs a case
        // there and in OnNotice.
        for (uint32_t code : {kUiCharQuestSet, kUiCharQuestRemoved, kUiCharQuestActive, kUiCharObjectiveAdded})
            FrameSubscribe(m_frame, code);
    }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        // Codes are per child: 6 is the button's click but the list's loss of selection, so the
        // child id has to be tested first.
        switch (n->childId) {
        case kQuestLogChildAbandon:
            if (n->code == 6) OpenConfirm();
            break;
        case kQuestLogChildConfirm:
            if (n->code == 10) ConfirmAbandon(n->sender);
            break;
        case kQuestLogChildList:
            if (n->code == 6) {
                Select(kQuestKeyNone, false);
            } else if (n->code == 7 && n->wparam) {
                // The key is copied out of the list's record before Select sends further messages,
                // so the lines after it do not depend on that record.
                const QuestEntryKey key = *reinterpret_cast<const QuestEntryKey*>(n->wparam);
                Select(key, false);
                if (key.kind == kQuestEntryMission) {
                    CharCliClearActiveQuest();
                } else if (key.kind == kQuestEntryQuest) {
                    uint32_t active = 0;
                    // The service is asked only when the active quest differs. Choosing quest 12
                    // while 12 is active sends nothing, which also stops a kUiCharQuestActive
                    // notice from being echoed back as a new request when its selection is
                    // reported here.
                    if (!CharCliGetActiveQuestMarker(&active, nullptr, nullptr) || active != key.id)
                        CharCliSetActiveQuest(key.id);
                }
            }
            break;
        default: break;
        }
    }

    // The list takes the upper part, then a row shared by the button and its caption, then the
    // details in what remains. The placement order matters because each step works on the
    // rectangle left by the one before.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FramePlace(Child(kQuestLogChildCaption), 0x130, &r, nullptr);
        FrameRectInset(kFrameAlignUpper, &r, 4);
        const FrameRect saved = r;
        FrameRectInset(kFrameAlignLeft, &r, 2);
        FrameRectInset(kFrameAlignRight, &r, 2);
        // The list gets the 40 percent at the y2 end: with y1 = 0 and y2 = 500, y1 becomes 300 and
        // the list has 300 to 500.
        r.y1 = r.y2 - 0.4f * (r.y2 - r.y1);
        FramePlaceLimits atLeast80{0x20, 0, 80, 0, 0, 0, 0};
        FramePlace(Child(kQuestLogChildList), 0x130, &r, &atLeast80);
        // The side insets were for the list alone, so x1, x2 and y1 return to their saved values.
        // y2 is left as it stands after the list was placed; restoring it too would put the row
        // over the list.
        r.x1 = saved.x1;
        r.x2 = saved.x2;
        r.y1 = saved.y1;
        FrameRectInset(kFrameAlignUpper, &r, 4);
        const FrameRect row = r;
        float b = 0;
        const FrameId button = Child(kQuestLogChildAbandon);
        if (button && FrameIsShown(button)) {
            FramePlaceLimits atLeast100{4, 100, 0, 0, 0, 0, 0};
            FramePlace(button, 0x98, &r, &atLeast100);
            // A hidden button leaves b at 0, so the caption alone then sets the row's height.
            b = std::max(atLeast100.resultHeight, 0.0f);
        }
        FramePlaceLimits caption{0, 0, 0, 0, 0, 0, 0};
        FramePlace(Child(kQuestLogChildRowCaption), 0x94, &r, &caption);
        b = std::max(b, caption.resultHeight);
        // Button and caption stand side by side, so the row is cut off once by the taller of them:
        // heights 24 and 16 take 24, plus the gap of 5.
        r = row;
        FrameRectInset(kFrameAlignUpper, &r, b);
        FrameRectInset(kFrameAlignUpper, &r, 5);
        FramePlace(Child(kQuestLogChildDetails), 0x60, &r, nullptr);
    }

    void OnNotice(uint32_t code, intptr_t record) {
        if (!record) return;
        const QuestEntryKey key{kQuestEntryQuest, reinterpret_cast<const QuestNoteId*>(record)->quest};
        // The id is the server's: one past the list's range names no row (the list's child ids
        // hold it only up to kQuestIdMax).
        if (key.id > kQuestIdMax) {
            LogPrintfA(LogProblem, "QuestLog: quest id %u out of range; notice 0x%X ignored\n", unsigned(key.id), unsigned(code));
            return;
        }
        switch (code) {
        case kUiCharQuestSet:
            FrameSend(List(), kListAdd, reinterpret_cast<intptr_t>(&key), 0);
            Select(key, true);
            break;
        case kUiCharQuestRemoved: {
            // No new selection is made here. If the removed quest was selected, the list reports
            // the loss as code 6 and OnChildNotify clears the details.
            FrameSend(List(), kListRemove, reinterpret_cast<intptr_t>(&key), 0);
            if (const FrameId confirm = Child(kQuestLogChildConfirm)) {
                // The confirmation is closed only if it asks about the removed quest; one for
                // another quest stays open.
                QuestEntryKey held = kQuestKeyNone;
                FrameSend(confirm, 80, reinterpret_cast<intptr_t>(&held), 0);
                if (held == key) FrameDestroy(confirm);
            }
            break;
        }
        case kUiCharQuestActive: Select(key, true); break;
        case kUiCharObjectiveAdded: {
            FrameSend(List(), kListAdd, reinterpret_cast<intptr_t>(&kQuestKeyMission), 0);
            // The mission row is selected only when nothing else is, so new objectives do not pull
            // the player away from a chosen quest.
            if (Selection().kind == kQuestEntryNone) Select(kQuestKeyMission, true);
            break;
        }
        default: break;
        }
    }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    // This is the view that holds the list, and the list's messages are sent to it.
    FrameId List() const { return Child(kQuestLogChildList); }

    void Caption(uint32_t id, uint32_t text) {
        const FrameId f = FrameCreate(m_frame, 0x90100, id, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(text)), nullptr);
        FrameSetTextStyle(f, 8);
        const Color32 colour = kColourCaption;
        FrameSend(f, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }

    QuestEntryKey Selection() const {
        // Preset so that the answer is "none" if nothing fills it in.
        QuestEntryKey key = kQuestKeyNone;
        FrameSend(List(), kListSelection, reinterpret_cast<intptr_t>(&key), 0);
        return key;
    }

    // Makes key the shown entry. inList is true when the list must be told, and false when the
    // list itself reported the change, since sending it back would be redundant.
    void Select(const QuestEntryKey& key, bool inList) {
        if (inList) FrameSend(List(), kListSelect, reinterpret_cast<intptr_t>(&key), 0);
        if (!FrameIsValid(m_frame)) return;
        const FrameId details = Child(kQuestLogChildDetails);
        QuestEntryKey shown = kQuestKeyNone;
        if (CtlViewGetContent(details)) FrameSend(details, 70, reinterpret_cast<intptr_t>(&shown), 0);
        // An empty view counts as kQuestKeyNone, so clearing twice does nothing. The test also
        // ends re-entry: the send above can come back through OnChildNotify and build the details,
        // and the outer call then finds them already showing key.
        if (shown == key) return;
        ED_ASSERT(key.kind <= kQuestEntryNone, kSource, 10);
        const FrameProc proc = key.kind == kQuestEntryQuest     ? &QuestChallengeDetailsProc
                               : key.kind == kQuestEntryMission ? &QuestMissionDetailsProc
                                                                : nullptr;
        if (proc) {
            const CtlFrameDef def{0, proc, reinterpret_cast<intptr_t>(&key)};
            CtlViewSetContent(details, &def);
        } else {
            FrameSend(details, kCtlViewMsgSetContent, 0, 0);
        }
        if (FrameIsValid(m_frame)) UpdateButton();
    }

    // Why the selected quest may not be abandoned now (a text id), 0 when it may; kHidden when the
    // button is not shown at all.
    static constexpr uint32_t kHidden = 0xFFFFFFFFu;
    // The order of the tests decides the answer: flags 0x18 hide the button because 0x10 is tested
    // before 0x08, and a quest with only 0x08 gives kTextKept even inside an instance.
    static uint32_t AbandonBlock(const QuestEntryKey& key) {
        if (key.kind != kQuestEntryQuest) return kHidden;
        CharCliQuestTexts t{};
        if (!CharCliGetQuestTexts(key.id, &t)) return kHidden;
        if (t.flags & kQuestFlagMapGroup) return kHidden;
        if (t.flags & kQuestFlagKeep) return kTextKept;
        if (MissionCliGetInstanceType() != 0) return kTextInInstance;
        return 0;
    }

    void UpdateButton() {
        const FrameId button = Child(kQuestLogChildAbandon);
        if (!button) return;
        const uint32_t block = AbandonBlock(Selection());
        const bool shownBefore = FrameIsShown(button) != 0;
        FrameShow(button, block != kHidden);
        FrameEnable(button, block == 0);
        if (block != 0 && block != kHidden) {
            const wchar_t* tip = TextEncode(block);
            // The size is in bytes and includes the terminator: a text of 5 characters counts as 6
            // times sizeof(wchar_t).
            FrameSetTooltip(button, 0, &UiTipTextProc, tip, uint32_t((std::wcslen(tip) + 1) * sizeof(wchar_t)));
            FrameSetTooltipPlacement(button, 4, 2, FramePoint{0, 0});
        } else {
            FrameClearTooltip(button);
        }
        // OnLayout reserves height for the button only while it is shown, so a new layout is
        // needed just when its visibility changes.
        if (shownBefore != (block != kHidden)) FrameInvalidateLayout(m_frame);
    }

    // The block is worked out afresh, since the button may have been enabled under conditions that
    // no longer hold. Any nonzero result refuses, kHidden included.
    void OpenConfirm() {
        const QuestEntryKey key = Selection();
        const uint32_t block = AbandonBlock(key);
        if (block != 0) {
            LogReport(2, kSource, __LINE__, "abandoning %u/%u refused (%u)", key.kind, key.id, block);
            UpdateButton();
            return;
        }
        if (const FrameId old = Child(kQuestLogChildConfirm)) FrameDestroy(old);
        // The message dialog takes a pointer to a word that holds its text.
        const wchar_t* message = TextEncode(kTextConfirm);
        const FrameId confirm = FrameCreate(m_frame, 0x89000, kQuestLogChildConfirm, &QuestLogConfirmProc,
                                            reinterpret_cast<intptr_t>(&message), nullptr);
        if (!confirm) return;
        FramePushProc(confirm, &UiCtlDlgProc, 0);
        FrameSend(confirm, 77, reinterpret_cast<intptr_t>(TextEncode(kTextYes)), 0);
        FrameSend(confirm, 73, reinterpret_cast<intptr_t>(TextEncode(kTextNo)), 0);
        // The dialog holds the key itself, so the answer applies to the quest that was asked about
        // even if the selection moves in the meantime.
        FrameSend(confirm, 81, reinterpret_cast<intptr_t>(&key), 0);
    }

    void ConfirmAbandon(FrameId confirm) {
        QuestEntryKey key = kQuestKeyNone;
        FrameSend(confirm, 80, reinterpret_cast<intptr_t>(&key), 0);
        ED_ASSERT(key.kind == kQuestEntryQuest, kSource, 20);
        // The state may have changed while the confirmation was open.
        const uint32_t block = AbandonBlock(key);
        if (block != 0) {
            LogReport(2, kSource, __LINE__, "abandoning %u/%u refused (%u)", key.kind, key.id, block);
            return;
        }
        // The row is not removed here; that waits for the kUiCharQuestRemoved notice.
        if (!CharCliQuestLogCommand(key.id)) {
            LogReport(2, kSource, __LINE__, "the request to abandon quest %u was not sent", key.id);
            FrameEnable(Child(kQuestLogChildAbandon), 0);
        }
    }
};


} // namespace

// Takes the four notices before the shared instance proc sees them; without an instance they go on
// to it like any other message.
intptr_t QuestLogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiCharQuestSet:
    case kUiCharQuestRemoved:
    case kUiCharQuestActive:
    case kUiCharObjectiveAdded:
        if (auto* log = QuestInstanceOf<CQuestLogFrame>(msg)) {
            log->OnNotice(msg->code, wparam);
            return 0;
        }
        break;
    default: break;
    }
    return UiCtlInstanceProc<CQuestLogFrame>(msg, wparam, lparam);
}

// The message dialog with one QuestEntryKey kept per frame: 81 stores it and 80 reads it back.
// Attach and detach still go on to FrameDefaultProc after the key is handled.
intptr_t QuestLogConfirmProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &UiDlgMsgSkinProc;
        return 0;
    case kFrameMsgAttach:
        // The key starts as "none", so reading it before message 81 gives kind 2 and no quest.
        if (msg->instance)
            *msg->instance = reinterpret_cast<uintptr_t>(new (MemAlloc(sizeof(QuestEntryKey), 0, kSource, __LINE__))
                                                             QuestEntryKey(kQuestKeyNone));
        break;
    case kFrameMsgDetach:
        // The key has no destructor to run, so freeing its memory is enough. The slot is cleared
        // so that a repeated detach frees nothing.
        if (msg->instance && *msg->instance) {
            MemFree(reinterpret_cast<void*>(*msg->instance));
            *msg->instance = 0;
        }
        break;
    case 80:
    case 81: {
        auto* held = QuestInstanceOf<QuestEntryKey>(msg);
        ED_ASSERT(wparam != 0, kSource, 30);
        // The caller's key is left untouched in this case, which is why callers preset it to
        // kQuestKeyNone.
        if (!held || !wparam) return 0;
        if (msg->code == 80) *reinterpret_cast<QuestEntryKey*>(wparam) = *held;
        else *held = *reinterpret_cast<const QuestEntryKey*>(wparam);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
