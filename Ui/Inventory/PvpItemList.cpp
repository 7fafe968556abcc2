// PvpItemList: see PvpItemList.h.
#include "Ui/Inventory/PvpItemList.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstGameTypes.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Inventory/InvTest.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Source name given to LogReport when a set-up record carries a profession or slot out of range.
const char kSource[] = "PvpItemList";

constexpr uint32_t kHeadingTextStyle = 8;
constexpr uint32_t kItemsHeading = 394;
constexpr uint32_t kUpgradesHeading = 54505;
constexpr uint32_t kNoUpgradeText = 410;
constexpr uint32_t kTextNoneId = 100298;
constexpr uint32_t kIconState = 2, kIconStateLocked = 514;
// CheckCurrent wants both bits at once on a worn item of the player's own character; an item with
// just one of them is not offered.
constexpr uint32_t kWornBoth = 0x10000000u | 0x10u;
constexpr float kScrollDelay = 0.25f;
constexpr uint32_t kScrollTimer = 0;
constexpr uint32_t kDescribeFlags = 0x100;
constexpr uint32_t kUnavailableTip = 373;
// Highest content bit that gets a tooltip. Bit 0 needs no content and so is never unavailable,
// which leaves 1 to 5 as the bits that can name a chapter.
constexpr uint32_t kLastChapter = 5;
// The three private row messages are matched by equality in PvpItemEntryProc, ahead of the range
// test for the public row messages.
constexpr uint32_t kEntryMsgRead = 0x7FFFFFF0; // the read-back of a row's look
constexpr uint32_t kEntryMsgReuse = 0x7FFFFFF2; // {const PvpEntryCreate*}: the row is kept by a rebuild
constexpr uint32_t kEntryMsgReadSlot = 0x7FFFFFF1; // {slot, std::wstring* out}

// ---- The bound table ---------------------------------------------------------------------------
// Item definitions: the key word marks a row in use; type, flag word, profession, content bit
// and category mask follow in the values. Upgrades: the key word marks a row in use; flag word
// (bit 0 hidden), profession, type, content bit, category mask and sort key.
void BoundItem(uint32_t id, PvpItemFields* out) {
    // The row is read without a test, so the id has to lie within the table; PvpListMatches and
    // PvpItemRequirementMet check the range before they ask.
    const ConstItemPvpUpgradeRow* row = ConstItemPvpGetItemDef(id);
    *out = PvpItemFields{row->key,
                         row->values[kConstPvpItemType],
                         row->values[kConstPvpItemProfession],
                         row->values[kConstPvpItemContentBit],
                         row->values[kConstPvpItemCategoryMask],
                         0,
                         0,
                         0};
    uint32_t a = 0, b = 0;
    // Without a requirement the three fields keep the zeros set above, and hasRequirement 0 makes
    // PvpItemRequirementMet answer false.
    if (ItemCliGetPvpItemRequirement(id, &a, &b)) {
        out->hasRequirement = 1;
        out->attribute = a;
        out->value = b;
    }
}
void BoundUpgrade(uint32_t id, PvpUpgradeFields* out) {
    const ConstItemPvpItemRow* row = ConstItemPvpGetUpgradeDef(id);
    *out = PvpUpgradeFields{row->key,
                            row->values[kConstPvpUpgradeType],
                            row->values[kConstPvpUpgradeContentBit],
                            row->values[kConstPvpUpgradeCategoryMask],
                            row->values[kConstPvpUpgradeFlags] & 1u,
                            row->values[kConstPvpUpgradeProfession],
                            row->values[kConstPvpUpgradeSortKey]};
}
uint32_t BoundAttribute(uint32_t agent, uint32_t attribute) {
    const CharCliAttribEntry* e = CharCliGetAttribute(agent, attribute);
    // A missing entry and a zero or negative value both read as 0, which keeps the later unsigned
    // comparison from seeing a huge number.
    return e && e->current > 0 ? uint32_t(e->current) : 0;
}
uint32_t BoundItemFlags(uint32_t item) {
    // Item 0 stands for an empty slot and is not looked up; like an unknown item it answers no
    // flags.
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    return look ? look->flags : 0;
}
void BoundEquippedTexts(uint32_t item, CodedString* name, CodedString* description) {
    // For an unknown item both texts stay as the caller set them; PvpEntryTexts has set them to
    // null beforehand.
    if (!ItemCliFindItemInfo(item)) return;
    ItemCliDescribeItem(item, kDescribeFlags, 0, 0, name, description);
}
void BoundUpgradeTexts(uint32_t id, CodedString* name, CodedString* description) {
    AcctCliGetPvpUpgradeName(id, 0, name, description);
}

// The default source of the reads behind the rules and both frames. They reach it through
// PvpListL, so a replaced table takes effect at the next read without rebuilding anything.
const PvpListLinks kBound = {
    .Item = &BoundItem,
    .Upgrade = &BoundUpgrade,
    .ContentMask2 = &MissionCliGetContentMask2,
    .UpgradeUnlocked = [](uint32_t upgrade) { return AcctBitsTest(AcctCliGetPvpUpgradeBits(), upgrade); },
    .Attribute = &BoundAttribute,
    .OwnAgent = &CharCliGetControlledAgent,
    .EquippedItem = [](uint32_t agent, uint32_t slot) { return ItemCliGetEquippedItem(agent, slot, nullptr); },
    .ItemFlags = &BoundItemFlags,
    .TypeEquipSlot = &ItemCliGetTypeEquipSlot,
    .ItemTexts = [](uint32_t id, CodedString* name, CodedString* description) {
        ItemCliGetPvpItemName(id, 0, name, description);
    },
    .UpgradeTexts = &BoundUpgradeTexts,
    .EquippedTexts = &BoundEquippedTexts,
};
const PvpListLinks* g_links = &kBound;

bool HasContent(uint32_t bit) {
    // Bit 0 marks a definition that needs no extra content.
    if (bit == 0) return true;
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    // Example: bit 3 with a mask of 0x8 is present, bit 4 with the same mask is not.
    return bit < 32 && (PvpListL().ContentMask2() & (1u << bit)) != 0;
}

void SetColour(FrameId text, uint32_t colour) {
    const Color32 c = colour;
    // The colour travels by address, and that address is good just for the length of this call.
    if (text) FrameSend(text, 74, reinterpret_cast<intptr_t>(&c), 0);
}

// The row's sort key, kept in its user word: the list compares rows without messages.
struct RowKey {
    // The met field is rewritten in place by Judge and Refresh, so the next Sort sees the new
    // value through the same pointer.
    uint32_t kind, id, met;
};

// A row's place in its list: the none or current-item row first; items whose requirement the
// character meets, then the others; upgrades unlocked before locked, then by sort key; the id
// last. Read once per sort, so that a comparison asks nothing of the tables.
struct SortKey {
    FrameId row;
    uint32_t id, met, locked, sortKey;
};

