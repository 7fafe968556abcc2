/*
 * Runs two cooperating frame procedures: a bar that owns the textures and the selection state, and
 * one button for each shown set. A click or drop on a button notifies the bar, Select tells the
 * buttons at once so that they start to animate, and a later note either confirms the pending set
 * or returns the buttons to the old one. While drawing, a button borrows the bar's textures by
 * message, so it depends on its parent's record. Both procedures keep their record in the frame's
 * instance slot from attach to detach.
 */
#include "Ui/Skill/GmWeaponBar.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkDrag.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmTipItem.h"
#include "Ui/UiIcon.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

constexpr const char* kSource = "GmWeaponBar";
constexpr uint32_t kMsgReadBar = kUiPrivateMsgBase + 0x2143;
constexpr uint32_t kMsgReadSet = kUiPrivateMsgBase + 0x2144;
constexpr uint32_t kMsgTextures = kUiPrivateMsgBase + 0x2145;
constexpr uint32_t kNoteActiveSet = 0x100000E6;
constexpr uint32_t kNoteSetRefused = 0x100000E7;
constexpr uint32_t kNoteSetItems = 0x100000E8;
constexpr uint32_t kNoteItemChanged = 0x10000171;
constexpr uint32_t kCmdSet0 = 129;
constexpr uint32_t kKeyNone = 117;
constexpr float kEdge = 52.0f, kKeyEdge = 24.0f;
constexpr float kInactive = 0.75f, kGrowth = 2.0f, kOverlap = 0.25f;
constexpr float kCellSize = 0.1875f, kCellInset = 0.0390625f, kIconShift = -0.09375f;
constexpr uint32_t kOp = 7, kFlagsHalf = 2432, kFlagsGlow = 2458, kMaterialFlags = 992;
constexpr uint32_t kSortSet = 11, kSortKey = 15;

struct BarRecord {
    WeaponBarState state;
    HGrTexture texture;
    HGrTexture digits;
};

// Reads the record back from the instance slot. The result is null while the slot is missing or
// holds 0, and T must be the type that the same procedure stored at attach.
template <class T>
T* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

// The range test comes first, so an index above 3 reads as hidden and does not reach a preference
// outside the four.
bool SetShown(uint32_t set) { return set < kWeaponSetCount && GmSkL().PrefFlag(kWeaponBarPrefFirst + set) != 0; }

// The item service's active set and a set's items; nothing before the own inventory exists.
uint32_t ActiveSet() { return ItemCliHasInventory() ? ItemCliGetActiveWeaponSet() : 0; }
// Both ids stay 0 without an inventory or for an index out of range, which callers treat as an
// empty set.
ItemCliWeaponSetIds SetItems(uint32_t set) {
    ItemCliWeaponSetIds ids{0, 0};
    if (ItemCliHasInventory() && set < kWeaponSetCount) ItemCliGetWeaponSet(set, &ids);
    return ids;
}

HGrTexture LoadTexture(uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    return GrTextureCreateFromFile(name, 0x30);
}

// ---- Set frames ------------------------------------------------------------------------------------

FrameId SetFrame(FrameId bar, uint32_t set) { return FrameGetChild(bar, kWeaponSetChildBase + set); }

// An existing button is kept, so a repeated request for the same set is harmless. The set index
// travels as the creation parameter that SetCreate reads, while the name counts from one: set 0
// becomes "Slot1".
void CreateSet(FrameId bar, uint32_t set) {
    if (SetFrame(bar, set)) return;
    wchar_t name[8];
    std::swprintf(name, 8, L"Slot%u", set + 1);
    FrameCreate(bar, 0, kWeaponSetChildBase + set, &GmWeaponSetProc, set, name);
}

// The set goes into the second word because the button reads it as w[1], the same place as in the
// service's notes. Hidden sets have no frame and are passed over.
void SendSets(FrameId bar, uint32_t code, uint32_t set) {
    const uint32_t rec[2] = {0, set};
    for (uint32_t i = 0; i < kWeaponSetCount; ++i)
        if (const FrameId f = SetFrame(bar, i)) FrameSend(f, code, reinterpret_cast<intptr_t>(rec), 0);
}

