// InvSalvage: see InvSalvage.h.
#include "Ui/Inventory/InvSalvage.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Skill/GmTipItem.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>

namespace {

// Lets the player pick what a salvage yields and sends the answer to the item service.
// CInvSalvageFrame fills a list with CInvSalvageChoiceFrame rows, one per usable choice plus a
// materials row. A click on a row reaches the window as a list notification, where Select rewrites
// the explanation; the Salvage button then sends an accept or a choose request. The two procedures
// at the end open and close the shared picture lists, handle the few messages the classes have no
// virtual method for, and pass the rest to UiCtlInstanceProc.
const char kSource[] = "InvSalvage";

constexpr uint32_t kTextCancel = 24, kTextSalvage = 38526, kTextConfirm = 44177, kTextYes = 25, kTextNo = 26;
constexpr uint32_t kTextSeveral = 50580, kTextChoices = 38527, kTextMaterialsOnly = 51162;
constexpr uint32_t kTextChance = 38528, kTextMaterials = 52136, kTextNoItem = 44176;
constexpr uint32_t kItemRemoved = 0x100000EE; // {owner, item, bag, slot}
constexpr uint32_t kTrackA = 45, kTrackB = 46;
// One past the equipment slots 0-8, so it stands for "not equipped"; it is also used when the
// pending item has no record.
constexpr uint32_t kNoEquipSlot = 9;
constexpr float kHalfLine = 7.0f;
constexpr uint32_t kCloseTimer = 1;
constexpr uint32_t kItemIconChanged = 0x10000171; // {item, by value}
constexpr uint32_t kTipOwnerAnchor = 12, kTipAnchor = 3;

// The window's pictures (cell 0: materials) and the rows' (the slot pictures, and cell 3 of the
// salvage pictures for a row without an item): made on the first use of their procedure, closed
// when the toolkit's last frame goes.
constexpr uint32_t kWindowPicturesFile = 144535, kRowPicturesFile = 175137;
constexpr uint32_t kPictureMaterials = 0, kPictureNoItem = 3;
HFrameImageList s_windowPictures = HFrameImageList::None;
HFrameImageList s_slotPictures = HFrameImageList::None;
HFrameImageList s_rowPictures = HFrameImageList::None;
// The page size must hold the cells: 256 x 64 is one row of four 64 x 64 cells (the window uses
// 3), 256 x 256 has room for sixteen (the rows use 11).
HFrameImageList List64(uint32_t pageW, uint32_t pageH, uint32_t file, uint32_t cells) {
    return UiSkinListLoad(17, 7, 26, 64, 64, pageW, pageH, file, cells);
}

uint32_t DefTrackValue(uint32_t track) { return CharCliGetTitleTierValue(track); }
// Source of the two track values in Select. It is never null, because InvSalvageSetTrackValue puts
// the default back when given null.
uint32_t (*s_trackValue)(uint32_t) = &DefTrackValue;

// Null for id 0, for an item the table does not hold and for one not yet described. The code below
// tests an id with this before it shows the item or reads its quantity, slot or owner.
const ItemClient::CItem* Record(uint32_t item) {
    const ItemClient::CItem* c = item ? ItemCliFindItem(ItemCliGetContext(), item) : nullptr;
    return c && (c->state & kItemCliStateDescribed) ? c : nullptr;
}

// A null text leaves the control empty; the window uses this for the explanation, which Select
// fills later.
FrameId MlText(FrameId parent, uint32_t id, const wchar_t* coded) {
    const FrameId t = FrameCreate(parent, 0x300, id, &CtlTextMlProc, 0, nullptr);
    if (t && coded) CtlTextMlSetText(t, coded);
    return t;
}

// ---- Choice row ----------------------------------------------------------------------------

class CInvSalvageChoiceFrame : public CUiFrame {
public:
    // The argument points to a word that holds the address of the {item, 1} pair built on the
    // stack by the window's OnCreate. Just the item id is taken from it, and no pointer to the
    // pair is kept. An id without a record becomes 0, which makes the row look like the one
    // without an item.
    void OnCreate(intptr_t argument) override {
        const auto* word = reinterpret_cast<const intptr_t*>(argument);
        const auto* rec = word ? reinterpret_cast<const uint32_t*>(*word) : nullptr;
        m_item = rec && Record(rec[0]) ? rec[0] : 0;
        if (m_item) {
            const GmCtlItemImageCreate image{0, 0, m_item, 0};
            // The item image answers 1 x 1 until told its size: placed "at most" a slot's size
            // it would not show at all.
            const GmCtlItemImageSize size{kInvSlotWidth, kInvSlotHeight};
            if (const FrameId picture = FrameCreate(m_frame, 0, 0, &GmCtlItemImageProc, reinterpret_cast<intptr_t>(&image), nullptr))
                FrameSend(picture, 76, reinterpret_cast<intptr_t>(&size), 0);
        } else if (s_rowPictures != HFrameImageList::None) {
            const CtlImageListImage image{s_rowPictures, kPictureNoItem};
            FrameCreate(m_frame, 0, 0, &CtlImageListProc, reinterpret_cast<intptr_t>(&image), nullptr);
        }
        Tooltip();
        FrameSubscribe(m_frame, kItemIconChanged);
        const ItemCliLook* look = m_item ? ItemCliFindItemInfo(m_item) : nullptr;
        // An item flagged 0x80000 keeps its picture and tooltip, but its text is the same single
        // line as for a row without an item. Child 2 holds either this line or the item's name,
        // child 1 the description.
        if (!look || (look->flags & 0x80000)) {
            MlText(m_frame, 2, TextEncode(kTextNoItem));
        } else {
            if (const FrameId d = MlText(m_frame, 1, ItemCliGetItemDescription(m_item, 1, 0))) FrameSetTextStyle(d, 7);
            if (const FrameId n = MlText(m_frame, 2, ItemCliGetItemName(m_item, 1, 0))) FrameSetTextStyle(n, 7);
        }
    }
    // The row does not select itself. It only reports the press to its parent; its look changes
    // when message 71 (selected) or 70 (not selected) comes back through InvSalvageChoiceProc.
    void OnMouseDown(intptr_t) override { FrameNotify(m_frame, 7, 0, 0); }
    // The selected row shows the selected slot picture in its left square, and every row the
    // highlight frame by its selected and hovered states.
    void OnDraw(intptr_t argument) override {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (!d || !(d->layerMask & 1)) return;
        if (m_selected && s_slotPictures != HFrameImageList::None) {
            // Centres the slot picture vertically, on the left edge where OnLayout puts the item
            // image.
            const float y = (d->clientHeight - kInvSlotHeight) / 2;
            FrameAddImageListCell(m_frame, FrameRect{0, y, kInvSlotWidth, y + kInvSlotHeight}, s_slotPictures,
                                  kInvSlotPictureSelected, 0, nullptr);
        }
        UiArtDrawHighlight(m_frame, d->frame, 0, m_selected, FrameIsMouseOver(m_frame), nullptr);
    }
    // Message 73 goes out only when the row has an item, since otherwise child 0 is a plain
    // picture. Selected, the item image leaves out its own background so that the slot picture
    // from OnDraw stays visible.
    void SetSelected(uint32_t selected) {
        m_selected = selected;
        if (const FrameId image = FrameGetChild(m_frame, 0))
            if (m_item) FrameSend(image, 73, selected ? uint32_t(kGmItemImageNoBackground) : 0u, 0); // over the slot picture
        Invalidate();
    }
    // Id 0 empties the row quietly; a nonzero id without a record empties it too, but is logged.
    void SetItem(uint32_t item) {
        m_item = Record(item) ? item : 0;
        if (!m_item && item) LogReport(2, kSource, 103, "salvage row item %u is not in the item table", item);
        if (const FrameId image = FrameGetChild(m_frame, 0)) {
            const GmCtlItemImageItem shown{0, m_item, 0};
            // Child 0 may be the plain "no item" picture, which is made by another procedure, so
            // the item message goes only to a real item image.
            if (FrameHasProc(image, &GmCtlItemImageProc)) FrameSend(image, 75, reinterpret_cast<intptr_t>(&shown), 0);
        }
        Tooltip();
        Invalidate();
    }
    void IconChanged(const uint32_t* r) {
        if (r && m_item && r[0] == m_item) Invalidate();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FramePlaceLimits picture{0x12, kInvSlotWidth, kInvSlotHeight, 0, 0, 0, 0};
        if (const FrameId c = FrameGetChild(m_frame, 0)) FramePlace(c, 0x94, &r, &picture);
        FrameRectInset(kFrameAlignLeft, &r, kHalfLine);
        if (const FrameId c = FrameGetChild(m_frame, 2)) FramePlace(c, 0x114, &r, nullptr);
        if (const FrameId c = FrameGetChild(m_frame, 1)) FramePlace(c, 0x114, &r, nullptr);
    }
    // The texts are measured in the width left beside the slot picture and the 7-unit gap, held at
    // 0 when the list is narrower than that. Their heights add up, but the row is never lower than
    // the slot picture plus 14, so a short text does not squeeze the picture.
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float w = 0, h = 0;
        for (uint32_t id : {2u, 1u})
            if (const FrameId c = FrameGetChild(m_frame, id)) {
                const FrameSize s = FrameCalcSize(c, FrameSize{std::max(q->availableWidth - kInvSlotWidth - kHalfLine, 0.0f), 0});
                w = std::max(w, s.w);
                h += s.h;
            }
        *q->answer = FrameSize{kInvSlotWidth + kHalfLine + w, std::max(h, kInvSlotHeight + 2 * kHalfLine)};
    }
    uint32_t m_item = 0;
    uint32_t m_selected = 0;

private:
    // Called on creation and after each item change, so the tooltip follows m_item. An emptied row
    // has to clear it, or it would go on describing the previous item.
    void Tooltip() {
        if (!m_item) {
            FrameClearTooltip(m_frame);
            return;
        }
        const GmTipItemRecord tip{m_item, 255};
        FrameSetTooltip(m_frame, 0, &GmTipItemProc, &tip, sizeof tip);
        FrameSetTooltipPlacement(m_frame, kTipOwnerAnchor, kTipAnchor, FramePoint{0, 0});
    }
};

