// UiNameCreator: see UiNameCreator.h.
#include "Ui/UiNameCreator.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"

#include <algorithm>
#include <new>

namespace {

// Runs a name entry panel that checks the typed text again after each change. Its procedure keeps
// one CUiNameCreator per frame, whose Create makes the children, fills the type list and then runs
// BuildRuleLines, SetHint and Check. A change in the list repeats all three steps, a change in the
// edit box only Check, and the parent is notified afterwards. Check passes the text through the
// name rules and spreads the result over the edit marks, the status text, the rule lines and
// m_valid. Each rule line is a small frame of its own that holds its state and is driven by
// messages 70 and 71.
const char kSource[] = "UiNameCreator";

// The rule lines in the order they are taken, with the bits each shows.
const uint32_t kRuleOrder[6] = {0, 1, 3, 4, 5, 2};
// Indexed by the rule number, not by the place in kRuleOrder: rule 3 tests 0x04 although it is
// taken third. Rule 2 covers two bits, so either 0x10 or 0x20 in the mask shows its line and
// either one in the broken bits breaks it.
const uint32_t kRuleBits[6] = {0x01, 0x02, 0x30, 0x04, 0x08, 0x40};

// Counted in characters: 32 for the name and one for the terminating zero. Check uses it for both
// the typed text and the rules' copy.
constexpr uint32_t kNameSize = 33;
constexpr uint32_t kChildStyle = 0x300;

// One image list shared by the rule lines of all panels. It is opened on the first use of the line
// procedure and closed with the last frame, and RuleLineShow leaves the image alone while it is
// None.
HFrameImageList s_ruleList = HFrameImageList::None;

// ---- Rule line ----------------------------------------------------------------------------

struct RuleLine {
    uint32_t kind;
    uint32_t rule;
    // Kept as exactly 0 or 1, because message 71 compares it with the new value to skip needless
    // updates.
    uint32_t satisfied;
    // Stays 5 until the panel sends message 70; with 5 the line shows text 3.
    uint32_t type;
};

// Child 0 is the image and child 1 the text, so both must have been created before this has any
// effect.
void RuleLineShow(FrameId frame, const RuleLine& r) {
    // Rules without a number leave -1 here, and it is still passed as the text's parameter.
    int32_t number = -1;
    const uint32_t id = UiNameRuleTextId(r.kind, r.rule, r.type, r.satisfied, &number);
    if (FrameId text = FrameGetChild(frame, 1))
        CtlTextSetText(text, TextEncodeParams(id, uint32_t(kTextParamNum1), uint32_t(number), uint32_t(kTextParamEnd)));
    if (FrameId image = FrameGetChild(frame, 0))
        if (s_ruleList != HFrameImageList::None)
            CtlImageListSetImage(image, s_ruleList, r.satisfied ? kUiNameRuleCellSatisfied : kUiNameRuleCellBroken);
}

// Serves both layout and measuring: without extent the children are placed, with it their size is
// only added up. Both children work on the same r, so the image has to come before the text.
void RuleLinePlace(FrameId frame, FrameRect r, FrameSize* extent) {
    for (uint32_t id = 0; id < 2; ++id) {
        const FrameId c = FrameGetChild(frame, id);
        if (!c) continue;
        if (extent) FramePlaceStack(c, 134, &r, extent, nullptr);
        else FramePlace(c, 134, &r, nullptr);
    }
}

// ---- Panel --------------------------------------------------------------------------------

class CUiNameCreator {
public:
    FrameId m_frame = 0;
    // Outside the valid kinds 0 to 2 until Create sets it.
    uint32_t m_kind = 3;
    // Result of the latest Check, which message 72 hands out without checking again.
    uint32_t m_valid = 0;

