// Templates: capture, check, apply and the refusal texts (see Templates.h).
#include "Ui/Skill/Templates.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Social/GmItemHelpers.h"

#include <algorithm>

namespace {

constexpr TextId kTextKindSkill = 54246, kTextKindEquip = 54245;
constexpr TextId kTextSecondaryNotAllowed = 47352;
constexpr TextId kTextContentBoth = 47353, kTextContentFirst = 47354, kTextContentSecond = 47355;
constexpr TextId kTextProfessionMismatch = 47356;
constexpr uint32_t kEquipSlots = 9;       // 0-1 weapons, 2-8 armour
constexpr uint32_t kPvpDyeByte = 255;     // the last byte the template windows send
constexpr uint32_t kChapterMax = 5;
constexpr TextId kTextLiteral = 8; // the string that shows its literal argument

// ---- The bound table -------------------------------------------------------------------------
uint32_t BoundNextAttribute(uint32_t agent, uint32_t* cursor, uint32_t* attribute, uint32_t* points) {
    // Null ends the enumeration. A negative base is reported as 0 points, which the capture loop
    // skips.
    const CharCliAttribEntry* e = CharCliEnumAttributes(agent, cursor);
    if (!e) return 0;
    *attribute = e->attribute;
    *points = e->base > 0 ? uint32_t(e->base) : 0;
    return 1;
}
uint32_t BoundSkillBarSlot(uint32_t agent, uint32_t slot) {
    // Both outputs start at 0, so a slot for which nothing is written reads as empty.
    uint32_t skill = 0, copy = 0;
    CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
    return skill;
}
uint32_t BoundInventoryOf(uint32_t agent) { return agent ? GmItemInventoryOf(agent) : 0; }
uint32_t BoundEquippedItem(uint32_t inventory, uint32_t slot) {
    // An inventory that no longer exists or a slot beyond the table reads like an empty slot.
    if (!inventory || slot >= kItemCliEquipSlots || !ItemCliInventoryFind(inventory)) return 0;
    return ItemCliGetEquippedItem(inventory, slot, nullptr);
}
uint32_t BoundItemIsPvp(uint32_t item) {
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    return look && (look->flags & kItemCliFlagPvp) ? 1 : 0;
}
// An ordinary item gives 0, the same value as no definition.
uint32_t BoundItemPvpDef(uint32_t item) { return BoundItemIsPvp(item) ? ItemCliGetPvpItemNumber(item) : 0; }
// Request 71 {agent, profession}: the secondary profession the deck builder and templates ask for.
void BoundRequestSecondary(uint32_t agent, uint32_t profession) { CharCliTemplateCommand(agent, profession); }
// The count comes before the arrays in the link table but last in the request, so the arguments
// are reordered here.
void BoundRequestAttributes(uint32_t agent, uint32_t count, const uint32_t* ids, const uint32_t* points) {
    CharCliSetAttributes(agent, ids, points, count);
}
void BoundRequestSkillBar(uint32_t agent, const uint32_t* skills) {
    CharCliSkillBarSetBar(agent, kAcctTemplateSkills, skills);
}
void BoundRequestPvpItem(uint32_t inventory, uint32_t def, uint32_t count, const uint32_t* upgrades, uint32_t dye,
                         uint32_t slot) {
    if (!ItemCliInventoryFind(inventory)) {
        LogPrintfA(LogProblem, "Templates: inventory %u is gone; the PvP item for slot %u is not asked for\n", inventory,
                   slot);
        return;
    }
    uint16_t ids[kAcctTemplateUpgrades] = {};
    // The ids are narrowed to 16 bits. The array holds kAcctTemplateUpgrades entries and the count
    // is not checked here; TempltApplyEquip skips entries with more before calling.
    for (uint32_t i = 0; i < count; ++i) ids[i] = uint16_t(upgrades[i]);
    ItemCliRequestPvpItem(inventory, def, count, ids, dye, slot, kPvpDyeByte);
}

// The live implementation of the links. Capture, check and apply reach the running game through
// this table, so a test can replace state and requests together; the constant tables are called
// directly.
const TempltLinks kBound = {
    .ControlledAgent = &CharCliGetControlledAgent,
    .ControlledPlayerFlag11 = &CharCliGetControlledPlayerFlag11,
    .PrimaryProfession = &CharCliGetPrimaryProfession,
    .SecondaryProfession = &CharCliGetSecondaryProfession,
    .SecondaryProfessionBits = &CharCliGetSecondaryProfessionBits,
    .NextAttribute = &BoundNextAttribute,
    .SkillBarSlot = &BoundSkillBarSlot,
    .AgentName = &CharCliGetAgentName,
    .IsObserving = &MissionCliIsObserving,
    .InstanceType = &MissionCliGetInstanceType,
    .ContentMask = &MissionCliGetContentMask,
    .ContentMask2 = &MissionCliGetContentMask2,
    .InventoryOf = &BoundInventoryOf,
    .EquippedItem = &BoundEquippedItem,
    .ItemIsPvp = &BoundItemIsPvp,
    .ItemPvpDef = &BoundItemPvpDef,
    .RequestSecondaryProfession = &BoundRequestSecondary,
    .RequestAttributes = &BoundRequestAttributes,
    .RequestSkillBar = &BoundRequestSkillBar,
    .RequestPvpItem = &BoundRequestPvpItem,
    .MapId = &MissionCliGetMapId,
    .MapFlags = &MissionCliGetMapFlags,
    .MapType = &MissionCliGetMapType,
};
const TempltLinks* g_links = &kBound;

// ---- Helpers ---------------------------------------------------------------------------------
bool IsArmourSlot(uint32_t slot) { return slot < kEquipSlots && GmEquipMaskHasBodySlot(1u << slot); }

// The profession an armour entry counts with (11 none): its definition's, else its upgrades' from
// the last to the first (the first of them with a profession decides, as the last one counted).
uint32_t ItemDefProfession(uint32_t def) {
    // The limit is tested before the definition is fetched; an id beyond it counts as having no
    // profession.
    return def < kAcctTemplateItemLimit ? ConstItemPvpGetItemDef(def)->values[kConstPvpItemProfession] : kTempltProfessionNone;
}
uint32_t UpgradeProfession(uint32_t upgrade) {
    return upgrade < kAcctTemplateUpgradeLimit ? ConstItemPvpGetUpgradeDef(upgrade)->values[kConstPvpUpgradeProfession] : kTempltProfessionNone;
}

CodedString ProfessionName(uint32_t profession) {
    return TextEncode(profession <= kAcctTemplateProfessionMax ? ConstCharGetProfessionName(profession) : kTextIdNone);
}

} // namespace