// ---- Salvage window ------------------------------------------------------------------------

class CInvSalvageFrame : public CUiFrame {
public:
    // The children are made before the closing call of Select, because Select fills the
    // explanation and shows or hides the picture. Two items are involved: m_rec.item, which the
    // heading names and the materials test reads, and m_pending, which supplies quantity,
    // equipment slot and owner.
    void OnCreate(intptr_t argument) override {
        const auto* word = reinterpret_cast<const intptr_t*>(argument);
        const auto* rec = word ? reinterpret_cast<const InvSalvageCreate*>(*word) : nullptr;
        if (rec) m_rec = *rec;
        m_pending = m_rec.pending;
        m_kitKind = InvItemKitKind(m_rec.kit);
        const bool reported = Record(m_rec.item) != nullptr;
        if (!reported) LogReport(2, kSource, 100, "the reported item %u is not in the item table; left out", m_rec.item);
        // A pending stack of more than one changes the heading, and Salvage makes the same
        // quantity test to decide whether the window closes.
        m_several = Record(m_pending) && ItemCliGetQuantity(m_pending) > 1;
        const uint32_t slot = Record(m_pending) ? ItemCliGetEquippedSlot(m_pending) : kNoEquipSlot;
        const bool own = Record(m_pending) && ItemCliHasInventory() &&
                         ItemCliGetItemOwnerAgent(m_pending) == ItemCliGetInventoryAgent();
        // The explanation is left out only for an item worn in slots 2-8 by an agent other than
        // the inventory's own. Slot 4 on such an agent gives no line, slot 1 on the same agent
        // does. An unknown pending item counts as not equipped and gets the line.
        if (slot == kNoEquipSlot || slot < 2 || own) MlText(m_frame, kInvSalvageChildExplain, nullptr);
        FrameCreate(m_frame, 0x20000, kInvSalvageChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), L"Cancel");
        FrameCreate(m_frame, 0x20300, kInvSalvageChildSalvage, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextSalvage)), L"Salvage");
        const CtlImageListImage materials{s_windowPictures, kPictureMaterials};
        const bool pictures = s_windowPictures != HFrameImageList::None;
        // Without the picture list an empty frame takes the picture's place, so the child still
        // exists for Select and OnLayout. It stays hidden until the materials row is selected.
        if (const FrameId pic = FrameCreate(m_frame, 0x300, kInvSalvageChildPicture, pictures ? &CtlImageListProc : &FrameDefaultProc,
                                            pictures ? reinterpret_cast<intptr_t>(&materials) : 0, L"Materials"))
            FrameShow(pic, 0);
        const FrameId list = FrameCreate(m_frame, 0x18300, kInvSalvageChildList, &CtlFrameListSelProc, 0, L"Choices");
        // Becomes the index of the first usable choice. With choices {0, 812, 940}, index 0 is
        // skipped, index 1 gets a row and becomes first, and index 2 gets a row but leaves first
        // at 1. With no usable choice it stays on materials.
        uint32_t first = kInvSalvageMaterials;
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t c = m_rec.choices[i];
            m_choices[i] = 0;
            if (!c) continue;
            // m_choices[i] stays 0 for a left-out choice, so Select refuses that index and
            // AnyChoice does not count it.
            if (!Record(c)) {
                LogReport(2, kSource, 101, "salvage choice %u (item %u) is not in the item table; left out", i, c);
                continue;
            }
            m_choices[i] = c;
            const uint32_t arg[2] = {c, 1};
            // The row's id is the choice index itself; the list reports it back in wparam, and
            // ItemCliSalvageChoose later receives it unchanged.
            if (list) CtlFrameListAddFrame(list, 0x200, i, &InvSalvageChoiceProc, reinterpret_cast<intptr_t>(arg));
            if (first == kInvSalvageMaterials) first = i;
        }
        const ItemClient::CItem* item = Record(m_rec.item);
        const uint32_t flags = item ? item->look.flags : 0;
        // Materials are offered only when the reported item is known, has neither flag 0x100 nor
        // 0x1000, has a definition, and the kit is not the no-chance kind.
        m_materials = item && !(flags & (0x100 | 0x1000)) && item->defIndex != kItemCliDefNone &&
                      m_kitKind != kInvSalvageNoChanceKit;
        if (m_materials && list) {
            // Normally the materials row gets item 0 and shows the "no item" picture; for a
            // reported item flagged 0x80000 it shows the pending item instead.
            const uint32_t arg[2] = {(flags & 0x80000) ? m_pending : 0u, 1};
            CtlFrameListAddFrame(list, 0x200, kInvSalvageMaterials, &InvSalvageChoiceProc, reinterpret_cast<intptr_t>(arg));
        }
        // The stack heading wins over the other two, even when there are choices.
        const uint32_t heading = m_several ? kTextSeveral : AnyChoice() ? kTextChoices : kTextMaterialsOnly;
        MlText(m_frame, kInvSalvageChildHeading,
               TextEncodeParams(heading, uint32_t(kTextParamCoded1),
                                reported ? ItemCliGetItemName(m_rec.item, 255, 0) : TextEncode(1), uint32_t(kTextParamEnd)));
        FrameSubscribe(m_frame, kItemRemoved);
        // Nothing can be selected in this state. AfterCreate, which runs once creation is over,
        // acts on it.
        m_unusable = !AnyChoice() && !m_materials;
        m_selected = kInvSalvageMaterials;
        if (!m_unusable) Select(first);
    }
    // The close is always vetoed, because the window may go only after the cancel request was
    // sent; Cancel destroys it then.
    void OnCloseQuery(uint32_t* veto) override {
        if (veto) *veto = 1;
        Cancel();
    }
    // Code 8 from the list is a new selection and code 6 a pressed button. From the confirmation,
    // 11 accepts, while 9 just enables the window again, which Salvage had disabled before opening
    // the dialog.
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kInvSalvageChildList && n->code == 8) Select(uint32_t(n->wparam));
        else if (n->childId == kInvSalvageChildSalvage && n->code == 6) Salvage();
        else if (n->childId == kInvSalvageChildCancel && n->code == 6) Cancel();
        else if (n->childId == kInvSalvageChildConfirm && n->code == 11) Finish(ItemCliSalvageAccept(), true);
        else if (n->childId == kInvSalvageChildConfirm && n->code == 9) FrameEnable(m_frame, 1);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        Place(kInvSalvageChildHeading, 0x114, r, nullptr);
        FrameRectInset(kFrameAlignUpper, &r, kHalfLine);
        FramePlaceLimits button{2, 100, 0, 0, 0, 0, 0};
        // The buttons are placed in a copy, so r keeps its full extent; their space is taken off
        // explicitly from resultHeight, which the placement fills in. A button height of 24 leaves
        // 24 + 7 = 31 free at the bottom.
        FrameRect bottom = r;
        Place(kInvSalvageChildCancel, 0x89, bottom, &button);
        Place(kInvSalvageChildSalvage, 0x109, bottom, &button);
        FrameRectInset(kFrameAlignLower, &r, std::max(button.resultHeight, 0.0f) + kHalfLine);
        Place(kInvSalvageChildList, 0x130, r, nullptr);
        FrameRectInset(kFrameAlignUpper, &r, kHalfLine);
        const FrameId pic = FrameGetChild(m_frame, kInvSalvageChildPicture);
        // The picture takes room only while shown, that is for the materials row; otherwise the
        // explanation starts at the left edge.
        if (pic && FrameIsShown(pic)) {
            FrameRectInset(kFrameAlignLeft, &r, kHalfLine);
            FramePlaceLimits size{0x9, 32, 32, 0, 0, 0, 0};
            FramePlace(pic, 0x94, &r, &size);
            FrameRectInset(kFrameAlignLeft, &r, kHalfLine);
        }
        // Two half lines make a line of 14, so the explanation is given 3.5 x 14 = 49 units of
        // height.
        FramePlaceLimits lines{0x10, 0, 3.5f * 2 * kHalfLine, 0, 0, 0, 0};
        Place(kInvSalvageChildExplain, 0x114, r, &lines);
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float w = 200, h = 0;
        // Only Cancel is measured because Salvage shares its line. Each existing part adds its
        // height plus 7: heights of 20, 180, 30 and 24 give 254 + 28 = 282. The width is at least
        // 200.
        for (uint32_t id : {kInvSalvageChildHeading, kInvSalvageChildList, kInvSalvageChildExplain, kInvSalvageChildCancel}) {
            const FrameId c = FrameGetChild(m_frame, id);
            if (!c) continue;
            const FrameSize s = FrameCalcSize(c, FrameSize{q->availableWidth, 0});
            w = std::max(w, s.w);
            h += s.h + kHalfLine;
        }
        *q->answer = FrameSize{w, h};
    }

    void Removed(const uint32_t* r) {
        // r[1] is the removed item. Once the pending item is gone there is nothing left to
        // salvage, so the window closes without sending a cancel. The test for 0 keeps an empty
        // record from matching an unset m_pending.
        if (r && r[1] && r[1] == m_pending) FrameDestroy(m_frame);
    }
    // An answer with nothing to choose cancels the salvage; the window goes on the next frame
    // (its creator still places it).
    void AfterCreate() {
        if (!m_unusable) return;
        LogReport(2, kSource, 102, "salvage answer for item %u offers nothing; cancelled", m_rec.item);
        // Disabled so that no button can send a request before the timer fires.
        FrameEnable(m_frame, 0);
        FrameSetTimer(m_frame, kCloseTimer, 0.0f);
    }
    void OnTimer(intptr_t) override {
        if (!m_unusable) return;
        // The result is ignored here, unlike in Cancel: a window with nothing to offer goes even
        // when the request could not be sent.
        ItemCliSalvageCancel();
        FrameDestroy(m_frame);
    }
    uint32_t m_selected = kInvSalvageMaterials;

