// PvpItemCreate: see PvpItemCreate.h.
#include "Ui/Inventory/PvpItemCreate.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Inventory/InvTest.h"
#include "Ui/Inventory/PvpItemList.h"
#include "Ui/Skill/GmCtlColorPick.h"
#include "Ui/Social/GmPosseRoster.h"

#include <algorithm>

namespace {

// Runs a window in which a character from the roster gets an item assembled from a base item, up
// to three upgrades and a colour. The window asks for the character's stored equipment, and once
// both the unlock list and that record are there, each page loads its lists from them. Selections
// travel up from the lists through the page and the page control to the window, which refreshes
// its buttons. Creating reads the choice of the current page, checks the worn item and sends the
// request, after which the button stays disabled until an equipment record arrives. Game data is
// reached mostly through two replaceable link tables.
const char kSource[] = "PvpItemCreate";

constexpr uint32_t kTextCreate = 50505, kTextEquip = 50504, kTextHeroEquips = 70165, kTextPageTitle = 50506;
constexpr uint32_t kTextInfoTitle = 70164, kTextOk = 23, kTextConfirmTitle = 55532, kTextCancel = 26;
constexpr uint32_t kConfirmStyle = 0x254030, kInfoStyle = 0x288030;
constexpr uint32_t kDialogConfirmed = 11, kDialogClosed = 10;
// Sent as equip byte and slot when the new item is not to be put on.
constexpr uint32_t kUnequipped = 255, kNoUpgradeSlot = 9;
// Position matters: list i filters by kPvpUpgradeMasks[i] and fills upgrades[i] of the page's
// choice.
constexpr uint32_t kUpgradeLists[3] = {kPvpPageChildUpgradeA, kPvpPageChildUpgradeB, kPvpPageChildUpgradeC};

uint32_t BoundItemType(uint32_t item) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    return look ? look->type : kPvpAnyItemType;
}

const PvpCreateLinks kBound = {
    .PlayerFlag11 = &CharCliGetControlledPlayerFlag11,
    .UnlocksReady = &AcctCliIsPvpUpgradeListReceived,
    .RequestEquipment = &ItemCliRequestEquipmentRecord,
    .HasEquipment = &ItemCliHasEquipmentRecord,
    .GetEquipment = &ItemCliGetEquipmentRecord,
    .ItemType = &BoundItemType,
    .Profession = &PvpAgentProfession,
    .RequestItem = &ItemCliRequestPvpItem,
};
// Never null, since PvpCreateTestSetLinks puts kBound back when given null; PvpCreateL
// dereferences it unchecked.
const PvpCreateLinks* g_links = &kBound;

uint32_t DefType(uint32_t id) {
    // Id 0 and ids past the table are turned away before the lookup and count as any type.
    if (id == 0 || id >= kPvpItemIds) return kPvpAnyItemType;
    PvpItemFields f{};
    PvpListL().Item(id, &f);
    return f.type;
}

uint32_t ListSelection(FrameId list) {
    return list ? uint32_t(FrameSend(list, kPvpListMsgSelected, 0, 0)) : kPvpNoSelection;
}

// ---- Page -------------------------------------------------------------------------------------

class CPvpItemPageFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to a slot that holds the address of the create record. Without a
        // record the page keeps character 0 and kPvpNoPage.
        const auto* c = argument ? reinterpret_cast<const PvpPageCreate*>(*reinterpret_cast<const intptr_t*>(argument))
                                 : nullptr;
        if (c) {
            m_character = c->character;
            m_page = c->page < kPvpPages ? c->page : kPvpNoPage;
        }
        if (const FrameId t = FrameCreate(m_frame, 0, kPvpPageChildTitle, &CtlTextProc, 0, L"TxtTitle"))
            CtlTextSetText(t, TextEncode(kTextPageTitle));
        const PvpListCreate items{m_character, 0xFFFFFFFFu, kPvpListItems};
        if (const FrameId l = FrameCreate(m_frame, 0, kPvpPageChildItems, &PvpItemListProc, reinterpret_cast<intptr_t>(&items),
                                          L"ListItems"))
            FrameSetLayer(l, 1);
        for (uint32_t i = 0; i < 3; ++i) {
            // Each record lives for one pass of the loop, so the list procedure must take what it
            // needs from it during FrameCreate.
            const PvpListCreate u{m_character, kPvpUpgradeMasks[i], kPvpListUpgrades};
            FrameCreate(m_frame, 0, kUpgradeLists[i], &PvpItemListProc, reinterpret_cast<intptr_t>(&u), L"ListUpgrades");
        }
        const GmCtlColorPickCreate pick{kPvpColours, kGmColorPickItemColours, 0, kPvpColourCount, 1, kGmColorPickNone};
        FrameCreate(m_frame, 0, kPvpPageChildColour, &GmCtlColorPickProc, reinterpret_cast<intptr_t>(&pick), L"Colours");
        // Comes last because it shows or hides the colour picker, which must exist by then.
        SetCharacter(m_character);
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->code != 6) return;
        switch (n->childId) {
        case kPvpPageChildColour: FrameNotify(m_frame, kPvpPageNotifyColour, n->wparam, 0); break;
        case kPvpPageChildItems: {
            const uint32_t id = uint32_t(n->wparam);
            // Row 0 and an empty selection are consumed here without rebuilding the upgrade lists
            // or telling the window.
            if (id == 0 || id == kPvpNoSelection) break;
            const uint32_t type = DefType(id);
            // The slot comes from the item's type, not from the page. The upgrade lists are
            // rebuilt before the window is told, so that when it asks for the choice it reads the
            // new lists.
            SetupUpgrades(type, PvpListL().TypeEquipSlot(type), nullptr, 0);
            FrameNotify(m_frame, kPvpPageNotifyChanged, 0, 0);
            break;
        }
        case kPvpPageChildUpgradeA:
        case kPvpPageChildUpgradeB:
        case kPvpPageChildUpgradeC: FrameNotify(m_frame, kPvpPageNotifyChanged, 0, 0); break;
        default: return;
        }
        n->result = 1;
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float font = FrameGetFontHeight(m_frame), w = rec->clientWidth;
        float top = rec->clientHeight;
        if (const FrameId t = FrameGetChild(m_frame, kPvpPageChildTitle)) {
            const FrameSize s = FrameCalcSize(t, FrameSize{w, 0});
            FrameSetRect(t, FramePoint{0, top - s.h}, FrameSize{w, s.h});
            top -= s.h + font;
        }
        uint32_t shown = 0;
        // Counted with the same shown test as the placing loop below, so the columns computed here
        // match the lists placed there.
        for (uint32_t id : kUpgradeLists)
            if (FrameIsShown(FrameGetChild(m_frame, id))) ++shown;
        const FrameId pick = FrameGetChild(m_frame, kPvpPageChildColour);
        const bool pickShown = pick && FrameIsShown(pick);
        const FrameSize pickSize = pickShown ? FrameCalcSize(pick, FrameSize{w, 0}) : FrameSize{0, 0};
        // Half of the height left after one gap. With top 210 and font 10, upper is 100: the item
        // list covers y 110 to 210 and the upgrade lists y 0 to 100.
        const float upper = std::max(0.0f, (top - font) / 2);
        // All three upgrade lists shown: the item list shares the lower row with them.
        const uint32_t columns = shown == 3 ? 4 : std::max(shown, 1u);
        // With w 430 and font 10, two shown lists get (430 - 10) / 2 = 210 each. Three make four
        // columns of (430 - 30) / 4 = 100, the item list at x 0 and the upgrades at 110, 220 and
        // 330. With none shown the count is held at 1, which avoids a division by zero.
        const float columnWidth = std::max(0.0f, (w - font * float(columns - 1)) / float(columns));
        const FrameId items = FrameGetChild(m_frame, kPvpPageChildItems);
        if (shown == 3) {
            if (items) FrameSetRect(items, FramePoint{0, 0}, FrameSize{columnWidth, std::max(0.0f, top - pickSize.h)});
        } else if (items) {
            FrameSetRect(items, FramePoint{0, top - upper}, FrameSize{std::max(0.0f, w - (pickShown ? pickSize.w + font : 0)), upper});
        }
        if (pickShown) FrameSetRect(pick, FramePoint{w - pickSize.w, top - pickSize.h}, pickSize);
        float x = shown == 3 ? columnWidth + font : 0;
        const float h = shown == 3 ? std::max(0.0f, top - pickSize.h - (pickShown ? font : 0)) : upper;
        for (uint32_t id : kUpgradeLists) {
            const FrameId l = FrameGetChild(m_frame, id);
            // A hidden list takes no column, because x advances only past lists that were placed.
            if (!l || !FrameIsShown(l)) continue;
            FrameSetRect(l, FramePoint{x, 0}, FrameSize{columnWidth, h});
            x += columnWidth + font;
        }
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kPvpPageMsgLoad: Load(); return 0;
        case kPvpPageMsgChoice:
            if (auto* c = reinterpret_cast<PvpPageChoice*>(wparam)) Choice(c);
            return 0;
        case kPvpPageMsgCharacter: SetCharacter(uint32_t(wparam)); return 0;
        case kPvpPageMsgColour: {
            // An index outside the palette clears the selection.
            const uint32_t selected = uint32_t(wparam) < kPvpColourCount ? uint32_t(wparam) : kGmColorPickNone;
            const GmCtlColorPickValues v{kPvpColours, selected};
            if (const FrameId pick = FrameGetChild(m_frame, kPvpPageChildColour))
                FrameSend(pick, 72, reinterpret_cast<intptr_t>(&v), 0);
            return 0;
        }
        default: return 0;
        }
    }