    // The order matters: the list must hold its types before BuildRuleLines, SetHint and Check ask
    // Type, and the edit box must exist before Check reads it.
    void Create(FrameId frame, uint32_t kind) {
        m_frame = frame;
        m_kind = kind;
        // The two edit styles differ only in the bits 0xC000, which a guild tag's box does not
        // get.
        const uint32_t editStyle = (kind == kUiNameKindGuildTag ? 0x922000u : 0x92E000u) | kChildStyle;
        const FrameId list = FrameCreate(frame, kChildStyle, kUiNameChildTypes, &UiDropListSkinProc, 0, nullptr);
        FrameCreate(frame, editStyle, kUiNameChildEdit, &UiEditHostProc, 0, nullptr);
        FrameCreate(frame, kChildStyle, kUiNameChildHint, &CtlTextProc, 0, nullptr);
        const FrameId label = FrameCreate(frame, kChildStyle, kUiNameChildLabel, &CtlTextProc, 0, nullptr);
        FrameCreate(frame, kChildStyle, kUiNameChildStatus, &CtlTextMlProc, 0, nullptr);
        if (label) CtlTextSetText(label, TextEncode(1165));
        uint32_t count = 0;
        // The result may be null with a count of 0, as the default neighbour entry returns it. The
        // list then stays empty and Type answers 5.
        const uint32_t* types = UiNb().GmNameTypes(kind, Territory(), &count);
        for (uint32_t i = 0; types && i < count; ++i) {
            // Text ids, hints and rule tables cover types 0 to 4 only, and 5 already means no
            // type, so a higher value is logged and skipped.
            if (types[i] > 4) {
                LogReport(2, kSource, 200, "name type %u of the name rules left out", types[i]);
                continue;
            }
            // The type is stored as the item's data because the row number need not equal it:
            // types {0, 3} give rows 0 and 1 with texts 1166 and 1169.
            CtlDropListAddItem(list, TextEncode(1166 + types[i]), types[i]);
        }
        if (CtlDropListGetCount(list)) FrameSend(list, 81, 0, 0);
        // With one type there is nothing to choose, so list and label are hidden together. The
        // hidden list keeps its entry, and Type still reads the type from it.
        if (CtlDropListGetCount(list) <= 1) {
            FrameShow(list, 0);
            FrameShow(label, 0);
        }
        // Check sends its results only to rule lines that are shown, so the lines have to be built
        // first.
        BuildRuleLines();
        SetHint();
        Check();
    }

    static int32_t Territory() {
        // Territories from 7 up count as 0: 6 stays 6, 7 becomes 0. A negative value passes
        // through unchanged.
        const int32_t t = UiOutsideLoginTerritory();
        return t >= 7 ? 0 : t;
    }

    // The selected name type (5 when the list is empty).
    uint32_t Type() const {
        const FrameId list = FrameGetChild(m_frame, kUiNameChildTypes);
        if (!list || !CtlDropListGetCount(list)) return kUiNameTypeNone;
        // A negative selection is read as the first entry, so a filled list yields a type even
        // when nothing is selected.
        const int32_t sel = CtlDropListGetSel(list);
        const uint32_t type = CtlDropListGetItemData(list, sel < 0 ? 0 : sel);
        return type <= 4 ? type : kUiNameTypeNone;
    }

    // Type 5 gives an empty mask, which leaves all the rule lines hidden.
    uint32_t Mask(uint32_t type) const { return type <= 4 ? UiNb().GmNameRuleMask(m_kind, type) : 0; }

    // Hides the six possible lines and then shows those in the type's mask. Lines are made on
    // first need and reused later, so changing the type back and forth creates no further frames.
    void BuildRuleLines() {
        for (uint32_t id = kUiNameChildRules; id <= kUiNameChildRules + 5; ++id)
            if (FrameId c = FrameGetChild(m_frame, id)) FrameShow(c, 0);
        const uint32_t type = Type();
        const uint32_t mask = Mask(type);
        for (uint32_t rule : kRuleOrder) {
            if (!(mask & kRuleBits[rule])) continue;
            FrameId line = FrameGetChild(m_frame, kUiNameChildRules + rule);
            if (line) {
                FrameShow(line, 1);
                // A reused line still has its place from an earlier rebuild. Steps walks the
                // siblings, so each line is reordered in turn to make them follow kRuleOrder.
                FrameSetOrder(line, 1, 0);
            } else {
                // Lives only for this pass of the loop; the line's attach handler copies both
                // values during creation.
                UiNameRuleLineArgs args{rule, m_kind};
                line = FrameCreate(m_frame, kChildStyle, kUiNameChildRules + rule, &UiNameRuleLineProc,
                                   reinterpret_cast<intptr_t>(&args), nullptr);
            }
            // A new line starts with type 5, so this message gives it its first real text. The
            // satisfied state is not touched here and waits for the next Check.
            if (line) FrameSend(line, 70, type, 0);
        }
        FrameInvalidateLayout(m_frame);
        FrameInvalidateSize(m_frame);
    }

