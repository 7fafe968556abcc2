// CrDownload: see CrDownload.h.
#include "Ui/Char/CrDownload.h"

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrTest.h"

#include <new>
#include <vector>

namespace {

// Shows a row of icons behind a text label, one for each listed equipment slot still being waited
// for. The waiting and done messages add and remove entries and give the icons new target places,
// and the pre-draw message slides them there. The Panel made on attach hangs on the frame's
// instance word and holds the entries. The icons are child frames numbered slot + 1, looked up by
// that number whenever they are needed.
constexpr uint32_t kCells[9] = {0, 0, 2, 3, 4, 5, 6, 2, 2};
constexpr float kFade = 0.5f;
constexpr float kIconSize = 24.0f;
constexpr float kIconStep = 28.0f;

struct Entry {
    // The icon stands at start + (target - start) x progress, with progress running from 0 to 1.
    float start, target, progress;
    uint32_t slot;
};

struct Panel {
    std::vector<Entry> entries;
};

Panel* PanelOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<Panel*>(*msg->instance) : nullptr;
}

float IconX(FrameId frame, uint32_t slot) {
    const FrameId icon = FrameGetChild(frame, slot + 1);
    if (!icon) return 0.0f;
    const FrameRect r = FrameGetFrameRect(icon);
    return r.x1;
}

void Retarget(FrameId frame, Panel& p) {
    const FrameId text = FrameGetChild(frame, kCrDownloadChildText);
    const float first = (text ? FrameCalcSize(text, FrameSize{0, 0}).w : 0.0f) + 4.0f;
    for (size_t i = 0; i < p.entries.size(); ++i) {
        Entry& e = p.entries[i];
        // Starting from the icon's present place lets a slide that is interrupted carry on without
        // a jump.
        e.start = IconX(frame, e.slot);
        // With a label 100 wide, first is 104 and the icons go to 104, 132 and 160.
        e.target = first + kIconStep * float(i);
        e.progress = 0.0f;
    }
}

void PlaceIcon(FrameId frame, const Entry& e) {
    if (const FrameId icon = FrameGetChild(frame, e.slot + 1))
        FrameSetRect(icon, FramePoint{e.start + (e.target - e.start) * e.progress, 0.0f}, FrameSize{kIconSize, kIconSize});
}

void Waiting(FrameId frame, Panel& p, uint32_t slot) {
    // Slots 0 and 1 and those above 8 have cell 0 and get no icon.
    if (CrDownloadCell(slot) == 0) return;
    for (const Entry& e : p.entries)
        if (e.slot == slot) return;
    // Tested before the entry is added, so the label fades in for the first icon and not for later
    // ones.
    if (p.entries.empty())
        if (const FrameId text = FrameGetChild(frame, kCrDownloadChildText))
            FrameFadeAlpha(text, kFrameFadeStartNow, 0.0f, 1.0f, kFade);
    p.entries.push_back(Entry{0, 0, 0, slot});
    // A fading icon of the same slot goes first.
    if (const FrameId old = FrameGetChild(frame, slot + 1)) FrameDestroy(old);
    if (const FrameId icon = FrameCreate(frame, 0, slot + 1, &FrameDefaultProc, 0, nullptr))
        FrameFadeAlpha(icon, kFrameFadeStartNow, 0.0f, 1.0f, kFade);
    Retarget(frame, p);
    Entry& added = p.entries.back();
    // The new icon appears at its final place instead of sliding in from the left edge.
    added.start = added.target;
    PlaceIcon(frame, added);
}

void Done(FrameId frame, Panel& p, uint32_t slot) {
    for (size_t i = 0; i < p.entries.size(); ++i) {
        if (p.entries[i].slot != slot) continue;
        if (const FrameId icon = FrameGetChild(frame, slot + 1))
            FrameFadeAlpha(icon, kFrameFadeStartNow | kFrameFadeDestroy, 1.0f, 0.0f, kFade);
        p.entries.erase(p.entries.begin() + long(i));
        // The remaining icons close the gap: when the middle one of 104, 132 and 160 goes, the
        // last slides to 132.
        Retarget(frame, p);
        if (p.entries.empty())
            if (const FrameId text = FrameGetChild(frame, kCrDownloadChildText))
                FrameFadeAlpha(text, kFrameFadeStartNow, 1.0f, 0.0f, kFade);
        // Waiting keeps at most one entry per slot, so the search can stop, and the index is not
        // used after the erase.
        return;
    }
}

void Tick(FrameId frame, Panel& p, float dt) {
    for (Entry& e : p.entries) {
        e.progress += dt;
        // The slide is linear: going from 160 to 132, an icon stands at 153 when progress is 0.25.
        if (e.progress > 1.0f) e.progress = 1.0f;
        PlaceIcon(frame, e);
    }
}

} // namespace

uint32_t CrDownloadCell(uint32_t equipSlot) { return equipSlot < 9 ? kCells[equipSlot] : 0; }

uint32_t CrDownloadListed(FrameId panel, uint32_t* slots, uint32_t max) {
    uint32_t n = 0;
    const intptr_t count = FrameSend(panel, 72, intptr_t(max), reinterpret_cast<intptr_t>(slots));
    if (count > 0) n = uint32_t(count);
    return n;
}

intptr_t CrDownloadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        *msg->instance = reinterpret_cast<uintptr_t>(new (MemAlloc(sizeof(Panel), 0, "CrDownload", __LINE__)) Panel());
        if (const FrameId text = FrameCreate(msg->frame, 0x22000, kCrDownloadChildText, &CtlTextProc,
                                             reinterpret_cast<intptr_t>(TextEncode(kCrDownloadText)), nullptr))
            FrameSetAlpha(text, 0.0f);
        FrameSubscribe(msg->frame, kFrameMsgPreDraw);
        break;
    }
    case kFrameMsgDetach:
        // Unsubscribed before the panel is freed, so no tick is delivered for it afterwards.
        FrameUnsubscribe(msg->frame, kFrameMsgPreDraw);
        if (Panel* p = PanelOf(msg)) {
            // The panel was built by placement new in MemAlloc memory, so its destructor is called
            // by hand before MemFree.
            p->~Panel();
            MemFree(p);
            *msg->instance = 0;
        }
        break;
    case kFrameMsgPreDraw:
        // Without a time the step is 0 and the icons stay where they are.
        if (Panel* p = PanelOf(msg)) Tick(msg->frame, *p, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
        break;
    case kCrDownloadMsgWaiting:
        if (Panel* p = PanelOf(msg)) Waiting(msg->frame, *p, uint32_t(wparam));
        return 0;
    case kCrDownloadMsgDone:
        if (Panel* p = PanelOf(msg)) Done(msg->frame, *p, uint32_t(wparam));
        return 0;
    case 72: {
        Panel* p = PanelOf(msg);
        auto* out = reinterpret_cast<uint32_t*>(lparam);
        if (!p) return 0;
        uint32_t n = 0;
        for (const Entry& e : p->entries)
            if (out && n < uint32_t(wparam)) out[n++] = e.slot;
        // The answer is the number of slots written, in the order they began waiting; with a null
        // buffer it is 0, not the number waiting.
        return intptr_t(n);
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