private:
    void SetCharacter(uint32_t c) {
        m_character = c;
        m_profession = PvpCreateL().Profession(c);
        // With an unknown profession the new character is kept, but the picker stays as it was.
        if (m_profession == kPvpNoProfession) return;
        const bool own = c != 0 && c == PvpListL().OwnAgent();
        // Pages 0 to 2 offer the colour for any character, higher pages only for the player's own
        // agent. Page 3 hides it for professions 6 and 9 even then.
        const bool show = (own || m_page <= 2) && !(m_page == 3 && (m_profession == 6 || m_profession == 9));
        if (const FrameId pick = FrameGetChild(m_frame, kPvpPageChildColour)) FrameShow(pick, show ? 1 : 0);
        FrameInvalidateLayout(m_frame);
    }
    PvpListSetup SetupFor(uint32_t type, uint32_t slot) const {
        return PvpListSetup{m_character, m_page, type, m_profession, slot};
    }
    void Load() {
        // Read again on each load, because SetupFor passes m_profession on to the lists and it may
        // have been unknown when the character was set.
        m_profession = PvpCreateL().Profession(m_character);
        if (m_profession == kPvpNoProfession) return;
        const uint32_t slot = PvpPageSlot(m_page);
        const PvpListSetup items = SetupFor(kPvpAnyItemType, slot);
        const FrameId list = FrameGetChild(m_frame, kPvpPageChildItems);
        // The rows are set up before anything is selected; the selection at the end of this method
        // works on these rows.
        if (list) FrameSend(list, kPvpListMsgSetup, reinterpret_cast<intptr_t>(&items), 0);
        ItemEquipmentRecord record{};
        ItemEquipmentEntry entries[7];
        uint32_t n = 0;
        // Without a stored record n stays 0, no entry is found and the upgrade lists are not
        // touched by this load.
        if (PvpCreateL().GetEquipment(m_character, &record)) n = PvpStoredEntries(record, entries);
        const ItemEquipmentEntry* entry = nullptr;
        // Takes the first entry for the page's slot. The type test tells pages apart when they
        // share a slot, while an entry with item number 0 matches on the slot alone.
        for (uint32_t i = 0; i < n && !entry; ++i)
            if (entries[i].slot == slot && (entries[i].itemNumber == 0 || PvpPageHasItemType(m_page, DefType(entries[i].itemNumber))))
                entry = &entries[i];
        if (entry) {
            // An entry without an item number can still carry upgrades, so the slot's default type
            // decides which ones are offered.
            const uint32_t type = entry->itemNumber ? DefType(entry->itemNumber) : PvpSlotDefaultItemType(slot);
            SetupUpgrades(type, slot, entry->upgrades, entry->upgradeCount);
        }
        const PvpListLinks& L = PvpListL();
        const uint32_t worn = slot < kPvpNoSlot ? L.EquippedItem(m_character, slot) : 0;
        // Both flags must be set on the worn item. In that case the stored item number is passed
        // over and row 0 is preferred.
        const bool keepWorn = worn && (L.ItemFlags(worn) & (kPvpItemPvpFlag | kPvpItemKeepFlag)) == (kPvpItemPvpFlag | kPvpItemKeepFlag);
        // Nothing to select: the current-item row when it is shown, else no row at all (the list
        // would otherwise fall back to its first row and the page would start with an item chosen).
        uint32_t select = !entry || keepWorn ? 0 : entry->itemNumber;
        if (select == 0 && !(list && FrameIsShown(PvpListRowFrame(list, 0)))) select = kPvpNoSelection;
        if (list) FrameSend(list, kPvpListMsgSelect, intptr_t(select), 0);
    }
    void SetupUpgrades(uint32_t type, uint32_t slot, const uint32_t* preselected, uint32_t count) {
        const PvpListSetup s = SetupFor(type, slot);
        for (uint32_t i = 0; i < 3; ++i) {
            const FrameId l = FrameGetChild(m_frame, kUpgradeLists[i]);
            if (!l) continue;
            // Shown first, because the list may have been hidden for the previous type; it is
            // hidden again below if this setup yields no rows.
            FrameShow(l, 1);
            FrameSend(l, kPvpListMsgSetup, reinterpret_cast<intptr_t>(&s), 0);
            bool selected = false;
            // The first valid stored upgrade whose category fits this list's mask wins, whatever
            // its position in the entry. With count 0 the null pointer is never read.
            for (uint32_t k = 0; k < count && !selected; ++k) {
                const uint32_t u = preselected[k];
                if (u == 0 || u >= kPvpUpgradeIds) continue;
                PvpUpgradeFields f{};
                PvpListL().Upgrade(u, &f);
                if (!(f.categoryMask & kPvpUpgradeMasks[i])) continue;
                FrameSend(l, kPvpListMsgSelect, intptr_t(u), 0);
                selected = true;
            }
            // Falls back to row 0 only when neither a stored upgrade nor the setup itself left a
            // row selected.
            if (!selected && ListSelection(l) == kPvpNoSelection) FrameSend(l, kPvpListMsgSelect, 0, 0);
            if (!FrameSend(l, kPvpListMsgHasRows, 0, 0)) FrameShow(l, 0);
        }
        // The number of visible lists decides the columns in OnLayout, so the page must be laid
        // out again.
        FrameInvalidateLayout(m_frame);
    }
    void Choice(PvpPageChoice* c) const {
        *c = PvpPageChoice{};
        const uint32_t item = ListSelection(FrameGetChild(m_frame, kPvpPageChildItems));
        // In a choice 0 stands for nothing chosen, so the list's own marker is translated here and
        // for the upgrades below.
        c->item = item == kPvpNoSelection ? 0 : item;
        for (uint32_t i = 0; i < 3; ++i) {
            const FrameId l = FrameGetChild(m_frame, kUpgradeLists[i]);
            // A hidden list counts as no upgrade, whatever row it may still have selected.
            const uint32_t u = l && FrameIsShown(l) ? ListSelection(l) : 0;
            c->upgrades[i] = u == kPvpNoSelection ? 0 : u;
        }
        const FrameId pick = FrameGetChild(m_frame, kPvpPageChildColour);
        if (pick && FrameIsShown(pick)) {
            uint32_t index = kGmColorPickNone;
            FrameSend(pick, 70, reinterpret_cast<intptr_t>(&index), 0);
            // The choice carries the palette entry, whereas the colour messages between pages
            // carry the index. A picker that leaves index untouched gives colour 0.
            c->colour = index < kPvpColourCount ? kPvpColours[index] : 0;
        }
    }

    uint32_t m_character = 0, m_page = kPvpNoPage, m_profession = kPvpNoProfession;
};

