// VnLearnSkill: see VnLearnSkill.h.
#include "Ui/Vendor/VnLearnSkill.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrTypes.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Vendor/VnTest.h"

#include <string>

namespace {

// Runs a trainer's page: it lists the skills, shows the cost of learning one and sends one
// purchase at a time. OnCreate fills the list from the record and subscribes to notices; from then
// on UpdateCost recomputes the price line and the Accept button when the selection, points, gold
// or pending purchase changes. Purchase sets m_pending once its request is sent, and Learned or a
// failure notice clears it. The list may hold PvP variants while requests carry base ids, so
// VnLearnListedSkill and VnLearnBaseSkill translate between the two.
const char kSource[] = "VnLearnSkill";

constexpr TextId kTextAccept = 1039, kTextCancel = 967, kTextCostLine = 1047, kTextPoints = 2507, kTextSeparator = 9;
constexpr TextId kTextHeaderTwo = 58900, kTextHeaderOne = 58901, kTextLiteral = 8;
constexpr uint32_t kPointsUnspent = 13, kPointsEarned = 14;
constexpr uint32_t kCostColour = 0xFFF0F0F0u;
constexpr uint32_t kSkillLearnedAlways = 3; // a learned note of this skill is not mapped to a variant
constexpr uint32_t kListFilter = uint32_t(-3), kListKind = 3;
constexpr uint32_t kListAdd = 71, kListRemove = 72, kListSelection = 74, kListCount = 75, kListAgent = 77,
                   kListFilterMsg = 78, kListKindMsg = 79, kListCaption = 80, kListNotifySelection = 8;

const ConstSkillRow* (*s_skillSource)(uint32_t skill) = nullptr;

const ConstSkillRow* SkillRow(uint32_t skill) {
    if (s_skillSource) return s_skillSource(skill);
    return ConstSkillFind(skill);
}

uint32_t Unspent() {
    // A negative balance reads as 0; cast directly, -1 would become 4294967295 and pass for plenty
    // of points.
    const int32_t p = CharCliGetPoints(kPointsUnspent);
    return p > 0 ? uint32_t(p) : 0;
}

uint32_t Spent() {
    // Earned 30 and unspent 4 give 26 spent, the number the skill price is looked up with. The
    // comparison keeps the subtraction from wrapping below zero.
    const int32_t earned = CharCliGetPoints(kPointsEarned), unspent = CharCliGetPoints(kPointsUnspent);
    return earned > unspent ? uint32_t(earned - unspent) : 0;
}

// The character's skill record: the owned skill at or after the skill is the skill itself.
bool HasSkill(uint32_t skill) {
    uint32_t cursor = skill, found = 0, copies = 0;
    // The search may stop at a later skill, so the found id is compared: asking for 50 when the
    // next owned skill is 60 finds 60 and answers false.
    return CharCliSkillEnumOwned(&cursor, &found, &copies) != 0 && found == skill;
}

// Wraps already coded text in colour tags. The tags are encoded as literals first, so that
// TextConcat joins coded strings only. `inner` must not be null, because a std::wstring is built
// from it.
std::wstring Warned(CodedString inner, bool warn) {
    if (!warn) return inner;
    const std::wstring open = TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"<c=@Warning>", uint32_t(kTextParamEnd));
    const std::wstring close = TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"</c>", uint32_t(kTextParamEnd));
    const std::wstring head = TextConcat(open.c_str(), inner);
    return TextConcat(head.c_str(), close.c_str());
}

class CVnLearnSkillFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnLearnSkillRecord* const*>(argument) : nullptr;
        ED_ASSERT(record != nullptr && record->head.kind == kVnPageLearnSkill, kSource, 10);
        // Accept starts disabled; UpdateCost enables it once a skill is selected that can be
        // bought.
        if (const FrameId b = FrameCreate(m_frame, 0x220000, kVnLearnChildBtnAccept, &UiCtlBtnProc,
                                          reinterpret_cast<intptr_t>(TextEncode(kTextAccept)), L"BtnAccept"))
            FrameEnable(b, 0);
        FrameCreate(m_frame, 0x220000, kVnLearnChildBtnCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextCancel)),
                    L"BtnCancel");
        if (const FrameId list = FrameCreate(m_frame, 0, kVnLearnChildList, &GmCtlSkListProc, 0, L"ListStock")) {
            FrameSend(list, kListFilterMsg, intptr_t(int32_t(kListFilter)), 0);
            FrameSend(list, kListAgent, intptr_t(CharCliGetControlledAgent()), 0);
            FrameSend(list, kListKindMsg, kListKind, 0);
        }
        if (const FrameId cost = FrameCreate(m_frame, 0, kVnLearnChildCost, &CtlTextMlProc, 0, L"TxtCost")) {
            const Color32 colour = kCostColour;
            FrameSend(cost, 77, reinterpret_cast<intptr_t>(&colour), 0);
        }
        if (record) AddEntries(record);
        // UpdateCost and SetHeader find the list, the cost line and the button by child id, so
        // they have to follow the creation of those frames.
        UpdateCost();
        SetHeader();
        // These five codes must match the ones VnLearnSkillPageProc routes to OnNotice. A code
        // subscribed only here would go to UiCtlInstanceProc instead.
        FrameSubscribe(m_frame, kUiCharProfessions);
        FrameSubscribe(m_frame, kUiSkillCopyOwned);
        FrameSubscribe(m_frame, kUiCharPoints);
        FrameSubscribe(m_frame, kUiCharDialogPair);
        FrameSubscribe(m_frame, kUiItemGold);
        FrameSetForm(m_frame, L"VnLearnSkill");
    }

    // Sets the result to 1 only for notifications the page acts on; the others return early and
    // leave the record untouched.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnLearnChildBtnAccept:
            if (n->code != 6) return;
            Purchase();
            break;
        case kVnLearnChildBtnCancel:
            if (n->code != 6) return;
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        case kVnLearnChildList:
            if (n->code != kListNotifySelection) return;
            UpdateCost();
            break;
        default: return;
        }
        n->result = 1;
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        switch (code) {
        case kUiCharProfessions:
            if (words && words[0] == CharCliGetControlledAgent()) FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        case kUiSkillCopyOwned:
            if (words) Learned(words[0]);
            break;
        case kUiCharPoints:
            // Here wparam is the points kind itself, not a pointer, so `words` must not be read in
            // this case.
            if (uint32_t(wparam) == kPointsUnspent) UpdateCost();
            break;
        case kUiItemGold: UpdateCost(); break;
        case kUiCharDialogPair:
            // The first word is the page kind and the second the error, so failures of other
            // vendor pages are ignored here.
            if (!words || words[0] != kVnPageLearnSkill) return;
            if (m_pending) {
                // Cleared before UpdateCost, which would otherwise keep Accept disabled after the
                // failure.
                m_pending = 0;
                UpdateCost();
            }
            VnShowError(m_frame, kVnLearnChildError, VnTransactionErrorText(kVnPageLearnSkill, words[1]));
            break;
        default: break;
        }
    }

