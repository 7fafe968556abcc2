// TemplatesSummary: the skill part's shown skills, ranks and attribute order.
#include "Ui/Skill/TemplatesSummary.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmTipSkill.h"
#include "Ui/Skill/Templates.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
// Displays a skill or equipment template as a stack of title, part, error line and code button,
// and can wrap that stack in a tooltip. Control messages store a value in the summary and call its
// Refresh, which reloads a stored template by id, swaps the part child to match the kind, then
// sends that child the agent and the record. The part compares the record with its own copy and
// updates its images and text if they differ. Layout and size queries walk the same children in
// the same order, so the two must be changed together. Store notifications reload or clear a
// template shown by id.
constexpr uint32_t kFlagVariant = 0x400000, kSubstituted = 3068, kSubstitute = 411;
constexpr uint32_t kAttributeNone = 51;
} // namespace

uint32_t TempltSummaryShownSkill(uint32_t skill, uint32_t variantDisplay, uint32_t map) {
    // Id 0 and ids beyond the table come back unchanged, before any table lookup. The skill part
    // depends on this to find and log a bad id.
    if (!variantDisplay || !skill || skill >= kConstSkillCount) return skill;
    const ConstSkillRow* row = ConstSkillGet(skill);
    // A row that already has the flag is kept, so a skill is not swapped back through its related
    // id. The related id is checked too, as it may name no skill.
    if (!(row->flags & kFlagVariant) && row->related != kConstSkillNone && row->related < kConstSkillCount)
        skill = row->related;
    // This runs after the swap, so 411 becomes 3068 on such a map whether the template held 411
    // itself or the swap led to it.
    if (skill == kSubstitute && ConstMissionIsSealedDeck(map)) skill = kSubstituted;
    return skill;
}

// Takes the id after TempltSummaryShownSkill, so the rank follows the attribute of the skill on
// display. It is 0 when the template puts no points in that attribute.
uint32_t TempltSummarySkillRank(const AcctSkillTemplate& t, uint32_t shownSkill) {
    if (!shownSkill || shownSkill >= kConstSkillCount) return 0;
    const uint32_t attribute = ConstSkillGet(shownSkill)->attribute;
    if (attribute >= kAttributeNone) return 0;
    // The count is part of the template's data, so it is limited to the size of the arrays it
    // indexes.
    const uint32_t count = std::min(t.attributeCount, kAcctTemplateAttributes);
    for (uint32_t i = 0; i < count; ++i)
        if (t.attributeIds[i] == attribute) return t.attributeValues[i];
    return 0;
}

// Fills out with indices into the template's arrays, not attribute ids. Values 9, 12, 9 sort to 1,
// 0, 2 and reverse to 2, 0, 1, so the lines read 9, 9, 12 and equal values end up in reverse
// template order. Entries of out past the returned count are not written.
uint32_t TempltSummaryAttributeOrder(const AcctSkillTemplate& t, uint32_t out[kAcctTemplateAttributes]) {
    const uint32_t count = std::min(t.attributeCount, kAcctTemplateAttributes);
    for (uint32_t i = 0; i < count; ++i) out[i] = i;
    // Highest points first, ties in template order; the lines run from the last of that order.
    std::stable_sort(out, out + count, [&](uint32_t a, uint32_t b) { return t.attributeValues[a] > t.attributeValues[b]; });
    std::reverse(out, out + count);
    return count;
}

// ---- The summary control ---------------------------------------------------------------------

namespace {

constexpr TextId kTextLiteral = 8, kTextLineBreak = 9, kTextNone = 3, kTextCode = 59953;
constexpr TextId kTextTwoProfessions = 767, kTextAttributeLine = 47348;
constexpr TextId kTextSkillsOf = 58904, kTextEquipmentOf = 58903;
constexpr uint32_t kColourTitle = 0xFFFFEAB8u;
constexpr uint32_t kVariantMapFlag = 0x40000, kVariantMapType = 4;
constexpr float kSkillFixed = 32, kGap = 2, kColumn = 36, kTipMinWidth = 400;
// Must stay above kTempltKindEquip, because the summary recognises the state without a part by
// m_part being greater than that kind.
constexpr uint32_t kPartNone = 2;
constexpr uint32_t kPartMsgShown = kUiPrivateMsgBase + 0x2302; // reply: the skill a slot shows

// Wraps plain text as the parameter of a literal text, so it can stand where coded text is
// expected; null counts as empty.
CodedString Literal(const wchar_t* text) {
    return TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), text ? text : L"", uint32_t(kTextParamEnd));
}
// Null for a number outside 1 to 10, which the callers take as no profession to name.
CodedString ProfessionName(uint32_t profession) {
    return profession >= 1 && profession <= 10 ? TextEncode(ConstCharGetProfessionName(profession)) : nullptr;
}
// Accepts frame 0, so the result of a failed create or lookup can be passed straight in, and calls
// FrameShow only when the state really changes.
void SetShown(FrameId frame, bool on) {
    if (frame && (FrameIsShown(frame) != 0) != on) FrameShow(frame, on ? 1 : 0);
}
// A missing or hidden frame has height 0, which the layout and size code read as taking no room.
float HeightOf(FrameId frame, float width) {
    return frame && FrameIsShown(frame) ? FrameCalcSize(frame, FrameSize{width, 0}).h : 0;
}