CPvpItemPageFrame* PageOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<CPvpItemPageFrame*>(*msg->instance) : nullptr;
}

// ---- Window -----------------------------------------------------------------------------------

class CPvpItemCreateFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        // Leaves the window without children. Made() then stays false, which makes the
        // notification, layout and notice handlers return at once.
        if (!PvpCreateL().PlayerFlag11()) return;
        FrameCreate(m_frame, 0, kPvpCreateChildRoster, &GmPosseRosterProc, 0, L"Roster");
        if (const FrameId roster = FrameGetChild(m_frame, kPvpCreateChildRoster)) FrameSetLayer(roster, 1);
        // The character is read from the roster, so the roster has to be created before this.
        const uint32_t c = Character();
        Request(c);
        if (const FrameId pages = FrameCreate(m_frame, 0, kPvpCreateChildPages, &UiPageSkinProc, 0, L"Pages")) {
            for (uint32_t p = 0; p < kPvpPages; ++p) {
                const PvpPageCreate arg{c, p};
                // The page id is the loop index, which is what lets Page(p) find a page by number
                // later.
                CtlPageAddPage(pages, TextEncode(kPvpPageTabTexts[p]), 0, int32_t(p), &PvpItemPageProc,
                               reinterpret_cast<intptr_t>(&arg));
            }
        }
        // Starts disabled; UpdateCreate enables it once the unlock list and the character's
        // equipment are both there.
        if (const FrameId b = FrameCreate(m_frame, 0, kPvpCreateChildCreate, &UiCtlBtnProc,
                                          reinterpret_cast<intptr_t>(TextEncode(kTextCreate)), L"BtnCreate"))
            FrameEnable(b, 0);
        if (const FrameId e = FrameCreate(m_frame, kCtlBtnStyleToggle, kPvpCreateChildEquip, &UiCtlBtnProc,
                                          reinterpret_cast<intptr_t>(TextEncode(kTextEquip)), L"CheckEquip")) {
            FrameSend(e, 71, 1, 0);
            FrameEnable(e, c != 0 && c == PvpListL().OwnAgent() ? 1 : 0);
        }
        if (const FrameId t = FrameCreate(m_frame, 0, kPvpCreateChildHeroText, &CtlTextProc, 0, L"TxtHeroEquips")) {
            CtlTextSetText(t, TextEncode(kTextHeroEquips));
            FrameShow(t, 0);
        }
        FrameSubscribe(m_frame, kUiAcctPvpListDone);
        FrameSubscribe(m_frame, kUiItemEquipmentRecord);
        // The unlock list may have arrived before this window existed, in which case its notice
        // cannot be waited for.
        if (PvpCreateL().UnlocksReady()) UnlocksReady();
        ChoosePage();
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || !Made()) return;
        switch (n->childId) {
        case kPvpCreateChildRoster:
            if (n->code != 6) return;
            CharacterChanged(uint32_t(n->wparam));
            break;
        case kPvpCreateChildCreate:
            if (n->code != 6) return;
            Create(false);
            break;
        case kPvpCreateChildEquip:
            if (n->code != 6) return;
            UpdateCreate();
            break;
        case kPvpCreateChildPages:
            // Code 7 wraps a notification raised by a page; p->code is the page's own code and
            // p->pageId tells which page sent it.
            if (n->code == 7) {
                const auto* p = reinterpret_cast<const CtlPageNotice*>(n->wparam);
                if (!p) return;
                if (p->code == kPvpPageNotifyColour) {
                    // Only the current page passes its colour to the others. This also stops an
                    // echo if another page's picker reports the value it has just been sent.
                    if (uint32_t(p->pageId) == CurrentPage()) {
                        for (uint32_t q = 0; q < kPvpPages; ++q)
                            if (q != uint32_t(p->pageId)) FrameSend(Page(q), kPvpPageMsgColour, p->argument, 0);
                    }
                } else if (p->code == kPvpPageNotifyChanged) {
                    UpdateEquip();
                    UpdateCreate();
                }
            } else if (n->code == 6) {
                UpdateEquip();
                UpdateCreate();
            } else {
                return;
            }
            break;
        case kPvpCreateChildInfo:
            if (n->code != kDialogClosed) return;
            UpdateCreate();
            break;
        case kPvpCreateChildConfirm:
            if (n->code != kDialogConfirmed) return;
            // Passing true skips the worn-item checks; otherwise the same question would come up
            // again.
            Create(true);
            break;
        default: return;
        }
        n->result = 1;
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec || !Made()) return;
        const float font = FrameGetFontHeight(m_frame), w = rec->clientWidth;
        float top = rec->clientHeight;
        if (const FrameId roster = FrameGetChild(m_frame, kPvpCreateChildRoster)) {
            const FrameSize s = FrameCalcSize(roster, FrameSize{w, 0});
            FrameSetRect(roster, FramePoint{0, top - s.h}, FrameSize{w, s.h});
            top -= s.h + font / 2;
        }
        float bottom = 0;
        if (const FrameId b = FrameGetChild(m_frame, kPvpCreateChildCreate)) {
            const FrameSize s = FrameCalcSize(b, FrameSize{120, 0});
            // The button is 120 wide at the right edge. With w 400 and font 10 it starts at x 280,
            // and the control on the left gets 400 - 120 - 10 = 270.
            FrameSetRect(b, FramePoint{std::max(0.0f, w - 120), 0}, FrameSize{120, s.h});
            bottom = std::max(bottom, s.h);
        }
        const FrameId equip = FrameGetChild(m_frame, kPvpCreateChildEquip);
        const FrameId text = FrameGetChild(m_frame, kPvpCreateChildHeroText);
        // The equip toggle and the hero text share one place; UpdateEquip shows one and hides the
        // other.
        const FrameId left = equip && FrameIsShown(equip) ? equip : text;
        if (left) {
            const FrameSize s = FrameCalcSize(left, FrameSize{std::max(0.0f, w - 120 - font), 0});
            FrameSetRect(left, FramePoint{0, 0}, FrameSize{std::max(0.0f, w - 120 - font), s.h});
            bottom = std::max(bottom, s.h);
        }
        // The pages fill what remains between the roster and the taller of the two bottom
        // controls.
        if (const FrameId pages = FrameGetChild(m_frame, kPvpCreateChildPages))
            FrameSetRect(pages, FramePoint{0, bottom + font / 2}, FrameSize{w, std::max(0.0f, top - bottom - font / 2)});
    }
    void OnNotice(uint32_t code, const uint32_t* r) {
        if (!Made()) return;
        if (code == kUiAcctPvpListDone) {
            UnlocksReady();
            return;
        }
        if (code != kUiItemEquipmentRecord) return;
        // Only the answer for the agent asked about last ends the outstanding request.
        if (r && r[0] == m_pending) m_pending = 0;
        // Any equipment record ends the wait after a creation, whichever agent it is for.
        m_sent = false;
        // Records that arrive before the unlock list load nothing here; UnlocksReady catches up
        // when the list comes.
        if (!m_ready) return;
        LoadPages();
        UpdateCreate();
        UpdateEquip();
    }

