// CtlImeReading: the input-method reading window.
#include "Engine/Controls/CtlImeReading.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

const char kSource[] = "CtlImeReading";

// The strings are copies, so the sender's buffer may go once message 70 returns. count is at most
// kImeReadingMax and entries past it are empty.
struct ReadingRecord {
    uint32_t orientation = 0;
    uint32_t count = 0;
    uint32_t highlight = 0;
    std::wstring strings[kImeReadingMax];
};

// The box is far larger than any reading, so the result is the natural size of the text with no
// wrapping. flags must match those Draw uses for the same orientation.
FrameSize MeasureOne(FrameId frame, const std::wstring& s, uint32_t flags) {
    FrameTextArgs a{};
    a.rect = FrameRect{0, 0, 1.0e6f, 1.0e6f};
    a.layoutFlags = flags;
    a.style = -1;
    a.maxChars = 0xFFFFFFFFu;
    return FrameMeasureText(frame, s.c_str(), &a);
}

// Places each string by the bounds the previous one reported: left to right if orientation is
// non-zero, otherwise from the bottom edge upwards with string 0 lowest. Each text goes through
// message 71 on the frame itself, so its procedures can alter it or destroy the frame, hence the
// test after each send.
void Draw(FrameId frame, const ReadingRecord* rec, const FrameDrawRecord* d) {
    const float w = d->clientWidth, h = d->clientHeight;
    if (rec->orientation != 0) {
        float x = 0;
        for (uint32_t i = 0; i < rec->count; ++i) {
            FrameRect bounds{};
            FrTextLayoutRecord lr{kFrameTextLayoutBounds, &bounds, nullptr, nullptr, nullptr};
            const FrameRect r{x, 0, w, h};
            FrameSendTextRecord(frame, 71, rec->strings[i].c_str(), 0xFFFFFFFFu, r, 0x14, -1, 0, &lr, nullptr);
            if (!FrameIsValid(frame)) return;
            // The gap of 3 is also counted in Measure, and the two must agree.
            x = bounds.x2 + 3.0f;
        }
        return;
    }
    float y2 = h;
    for (uint32_t i = 0; i < rec->count; ++i) {
        FrameRect bounds{};
        FrTextLayoutRecord lr{kFrameTextLayoutBounds, &bounds, nullptr, nullptr, nullptr};
        const FrameRect r{0, 0, w, y2};
        FrameSendTextRecord(frame, 71, rec->strings[i].c_str(), 0xFFFFFFFFu, r, 0x10, -1, 0, &lr, nullptr);
        if (!FrameIsValid(frame)) return;
        // The highlight comes after its text because the bar takes its height from the bounds just
        // filled in. An index past the last string matches nothing, so no bar is drawn.
        if (i == rec->highlight) {
            FrameDrawElement(frame, 1, 0, FrameRect{0, bounds.y1, w, bounds.y2}, 4, nullptr);
            if (!FrameIsValid(frame)) return;
        }
        // A line whose top came out at 46 makes the next one end at 44.
        y2 = bounds.y1 - 2.0f;
    }
}

FrameSize Measure(FrameId frame, const ReadingRecord* rec) {
    const float F = FrameGetFontHeight(frame);
    FrameSize out{0, 0};
    if (rec->orientation != 0) {
        for (uint32_t i = 0; i < rec->count; ++i) {
            const FrameSize s = MeasureOne(frame, rec->strings[i], 0x14);
            out.w += s.w;
            out.h = std::max(out.h, s.h);
        }
        // Gaps lie between strings, so three strings add 6.
        if (rec->count > 1) out.w += 3.0f * float(rec->count - 1);
        out.h = std::max(out.h, F);
        return out;
    }
    out.w = F;
    for (uint32_t i = 0; i < rec->count; ++i) {
        const FrameSize s = MeasureOne(frame, rec->strings[i], 0x10);
        out.w = std::max(out.w, s.w);
        out.h += s.h;
    }
    // A short stack is padded to four lines plus three gaps of 2: one string adds 3 font heights
    // and 6. From four on just the gaps are added, so five strings add 8. At four both formulas
    // give 6, so the height does not jump.
    if (rec->count < 4) out.h += float(4 - rec->count) * F + 6.0f;
    else out.h += 2.0f * float(rec->count) - 2.0f;
    return out;
}

} // namespace