// The table is kept by pointer and not copied, so it must outlive its use. Null restores the live
// table, which keeps the pointer from ever being null.
void TempltTestSetLinks(const TempltLinks* links) { g_links = links ? links : &kBound; }
const TempltLinks& TempltL() { return *g_links; }

CodedString TempltKindName(uint32_t location, uint32_t kind) {
    (void)location; // location 0 is the only one in use
    if (kind == kTempltKindSkill) return TextEncode(kTextKindSkill);
    if (kind == kTempltKindEquip) return TextEncode(kTextKindEquip);
    return nullptr;
}

// Fills a local template and writes the result once at the end. Values outside the template's
// tables are replaced by 0 or left out rather than reported.
void TempltCaptureSkill(uint32_t agent, AcctSkillTemplate* out) {
    const TempltLinks& L = TempltL();
    AcctSkillTemplate t{};
    t.primary = L.PrimaryProfession(agent);
    t.secondary = L.SecondaryProfession(agent);
    if (t.primary > kAcctTemplateProfessionMax) t.primary = 0;
    if (t.secondary > kAcctTemplateProfessionMax) t.secondary = 0;
    uint32_t cursor = 0, attribute = 0, points = 0;
    // The room test comes first, so a full template stops without asking for another attribute.
    while (t.attributeCount < kAcctTemplateAttributes && L.NextAttribute(agent, &cursor, &attribute, &points)) {
        // A skipped attribute takes no place in the arrays, so the stored entries stay contiguous.
        if (!points || attribute > kAcctTemplateAttributeMax) continue;
        t.attributeIds[t.attributeCount] = attribute;
        t.attributeValues[t.attributeCount] = std::min(points, kAcctTemplatePointsMax);
        ++t.attributeCount;
    }
    // Counts down with an unsigned index: the test sees the value before the decrement, so slot 0
    // is still visited and the loop ends without wrapping into the body.
    for (uint32_t slot = kAcctTemplateSkills; slot-- > 0;) {
        const uint32_t skill = L.SkillBarSlot(agent, slot);
        t.skills[slot] = skill < kAcctTemplateSkillLimit ? skill : 0;
    }
    // Normalising has to wait until professions, attributes and skills are all filled in.
    AcctTemplateNormalizeSkill(&t);
    *out = t;
}