private:
    bool Made() const { return FrameGetChild(m_frame, kPvpCreateChildPages) != 0; }
    uint32_t Character() const {
        uint32_t c = 0;
        if (const FrameId roster = FrameGetChild(m_frame, kPvpCreateChildRoster))
            FrameSend(roster, 70, reinterpret_cast<intptr_t>(&c), 0);
        return c;
    }
    FrameId Page(uint32_t p) const {
        const FrameId pages = FrameGetChild(m_frame, kPvpCreateChildPages);
        return pages ? FrameGetChild(pages, p) : 0;
    }
    uint32_t CurrentPage() const {
        int32_t page = -1;
        if (const FrameId pages = FrameGetChild(m_frame, kPvpCreateChildPages))
            FrameSend(pages, 73, 0, reinterpret_cast<intptr_t>(&page));
        return page >= 0 ? uint32_t(page) : kPvpNoPage;
    }
    // Asks for a character's stored equipment unless an answer for it is still outstanding.
    void Request(uint32_t c) {
        if (c == 0 || c == m_pending) return;
        // Remembered only when the request went out, so a failed one can be repeated. If B is
        // asked for while A is outstanding, m_pending becomes B and A's late answer leaves it
        // alone.
        if (PvpCreateL().RequestEquipment(c)) m_pending = c;
        else LogReport(2, kSource, __LINE__, "the stored equipment of agent %u could not be asked for", c);
    }
    void LoadPages() {
        for (uint32_t p = 0; p < kPvpPages; ++p)
            if (const FrameId page = Page(p)) FrameSend(page, kPvpPageMsgLoad, 0, 0);
    }
    void UnlocksReady() {
        m_ready = true;
        const uint32_t c = Character();
        // If the character's record is not there yet, its notice does the loading, so the two
        // answers may arrive in either order.
        if (c && PvpCreateL().HasEquipment(c)) {
            LoadPages();
            UpdateCreate();
        }
    }
    // The pages take the new character at once, but their lists are reloaded only when an
    // equipment record arrives. UpdateEquip runs once more through the page notification if
    // choosing the page makes the control report a change.
    void CharacterChanged(uint32_t c) {
        Request(c);
        for (uint32_t p = 0; p < kPvpPages; ++p)
            if (const FrameId page = Page(p)) FrameSend(page, kPvpPageMsgCharacter, intptr_t(c), 0);
        UpdateEquip();
        ChoosePage();
        UpdateCreate();
    }
    void ChoosePage() {
        const FrameId pages = FrameGetChild(m_frame, kPvpCreateChildPages);
        if (pages) FrameSend(pages, 77, intptr_t(PvpFirstPage(Character())), 0);
    }
    PvpPageChoice CurrentChoice() const {
        // Without a current page the default choice stands, which callers treat as no item.
        PvpPageChoice c{};
        if (const FrameId page = Page(CurrentPage())) FrameSend(page, kPvpPageMsgChoice, reinterpret_cast<intptr_t>(&c), 0);
        return c;
    }
    void UpdateEquip() {
        const uint32_t c = Character();
        // The toggle is shown only for the player's own agent with an item chosen; in every other
        // case the hero text takes its place. Whether the toggle is enabled depends on the agent
        // alone.
        const bool own = c != 0 && c == PvpListL().OwnAgent() && CurrentChoice().item != 0;
        if (const FrameId e = FrameGetChild(m_frame, kPvpCreateChildEquip)) {
            FrameShow(e, own ? 1 : 0);
            FrameEnable(e, c != 0 && c == PvpListL().OwnAgent() ? 1 : 0);
        }
        if (const FrameId t = FrameGetChild(m_frame, kPvpCreateChildHeroText)) FrameShow(t, own ? 0 : 1);
        FrameInvalidateLayout(m_frame);
    }
    void UpdateCreate() {
        const uint32_t c = Character();
        // Needs the unlock list, a character, that character's stored equipment and no creation
        // still waiting for its answer.
        const bool on = m_ready && c && PvpCreateL().HasEquipment(c) && !m_sent;
        if (const FrameId b = FrameGetChild(m_frame, kPvpCreateChildCreate)) FrameEnable(b, on ? 1 : 0);
    }
    FrameId Dialog(uint32_t id, uint32_t style, uint32_t title) {
        // An older dialog under the same id is destroyed first, so repeated clicks do not pile up
        // dialogs.
        if (const FrameId old = FrameGetChild(m_frame, id)) FrameDestroy(old);
        const CodedString text = TextEncode(title);
        const FrameId d = FrameCreate(m_frame, style, id, &DlgMsgProc, reinterpret_cast<intptr_t>(&text), nullptr);
        if (d) FramePushProc(d, &UiCtlDlgProc, 0);
        return d;
    }
    void Create(bool confirmed) {
        const uint32_t p = CurrentPage();
        const PvpPageChoice choice = CurrentChoice();
        const uint32_t c = Character();
        if (!c) return;
        const FrameId equip = FrameGetChild(m_frame, kPvpCreateChildEquip);
        uint32_t checked = 0;
        if (equip) FrameSend(equip, 72, 0, reinterpret_cast<intptr_t>(&checked));
        uint32_t slot = kNoUpgradeSlot, equipByte = kUnequipped;
        // A hidden toggle counts as a wish to equip: it is hidden for other characters and when no
        // item is chosen. Only a visible, unchecked toggle leaves the slot and equip byte at their
        // unequipped values.
        if (!equip || !FrameIsShown(equip) || checked) {
            slot = PvpPageSlot(p);
            equipByte = 0;
            // After a confirmation worn is 0, which skips both checks below.
            const uint32_t worn = !confirmed && slot < kPvpNoSlot ? PvpListL().EquippedItem(c, slot) : 0;
            if (worn) {
                const uint32_t flags = PvpListL().ItemFlags(worn);
                // The worn item lacks the PvP flag, so nothing is sent until the dialog is
                // confirmed and calls Create(true).
                if (!(flags & kPvpItemPvpFlag)) {
                    if (const FrameId d = Dialog(kPvpCreateChildConfirm, kConfirmStyle, kTextConfirmTitle)) {
                        FrameSend(d, 78, reinterpret_cast<intptr_t>(TextEncode(kTextCreate)), 0);
                        FrameSend(d, 76, reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), 0);
                    }
                    return;
                }
                // A worn item with the keep flag blocks a new base item with an information
                // dialog. With no item chosen the request goes on.
                if ((flags & kPvpItemKeepFlag) && choice.item) {
                    if (const FrameId d = Dialog(kPvpCreateChildInfo, kInfoStyle, kTextInfoTitle))
                        FrameSend(d, 77, reinterpret_cast<intptr_t>(TextEncode(kTextOk)), 0);
                    return;
                }
            }
        }
        uint16_t upgrades[3] = {};
        uint32_t count = 0;
        // Closes the gaps and narrows each id to 16 bits: a choice of {0, 12, 7} is sent as count
        // 2 with {12, 7, 0}.
        for (uint32_t u : choice.upgrades)
            if (u != 0) upgrades[count++] = uint16_t(u);
        // On failure m_sent stays false, so the button remains usable for another try.
        if (!PvpCreateL().RequestItem(c, choice.item, count, upgrades, choice.colour, slot, equipByte)) {
            LogReport(2, kSource, __LINE__, "the item request for agent %u could not be sent", c);
            return;
        }
        // The button waits for the stored-equipment answer the request brings.
        m_sent = true;
        UpdateCreate();
    }

    bool m_ready = false, m_sent = false;
    // Agent whose stored equipment was asked for and has not been answered; 0 when none is.
    uint32_t m_pending = 0;
};

