// InvEquipment: see InvEquipment.h.
#include "Ui/Inventory/InvEquipment.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvRecord.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesMenu.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/UiTip.h"

#include <cwchar>


namespace {

// Shows the equipment of one character and offers four small menus that set how parts of it are
// displayed. Message 70 names the character: its inventory is looked up, the slots are filled, and
// the agent is passed on to the doll and the template button. After that the services' notices
// refresh the slots or the cape concerned; an equip request goes out as a broadcast and the slot
// changes when a notice reports it. The menus keep no copy of the setting: they read the
// character's visibility flags, send the wanted bits and redraw on the change notice.
const char kSource[] = "InvEquipment";

constexpr uint32_t kBackgroundOwn = 134757, kBackgroundOther = 229440;
constexpr uint32_t kTextSets = 1160, kTextPvp = 50515, kTextSaveLoad = 54245;
constexpr uint32_t kCapePicture = 17, kCapePictureWorn = 18, kCapeTip = 805, kCapeTipWorn = 804;
constexpr uint32_t kGuildChanged1 = 0x100000C8, kGuildChanged2 = 0x100000C9, kGuildValue = 0x100000D4;
constexpr uint32_t kItemChanged = 0x10000103, kEquipped = 0x100000EC, kUnequipped = 0x100000EF;
constexpr uint32_t kVisibilityTexts[4] = {810, 811, 89052, 89053};
// Each kind owns two neighbouring bits: kind k has 0x03 shifted left by 2 * k, so kind 2 has 0x30.
constexpr uint32_t kVisibilityMasks[4] = {0x03, 0x0C, 0x30, 0xC0};
constexpr uint32_t kNoText = 100298;

struct VisOption {
    // The value of the kind's two bits for this option. It is masked before use, so 0xFFFFFFFF
    // means both bits set.
    uint32_t option, bits;
};
// One row per kind, in the order the menu lists its entries. The four entries of a row cover the
// four values two bits can have, so whatever the flags hold, one entry matches. The same option
// number can appear under several kinds with different bits.
constexpr VisOption kOptions[4][4] = {
    {{0, 0xFFFFFFFFu}, {2, 0x01}, {5, 0x02}, {6, 0}},
    {{0, 0xFFFFFFFFu}, {2, 0x04}, {4, 0x08}, {3, 0}},
    {{1, 0xFFFFFFFFu}, {2, 0x10}, {4, 0x20}, {3, 0}},
    {{1, 0xFFFFFFFFu}, {2, 0x40}, {4, 0x80}, {3, 0}},
};

// The size passed is in bytes and includes the closing zero. A missing frame or text leaves the
// tooltip as it was.
void SetTip(FrameId frame, const wchar_t* coded) {
    if (frame && coded)
        FrameSetTooltip(frame, 0, &UiTipTextProc, coded, uint32_t((std::wcslen(coded) + 1) * sizeof(wchar_t)));
}

struct SlotDef {
    const wchar_t* name;
    // Picture shown while the slot is empty.
    uint32_t picture;
};
// The index is the item service's slot number, the offset of the slot's child id and the bit of
// its equipment mask, so the order of the rows must not change.
constexpr SlotDef kSlots[kInvEquipSlots] = {
    {L"PrimaryHand", 6}, {L"SecondaryHand", 7}, {L"ChestArmor", 1}, {L"LegArmor", 3}, {L"Helm", 0},
    {L"Boots", 5},       {L"Gloves", 2},        {L"Costume1", 14},  {L"Costume2", 9},
};

// The background image control shows a 256 x 256 content texture over the whole child. A file
// that does not load leaves the renderer's placeholder texture (the file is outside data).
void ShowBackground(FrameId bg, uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    const HGrTexture texture = GrTextureCreateFromFile(name, 0);
    const uint32_t op = 7, stage = 0x192;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 0x3E0, 0);
    // The texture is closed once the material has been made from it, and the material once the
    // image control has been given it, so this function keeps no handle.
    if (texture != HGrTexture::None) GrTextureClose(texture);
    const float window[2] = {1.0f, 1.0f}, origin[2] = {0.0f, 0.0f}, natural[2] = {256.0f, 256.0f};
    CtlImgSetImage(bg, material, window, origin, natural);
    if (material != HGrMaterial::None) GrMaterialClose(material);
}