// ---- Skill part ----

class CTempltSkillPart : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const bool plain = (FrameGetStyle(m_frame) & kTempltSummaryStyleCode) != 0;
        // The slot number doubles as the image's child id, and layout and refresh find the images
        // by it.
        for (uint32_t i = 0; i < kAcctTemplateSkills; ++i)
            if (const FrameId image = FrameCreate(m_frame, 0, i, &GmCtlSkImageProc, 0, nullptr))
                if (plain) FrameSetMouseFlags(image, 0, 0xFFFFFFFFu);
        const FrameId attributes = FrameCreate(m_frame, 0, kTempltSkillPartAttributes, &CtlTextMlProc, 0, L"TxtAttributes");
        // Stays hidden until RefreshAttributes has at least one line to show.
        SetShown(attributes, false);
        FrameCreate(m_frame, 0, kTempltSkillPartProfessions, &CtlTextMlProc, 0, L"TxtProfessions");
        if (plain)
            for (uint32_t id : {kTempltSkillPartAttributes, kTempltSkillPartProfessions})
                FrameSetMouseFlags(FrameGetChild(m_frame, id), 0, 0xFFFFFFFFu);
        FrameSubscribe(m_frame, kUiCharSecondaryBits);
        // Shows the zeroed record at once. SetRecord ignores a record equal to the held one, so an
        // all-zero record sent first would otherwise never be drawn.
        Refresh();
    }
    void SetAgent(uint32_t agent) {
        if (agent == m_agent) return;
        m_agent = agent;
        // Of the part's contents only the profession line depends on the agent, through
        // TempltCheckSkill, so the images and attributes are left alone.
        RefreshProfessions();
    }
    void SetRecord(const AcctSkillTemplate* t) {
        // The comparison is by bytes, so a difference in an entry beyond the template's counts
        // also causes a refresh.
        if (!t || std::memcmp(t, &m_t, sizeof m_t) == 0) return;
        m_t = *t;
        Refresh();
    }
    void SecondaryChanged(const uint32_t* words) {
        // The first word names the agent whose professions changed; other agents' changes are
        // ignored, as are all of them while no agent is set.
        if (words && m_agent && words[0] == m_agent) RefreshProfessions();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float side = ImageSide(rec->clientWidth);
        // Heights count down from the top edge: the images come first, then the attributes, then
        // the professions.
        float y = rec->clientHeight;
        // The eighths end on whole pixels: drawing snaps each image's origin to a pixel, so images
        // a half pixel wide of one would overlap their neighbour by a column, and which of two
        // overlapping images covers it is up to the renderer's order.
        for (uint32_t i = 0; i < kAcctTemplateSkills; ++i) {
            // Neighbours share an edge, because one image's x2 and the next one's x1 snap the same
            // product. At a width of 300 the side is 37.5, and images 0 and 1 meet wherever 37.5
            // snaps to.
            const float x1 = FrameSnapToPixel(side * float(i)), x2 = FrameSnapToPixel(side * float(i + 1));
            if (const FrameId image = FrameGetChild(m_frame, i)) FrameSetRect(image, FramePoint{x1, y - side}, FrameSize{x2 - x1, side});
        }
        y -= side;
        for (uint32_t id : {kTempltSkillPartAttributes, kTempltSkillPartProfessions}) {
            const FrameId text = FrameGetChild(m_frame, id);
            const float h = HeightOf(text, rec->clientWidth);
            // An empty line takes neither its height nor the gap. OnSizeQuery follows the same
            // rule, and the part would get the wrong height if only one of them changed.
            if (!h) continue;
            y -= kGap;
            FrameSetRect(text, FramePoint{0, y - h}, FrameSize{rec->clientWidth, h});
            y -= h;
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const bool fixed = (FrameGetStyle(m_frame) & kTempltSummaryStyleCode) != 0;
        // In the code style the width is fixed at eight images of 32, which is 256, whatever is
        // available; otherwise the images share the available width.
        const float width = fixed ? kSkillFixed * kAcctTemplateSkills : q->availableWidth;
        float h = ImageSide(width);
        for (uint32_t id : {kTempltSkillPartAttributes, kTempltSkillPartProfessions}) {
            const float t = HeightOf(FrameGetChild(m_frame, id), width);
            if (t) h += kGap + t;
        }
        *q->answer = FrameSize{width, h};
    }

private:
    // Used by both the layout and the size query so that they agree: 32 in the code style,
    // otherwise an eighth of the width, such as 50 for 400.
    float ImageSide(float width) const {
        return (FrameGetStyle(m_frame) & kTempltSummaryStyleCode) ? kSkillFixed : width / float(kAcctTemplateSkills);
    }
    // Runs through every slot, including those with no skill, so nothing of the previous record
    // stays behind.
    void Refresh() {
        const bool tips = !(FrameGetStyle(m_frame) & kTempltSummaryStyleCode);
        const uint32_t variants = TempltSummaryVariantDisplay();
        const uint32_t map = TempltL().MapId();
        for (uint32_t i = 0; i < kAcctTemplateSkills; ++i) {
            const FrameId image = FrameGetChild(m_frame, i);
            if (!image) continue;
            uint32_t shown = TempltSummaryShownSkill(m_t.skills[i], variants, map);
            // TempltSummaryShownSkill hands an id beyond the table back unchanged, so it is caught
            // here, before the image or the tooltip could use it.
            if (shown >= kConstSkillCount) {
                LogPrintfA(LogProblem, "Templates: skill %u is beyond the table; shown as none\n", unsigned(shown));
                shown = 0;
            }
            FrameSend(image, 87, intptr_t(shown), 0);
            // Keeps the id after substitution; kPartMsgShown answers from this array and not from
            // the record.
            m_shown[i] = shown;
            if (!tips) continue;
            // An empty slot must lose the tooltip that an earlier record may have given it.
            if (!shown) {
                FrameClearTooltip(image);
                continue;
            }
            const GmTipSkillData data{shown, 0, 2, 0, TempltSummarySkillRank(m_t, shown)};
            FrameSetTooltip(image, 0, &GmTipSkillProc, &data, sizeof data);
        }
        RefreshAttributes();
        RefreshProfessions();
    }
    void RefreshAttributes() {
        const FrameId list = FrameGetChild(m_frame, kTempltSkillPartAttributes);
        if (!list) return;
        uint32_t order[kAcctTemplateAttributes];
        const uint32_t count = TempltSummaryAttributeOrder(m_t, order);
        Array<wchar_t> text;
        // Counts the lines written and not the entries visited, since attributes beyond the table
        // are skipped.
        uint32_t lines = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t attribute = m_t.attributeIds[order[k]];
            if (attribute >= kConstAttribCount) continue; // the code readers refuse these; never index with one
            // The count is tested and then raised, so a break comes before each line but the
            // first. If entry 0 is skipped, entry 1 still starts the text without a break.
            if (lines++) TextBufferAppend(text, kTextLineBreak);
            const CodedString name = TextEncode(ConstAttribGetName(attribute));
            // The first line starts the buffer with the encode call and later ones append to it.
            if (lines == 1)
                TextBufferEncodeParams(text, kTextAttributeLine, uint32_t(kTextParamNum1), m_t.attributeValues[order[k]],
                                       uint32_t(kTextParamCoded1), name, uint32_t(kTextParamEnd));
            else
                TextBufferAppendParams(text, kTextAttributeLine, uint32_t(kTextParamNum1), m_t.attributeValues[order[k]],
                                       uint32_t(kTextParamCoded1), name, uint32_t(kTextParamEnd));
        }
        // With no lines the old text stays in the control, which is hidden just below.
        if (lines) CtlTextMlSetText(list, text.Data());
        SetShown(list, lines != 0);
        FrameInvalidateLayout(m_frame);
    }
    void RefreshProfessions() {
        const FrameId line = FrameGetChild(m_frame, kTempltSkillPartProfessions);
        if (!line) return;
        uint32_t reasons = 0;
        // Without an agent there is nothing to check against, so no reasons are set and no name is
        // marked.
        if (m_agent) TempltCheckSkill(m_agent, m_t, &reasons);
        CodedString primary = ProfessionName(m_t.primary);
        std::wstring first = primary ? primary : L"";
        if (primary && (reasons & kTempltReasonProfession)) first = TempltWarnWrap(first.c_str());
        // The second name appears only if the template really uses its secondary profession and
        // the number has a name; otherwise the line shows the primary alone.
        if (AcctTemplateUsesSecondary(m_t) && ProfessionName(m_t.secondary)) {
            std::wstring second = ProfessionName(m_t.secondary);
            // The secondary is marked for any of three reasons, while the primary is marked for
            // kTempltReasonProfession alone.
            if (reasons & (kTempltReasonSecondary | kTempltReasonContent | kTempltReasonContent2)) second = TempltWarnWrap(second.c_str());
            const std::wstring none = TextEncode(kTextNone);
            // The text has two slots, so a missing primary is filled with the none text and the
            // secondary keeps its place.
            CtlTextMlSetText(line, TextEncodeParams(kTextTwoProfessions, uint32_t(kTextParamCoded1), primary ? first.c_str() : none.c_str(),
                                                    uint32_t(kTextParamCoded1 + 1), second.c_str(), uint32_t(kTextParamEnd)));
        } else {
            CtlTextMlSetText(line, primary ? first.c_str() : TextEncode(kTextNone));
        }
        FrameInvalidateLayout(m_frame);
    }