CPvpItemCreateFrame* WindowOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<CPvpItemCreateFrame*>(*msg->instance) : nullptr;
}

} // namespace

void PvpCreateTestSetLinks(const PvpCreateLinks* links) { g_links = links ? links : &kBound; }
const PvpCreateLinks& PvpCreateL() { return *g_links; }

uint32_t PvpAgentProfession(uint32_t agent) {
    if (agent == 0) return kPvpNoProfession;
    // The player's own agent and heroes come from different sources. In both, a value above 10
    // counts as no profession, as does an agent that is neither.
    if (agent == CharCliGetControlledAgent()) {
        const uint32_t p = CharCliGetPrimaryProfession(agent);
        return p <= 10 ? p : kPvpNoProfession;
    }
    const CharCliHeroAgent* a = CharCliGetHeroByAgent(agent);
    const CharCliHero* h = a ? CharCliGetHero(a->hero) : nullptr;
    return h && h->primary <= 10 ? h->primary : kPvpNoProfession;
}

// Copies the usable entries to the front of out and returns how many there are. A record of 9
// entries with one bad among the first 7 gives 6, so positions in out need not match those in the
// record.
uint32_t PvpStoredEntries(const ItemEquipmentRecord& record, ItemEquipmentEntry out[7]) {
    uint32_t count = record.count;
    if (count > 7) {
        LogReport(2, kSource, __LINE__, "a stored equipment record of %u entries; the first 7 are read", count);
        count = 7;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ItemEquipmentEntry& e = record.entries[i];
        // The upgrade count is tested first because it bounds the loop that reads e.upgrades; one
        // bad upgrade id drops the whole entry.
        bool ok = e.itemNumber < kPvpItemIds && e.upgradeCount <= 3;
        for (uint32_t k = 0; ok && k < e.upgradeCount; ++k) ok = e.upgrades[k] < kPvpUpgradeIds;
        if (!ok) {
            LogReport(2, kSource, __LINE__, "stored entry %u (slot %u, item %u, %u upgrades) is out of range; left out", i,
                      e.slot, e.itemNumber, e.upgradeCount);
            continue;
        }
        out[n++] = e;
    }
    return n;
}