struct PanelState {
    FrameId frame = 0;
    // The character shown, 0 until message 70 names one.
    uint32_t agent = 0;
    // Inventory of that character; 0 makes the slots come out empty.
    uint32_t inventory = 0;
    // The item last shown in each slot. ItemChanged uses it to find the slot an item has just
    // left.
    uint32_t equipped[kInvEquipSlots] = {};
};

FrameId Child(const PanelState& s, uint32_t id) { return FrameGetChild(s.frame, id); }

// Reads slot n afresh from the item service and sends its child item, flags and picture. The item
// is recorded even if the child is missing, so the comparison in ItemChanged stays right.
void SetUpSlot(PanelState& s, uint32_t n) {
    const FrameId slot = Child(s, kInvEquipChildSlot0 + n);
    uint32_t active = 0;
    const uint32_t item = s.inventory ? ItemCliGetEquippedItem(s.inventory, n, &active) : 0;
    s.equipped[n] = item;
    if (!slot) return;
    FrameSend(slot, kInvSlotMsgItem, item, 0);
    // The flags are built from zero on each call, so nothing carries over from the previous item
    // or character. An empty slot is not marked inactive.
    uint32_t flags = item && !active ? uint32_t(kInvSlotInactive) : 0u;
    if (n < 2) flags |= kInvSlotHand;
    // Body slots of a hero are marked so that their items are not dragged away.
    if (GmEquipMaskHasBodySlot(1u << n) && s.agent && CharCliHeroFindByAgent(s.agent)) flags |= kInvSlotNoDrag;
    FrameSend(slot, kInvSlotMsgFlags, flags, 0);
    FrameSend(slot, kInvSlotMsgPicture, item ? kInvSlotPictureOccupied : kSlots[n].picture, 0);
}

// Updates what depends on the guild value: the cape menu's visibility and the cape slot's picture
// and tooltip. The menu appears for the controlled character alone, and only from the threshold
// value up.
void CapeRefresh(PanelState& s) {
    const uint32_t g = GuildCliGetGuildValue(0);
    if (const FrameId vis = Child(s, kInvEquipChildVisCape))
        FrameShow(vis, g >= kInvEquipCapeValue && s.agent && s.agent == CharCliGetControlledAgent() ? 1 : 0);
    if (const FrameId cape = Child(s, kInvEquipChildCape)) {
        FrameSend(cape, kInvSlotMsgPicture, InvEquipCapePicture(g), 0);
        SetTip(cape, TextEncode(InvEquipCapeTooltip(g)));
    }
}

void ShowCharacter(PanelState& s, uint32_t agent) {
    // A repeated agent is ignored; the slots are kept current by the notices in the meantime.
    if (agent == s.agent) return;
    s.agent = agent;
    // Agent and inventory have to be stored before SetUpSlot and CapeRefresh run, as both read
    // them from the state.
    s.inventory = agent ? GmItemInventoryOf(agent) : 0;
    // The test for 0 keeps an empty panel from counting as one's own when no character is
    // controlled either.
    const bool own = agent != 0 && agent == CharCliGetControlledAgent();
    if (const FrameId bg = Child(s, kInvEquipChildBackground)) ShowBackground(bg, own ? kBackgroundOwn : kBackgroundOther);
    // Controls shown for one's own character alone, among them the two costume slots. The cape
    // menu is missing from the list because its visibility also depends on the guild value, which
    // CapeRefresh checks below.
    for (uint32_t id : {uint32_t(kInvEquipChildSets), uint32_t(kInvEquipChildGold), uint32_t(kInvEquipChildCape),
                        kInvEquipChildVisCape + 1, kInvEquipChildSlot0 + 7, kInvEquipChildSlot0 + 8,
                        kInvEquipChildVisCape + 2, kInvEquipChildVisCape + 3})
        if (const FrameId c = Child(s, id)) FrameShow(c, own ? 1 : 0);
    for (uint32_t n = 0; n < kInvEquipSlots; ++n) SetUpSlot(s, n);
    CapeRefresh(s);
    if (const FrameId doll = Child(s, kInvEquipChildDoll)) FrameSend(doll, kGmAgentDollMsgAgent, agent, 0);
    if (const FrameId saveLoad = Child(s, kInvEquipChildSaveLoad)) FrameSend(saveLoad, kTempltMenuMsgAgent, agent, 0);
}