// True when a has to stand behind b; a row compared with itself gives false. Example for items: a
// with id 12 not met and b with id 40 met differ in met, so 12 goes after 40 although its id is
// smaller.
bool GoesAfter(uint32_t kind, const SortKey& a, const SortKey& b) {
    // Row 0 wins against any other row before the other rules are looked at; if a is the one with
    // an id, it goes after.
    if ((a.id == 0) != (b.id == 0)) return a.id != 0;
    if (kind == kPvpListItems) {
        if (a.met != b.met) return !a.met;
    } else {
        if (a.locked != b.locked) return a.locked != 0;
        if (a.sortKey != b.sortKey) return a.sortKey > b.sortKey;
    }
    return a.id > b.id;
}

// ---- Row ------------------------------------------------------------------------------------------

class CPvpItemEntryFrame : public CUiFrame {
public:
    // The argument points to a word that holds the address of the PvpEntryCreate. The fields are
    // copied because the list passes a temporary record that is gone once the row is made.
    void OnCreate(intptr_t argument) override {
        const auto* c = argument ? reinterpret_cast<const PvpEntryCreate*>(*reinterpret_cast<const intptr_t*>(argument))
                                 : nullptr;
        if (c) {
            m_character = c->character;
            m_key.id = c->id;
            m_equipped = c->equippedItem;
            m_slot = c->slot;
            m_key.kind = c->kind;
        }
        // Sort and KeepRows read the key through this pointer. The key is a member of the row
        // object, so it stays at one address while its values change.
        FrameSetUserData(m_frame, reinterpret_cast<intptr_t>(&m_key));
        FrameCreate(m_frame, 0, kPvpEntryChildName, &CtlTextProc, 0, L"TxtName");
        FrameCreate(m_frame, 0, kPvpEntryChildDescription, &CtlTextProc, 0, L"TxtDesc");
        const bool items = m_key.kind == kPvpListItems;
        // Has to come before Colour, which picks the description colour from m_notMet.
        Judge();
        const GmCtlItemImageCreate image{IconState(), 0, ShownItem(), ShownKind()};
        if (const FrameId f = FrameCreate(m_frame, 0, kPvpEntryChildImage, &GmCtlItemImageProc,
                                          reinterpret_cast<intptr_t>(&image), L"Image"))
            FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
        // During creation m_created is still false, so this sets the text controls but leaves the
        // row's own text slots to SlotTexts.
        Colour();
        FrameSubscribe(m_frame, kUiAcctPvpUnlocked);
        // Worn-item notices matter to item rows alone; an upgrade row shows no worn item.
        if (items) {
            FrameSubscribe(m_frame, kUiItemEquipped);
            FrameSubscribe(m_frame, kUiItemRemoved);
            FrameSubscribe(m_frame, kUiItemUnequipped);
        }
    }
    void OnDraw(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
        // Bit 0 is the highlight layer, the one that a change of the selected look invalidates
        // through FrameInvalidateLayers.
        if (rec && (rec->layerMask & 1))
            UiArtDrawHighlight(m_frame, rec->client, 0, m_selected, FrameIsMouseOver(m_frame) ? 1 : 0, nullptr);
    }
    void OnMouseHover(intptr_t) override { FrameInvalidate(m_frame); }
    // Receives the decoded texts that SlotTexts asked for and keeps a copy for SlotText.
    void OnTextReady(intptr_t argument) override {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(argument);
        if (!ready || !ready->text) return;
        if (ready->slot == kPvpEntrySlotName) m_slotTexts[0] = ready->text;
        else if (ready->slot == kPvpEntrySlotDescription) m_slotTexts[1] = ready->text;
    }
    const std::wstring& SlotText(uint32_t slot) const {
        // Static so that the returned reference stays valid for a slot the row does not have.
        static const std::wstring kNone;
        return slot == kPvpEntrySlotName ? m_slotTexts[0] : slot == kPvpEntrySlotDescription ? m_slotTexts[1] : kNone;
    }
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        // A row greyed out by Colour gives neither sound nor notice.
        if (!m || m->button != 0 || !m_enabled) return;
        UiSoundPlay(UiFileName(kPvpPressSound), false);
        // Bit 0 of the modifiers picks the second notice code; the list treats both codes as a
        // selection.
        FrameNotify(m_frame, (m->modifiers & 1) ? kPvpEntryNotifyPressedFlag : kPvpEntryNotifyPressed, intptr_t(m_key.id), 0);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->code != 6) return;
        // One bit for each text control: 1 for the name and 2 for the description. TextsReady
        // reports at 3, in whichever order the two arrive.
        if (n->childId == kPvpEntryChildName) m_textsReady |= 1;
        if (n->childId == kPvpEntryChildDescription) m_textsReady |= 2;
        TextsReady();
    }
    // The icon stands at the left, centred in height, and the two texts are stacked downwards from
    // the top; y grows upwards. Example: font 16, item icon 52 wide and a client of 200 by 72 give
    // x = 60 and w = 140; a name 16 high sits at y = 72 - 4 - 16 = 52, and a description 32 high
    // at y = 20.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float font = FrameGetFontHeight(m_frame), inset = font / 4;
        const FrameSize icon = Icon();
        if (const FrameId image = FrameGetChild(m_frame, kPvpEntryChildImage))
            FrameSetRect(image, FramePoint{0, (rec->clientHeight - icon.h) / 2}, icon);
        const float x = icon.w + font / 2, w = std::max(0.0f, rec->clientWidth - x);
        const FrameId name = FrameGetChild(m_frame, kPvpEntryChildName);
        const FrameId desc = FrameGetChild(m_frame, kPvpEntryChildDescription);
        const FrameSize n = name ? FrameCalcSize(name, FrameSize{w, 0}) : FrameSize{0, 0};
        const FrameSize d = desc ? FrameCalcSize(desc, FrameSize{w, 0}) : FrameSize{0, 0};
        const float top = rec->clientHeight - inset;
        if (name) FrameSetRect(name, FramePoint{x, top - n.h}, FrameSize{w, n.h});
        // The lower limit of 0 keeps the start of the description inside a row that is too low for
        // both texts.
        if (desc) FrameSetRect(desc, FramePoint{x, std::max(0.0f, top - n.h - d.h)}, FrameSize{w, d.h});
    }
    // Measures the texts at the same width that OnLayout will give them, so the two must change
    // together. The extra half font height is the quarter inset at the top and as much below.
    // Example: font 16, icon 64 high and texts of 16 and 32 give max(64, 48) + 8 = 72.
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float font = FrameGetFontHeight(m_frame);
        const FrameSize icon = Icon();
        const float x = icon.w + font / 2;
        // An available width narrower than the icon and gap counts as 0 here, which avoids
        // measuring with a negative width.
        const float w = q->availableWidth > x ? q->availableWidth - x : 0;
        FrameSize n{0, 0}, d{0, 0};
        if (const FrameId name = FrameGetChild(m_frame, kPvpEntryChildName)) n = FrameCalcSize(name, FrameSize{w, 0});
        if (const FrameId desc = FrameGetChild(m_frame, kPvpEntryChildDescription)) d = FrameCalcSize(desc, FrameSize{w, 0});
        *q->answer = FrameSize{x + std::max(n.w, d.w), std::max(icon.h, n.h + d.h) + font / 2};
    }

    // A rebuild of the list keeps the row of an id it offers again: the row takes the new
    // creation record and shows exactly what a row made from it would (no selected look, its
    // texts decoded again and reported ready again).
    void Reuse(const PvpEntryCreate& c) {
        // The id and kind stay untouched: AddRow found this row by its id in the same list, and a
        // list has one kind.
        m_character = c.character;
        m_equipped = c.equippedItem;
        m_slot = c.slot;
        // Character and worn item are already the new ones here, and the image and colours below
        // depend on the result.
        Judge();
        if (const FrameId image = FrameGetChild(m_frame, kPvpEntryChildImage)) {
            const GmCtlItemImageItem shown{0, ShownItem(), ShownKind()};
            FrameSend(image, 75, reinterpret_cast<intptr_t>(&shown), 0);
            FrameSend(image, 73, intptr_t(IconState()), 0);
        }
        if (m_selected) {
            m_selected = 0;
            FrameInvalidateLayers(m_frame, 1);
        }
        // Also clears the told mark, so the row reports its texts again. Fill has set the list's
        // count back to 0 and expects one report from each row, kept or new.
        Colour();
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kPvpEntryMsgId: return intptr_t(m_key.id);
        case kPvpEntryMsgSelectedLook:
            // A locked upgrade refuses the highlight. The list does not learn of this: its
            // selected id still names the row.
            if (m_key.kind == kPvpListUpgrades && m_key.id && PvpUpgradeIsLocked(m_key.id)) return 0;
            m_selected = wparam ? 1 : 0;
            FrameInvalidateLayers(m_frame, 1);
            return 0;
        case kPvpEntryMsgRefresh: Refresh(); return 0;
        default: return 0;
        }
    }
    // Row 0 of an item list follows the worn item through these notices, while an unlock concerns
    // rows of both kinds. For an equip notice the record is read as character, item, slot; for the
    // other two its second word is the item.
    void OnNotice(uint32_t code, const uint32_t* r) {
        if (code == kUiAcctPvpUnlocked) {
            Colour();
            Refresh();
            return;
        }
        if (!r || m_key.kind != kPvpListItems) return;
        if (code == kUiItemEquipped) {
            // Rows made from the table ignore equipping; row 0 takes it only for its own character
            // and slot.
            if (m_key.id != 0 || r[0] != m_character || r[2] != m_slot) return;
            m_equipped = r[1];
            // The image is changed here because Colour renews just the texts, colours and tooltip.
            SetImage(m_equipped);
            Colour();
            Refresh();
        } else if (m_equipped && r[1] == m_equipped) {
            // Empties the picture alone. Whether row 0 stays visible is decided by the list in
            // CheckCurrent, which gets the same notices.
            SetImage(0);
        }
    }
    PvpEntryLook Look() const {
        return PvpEntryLook{m_key.id,     m_selected,   m_enabled,  m_locked,    m_notMet,
                            m_nameColour, m_descColour, m_equipped, m_tipChapter};
    }

