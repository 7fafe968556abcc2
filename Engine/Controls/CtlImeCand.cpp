// CtlImeCand: the input-method candidate window.
#include "Engine/Controls/CtlImeCand.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Os/OsInput.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

const char kSource[] = "CtlImeCand";

// Row ids run from 2 to 11, so a row's index is its id minus kChildRow0. Raising kImeCandRowMax
// above 11 would run the rows into the scroll bar's id.
enum : uint32_t {
    kChildNext = 0,
    kChildPrev = 1,
    kChildRow0 = 2,
    kChildScroll = 13,
    kChildCounter = 14,
};

// What the last update left behind. pageStart turns a clicked row into a candidate index,
// highlighted is a row on the page (not a candidate index) or -1, and mode picks the direction in
// Layout and Measure.
struct CandRecord {
    uint32_t pageStart = 0;
    int32_t highlighted = -1;
    uint32_t mode = 0;
};

// Fills in the defaults, then lets the procedures of the frame change them through message 71.
// Those handlers can also destroy the frame, so every caller tests FrameIsValid before it goes on.
// The result is a plain copy and stays readable even then.
ImeCandMetrics Metrics(FrameId frame) {
    ImeCandMetrics m{&CtlImeCandNextProc, &CtlImeCandPrevProc, &CtlImeCandRowProc, &CtlScrollProc, &CtlTextProc,
                     2.0f, 0.0f, 6.0f, 16.0f, 60.0f, 24.0f};
    FrameSend(frame, 71, reinterpret_cast<intptr_t>(&m), 0);
    return m;
}

void CreateChildren(FrameId frame) {
    const ImeCandMetrics m = Metrics(frame);
    if (!FrameIsValid(frame)) return;
    FrameCreate(frame, 0x20000, kChildNext, m.nextProc, 0, nullptr);
    FrameCreate(frame, 0x20000, kChildPrev, m.prevProc, 0, nullptr);
    // All ten rows are made once, up front. Later updates just show, hide and refill them.
    for (uint32_t r = 0; r < kImeCandRowMax; ++r) FrameCreate(frame, 0x4300, kChildRow0 + r, m.rowProc, 0, nullptr);
    FrameCreate(frame, 0, kChildScroll, m.scrollProc, 0, nullptr);
    FrameCreate(frame, 0x90000, kChildCounter, m.counterProc, 0, nullptr);
}

void ShowChild(FrameId frame, uint32_t id, uint32_t on) {
    if (FrameId c = FrameGetChild(frame, id)) FrameShow(c, on);
}