// Cuts a run of 0-ended strings into starts and lengths without copying, and returns how many it
// wrote. Two 0 characters in a row give an empty string, which counts as an entry. The starts
// point into data and are valid as long as it is.
uint32_t CtlImeSplitStrings(const wchar_t* data, uint32_t bytes, uint32_t max, uint32_t count,
                            const wchar_t** starts, uint32_t* lengths) {
    if (!data) return 0;
    // An odd last byte is dropped, since it cannot hold a whole character.
    const uint32_t units = bytes / 2;
    const uint32_t wanted = std::min(count, max);
    uint32_t at = 0, found = 0;
    // The 4 characters a, b, 0, c give (0, 2) and (3, 1). The last string may end with the data
    // instead of a 0, so callers must use the length and not look for a terminator.
    while (found < wanted && at < units) {
        uint32_t n = 0;
        while (at + n < units && data[at + n] != 0) ++n;
        starts[found] = data + at;
        lengths[found] = n;
        ++found;
        at += n + 1;
    }
    return found;
}

intptr_t CtlImeReadingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefControlProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
        void* block = MemAlloc(sizeof(ReadingRecord), 0, kSource, 101);
        *msg->instance = reinterpret_cast<uintptr_t>(new (block) ReadingRecord());
        return 0;
    }
    case kFrameMsgDetach: {
        ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
        auto* rec = CtlRecordOf<ReadingRecord>(msg);
        // The record holds std::wstring objects and was built by placement new, so the destructor
        // must run before its block is freed.
        rec->~ReadingRecord();
        MemFree(rec);
        *msg->instance = 0;
        return 0;
    }
    default: break;
    }
    auto* rec = CtlRecordOf<ReadingRecord>(msg);
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        Color32 colour = 0;
        if (e->element == 0) colour = kCtlImeReadingBack;
        else if (e->element == 1) colour = kCtlImeReadingHighlight;
        // Elements other than 0 and 1 leave the colour at 0 and are reported as not drawn; the
        // reply 1 says the element was handled here.
        if (colour == 0) return 0;
        HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
        FrameAddImage(frame, e->rect, material, FramePoint{0, 0}, FramePoint{1, 1}, e->layer, nullptr);
        GrMaterialClose(material);
        return 1;
    }
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The text belongs to layer 0x40; other layers go straight to the default procedure.
        if (rec && (d->layerMask & 0x40)) {
            Draw(frame, rec, d);
            if (!FrameIsValid(frame)) return 0;
        }
        break;
    }
    case kFrameMsgNonclientMargins: {
        auto* margins = reinterpret_cast<FrameMargins*>(lparam);
        if (margins) *margins = FrameMargins{3.0f, 2.0f, 3.0f, 2.0f};
        return 0;
    }
    case kFrameMsgSizeQuery:
        if (rec) *reinterpret_cast<FrameSizeQuery*>(wparam)->answer = Measure(frame, rec);
        break;
    // A new text style changes the measured strings as well as their look, so the size is asked
    // for again too.
    case kFrameMsgTextStyle:
        FrameInvalidate(frame);
        FrameInvalidateSize(frame);
        break;
    case 70: {
        const auto* info = reinterpret_cast<const ImeReadingInfo*>(wparam);
        if (!rec || !info) break;
        const wchar_t* starts[kImeReadingMax];
        uint32_t lengths[kImeReadingMax];
        const uint32_t n = CtlImeSplitStrings(info->strings, info->bytes, kImeReadingMax, info->count, starts, lengths);
        rec->orientation = info->orientation;
        rec->highlight = info->highlight;
        rec->count = n;
        // Runs over all entries, not just n, so that strings left from a longer reading are
        // cleared.
        for (uint32_t i = 0; i < kImeReadingMax; ++i)
            rec->strings[i] = i < n ? std::wstring(starts[i], lengths[i]) : std::wstring();
        FrameInvalidate(frame);
        FrameInvalidateSize(frame);
        break;
    }
    // The end of the path that Draw starts: the reply must come back from here, since it is the
    // frame system that fills in the bounds Draw reads next.
    case 71: return FrameAddTextFromRecord(frame, reinterpret_cast<const FrameTextDrawRecord*>(wparam));
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