private:
    // Derives both requirement marks from the character and id. An item row with an id gets met 1
    // and notMet 0, or the reverse; item row 0 gets 0 and 0, so it is never drawn as not met; an
    // upgrade row gets met 0 and notMet 1, but neither its colours nor its order use them.
    void Judge() {
        const bool items = m_key.kind == kPvpListItems;
        m_key.met = items && m_key.id && PvpItemRequirementMet(m_character, m_key.id) ? 1 : 0;
        m_notMet = items && m_key.id && !m_key.met ? 1 : items ? 0 : 1;
    }
    FrameSize Icon() const { return m_key.kind == kPvpListItems ? FrameSize{52, 64} : FrameSize{26, 32}; }
    // The "none" row with id 0 keeps the normal icon state, because PvpUpgradeIsLocked is asked
    // for real upgrades only.
    uint32_t IconState() const { return m_key.kind == kPvpListUpgrades && m_key.id && PvpUpgradeIsLocked(m_key.id) ? kIconStateLocked : kIconState; }
    // Must make the same choice as ShownKind: a worn item's id and a table id are different kinds
    // of number and the image control needs the matching kind to read them.
    uint32_t ShownItem() const { return m_key.kind == kPvpListItems && m_equipped ? m_equipped : m_key.id; }
    uint32_t ShownKind() const {
        // An upgrade row does not look at m_equipped, which the list passes as 0 for such rows.
        if (m_key.kind == kPvpListUpgrades) return m_key.id ? kGmItemKindPvpUpgradeDef : kGmItemKindNone;
        if (m_equipped) return kGmItemKindItem;
        return m_key.id ? kGmItemKindPvpItemDef : kGmItemKindNone;
    }
    void SetImage(uint32_t item) {
        const GmCtlItemImageItem i{0, item, item ? kGmItemKindItem : kGmItemKindNone};
        if (const FrameId image = FrameGetChild(m_frame, kPvpEntryChildImage))
            FrameSend(image, 75, reinterpret_cast<intptr_t>(&i), 0);
    }
    // Reports once for each pass of Colour, which clears the mark; a second report would make the
    // list count this row twice.
    void TextsReady() {
        if (m_textsReady == 3 && !m_readyTold) {
            m_readyTold = true;
            FrameNotify(m_frame, kPvpEntryNotifyTextsReady, 0, 0);
        }
    }
    // Works out afresh whether the row can be used, then its colours, tooltip and texts. Run at
    // creation, on reuse, after an unlock, after an equip change and when the requirement result
    // flips.
    void Colour() {
        const PvpListLinks& L = PvpListL();
        // Holds for row 0, for which no table is read; it therefore stays enabled.
        bool available = true;
        uint32_t contentBit = 0;
        if (m_key.kind == kPvpListItems) {
            if (m_key.id) {
                PvpItemFields f{};
                L.Item(m_key.id, &f);
                available = HasContent(f.contentBit);
                contentBit = f.contentBit;
            }
            m_locked = 0;
            m_nameColour = available ? kPvpNameColour : kPvpGreyColour;
            // Missing content outranks an unmet requirement. An unmet requirement changes just
            // this colour: the row stays enabled and can be picked.
            m_descColour = !available ? kPvpDescUnavailable : m_notMet ? kPvpDescNotMet : kPvpDescColour;
        } else {
            if (m_key.id) {
                PvpUpgradeFields f{};
                L.Upgrade(m_key.id, &f);
                available = HasContent(f.contentBit);
                contentBit = f.contentBit;
            }
            m_locked = m_key.id && PvpUpgradeIsLocked(m_key.id) ? 1 : 0;
            m_nameColour = available && !m_locked ? kPvpNameColour : kPvpGreyColour;
            m_descColour = !available || m_locked ? kPvpDescUnavailable : kPvpDescColour;
        }
        // The same value also gates OnMouseDown, so a missing content bit or a locked upgrade
        // blocks the press.
        m_enabled = available && !m_locked ? 1 : 0;
        FrameEnable(m_frame, m_enabled);
        // A row the account has no content for names the chapter that brings it.
        m_tipChapter = !available && contentBit <= kLastChapter ? contentBit : kPvpNoSelection;
        if (m_tipChapter != kPvpNoSelection) {
            const std::wstring tip = TextEncodeParams(kUnavailableTip, uint32_t(kTextParamCoded1),
                                                      TextEncode(ConstChapterGetName(m_tipChapter)), uint32_t(kTextParamEnd));
            // The size is in bytes and counts the terminating zero.
            FrameSetTooltip(m_frame, 0, &UiTipTextProc, tip.c_str(), uint32_t((tip.size() + 1) * sizeof(wchar_t)));
        } else {
            // Needed on later passes, when the row may have become available and would keep its
            // old tip.
            FrameClearTooltip(m_frame);
        }
        CodedString name = nullptr, description = nullptr;
        PvpEntryTexts(m_key.kind, m_key.id, m_equipped, &name, &description);
        const FrameId n = FrameGetChild(m_frame, kPvpEntryChildName);
        const FrameId d = FrameGetChild(m_frame, kPvpEntryChildDescription);
        // A text the row already shows, decoded, is not set again (a rebuild that keeps the row
        // or a new colouring would otherwise measure and lay out every row anew); it counts as
        // decoded at once.
        const std::wstring newName = name ? name : L"", newDescription = description ? description : L"";
        // Three things must hold to keep a text: an earlier pass has set it, its control has
        // reported it decoded, and the coded text is the same. One still being decoded is set
        // again.
        const bool keepName = m_coloured && (m_textsReady & 1) && newName == m_slotName;
        const bool keepDescription = m_coloured && (m_textsReady & 2) && newDescription == m_slotDescription;
        // Set before the controls get new texts, so that a report arriving during those calls adds
        // its bit instead of being overwritten. Example: name kept and description changed starts
        // at 1, and the description's report makes it 3.
        m_textsReady = (keepName ? 1 : 0) | (keepDescription ? 2 : 0);
        m_readyTold = false;
        // A text the describer left empty is shown as nothing (an empty coded text is no text).
        if (n && !keepName) !newName.empty() ? CtlTextSetText(n, name) : CtlTextSetLiteral(n, L"");
        if (d && !keepDescription) !newDescription.empty() ? CtlTextSetText(d, description) : CtlTextSetLiteral(d, L"");
        // An empty text counts as ready at once, so the row does not wait for a report on it.
        if (newDescription.empty()) m_textsReady |= 2;
        if (newName.empty()) m_textsReady |= 1;
        SetColour(n, m_nameColour);
        SetColour(d, m_descColour);
        m_slotName = newName;
        m_slotDescription = newDescription;
        // Skipped during creation, when PvpItemEntryProc makes the first request itself, and when
        // neither text changed. It reads the two strings stored just above.
        if (m_created && !(keepName && keepDescription)) SlotTexts();
        m_coloured = true;
        // Covers the pass in which both texts were kept or empty, where no control report would
        // trigger it.
        TextsReady();
    }