public:
    // Public because TempltSkillSummaryProc reads it directly.
    uint32_t m_shown[kAcctTemplateSkills] = {};

private:
    uint32_t m_agent = 0;
    AcctSkillTemplate m_t{};
};

// ---- Equipment part ----

class CTempltEquipPart : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const bool plain = (FrameGetStyle(m_frame) & kTempltSummaryStyleCode) != 0;
        const FrameId line = FrameCreate(m_frame, 0, kTempltEquipPartProfession, &CtlTextMlProc, 0, L"TxtProfession");
        SetShown(line, false);
        if (plain) FrameSetMouseFlags(line, 0, 0xFFFFFFFFu);
        // An entry gets four images: k 0 is the item and k 1 to 3 are its upgrades. They are all
        // created hidden, and Refresh shows the ones that the record fills.
        for (uint32_t j = 0; j < kAcctTemplateItems; ++j)
            for (uint32_t k = 0; k < 4; ++k) {
                const FrameId image = FrameCreate(m_frame, 0, ImageId(j, k), &GmCtlItemImageProc, 0, nullptr);
                SetShown(image, false);
                if (image && plain) FrameSetMouseFlags(image, 0, 0xFFFFFFFFu);
            }
        Refresh();
    }
    // Upgrade ids run in blocks of ten. Entry 2 has its item at kTempltEquipPartItem + 2 and its
    // third upgrade, k 3, at kTempltEquipPartUpgrade + 22. The blocks stay apart only while there
    // are at most ten entries.
    static uint32_t ImageId(uint32_t entry, uint32_t k) { return k == 0 ? kTempltEquipPartItem + entry : kTempltEquipPartUpgrade + (k - 1) * 10 + entry; }
    void SetAgent(uint32_t agent) {
        if (agent == m_agent) return;
        m_agent = agent;
        RefreshProfession();
    }
    void SetRecord(const AcctEquipmentTemplate* t) {
        // As in the skill part, an equal record is skipped; the zeroed one was already handled by
        // the Refresh in OnCreate.
        if (!t || std::memcmp(t, &m_t, sizeof m_t) == 0) return;
        m_t = *t;
        Refresh();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        float y = rec->clientHeight;
        const FrameId line = FrameGetChild(m_frame, kTempltEquipPartProfession);
        if (const float h = HeightOf(line, rec->clientWidth)) {
            FrameSetRect(line, FramePoint{0, y - h}, FrameSize{rec->clientWidth, h});
            y -= h;
        }
        float x = 0;
        for (uint32_t j = 0; j < kAcctTemplateItems; ++j) {
            const FrameId item = FrameGetChild(m_frame, ImageId(j, 0));
            // A hidden item takes no column, so the items after it close up to the left.
            if (!item || !FrameIsShown(item)) continue;
            for (uint32_t k = 0; k < 4; ++k)
                if (const FrameId image = FrameGetChild(m_frame, ImageId(j, k)))
                    FrameSetRect(image, FramePoint{x, y - kColumn * float(k + 1)}, FrameSize{kColumn, kColumn});
            x += kColumn;
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const FrameId line = FrameGetChild(m_frame, kTempltEquipPartProfession);
        FrameSize lineSize{0, 0};
        if (line && FrameIsShown(line)) lineSize = FrameCalcSize(line, FrameSize{q->availableWidth, 0});
        float width = 0, tallest = 0;
        const uint32_t count = std::min(m_t.itemCount, kAcctTemplateItems);
        for (uint32_t j = 0; j < count; ++j) {
            const AcctEquipmentItem& e = m_t.items[j];
            if (!e.item) continue;
            width += kColumn;
            // The tallest column sets the height; an item with two upgrades needs three images, or
            // 108.
            tallest = std::max(tallest, float(std::min(e.upgradeCount, kAcctTemplateUpgrades) + 1) * kColumn);
        }
        float w = std::max(width, lineSize.w);
        // The tip style belongs to the summary, so it is read from the parent frame. The width is
        // limited to what is available but never falls below 400: a need of 500 with 450 available
        // gives 450, and with 300 available gives 400.
        if (FrameGetStyle(FrameGetParent(m_frame)) & kTempltSummaryStyleTip) w = std::max(kTipMinWidth, std::min(q->availableWidth, w));
        *q->answer = FrameSize{w, lineSize.h + tallest + kGap};
    }

private:
    void Refresh() {
        const uint32_t count = std::min(m_t.itemCount, kAcctTemplateItems);
        for (uint32_t j = 0; j < kAcctTemplateItems; ++j) {
            const AcctEquipmentItem& e = m_t.items[j];
            if (j < count && (e.slot == 7 || e.slot == 8)) continue; // kept as they were
            const bool shown = j < count && e.item != 0;
            const FrameId item = FrameGetChild(m_frame, ImageId(j, 0));
            if (shown) {
                const GmCtlItemImageItem rec{e.dye, e.item, kGmItemKindPvpItemDef};
                FrameSend(item, 75, reinterpret_cast<intptr_t>(&rec), 0);
            }
            SetShown(item, shown);
            // An entry that is not shown counts no upgrades, so the loop below hides all of its
            // upgrade images.
            const uint32_t upgrades = shown ? std::min(e.upgradeCount, kAcctTemplateUpgrades) : 0;
            for (uint32_t k = 0; k < kAcctTemplateUpgrades; ++k) {
                // Image 0 of an entry is the item itself, so upgrade k uses image k + 1.
                const FrameId image = FrameGetChild(m_frame, ImageId(j, k + 1));
                if (k < upgrades) {
                    const GmCtlItemImageItem rec{0, e.upgrades[k], kGmItemKindPvpUpgradeDef};
                    FrameSend(image, 75, reinterpret_cast<intptr_t>(&rec), 0);
                }
                SetShown(image, k < upgrades);
            }
        }
        RefreshProfession();
    }
    void RefreshProfession() {
        const FrameId line = FrameGetChild(m_frame, kTempltEquipPartProfession);
        if (!line) return;
        // Unlike the skill part, this one falls back to the controlled agent when none was set, so
        // the check runs in both cases.
        const uint32_t agent = m_agent ? m_agent : TempltL().ControlledAgent();
        uint32_t reasons = 0, profession = kTempltProfessionNone;
        TempltCheckEquip(agent, m_t, &reasons, &profession);
        CodedString name = ProfessionName(profession);
        // A profession outside 1 to 10 has no name, and the line is hidden without replacing its
        // text.
        if (!name) {
            SetShown(line, false);
        } else {
            const std::wstring text = name;
            CtlTextMlSetText(line, (reasons & kTempltReasonProfession) ? TempltWarnWrap(text.c_str()) : text.c_str());
            SetShown(line, true);
        }
        FrameInvalidateLayout(m_frame);
    }

    uint32_t m_agent = 0;
    AcctEquipmentTemplate m_t{};
};