    // A guild tag never shows a hint, nor does a type whose text id is 1, which are types 0 and 5.
    void SetHint() {
        const FrameId hint = FrameGetChild(m_frame, kUiNameChildHint);
        if (!hint) return;
        const uint32_t wasShown = FrameIsShown(hint);
        uint32_t show = 0;
        if (m_kind != kUiNameKindGuildTag) {
            const uint32_t id = UiNameHintTextId(Type());
            CtlTextSetText(hint, TextEncode(id));
            show = id != 1 ? 1 : 0;
        }
        FrameShow(hint, show);
        // A new layout is requested only when the hint appeared or vanished, since that adds or
        // removes a row in Steps.
        if (wasShown != FrameIsShown(hint)) {
            FrameInvalidateLayout(m_frame);
            FrameInvalidateSize(m_frame);
        }
    }

    // Reads the name afresh from the edit box on each call, so it must run after any change of the
    // text or the type.
    void Check() {
        const FrameId edit = FrameGetChild(m_frame, kUiNameChildEdit);
        wchar_t name[kNameSize] = {};
        if (edit) CtlEditGetText(edit, kNameSize, name);
        const uint32_t type = Type();
        wchar_t copy[kNameSize] = {};
        uint32_t broken = 0, left = 0;
        // Without a type the rules are not asked: copy stays empty and broken stays 0. Every typed
        // character is then marked, and m_valid still ends as 0 because of the type.
        if (type <= 4) UiNb().GmNameValidate(m_kind, copy, name, kNameSize, type, &broken, &left);
        // One mark per character of the edit's text: 1 where the rules put '#' or past the copy.
        const uint32_t length = edit ? CtlEditGetTextLength(edit) : 0;
        // One mark per character of the full text. The length comes from the edit box and not from
        // name, so it may exceed the 32 characters that were copied.
        if (edit && length) {
            uint32_t* marks = static_cast<uint32_t*>(MemAlloc(length * sizeof(uint32_t), 0, kSource, 300));
            UiNameMarks(copy, kNameSize, length, marks);
            CtlEditSetAttributes(edit, length, marks);
            MemFree(marks);
        } else if (edit) {
            // An empty text needs no array, but the marks of the text before it still have to be
            // cleared.
            CtlEditSetAttributes(edit, 0, nullptr);
        }
        if (FrameId status = FrameGetChild(m_frame, kUiNameChildStatus)) {
            // Bit 0x01, the maximum length rule, takes precedence over the count of characters
            // left. With neither, text 1172 is shown.
            CodedString text = (broken & 0x01) ? TextEncode(1173)
                               : left         ? TextEncodeParams(1171, uint32_t(kTextParamNum1), left,
                                                                 uint32_t(kTextParamEnd))
                                              : TextEncode(1172);
            CtlTextMlSetText(status, text);
        }
        for (uint32_t rule = 0; rule < 6; ++rule) {
            const FrameId line = FrameGetChild(m_frame, kUiNameChildRules + rule);
            // Hidden lines keep an old state, which does no harm because BuildRuleLines is
            // followed by Check. With broken 0x20, rule 2 gets 0 and the other shown lines get 1.
            if (line && FrameIsShown(line)) FrameSend(line, 71, (broken & kRuleBits[rule]) ? 0 : 1, 0);
        }
        // Any broken bit makes the name invalid, even one that belongs to no visible rule line.
        m_valid = broken || type > 4 ? 0 : 1;
    }