public:
    // The row's own text slots carry the same name and description, for whoever reads the row
    // rather than its text controls. They are asked for once the row's creation has finished
    // (a text decoded at once is answered during the request).
    void SlotTexts() {
        m_created = true;
        // The old texts go first, so a reader gets nothing rather than the former text while the
        // new one is decoded. A slot whose text is empty stays empty.
        m_slotTexts[0].clear();
        m_slotTexts[1].clear();
        if (!m_slotName.empty()) FrameSetText(m_frame, m_slotName.c_str(), kPvpEntrySlotName);
        if (!m_slotDescription.empty()) FrameSetText(m_frame, m_slotDescription.c_str(), kPvpEntrySlotDescription);
    }

private:
    // Renews the icon state and tests the requirement again, against the character the list has
    // now.
    void Refresh() {
        if (const FrameId image = FrameGetChild(m_frame, kPvpEntryChildImage)) {
            FrameSend(image, 73, intptr_t(IconState()), 0);
            FrameInvalidate(image);
        }
        // Upgrades and row 0 have no requirement to test.
        if (m_key.kind != kPvpListItems || m_key.id == 0) return;
        uint32_t character = m_character;
        // The list writes its character through this pointer while the call runs; if nobody
        // answers, the variable still holds the old one.
        FrameNotify(m_frame, kPvpEntryNotifyAskCharacter, reinterpret_cast<intptr_t>(&character), 0);
        m_character = character;
        const uint32_t met = PvpItemRequirementMet(m_character, m_key.id) ? 1 : 0;
        // An unchanged result ends here, which spares the texts and tooltip on each attribute
        // change.
        if (met == m_key.met) return;
        // The key is updated before the list sorts, see the list's OnNotice.
        m_key.met = met;
        m_notMet = met ? 0 : 1;
        Colour();
    }

    // Until a creation record is read, the id is "no selection", which differs from the valid row
    // id 0.
    RowKey m_key{kPvpListItems, kPvpNoSelection, 0};
    uint32_t m_character = 0, m_equipped = 0, m_slot = kPvpNoSlot;
    uint32_t m_notMet = 0, m_selected = 0, m_enabled = 1, m_locked = 0, m_textsReady = 0;
    uint32_t m_nameColour = kPvpNameColour, m_descColour = kPvpDescColour, m_tipChapter = kPvpNoSelection;
    bool m_readyTold = false;
    std::wstring m_slotTexts[2];
    std::wstring m_slotName, m_slotDescription; // coded, kept until the row exists
    bool m_created = false, m_coloured = false;
};

// Null while the frame has no object yet, so callers test the result before they pass a message
// on.
CPvpItemEntryFrame* EntryOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<CPvpItemEntryFrame*>(*msg->instance) : nullptr;
}

// ---- List -----------------------------------------------------------------------------------------