void ReadItems(WeaponSetButton& b) {
    const ItemCliWeaponSetIds ids = SetItems(b.set);
    b.weapon = ids.mainId;
    b.offhand = ids.offId;
}

// Works from the ids already in the record, so ReadItems has to run first. Two items give the pair
// tooltip, one item the single tooltip whichever hand it is in, and an empty set removes the
// tooltip.
void Tooltip(const WeaponSetButton& b) {
    if (b.weapon && b.offhand) {
        const GmTipItemPairRecord r{b.weapon, b.offhand, 255};
        FrameSetTooltip(b.frame, 0, &GmTipItemPairProc, &r, sizeof r);
    } else if (b.weapon || b.offhand) {
        const GmTipItemRecord r{b.weapon ? b.weapon : b.offhand, 255};
        FrameSetTooltip(b.frame, 0, &GmTipItemProc, &r, sizeof r);
    } else {
        FrameClearTooltip(b.frame);
    }
}

// Stores 117 when nothing is bound. A new button holds -1, which differs from every lookup result
// of the first call, so that call always stores a key and repaints; later calls repaint only on a
// change.
void KeyLabel(WeaponSetButton& b) {
    uint32_t cursor = 0, key = kKeyNone;
    if (!FrameKeyFindBound(kCmdSet0 + b.set, &cursor, &key)) key = kKeyNone;
    if (int32_t(key) == b.key) return;
    b.key = int32_t(key);
    FrameInvalidate(b.frame);
}

// The caller owns the result and closes it after use. A missing texture gives no material, which
// Quad accepts and draws nothing for.
HGrMaterial Material(HGrTexture texture, uint32_t flags, uint32_t sort) {
    if (texture == HGrTexture::None) return HGrMaterial::None;
    return GrMaterialCreate(1, &texture, &kOp, &flags, nullptr, nullptr, kMaterialFlags, sort);
}

// The set's parts, drawn in this order: its frame, its glow, its off-hand's icon, its weapon's
// icon, the key label. Each stands on a content layer of its own (those the frame cache draws
// within the parent's clip, in order): quads of one layer are ordered by the renderer's material
// keys, not by the order they were added, and those keys (the ids of the textures' lists) differ
// from run to run, so that on a shared layer the art could cover the icons or the off-hand the
// weapon.
constexpr uint32_t kLayerFrame = 0, kLayerGlow = 1, kLayerOffhand = 2, kLayerWeapon = 3, kLayerKey = 9;
constexpr uint32_t kSetLayers =
    1u << kLayerFrame | 1u << kLayerGlow | 1u << kLayerOffhand | 1u << kLayerWeapon | 1u << kLayerKey;
bool LayerDrawn(const FrameDrawRecord* d, uint32_t layer) { return (d->layerMask & (1u << layer)) != 0; }

void Quad(FrameId frame, uint32_t layer, FrameRect r, HGrMaterial m, FramePoint uv0, FramePoint uv1, Color32 colour) {
    if (m == HGrMaterial::None) return;
    HGrModel model = HGrModel::None;
    FrameAddImage(frame, r, m, uv0, uv1, layer, &model);
    if (model != HGrModel::None) {
        // The stage values (2432, 2458) sample through the model's texture transform slot 0:
        // identity, so that the quad's own coordinates pick the part of the art. Left unset the
        // slot mapped every pixel of the square to one texel.
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        GrModelSetTextureTransform(model, 0);
        GrTransPop(GrStackTexture, 1);
        GrModelSetColor(model, &colour);
        GrModelClose(model);
    }
}