// Refreshes the slots an item is in or was in. If it moves from slot 0 to slot 1, slot 0 matches
// by the recorded item and slot 1 by what the service reports now.
void ItemChanged(PanelState& s, uint32_t item) {
    // Item 0 would match every empty slot.
    if (!item) return;
    for (uint32_t n = 0; n < kInvEquipSlots; ++n) {
        uint32_t active = 0;
        const uint32_t now = s.inventory ? ItemCliGetEquippedItem(s.inventory, n, &active) : 0;
        if (s.equipped[n] == item || now == item) SetUpSlot(s, n);
    }
}

// Returns 0 if the button cannot be created, so callers test the result before using it.
FrameId Button(FrameId parent, uint32_t id, uint32_t text, const wchar_t* name, int32_t layer) {
    const FrameId b = FrameCreate(parent, 0x20000, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    if (b) FrameSetLayer(b, layer);
    return b;
}

// Builds the children without any character: the slots are filled when message 70 arrives.
// Children are created in the order of their use here, and their place in depth comes from the
// layer numbers.
void Create(PanelState& s) {
    FrameSetMouseFlags(s.frame, 0, 0xFFFFFFFFu);
    for (uint32_t code : {kInvMsgUseTarget, kGuildChanged1, kGuildChanged2, kGuildValue, kItemChanged, kEquipped, kUnequipped})
        FrameSubscribe(s.frame, code);
    if (const FrameId bg = FrameCreate(s.frame, 0, kInvEquipChildBackground, &CtlImgProc, 0, L"Background")) {
        FrameSetLayer(bg, 0);
        FrameSetMouseFlags(bg, 0, 0xFFFFFFFFu);
    }
    if (const FrameId sets = Button(s.frame, kInvEquipChildSets, kTextSets, L"ConfigEquipSets", 4))
        FrameProcSetFlags(sets, &UiCtlBtnProc, 1, 0);
    if (const FrameId doll = FrameCreate(s.frame, 0, kInvEquipChildDoll, &GmAgentDollProc, 0, L"Doll"))
        FrameSetLayer(doll, 1);
    for (uint32_t n = 0; n < kInvEquipSlots; ++n) {
        const FrameId slot = FrameCreate(s.frame, 0, kInvEquipChildSlot0 + n, &InvSlotProc, 0, kSlots[n].name);
        if (!slot) continue;
        FrameSetLayer(slot, 2);
        // Bit n stands for slot n, the same numbering that SetUpSlot tests for body slots.
        FrameSend(slot, kInvSlotMsgMask, 1u << n, 0);
    }
    if (const FrameId gold = FrameCreate(s.frame, 0x9000, kInvEquipChildGold, &GmGoldProc, 0, L"Gold")) {
        FramePushProc(gold, &UiPanelSkinProc, kUiPanelFrame); // the gold sits in a framed box
        FrameSetLayer(gold, 5);
    }
    // Decided once, when the panel is created; ShowCharacter does not revisit this button.
    if (CharCliGetControlledPlayerFlag11() && MissionCliGetInstanceType() == 0)
        Button(s.frame, kInvEquipChildPvp, kTextPvp, L"PvpItem", 3);
    if (const FrameId cape = FrameCreate(s.frame, 0, kInvEquipChildCape, &InvSlotProc, 0, L"Cape")) FrameSetLayer(cape, 2);
    // The equipment-template button: the template windows for equipment of the shown character.
    const uint32_t saveLoadStyle = CharCliGetControlledPlayerFlag11() ? 0 : 1;
    if (const FrameId saveLoad =
            FrameCreate(s.frame, saveLoadStyle, kInvEquipChildSaveLoad, &TempltStorageMenuProc, 0, L"SaveLoad")) {
        FrameSetLayer(saveLoad, 3);
        FrameSend(saveLoad, kTempltMenuMsgKind, kTempltKindEquip, 0);
        SetTip(saveLoad, TextEncode(kTextSaveLoad));
        FrameSetTooltipPlacement(saveLoad, 10, 5, FramePoint{0, 0});
    }
    static const wchar_t* const kVisNames[4] = {L"VisCape", L"VisHelm", L"VisCostume1", L"VisCostume2"};
    // The index k is both the offset of the child id and the creation argument, which becomes the
    // menu's kind.
    for (uint32_t k = 0; k < 4; ++k)
        if (const FrameId vis = FrameCreate(s.frame, 0, kInvEquipChildVisCape + k, &InvVisibilityProc, intptr_t(k), kVisNames[k]))
            FrameSetLayer(vis, 3);
    if (!FrameSetForm(s.frame, L"Inventory-Equipment")) {
        // Without the form file: the doll in the middle, hand and armour slots in two columns
        // beside it, the rest along the bottom.
        static const FrameFormControlDef kForm[] = {
            {0, 0, 0, 256, 256, 0xF, 256, 256},   {1, 4, 226, 80, 24, 0x5, 80, 24},
            {2, 60, 40, 136, 180, 0xF, 136, 180}, {3, 4, 40, 39, 48, 0x5, 39, 48},
            {4, 213, 40, 39, 48, 0x5, 39, 48},    {5, 4, 90, 39, 48, 0x5, 39, 48},
            {6, 4, 140, 39, 48, 0x5, 39, 48},     {7, 213, 90, 39, 48, 0x5, 39, 48},
            {8, 213, 140, 39, 48, 0x5, 39, 48},   {9, 213, 190, 39, 48, 0x5, 39, 48},
            {10, 4, 190, 39, 48, 0x5, 39, 48},    {11, 58, 226, 39, 48, 0x5, 39, 48},
            {13, 100, 4, 100, 24, 0x5, 100, 24},  {14, 172, 226, 80, 24, 0x5, 80, 24},
            {15, 110, 226, 39, 48, 0x5, 39, 48},  {16, 228, 4, 24, 24, 0x5, 24, 24},
            {17, 150, 226, 24, 24, 0x5, 24, 24},
            {18, 4, 4, 24, 24, 0x5, 24, 24},      {19, 30, 4, 24, 24, 0x5, 24, 24},
            {20, 56, 4, 24, 24, 0x5, 24, 24},
        };
        // The number of rows is taken from the table itself. Child 12 has no row.
        const uint32_t size[2] = {256, 280};
        FrameSetFormData(s.frame, L"Inventory-Equipment", size, uint32_t(sizeof kForm / sizeof kForm[0]), kForm);
    }
    // No agent is set yet, so this hides the cape menu until a character is shown.
    CapeRefresh(s);
}

// ---- Visibility menu -----------------------------------------------------------------------

// The menus' art: made on the first use of the entry procedure, closed with its last frame.
struct VisArt {
    // Indexed by the list constants that InvVisibilityElementArt returns.
    HFrameImageList lists[3] = {HFrameImageList::None, HFrameImageList::None, HFrameImageList::None};
};
VisArt s_visArt;
// Raised by the first-use message and lowered by the last-frame message; the lists are open while
// it is above 0.
uint32_t s_visArtUsers = 0;

} // namespace

