// GmHelpGuideFrame: the help guide window, its content and its entry groups (see GmHelpGuide.h).
#include "Ui/Social/GmHelpGuide.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Url.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiApi.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

// Builds the help guide in nested layers: a window with a search row and a scrolling view, a
// content frame with two lists, and groups that fill themselves with web link rows from the client
// services. A group refills on the broadcasts listed for its kind and counts the rows that have a
// link. When that count leaves or reaches zero it notifies its list, and the content then shows or
// hides the group's row and lays itself out again. Stacked frames derive both their height and
// their children's positions from one routine, so the two agree. Searching bypasses the groups and
// opens a URL.
const uint32_t kGmHelpGroupOrder[5] = {0, 4, 3, 2, 1};

namespace {

const char kSource[] = "GmHelpGuideFrame";
constexpr uint32_t kKindTopics = 5;
// Indexed by kind, not by position on screen, so kind 5, the topics, takes the last title, 69096.
constexpr uint32_t kKindTitles[kGmHelpGroupKindCount] = {69095, 70159, 70160, 70161, 70162, 69096};
constexpr uint32_t kTextSearch = 70138, kTextGroupsHeading = 70163, kTextMapEntry = 70139;
constexpr uint32_t kTextProfession = 70157, kTextGuild = 8;
constexpr uint32_t kEntryStyle = 0x1000, kHeadingStyle = 0x80300, kHeadingTextStyle = 8;
constexpr uint32_t kSearchStyle = 0x20100 | kCtlBtnStyleDefault, kBoxStyle = 0x100, kSeparatorStyle = 0x2100;
constexpr uint32_t kViewStyle = 0x20100;
constexpr uint32_t kPlaceSeparator = 289, kPlaceView = 352;
constexpr float kSearchMinWidth = 100, kSearchGap = 3, kTopicsGap = 12, kEntryIndent = 18;
constexpr uint32_t kSearchMax = 256;
constexpr uint32_t kProfessionMax = 10;

struct Topic {
    uint32_t page, label;
};
// The topics group sets no sort function, so this order is the order in which its rows are added.
constexpr Topic kTopics[] = {{4, 69093}, {5, 69091}, {19, 70158}, {3, 69090}, {39, 91435}};

// The notifications a group refills on (kinds as a bit set; the character ones only for the
// controlled character).
struct Refresh {
    // Bit n of kinds stands for group kind n. The value (1 << 3) | (1 << 4) = 24 therefore refills
    // both the recent skills and the character's own entries.
    uint32_t code, kinds;
    bool agentOnly;
};
// One table serves both ends: OnCreate subscribes a group to the codes of its kind, and
// GmHelpEntryGroupProc routes the same codes to OnBroadcast. A code is listed once with all its
// kinds, because OnBroadcast stops after the first row that applies.
constexpr Refresh kRefreshes[] = {
    {kUiCharProfessions, 1u << 4, true},
    {kUiSkillBarChanged, (1u << 3) | (1u << 4), true},
    {0x100000C5, 1u << 1, false},
    {0x100000C6, 1u << 1, false},
    {0x100000C7, 1u << 1, false},
    {kUiGuildJoined, 1u << 1, false},
    {kUiGuildLeft, 1u << 1, false},
    {kUiGuildInfoReady, 1u << 1, false},
    {kUiGuildInvitationAdded, 1u << 1, false},
    {kUiGuildInvitationRemoved, 1u << 1, false},
    {kUiCharQuestSet, 1u << 0, false},
    {kUiCharQuestRemoved, 1u << 0, false},
    {kUiCharObjectiveAdded, 1u << 0, false},
    {kGmHelpMsgRecentMaps, 1u << 2, false},
    {kGmHelpMsgRecentSkills, 1u << 3, false},
};

// The skill bar of the controlled character; false without one.
bool ControlledBar(uint32_t* bar) {
    const uint32_t agent = CharCliGetControlledAgent();
    if (!agent) return false;
    for (uint32_t slot = 0; slot < kGmHelpSkillBarSlots; ++slot) {
        uint32_t copy = 0;
        // Cleared before the query, so a slot the query leaves unwritten counts as empty.
        bar[slot] = 0;
        CharCliGetSkillBarSlot(agent, slot, &bar[slot], &copy);
    }
    return true;
}

// Message 76 makes the row write its label into the array. A row that has no text yet yields an
// empty string, which gives it a provisional place until the label is decoded and the row is
// sorted again.
std::wstring LabelOf(FrameId entry) {
    Array<wchar_t> text;
    FrameSend(entry, 76, reinterpret_cast<intptr_t>(&text), 0);
    return text.Count() && text.Data() ? std::wstring(text.Data()) : std::wstring();
}

// Entries sorted by their labels (kinds 0 and 1).
uint32_t LabelAfter(FrameId a, FrameId b) { return StrCompareW(LabelOf(a).c_str(), LabelOf(b).c_str()) > 0 ? 1 : 0; }

// Lays children out from the top down: each takes its natural height at the given indent.
float Stack(FrameId parent, const uint32_t* ids, const float* indents, const float* gaps, uint32_t count, float width,
            float top, bool place) {
    // The y axis points up, so y starts at the top edge and decreases. With top 300 and children
    // 20 and 50 high without gaps, their lower edges lie at 280 and 230, and the result is the
    // used height, 70.
    float y = top;
    for (uint32_t i = 0; i < count; ++i) {
        // The gap is taken before the visibility test, so it counts even when its child is hidden.
        y -= gaps[i];
        const FrameId child = FrameGetChild(parent, ids[i]);
        if (!child || !FrameIsShown(child)) continue;
        const float w = std::max(0.0f, width - indents[i]);
        const FrameSize s = FrameCalcSize(child, FrameSize{w, 0});
        y -= s.h;
        // With place false the same walk only measures, which lets size queries and layout share
        // the arithmetic.
        if (place) FrameSetRect(child, FramePoint{indents[i], y}, FrameSize{w, s.h});
    }
    return top - y;
}

// A frame whose children stack from the top (a group, the content): it lays them out and
// answers its height from the same rows.
struct StackRows {
    const uint32_t* ids;
    const float* indents;
    const float* gaps;
    uint32_t count;
};

class CStackedFrame : public CUiFrame {
public:
    // Only pointers to the row arrays are kept, so the arrays must outlive the frame. Both
    // subclasses pass namespace-level constants.
    explicit CStackedFrame(StackRows rows) : m_rows(rows) {}
    float Arrange(float width, float height, bool place) const {
        return Stack(m_frame, m_rows.ids, m_rows.indents, m_rows.gaps, m_rows.count, width, height, place);
    }
    void OnLayout(intptr_t argument) override {
        // A first pass measures the rows and the second places them. Rows 120 high in a client
        // area of 300 start at 300 and end at 180, hugging the top. Rows 400 high start at 400 and
        // end at 0, so the bottom one never gets a negative position.
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(argument))
            Arrange(l->clientWidth, std::max(l->clientHeight, Arrange(l->clientWidth, 0, false)), true);
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        // The width already in the answer acts as a minimum, and the height is measured at the
        // offered width, since wrapped children may need more height when narrower.
        if (q && q->answer) *q->answer = FrameSize{std::max(q->answer->w, q->availableWidth), Arrange(q->availableWidth, 0, false)};
    }

private:
    StackRows m_rows;
};

