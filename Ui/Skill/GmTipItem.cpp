/*
 * Runs seven tooltip kinds through one shared handler, with the kind deciding how the record's
 * words are read. Attach copies the record into a Tip, creates the text children and describes
 * them. A later item change describes the affected lines again from the copied words. Sizing and
 * layout both treat a name and its description as a stacked pair, so their gaps have to stay in
 * step.
 */
#include "Ui/Skill/GmTipItem.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Social/GmItemHelpers.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmTipItem";
constexpr uint32_t kPvpItemCount = 340;
// The highest accepted type, tested with >, so 40 is valid. kPvpItemCount is a count instead,
// tested with <, so its last valid id is 339.
constexpr uint32_t kItemTypeTop = 40;
constexpr uint32_t kPlace = 276; // upper, left, fill width, consume height
constexpr uint32_t kChildDescription = 0, kChildName = 1, kChildExtra = 2, kChildNameB = 3;
constexpr uint32_t kItemImageTipKind = 0x1000;

uint32_t BoundOwnerCharacter(uint32_t inventory) { return inventory ? GmItemCharacterOf(inventory) : 0; }
uint32_t BoundCharacterLevel(AgentId agent) { return AgentViewGetLevel(agent); }

const GmTipItemLinks kBound = {&ItemCliGetItemOwnerAgent, &BoundOwnerCharacter, &AgentViewIsCharacterKnown,
                               &BoundCharacterLevel, &ItemCliDescribeItem};
// Shared by all tooltips. Only the holder's level and the item description go through this table;
// the held test, quantity and item name call the item service directly.
const GmTipItemLinks* s_links = &kBound;

enum class Kind { Type, Item, PvpItem, PvpUpgrade, Code, Quantity, Pair };

// The meaning of words follows the kind: Item has {item, flags}, Code has {item, code, flags} and
// Pair has {item, item, flags}. Words that a kind does not use stay 0.
struct Tip {
    FrameId frame;
    Kind kind;
    uint32_t words[3];
};

Tip* Of(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Tip*>(*msg->instance) : nullptr; }

// Finding the item is not enough: its described state bit must be set as well. Item 0 counts as
// not held.
bool Held(uint32_t item) {
    const ItemClient::CItem* i = item ? ItemCliFindItem(ItemCliGetContext(), item) : nullptr;
    return i && (i->state & kItemCliStateDescribed);
}

// A null or empty string is replaced by text 1, so the old text does not stay behind when a
// description is lost. A child that does not exist is skipped.
void SetLines(FrameId frame, uint32_t nameChild, uint32_t descriptionChild, CodedString name, CodedString description) {
    if (const FrameId n = FrameGetChild(frame, nameChild)) {
        CtlTextMlSetText(n, name && *name ? name : TextEncode(1));
        FrameSetTextStyle(n, 7);
    }
    if (const FrameId d = FrameGetChild(frame, descriptionChild))
        CtlTextMlSetText(d, description && *description ? description : TextEncode(1));
}

// The value an item tooltip describes its item with: for the item image's tooltips of a single
// item, the level of the character whose inventory holds it (the item's level-scaled values), else 0.
uint32_t HolderLevel(const Tip& t, uint32_t item) {
    if (t.kind != Kind::Item || !(FrameGetStyle(t.frame) & kItemImageTipKind)) return 0;
    // The chain runs from item to owner agent, to character, to level. A character that is 0 or
    // unknown ends it with 0, before the level is asked for.
    const uint32_t character = s_links->OwnerCharacter(s_links->ItemCliGetItemOwnerAgent(item));
    return character && s_links->AgentViewIsCharacterKnown(AgentId(character)) ? s_links->CharacterLevel(AgentId(character))
                                                                              : 0;
}

// Describes one item of an inventory tooltip into the name and description children; `code` is
// the name code (the count the name is given for, 0 for the item's own quantity).
void DescribeItem(const Tip& t, uint32_t item, uint32_t code, uint32_t flags, uint32_t nameChild, uint32_t descChild) {
    CodedString name = nullptr, description = nullptr;
    // For an item that is not held both strings stay null, and SetLines then blanks the lines.
    if (Held(item)) {
        s_links->ItemCliDescribeItem(item, flags, code, HolderLevel(t, item), &name, &description);
    } else {
        LogPrintfA(LogProblem, "GmTipItem: item %u is not held; its tooltip is empty\n", item);
    }
    SetLines(t.frame, nameChild, descChild, name, description);
}