// Brings the children in line with one record from the input method: rows first, then paging
// controls and counter, then the highlight. Nothing in the record is kept by pointer, so the
// sender's strings need to live just for the call.
void Update(FrameId frame, CandRecord* rec, const ImeCandidateInfo* info) {
    // Records from the input method: counts beyond a page are cut, not trusted.
    const uint32_t pageSize = std::min(info->pageSize, kImeCandRowMax);
    const uint32_t onPage = std::min(info->onPage, kImeCandRowMax);
    const ImeCandMetrics m = Metrics(frame);
    if (!FrameIsValid(frame)) return;
    const float labelWidth = info->mode == 0 ? m.labelWidthPaged : m.labelWidthScrolling;
    const wchar_t* starts[kImeCandRowMax];
    uint32_t lengths[kImeCandRowMax];
    // Entries from found on are left unset in both arrays, so the loop below must test r against
    // found before it reads them.
    const uint32_t found = CtlImeSplitStrings(info->strings, info->bytes, kImeCandRowMax, onPage, starts, lengths);
    const bool hasSelection = info->selected != -1;
    for (uint32_t r = 0; r < kImeCandRowMax; ++r) {
        const FrameId row = FrameGetChild(frame, kChildRow0 + r);
        if (!row) continue;
        const bool shown = r < pageSize;
        FrameShow(row, shown ? 1 : 0);
        if (!shown) continue;
        // Rows past the end of a short page stay visible but disabled, so the window keeps its
        // shape. With pageSize 9 and onPage 4, rows 0 to 8 are shown and rows 0 to 3 can be
        // chosen.
        FrameEnable(row, r < onPage ? 1 : 0);
        CtlSend77(row, hasSelection ? 1 : 0);
        // Labels wrap to one digit: with firstLabel 1 the tenth row (r = 9) is labelled 0.
        CtlSendPair76(row, int32_t((info->firstLabel + r) % 10), labelWidth);
        if (r < found) {
            // The copy supplies the ending 0, which the source may lack when its byte count cuts
            // the last string. The pointer is good until the end of this block.
            const std::wstring text(starts[r], lengths[r]);
            CtlSend79(row, reinterpret_cast<intptr_t>(text.c_str()));
        } else {
            CtlSend79(row, 0);
        }
    }
    const bool paged = info->mode == 0;
    ShowChild(frame, kChildNext, paged && hasSelection);
    ShowChild(frame, kChildPrev, paged && hasSelection);
    ShowChild(frame, kChildScroll, !paged && hasSelection);
    if (paged && hasSelection) {
        // Next is enabled while candidates remain after this page: start 18 with 9 on the page is
        // enabled for a total of 30 and disabled for 27. The sum is taken in 64 bits so that a
        // large pageStart cannot wrap round.
        if (FrameId next = FrameGetChild(frame, kChildNext))
            FrameEnable(next, uint64_t(info->pageStart) + onPage < info->total ? 1 : 0);
        if (FrameId prev = FrameGetChild(frame, kChildPrev)) FrameEnable(prev, info->pageStart != 0 ? 1 : 0);
    } else if (!paged && hasSelection) {
        if (FrameId bar = FrameGetChild(frame, kChildScroll)) {
            // The bar works in candidate indexes, not pages: a total of 25 gives 0 to 24. An empty
            // list gives 0 to 0 rather than wrapping below zero.
            CtlScrollRange range{0, int32_t(info->total > 0 ? info->total - 1 : 0)};
            CtlSend79(bar, reinterpret_cast<intptr_t>(&range));
            CtlSend77(bar, intptr_t(pageSize));
            CtlSend78(bar, intptr_t(info->pageStart));
        }
    }
    if (FrameId counter = FrameGetChild(frame, kChildCounter)) {
        FrameShow(counter, paged ? 1 : 0);
        if (paged) {
            wchar_t text[32];
            // With a selection the counter reads candidate over total, so index 4 of 25 gives
            // 5/25. Without one it reads page over pages: start 18, size 9, total 25 gives 18/9+1
            // = 3 over (25+8)/9 = 3.
            if (hasSelection) {
                StrPrintfW(text, 32, L"%u/%u", uint32_t(info->selected) + 1, info->total);
            } else {
                // A page size of 0 would divide by zero in both quotients below.
                const uint32_t size = pageSize ? pageSize : 1;
                StrPrintfW(text, 32, L"%u/%u", info->pageStart / size + 1, (info->total + size - 1) / size);
            }
            CtlTextSetLiteral(counter, text);
        }
    }
    int32_t highlighted = -1;
    // Turns the selected candidate into a row: selected 12 with pageStart 9 is row 3. The first
    // test keeps the unsigned subtraction from wrapping. A selection on another page, or on a row
    // with no candidate, gives -1.
    if (hasSelection && uint32_t(info->selected) >= info->pageStart &&
        uint32_t(info->selected) - info->pageStart < std::min(pageSize, onPage))
        highlighted = int32_t(uint32_t(info->selected) - info->pageStart);
    // The rows are told just when the highlight moves, and the old row is released before the new
    // one is set. Each is asked for its state first, so a row already in the wanted state gets no
    // second command.
    if (highlighted != rec->highlighted) {
        if (rec->highlighted >= 0)
            if (FrameId old = FrameGetChild(frame, kChildRow0 + uint32_t(rec->highlighted)))
                if (CtlGetZ74(old)) CtlCmd70(old);
        rec->highlighted = highlighted;
        if (highlighted >= 0)
            if (FrameId now = FrameGetChild(frame, kChildRow0 + uint32_t(highlighted)))
                if (!CtlGetZ74(now) && CtlGetZ73(now)) CtlCmd71(now);
    }
    // The two modes place the same rows in different directions, so a new mode needs a new layout.
    if (info->mode != rec->mode) FrameInvalidateLayout(frame);
    rec->pageStart = info->pageStart;
    rec->mode = info->mode;
}

