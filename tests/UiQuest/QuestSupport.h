// What the quest log's tests share: the UI harness with a fresh character service whose quest
// log, objectives and active quest are filled through its own message handlers (the server's
// messages 73-83 and 188-190), the mission service's current map and instance type set
// directly, and every request the services send captured as its record words.
#pragma once

#include "tests/UiQuest/QuestFeed.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Quest/QuestDetails.h"
#include "Ui/Quest/QuestList.h"
#include "Ui/Quest/QuestLog.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

constexpr uint32_t kQuestTestMap = 40;
constexpr uint32_t kQuestTestNoMap = 877;

class QuestTestBase : public UiHarness {
public:
    std::string StringSource() const override {
        std::string s = "language 0\n"
                        "1 No description\n"
                        "8 %str1%\n"
                        "23 Yes\n"
                        "24 No\n"
                        "1117 Abandon\n"
                        "1118 Abandon this quest?\n"
                        "1119 Not inside\n"
                        "1120 Quests\n"
                        "1121 %str1% (done)\n"
                        "1122 Mission goals\n"
                        "1123 Around %str1%\n"
                        "1124 Primary\n"
                        "1125 In %str1%\n"
                        "1126 At %str1%\n"
                        "1127 %str1% near %str2%\n"
                        "1128 Details\n"
                        "71288 Off %str1%\n"
                        "73947 Kept\n"
                        "5001 Vale\n5002 Abbey\n5003 Moor\n5004 Xen\n5005 Yarrow\n"
                        "5101 Alpha\n5102 Bravo\n5103 Zulu\n5104 Delta\n5105 Echo\n5106 Zed\n"
                        "5201 Ford\n5301 Long ago\n";
        s += std::to_string(ConstMissionGet(kQuestTestMap)->name) + " Tarnhold\n";
        return s;
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        questfeed::Prepare();
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->mapId = kQuestTestMap;
        MsCliCtx()->instanceType = 0;
        QuestGroupStateReset();
        questfeed::CaptureSends(true);
    }
    void TearDown() override {
        questfeed::CaptureSends(false);
        if (m_log && FrameIsValid(m_log)) FrameDestroy(m_log);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        QuestGroupStateReset();
        UiHarness::TearDown();
    }

    // ---- The character service's data, as the server sends it ---------------------------------
    // Texts of the test's string source (the server's short texts are at most 7 units).
    static std::wstring T(uint32_t id) { return TextEncode(id); }
    static std::wstring Literal(const std::wstring& literal) {
        return TextEncodeParams(8, uint32_t(kTextParamStr1), literal.c_str(), uint32_t(kTextParamEnd));
    }
    // A quest without a place (message 80): area and name are coded texts.
    static void AddQuest(uint32_t id, const std::wstring& area, const std::wstring& name, uint32_t flags = 0,
                         const std::wstring& location = L"", uint32_t map = kQuestTestNoMap) {
        questfeed::AddQuest(id, area, name, flags, location, map);
    }
    // A quest with a place that becomes the active quest (message 73).
    static void AddPlacedQuest(uint32_t id, const std::wstring& area, const std::wstring& name) {
        questfeed::AddPlacedQuest(id, area, name, kQuestTestMap);
    }
    // Makes a quest the active one, at a place or at none (message 83).
    static void Activate(uint32_t id, bool placed) {
        const float inf = std::numeric_limits<float>::infinity();
        questfeed::Activate(id, placed ? 1.0f : inf, placed ? 2.0f : inf, kQuestTestMap);
    }
    static void RemoveQuest(uint32_t id) { questfeed::RemoveQuest(id); }
    static void Details(uint32_t id, const std::wstring& description, const std::wstring& objectives) {
        questfeed::Details(id, description, objectives);
    }
    static void Objective(uint32_t id, uint32_t flags, const std::wstring& text) {
        questfeed::Objective(id, flags, Literal(text));
    }
    static void ObjectiveDone(uint32_t id) { questfeed::ObjectiveDone(id); }
    static std::vector<std::vector<uint32_t>>& Sent() { return questfeed::Sent(); }

