/*
 * Shows one skill of a list as an icon or a full row, depending on its mode. Attach copies the
 * skill and flags into an Entry that starts in mode 3 with no children and no size; message 75
 * then picks a mode, which rebuilds the child frames, and the size and layout handlers follow that
 * mode. The name is requested as coded text and arrives later through the text-ready message,
 * which stores it and refreshes the name child. Message 74 sets the agent used by the tooltip and
 * the drag payload.
 */
#include "Ui/Skill/GmCtlSkListEntry.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlSkStat.h"
#include "Ui/Skill/GmSkDrag.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmTipSkill.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char* kSource = "GmCtlSkListEntry";

struct Entry {
    FrameId frame;
    uint32_t skill;
    uint32_t flags;
    uint32_t agent;
    // Decoded name, empty until the first text-ready message.
    std::wstring name;
    uint32_t mode;
};

Entry* Of(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Entry*>(*msg->instance) : nullptr; }
FrameId Child(const Entry& e, uint32_t id) { return FrameGetChild(e.frame, id); }

// Note 903 wins when both flags are set.
uint32_t NoteOf(uint32_t flags) {
    if (flags & kSkListEntryNote903) return 903;
    if (flags & kSkListEntryNote904) return 904;
    return 0;
}

// Without an agent the tip data has 1 in its third field and agent 0; with one, that field is 0
// and the agent is passed. Must run again whenever the agent changes.
void SetTooltip(const Entry& e) {
    const GmTipSkillData data = e.agent ? GmTipSkillData{e.skill, 0, 0, e.agent, 0} : GmTipSkillData{e.skill, 0, 1, 0, 0};
    FrameSetTooltip(e.frame, 0, &GmTipSkillProc, &data, sizeof data);
}

void PlaceTooltip(const Entry& e) {
    if (e.mode == 3) return;
    uint32_t anchors[2] = {12, 3};
    // Only the full row picks its anchors by screen position, so they have to be worked out again
    // when the row moves; the icon modes keep the fixed pair 12 and 3.
    if (e.mode == 2) {
        const FrameRect r = FrameGetClientRect(e.frame);
        const FramePoint centre = FrameMapPoint(e.frame, FramePoint{(r.x1 + r.x2) * 0.5f, (r.y1 + r.y2) * 0.5f}, 0);
        SkListEntryTipAnchors(2, centre.x, FrameGetScreenSize().w, anchors);
    }
    FrameSetTooltipPlacement(e.frame, anchors[0], anchors[1], FramePoint{0, 0});
}

// Serves both the entry's own icon and the drag image, so the two show the same state. A null
// image is ignored.
void SetUpImage(FrameId image, uint32_t skill, uint32_t flags) {
    if (!image) return;
    FrameSend(image, 78, GmSkIsSkillUsableHere(skill) ? 0 : 1, 0);
    FrameSend(image, 76, flags & kSkListEntryGreyed, 0);
    FrameSend(image, 87, skill, 0);
}

void RefreshName(const Entry& e) {
    // The name child exists only in mode 2, so in the other modes this does nothing and the stored
    // name waits for BuildFull.
    const FrameId name = Child(e, kSkListEntryChildName);
    if (!name) return;
    const uint32_t note = NoteOf(e.flags);
    // A note joins the name only on an entry that is not greyed; a greyed one shows it in the
    // separate note child made by BuildFull.
    if (note && !(e.flags & kSkListEntryGreyed)) {
        CodedString noteText = TextEncode(note);
        CtlTextSetText(name, TextEncodeParams(31485, kTextParamStr1, e.name.c_str(), kTextParamCoded1 + 1, noteText, kTextParamEnd));
    } else {
        // The stored name is already decoded, so it is set as literal text and not as coded text.
        CtlTextSetLiteral(name, e.name.c_str());
    }
}

void Stat(const Entry& e, uint32_t child, uint32_t kind) {
    // The argument is a local, so its address is good only while FrameCreate runs.
    const GmCtlSkStatArg arg{e.skill, kind};
    const FrameId s = FrameCreate(e.frame, 0x100, child, &GmCtlSkStatProc, reinterpret_cast<intptr_t>(&arg), nullptr);
    FrameSetMouseFlags(s, 0, 0xFFFFFFFFu);
}

FrameId MakeImage(const Entry& e) {
    const FrameId image = FrameCreate(e.frame, 0, kSkListEntryChildImage, &GmCtlSkImageProc, 0, nullptr);
    FrameSetMouseFlags(image, 0, 0xFFFFFFFFu);
    return image;
}