void Draw(WeaponSetButton& b, const FrameDrawRecord* d) {
    if (!d || !(d->layerMask & kSetLayers)) return;
    const float w = d->clientWidth, h = d->clientHeight;
    // Width and height start at 0, so the first draw with a real size comes through here. A resize
    // during the animation jumps to the resting scale, and a tick that is still subscribed then
    // ends itself.
    if (w != b.width || h != b.height) {
        // A new size starts from the item service's active set, at rest.
        b.width = w;
        b.height = h;
        b.active = ActiveSet() == b.set ? 1 : 0;
        b.scale = b.active ? 1.0f : kInactive;
        FrameSetLayer(b.frame, b.active ? 1 : 0);
    }
    ReadItems(b);
    // The parent answers with the address of its own record; the textures in it are borrowed and
    // must not be closed here.
    const BarRecord* bar = reinterpret_cast<const BarRecord*>(FrameSend(FrameGetParent(b.frame), kMsgTextures, 0, 0));
    if (!bar) return;
    // In a client area of 52 by 52 at scale 0.75 the edge is 39 and both offsets are 6.5, so the
    // shrunken square stays centred.
    const float edge = b.scale * std::min(w, h);
    const float x = (1 - b.scale) * w / 2, y = (1 - b.scale) * h / 2;
    const FrameRect square{x, y, x + edge, y + edge};
    // Maps the scale range 0.75 to 1 onto alpha 0 to 255, so the glow fades in as the button
    // grows: 0.75 gives 0, 0.875 gives 127 and 1 gives 255.
    const uint32_t glow = uint32_t(std::clamp((b.scale - kInactive) * 4.0f * 255.0f, 0.0f, 255.0f));
    if (LayerDrawn(d, kLayerFrame)) {
        const HGrMaterial frameArt = Material(bar->texture, kFlagsHalf, kSortSet);
        // The left half of the bar texture is the frame art and the right half, used below, is the
        // glow.
        Quad(b.frame, kLayerFrame, square, frameArt, FramePoint{0, 0}, FramePoint{0.5f, 1}, 0xFFFFFFFFu);
        if (frameArt != HGrMaterial::None) GrMaterialClose(frameArt);
    }
    if (LayerDrawn(d, kLayerGlow)) {
        const HGrMaterial glowArt = Material(bar->texture, kFlagsGlow, kSortSet);
        Quad(b.frame, kLayerGlow, square, glowArt, FramePoint{0.5f, 0}, FramePoint{1, 1}, (glow << 24) | 0xFFFFFFu);
        if (glowArt != HGrMaterial::None) GrMaterialClose(glowArt);
    }
    bool first = true;
    // The off-hand goes first, matching its lower layer. The first item that has an icon is drawn
    // shifted: u runs from -0.09375 to 0.90625, which moves the picture to the right. A weapon
    // without a drawable off-hand therefore gets the shift itself.
    for (const auto& [item, layer] : {std::pair{b.offhand, kLayerOffhand}, std::pair{b.weapon, kLayerWeapon}}) {
        if (!item) continue;
        const HGrTexture icon = UiIconGetItemTexture(item);
        if (icon == HGrTexture::None) continue;
        const float shift = first ? kIconShift : 0.0f;
        // Cleared even when this pass does not draw the item's layer; otherwise the weapon's
        // position would depend on which layers the pass asks for.
        first = false;
        const HGrMaterial m = LayerDrawn(d, layer) ? Material(icon, kFlagsHalf, kSortSet) : HGrMaterial::None;
        // The icon reference is given back on both paths, with or without a material; from here on
        // only the material is used.
        GrTextureClose(icon);
        Quad(b.frame, layer, square, m, FramePoint{shift, 0}, FramePoint{1 + shift, 1}, 0xFFFFFFFFu);
        if (m != HGrMaterial::None) GrMaterialClose(m);
    }
    if (!LayerDrawn(d, kLayerKey)) return;
    // A key still at -1 is treated like no key and gets cell 24.
    const uint32_t cell = WeaponBarKeyCell(b.key < 0 ? kKeyNone : uint32_t(b.key));
    const float col = float(cell % 5), row = float(cell / 5);
    // The label is 24 units on a button of 52 and scales with it: at an edge of 39 the factor is
    // 0.75 and the label is 18 wide.
    const float k = edge / kEdge;
    const HGrMaterial keyArt = Material(bar->digits, kFlagsHalf, kSortKey);
    // The inset is added to both corners, so it moves the sampled window without changing its
    // size. Cell 7 is column 2, row 1, and its u runs from 2.0390625 * 0.1875 to 3.0390625 *
    // 0.1875.
    Quad(b.frame, kLayerKey, FrameRect{x, y, x + kKeyEdge * k, y + kKeyEdge * k}, keyArt,
         FramePoint{(col + kCellInset) * kCellSize, (row + kCellInset) * kCellSize},
         FramePoint{(col + 1 + kCellInset) * kCellSize, (row + 1 + kCellInset) * kCellSize}, 0xFFFFFFFFu);
    if (keyArt != HGrMaterial::None) GrMaterialClose(keyArt);
}