constexpr uint32_t kGroupRows[] = {kGmHelpGroupChildHeader, kGmHelpGroupChildEntries};
constexpr float kGroupIndents[] = {0, kEntryIndent}, kGroupGaps[] = {0, 0};
constexpr uint32_t kContentRows[] = {kGmHelpContentTopicsHeading, kGmHelpContentTopics, kGmHelpContentGroupsHeading,
                                     kGmHelpContentGroups};
constexpr float kContentIndents[] = {0, 0, 0, 0}, kContentGaps[] = {0, 0, kTopicsGap, 0};

// ---- A group --------------------------------------------------------------------------------------

class CHelpEntryGroupFrame : public CStackedFrame {
public:
    CHelpEntryGroupFrame() : CStackedFrame({kGroupRows, kGroupIndents, kGroupGaps, 2}) {}
    void OnCreate(intptr_t argument) override {
        // The argument points to the creation parameter, whose value is the kind.
        m_kind = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        ED_ASSERT(m_kind < kGmHelpGroupKindCount, kSource, 100);
        // The kind is used as a shift count and as an index into kKindTitles, so it has to be in
        // range before anything below runs.
        if (m_kind >= kGmHelpGroupKindCount) m_kind = kKindTopics;
        if (FrameStyleTest(m_frame, kGmHelpGroupStyleHeader)) {
            // The header starts with text 3 and receives its real title through message 73 at the
            // end of creation. Message 72 passes it the stored expanded state, so it agrees with
            // the visibility given to the entries.
            if (const FrameId header = FrameCreate(m_frame, 0x300, kGmHelpGroupChildHeader, &UiGroupHeaderProc,
                                                   reinterpret_cast<intptr_t>(TextEncode(3)), nullptr))
                FrameSend(header, 72, GmHelpExpandedGet(m_kind), 0);
        }
        const FrameId entries = FrameCreate(m_frame, 0x300, kGmHelpGroupChildEntries, &CtlFrameListProc, 0, nullptr);
        // Quests and guilds are sorted by label. The other kinds keep insertion order, which for
        // the recent maps and skills means most recent first.
        if (entries && (m_kind == 0 || m_kind == 1))
            FrameSend(entries, 84, reinterpret_cast<intptr_t>(static_cast<CtlFrameListCompareFn>(&LabelAfter)), 0);
        if (entries) FrameShow(entries, Expanded() ? 1 : 0);
        for (const Refresh& r : kRefreshes)
            if (r.kinds & (1u << m_kind)) FrameSubscribe(m_frame, r.code);
        // The entries list must exist by now, because Fill returns at once without it. Filling
        // during creation also lets the content ask for the link count as soon as the group has
        // been added.
        Fill();
        if (const FrameId header = FrameGetChild(m_frame, kGmHelpGroupChildHeader))
            FrameSend(header, 73, reinterpret_cast<intptr_t>(TextEncode(kKindTitles[m_kind])), 0);
    }