// ---- Summary ----

class CTempltSummary : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        if (FrameGetStyle(m_frame) & kTempltSummaryStyleTip) FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        // These notifications carry a template id. Replaced and Removed compare it with
        // m_template, so the summary follows the store while it shows a template by id.
        FrameSubscribe(m_frame, kUiTemplateReplaced);
        FrameSubscribe(m_frame, kUiTemplateRemoved);
    }
    // A case that breaks ends in a Refresh; a case that returns has changed nothing that is shown.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kTempltSummaryMsgTitle: {
            const auto* text = reinterpret_cast<const wchar_t*>(wparam);
            const std::wstring title = text ? text : L"";
            if (title == m_title) return 0;
            m_title = title;
            break;
        }
        case kTempltSummaryMsgName: {
            const auto* text = reinterpret_cast<const wchar_t*>(wparam);
            m_name = text ? text : L"";
            break;
        }
        case kTempltSummaryMsgAgent:
            if (uint32_t(wparam) == m_agent) return 0;
            m_agent = uint32_t(wparam);
            break;
        case kTempltSummaryMsgEquip:
            // A null record keeps the one held before but still switches to the equipment part.
            if (const auto* t = reinterpret_cast<const AcctEquipmentTemplate*>(wparam)) m_equip = *t;
            // Clearing the id cuts the link to the store. Otherwise the next Refresh would load
            // the stored template over the record just received.
            m_template = 0;
            m_part = kTempltKindEquip;
            break;
        case kTempltSummaryMsgTemplate:
            m_template = uint32_t(wparam);
            // For a real id the part is left to Refresh, which learns the kind from the store; id
            // 0 means nothing to show.
            if (!m_template) m_part = kPartNone;
            break;
        case kTempltSummaryMsgSkill:
            if (const auto* t = reinterpret_cast<const AcctSkillTemplate*>(wparam)) m_skill = *t;
            m_template = 0;
            m_part = kTempltKindSkill;
            break;
        default: return 0;
        }
        Refresh();
        return 0;
    }
    void Replaced(uint32_t id) {
        // The summary holds id 0 while it shows a record sent directly, so a notification with id
        // 0 must not match it.
        if (id && id == m_template) Refresh();
    }
    // A template the store no longer holds (deleted, or gone with a reload) is never read again:
    // the summary shows nothing of it.
    void Removed(uint32_t id) {
        if (!id || id != m_template) return;
        m_template = 0;
        m_part = kPartNone;
        Refresh();
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        // Only the code button's code 6 counts, and only while a part is shown, since without one
        // there is no record to turn into a code.
        if (!n || n->childId != kTempltSummaryChildCode || n->code != 6 || m_part > kTempltKindEquip) return;
        n->result = 1;
        Array<wchar_t> code;
        // The code is made from the record held here, so it also works for a record that was never
        // stored.
        if (m_part == kTempltKindEquip) AcctTemplateEquipmentToCode(m_equip, &code);
        else AcctTemplateSkillToCode(m_skill, &code);
        Array<wchar_t> title;
        // The name is read back from the title line, so it is whatever title Refresh last chose
        // there.
        if (const FrameId line = FrameGetChild(m_frame, kTempltSummaryChildTitle)) CtlTextGetText(line, &title);
        UiMsgTempltCodeRecord rec{};
        rec.agent = 0;
        rec.kind = m_part;
        // The record points into the local arrays, so a receiver may use the code and the name
        // only while the broadcast runs.
        rec.code.data = code.Data();
        rec.code.capacity = code.Count();
        rec.code.count = code.Count();
        rec.name = title.Count() ? title.Data() : L"";
        FrameBroadcast(kUiMsgTempltCode, reinterpret_cast<intptr_t>(&rec), 0);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float half = FrameGetFontHeight(m_frame) / 2;
        float y = rec->clientHeight;
        const float w = rec->clientWidth;
        // Top to bottom order. A part's child id is its kind plus 1, the same rule by which
        // SwitchPart creates it.
        const uint32_t order[4] = {kTempltSummaryChildTitle, m_part + 1, kTempltSummaryChildError, kTempltSummaryChildCode};
        bool above = false;
        for (uint32_t id : order) {
            const FrameId child = id <= kTempltSummaryChildEquip && m_part > kTempltKindEquip ? 0 : FrameGetChild(m_frame, id);
            if (!child) continue;
            const FrameSize s = FrameCalcSize(child, FrameSize{w, 0});
            // Space goes only between two children, so the first one present gets none above it.
            // The error line and the code button are set off by half a font height, the others by
            // 2.
            if (above) y -= (id == kTempltSummaryChildError || id == kTempltSummaryChildCode) ? half : kGap;
            // The code button keeps its own width, up to the width available; the other children
            // are stretched to the full width.
            const float cw = id == kTempltSummaryChildCode ? std::min(w, s.w) : w;
            FrameSetRect(child, FramePoint{0, y - s.h}, FrameSize{cw, s.h});
            y -= s.h;
            above = true;
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float half = FrameGetFontHeight(m_frame) / 2;
        float w = 0, h = 0;
        bool above = false;
        const uint32_t order[4] = {kTempltSummaryChildTitle, m_part + 1, kTempltSummaryChildError, kTempltSummaryChildCode};
        for (uint32_t id : order) {
            const FrameId child = id <= kTempltSummaryChildEquip && m_part > kTempltKindEquip ? 0 : FrameGetChild(m_frame, id);
            if (!child) continue;
            const FrameSize s = FrameCalcSize(child, FrameSize{q->availableWidth, 0});
            w = std::max(w, s.w);
            if (above) h += (id == kTempltSummaryChildError || id == kTempltSummaryChildCode) ? half : kGap;
            h += s.h;
            above = true;
        }
        if (FrameGetStyle(m_frame) & kTempltSummaryStyleTip)
            if (const FrameId skills = m_part == kTempltKindSkill ? FrameGetChild(m_frame, kTempltSummaryChildSkills) : 0)
                w = std::min(w, q->availableWidth);
        *q->answer = FrameSize{w, h};
    }

    void Refresh() {
        std::wstring title;
        std::wstring error;
        // A template shown by id is read from the store again on every refresh, which is how a
        // replaced one becomes visible.
        if (m_template) {
            const wchar_t* name = AcctCliTemplateGetName(m_template);
            title = Literal(name);
            // A kind that is neither equipment nor skill leaves ok at 0 and so ends in the error
            // branch.
            uint32_t result = 0, ok = 0;
            const uint32_t kind = AcctCliTemplateGetKind(m_template);
            if (kind == kTempltKindEquip) ok = AcctCliTemplateLoadEquipment(m_template, &m_equip, &result);
            else if (kind == kTempltKindSkill) ok = AcctCliTemplateLoadSkill(m_template, &m_skill, &result);
            if (ok) {
                m_part = kind;
            } else {
                error = TextEncode(TempltSummaryErrorText(result));
                // A failed load drops the part, so the error line appears without the images of an
                // earlier template.
                m_part = kPartNone;
            }
        }
        // The title has three sources in rising order: the stored template's name, then m_name,
        // then m_title further down. The first two are plain text and need Literal, while m_title
        // is used as it came.
        if (!m_name.empty()) title = Literal(m_name.c_str());
        SwitchPart();
        // SwitchPart destroys and creates frames, so the summary's own frame is tested again
        // before its children are used.
        if (!FrameIsValid(m_frame)) return;
        if (const FrameId part = m_part <= kTempltKindEquip ? FrameGetChild(m_frame, m_part + 1) : 0) {
            // The agent goes first, so that the refresh set off by the record already checks
            // against the right agent.
            FrameSend(part, 70, intptr_t(m_agent), 0);
            FrameSend(part, 71, m_part == kTempltKindEquip ? reinterpret_cast<intptr_t>(&m_equip) : reinterpret_cast<intptr_t>(&m_skill), 0);
        }
        if (!m_title.empty()) title = m_title;
        const bool tip = (FrameGetStyle(m_frame) & kTempltSummaryStyleTip) != 0;
        FrameId line = FrameGetChild(m_frame, kTempltSummaryChildError);
        // The line exists only while there is an error. Layout and size skip a missing child, so
        // no empty gap is left.
        if (error.empty()) {
            if (line) FrameDestroy(line);
        } else {
            if (!line) line = FrameCreate(m_frame, 0, kTempltSummaryChildError, &CtlTextMlProc, 0, L"TxtError");
            if (line) {
                CtlTextMlSetText(line, error.c_str());
                if (tip) FrameSetMouseFlags(line, 0, 0xFFFFFFFFu);
            }
        }
        line = FrameGetChild(m_frame, kTempltSummaryChildTitle);
        if (title.empty()) {
            if (line) FrameDestroy(line);
        } else {
            if (!line) {
                line = FrameCreate(m_frame, 0, kTempltSummaryChildTitle, &CtlTextProc, 0, L"TxtTitle");
                // Style and colour are set once at creation; later refreshes change the text
                // alone.
                if (line) {
                    FrameSetTextStyle(line, 7);
                    const Color32 c = kColourTitle;
                    FrameSend(line, 74, reinterpret_cast<intptr_t>(&c), 0);
                    if (tip) FrameSetMouseFlags(line, 0, 0xFFFFFFFFu);
                }
            }
            if (line) CtlTextSetText(line, title.c_str());
        }
        FrameInvalidateLayout(m_frame);
    }

private:
    // The part's child follows the part shown; in style 4096 the code button exists exactly
    // while a part is shown.
    void SwitchPart() {
        const uint32_t style = FrameGetStyle(m_frame);
        const bool tip = (style & kTempltSummaryStyleTip) != 0;
        for (uint32_t kind : {kTempltKindSkill, kTempltKindEquip}) {
            const FrameId child = FrameGetChild(m_frame, kind + 1);
            // A child of the kind already shown is kept and just receives the new record.
            // kPartNone equals neither kind, so it removes both children.
            if (kind != m_part && child) FrameDestroy(child);
            if (kind == m_part && !child)
                FrameCreate(m_frame, tip ? kTempltSummaryPartStyleTip : kTempltSummaryPartStyle, kind + 1,
                            kind == kTempltKindSkill ? &TempltSkillSummaryProc : &TempltEquipSummaryProc, 0,
                            kind == kTempltKindSkill ? L"Skills" : L"Equipment");
        }
        if (!(style & kTempltSummaryStyleCode)) return;
        const FrameId button = FrameGetChild(m_frame, kTempltSummaryChildCode);
        if (m_part > kTempltKindEquip && button) FrameDestroy(button);
        // The button's text may come after the summary laid it out (its string file still being
        // read): the size the text then gives it makes the summary lay it out again.
        if (m_part <= kTempltKindEquip && !button)
            FrameCreate(m_frame, 0x20000 | kFrameStyleLayoutParent, kTempltSummaryChildCode, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextCode)), L"BtnCode");
    }

    uint32_t m_agent = 0;
    uint32_t m_part = kPartNone;
    // Nonzero only while the shown template comes from the store by id.
    uint32_t m_template = 0;
    AcctEquipmentTemplate m_equip{};
    // Both records are kept at once; m_part tells which of them is current.
    AcctSkillTemplate m_skill{};
    std::wstring m_name;
    std::wstring m_title;
};