// Returns the item id, or 0 when the drag is not acceptable, so one call serves as test and value.
// The payload pointer carries the id itself and is not dereferenced. The slot mask must contain
// bit 1 or bit 2.
uint32_t Equippable(const FrameDragMsg* d) {
    if (!d || d->kind != kItemDragKind) return 0;
    const uint32_t item = uint32_t(reinterpret_cast<uintptr_t>(d->payload));
    return item && ItemCliIsEquippable(item) && (ItemCliGetEquipSlotMask(item) & 6) ? item : 0;
}

void SetCreate(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(*msg->instance == 0, kSource, 100);
    const uint32_t set = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : 0;
    ED_ASSERT(set < kWeaponSetCount, kSource, 101);
    // The index is clamped as well as asserted, so later uses stay within the four sets. Zoom
    // starts at 0, which makes the hit square empty until the first layout.
    auto* b = new WeaponSetButton{0, 0, msg->frame, std::min(set, kWeaponSetCount - 1), 0, 0, kInactive, 0, 0, -1};
    *msg->instance = reinterpret_cast<uintptr_t>(b);
    b->active = ActiveSet() == b->set ? 1 : 0;
    b->scale = b->active ? 1.0f : kInactive;
    FrameSetMouseFlags(msg->frame, kFrameMouseDropTarget, 0);
    FrameSetTooltipPlacement(msg->frame, 10, 3, FramePoint{0, 0});
    // The ids have to be read before the tooltip is chosen from them.
    ReadItems(*b);
    Tooltip(*b);
    // The active-set note is not subscribed here: the bar passes it on through SendSets, so that
    // buttons follow the bar's view of a pending request.
    FrameSubscribe(msg->frame, kNoteItemChanged);
    FrameSubscribe(msg->frame, kNoteSetItems);
    FrameSubscribe(msg->frame, kFrameMsgBindings);
    KeyLabel(*b);
}

// ---- Bar ---------------------------------------------------------------------------------------------

void Select(BarRecord& r, uint32_t set) {
    WeaponBarState& s = r.state;
    ED_ASSERT(set < kWeaponSetCount, kSource, 110);
    if (set >= kWeaponSetCount || s.pending >= 0 || !SetShown(set)) return;
    if (set != s.current) {
        // The buttons are told before the request is sent, so the animation does not wait for the
        // answer. If sending fails they are told the old set again.
        SendSets(s.frame, kNoteActiveSet, set);
        if (CharCliSelectWeaponSet(set)) s.pending = int32_t(set);
        else SendSets(s.frame, kNoteActiveSet, s.current); // not sent: nothing is pending
    } else if (const uint32_t agent = CharCliGetControlledAgent(); agent && CharCliGetCarriedBundle(agent)) {
        CharCliDropBundle();
    }
    // Runs after both branches above, and uses the items of the chosen set even while the change
    // is still pending. An empty set sends no command.
    if (GmSkL().SignalKeyHeld()) {
        const ItemCliWeaponSetIds ids = SetItems(set);
        if (ids.mainId || ids.offId) CharCliWeaponBarCommand(CharCliGetControlledAgent(), ids.mainId, ids.offId);
    }
}

// Walks round the four sets and skips hidden ones: with sets 0 and 2 shown and 0 current, a
// forward step passes 1 and selects 2. If no other set is shown the walk ends at its start, and
// Select then treats it as a choice of the current set.
void Cycle(BarRecord& r, uint32_t forward) {
    uint32_t from = r.state.current < kWeaponSetCount ? r.state.current : ActiveSet();
    if (from >= kWeaponSetCount) from = 0;
    uint32_t set = from;
    for (uint32_t step = 0; step < kWeaponSetCount; ++step) {
        // Going back adds 3 instead of subtracting 1, which keeps the unsigned value from
        // wrapping: from set 0 it gives 3.
        set = (set + (forward ? 1 : kWeaponSetCount - 1)) % kWeaponSetCount;
        if (set == from || SetShown(set)) break;
    }
    Select(r, set);
}