class CPvpItemListFrame : public CUiFrame {
public:
    // Makes the heading, the scroll view and its inner frame list, but no rows; those come with
    // the first kPvpListMsgSetup. The creation record gives the character, mask and kind, and the
    // last two stay fixed for the life of the list.
    void OnCreate(intptr_t argument) override {
        const auto* c = argument ? reinterpret_cast<const PvpListCreate*>(*reinterpret_cast<const intptr_t*>(argument))
                                 : nullptr;
        if (c) {
            m_character = c->character;
            m_mask = c->mask;
            // A kind other than upgrades is taken as items, so the rest of the class has two cases
            // to handle.
            m_kind = c->kind == kPvpListUpgrades ? kPvpListUpgrades : kPvpListItems;
        }
        if (const FrameId heading = FrameCreate(m_frame, 0, kPvpListChildHeading, &CtlTextProc, 0, L"TxtHeading"))
            FrameSetTextStyle(heading, kHeadingTextStyle);
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        FrameCreate(m_frame, kCtlViewStyleVertAtX2, kPvpListChildView, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content),
                    L"ListRows");
        FrameSubscribe(m_frame, kUiAttribEntry);
        if (m_kind == kPvpListItems) {
            FrameSubscribe(m_frame, kUiItemEquipped);
            FrameSubscribe(m_frame, kUiItemRemoved);
            FrameSubscribe(m_frame, kUiItemUnequipped);
        }
        FrameSubscribe(m_frame, kUiAcctPvpUnlocked);
    }
    // Row notices arrive wrapped: the view sends code 6 and its wparam points to the row's own
    // code, id and argument.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kPvpListChildView || n->code != 6) return;
        const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
        if (!row) return;
        switch (row->code) {
        case kPvpEntryNotifyPressed:
        // A press by the player is passed on to the parent, unlike a selection made through
        // kPvpListMsgSelect.
        case kPvpEntryNotifyPressedFlag: Select(row->childId, true); break;
        case kPvpEntryNotifyTextsReady:
            ++m_ready;
            CheckScroll();
            break;
        case kPvpEntryNotifyAskCharacter:
            // Answers the row's Refresh by writing into its local variable, which exists while
            // this notice is being handled.
            if (auto* out = reinterpret_cast<uint32_t*>(row->a)) *out = m_character;
            break;
        default: break;
        }
        n->result = 1;
    }
    // Places the heading at the top and gives the view what is left; a hidden heading takes no
    // room. Example: height 400, heading 16 and font 16 leave the view 400 - 32 = 368.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float font = FrameGetFontHeight(m_frame);
        float top = rec->clientHeight;
        if (const FrameId heading = FrameGetChild(m_frame, kPvpListChildHeading); heading && FrameIsShown(heading)) {
            const FrameSize h = FrameCalcSize(heading, FrameSize{rec->clientWidth, 0});
            FrameSetRect(heading, FramePoint{0, top - h.h}, FrameSize{rec->clientWidth, h.h});
            top -= h.h + font;
        }
        if (const FrameId view = FrameGetChild(m_frame, kPvpListChildView))
            FrameSetRect(view, FramePoint{0, 0}, FrameSize{rec->clientWidth, std::max(0.0f, top)});
        // Rows that reported during Fill found m_expected at 0. Setup asks for a new layout after
        // filling, and this call then checks their count.
        CheckScroll();
    }
    void OnTimer(intptr_t argument) override {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(argument);
        if (!t || t->id != kScrollTimer) return;
        // Makes the timer fire once for each fill.
        FrameKillTimer(m_frame, kScrollTimer);
        // The selection may have been dropped between the start of the timer and now.
        if (m_selected == kPvpNoSelection) return;
        const FrameId row = Row(m_selected);
        const FrameId view = FrameGetChild(m_frame, kPvpListChildView);
        if (!row || !view) return;
        FramePoint pos{};
        FrameSize size{};
        FrameGetGeometry(row, &pos, &size, nullptr, nullptr);
        const FrameRect r{pos.x, pos.y, pos.x + size.w, pos.y + size.h};
        CtlViewMakeVisible(view, &r);
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kPvpListMsgSelected: return intptr_t(m_selected);
        // Counts rows from the table only: a list holding just the current item or the "none" row
        // answers 0.
        case kPvpListMsgHasRows: return m_tableRows ? 1 : 0;
        case kPvpListMsgSelect: Select(uint32_t(wparam), false); return 0;
        case kPvpListMsgSetup:
            if (const auto* s = reinterpret_cast<const PvpListSetup*>(wparam)) Setup(*s);
            return 0;
        case kPvpListMsgRefresh: RefreshRows(); return 0;
        default: return 0;
        }
    }
    void OnNotice(uint32_t code) {
        switch (code) {
        case kUiAttribEntry:
            if (m_kind != kPvpListItems) return;
            // Refreshing comes first because it rewrites the met values in the row keys, which
            // Sort then reads.
            RefreshRows();
            Sort();
            return;
        // The rows hear of the unlock themselves and recolour; the list has only their order to
        // renew, and Sort reads the locks afresh.
        case kUiAcctPvpUnlocked: Sort(); return;
        case kUiItemEquipped:
        case kUiItemRemoved:
        case kUiItemUnequipped: CheckCurrent(); return;
        default: return;
        }
    }
    FrameId List() const {
        const FrameId view = FrameGetChild(m_frame, kPvpListChildView);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrameId Row(uint32_t id) const {
        const FrameId list = List();
        // A row's child id is its item or upgrade id, so no search is needed; 0 is the row for the
        // current item or for no upgrade.
        return list ? FrameGetChild(list, id) : 0;
    }

private:
    // Takes the record by value because out-of-range fields are corrected in it. A real change
    // rebuilds heading and rows and drops the selection without a notice, so the caller selects
    // again afterwards.
    void Setup(PvpListSetup s) {
        if (s.profession > 10) {
            LogReport(2, kSource, __LINE__, "list set-up names profession %u; taken as none", s.profession);
            s.profession = kPvpNoProfession;
        }
        if (s.slot > 8) {
            // kPvpNoSlot is a permitted value and is not logged; other slots above 8 are logged
            // and replaced by it.
            if (s.slot != kPvpNoSlot) LogReport(2, kSource, __LINE__, "list set-up names slot %u; taken as none", s.slot);
            s.slot = kPvpNoSlot;
        }
        // The same set-up again leaves rows and selection alone. An item list ignores the item
        // type here, since its filter works by page and slot.
        if (s.character == m_character && s.slot == m_slot && s.profession == m_profession &&
            (m_kind == kPvpListItems || s.itemType == m_itemType))
            return;
        m_character = s.character;
        m_slot = s.slot;
        m_profession = s.profession;
        m_itemType = s.itemType;
        m_page = s.page;
        Heading();
        // Reads the members stored above, so it must come after them.
        Fill();
        // An upgrade list gets its "no upgrade" row with id 0 only when no upgrade fits; Fill adds
        // a row 0 to item lists alone.
        if (m_kind == kPvpListUpgrades && m_rows == 0) {
            const PvpEntryCreate none{m_character, 0, 0, m_slot, m_kind};
            if (const FrameId list = List()) {
                CtlFrameListAddFrame(list, 0, 0, &PvpItemEntryProc, reinterpret_cast<intptr_t>(&none));
                ++m_rows;
            }
        }
        // Heading height and rows may have changed, and the layout is also what checks the counted
        // text reports.
        FrameInvalidateLayout(m_frame);
    }
    void Heading() {
        const FrameId heading = FrameGetChild(m_frame, kPvpListChildHeading);
        if (!heading) return;
        if (m_kind == kPvpListItems) {
            CtlTextSetText(heading, TextEncode(kItemsHeading));
            FrameShow(heading, 1);
            return;
        }
        // The heading names what the item type and mask unlock; when there is no such text, the
        // heading is hidden and OnLayout gives its room to the rows.
        const uint32_t text = GmGetItemUnlockText(m_itemType, m_mask);
        FrameShow(heading, text == kTextNoneId ? 0 : 1);
        CtlTextSetText(heading, TextEncodeParams(kUpgradesHeading, uint32_t(kTextParamCoded1), TextEncode(text),
                                                 uint32_t(kTextParamEnd)));
    }
    // Rebuilds the rows in a fixed order: clear the counts and selection, set the old rows aside,
    // offer each fitting id, destroy what was not taken, sort, and set the expected count last.
    void Fill() {
        // Zero while rows are being added, so a row that reports at once cannot start the scroll
        // timer against a half-built list.
        m_expected = 0;
        m_ready = 0;
        m_tableRows = 0;
        // Done while the old rows still exist, so that the selected one loses its highlight.
        Select(kPvpNoSelection, false);
        const FrameId list = List();
        if (!list) return;
        KeepRows(list);
        m_rows = 0;
        const PvpListLinks& L = PvpListL();
        if (m_kind == kPvpListItems) {
            const uint32_t worn = m_slot < kPvpNoSlot ? L.EquippedItem(m_character, m_slot) : 0;
            // Row 0 is made even when nothing is worn; CheckCurrent hides it if there is nothing
            // to offer.
            if (AddRow(list, PvpEntryCreate{m_character, 0, worn, m_slot, m_kind})) ++m_rows;
            CheckCurrent();
            // For a character other than the player's own, pages 3 and up offer the worn item
            // alone. The table is not read, and m_tableRows stays 0.
            if (m_page >= 3 && m_page < kPvpPages && m_character != L.OwnAgent()) {
                DropKeptRows();
                m_expected = m_rows;
                return;
            }
        }
        const PvpListSetup s{m_character, m_page, m_itemType, m_profession, m_slot};
        const uint32_t n = m_kind == kPvpListItems ? kPvpItemIds : kPvpUpgradeIds;
        // Id 0 is reserved for the special row, so the table is read from 1.
        for (uint32_t id = 1; id < n; ++id) {
            if (!PvpListMatches(m_kind, m_mask, s, id)) continue;
            if (AddRow(list, PvpEntryCreate{m_character, id, 0, m_slot, m_kind})) {
                ++m_rows;
                ++m_tableRows;
            }
        }
        // Before Sort, so that rows of the former set-up are neither sorted nor moved.
        DropKeptRows();
        Sort();
        // From here on CheckScroll may fire, once m_ready has reached this number.
        m_expected = m_rows;
    }
    // A rebuild keeps the rows of the ids it offers again (a row is four frames: making and
    // destroying a few hundred of them was most of a rebuild) and destroys the others.
    void KeepRows(FrameId list) {
        // Indexed by id; one size serves both kinds of list.
        m_kept.assign(kPvpUpgradeIds, 0);
        m_drop.clear();
        for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row)) {
            const auto* key = reinterpret_cast<const RowKey*>(FrameGetUserData(row));
            // The first row of an id is kept; a second one with the same id, or a row without a
            // usable key, is marked for destruction.
            if (key && key->id < kPvpUpgradeIds && !m_kept[key->id]) m_kept[key->id] = row;
            else m_drop.push_back(row);
        }
    }
    bool AddRow(FrameId list, const PvpEntryCreate& c) {
        if (const FrameId row = c.id < m_kept.size() ? m_kept[c.id] : 0) {
            // Taking the row out of the table saves it from DropKeptRows, which destroys whatever
            // is left there.
            m_kept[c.id] = 0;
            // The row reads the record during this call, so a temporary is good enough.
            FrameSend(row, kEntryMsgReuse, reinterpret_cast<intptr_t>(&c), 0);
            return true;
        }
        return CtlFrameListAddFrame(list, 0, c.id, &PvpItemEntryProc, reinterpret_cast<intptr_t>(&c)) != 0;
    }
    void DropKeptRows() {
        for (FrameId row : m_kept)
            if (row) m_drop.push_back(row);
        m_kept.clear();
        // Destroying starts after the walk over the list's children has ended, so that walk is not
        // disturbed; a frame that has gone in the meantime is passed over.
        for (FrameId row : m_drop)
            if (FrameIsValid(row)) FrameDestroy(row);
        m_drop.clear();
    }
    // The rows are ordered here rather than by the frame list's own sort: an item list of a few
    // hundred rows is re-ordered on every attribute change. Each row's key is read once; ids are
    // below 390, so the keys are put in id order by their ids, the item order is then two runs
    // (requirement met, the rest) after row 0 and the upgrade order a stable sort by lock and
    // sort key. Each row is then put at the end in its new order.
    void Sort() {
        const FrameId list = List();
        if (!list) return;
        const PvpListLinks& L = PvpListL();
        m_byId.assign(kPvpUpgradeIds, SortKey{0, 0, 0, 0, 0});
        // Each row is compared with the one before it in the present order. If no pair is wrong,
        // nothing is moved and no layout is asked for.
        bool sorted = true;
        const SortKey* previous = nullptr;
        for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row)) {
            const auto* key = reinterpret_cast<const RowKey*>(FrameGetUserData(row));
            // A row without a usable key is left out of the ordering and keeps no fixed place.
            if (!key || key->id >= kPvpUpgradeIds) continue;
            SortKey k{row, key->id, key->met, 0, 0};
            // Lock and sort key exist for upgrades only; they are read now, so a recent unlock
            // counts.
            if (m_kind == kPvpListUpgrades && key->id) {
                PvpUpgradeFields f{};
                L.Upgrade(key->id, &f);
                k.locked = PvpUpgradeIsLocked(key->id) ? 1 : 0;
                k.sortKey = f.sortKey;
            }
            m_byId[key->id] = k;
            if (previous && GoesAfter(m_kind, *previous, m_byId[key->id])) sorted = false;
            // The pointer stays valid because m_byId got its full size before the loop.
            previous = &m_byId[key->id];
        }
        if (sorted) return;
        m_order.clear();
        for (const SortKey& k : m_byId)
            if (k.row) m_order.push_back(k);
        if (m_kind == kPvpListItems) {
            // Row 0 is named explicitly because its met value is 0. Example: ids 0, 5 not met, 8
            // met, 9 met become 0, 8, 9, 5, each run still in id order.
            std::stable_partition(m_order.begin(), m_order.end(), [](const SortKey& k) { return k.id == 0 || k.met; });
        } else {
            // The arguments are swapped: a comes first when b goes after it. Example: 3 locked, 7
            // unlocked with sort key 20 and 9 unlocked with sort key 10 become 9, 7, 3.
            std::stable_sort(m_order.begin(), m_order.end(),
                             [](const SortKey& a, const SortKey& b) { return GoesAfter(kPvpListUpgrades, b, a); });
        }
        for (const SortKey& k : m_order) FrameSetOrder(k.row, 1, 0);
        FrameInvalidateLayout(list);
    }
    // Decides whether row 0 of an item list, the worn item, is visible. Example: on the player's
    // own character flags of 0x10000010 show it and 0x10000000 alone does not.
    void CheckCurrent() {
        if (m_kind != kPvpListItems || m_slot >= kPvpNoSlot) return;
        const FrameId list = List();
        // The notices may arrive before the first set-up has made row 0.
        if (!list || !FrameGetChild(list, 0)) return;
        const PvpListLinks& L = PvpListL();
        const uint32_t worn = L.EquippedItem(m_character, m_slot);
        // For another character on pages 3 and up the flags do not matter, because Fill offers
        // nothing but this row there.
        const bool show = worn && ((L.ItemFlags(worn) & kWornBoth) == kWornBoth ||
                                   (m_character != L.OwnAgent() && m_page >= 3 && m_page < kPvpPages));
        CtlFrameListShowFrame(list, 0, show ? 1 : 0);
    }
    void RefreshRows() {
        const FrameId list = List();
        if (!list) return;
        for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row))
            FrameSend(row, kPvpEntryMsgRefresh, 0, 0);
    }
    void CheckScroll() {
        if (m_expected == 0 || m_ready < m_expected) return;
        // Ends the waiting, so later layouts and reports do not start the timer again for the same
        // fill.
        m_expected = 0;
        FrameSetTimer(m_frame, kScrollTimer, kScrollDelay);
    }
    // Moves the highlight from the old row to the new one and stores the id. The id that ends up
    // selected can differ from the one asked for, so callers that need it must read it back or
    // follow the notice.
    void Select(uint32_t id, bool notify) {
        // Selecting the selected id again does nothing and gives no notice.
        if (id == m_selected) return;
        const FrameId list = List();
        if (const FrameId old = m_selected != kPvpNoSelection ? Row(m_selected) : 0)
            FrameSend(old, kPvpEntryMsgSelectedLook, 0, 0);
        if (id != kPvpNoSelection) {
            const FrameId row = Row(id);
            // A missing or hidden row is replaced by the first shown one, or by no selection if
            // none is shown. Example: asking for 0 while the worn item is hidden selects the first
            // item of the list.
            if (!row || !FrameIsShown(row)) {
                FrameId first = 0;
                uint32_t firstId = 0;
                if (list) CtlFrameListFindShownFrame(list, kCtlFrameListFindFirst, 0, &first, &firstId);
                id = first ? firstId : kPvpNoSelection;
                // The caller asked for something else, so the parent is told even when notify was
                // false.
                notify = true;
            }
            if (const FrameId shown = id != kPvpNoSelection ? Row(id) : 0) FrameSend(shown, kPvpEntryMsgSelectedLook, 1, 0);
        }
        // Stored before the notice, so a handler that asks for the selection gets the new id.
        m_selected = id;
        if (notify) FrameNotify(m_frame, kPvpListNotifySelected, intptr_t(id), 0);
    }

    uint32_t m_character = 0, m_page = kPvpNoPage, m_mask = 0, m_itemType = kPvpAnyItemType;
    // m_expected is the number of rows whose texts are awaited, 0 while none are; m_ready counts
    // the reports since the last fill.
    uint32_t m_expected = 0, m_profession = kPvpNoProfession, m_ready = 0, m_selected = kPvpNoSelection;
    uint32_t m_kind = kPvpListItems, m_slot = kPvpNoSlot, m_rows = 0, m_tableRows = 0;
    std::vector<SortKey> m_order, m_byId;
    // Working storage of one rebuild: both are empty again once DropKeptRows has run.
    std::vector<FrameId> m_kept, m_drop;
};