// Options that stand for the same bit pattern share a picture group: both bits set is group 0
// (options 0 and 1), the low bit alone group 1 (2), the high bit alone group 2 (4 and 5), neither
// bit group 3 (3 and 6).
uint32_t InvVisibilityIconGroup(uint32_t option) {
    switch (option) {
    case 0:
    case 1: return 0;
    case 2: return 1;
    case 4:
    case 5: return 2;
    case 3:
    case 6: return 3;
    default: return kInvVisibilityNoIcon;
    }
}

// Maps a part of the toggle button to a list and a cell. A group has two neighbouring icon cells,
// the odd one for part 4 and the even one for part 5: option 5 is group 2, so part 4 takes cell 5
// and part 5 takes cell 4. An unknown part or option gives the no-cell value, and nothing is
// drawn.
InvVisibilityArt InvVisibilityElementArt(uint32_t part, uint32_t option) {
    switch (part) {
    case 1: return {kInvVisibilityBackgrounds, 1};
    case 2: return {kInvVisibilityBackgrounds, 0};
    case 3: return {kInvVisibilityGlow, 0};
    case 4:
    case 5: {
        const uint32_t group = InvVisibilityIconGroup(option);
        if (group == kInvVisibilityNoIcon) break;
        return {kInvVisibilityIcons, group * 2 + (part == 4 ? 1 : 0)};
    }
    default: break;
    }
    return {kInvVisibilityIcons, kInvVisibilityNoCell};
}