void QuantityLine(const Tip& t) {
    const FrameId line = FrameGetChild(t.frame, kChildExtra);
    const uint32_t item = t.words[0], unit = t.words[1], flags = t.words[2];
    // A unit of 0 must return here, before the division below. The line keeps its text in each of
    // these cases.
    if (!line || unit == 0 || !Held(item)) return;
    // Whole units only: a quantity of 250 with unit 100 gives 2 and text 1060 with both numbers,
    // while 40 with unit 100 gives 0 and text 1061 with just the unit.
    const uint32_t stacks = ItemCliGetQuantity(item) / unit;
    const CodedString name = ItemCliGetItemName(item, flags, 0);
    CtlTextMlSetText(line, stacks >= 1 ? TextEncodeParams(1060, kTextParamCoded1, name, kTextParamNum1, stacks, 2u, unit,
                                                          kTextParamEnd)
                                       : TextEncodeParams(1061, kTextParamCoded1, name, kTextParamNum1, unit, kTextParamEnd));
}

void Describe(const Tip& t) {
    const uint32_t id = t.words[0];
    CodedString name = nullptr, description = nullptr;
    switch (t.kind) {
    case Kind::Type:
        // The return keeps a type beyond the table from reaching the name lookup and the
        // dereferenced table row below.
        if (id > kItemTypeTop) {
            LogPrintfA(LogProblem, "GmTipItem: item type %u is beyond the type table\n", id);
            SetLines(t.frame, kChildName, kChildDescription, nullptr, nullptr);
            return;
        }
        SetLines(t.frame, kChildName, kChildDescription, ItemCliGetTypeName(id),
                 TextEncode((ConstItemGetType(id)->kind & 1) ? 2458 : 2457));
        return;
    case Kind::PvpItem:
        // An id outside the table skips the lookup, so name and description stay null and show as
        // empty lines.
        if (id < kPvpItemCount) ItemCliGetPvpItemName(id, t.words[1], &name, &description);
        else LogPrintfA(LogProblem, "GmTipItem: PvP item %u is beyond the PvP item table\n", id);
        SetLines(t.frame, kChildName, kChildDescription, name, description);
        return;
    case Kind::PvpUpgrade:
        AcctCliGetPvpUpgradeName(id, t.words[1], &name, &description);
        SetLines(t.frame, kChildName, kChildDescription, name, description);
        return;
    case Kind::Item: DescribeItem(t, id, 0, t.words[1], kChildName, kChildDescription); return;
    // Here the second word is the name code and the third the flags, whereas Item has its flags in
    // the second word and passes code 0.
    case Kind::Code: DescribeItem(t, id, t.words[1], t.words[2], kChildName, kChildDescription); return;
    case Kind::Quantity:
        DescribeItem(t, id, 0, t.words[2], kChildName, kChildDescription);
        QuantityLine(t);
        return;
    case Kind::Pair:
        DescribeItem(t, t.words[0], 0, t.words[2], kChildName, kChildDescription);
        // The second item's description goes into kChildExtra, the child that the Quantity kind
        // uses for its count line.
        DescribeItem(t, t.words[1], 0, t.words[2], kChildNameB, kChildExtra);
        return;
    }
}