private:
    bool AnyChoice() const { return m_choices[0] || m_choices[1] || m_choices[2]; }
    // Skips a child that was not made, such as the explanation that OnCreate may leave out.
    void Place(uint32_t id, uint32_t flags, FrameRect& r, FramePlaceLimits* limits) {
        if (const FrameId c = FrameGetChild(m_frame, id)) FramePlace(c, flags, &r, limits);
    }
    // Indexes 0-2 are valid only when their choice got a row, and anything above the materials
    // index is ignored, so m_selected keeps its last usable value.
    void Select(uint32_t r) {
        if (r < 3 && !m_choices[r]) return;
        if (r > kInvSalvageMaterials) return;
        m_selected = r;
        const FrameId explain = FrameGetChild(m_frame, kInvSalvageChildExplain);
        const FrameId pic = FrameGetChild(m_frame, kInvSalvageChildPicture);
        if (r == kInvSalvageMaterials) {
            if (pic) FrameShow(pic, 1);
            if (explain) CtlTextMlSetText(explain, TextEncode(kTextMaterials));
        } else {
            // Worked out at each selection, so a change of the track values shows the next time a
            // choice is selected.
            const uint32_t chance = InvSalvageChance(m_kitKind, s_trackValue(kTrackA), s_trackValue(kTrackB));
            if (explain)
                CtlTextMlSetText(explain, TextEncodeParams(kTextChance, uint32_t(kTextParamNum1), chance, uint32_t(kTextParamCoded1),
                                                           Record(m_pending) ? ItemCliGetItemName(m_pending, 1, 0) : TextEncode(1),
                                                           uint32_t(kTextParamEnd)));
            if (pic) FrameShow(pic, 0);
        }
        // Showing or hiding the picture moves the explanation's left edge.
        FrameInvalidateLayout(m_frame);
    }
    // The window is disabled first so that a second press cannot send another request; Finish
    // enables it again if nothing was sent. Materials with choices on offer need a confirmation,
    // materials alone are accepted at once, and a choice is sent by its index.
    void Salvage() {
        FrameEnable(m_frame, 0);
        if (m_selected == kInvSalvageMaterials) {
            if (AnyChoice()) {
                // An open confirmation is not doubled; the window stays disabled until that dialog
                // reports back.
                if (FrameGetChild(m_frame, kInvSalvageChildConfirm)) return;
                const wchar_t* text = TextEncode(kTextConfirm);
                const FrameId dlg = FrameCreate(m_frame, 0x254030, kInvSalvageChildConfirm, &UiDlgMsgSkinProc,
                                                reinterpret_cast<intptr_t>(&text), nullptr);
                if (dlg) {
                    FramePushProc(dlg, &UiCtlDlgProc, 1);
                    FrameSend(dlg, 78, reinterpret_cast<intptr_t>(TextEncode(kTextYes)), 0);
                    FrameSend(dlg, 76, reinterpret_cast<intptr_t>(TextEncode(kTextNo)), 0);
                }
                return;
            }
            // A pending item with a quantity above 1 leaves the window open after the accept, a
            // single item closes it. With a quantity of 3 close is false; with 1, or without a
            // record, it is true.
            Finish(ItemCliSalvageAccept(), !(Record(m_pending) && ItemCliGetQuantity(m_pending) > 1));
            return;
        }
        Finish(ItemCliSalvageChoose(m_selected), true);
    }
    // After a request: not sent leaves the window enabled; sent, the window goes when asked.
    void Finish(int sent, bool close) {
        if (!sent) {
            FrameEnable(m_frame, 1);
            return;
        }
        if (close) FrameDestroy(m_frame);
    }
    void Cancel() {
        // If the request was not sent the window stays, so the player can try again.
        if (!ItemCliSalvageCancel()) return;
        FrameDestroy(m_frame);
    }

    InvSalvageCreate m_rec{};
    uint32_t m_pending = 0, m_kitKind = 0;
    uint32_t m_choices[3] = {};
    bool m_several = false, m_materials = false, m_unusable = false;
};