    // ---- The window ------------------------------------------------------------------------
    FrameId OpenLog() {
        m_log = CreateAt(&QuestLogProc, {100, 40, 500, 700}, 0x20, 57, 0, L"Quest");
        Settle();
        return m_log;
    }
    void CloseLog() {
        FrameDestroy(m_log);
        m_log = 0;
        Settle();
    }
    void Settle() {
        PumpTexts();
        Step(0.016f);
    }
    FrameId ListView() const { return FrameGetChild(m_log, kQuestLogChildList); }
    FrameId GroupList() const { return FrameGetChild(CtlViewGetContent(ListView()), 0); }
    FrameId Details() const { return CtlViewGetContent(FrameGetChild(m_log, kQuestLogChildDetails)); }
    QuestEntryKey Selected() const {
        QuestEntryKey key = kQuestKeyNone;
        FrameSend(ListView(), 71, reinterpret_cast<intptr_t>(&key), 0);
        return key;
    }
    QuestEntryKey DetailsKey() const {
        QuestEntryKey key = kQuestKeyNone;
        if (const FrameId d = Details()) FrameSend(d, 70, reinterpret_cast<intptr_t>(&key), 0);
        return key;
    }
    void Select(const QuestEntryKey& key) {
        FrameSend(ListView(), 73, reinterpret_cast<intptr_t>(&key), 0);
        Settle();
    }

    static std::wstring MlText(FrameId f) {
        Array<wchar_t> out;
        CtlTextMlGetText(f, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }

    // One group row as shown, in display order (walked through the list's children, so that rows
    // sharing a child id would show instead of turning a find-next walk in a circle).
    struct Group {
        FrameId frame;
        uint32_t childId;
        uint32_t kind;
        std::wstring title; // decoded
        std::vector<QuestEntryKey> entries;
        std::vector<std::wstring> names;
        bool open;
        bool hasSelection;
    };
    std::vector<Group> Groups() const {
        std::vector<Group> out;
        const FrameId list = GroupList();
        for (FrameId row = FrameGetRelative(list, kFrameRelFirstChild, 0); row;
             row = FrameGetRelative(list, kFrameRelNextChild, row)) {
            Group g{row, FrameGetChildId(row), uint32_t(FrameSend(row, 76, 0, 0)), L"", {}, {}, false, false};
            Array<wchar_t> title;
            FrameSend(row, 74, reinterpret_cast<intptr_t>(&title), reinterpret_cast<intptr_t>(&title));
            if (title.Count()) g.title = title.Data();
            const FrameId entries = FrameGetChild(row, 1);
            g.open = FrameIsShown(entries) != 0;
            CtlFrameListSelection sel{};
            CtlFrameListGetSelection(entries, &sel);
            g.hasSelection = sel.selected != 0;
            FrameId e = 0;
            uint32_t eid = 0;
            for (CtlFrameListFindFrame(entries, kCtlFrameListFindFirst, 0, &e, &eid); e;
                 CtlFrameListFindFrame(entries, kCtlFrameListFindNext, eid, &e, &eid)) {
                QuestEntryKey k = kQuestKeyNone;
                FrameSend(e, 74, reinterpret_cast<intptr_t>(&k), 0);
                g.entries.push_back(k);
                g.names.push_back(MlText(FrameGetChild(e, 1)));
            }
            out.push_back(g);
        }
        return out;
    }
    // The entry row of a key (0 when not shown).
    FrameId EntryRow(const QuestEntryKey& key) const {
        for (const Group& g : Groups()) {
            const FrameId entries = FrameGetChild(g.frame, 1);
            uint32_t row = 0;
            FrameSend(entries, 75, QuestEntryChildId(key), reinterpret_cast<intptr_t>(&row));
            if (row) return row;
        }
        return 0;
    }

    FrameId m_log = 0;
};

inline QuestEntryKey QuestKey(uint32_t id) { return QuestEntryKey{kQuestEntryQuest, id}; }
inline std::ostream& operator<<(std::ostream& os, const QuestEntryKey& k) { return os << "{" << k.kind << ", " << k.id << "}"; }