    // One walk from top to bottom for both layout and measuring, so that the size asked for
    // matches the rows placed later. With extent null the children are moved; otherwise extent
    // grows to what they need.
    void Steps(FrameRect r, FrameSize* extent) {
        const float font = FrameGetFontHeight(m_frame);
        auto place = [&](FrameId c, FrameRect* rect, FramePlaceLimits* limits) {
            if (extent) FramePlaceStack(c, 276, rect, extent, limits);
            else FramePlace(c, 276, rect, limits);
        };
        auto gap = [&](float amount) {
            if (extent) FrameRectInsetTrack(kFrameAlignUpper, &r, amount, extent);
            else FrameRectInset(kFrameAlignUpper, &r, amount);
        };
        // Placing works on a copy of the rectangle and then moves r down by the height the child
        // took, which is read from the limits; hence the local limits when the caller gives none.
        // Measuring takes over the rectangle as the stack call left it.
        auto row = [&](FrameId c, FramePlaceLimits* limits) {
            FramePlaceLimits local{0, 0, 0, 0, 0, 0, 0};
            FramePlaceLimits* l = limits ? limits : &local;
            FrameRect rect = r;
            place(c, &rect, l);
            if (!extent) FrameRectInset(kFrameAlignUpper, &r, l->resultHeight);
            else r = rect;
        };
        const FrameId label = FrameGetChild(m_frame, kUiNameChildLabel);
        // Testing the label is enough, because Create hides label and list together.
        if (label && FrameIsShown(label)) {
            FrameRect rect = r;
            FramePlaceLimits a{0, 0, 0, 0, 0, 0, 0}, b{0, 0, 0, 0, 0, 0, 0};
            if (extent) {
                FramePlaceStack(label, 276 | kFrameConsumeWidth, &rect, extent, &a);
                FramePlaceStack(FrameGetChild(m_frame, kUiNameChildTypes), 276, &rect, extent, &b);
                r = rect;
            } else {
                // Label and list share a row: the label uses up width but no height, so the list
                // can stand beside it at the same top edge.
                FramePlace(label, (276 & ~kFrameConsumeHeight) | kFrameConsumeWidth, &rect, &a);
                FramePlace(FrameGetChild(m_frame, kUiNameChildTypes), 276 & ~kFrameConsumeHeight, &rect, &b);
                // The row is as high as its taller part: a label of 20 and a list of 28 move r
                // down by 28.
                FrameRectInset(kFrameAlignUpper, &r, std::max(a.resultHeight, b.resultHeight));
            }
            gap(font / 4.0f);
        }
        FramePlaceLimits editLimits{2, 250.0f, 0, 0, 0, 0, 0};
        if (FrameId edit = FrameGetChild(m_frame, kUiNameChildEdit)) row(edit, &editLimits);
        gap(font / 2.0f);
        if (FrameId status = FrameGetChild(m_frame, kUiNameChildStatus)) row(status, nullptr);
        const FrameId hint = FrameGetChild(m_frame, kUiNameChildHint);
        if (hint && FrameIsShown(hint)) {
            gap(font);
            row(hint, nullptr);
        }
        // The rule lines in their sibling order (the order of the last rebuild).
        for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c)) {
            const uint32_t id = FrameGetChildId(c);
            // The siblings also include the five fixed children placed above, which the id range
            // filters out.
            if (id < kUiNameChildRules || id > kUiNameChildRules + 5 || !FrameIsShown(c)) continue;
            gap(font / 2.0f);
            row(c, nullptr);
        }
    }
};

} // namespace

// For the copy "ab#" and length 5 the marks are 0, 0, 1, 1, 1. A null copy counts as empty, so all
// are 1. The caller provides room for length entries.
void UiNameMarks(const wchar_t* copy, uint32_t copySize, uint32_t length, uint32_t* marks) {
    uint32_t copyLength = 0;
    while (copy && copyLength < copySize && copy[copyLength]) ++copyLength;
    for (uint32_t i = 0; i < length; ++i) marks[i] = i >= copyLength || copy[i] == L'#' ? 1 : 0;
}