CPvpItemListFrame* ListOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<CPvpItemListFrame*>(*msg->instance) : nullptr;
}

} // namespace

// ---- Tables and rules ------------------------------------------------------------------------------

bool PvpPageHasItemType(uint32_t page, uint32_t type) {
    // 0xFF ends each page's types. The unused places behind it are zero-filled by the language and
    // would otherwise match type 0.
    static constexpr uint8_t kTypes[kPvpPages][6] = {
        {5, 15, 26, 32, 35, 0xFF}, {2, 22, 27, 28, 36, 0xFF}, {12, 24, 39, 0xFF}, {16, 0xFF},
        {7, 0xFF},                 {13, 0xFF},                {19, 0xFF},         {4, 0xFF},
    };
    if (page >= kPvpPages) return false;
    for (uint8_t t : kTypes[page]) {
        if (t == 0xFF) break;
        if (t == type) return true;
    }
    return false;
}

uint32_t PvpPageSlot(uint32_t page) {
    // Pages 0 and 1 share slot 0, so the slot alone does not tell them apart.
    static constexpr uint32_t kSlots[kPvpPages] = {0, 0, 1, 4, 2, 6, 3, 5};
    return page < kPvpPages ? kSlots[page] : kPvpNoSlot;
}

uint32_t PvpSlotDefaultItemType(uint32_t slot) {
    // Slots 2 to 6 each belong to a page with a single item type, for example slot 4 to page 3 and
    // type 16. Slots 0 and 1 take several types and get no default.
    switch (slot) {
    case 2: return 7;
    case 3: return 19;
    case 4: return 16;
    case 5: return 4;
    case 6: return 13;
    default: return kPvpAnyItemType;
    }
}