// Turns the player's clicks into input-method commands or key presses. The record is not changed
// here; the page moves when the next message 70 brings new data.
void ChildNotify(FrameId frame, CandRecord* rec, const FrameNotifyRecord* n) {
    if (n->childId >= kChildRow0 && n->childId < kChildRow0 + kImeCandRowMax) {
        if (n->code == 8) {
            // The input method counts from the start of the whole list: row 3 on a page starting
            // at 18 selects candidate 21. The selection must go out before the list is closed.
            CtlImeCommand(kImeOpSelect, 0, rec->pageStart + (n->childId - kChildRow0));
            CtlImeCommand(kImeOpCloseCandidates, 0, 0);
        }
        return;
    }
    // Paging is done by pressing the key, so the input method handles it as if it came from the
    // keyboard.
    if (n->childId == kChildNext && n->code == 6) {
        OsInputPressPageDown();
        return;
    }
    if (n->childId == kChildPrev && n->code == 6) {
        OsInputPressPageUp();
        return;
    }
    if (n->childId != kChildScroll) return;
    const FrameId bar = FrameGetChild(frame, kChildScroll);
    if (!bar) return;
    const int32_t start = int32_t(rec->pageStart);
    const int32_t page = int32_t(CtlGet72(bar));
    int32_t pos;
    switch (n->code) {
    case 6: pos = start + 1; break;
    case 7: pos = start - 1; break;
    // A page step is one less than the page, so one candidate stays in view: from 10 with a page
    // of 5, forward goes to 14 and back to 6.
    case 8: pos = start + page - 1; break;
    case 9: pos = start - page + 1; break;
    case 10: pos = int32_t(n->wparam); break;
    default: return;
    }
    // The position may lie outside the list, such as -1 from a step back at 0. The command
    // therefore sends what the bar reports after taking it, so that any limit the bar applies
    // holds for the input method too.
    CtlSend78(bar, pos);
    CtlImeCommand(kImeOpSelectAsPageStart, 0, CtlGet73(bar));
}

// Shown side controls take full-height strips from the right edge inwards, in the order of the
// table, and the rows share what is left. Hidden children take no room.
void Layout(FrameId frame, const CandRecord* rec) {
    const ImeCandMetrics m = Metrics(frame);
    if (!FrameIsValid(frame)) return;
    const FrameRect client = FrameGetClientRect(frame);
    float x1 = 0, y1 = 0, x2 = client.x2 - client.x1, y2 = client.y2 - client.y1;
    const struct {
        uint32_t id;
        float gap;
    } sides[] = {{kChildCounter, m.gapCounter}, {kChildNext, 0.0f}, {kChildPrev, m.gapPrev}, {kChildScroll, m.gapScroll}};
    for (const auto& s : sides) {
        const FrameId c = FrameGetChild(frame, s.id);
        if (!c || !FrameIsShown(c)) continue;
        const FrameSize want = FrameCalcSize(c, FrameSize{x2 - x1, y2 - y1});
        FrameSetRect(c, FramePoint{x2 - want.w, y1}, FrameSize{want.w, y2 - y1});
        // In a width of 200 a counter 30 wide sits at 170, and with its gap of 6 the next control
        // ends at 164. The max stops the remaining width from going negative in a narrow window.
        x2 = std::max(x1, x2 - want.w - s.gap);
    }
    for (uint32_t r = 0; r < kImeCandRowMax; ++r) {
        const FrameId row = FrameGetChild(frame, kChildRow0 + r);
        if (!row || !FrameIsShown(row)) continue;
        const FrameSize want = FrameCalcSize(row, FrameSize{x2 - x1, y2 - y1});
        // A stacked list grows upwards from the bottom edge, so row 0 is the lowest and each row
        // spans the full width.
        if (rec->mode != 0) {
            FrameSetRect(row, FramePoint{x1, y2 - want.h}, FrameSize{x2 - x1, want.h});
            y2 = std::max(y1, y2 - want.h);
        } else {
            // Paged rows run left to right at their own width. Once x1 reaches x2 the later rows
            // are offered no width.
            FrameSetRect(row, FramePoint{x1, y1}, FrameSize{want.w, y2 - y1});
            x1 = std::min(x2, x1 + want.w);
        }
    }
}