void BarCreate(const FrameMsg* msg) {
    ED_ASSERT(*msg->instance == 0, kSource, 120);
    uint32_t current = ActiveSet();
    if (current >= kWeaponSetCount) current = 0;
    // The record owns both textures until detach closes them.
    auto* r = new BarRecord{{msg->frame, current, -1}, LoadTexture(kWeaponBarTexture), LoadTexture(kWeaponBarDigits)};
    *msg->instance = reinterpret_cast<uintptr_t>(r);
    FrameSubscribe(msg->frame, kUiMsgPrefFlagChanged);
    FrameSubscribe(msg->frame, kNoteActiveSet);
    FrameSubscribe(msg->frame, kNoteSetRefused);
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    for (uint32_t set = 0; set < kWeaponSetCount; ++set)
        if (SetShown(set)) CreateSet(msg->frame, set);
}

// A button's place follows from its set index and not from how many are shown, so a hidden set
// leaves its place empty.
void BarLayout(const FrameMsg* msg, const FrameLayoutRecord* l) {
    if (!l) return;
    const WeaponBarGrid g = WeaponBarGridFor(l->clientWidth, l->clientHeight);
    for (uint32_t i = 0; i < kWeaponSetCount; ++i) {
        const FrameId f = SetFrame(msg->frame, i);
        if (!f) continue;
        // Neighbours advance by three quarters of a cell: with a cell of 52 and four columns the
        // buttons start at 0, 39, 78 and 117 and end at 169. Row 0 sits at the client height less
        // one cell, and further rows step towards 0.
        const float x = float(i % g.columns) * g.cell * (1 - kOverlap);
        const float y = l->clientHeight - float(i / g.columns) * g.cell * (1 - kOverlap) - g.cell;
        FrameSetRect(f, FramePoint{x, y}, FrameSize{g.cell, g.cell});
    }
}

} // namespace

// Picks the layout of four cells, 1, 2 or 4 columns, whose shape is nearest to w / h. A height
// that is not positive gives a cell of 0, and the column count is never 0, so BarLayout may divide
// by it.
WeaponBarGrid WeaponBarGridFor(float w, float h) {
    if (!(h > 0)) return WeaponBarGrid{4, 1, 0.0f};
    uint32_t best = 1;
    float bestError = std::numeric_limits<float>::infinity();
    for (uint32_t c : {1u, 2u, 4u}) {
        // With c columns there are 4 / c rows, so the ideal ratio is c * c / 4: 0.25, 1 and 4. An
        // area of 169 by 52 has ratio 3.25 and errors 3, 2.25 and 0.75, which selects four
        // columns. On a tie the smaller column count stays.
        const float error = std::fabs(w / h - float(c * c) / 4.0f);
        if (error < bestError) {
            bestError = error;
            best = c;
        }
    }
    const uint32_t rows = 4 / best;
    // A run of n cells overlapping by a quarter is n - (n - 1) * 0.25 cells long, 3.25 for four.
    // The smaller of the two fits is taken so that the grid stays within both dimensions.
    const float cell = std::min(w / (float(best) - float(best - 1) * kOverlap), h / (float(rows) - float(rows - 1) * kOverlap));
    return WeaponBarGrid{best, rows, std::max(0.0f, cell)};
}

// Codes 49 to 57 and 96 to 104 share cells 0 to 8, 48 and 95 share cell 9, and 32 to 43 take cells
// 10 to 21. Other codes, 117 among them, give 24, so the result stays within five rows of five.
uint32_t WeaponBarKeyCell(uint32_t key) {
    if (key >= 49 && key <= 57) return key - 49;
    if (key == 48 || key == 95) return 9;
    if (key >= 32 && key <= 43) return key - 32 + 10;
    if (key >= 96 && key <= 104) return key - 96;
    return 24;
}