bool PvpUpgradeFitsItemType(uint32_t listType, uint32_t upgradeType) {
    // A list open to any type takes every upgrade, and an upgrade made for exactly this type fits
    // before the groups are asked.
    if (listType == kPvpAnyItemType || upgradeType == listType) return true;
    auto in = [](uint32_t t, std::initializer_list<uint32_t> set) { return std::find(set.begin(), set.end(), t) != set.end(); };
    // The higher upgrade types stand for groups of item types. Example: item type 27 takes upgrade
    // type 38 but not 41, while item type 26 takes 41 but not 38.
    if (in(listType, {2, 5, 15, 27, 32, 35, 36})) return in(upgradeType, {37, 38, 40});
    if (in(listType, {22, 26})) return in(upgradeType, {37, 40, 41});
    if (in(listType, {12, 24, 39})) return in(upgradeType, {39, 40});
    // These five are the types of the single-type pages; besides an exact match they take upgrades
    // of type 0.
    if (in(listType, {4, 7, 13, 16, 19})) return upgradeType == 0;
    return false;
}

// An id beyond the table, such as the "no selection" value, counts as locked, and the unlock bits
// are not asked for it.
bool PvpUpgradeIsLocked(uint32_t upgrade) { return upgrade >= kPvpUpgradeIds || !PvpListL().UpgradeUnlocked(upgrade); }

// Null brings the bound table back. The pointer is stored, not the table, so a replacement must
// live as long as it is in use.
void PvpListTestSetLinks(const PvpListLinks* links) { g_links = links ? links : &kBound; }
const PvpListLinks& PvpListL() { return *g_links; }