private:
    // Holds the base id rather than the listed variant, and 0 when nothing is pending. While it is
    // set, UpdateCost keeps Accept disabled and Purchase returns at once.
    uint32_t m_pending = 0; // the skill whose purchase is pending

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    void AddEntries(const VnLearnSkillRecord* record) {
        const FrameId list = Child(kVnLearnChildList);
        if (!list || !record->entries) return;
        if (record->count > kVnLearnMaxEntries)
            LogReport(2, kSource, __LINE__, "trainer lists %u skills; the first %u shown", record->count,
                      uint32_t(kVnLearnMaxEntries));
        const bool pvp = VnLearnIsPvpMap();
        // Entries are pairs of words, so entry 3 is read from words 6 and 7. The limit counts
        // positions in the record, so entries left out as invalid use it up too.
        for (uint32_t i = 0; i < record->count && i < kVnLearnMaxEntries; ++i) {
            const uint32_t skill = record->entries[2 * i], flag = record->entries[2 * i + 1];
            if (skill == 0 || skill >= kConstSkillCount) {
                LogReport(2, kSource, __LINE__, "trainer's skill %u is outside the skill table; left out", skill);
                continue;
            }
            // The state is worked out from the trainer's own id, not from the variant that may be
            // listed in its place.
            const SkListEntry entry{VnLearnListedSkill(skill, pvp), VnLearnEntryState(skill, flag)};
            FrameSend(list, kListAdd, reinterpret_cast<intptr_t>(&entry), 0);
        }
    }

    // Called only from OnCreate: a later change of the character's professions makes the page
    // exit, so the caption needs no update.
    void SetHeader() {
        const FrameId list = Child(kVnLearnChildList);
        const uint32_t agent = CharCliGetControlledAgent();
        if (!list || !agent) return;
        const uint32_t p = CharCliGetPrimaryProfession(agent), s = CharCliGetSecondaryProfession(agent);
        const std::wstring primary = TextEncode(p <= 10 ? ConstCharGetProfessionName(p) : kTextIdNone);
        std::wstring header;
        // A secondary profession of 0 or above 10 selects the caption with the primary alone,
        // which keeps bad ids out of the name lookup.
        if (s != 0 && s <= 10) {
            const std::wstring secondary = TextEncode(ConstCharGetProfessionName(s));
            header = TextEncodeParams(kTextHeaderTwo, uint32_t(kTextParamCoded1), primary.c_str(),
                                      uint32_t(kTextParamCoded1 + 1), secondary.c_str(), uint32_t(kTextParamEnd));
        } else {
            header = TextEncodeParams(kTextHeaderOne, uint32_t(kTextParamCoded1), primary.c_str(), uint32_t(kTextParamEnd));
        }
        FrameSend(list, kListCaption, reinterpret_cast<intptr_t>(header.c_str()), 0);
    }

    SkListEntry Selection() const {
        // Zeroed first, so a skill of 0 tells the callers that there is no list or no selection.
        SkListEntry entry{0, 0};
        if (const FrameId list = Child(kVnLearnChildList)) FrameSend(list, kListSelection, reinterpret_cast<intptr_t>(&entry), 0);
        return entry;
    }

    void UpdateCost() {
        // The price depends on the points spent so far, not on the selected skill, so the line is
        // filled in even with nothing selected.
        const uint32_t price = CharCliGetSkillPrice(Spent());
        if (const FrameId cost = Child(kVnLearnChildCost)) {
            const std::wstring part = VnCostTextAppend(1, price);
            CtlTextMlSetText(cost, TextEncodeParams(kTextCostLine, uint32_t(kTextParamCoded1), part.c_str(), uint32_t(kTextParamEnd)));
        }
        const SkListEntry selected = Selection();
        // Bit 1 stands for a known skill: kVnLearnStateKnown is 3 and has it, while
        // kVnLearnStateOffered is 4 and does not. With a price of 500, 499 gold keeps the button
        // off, as does having no unspent point.
        const bool enabled = selected.skill && !m_pending && !(selected.flags & 1) && ItemCliGetGold() >= price && Unspent() != 0;
        if (const FrameId b = Child(kVnLearnChildBtnAccept)) FrameEnable(b, enabled ? 1 : 0);
    }

    void Purchase() {
        if (m_pending) return;
        const SkListEntry selected = Selection();
        if (!selected.skill) return;
        // On a PvP map the selected entry may be a variant, but the request has to name its base
        // skill.
        const uint32_t skill = VnLearnBaseSkill(selected.skill);
        // The tag marks the dialog value as a skill purchase: skill 100 is sent as 0x0A000064.
        if (CharCliSendDialogValue(skill | kVnLearnDialogTag) != 1) {
            VnShowError(m_frame, kVnLearnChildError, VnTransactionErrorText(kVnPageLearnSkill, 0));
            return;
        }
        // Set only after a successful send, so a failed one shows its error and leaves Accept
        // ready for another try. Disabling the button here spares a full UpdateCost.
        m_pending = skill;
        if (const FrameId b = Child(kVnLearnChildBtnAccept)) FrameEnable(b, 0);
    }

    // Runs for each skill reported as owned, not just the one bought here. It marks the list entry
    // as known, ends a matching purchase and refreshes the cost.
    void Learned(uint32_t skill) {
        const FrameId list = Child(kVnLearnChildList);
        const uint32_t listed = skill == kSkillLearnedAlways ? skill : VnLearnListedSkill(skill, VnLearnIsPvpMap());
        uint32_t count = 0;
        if (list && listed < kConstSkillCount) {
            // The count is asked first so that a skill this trainer does not list is not added by
            // the exchange below.
            FrameSend(list, kListCount, intptr_t(listed), reinterpret_cast<intptr_t>(&count));
            if (count) {
                // The entry is replaced to change its state. The new one carries only the known
                // bits, so an offered mark of 4 is dropped.
                FrameSend(list, kListRemove, intptr_t(listed), 0);
                const SkListEntry entry{listed, kVnLearnStateKnown};
                FrameSend(list, kListAdd, reinterpret_cast<intptr_t>(&entry), 0);
            }
        }
        // Compares the reported id, not `listed`, because m_pending holds a base id. The sound
        // therefore plays only for a purchase made on this page.
        if (m_pending && skill == m_pending) {
            m_pending = 0;
            VnPlaySound(kVnLearnSoundFile);
        }
        UpdateCost();
    }
};

} // namespace