template <class T>
T* InstanceOf(const FrameMsg* msg) {
    // The cast is unchecked, so T must be the class that the calling proc passes to
    // UiCtlInstanceProc.
    return msg->frame && msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

// The body of a template tooltip: a summary filled once at creation from a record of two words,
// the template id and the agent.
class CTempltTip : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to a word that itself holds the record's address, hence the two
        // steps, with null accepted at either one.
        const auto* word = reinterpret_cast<const intptr_t*>(argument);
        const auto* rec = word ? reinterpret_cast<const uint32_t*>(*word) : nullptr;
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        FramePushProc(m_frame, &UiCtlTipProc, 0);
        if (!rec || !rec[0]) {
            LogPrintfA(LogProblem, "Templates: a template tooltip without a template\n");
            return;
        }
        // Child id 0 is required, because TempltTipProc sizes and places the child with that id.
        const FrameId summary = FrameCreate(m_frame, 8832, 0, &TempltSummaryProc, 0, L"Summary");
        if (!summary) return;
        // The agent is sent before the template, so the part created by the second message gets
        // the right agent from the start.
        FrameSend(summary, kTempltSummaryMsgAgent, intptr_t(rec[1]), 0);
        FrameSend(summary, kTempltSummaryMsgTemplate, intptr_t(rec[0]), 0);
    }
};

} // namespace