bool PvpListMatches(uint32_t kind, uint32_t mask, const PvpListSetup& s, uint32_t id) {
    const PvpListLinks& L = PvpListL();
    if (kind == kPvpListItems) {
        if (id == 0 || id >= kPvpItemIds) return false;
        PvpItemFields f{};
        L.Item(id, &f);
        // A definition without a profession fits everyone, and a set-up without one gets just
        // those. The page test at the end is what separates pages 0 and 1, which share a slot.
        return f.available && f.contentBit < 32 && HasContent(f.contentBit) && (f.categoryMask & mask) &&
               (f.profession == kPvpNoProfession || f.profession == s.profession) &&
               L.TypeEquipSlot(f.type) == s.slot && PvpPageHasItemType(s.page, f.type);
    }
    if (id == 0 || id >= kPvpUpgradeIds) return false;
    PvpUpgradeFields f{};
    L.Upgrade(id, &f);
    // Upgrades have no slot or page of their own; they are matched by item type, and hidden ones
    // are left out.
    return f.available && f.contentBit < 32 && HasContent(f.contentBit) && !f.hidden && (f.categoryMask & mask) &&
           (f.profession == kPvpNoProfession || f.profession == s.profession) && PvpUpgradeFitsItemType(s.itemType, f.type);
}

bool PvpItemRequirementMet(uint32_t agent, uint32_t id) {
    if (id == 0 || id >= kPvpItemIds) return false;
    PvpItemFields f{};
    PvpListL().Item(id, &f);
    // An item without a requirement answers false too, and so sorts and is coloured with those not
    // met. Example: a required value of 9 is met at 9 and missed at 8.
    return f.hasRequirement && PvpListL().Attribute(agent, f.attribute) >= f.value;
}

// Finds the texts of a row; name must not be null, description may be. An id beyond its table
// leaves both null, which Colour shows as empty.
void PvpEntryTexts(uint32_t kind, uint32_t id, uint32_t equippedItem, CodedString* name, CodedString* description) {
    *name = nullptr;
    if (description) *description = nullptr;
    const PvpListLinks& L = PvpListL();
    // A local one, so the text readers get a valid address even when the caller wants no
    // description.
    CodedString d = nullptr;
    if (id != 0) {
        if (kind == kPvpListItems && id < kPvpItemIds) L.ItemTexts(id, name, &d);
        else if (kind == kPvpListUpgrades && id < kPvpUpgradeIds) L.UpgradeTexts(id, name, &d);
    } else if (kind == kPvpListItems && equippedItem) {
        // Id 0 in an item list means the worn item; with nothing worn, or in an upgrade list, the
        // "no upgrade" text below is used instead.
        L.EquippedTexts(equippedItem, name, &d);
    } else {
        *name = TextEncode(kNoUpgradeText);
    }
    if (description) *description = d;
}

intptr_t PvpItemListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            *t->baseProc = &UiPanelProc;
            // The flag is added to those already set, and only if the caller asks for flags.
            if (t->baseFlags) *t->baseFlags |= kUiPanelOnBackground;
        }
        return 0;
    case kUiAttribEntry:
    case kUiItemEquipped:
    case kUiItemRemoved:
    case kUiItemUnequipped:
    case kUiAcctPvpUnlocked:
        // A notice that arrives while the frame has no list object is dropped.
        if (CPvpItemListFrame* list = ListOf(msg)) list->OnNotice(msg->code);
        return 0;
    default: break;
    }
    // The range test relies on the list's message codes being consecutive, from Selected as the
    // lowest to Refresh as the highest.
    if (msg->code >= kPvpListMsgSelected && msg->code <= kPvpListMsgRefresh) {
        CPvpItemListFrame* list = ListOf(msg);
        return list ? list->Control(msg->code, wparam) : 0;
    }
    return UiCtlInstanceProc<CPvpItemListFrame>(msg, wparam, lparam);
}

intptr_t PvpItemEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiAcctPvpUnlocked:
    case kUiItemEquipped:
    case kUiItemRemoved:
    case kUiItemUnequipped:
        // The record goes along because the row compares its character, item and slot.
        if (CPvpItemEntryFrame* row = EntryOf(msg)) row->OnNotice(msg->code, reinterpret_cast<const uint32_t*>(wparam));
        return 0;
    default: break;
    }
    if (msg->code == kFrameMsgCreated) {
        // The base handling of the created message runs first; only then are the row's own text
        // slots filled, and its result is still what is returned.
        const intptr_t r = UiCtlInstanceProc<CPvpItemEntryFrame>(msg, wparam, lparam);
        if (CPvpItemEntryFrame* row = EntryOf(msg)) row->SlotTexts();
        return r;
    }
    if (msg->code == kEntryMsgReadSlot) {
        // The text is copied into the caller's string, so it outlives a later change of the row.
        if (CPvpItemEntryFrame* row = EntryOf(msg); row && lparam) *reinterpret_cast<std::wstring*>(lparam) = row->SlotText(uint32_t(wparam));
        return 0;
    }
    if (msg->code == kEntryMsgReuse) {
        if (CPvpItemEntryFrame* row = EntryOf(msg); row && wparam) row->Reuse(*reinterpret_cast<const PvpEntryCreate*>(wparam));
        return 0;
    }
    if (msg->code == kEntryMsgRead) {
        if (CPvpItemEntryFrame* row = EntryOf(msg); row && wparam) *reinterpret_cast<PvpEntryLook*>(wparam) = row->Look();
        return 0;
    }
    // Like the list's codes, the row's public codes must stay consecutive between Id and Refresh.
    if (msg->code >= kPvpEntryMsgId && msg->code <= kPvpEntryMsgRefresh) {
        CPvpItemEntryFrame* row = EntryOf(msg);
        return row ? row->Control(msg->code, wparam) : 0;
    }
    return UiCtlInstanceProc<CPvpItemEntryFrame>(msg, wparam, lparam);
}

// Writes at most max rows in display order but returns the full count, hidden rows included. A
// null out can be used to learn the count; a result above max means that rows were left out.
uint32_t PvpListRows(FrameId list, PvpListRow* out, uint32_t max) {
    const FrameId view = FrameGetChild(list, kPvpListChildView);
    const FrameId rows = view ? CtlViewGetContent(view) : 0;
    uint32_t n = 0;
    for (FrameId row = rows ? FrameGetFirstChild(rows) : 0; row; row = FrameGetNextChild(row)) {
        if (n < max && out) out[n] = PvpListRow{uint32_t(FrameSend(row, kPvpEntryMsgId, 0, 0)), FrameIsShown(row) != 0};
        ++n;
    }
    return n;
}

FrameId PvpListRowFrame(FrameId list, uint32_t id) {
    const FrameId view = FrameGetChild(list, kPvpListChildView);
    const FrameId rows = view ? CtlViewGetContent(view) : 0;
    return rows ? FrameGetChild(rows, id) : 0;
}

PvpEntryLook PvpEntryRead(FrameId row) {
    PvpEntryLook look{};
    // Set beforehand so that a frame that does not answer can be told from row 0.
    look.id = kPvpNoSelection;
    FrameSend(row, kEntryMsgRead, reinterpret_cast<intptr_t>(&look), 0);
    return look;
}

std::wstring PvpEntrySlotText(FrameId row, uint32_t slot) {
    // Stays empty when the row gives no answer or its text has not been decoded yet.
    std::wstring text;
    FrameSend(row, kEntryMsgReadSlot, intptr_t(slot), reinterpret_cast<intptr_t>(&text));
    return text;
}