// Draws both the menu's entries and the button that shows the current option. The art belongs to
// the procedure as a whole and not to a single frame, which is why it is opened and closed through
// a user count.
intptr_t InvVisibilityEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        // A shy-text control's tooltip behaviour, drawn as a toggle button of the option's art.
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            // The base procedure is written after the helper has run, so the toggle button stands
            // whatever the helper set.
            UseShyTextTooltip(t);
            *t->baseProc = &UiToggleButtonProc;
        }
        return 0;
    case kFrameMsgFirstUse:
        if (s_visArtUsers++ == 0) {
            UiSkinListOpen(&s_visArt.lists[kInvVisibilityIcons], UiSkinListLoad(0, 7, 26, 24, 24, 128, 64, 157730, 8));
            UiSkinListOpen(&s_visArt.lists[kInvVisibilityBackgrounds], UiSkinListLoad(0, 7, 26, 24, 24, 64, 32, 157732, 2));
            UiSkinListOpen(&s_visArt.lists[kInvVisibilityGlow], UiSkinListLoad(0, 7, 26, 32, 32, 32, 32, 152636, 1));
        }
        return 0;
    case kFrameMsgLastFrame:
        // The test for a count above 0 keeps an unmatched message from wrapping the unsigned
        // counter.
        if (s_visArtUsers > 0 && --s_visArtUsers == 0)
            for (HFrameImageList& list : s_visArt.lists) UiSkinListClose(&list);
        return 0;
    case kFrameMsgDrawElement:
        if (const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam)) {
            // The element's state carries the option number here.
            const InvVisibilityArt art = InvVisibilityElementArt(e->element, e->state);
            if (art.cell != kInvVisibilityNoCell && s_visArt.lists[art.list] != HFrameImageList::None)
                FrameAddImageListCell(msg->frame, e->rect, s_visArt.lists[art.list], art.cell, e->layer, e->out);
        }
        return 0;
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer) *q->answer = FrameSize{24, 24};
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