// The name is wrapped as a literal first, since the title text takes a coded parameter and not
// plain text.
CodedString TempltCharacterTitle(uint32_t kind, const wchar_t* name) {
    const std::wstring literal = Literal(name);
    return TextEncodeParams(kind == kTempltKindEquip ? kTextEquipmentOf : kTextSkillsOf, uint32_t(kTextParamCoded1),
                            literal.c_str(), uint32_t(kTextParamEnd));
}

// Puts the warning colour tags around coded text by joining three coded pieces. The tags need to
// be coded literals themselves, and null text is replaced by the none text.
CodedString TempltWarnWrap(CodedString text) {
    const std::wstring open = TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"<c=@Warning>", uint32_t(kTextParamEnd));
    const std::wstring close = TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"</c>", uint32_t(kTextParamEnd));
    const std::wstring head = TextConcat(open.c_str(), text ? text : TextEncode(kTextNone));
    return TextConcat(head.c_str(), close.c_str());
}

uint32_t TempltSkillSummaryShown(FrameId part, uint32_t slot) { return uint32_t(FrameSend(part, kPartMsgShown, intptr_t(slot), 0)); }

TextId TempltSummaryErrorText(uint32_t result) {
    switch (result) {
    case kAcctTemplateNotValid: return kTempltTextNotValid;
    case kAcctTemplateFileError: return kTempltTextUnreadable;
    default: return kTempltTextOther;
    }
}