    // The topics group is created without a header, so nothing could expand it again; it ignores
    // the stored mask.
    bool Expanded() const { return m_kind == kKindTopics || GmHelpExpandedGet(m_kind) != 0; }
    FrameId Entries() const { return FrameGetChild(m_frame, kGmHelpGroupChildEntries); }
    uint32_t Valid() const { return m_valid; }

    void OnBroadcast(uint32_t code, intptr_t record) {
        for (const Refresh& r : kRefreshes) {
            if (r.code != code || !(r.kinds & (1u << m_kind))) continue;
            if (r.agentOnly) {
                // These records begin with the agent id. A null record or another agent's change
                // is dropped, so the changes of other characters do not rebuild the group.
                const uint32_t agent = record ? *reinterpret_cast<const uint32_t*>(record) : 0;
                if (!agent || agent != CharCliGetControlledAgent()) return;
            }
            Fill();
            return;
        }
    }

    // A complete rebuild of the entries.
    void Fill() {
        const FrameId entries = Entries();
        if (!entries) return;
        const uint32_t before = m_valid;
        // The old rows go first, because the new ones reuse ids from 0 and would otherwise collide
        // with them.
        FrameSend(entries, 70, 0, 0);
        m_valid = 0;
        m_next = 0;
        switch (m_kind) {
        case 0: FillQuests(); break;
        case 1: FillGuilds(); break;
        case 2:
            for (const GmHelpRecentMap& m : GmHelpRecentMaps()) AddMap(m.map, m.instance);
            break;
        case 3: {
            uint32_t bar[kGmHelpSkillBarSlots] = {};
            // A null bar means that no character is controlled, and then no recent skill is
            // filtered out.
            for (uint32_t skill : GmHelpRecentSkillsShown(ControlledBar(bar) ? bar : nullptr)) AddSkill(skill);
            break;
        }
        case 4: FillOwn(); break;
        default:
            for (const Topic& t : kTopics) AddEntry(70, t.page, TextEncode(t.label));
            break;
        }
        // A rise from zero is already reported while rows are added or answer; this line is needed
        // for the fall. If three rows had links before and none has now, the parent gets 0 and
        // hides the group.
        if ((before > 0) != (m_valid > 0)) FrameNotify(m_frame, 6, m_valid > 0 ? 1 : 0, 0);
        Resized();
    }