// Collects every reason that applies instead of stopping at the first, except while observing,
// where the remaining tests are not made. Returns 1 only when no reason was found.
uint32_t TempltCheckSkill(uint32_t agent, const AcctSkillTemplate& t, uint32_t* reasons) {
    const TempltLinks& L = TempltL();
    uint32_t r = 0;
    if (L.IsObserving()) {
        if (reasons) *reasons = kTempltReasonNotHere;
        return 0;
    }
    if (L.InstanceType() != 0) r |= kTempltReasonNotHere;
    if (L.PrimaryProfession(agent) != t.primary) r |= kTempltReasonProfession;
    // The secondary profession matters only if the template uses it and the agent is the
    // controlled one. The range test here also keeps the shift by t.secondary below in bounds.
    if (t.secondary <= kAcctTemplateProfessionMax && AcctTemplateUsesSecondary(t) && agent == L.ControlledAgent()) {
        const uint32_t chapter = ConstCharGetProfessionChapter(t.secondary);
        // A chapter of 32 or more gives an empty bit, which no mask contains, so both content
        // reasons are then set.
        const uint32_t bit = chapter < 32 ? 1u << chapter : 0;
        const uint32_t first = L.ContentMask(), second = L.ContentMask2();
        // Flag 11 chooses which mask decides, and the reasons then name each mask that lacks the
        // bit. With bit 4 in the first mask only and flag 11 set, the second mask decides, the
        // check fails and only kTempltReasonContent2 is set; with the flag clear the same masks
        // pass.
        const uint32_t deciding = L.ControlledPlayerFlag11() ? second : first;
        if (!(deciding & bit)) {
            if (!(second & bit)) r |= kTempltReasonContent2;
            if (!(first & bit)) r |= kTempltReasonContent;
        }
        if (!(L.SecondaryProfessionBits(agent) & (1u << t.secondary))) r |= kTempltReasonSecondary;
    }
    if (reasons) *reasons = r;
    return r == 0 ? 1 : 0;
}

uint32_t TempltCheckEquip(uint32_t agent, const AcctEquipmentTemplate& t, uint32_t* reasons, uint32_t* profession) {
    const TempltLinks& L = TempltL();
    uint32_t r = 0, out = kTempltProfessionNone;
    // The outputs get their defaults before any return. The controlled agent without flag 11 is
    // refused with reasons 0, and TempltDescribeBlock has no text for that.
    if (reasons) *reasons = 0;
    if (profession) *profession = out;
    if (L.IsObserving()) {
        if (reasons) *reasons = kTempltReasonNotHere;
        return 0;
    }
    // Equipment templates serve only characters whose player has flag 11.
    if (agent == L.ControlledAgent() && !L.ControlledPlayerFlag11()) return 0;
    if (L.InstanceType() != 0) r |= kTempltReasonNotHere;
    const uint32_t primary = L.PrimaryProfession(agent);
    // The stored count is limited to the array size, so a larger value cannot run past the items.
    const uint32_t count = std::min(t.itemCount, kAcctTemplateItems);
    for (uint32_t i = 0; i < count; ++i) {
        const AcctEquipmentItem& e = t.items[i];
        if (!IsArmourSlot(e.slot)) continue;
        uint32_t counted[kAcctTemplateUpgrades + 1] = {};
        uint32_t n = 0;
        // An entry with a definition counts that alone; its upgrades are looked at only when the
        // item is 0. They are listed from last to first, so the lowest-numbered upgrade with a
        // profession is the one left in out.
        if (e.item) counted[n++] = ItemDefProfession(e.item);
        else
            for (uint32_t u = std::min(e.upgradeCount, kAcctTemplateUpgrades); u-- > 0;)
                counted[n++] = UpgradeProfession(e.upgrades[u]);
        for (uint32_t k = 0; k < n; ++k) {
            if (counted[k] == kTempltProfessionNone || counted[k] > kAcctTemplateProfessionMax) continue;
            out = counted[k];
            // A single armour piece for another profession is enough to refuse the template,
            // whatever the other pieces say.
            if (out != primary) r |= kTempltReasonProfession;
        }
    }
    if (reasons) *reasons = r;
    if (profession) *profession = out;
    return r == 0 ? 1 : 0;
}

// Sends up to three requests in a row without waiting for answers. Nothing is sent if the check
// fails, so a template is not applied in part because of a refusal known beforehand.
void TempltApplySkill(uint32_t agent, const AcctSkillTemplate& t) {
    const TempltLinks& L = TempltL();
    if (!TempltCheckSkill(agent, t, nullptr) || L.PrimaryProfession(agent) != t.primary) return;
    // Asked for first, because the attributes and skills that follow may belong to the new
    // secondary profession.
    if (AcctTemplateUsesSecondary(t)) L.RequestSecondaryProfession(agent, t.secondary);
    L.RequestAttributes(agent, std::min(t.attributeCount, kAcctTemplateAttributes), t.attributeIds, t.attributeValues);
    L.RequestSkillBar(agent, t.skills);
}