// Null while the instance word is empty, so a message that arrives when the frame has no object is
// dropped by the callers.
template <class T>
T* Handler(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? UiCtlInstanceGetHandler<T>(msg) : nullptr;
}

} // namespace

// Starts at 50 percent and loses 3 for each point of the two values together: 0 and 0 give 50,
// while 9 and 8 give 50 - 51 = -1 and so 0. The test for a positive value comes before the cast
// because converting a negative float to an unsigned integer is undefined. Fractions are rounded
// down.
uint32_t InvSalvageChance(uint32_t kitKind, uint32_t trackA, uint32_t trackB) {
    if (kitKind == kInvSalvageNoChanceKit) return 0;
    const float chance = (0.5f - 0.03f * (float(trackA) + float(trackB))) * 100.0f;
    if (!(chance > 0.0f)) return 0;
    return uint32_t(std::min(std::floor(chance), 100.0f));
}

void InvSalvageSetTrackValue(uint32_t (*read)(uint32_t)) { s_trackValue = read ? read : &DefTrackValue; }

intptr_t InvSalvageFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_windowPictures, List64(256, 64, kWindowPicturesFile, 3));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_windowPictures); return 0;
    // OnCreate subscribed the window to this message; it is delivered here because the class has
    // no virtual method for it.
    case kItemRemoved:
        if (CInvSalvageFrame* s = Handler<CInvSalvageFrame>(msg)) s->Removed(reinterpret_cast<const uint32_t*>(wparam));
        return 0;
    case kFrameMsgCreated: {
        // Creation runs first, since AfterCreate reads m_unusable, which OnCreate sets.
        const intptr_t r = UiCtlInstanceProc<CInvSalvageFrame>(msg, wparam, lparam);
        if (CInvSalvageFrame* s = Handler<CInvSalvageFrame>(msg)) s->AfterCreate();
        return r;
    }
    default: break;
    }
    return UiCtlInstanceProc<CInvSalvageFrame>(msg, wparam, lparam);
}