FrameId Text(FrameId frame, uint32_t id, uint32_t style) {
    const FrameId c = FrameCreate(frame, style, id, &CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(c, 0, 0xFFFFFFFFu);
    return c;
}

// Here words is the number of 32-bit words in the kind's record. It must not exceed the record's
// real length, since the copy loop reads that many, nor 3, the room in Tip. As with other attach
// handlers, wparam points to a slot holding the record's address.
void Create(const FrameMsg* msg, intptr_t wparam, Kind kind, uint32_t words) {
    const auto* record = wparam ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    ED_ASSERT(record != nullptr, kSource, 100);
    ED_ASSERT(*msg->instance == 0, kSource, 101);
    auto* t = new Tip{msg->frame, kind, {0, 0, 0}};
    for (uint32_t i = 0; record && i < words; ++i) t->words[i] = record[i];
    *msg->instance = reinterpret_cast<uintptr_t>(t);
    if (kind == Kind::Quantity) ED_ASSERT(t->words[1] != 0, kSource, 102);
    Text(msg->frame, kChildDescription, 0x300);
    Text(msg->frame, kChildName, 0x300);
    if (kind == Kind::Pair) {
        Text(msg->frame, kChildExtra, 0x300);
        Text(msg->frame, kChildNameB, 0x300);
    } else if (kind == Kind::Quantity) {
        Text(msg->frame, kChildExtra, 0);
    }
    // The children must exist by now, because describing skips missing ones without a message.
    Describe(*t);
    // The type tooltip has no item behind it. The two PvP kinds do subscribe, but IsMine turns
    // their notices away.
    if (kind != Kind::Type) FrameSubscribe(msg->frame, kUiItemChanged);
}

// The wanted size of a name and description pair for an offer.
FrameSize PairSize(FrameId frame, uint32_t nameChild, uint32_t descChild, FrameSize offer) {
    // The description is offered the height that the name leaves. For an offer of 400 by 100, a
    // name of 120 by 14 and a description of 300 by 40 give 300 by 59: 14, a gap of 5, then 40. A
    // description without height adds no gap.
    const FrameId n = FrameGetChild(frame, nameChild), d = FrameGetChild(frame, descChild);
    FrameSize ns = n ? FrameCalcSize(n, offer) : FrameSize{0, 0};
    ns.w = std::clamp(ns.w, 0.0f, offer.w);
    ns.h = std::clamp(ns.h, 0.0f, offer.h);
    const FrameSize ds = d ? FrameCalcSize(d, FrameSize{offer.w, std::max(offer.h - ns.h, 0.0f)}) : FrameSize{0, 0};
    float h = ns.h;
    if (ds.h != 0) h = std::min(h + 5, offer.h);
    h = std::min(h + ds.h, offer.h);
    return FrameSize{std::min(std::max(ns.w, ds.w), offer.w), h};
}

// Placing the name takes its height off r, so the description lands below it. r is left at the
// remaining space, from which Layout goes on.
void PlacePair(FrameId frame, uint32_t nameChild, uint32_t descChild, FrameRect* r) {
    if (const FrameId n = FrameGetChild(frame, nameChild)) FramePlace(n, kPlace, r, nullptr);
    FrameRectInset(kFrameAlignUpper, r, 5);
    if (const FrameId d = FrameGetChild(frame, descChild)) FramePlace(d, kPlace, r, nullptr);
}

void Layout(const Tip& t, const FrameLayoutRecord* rec) {
    FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
    PlacePair(t.frame, kChildName, kChildDescription, &r);
    const float font = FrameGetFontHeight(t.frame);
    if (t.kind == Kind::Pair) {
        // Half a font height separates the two pairs, the same amount that WantedSize adds.
        FrameRectInset(kFrameAlignUpper, &r, font / 2);
        PlacePair(t.frame, kChildNameB, kChildExtra, &r);
    } else if (t.kind == Kind::Quantity) {
        FrameRectInset(kFrameAlignUpper, &r, font);
        if (const FrameId q = FrameGetChild(t.frame, kChildExtra)) FramePlace(q, kPlace, &r, nullptr);
    }
}

FrameSize WantedSize(const Tip& t, FrameSize offer) {
    const float w = std::min(offer.w, kGmTipItemMaxWidth);
    const float font = FrameGetFontHeight(t.frame);
    const FrameSize a = PairSize(t.frame, kChildName, kChildDescription, FrameSize{w, offer.h});
    if (t.kind == Kind::Pair) {
        // The floor of 0 is needed because PairSize clamps between 0 and the offered height, and
        // std::clamp requires that its upper bound is not below the lower one.
        const FrameSize b = PairSize(t.frame, kChildNameB, kChildExtra, FrameSize{w, std::max(offer.h - a.h, 0.0f)});
        // With a font height of 12, a first pair of 59 and a second of 45, the height is 6 + 45 +
        // 59 = 110.
        return FrameSize{std::max(a.w, b.w), font / 2 + b.h + a.h};
    }
    if (t.kind == Kind::Quantity) {
        const FrameId q = FrameGetChild(t.frame, kChildExtra);
        // Only the width of the count line is measured. Its height is taken as one font height,
        // with another for the gap: a pair of 59 and a font of 12 give 83. The inner min keeps the
        // offered remainder from going below 0.
        const float qw = q ? FrameCalcSize(q, FrameSize{w, offer.h - std::min(a.h + font, offer.h)}).w : 0.0f;
        return FrameSize{std::min(std::max(a.w, qw), w), std::min(a.h + 2 * font, offer.h)};
    }
    return a;
}

bool IsMine(const Tip& t, uint32_t item) {
    // The first word of these kinds is a type or PvP id, not an item, so type 7 must not react to
    // a change of item 7.
    if (t.kind == Kind::Type || t.kind == Kind::PvpItem || t.kind == Kind::PvpUpgrade) return false;
    return item == t.words[0] || (t.kind == Kind::Pair && item == t.words[1]);
}

void Refresh(const Tip& t, uint32_t item) {
    if (t.kind != Kind::Pair) return Describe(t);
    // Two separate tests, not an else: only the changed side is described again, and a pair made
    // of the same item twice gets both sides.
    if (item == t.words[0]) DescribeItem(t, t.words[0], 0, t.words[2], kChildName, kChildDescription);
    if (item == t.words[1]) DescribeItem(t, t.words[1], 0, t.words[2], kChildNameB, kChildExtra);
}

// All messages, attach and detach included, end in the default handler. A frame without state
// leaves a size answer untouched.
intptr_t Proc(Kind kind, uint32_t words, const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: UseStandardTooltip(reinterpret_cast<FrameProcTraits*>(wparam)); break;
    case kFrameMsgAttach: Create(msg, wparam, kind, words); break;
    case kFrameMsgDetach:
        delete Of(msg);
        *msg->instance = 0;
        break;
    case kFrameMsgLayout:
        if (const Tip* t = Of(msg); t && wparam) Layout(*t, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (const Tip* t = Of(msg); t && q && q->answer)
            *q->answer = WantedSize(*t, FrameSize{q->availableWidth, q->availableHeight});
        break;
    }
    default:
        // The notice's first word is the item that changed; a tooltip for other items ignores it.
        if (msg->code == kUiItemChanged && wparam) {
            const uint32_t item = *reinterpret_cast<const uint32_t*>(wparam);
            if (const Tip* t = Of(msg); t && IsMine(*t, item)) Refresh(*t, item);
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

} // namespace

// Null restores the built-in table. The pointer is kept rather than the contents, so a table
// passed in must outlive its use.
void GmTipItemTestSetLinks(const GmTipItemLinks* links) { s_links = links ? links : &kBound; }

// The number passed by each of these procs is its record's word count, so it has to change
// together with the record's struct.
intptr_t GmTipItemTypeProc(const FrameMsg* m, intptr_t w, intptr_t l) { return Proc(Kind::Type, 1, m, w, l); }
intptr_t GmTipItemProc(const FrameMsg* m, intptr_t w, intptr_t l) { return Proc(Kind::Item, 2, m, w, l); }
intptr_t GmTipItemPvpItemDefProc(const FrameMsg* m, intptr_t w, intptr_t l) { return Proc(Kind::PvpItem, 2, m, w, l); }
intptr_t GmTipItemPvpUpgradeDefProc(const FrameMsg* m, intptr_t w, intptr_t l) {
    return Proc(Kind::PvpUpgrade, 2, m, w, l);
}
intptr_t GmTipItemCodeProc(const FrameMsg* m, intptr_t w, intptr_t l) { return Proc(Kind::Code, 3, m, w, l); }
intptr_t GmTipItemQuantityProc(const FrameMsg* m, intptr_t w, intptr_t l) { return Proc(Kind::Quantity, 3, m, w, l); }
intptr_t GmTipItemPairProc(const FrameMsg* m, intptr_t w, intptr_t l) { return Proc(Kind::Pair, 3, m, w, l); }