// Full travel takes 0.125 seconds; 0.05 seconds from 0.75 towards active gives 0.85. Clamping
// returns the end value exactly, which the time tick relies on when it compares for equality.
float WeaponBarScaleStep(float scale, uint32_t active, float seconds) {
    // Also catches a step that is not a number.
    if (!(seconds > 0)) return scale;
    if (active) return std::min(1.0f, scale + kGrowth * seconds);
    return std::max(kInactive, scale - kGrowth * seconds);
}

// The procedure is checked because the message writes through the pointer it is given. For another
// frame the result is all zero, with pending 0 rather than -1, so a caller should look at the
// frame field first.
WeaponBarState GmWeaponBarRead(FrameId bar) {
    WeaponBarState out{};
    if (bar && FrameHasProc(bar, &GmWeaponBarProc)) FrameSend(bar, kMsgReadBar, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

WeaponSetButton GmWeaponSetRead(FrameId set) {
    WeaponSetButton out{};
    if (set && FrameHasProc(set, &GmWeaponSetProc)) FrameSend(set, kMsgReadSet, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

intptr_t GmWeaponBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        BarCreate(msg);
        return 0;
    }
    auto* r = Of<BarRecord>(msg);
    // The textures are closed before the record that holds them is deleted, and the slot is
    // cleared so that later messages take the default path.
    if (msg->code == kFrameMsgDetach) {
        if (r) {
            if (r->texture != HGrTexture::None) GrTextureClose(r->texture);
            if (r->digits != HGrTexture::None) GrTextureClose(r->digits);
        }
        delete r;
        *msg->instance = 0;
        return 0;
    }
    if (!r) return FrameDefaultProc(msg, wparam, lparam);
    WeaponBarState& s = r->state;
    const auto* w = reinterpret_cast<const uint32_t*>(wparam);
    switch (msg->code) {
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Accepts code 6 only from the child ids of the four buttons; the notification's value is
        // the set.
        if (n && n->code == 6 && n->childId >= kWeaponSetChildBase && n->childId < kWeaponSetChildBase + kWeaponSetCount)
            Select(*r, uint32_t(n->wparam));
        return 0;
    }
    case kFrameMsgLayout: BarLayout(msg, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        // Answers the overlapped size of the grid, not the space offered: for 200 by 52 the cell
        // is 52 and the answer is 169 by 52.
        const WeaponBarGrid g = WeaponBarGridFor(q->availableWidth, q->availableHeight);
        *q->answer = FrameSize{float(g.columns) * g.cell - float(g.columns - 1) * g.cell * kOverlap,
                               float(g.rows) * g.cell - float(g.rows - 1) * g.cell * kOverlap};
        return 1;
    }
    case 70: Select(*r, uint32_t(wparam)); return 0;
    case 71: Cycle(*r, uint32_t(wparam)); return 0;
    case kNoteActiveSet:
        // Only the set that was asked for completes a request; notes with another set, or with
        // none pending, change nothing.
        if (w && s.pending >= 0 && w[1] == uint32_t(s.pending)) {
            s.current = w[1];
            SendSets(msg->frame, kNoteActiveSet, s.current);
            s.pending = -1;
        }
        return 0;
    case kNoteSetRefused:
        if (s.pending >= 0) {
            // The current set was never changed while waiting, so sending it again makes the
            // buttons animate back.
            s.pending = -1;
            SendSets(msg->frame, kNoteActiveSet, s.current);
        }
        return 0;
    case kUiMsgPrefFlagChanged: {
        const auto* p = reinterpret_cast<const PrNotifyRecord*>(wparam);
        // The preference note covers other flags too; only the four that belong to the sets pass.
        if (!p || p->index < kWeaponBarPrefFirst || p->index >= kWeaponBarPrefFirst + kWeaponSetCount) return 0;
        const uint32_t set = p->index - kWeaponBarPrefFirst;
        if (p->value) CreateSet(msg->frame, set);
        else if (const FrameId f = SetFrame(msg->frame, set)) FrameDestroy(f);
        FrameInvalidateLayout(msg->frame);
        return 0;
    }
    // The address is valid only while the bar exists, and the asking button uses it within a
    // single draw.
    case kMsgTextures: return reinterpret_cast<intptr_t>(r);
    case kMsgReadBar:
        if (wparam) *reinterpret_cast<WeaponBarState*>(wparam) = s;
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmWeaponSetProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        SetCreate(msg, wparam);
        return 0;
    }
    auto* b = Of<WeaponSetButton>(msg);
    if (msg->code == kFrameMsgDetach) {
        delete b;
        *msg->instance = 0;
        return 0;
    }
    if (!b) return FrameDefaultProc(msg, wparam, lparam);
    const auto* w = reinterpret_cast<const uint32_t*>(wparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: Draw(*b, reinterpret_cast<const FrameDrawRecord*>(wparam)); break;
    case kFrameMsgClientHit:
    case kFrameMsgFrameHit: {
        const auto* hit = reinterpret_cast<const FrameHitRecord*>(wparam);
        if (!hit) break;
        // Zoom times 52 is the smaller client side, so this is the edge that Draw uses. At 52 by
        // 52 and scale 0.75 the square spans 6.5 to 45.5: x = 6 misses and x = 10 hits. The empty
        // margin of a shrunken button thus does not count as a hit.
        const float size = b->zoom * b->scale * kEdge;
        const float x = hit->x - (hit->width - size) / 2, y = hit->y - (hit->height - size) / 2;
        const uint32_t in = x > 0 && y > 0 && x < size && y < size ? 1 : 0;
        if (hit->result) *hit->result = in;
        return in;
    }
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (m && m->button == 0) FrameNotify(msg->frame, 6, b->set, 0);
        break;
    }
    case kFrameMsgDrop: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        const uint32_t item = Equippable(d);
        if (!item) break;
        // The bar is asked to change the set first, and the active set is then read again. The
        // item is used only if the service already reports this set; otherwise the drop ends with
        // the request.
        if (ActiveSet() != b->set) FrameNotify(msg->frame, 6, b->set, 0);
        if (ActiveSet() != b->set) break;
        const UiMsgItemUseRecord use{item, CharCliGetControlledAgent()};
        if (use.agent) FrameBroadcast(kUiMsgItemUse, reinterpret_cast<intptr_t>(&use), 0);
        break;
    }
    case kFrameMsgDragOver: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        // The answer is written only for an item this button would take; for others it is left as
        // it was.
        if (Equippable(d))
            if (auto* answer = reinterpret_cast<int32_t*>(d->result)) *answer = kSkillDropWeaponSet;
        break;
    }
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam))
            b->zoom = std::min(l->clientWidth, l->clientHeight) / kEdge;
        return 0;
    case kFrameMsgTimeTick: {
        const auto* t = reinterpret_cast<const float*>(wparam);
        const float seconds = t ? t[1] : 0.0f;
        const float target = b->active ? 1.0f : kInactive;
        b->scale = WeaponBarScaleStep(b->scale, b->active, seconds);
        // The exact comparison works because the step clamps to these same two constants. The
        // repaint below still runs on the last tick, so the final scale is drawn.
        if (b->scale == target) FrameUnsubscribe(msg->frame, kFrameMsgTimeTick);
        FrameInvalidate(msg->frame);
        return 0;
    }
    case kFrameMsgBindings: KeyLabel(*b); break;
    case kNoteActiveSet:
        if (w) {
            b->active = w[1] == b->set ? 1 : 0;
            FrameSetLayer(msg->frame, b->active ? 1 : 0);
            // Subscribed even when the scale is already at its target; the first tick then notices
            // this and unsubscribes.
            FrameSubscribe(msg->frame, kFrameMsgTimeTick);
        }
        return 0;
    case kNoteSetItems:
        if (w && w[1] == b->set) {
            ReadItems(*b);
            Tooltip(*b);
            FrameInvalidate(msg->frame);
        }
        return 0;
    case kNoteItemChanged:
        // Empty hands are stored as 0, so a note for item 0 has to be excluded or it would match
        // them.
        if (w && w[0] && (w[0] == b->weapon || w[0] == b->offhand)) FrameInvalidate(msg->frame);
        return 0;
    case kMsgReadSet:
        if (wparam) *reinterpret_cast<WeaponSetButton*>(wparam) = *b;
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