uint32_t UiNameRuleBits(uint32_t rule) { return rule < 6 ? kRuleBits[rule] : 0; }

uint32_t UiNameHintTextId(uint32_t type) {
    switch (type) {
    case 1: return 1175;
    case 2: return 1176;
    case 3: return 1177;
    case 4: return 1178;
    default: return 1;
    }
}

// Most texts come in pairs, the broken wording first and the satisfied one right after it: rule 1
// gives 1181 or 1182. Only rules 0 and 1 set a number, the maximum and the minimum length.
uint32_t UiNameRuleTextId(uint32_t kind, uint32_t rule, uint32_t type, uint32_t satisfied, int32_t* number) {
    ED_ASSERT(number != nullptr && rule <= 5 && kind <= 2 && type <= 5, kSource, 100);
    int32_t unused = 0;
    int32_t& n = number ? *number : unused;
    n = -1;
    // Must come before the switch, since the tables there have entries for types 0 to 4 only.
    if (type == kUiNameTypeNone || type > 5) return 3;
    const uint32_t plus = satisfied ? 1 : 0;
    uint32_t minimum = 0, maximum = 0;
    switch (rule) {
    case 0:
        UiNb().GmNameLengths(kind, type, &minimum, &maximum);
        n = int32_t(maximum);
        return 1179 + plus;
    case 1:
        UiNb().GmNameLengths(kind, type, &minimum, &maximum);
        n = int32_t(minimum);
        return 1181 + plus;
    case 2: {
        static const uint32_t kBase[5] = {1193, 1195, 1197, 1199, 1201};
        // A guild tag of type 4 has its own pair, 1203 and 1204, instead of 1201 and 1202.
        if (type == 4 && kind == kUiNameKindGuildTag) return 1203 + plus;
        return kBase[type] + plus;
    }
    case 3: {
        // The 0 for type 2 only fills the place; the check below returns text 3 before it could be
        // read.
        static const uint32_t kBase[5] = {18430, 1185, 0, 1187, 1189};
        ED_ASSERT(type != 2, kSource, 101);
        if (type == 2) return 3; // no such line for type 2
        return kBase[type] + plus;
    }
    case 4: return 1191 + plus;
    case 5: return 1205 + plus;
    default: return 3;
    }
}