    void FillQuests() {
        uint32_t cursor = 0;
        // A negative id ends the enumeration. Rejected quests use continue rather than break, so
        // one bad record does not hide the quests after it.
        for (int32_t quest; (quest = CharCliEnumQuests(&cursor)) >= 0;) {
            if (uint32_t(quest) > kGmHelpQuestIdMax) {
                LogReport(2, kSource, __LINE__, "quest %d is out of range; no guide entry", quest);
                continue;
            }
            CharCliQuestTexts texts{};
            CharCliGetQuestTexts(uint32_t(quest), &texts);
            if (!texts.text2 || !TextIsValid(texts.text2)) {
                LogReport(2, kSource, __LINE__, "quest %d has no valid name; no guide entry", quest);
                continue;
            }
            AddEntry(71, uint32_t(quest), texts.text2);
        }
        uint32_t objectives = 0;
        // One objective is enough to add the current map, and it is added once however many
        // objectives there are. Its row is sorted among the quests by label.
        if (CharCliEnumObjectives(&objectives) >= 0) AddMap(MissionCliGetMapId(), MissionCliGetInstanceType());
    }

    void FillGuilds() {
        std::vector<std::wstring> names;
        auto add = [&](const wchar_t* name, size_t max) {
            if (!name) return;
            // The search for the terminator is bounded, so a name that fills its whole array is
            // taken at full length without reading past it.
            const std::wstring n(name, std::find(name, name + max, L'\0'));
            // Names are compared exactly. A guild found both in the guild table and among the
            // invitations gets one row, from the table, which is walked first.
            if (n.empty() || std::find(names.begin(), names.end(), n) != names.end()) return;
            names.push_back(n);
            // The target points into the local string n, which dies when the lambda returns, so
            // AddEntry has to deliver it by a direct send and not by a deferred one.
            AddEntry(72, reinterpret_cast<intptr_t>(n.c_str()),
                     TextEncodeParams(kTextGuild, uint32_t(kTextParamStr1), n.c_str(), uint32_t(kTextParamEnd)));
        };
        // Index 0 is skipped, and so are null entries in the table.
        if (const GuildCliContext* ctx = GuildCliCtx())
            for (uint32_t i = 1; i < ctx->guilds.size(); ++i)
                if (ctx->guilds[i]) add(GuildCliGetGuildName(i), 32);
        uint32_t cursor = 0;
        for (const GuildInvitation* inv; (inv = GuildCliNextInvitation(&cursor)) != nullptr;)
            add(inv->guildName, sizeof inv->guildName / sizeof inv->guildName[0]);
    }

    void FillOwn() {
        const uint32_t agent = CharCliGetControlledAgent();
        if (!agent) return;
        // The list is unsorted, so the primary profession comes first, then the secondary one,
        // then the skills in bar order.
        for (uint32_t profession : {CharCliGetPrimaryProfession(agent), CharCliGetSecondaryProfession(agent)}) {
            if (profession < 1 || profession > kProfessionMax) continue; // none, or no profession record
            AddEntry(75, profession,
                     TextEncodeParams(kTextProfession, uint32_t(kTextParamCoded1),
                                      TextEncode(ConstCharGetProfessionName(profession)), uint32_t(kTextParamEnd)));
        }
        // Zero marks an empty slot, and the array starts at zero, so a bar that could not be read
        // adds no skills.
        uint32_t bar[kGmHelpSkillBarSlots] = {};
        ControlledBar(bar);
        for (uint32_t skill : bar)
            if (skill) AddSkill(skill);
    }