// The counterpart of Layout: a stacked list takes the widest row and the sum of heights, a paged
// one the sum of widths and the tallest row. A change to how one places children must be made in
// the other too.
FrameSize Measure(FrameId frame, const CandRecord* rec, const FrameSizeQuery* q) {
    const ImeCandMetrics m = Metrics(frame);
    FrameSize out{rec->mode != 0 ? m.minWidthScrolling : 0.0f, 0.0f};
    if (!FrameIsValid(frame)) return out;
    for (uint32_t r = 0; r < kImeCandRowMax; ++r) {
        const FrameId row = FrameGetChild(frame, kChildRow0 + r);
        if (!row || !FrameIsShown(row)) continue;
        const FrameSize s = FrameCalcSize(row, FrameSize{q->availableWidth, 0.0f});
        if (rec->mode != 0) {
            out.w = std::max(out.w, s.w);
            out.h += s.h;
        } else {
            out.w += s.w;
            out.h = std::max(out.h, s.h);
        }
    }
    // Must list the same controls, gaps and order as the table in Layout, or the size asked for
    // will not fit what is placed.
    const struct {
        uint32_t id;
        float gap;
    } sides[] = {{kChildCounter, m.gapCounter}, {kChildNext, 0.0f}, {kChildPrev, m.gapPrev}, {kChildScroll, m.gapScroll}};
    for (const auto& s : sides) {
        const FrameId c = FrameGetChild(frame, s.id);
        if (!c || !FrameIsShown(c)) continue;
        // Side controls add their gap and width but not their height, so the rows alone decide how
        // tall the window is. The gap goes in first, so the control is measured against the width
        // really left.
        out.w += s.gap;
        out.w += FrameCalcSize(c, FrameSize{std::max(0.0f, q->availableWidth - out.w), q->availableHeight}).w;
    }
    return out;
}

// Shared body of the two paging buttons, which keep no record of their own and so answer the
// attach and detach messages with 0.
intptr_t LabelledButton(const FrameMsg* msg, intptr_t wparam, intptr_t lparam, const wchar_t* label) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlBtnProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame:
    case kFrameMsgAttach:
    case kFrameMsgDetach: return 0;
    case kFrameMsgCreated: {
        // The button beneath must handle its creation before it can take a label. It may also
        // destroy the frame on the way, hence the test before the send.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        if (FrameIsValid(msg->frame)) CtlSend78(msg->frame, reinterpret_cast<intptr_t>(label));
        return r;
    }
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

} // namespace

void CtlImeCommand(uint32_t operation, uint32_t a, uint32_t b) {
    if (!GrDeviceExists()) return;
    GrDeviceInputMethod(HGrDevice::None, operation, a, b);
}

intptr_t CtlImeCandNextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return LabelledButton(msg, wparam, lparam, L">");
}

intptr_t CtlImeCandPrevProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return LabelledButton(msg, wparam, lparam, L"<");
}

intptr_t CtlImeCandRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlTextSelectableProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame:
    case kFrameMsgAttach:
    case kFrameMsgDetach: return 0;
    case 81:
        // The flag is set in the caller's record before it is passed down, so the selectable text
        // draws with it.
        if (auto* req = reinterpret_cast<FrameTextDrawRecord*>(wparam)) req->layoutFlags |= 1;
        return FrameDefaultProc(msg, wparam, lparam);
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

// The record is made at kFrameMsgCreated, not at attach, so the handlers below test for it and
// detach accepts its absence. Handlers that call out to other frames return at once if this frame
// has gone, because the default procedure must not run on a dead one.
intptr_t CtlImeCandProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefControlProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame:
    case kFrameMsgAttach: return 0;
    case kFrameMsgDetach:
        if (CtlInstanceSet(msg)) {
            auto* rec = CtlRecordOf<CandRecord>(msg);
            rec->~CandRecord();
            MemFree(rec);
            *msg->instance = 0;
        }
        return 0;
    default: break;
    }
    const FrameId frame = msg->frame;
    auto* rec = CtlRecordOf<CandRecord>(msg);
    switch (msg->code) {
    case kFrameMsgCreated:
        if (!rec && msg->instance) {
            void* block = MemAlloc(sizeof(CandRecord), 0, kSource, 101);
            rec = new (block) CandRecord();
            *msg->instance = reinterpret_cast<uintptr_t>(rec);
            // The record is stored before this call, since creating children sends message 71 back
            // to this procedure and the children may notify it.
            CreateChildren(frame);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (d->layerMask & 0x01) {
            const Color32 colour = 0x80000000u;
            HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
            FrameAddImage(frame, d->frame, material, FramePoint{0, 0}, FramePoint{1, 1}, 0, nullptr);
            // Drops the reference made above; the image just added does not need it kept here.
            GrMaterialClose(material);
        }
        break;
    }
    case kFrameMsgChildNotify:
        if (rec) {
            ChildNotify(frame, rec, reinterpret_cast<const FrameNotifyRecord*>(wparam));
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    case kFrameMsgLayout:
        if (rec) {
            Layout(frame, rec);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    case kFrameMsgSizeQuery:
        if (rec) {
            auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
            *q->answer = Measure(frame, rec, q);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    case 70:
        if (rec && wparam) {
            Update(frame, rec, reinterpret_cast<const ImeCandidateInfo*>(wparam));
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