namespace {

// The menu for one kind of visibility. Its drop-down is child 0 and is filled on request; a choice
// is sent to the service, and the button changes when the change notice leads to Refresh.
class CInvVisibilityStatus : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* word = reinterpret_cast<const intptr_t*>(argument);
        m_kind = word ? uint32_t(*word) : 0;
        ED_ASSERT(m_kind < 4, kSource, 30);
        // The kind indexes kOptions without a further check later on, so a bad value falls back to
        // 0 here.
        if (m_kind >= 4) m_kind = 0;
        // The menu's button shows the current option.
        const uint32_t option = InvVisibilityCurrentOption(m_kind, CharCliGetVisibilityFlags());
        const UiDropMenuButton button{&InvVisibilityEntryProc, reinterpret_cast<intptr_t>(&option)};
        FrameCreate(m_frame, 0x280, 0, &UiDropMenuProc, reinterpret_cast<intptr_t>(&button), nullptr);
        FrameSubscribe(m_frame, kInvVisibilityChanged);
        // Runs after the drop-down exists, because the option and the tooltip are set on it.
        Refresh();
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->childId != 0) return;
        if (n->code == 6) {
            // Code 6 asks for the entries. Text and option pointers are built anew and sent one by
            // one, in the order of the kind's row.
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t option = kOptions[m_kind][i].option;
                // The entry gets the address of this element, so the option has to live in the
                // object and not in a local that ends with the call.
                m_options[i] = option;
                m_entries[i] = UiDropMenuEntry{option, nullptr, &InvVisibilityEntryProc, reinterpret_cast<intptr_t>(&m_options[i]),
                                               TextEncode(InvVisibilityOptionText(option))};
                FrameSend(n->sender, 70, reinterpret_cast<intptr_t>(&m_entries[i]), 0);
            }
        } else if (n->code == 7) {
            // Code 7 brings the chosen option in wparam. The button is not touched here.
            InvVisibilitySet(m_kind, uint32_t(n->wparam));
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{24, 24};
    }
    // The first word is tested as a mask of changed bits: 0x0C refreshes the menu of kind 1 and
    // leaves the other three alone.
    void Changed(const uint32_t* rec) {
        if (rec && (rec[0] & InvVisibilityMask(m_kind))) Refresh();
    }
    uint32_t m_kind = 0;

private:
    // The menu's button shows the current option and names it in its tooltip.
    void Refresh() {
        // Read from the character's flags, not from the last choice, so the button shows what is
        // really in force.
        const uint32_t option = InvVisibilityCurrentOption(m_kind, CharCliGetVisibilityFlags());
        FrameId button = 0;
        if (const FrameId menu = FrameGetChild(m_frame, 0)) {
            FrameSend(menu, 75, intptr_t(option), 0);
            // The drop-down replies with its button frame through the address. If there is none,
            // the tooltip goes on this frame instead.
            FrameSend(menu, 73, 0, reinterpret_cast<intptr_t>(&button));
        }
        SetTip(button ? button : m_frame, TextEncodeParams(InvVisibilityTitle(m_kind), uint32_t(kTextParamCoded1),
                                                           TextEncode(InvVisibilityOptionText(option)), uint32_t(kTextParamEnd)));
        // Leaves the current option readable on the frame itself.
        FrameSetUserValue(m_frame, intptr_t(option));
    }
    UiDropMenuEntry m_entries[4] = {};
    uint32_t m_options[4] = {};
};

} // namespace

uint32_t InvEquipEmptyPicture(uint32_t slot) { return slot < kInvEquipSlots ? kSlots[slot].picture : kInvSlotPictureNone; }
// Uses the same threshold as the tooltip below and the menu in CapeRefresh, so picture, text and
// menu switch together.
uint32_t InvEquipCapePicture(uint32_t g) { return g >= kInvEquipCapeValue ? kCapePictureWorn : kCapePicture; }
uint32_t InvEquipCapeTooltip(uint32_t g) { return g >= kInvEquipCapeValue ? kCapeTipWorn : kCapeTip; }

// An unknown kind has mask 0, which no change notice can match.
uint32_t InvVisibilityMask(uint32_t kind) { return kind < 4 ? kVisibilityMasks[kind] : 0; }
uint32_t InvVisibilityTitle(uint32_t kind) { return kind < 4 ? kVisibilityTexts[kind] : kNoText; }
uint32_t InvVisibilityOptionText(uint32_t option) {
    static const uint32_t kTexts[7] = {812, 89054, 813, 816, 814, 815, 817};
    return option < 7 ? kTexts[option] : kNoText;
}