uint32_t TempltSummaryVariantDisplay() {
    const TempltLinks& L = TempltL();
    // Either condition is enough: the flag 0x40000 on the map, or map type 4.
    return (L.MapFlags() & kVariantMapFlag) || L.MapType() == kVariantMapType ? 1 : 0;
}

intptr_t TempltSkillSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kPartMsgShown) {
        const auto* part = InstanceOf<CTempltSkillPart>(msg);
        // The slot is checked before indexing; a bad slot or a missing instance answers 0, the
        // same as an empty slot.
        return part && uint32_t(wparam) < kAcctTemplateSkills ? intptr_t(part->m_shown[wparam]) : 0;
    }
    // Without an instance the pointer is null and the message goes on to UiCtlInstanceProc.
    if (auto* part = msg->code == 70 || msg->code == 71 || msg->code == kUiCharSecondaryBits ? InstanceOf<CTempltSkillPart>(msg) : nullptr) {
        if (msg->code == 70) part->SetAgent(uint32_t(wparam));
        else if (msg->code == 71) part->SetRecord(reinterpret_cast<const AcctSkillTemplate*>(wparam));
        else part->SecondaryChanged(reinterpret_cast<const uint32_t*>(wparam));
        return 0;
    }
    return UiCtlInstanceProc<CTempltSkillPart>(msg, wparam, lparam);
}