intptr_t UiNameRuleLineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_ruleList, UiSkinListLoad(0, 7, 26, 32, 32, 64, 64, kUiNameRuleList, 4));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_ruleList); return 0;
    case kFrameMsgAttach: {
        // wparam leads to the creation argument, which is itself a pointer to the args, hence the
        // two levels.
        const auto* const* args = reinterpret_cast<const UiNameRuleLineArgs* const*>(wparam);
        ED_ASSERT(args != nullptr && *args != nullptr, kSource, 110);
        const UiNameRuleLineArgs a = args && *args ? **args : UiNameRuleLineArgs{0, 0};
        ED_ASSERT(a.kind <= 2 && a.rule <= 5, kSource, 111);
        // RuleLine starts with kind and then rule, the reverse of UiNameRuleLineArgs, so the
        // values are swapped here on purpose. The line begins unsatisfied and without a type.
        auto* r = new (MemAlloc(sizeof(RuleLine), 0, kSource, 112)) RuleLine{a.kind, a.rule, 0, kUiNameTypeNone};
        *msg->instance = reinterpret_cast<uintptr_t>(r);
        FrameCreate(frame, kChildStyle, 0, &CtlImageListProc, 0, nullptr);
        FrameCreate(frame, 0x20300, 1, &CtlTextProc, 0, nullptr);
        RuleLineShow(frame, *r);
        return 0;
    }
    case kFrameMsgDetach: FrameInstanceDelete<RuleLine>(msg); return 0;
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        RuleLinePlace(frame, FrameRect{rec->x1, rec->y1, rec->x2, rec->y2}, nullptr);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        FrameSize extent{0, 0};
        // Measured from the origin within the available size; the extent then replaces the answer
        // of the default procedure.
        RuleLinePlace(frame, FrameRect{0, 0, q->availableWidth, q->availableHeight}, &extent);
        if (q->answer) *q->answer = extent;
        return result;
    }
    case 70:
    case 71: {
        auto* r = reinterpret_cast<RuleLine*>(*msg->instance);
        if (msg->code == 70) {
            ED_ASSERT(uint32_t(wparam) <= 5, kSource, 113);
            const uint32_t type = uint32_t(wparam) <= 5 ? uint32_t(wparam) : kUiNameTypeNone;
            // Check sends message 71 to the shown lines at every keystroke, so unchanged values
            // return before text and image are set again.
            if (type == r->type) return 0;
            r->type = type;
        } else {
            const uint32_t satisfied = wparam ? 1 : 0;
            if (satisfied == r->satisfied) return 0;
            r->satisfied = satisfied;
        }
        RuleLineShow(frame, *r);
        return 0;
    }
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t UiNameCreatorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: {
        const uint32_t* kind = reinterpret_cast<const uint32_t*>(wparam);
        ED_ASSERT(kind != nullptr && *kind <= 2, kSource, 120);
        // The pointer is stored before Create runs, so a message that reaches the panel while its
        // children are being made finds the object.
        auto* p = new (MemAlloc(sizeof(CUiNameCreator), 0, kSource, 121)) CUiNameCreator();
        *msg->instance = reinterpret_cast<uintptr_t>(p);
        // A missing or too large kind falls back to 0.
        p->Create(frame, kind && *kind <= 2 ? *kind : 0);
        return 0;
    }
    case kFrameMsgDetach: FrameInstanceDelete<CUiNameCreator>(msg); return 0;
    default: break;
    }
    auto* p = msg->instance ? reinterpret_cast<CUiNameCreator*>(*msg->instance) : nullptr;
    if (!p) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case 12:
        // Covers ids 0 to 10, the five fixed children and six rule lines; lines not made yet are
        // skipped.
        for (uint32_t id = 0; id <= kUiNameChildRules + 5; ++id)
            if (FrameId c = FrameGetChild(frame, id)) FrameEnable(c, wparam ? 1 : 0);
        break;
    case 31:
        if (wparam)
            if (FrameId edit = FrameGetChild(frame, kUiNameChildEdit)) FrameSetFocus(edit);
        break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n && n->code == 6 && (n->childId == kUiNameChildTypes || n->childId == kUiNameChildEdit)) {
            if (n->childId == kUiNameChildTypes) {
                // A new type has other rules, so lines and hint are rebuilt before Check fills in
                // their state. A text change needs Check alone.
                p->BuildRuleLines();
                p->SetHint();
            }
            p->Check();
            // Sent after Check, so a parent that answers with message 72 reads the new result.
            FrameNotify(frame, 6, 0, 0);
            return 0;
        }
        break;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        p->Steps(FrameRect{rec->x1, rec->y1, rec->x2, rec->y2}, nullptr);
        break;
    }
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        FrameSize extent{0, 0};
        p->Steps(FrameRect{0, 0, q->availableWidth, q->availableHeight}, &extent);
        if (q->answer) *q->answer = extent;
        return result;
    }
    case 70: {
        auto* buffer = reinterpret_cast<wchar_t*>(lparam);
        ED_ASSERT(buffer != nullptr, kSource, 130);
        // wparam is the buffer's size in characters; with 0 or less the buffer is left untouched.
        if (buffer && wparam > 0) CtlEditGetText(FrameGetChild(frame, kUiNameChildEdit), uint32_t(wparam), buffer);
        return 0;
    }
    case 71:
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = CtlEditGetTextLength(FrameGetChild(frame, kUiNameChildEdit));
        return 0;
    case 72:
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = p->m_valid;
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