    void AddSkill(uint32_t skill) {
        // Named as the skill bar and the skill cards name it (the skill texts' row).
        const ConstSkillRow* row = skill <= kGmHelpSkillIdMax ? GmSkRow(skill) : nullptr;
        if (!row) {
            LogReport(2, kSource, __LINE__, "skill %u is out of range; no guide entry", skill);
            return;
        }
        AddEntry(74, skill, TextEncode(row->name));
    }

    void AddMap(uint32_t map, uint32_t instance) {
        // Both values are checked before the lookup, so map 877, or map 10 with instance 2, is
        // logged and gets no row.
        const ConstMissionRow* row = map <= kGmHelpMapIdMax && instance <= 1 ? ConstMissionGet(map) : nullptr;
        if (!row) {
            LogReport(2, kSource, __LINE__, "map %u (instance %u) is out of range; no guide entry", map, instance);
            return;
        }
        const UiWebLinkMap target{map, instance};
        // The label nests two coded texts in one pattern: the first parameter is the map's name,
        // and the second, tagged one higher, is its type text. A type without a text still gets a
        // label, because GmHelpMapTypeText falls back to 3.
        const CodedString label =
            TextEncodeParams(kTextMapEntry, uint32_t(kTextParamCoded1), TextEncode(row->name), uint32_t(kTextParamCoded1) + 1,
                             TextEncode(GmHelpMapTypeText(row->type, instance, map)), uint32_t(kTextParamEnd));
        AddEntry(73, reinterpret_cast<intptr_t>(&target), label);
    }

    void AddEntry(uint32_t message, intptr_t target, CodedString label) {
        const FrameId entries = Entries();
        // The id is consumed only after the row exists, so a failed creation leaves no gap in the
        // numbering.
        const FrameId row = entries ? CtlFrameListAddFrame(entries, kEntryStyle, m_next, &UiWebLinkProc, 0) : 0;
        if (!row) return;
        const uint32_t id = m_next++;
        uint32_t valid = 0;
        // The row is asked about its link before it receives its target. A link that becomes
        // usable through the target is reported later as a notification and counted in
        // OnChildNotify.
        FrameSend(row, 77, reinterpret_cast<intptr_t>(&valid), 0);
        if (valid && m_valid++ == 0) FrameNotify(m_frame, 6, 1, 0);
        // A row without a link stays hidden, so an entry whose target gives no address takes no
        // space in the list.
        CtlFrameListShowFrame(entries, id, valid ? 1 : 0);
        FrameSend(row, 78, reinterpret_cast<intptr_t>(label), 0);
        // The message number tells the row what the target is: 70 a page number, 71 a quest, 72 a
        // pointer to a guild name, 73 a pointer to a map and its instance flag, 74 a skill, 75 a
        // profession.
        FrameSend(row, message, target, 0);
    }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kGmHelpGroupChildHeader && n->code == 6) {
            // The state is stored for the whole run, so a guide opened again starts with this
            // group as the player left it.
            GmHelpExpandedSet(m_kind, n->wparam ? 1 : 0);
            if (const FrameId entries = Entries()) FrameShow(entries, n->wparam ? 1 : 0);
            Resized();
            return;
        }
        if (n->childId != kGmHelpGroupChildEntries || n->code != 6 || !n->wparam) return;
        // The list wraps a row's notification in its own: the outer record has code 6 and its
        // wparam points to the row's record, whose childId is the row id.
        const auto* row = reinterpret_cast<const FrameNotifyRecord*>(n->wparam);
        if (row->code == 6) {
            const bool valid = row->wparam != 0;
            if (valid) {
                if (m_valid++ == 0) FrameNotify(m_frame, 6, 1, 0);
            } else if (m_valid > 0 && --m_valid == 0) {
                FrameNotify(m_frame, 6, 0, 0);
            }
            CtlFrameListShowFrame(Entries(), row->childId, valid ? 1 : 0);
            Resized();
        } else if (row->code == 7 && row->wparam == 0) {
            // A label was decoded: the row takes its sorted place.
            FrameSend(Entries(), 81, row->childId, 0);
        }
    }

    void Resized() {
        // The entries change the group's own height, and the list above places its rows by that
        // height, so both layouts have to be redone.
        FrameInvalidateLayout(m_frame);
        if (const FrameId parent = FrameGetParent(m_frame)) FrameInvalidateLayout(parent);
    }

    uint32_t m_kind = 0;
    uint32_t m_next = 0;
    uint32_t m_valid = 0;
};