intptr_t TempltEquipSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (auto* part = msg->code == 70 || msg->code == 71 ? InstanceOf<CTempltEquipPart>(msg) : nullptr) {
        if (msg->code == 70) part->SetAgent(uint32_t(wparam));
        else part->SetRecord(reinterpret_cast<const AcctEquipmentTemplate*>(wparam));
        return 0;
    }
    return UiCtlInstanceProc<CTempltEquipPart>(msg, wparam, lparam);
}

intptr_t TempltSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Taken here even when no instance exists, so these two never reach UiCtlInstanceProc.
    if (msg->code == kUiTemplateReplaced || msg->code == kUiTemplateRemoved) {
        if (auto* s = InstanceOf<CTempltSummary>(msg)) {
            if (msg->code == kUiTemplateReplaced) s->Replaced(uint32_t(wparam));
            else s->Removed(uint32_t(wparam));
        }
        return 0;
    }
    // The range test needs the title message to have the lowest code and the skill message the
    // highest; a new control message must be numbered between them.
    if (msg->code >= kTempltSummaryMsgTitle && msg->code <= kTempltSummaryMsgSkill) {
        auto* s = InstanceOf<CTempltSummary>(msg);
        return s ? s->Control(msg->code, wparam) : 0;
    }
    return UiCtlInstanceProc<CTempltSummary>(msg, wparam, lparam);
}

intptr_t TempltTipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Size and layout are answered from child 0, the summary, so the tip is as large as its
    // content asks for.
    if (msg->code == kFrameMsgSizeQuery) {
        AnswerSizeOfChild0(msg, wparam);
        return 0;
    }
    if (msg->code == kFrameMsgLayout) {
        FramePlaceChildZero(msg, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CTempltTip>(msg, wparam, lparam);
}