uint32_t PvpFirstPage(uint32_t agent) {
    const PvpListLinks& L = PvpListL();
    // Slot 0 decides, and slot 1 is tried only when slot 0 is empty. Page 3 is the answer for
    // agent 0, for empty slots, and for a type that pages 0 to 2 do not hold.
    uint32_t item = agent ? L.EquippedItem(agent, 0) : 0;
    if (!item && agent) item = L.EquippedItem(agent, 1);
    if (!item) return 3;
    const uint32_t t = PvpCreateL().ItemType(item);
    for (uint32_t p = 0; p < 3; ++p)
        if (PvpPageHasItemType(p, t)) return p;
    return 3;
}

intptr_t PvpItemCreateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The two subscribed notices are caught here and go to OnNotice; other messages take the
    // shared instance procedure, which drives the virtual handlers.
    if (msg->code == kUiAcctPvpListDone || msg->code == kUiItemEquipmentRecord) {
        if (CPvpItemCreateFrame* w = WindowOf(msg)) w->OnNotice(msg->code, reinterpret_cast<const uint32_t*>(wparam));
        return 0;
    }
    return UiCtlInstanceProc<CPvpItemCreateFrame>(msg, wparam, lparam);
}

intptr_t PvpItemPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Relies on the page messages having consecutive codes from Load to Colour; a new one must
    // fall inside this range to reach Control.
    if (msg->code >= kPvpPageMsgLoad && msg->code <= kPvpPageMsgColour) {
        CPvpItemPageFrame* page = PageOf(msg);
        return page ? page->Control(msg->code, wparam) : 0;
    }
    return UiCtlInstanceProc<CPvpItemPageFrame>(msg, wparam, lparam);
}
