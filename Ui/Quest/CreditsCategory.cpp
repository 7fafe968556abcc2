// CreditsCategory: see CreditsCategory.h.
#include "Ui/Quest/CreditsCategory.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"

#include <algorithm>

namespace {

// Shows a titled block of names whose lists arrive as text that must be decoded first. Creation
// builds the title and heading at once and requests the lists; a decoded list comes back as a
// message whose slot is that list's first child id, and Flow turns it into one text frame per
// name. The child ids carry the state between these steps: Flow fills them without gaps, and Place
// walks them until the first missing one. Place answers both the size query and the layout, so the
// two agree.
const char kSource[] = "CreditsCategory";
constexpr uint32_t kNone = 100298;
constexpr uint32_t kChildStyle = 768;
constexpr uint32_t kEffectShadow = 64;
constexpr uint32_t kPlaceStacked = 274;   // upper edge, centred, its height taken off
constexpr uint32_t kPlaceLeftColumn = 280;  // upper edge, right-aligned, its height taken off
constexpr uint32_t kPlaceRightColumn = 276; // upper edge, left-aligned, its height taken off

// The three kinds of child: static texts on one line, with a text style and margins.
struct PieceLook {
    uint32_t textStyle;
    FrameMargins margins; // left, bottom, right, top
};
constexpr PieceLook kTitleLook{9, {0, 16, 0, 64}};
constexpr PieceLook kHeadingLook{8, {0, 8, 0, 32}};
constexpr PieceLook kNameLook{0, {4, 4, 4, 4}};

// The look is a template argument, so each look has its own procedure and a piece needs no
// instance data to know its style and margins.
template <const PieceLook& kLook>
intptr_t CreditsPieceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &CtlTextProc;
        *traits->style |= kCtlTextStyleOneLine;
        return 0;
    }
    case kFrameMsgAttach: {
        // The default attach runs first and its result is handed back; the text style and the
        // shadow are applied on top of it.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        FrameSetTextStyle(msg->frame, kLook.textStyle);
        FrameSend(msg->frame, 75, kEffectShadow, 0);
        return result;
    }
    case kFrameMsgNonclientMargins:
        if (msg->frame != 0) {
            if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = kLook.margins;
            return 0;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

} // namespace

void CCreditsCategory::OnCreate(intptr_t argument) {
    // The argument points at the creation argument, hence the double indirection to reach the row.
    const auto* row = *reinterpret_cast<const ConstCreditsRow* const*>(argument);
    ED_ASSERT(row != nullptr, kSource, 60);
    if (!row) return;
    // Kept after creation because a language change requests the same lists again.
    m_firstList = row->texts[2];
    m_secondList = row->texts[3];
    if (row->texts[0] != kNone)
        FrameCreate(m_frame, kChildStyle, kCreditsChildTitle, &CreditsPieceProc<kTitleLook>,
                    reinterpret_cast<intptr_t>(TextEncode(row->texts[0])), nullptr);
    if (row->texts[1] != kNone)
        FrameCreate(m_frame, kChildStyle, kCreditsChildHeading, &CreditsPieceProc<kHeadingLook>,
                    reinterpret_cast<intptr_t>(TextEncode(row->texts[1])), nullptr);
    FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    RequestTexts();
    FrameSubscribe(m_frame, kFrameMsgLanguage);
}

// The slot given to FrameSetText is the list's first child id, which is how OnMessage tells the
// two answers apart.
void CCreditsCategory::RequestTexts() {
    if (m_firstList != kNone) FrameSetText(m_frame, TextEncode(m_firstList), kCreditsFirstNames);
    if (m_secondList != kNone) FrameSetText(m_frame, TextEncode(m_secondList), kCreditsSecondNames);
}

void CCreditsCategory::OnMessage(uint32_t code, intptr_t argument) {
    if (code == kFrameMsgLanguage) {
        RequestTexts();
        return;
    }
    if (code != kFrameMsgTextReady) return;
    const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(argument);
    if (!ready) return;
    if (ready->slot == kCreditsFirstNames) Flow(ready->text, kCreditsFirstNames, kCreditsFirstNamesEnd);
    else if (ready->slot == kCreditsSecondNames) Flow(ready->text, kCreditsSecondNames, kCreditsSecondNamesEnd);
    else ED_ASSERT(false, kSource, 476);
    // The number and widths of the names may have changed, so both the size and the layout are
    // stale.
    FrameInvalidateSize(m_frame);
    FrameInvalidateLayout(m_frame);
}