// ---- The content ------------------------------------------------------------------------------------

class CHelpGuideContentFrame : public CStackedFrame {
public:
    CHelpGuideContentFrame() : CStackedFrame({kContentRows, kContentIndents, kContentGaps, 4}) {}
    void OnCreate(intptr_t) override {
        const FrameId topics = FrameCreate(m_frame, 0x300, kGmHelpContentTopics, &CtlFrameListProc, 0, nullptr);
        const FrameId groups = FrameCreate(m_frame, 0x300, kGmHelpContentGroups, &CtlFrameListProc, 0, nullptr);
        // The headings have ids 2 and 3 but kContentRows puts each above its list, so the creation
        // order does not affect the positions.
        Heading(kGmHelpContentTopicsHeading, kKindTitles[kKindTopics]);
        Heading(kGmHelpContentGroupsHeading, kTextGroupsHeading);
        AddGroup(topics, kKindTopics, 0);
        // The header style makes each of these groups collapsible; the topics group above gets
        // style 0 and has none.
        for (uint32_t kind : kGmHelpGroupOrder) AddGroup(groups, kind, kGmHelpGroupStyleHeader);
    }
    void Heading(uint32_t id, uint32_t text) {
        if (const FrameId h = FrameCreate(m_frame, kHeadingStyle, id, &CtlTextProc, 0, nullptr)) {
            FrameSetTextStyle(h, kHeadingTextStyle);
            CtlTextSetText(h, TextEncode(text));
        }
    }
    void AddGroup(FrameId list, uint32_t kind, uint32_t style) {
        if (!list) return;
        // The counter runs across both lists: the topics group takes id 0 and the others take 1 to
        // 5 in the order of kGmHelpGroupOrder. GmHelpGuideGroupOf relies on this numbering.
        const uint32_t id = m_rows++;
        const FrameId group = CtlFrameListAddFrame(list, style, id, &GmHelpEntryGroupProc, kind);
        if (!group) return;
        // The group has filled itself during creation, so message 70 can already say whether it
        // has a link. A group without one starts hidden and appears when it reports a link.
        CtlFrameListShowFrame(list, id, FrameSend(group, 70, 0, 0) ? 1 : 0);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->code != 6 || !n->wparam) return;
        if (n->childId != kGmHelpContentTopics && n->childId != kGmHelpContentGroups) return;
        const auto* row = reinterpret_cast<const FrameNotifyRecord*>(n->wparam);
        if (row->code != 6) return;
        // The sender is the list that wrapped the notification, so one call serves both lists.
        CtlFrameListShowFrame(n->sender, row->childId, row->wparam ? 1 : 0);
        FrameInvalidateLayout(m_frame);
    }
    uint32_t m_rows = 0;
};

// ---- The window -------------------------------------------------------------------------------------

class CHelpGuideFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, kSearchStyle, kGmHelpChildSearch, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextSearch)),
                    nullptr);
        FrameCreate(m_frame, kBoxStyle, kGmHelpChildSearchBox, &UiEditHostProc, 0, nullptr);
        FrameCreate(m_frame, kSeparatorStyle, kGmHelpChildSeparator, &UiSeparatorProc, 0, nullptr);
        const CtlFrameDef content{0, &GmHelpGuideContentProc, 0};
        FrameCreate(m_frame, kViewStyle, kGmHelpChildView, &CtlViewProc, reinterpret_cast<intptr_t>(&content), nullptr);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kGmHelpChildSearch && n->code == 6) Search();
        else if (n->childId == kGmHelpChildSearchBox && n->code == 9)
            if (const FrameId button = FrameGetChild(m_frame, kGmHelpChildSearch)) FrameSend(button, 70, 0, 0);
    }
    void Search() {
        // The buffer starts empty, so a missing box behaves like an empty one and opens the plain
        // search page.
        wchar_t typed[kSearchMax] = {};
        if (const FrameId box = FrameGetChild(m_frame, kGmHelpChildSearchBox)) CtlEditGetText(box, kSearchMax, typed);
        char url[1024] = {};
        if (typed[0]) UrlBuildWikiSearch(typed, sizeof url, url);
        else UrlBuild(kGmHelpSearchPage, sizeof url, url);
        // An empty result means that no address was built, and then nothing is opened.
        if (url[0]) UiUrlOpen(url);
    }
    void OnLayout(intptr_t argument) override {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!l) return;
        const FrameId button = FrameGetChild(m_frame, kGmHelpChildSearch), box = FrameGetChild(m_frame, kGmHelpChildSearchBox);
        FrameSize bs = button ? FrameCalcSize(button, FrameSize{0, 0}) : FrameSize{0, 0};
        // The minimum applies even without a button. In a client area 400 wide, a 100 wide button
        // starts at 300 and the box gets 400 - 100 - 3 = 297.
        bs.w = std::max(bs.w, kSearchMinWidth);
        if (button) FrameSetRect(button, FramePoint{l->clientWidth - bs.w, 0}, bs);
        if (box) {
            const float w = std::max(0.0f, l->clientWidth - bs.w - kSearchGap);
            // The box is no higher than the button and is centred on it: with heights of 20 and 24
            // it sits at y = 2.
            const float h = std::min(FrameCalcSize(box, FrameSize{w, 0}).h, std::max(bs.h, 1.0f));
            FrameSetRect(box, FramePoint{0, (bs.h - h) / 2}, FrameSize{w, h});
        }
        // The y axis points up, so the search row lies at the bottom and this is the area above
        // it: from 24 to 500 for a 24 high button in a height of 500. The maximum keeps the height
        // from going negative in a very low window.
        FrameRect rest{0, bs.h, l->clientWidth, std::max(bs.h, l->clientHeight)};
        if (const FrameId bar = FrameGetChild(m_frame, kGmHelpChildSeparator)) FramePlace(bar, kPlaceSeparator, &rest, nullptr);
        if (const FrameId view = FrameGetChild(m_frame, kGmHelpChildView)) FramePlace(view, kPlaceView, &rest, nullptr);
    }
};

} // namespace

intptr_t GmHelpGuideProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CHelpGuideFrame>(msg, wparam, lparam);
}

intptr_t GmHelpGuideContentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CHelpGuideContentFrame>(msg, wparam, lparam);
}

intptr_t GmHelpEntryGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The handler exists only after creation and until destruction. Messages outside that span go
    // straight to the instance procedure, which creates and destroys it.
    if (msg->frame != 0 && msg->instance && *msg->instance) {
        auto* group = UiCtlInstanceGetHandler<CHelpEntryGroupFrame>(msg);
        // Control message numbers belong to the receiving procedure: 70 asks a group for its
        // state, but the same number empties a group's entries list.
        if (msg->code == 70) return group->Valid() > 0 ? 1 : 0;
        for (const Refresh& r : kRefreshes)
            if (msg->code == r.code) {
                group->OnBroadcast(msg->code, wparam);
                return 0;
            }
    }
    return UiCtlInstanceProc<CHelpEntryGroupFrame>(msg, wparam, lparam);
}

FrameId GmHelpGuideGroupOf(FrameId guide, uint32_t kind) {
    const FrameId view = guide ? FrameGetChild(guide, kGmHelpChildView) : 0;
    const FrameId content = view ? CtlViewGetContent(view) : 0;
    if (!content || kind >= kGmHelpGroupKindCount) return 0;
    // The topics group is the only row of its list and has id 0.
    if (kind == kKindTopics) {
        const FrameId topics = FrameGetChild(content, kGmHelpContentTopics);
        return topics ? FrameGetChild(topics, 0) : 0;
    }
    const FrameId groups = FrameGetChild(content, kGmHelpContentGroups);
    for (uint32_t i = 0; i < 5; ++i)
        if (kGmHelpGroupOrder[i] == kind) return groups ? FrameGetChild(groups, 1 + i) : 0;
    return 0;
}