void BuildFull(Entry& e) {
    const FrameId image = MakeImage(e);
    const FrameId sel = FrameCreate(e.frame, 0, kSkListEntryChildSelection, &GmCtlSelectionProc, 0, nullptr);
    FrameSetLayer(sel, -1);
    const FrameId name = FrameCreate(e.frame, 0x80100, kSkListEntryChildName, &CtlTextProc, 0, nullptr);
    FrameSetTextStyle(name, 0);
    const ConstSkillRow* row = GmSkRow(e.skill);
    // Flag 0x2000000 takes precedence over flag 4: with both set the bytes are E6 32 B9 FF, with
    // flag 4 alone 32 B9 E6 FF. A row with neither keeps the text style's colour.
    if (row && (row->flags & (0x2000000u | 4u))) {
        // The colour's bytes in memory order.
        const uint8_t bytes[4] = {(row->flags & 0x2000000u) ? uint8_t(0xE6) : uint8_t(0x32),
                                  (row->flags & 0x2000000u) ? uint8_t(0x32) : uint8_t(0xB9),
                                  (row->flags & 0x2000000u) ? uint8_t(0xB9) : uint8_t(0xE6), 0xFF};
        Color32 colour = 0;
        std::memcpy(&colour, bytes, sizeof colour);
        FrameSend(name, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    const uint32_t note = NoteOf(e.flags);
    // The note takes the place of the stat columns, so a greyed entry with a note shows no costs.
    // Layout relies on this by testing for the note child first.
    if (note && (e.flags & kSkListEntryGreyed)) {
        const FrameId n = FrameCreate(e.frame, 0x88100, kSkListEntryChildNote, &CtlTextProc, 0, nullptr);
        FrameSetTextStyle(n, 2);
        CtlTextSetText(n, TextEncode(note));
    } else if (row) {
        const uint32_t energy = GmCtlSkStatEnergy(e.skill), adrenaline = GmCtlSkStatAdrenaline(e.skill);
        // A row with both costs is bad table data: it shows its energy.
        if (energy) Stat(e, kSkListEntryChildStatCost, 3);
        else if (adrenaline) Stat(e, kSkListEntryChildStatCost, 1);
        if (GmSkGetActivationTime(e.skill) != 0) Stat(e, kSkListEntryChildStatActivation, 5);
        const uint32_t recharge = GmCtlSkStatRecharge(e.skill);
        // A recharge of 0 or 0x7FFFFFFF gets no child; Layout still keeps its column free.
        if (recharge != 0 && recharge != 0x7FFFFFFF) Stat(e, kSkListEntryChildStatRecharge, 6);
        // One column serves three kinds, tried in the order 7, 4, 9; kind 9 also needs row flag 1.
        uint32_t special = 0;
        if (GmCtlSkStatIsKind7(e.skill)) special = 7;
        else if (GmCtlSkStatByteB(e.skill)) special = 4;
        else if (GmCtlSkStatByteA(e.skill) && (row->flags & 1)) special = 9;
        if (special) Stat(e, kSkListEntryChildStatSpecial, special);
    }
    // Needs the name child made above. If the text has not arrived yet this sets an empty name,
    // and the text-ready handler calls it again.
    RefreshName(e);
    SetUpImage(image, e.skill, e.flags);
}

void SetMode(Entry& e, uint32_t mode) {
    ED_ASSERT(mode <= 3, kSource, 120);
    // Setting the present mode again is a no-op, so the children are not rebuilt needlessly.
    if (mode > 3 || mode == e.mode) return;
    FrameDestroyChildren(e.frame);
    // Stored before PlaceTooltip and the invalidations, since tip anchors, size and layout all
    // depend on the new mode. Mode 3 leaves the entry without children.
    e.mode = mode;
    if (mode == 0 || mode == 1) SetUpImage(MakeImage(e), e.skill, e.flags);
    else if (mode == 2) BuildFull(e);
    PlaceTooltip(e);
    FrameInvalidateSize(e.frame);
    FrameInvalidateLayout(e.frame);
}

void Layout(const Entry& e, const FrameLayoutRecord* l) {
    if (!l) return;
    FrameRect r{0, 0, l->clientWidth, l->clientHeight};
    if (e.mode == 0 || e.mode == 1) {
        FrameRectInset(29, &r, 2);
        if (const FrameId image = Child(e, kSkListEntryChildImage)) FramePlace(image, 0x60, &r, nullptr);
        return;
    }
    // From here on each piece is taken off the same rectangle in turn, so the order of the steps
    // decides the positions, and the name gets what is left.
    if (e.mode != 2) return;
    FrameRectInset(1, &r, 1);
    if (const FrameId sel = Child(e, kSkListEntryChildSelection)) FramePlace(sel, 0x60, &r, nullptr);
    FrameRectInset(4, &r, 1);
    if (const FrameId image = Child(e, kSkListEntryChildImage)) {
        // The icon is a square two units less than the remaining height; the clamp keeps a very
        // low row from giving a negative side.
        const float side = std::max(0.0f, r.y2 - r.y1 - 2);
        FramePlaceLimits lim{1 | 8, side, side, 0, 0, 0, 0};
        FramePlace(image, 0x86, &r, &lim);
    }
    FrameRectInset(8, &r, 2);
    if (const FrameId note = Child(e, kSkListEntryChildNote)) {
        // The 8-unit inset is for the note alone. Without restoring y2 the name, which gets its
        // own such inset below, would be inset by 16.
        const float y2 = r.y2;
        FrameRectInset(16, &r, 8);
        FramePlace(note, 0x98, &r, nullptr);
        r.y2 = y2;
    } else {
        // A missing stat still uses up its 35 units, so the three columns always take 105 and line
        // up from row to row.
        for (uint32_t id : {kSkListEntryChildStatRecharge, kSkListEntryChildStatActivation, kSkListEntryChildStatCost}) {
            if (const FrameId s = Child(e, id)) {
                FramePlaceLimits lim{2, 35, 0, 0, 0, 0, 0};
                FramePlace(s, 0x8A, &r, &lim);
            } else {
                FrameRectInset(8, &r, 35);
            }
        }
        // No space is kept when this one is missing; the name gets the extra width.
        if (const FrameId s = Child(e, kSkListEntryChildStatSpecial)) {
            FramePlaceLimits lim{2, 35, 0, 0, 0, 0, 0};
            FramePlace(s, 0x8A, &r, &lim);
        }
    }
    FrameRectInset(4, &r, 3);
    FrameRectInset(8, &r, 5);
    FrameRectInset(16, &r, 8);
    if (const FrameId name = Child(e, kSkListEntryChildName)) FramePlace(name, 0x94, &r, nullptr);
}

void BeginDrag(Entry& e, const FrameMouseMsg* m) {
    if (!m || m->button != 0) return;
    // Any notification below may lead the parent to destroy this entry, so the frame id is copied
    // to a local and checked after each one before the entry is used again.
    const FrameId frame = e.frame;
    FrameNotify(frame, 7, 0, 0);
    if (!FrameIsValid(frame)) return;
    uint32_t reply = 0;
    // The parent has to set the reply to non-zero to allow the drag; left at 0, nothing starts.
    FrameNotify(frame, 9, reinterpret_cast<intptr_t>(&reply), 0);
    if (!FrameIsValid(frame) || !reply) return;
    // The parent may overwrite this default size. The image is held at its centre, (28, 28) for 56
    // by 56.
    FrameSize size{56, 56};
    FrameNotify(frame, 8, reinterpret_cast<intptr_t>(&size), 0);
    if (!FrameIsValid(frame)) return;
    const FrameId image = FrameDragImageCreate(0, &GmCtlSkImageProc, 0, size, FramePoint{size.w / 2, size.h / 2});
    SetUpImage(image, e.skill, e.flags);
    const SkillDragPayload payload{e.skill, e.agent, kSkillDragNoSlot};
    FrameDragBegin(frame, m->button, 0, kSkillDragKind, &payload, sizeof payload);
}

// Puts the coded name in text slot 0; the decoded result comes back in the text-ready message. A
// skill without a table row gets no name.
void SetNameText(const Entry& e) {
    if (const ConstSkillRow* row = GmSkRow(e.skill)) FrameSetText(e.frame, TextEncode(row->name), 0);
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    // The attach parameter points to a word that in turn holds the SkListEntry pointer, hence the
    // double step.
    const auto* arg = wparam ? reinterpret_cast<const SkListEntry*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    ED_ASSERT(arg != nullptr && arg->skill != 0, kSource, 100);
    ED_ASSERT(*msg->instance == 0, kSource, 101);
    auto* e = new Entry{msg->frame, arg ? arg->skill : 0, arg ? arg->flags : 0xFFFFFFFFu, 0, std::wstring(), 3};
    *msg->instance = reinterpret_cast<uintptr_t>(e);
    // The instance is stored before this call, so a message sent back during set-up already finds
    // the entry.
    SetNameText(*e);
    SetTooltip(*e);
    FrameSubscribe(msg->frame, kFrameMsgLanguage);
}

} // namespace

// Only mode 2 uses the width: 300 available gives 300 by 26. Mode 3 takes no room until a mode is
// chosen.
FrameSize SkListEntrySize(uint32_t mode, float availableWidth) {
    switch (mode) {
    case 0: return FrameSize{84, 84};
    case 1: return FrameSize{44, 44};
    case 2: return FrameSize{availableWidth, 26};
    default: return FrameSize{0, 0};
    }
}

void SkListEntryTipAnchors(uint32_t mode, float centreX, float screenWidth, uint32_t out[2]) {
    if (mode == 2) {
        // On a screen 1600 wide, a centre at 1000 gives anchors 3 and 12; one at exactly 800
        // counts as left and gives 5 and 10.
        const bool right = centreX > screenWidth * 0.5f;
        out[0] = right ? 3 : 5;
        out[1] = right ? 12 : 10;
    } else {
        out[0] = 12;
        out[1] = 3;
    }
}

intptr_t GmCtlSkListEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Create(msg, wparam);
        return 0;
    }
    Entry* e = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete e;
        *msg->instance = 0;
        return 0;
    }
    if (!e) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    // The entry may be gone when BeginDrag returns, so nothing after it on this path may touch e.
    case kFrameMsgMouseDown: BeginDrag(*e, reinterpret_cast<const FrameMouseMsg*>(wparam)); break;
    case kFrameMsgMouseHover:
        if (e->mode == 0 || e->mode == 1) {
            if (const FrameId image = Child(*e, kSkListEntryChildImage)) FrameSend(image, 81, wparam != 0, 0);
        } else if (e->mode == 2) {
            if (const FrameId sel = Child(*e, kSkListEntryChildSelection)) FrameSend(sel, 70, wparam != 0, 0);
        }
        break;
    // Pairs with the drag image made in BeginDrag.
    case kFrameMsgDragEnd: FrameDragImageDestroy(); break;
    case kFrameMsgRectChanged: PlaceTooltip(*e); break;
    case kFrameMsgLayout: Layout(*e, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = SkListEntrySize(e->mode, q->availableWidth);
        return 0;
    }
    case kFrameMsgTextReady: {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        if (!ready) break;
        e->name = ready->text ? ready->text : L"";
        RefreshName(*e);
        // Sent after the name is stored, so a parent that answers with message 72 reads the new
        // text.
        if (ready->slot == 0) FrameNotify(e->frame, 10, 0, 0);
        return 0;
    }
    case kFrameMsgLanguage: SetNameText(*e); break;
    case 70:
    case 71: {
        const uint32_t on = msg->code == 71 ? 1u : 0u;
        // An entry of style 0x1000 never shows as selected; message 70, which turns the mark off,
        // still goes through.
        if (on && (msg->style & 0x1000)) return 0;
        if (e->mode == 0 || e->mode == 1) {
            if (const FrameId image = Child(*e, kSkListEntryChildImage)) FrameSend(image, 85, on, 0);
        } else if (e->mode == 2) {
            if (const FrameId sel = Child(*e, kSkListEntryChildSelection)) FrameSend(sel, 71, on, 0);
        }
        return 0;
    }
    case 72: {
        auto* out = reinterpret_cast<Array<wchar_t>*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 130);
        if (out) {
            out->Truncate(0);
            for (wchar_t c : e->name) out->Add(c);
            // The terminator is part of the array, so a four-letter name gives five elements and
            // an empty one gives one.
            out->Add(L'\0');
        }
        return 0;
    }
    case 73: {
        auto* out = reinterpret_cast<SkListEntry*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 131);
        if (out) *out = SkListEntry{e->skill, e->flags};
        return 0;
    }
    case 74:
        // The tooltip is set again only when the agent really changes.
        if (uint32_t(wparam) != e->agent) {
            e->agent = uint32_t(wparam);
            SetTooltip(*e);
        }
        return 0;
    case 75: SetMode(*e, uint32_t(wparam)); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