// Treats each entry on its own: an entry that cannot be used is skipped and the rest are still
// requested. The check is repeated here, so callers need not have made it.
void TempltApplyEquip(uint32_t agent, const AcctEquipmentTemplate& t) {
    const TempltLinks& L = TempltL();
    if (!agent || !TempltCheckEquip(agent, t, nullptr, nullptr)) return;
    const uint32_t inventory = L.InventoryOf(agent);
    if (!inventory) {
        LogPrintfA(LogProblem, "Templates: agent %u has no inventory; the equipment template is not applied\n", agent);
        return;
    }
    const bool own = agent == L.ControlledAgent();
    const uint32_t count = std::min(t.itemCount, kAcctTemplateItems);
    for (uint32_t i = 0; i < count; ++i) {
        const AcctEquipmentItem& e = t.items[i];
        // The upgrade count has to be tested before the loop below reads the array;
        // BoundRequestPvpItem relies on this limit too.
        if (e.slot >= kEquipSlots || e.item >= kAcctTemplateItemLimit || e.upgradeCount > kAcctTemplateUpgrades) {
            LogPrintfA(LogProblem, "Templates: equipment entry %u (slot %u, item %u) is beyond the tables; skipped\n", i,
                       e.slot, e.item);
            continue;
        }
        const uint32_t held = L.EquippedItem(inventory, e.slot);
        const bool pvp = held && L.ItemIsPvp(held);
        if (held && !pvp) continue; // an ordinary item is never replaced
        uint32_t def = e.item;
        // An entry without an item keeps the PvP item already worn and changes its upgrades and
        // dye: if the slot holds definition 40, definition 40 is requested again with the new
        // values. This applies to the controlled agent only.
        if (!def && pvp && own) def = L.ItemPvpDef(held);
        // With neither a named nor a worn definition there is nothing to request for the
        // controlled agent. For another agent the request goes out with definition 0.
        if (own && !def) continue;
        bool upgradesKnown = true;
        // One upgrade beyond the table rejects the whole entry, so an item is not requested with
        // part of its upgrades.
        for (uint32_t u = 0; u < e.upgradeCount; ++u) upgradesKnown = upgradesKnown && e.upgrades[u] < kAcctTemplateUpgradeLimit;
        if (!upgradesKnown || e.dye >= kAcctTemplateDyeLimit) {
            LogPrintfA(LogProblem, "Templates: equipment entry %u names an upgrade or dye beyond the tables; skipped\n", i);
            continue;
        }
        L.RequestPvpItem(inventory, def, e.upgradeCount, e.upgrades, e.dye, e.slot);
    }
}

// Gives one text for the most important reason: profession first, then content, then the secondary
// profession. Here a is the profession the template needs and b its secondary one. The last two
// are explained only for the controlled agent.
CodedString TempltDescribeBlock(uint32_t agent, uint32_t reasons, uint32_t a, uint32_t b) {
    const TempltLinks& L = TempltL();
    if (reasons & kTempltReasonProfession) {
        const wchar_t* name = L.AgentName(agent);
        // The agent's name goes in as the literal argument of a nested text, and a null name
        // becomes an empty one.
        return TextEncodeParams(kTextProfessionMismatch, uint32_t(kTextParamCoded1), ProfessionName(a),
                                uint32_t(kTextParamCoded1 + 1), ProfessionName(L.PrimaryProfession(agent)),
                                uint32_t(kTextParamCoded3),
                                TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), name ? name : L"",
                                                 uint32_t(kTextParamEnd)),
                                uint32_t(kTextParamEnd));
    }
    const bool own = agent == L.ControlledAgent();
    // The range test on b comes before the chapter lookup below, which uses it as an index.
    if (own && (reasons & (kTempltReasonContent | kTempltReasonContent2)) && b <= kAcctTemplateProfessionMax) {
        const bool first = reasons & kTempltReasonContent, second = reasons & kTempltReasonContent2;
        // Both bits choose the combined text, a single bit its own; the masks in TempltCheckSkill
        // can set either or both.
        const TextId text = first && second ? kTextContentBoth : first ? kTextContentFirst : kTextContentSecond;
        const uint32_t chapter = ConstCharGetProfessionChapter(b);
        return TextEncodeParams(text, uint32_t(kTextParamCoded1), ProfessionName(b), uint32_t(kTextParamCoded1 + 1),
                                TextEncode(chapter <= kChapterMax ? ConstChapterGetName(chapter) : kTextIdNone),
                                uint32_t(kTextParamEnd));
    }
    if (own && (reasons & kTempltReasonSecondary))
        return TextEncodeParams(kTextSecondaryNotAllowed, uint32_t(kTextParamCoded1), ProfessionName(b),
                                uint32_t(kTextParamEnd));
    // Reached when no reason has a text, for example kTempltReasonNotHere alone, so callers must
    // expect null.
    return nullptr;
}