void CCreditsCategory::Flow(const wchar_t* text, uint32_t first, uint32_t end) {
    // The names, split at ";" (an empty text is one empty name).
    Array<Array<wchar_t>> names;
    const wchar_t* cursor = text ? text : L"";
    for (;;) {
        Array<wchar_t> name;
        // The call moves the cursor past the name it took; false ends the list.
        if (!StrTokenToArrayW(&cursor, name, L";")) break;
        names.Add(name);
    }
    if (names.Count() == 0) {
        Array<wchar_t> empty;
        // The terminator makes Data() a valid empty string for the text control.
        empty.Add(L'\0');
        names.Add(empty);
    }
    uint32_t id = first;
    // A single name of the second list without a first list belongs in the single column.
    if (m_firstList == kNone && names.Count() == 1) {
        id = kCreditsFirstNames;
        // The end moves with the id, so the limit check and the surplus sweep below stay within
        // the single column's range.
        end = kCreditsFirstNamesEnd;
    }
    for (const Array<wchar_t>& name : names) {
        if (id >= end) {
            LogReport(2, kSource, __LINE__, "more names than the category holds; the rest are left out");
            break;
        }
        // Frames left from an earlier text are reused by id and get new text; missing ones are
        // created.
        FrameId child = FrameGetChild(m_frame, id);
        if (!child) child = FrameCreate(m_frame, 0, id, &CreditsPieceProc<kNameLook>, 0, nullptr);
        CtlTextSetLiteral(child, name.Data());
        ++id;
    }
    // Ids are filled in sequence, so the first gap ends the sweep. If a list shrinks from three
    // names to two, the frame at first + 2 is destroyed.
    for (; id < end; ++id) {
        const FrameId surplus = FrameGetChild(m_frame, id);
        if (!surplus) break;
        FrameDestroy(surplus);
    }
}

void CCreditsCategory::Place(FrameRect r, FrameSize* extent) {
    FrameSize stacked{0, 0}, left{0, 0}, right{0, 0};
    // With an extent the pieces are measured and summed; without one they are really placed.
    auto place = [&](FrameId child, uint32_t flags, FrameRect* rect, FrameSize* size) {
        if (extent) FramePlaceStack(child, flags, rect, size, nullptr);
        else FramePlace(child, flags, rect, nullptr);
    };
    for (uint32_t id : {uint32_t{kCreditsChildTitle}, uint32_t{kCreditsChildHeading}})
        if (const FrameId c = FrameGetChild(m_frame, id)) place(c, kPlaceStacked, &r, &stacked);
    for (uint32_t id = kCreditsFirstNames; id < kCreditsFirstNamesEnd; ++id) {
        const FrameId c = FrameGetChild(m_frame, id);
        if (!c) break;
        place(c, kPlaceStacked, &r, &stacked);
    }
    const float middle = (r.x1 + r.x2) * 0.5f;
    FrameRect lr{r.x1, r.y1, middle, r.y2}, rr{middle, r.y1, r.x2, r.y2};
    // Even offsets go left and odd ones right: of three names, the first and third stand left and
    // the second right. Both columns start below whatever the stack took from r.
    for (uint32_t id = kCreditsSecondNames; id < kCreditsSecondNamesEnd; id += 2) {
        const FrameId c = FrameGetChild(m_frame, id);
        if (!c) break;
        place(c, kPlaceLeftColumn, &lr, &left);
    }
    for (uint32_t id = kCreditsSecondNames + 1; id < kCreditsSecondNamesEnd; id += 2) {
        const FrameId c = FrameGetChild(m_frame, id);
        if (!c) break;
        place(c, kPlaceRightColumn, &rr, &right);
    }
    if (extent) {
        // The columns stand side by side under the stack: a 100 x 50 stack over columns of 80 x 60
        // and 70 x 40 needs 150 x 110.
        extent->h = std::max(extent->h, stacked.h + std::max(left.h, right.h));
        extent->w = std::max({extent->w, stacked.w, left.w + right.w});
    }
}

void CCreditsCategory::OnLayout(const FrameLayoutRecord* record) {
    if (!record) return;
    Place(FrameRect{0, 0, record->clientWidth, record->clientHeight}, nullptr);
}

void CCreditsCategory::OnSizeQuery(FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    Place(FrameRect{0, 0, query->availableWidth, query->availableHeight}, query->answer);
}

intptr_t CreditsCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CCreditsCategory>(msg, wparam, lparam);
}