// Replaces the skill table for the lookups in this file; null brings the table back. The source
// may answer null, which the callers take as a skill with no variant that is not known.
void VnLearnSetSkillSource(const ConstSkillRow* (*source)(uint32_t skill)) { s_skillSource = source; }

bool VnLearnIsPvpMap() {
    return (MissionCliGetMapFlags() & kVnLearnMapFlagPvp) != 0 || MissionCliGetMapType() == kVnLearnMapTypePvp;
}

// `related` links a pair in both directions, and the variant flag tells which side a row is. If
// base 100 and variant 200 point at each other, a PvP map lists 200 for either id, and
// VnLearnBaseSkill gives 100 for either.
uint32_t VnLearnListedSkill(uint32_t skill, bool pvp) {
    // Off PvP maps the row stays null, so the skill comes back unchanged without a lookup.
    const ConstSkillRow* row = pvp ? SkillRow(skill) : nullptr;
    if (!row || row->related == kConstSkillNone || (row->flags & kVnLearnFlagVariant)) return skill;
    return row->related < kConstSkillCount ? row->related : skill;
}

uint32_t VnLearnBaseSkill(uint32_t skill) {
    const ConstSkillRow* row = SkillRow(skill);
    if (!row || row->related == kConstSkillNone || !(row->flags & kVnLearnFlagVariant)) return skill;
    // A partner id outside the skill table is ignored and the skill stands for itself.
    return row->related < kConstSkillCount ? row->related : skill;
}

// The result is 0, 3, 4 or 7. A repeatable skill is not marked known even when owned, so
// UpdateCost still lets it be bought again.
uint32_t VnLearnEntryState(uint32_t skill, uint32_t flag) {
    uint32_t state = flag ? uint32_t(kVnLearnStateOffered) : 0u;
    const ConstSkillRow* row = SkillRow(skill);
    if (row && !(row->flags & kVnLearnFlagRepeatable) && HasSkill(skill)) state |= kVnLearnStateKnown;
    return state;
}

// Each part is checked on its own: with no unspent points but enough gold, only the points are
// coloured. The pieces are kept in std::wstring objects, which own their text while the later
// calls run.
CodedString VnCostTextAppend(uint32_t points, uint32_t gold) {
    const std::wstring pointText = TextEncodeParams(kTextPoints, uint32_t(kTextParamNum1), points, uint32_t(kTextParamEnd));
    const std::wstring a = Warned(pointText.c_str(), Unspent() < points);
    const std::wstring goldText = ItemCliFormatGold(gold, 0);
    const std::wstring b = Warned(goldText.c_str(), ItemCliGetGold() < gold);
    const std::wstring withSeparator = TextAppend(a.c_str(), kTextSeparator);
    return TextConcat(withSeparator.c_str(), b.c_str());
}

bool VnLearnSkillAcceptRecord(const VnPageRecord* record) {
    const auto* r = reinterpret_cast<const VnLearnSkillRecord*>(record);
    if (!r) return false;
    // A count of 0 is accepted with or without a list and gives an empty page. The page kind is
    // not tested here but asserted in OnCreate.
    if (r->count && !r->entries) {
        LogReport(2, kSource, __LINE__, "trainer with %u skills and no list refused", r->count);
        return false;
    }
    return true;
}

intptr_t VnLearnSkillPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Notices go straight to the page object, which has to exist, hence the instance test. The
    // rest, including messages that arrive before an object is bound, goes to UiCtlInstanceProc.
    if ((msg->code == kUiCharProfessions || msg->code == kUiSkillCopyOwned || msg->code == kUiCharPoints ||
         msg->code == kUiCharDialogPair || msg->code == kUiItemGold) &&
        msg->instance && *msg->instance) {
        UiCtlInstanceGetHandler<CVnLearnSkillFrame>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CVnLearnSkillFrame>(msg, wparam, lparam);
}