// Finds the option whose bits equal the kind's part of the flags. For flags 0x1B, kind 0 sees 0x03
// and gives option 0, kind 1 sees 0x08 and gives option 4, and kind 2 sees 0x10 and gives option
// 2.
uint32_t InvVisibilityCurrentOption(uint32_t kind, uint32_t flags) {
    if (kind >= 4) return kInvVisibilityNoOption;
    const uint32_t mask = kVisibilityMasks[kind];
    // Both sides are masked: the flags to drop the other kinds' bits, the table value to cut
    // 0xFFFFFFFF down to the two bits of this kind.
    for (const VisOption& o : kOptions[kind])
        if ((o.bits & mask) == (flags & mask)) return o.option;
    return kInvVisibilityNoOption;
}

// Sends a new setting, or returns 0 without sending if the option is already in force or does not
// belong to the kind. The mask goes along to name the bits meant: kind 1 with option 4 sends 0x08
// with mask 0x0C.
int InvVisibilitySet(uint32_t kind, uint32_t option) {
    if (kind >= 4 || option == InvVisibilityCurrentOption(kind, CharCliGetVisibilityFlags())) return 0;
    const uint32_t mask = kVisibilityMasks[kind];
    for (const VisOption& o : kOptions[kind])
        if (o.option == option) return CharCliSendPair93(o.bits & mask, mask);
    LogReport(2, kSource, 100, "visibility option %u is not one of kind %u", option, kind);
    return 0;
}

intptr_t InvEquipmentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (InvRecordMessage<PanelState>(msg, kSource)) return 0;
    PanelState* s = InvRecordOf<PanelState>(msg);
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgCreated: {
        // The default handling runs first, and the children are created after it.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        Create(*s);
        return r;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        // Clicks on the two buttons are passed to the parent as the panel's own notifications, 6
        // for the sets and 7 for the PvP item.
        if (n->childId == kInvEquipChildSets && n->code == 6) FrameNotify(s->frame, 6, 0, 0);
        else if (n->childId == kInvEquipChildPvp && n->code == 6) FrameNotify(s->frame, 7, 0, 0);
        else if (n->childId >= kInvEquipChildSlot0 && n->childId < kInvEquipChildSlot0 + kInvEquipSlots &&
                 n->code == kInvSlotNotifyEquip) {
            const uint32_t item = uint32_t(n->wparam);
            // Compared with this slot alone: dropping an item where it already is sends nothing,
            // while moving a worn item to another slot still goes out.
            if (item && item != s->equipped[n->childId - kInvEquipChildSlot0]) {
                // The request names the character shown, which need not be the controlled one.
                const uint32_t rec[2] = {item, s->agent};
                FrameBroadcast(kInvMsgUse, reinterpret_cast<intptr_t>(rec), 0);
            }
        }
        break;
    }
    case 70: ShowCharacter(*s, uint32_t(wparam)); return 0;
    case kInvMsgUseTarget:
        // The asker passes an address and gets the character shown, or 0 while there is none.
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = s->agent;
        return FrameDefaultProc(msg, wparam, lparam);
    case kGuildChanged1:
    case kGuildChanged2: CapeRefresh(*s); return FrameDefaultProc(msg, wparam, lparam);
    case kGuildValue: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        // The notice names a guild in its first word, and a value of some other guild does not
        // concern the cape.
        if (r && r[0] == GuildCliGetMyGuildIndex()) CapeRefresh(*s);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kItemChanged: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        // This record has the item in word 0, while the equip and unequip records below have it in
        // word 1.
        if (r) ItemChanged(*s, r[0]);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kEquipped:
    case kUnequipped: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        if (r) ItemChanged(*s, r[1]);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Handles the change notice itself, as it has no handler method of its own in the frame class, and
// leaves the rest to the instance helper.
intptr_t InvVisibilityProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kInvVisibilityChanged) {
        // The notice is dropped when no object is attached to the frame, since the handler could
        // not be fetched then.
        if (msg->instance && *msg->instance)
            UiCtlInstanceGetHandler<CInvVisibilityStatus>(msg)->Changed(reinterpret_cast<const uint32_t*>(wparam));
        return FrameDefaultProc(msg, wparam, lparam);
    }
    return UiCtlInstanceProc<CInvVisibilityStatus>(msg, wparam, lparam);
}