intptr_t InvSalvageChoiceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        // A 260 x 256 page of 52 x 64 cells has five columns and four rows, room for 20 slot
        // pictures; kInvSlotPictureCount must fit in that.
        UiSkinListOpen(&s_slotPictures, UiSkinListLoad(17, 7, 26, 52, 64, 260,
                                                       256, InvSlotPictureFile(), kInvSlotPictureCount));
        UiSkinListOpen(&s_rowPictures, List64(256, 256, kRowPicturesFile, 11));
        return 0;
    case kFrameMsgLastFrame:
        UiSkinListClose(&s_slotPictures);
        UiSkinListClose(&s_rowPictures);
        return 0;
    case 70:
    case 71:
        if (CInvSalvageChoiceFrame* c = Handler<CInvSalvageChoiceFrame>(msg)) c->SetSelected(msg->code == 71 ? 1 : 0);
        return 0;
    case 73:
        if (CInvSalvageChoiceFrame* c = Handler<CInvSalvageChoiceFrame>(msg)) c->SetItem(uint32_t(wparam));
        return 0;
    case kItemIconChanged:
        if (CInvSalvageChoiceFrame* c = Handler<CInvSalvageChoiceFrame>(msg)) c->IconChanged(reinterpret_cast<const uint32_t*>(wparam));
        // After the redraw request the message still goes on to the default procedure, unlike the
        // row's own messages 70, 71 and 73, which end here.
        return FrameDefaultProc(msg, wparam, lparam);
    default: break;
    }
    return UiCtlInstanceProc<CInvSalvageChoiceFrame>(msg, wparam, lparam);
}
