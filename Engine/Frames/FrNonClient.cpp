// FrNonClient: the non-client area of windows. Keeps the caption texts (title and key hint)
// of the frames that have them, decoded by the text system, and runs the user's interaction
// with the non-client parts that the frame's hit test names: the close box, the eight resize
// borders and corners, and the caption that moves the window. The frame hears what is pressed
// and hovered through message 41 and draws its non-client area from that.
#include "Engine/Frames/FrInternal.h"

#include "Ed/EdError.h"
#include "Evt/EvtApi.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Turns mouse input on a frame's border, caption and close box into resizing, moving and closing,
// and keeps the decoded caption texts. One shared state serves one frame at a time:
// FrNonclientEnter names it, then presses, moves and releases act on it until FrNonclientLeave.
// SetState reports each change of the pressed or hovered part to the frame. Those messages can
// destroy the frame or change the current one, so the steps after them check both again. Caption
// texts follow a separate path, from SetText through the text system to OnDecoded.
const char kSource[] = "FrNonClient";

constexpr float kDragThresholdSquared = 16.0f; // 4 units
// The lower bound for a dragged side, applied before the frame's default and layout sizes.
constexpr float kMinimumSize = 10.0f;

// Keeps the coded strings beside the decoded ones so that FrNonclientRefreshTitles can decode
// titles again. The flags tell a text that was never set from one whose decode is still pending.
struct Caption {
    std::wstring title, titleText;
    std::wstring key, keyText;
    bool hasTitle = false;
    bool hasKey = false;
};

struct NonclientState {
    // Keyed by record address, so an entry must be erased before the record goes away;
    // FrNonclientRemove does it.
    std::map<FrameRecord*, Caption> captions;
    FrameRecord* current = nullptr;
    uint32_t pressed = 0;
    uint32_t hover = 0;
    // Where the button went down, as fractions of the screen from 0 to 1, not in UI units.
    float pressX = 0.0f, pressY = 0.0f;
    // Becomes 1 once the pointer has passed the threshold; a press and release without it sends no
    // start or end message.
    uint32_t dragging = 0;
    FramePoint startPos{0.0f, 0.0f}; // from the parent's client top-left corner, downward
    FrameSize startSize{0.0f, 0.0f};
    // The slot last handed to FrCursorSetDefaultSlot, kept so that an unchanged cursor is not set
    // again on every move.
    uint32_t cursorSlot = 0;
};

NonclientState& St() {
    static NonclientState s;
    return s;
}

// Relies on the eight resize codes being consecutive, from top left to left.
bool IsResize(uint32_t code) { return code >= kFrameHitTopLeft && code <= kFrameHitLeft; }

void SetState(FrameRecord* r, uint32_t pressed, uint32_t hover, uint32_t word) {
    NonclientState& s = St();
    if (pressed == s.pressed && hover == s.hover) return;
    uint32_t changed = 0;
    auto bit = [](uint32_t code) { return code < 32 ? 1u << code : 0u; };
    // Both the part that lost the state and the one that gained it are marked, so the frame knows
    // what to redraw. Going from pressed 0 to 9 under an unchanged hover gives bits 0 and 9, and
    // clearing bit 0 leaves 0x200.
    if (pressed != s.pressed) changed |= bit(pressed) | bit(s.pressed);
    if (hover != s.hover) changed |= bit(hover) | bit(s.hover);
    changed &= ~1u; // code 0 is no part
    // Stored before the message goes out, so a handler that asks FrameGetNonclientState sees the
    // new values. The handler may destroy the frame; nothing here touches r after the send.
    s.pressed = pressed;
    s.hover = hover;
    FrameNonclientMsg m{word, changed, pressed, hover};
    FrameMsgSend(r->proc.id, kFrameMsgNonclient, reinterpret_cast<intptr_t>(&m), 0);
}

void ChooseCursor(uint32_t code) {
    uint32_t slot = 0;
    switch (code) {
    case kFrameHitTopLeft:
    case kFrameHitBottomRight: slot = 5; break;
    case kFrameHitTopRight:
    case kFrameHitBottomLeft: slot = 4; break;
    case kFrameHitTop:
    case kFrameHitBottom: slot = 3; break;
    case kFrameHitRight:
    case kFrameHitLeft: slot = 2; break;
    default: slot = 0; break;
    }
    NonclientState& s = St();
    if (slot == s.cursorSlot) return;
    s.cursorSlot = slot;
    FrCursorSetDefaultSlot(slot);
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Frame rectangles grow upward, so y2 is the top edge and the result is measured down from the
// parent's top. With a parent client top of 600 and a frame top of 550, y is 50. Without a parent
// the screen takes its place.
FramePoint PosFromTop(const FrameRecord* r) {
    const FrameRecord* parent = FrParentOf(r);
    const FrameRect& f = r->rect.frame;
    if (!parent) return FramePoint{f.x1, FrScreenSize().h - f.y2};
    return FramePoint{f.x1 - parent->rect.client.x1, parent->rect.client.y2 - f.y2};
}

// The movement since the press in UI units; 0 until it passes the threshold once.
bool DragDelta(FrameRecord* r, const EvtMousePayload& e, uint32_t stateBit, uint32_t startCode, float* dx, float* dy) {
    NonclientState& s = St();
    // The mouse comes as fractions of the screen, so the difference is scaled to UI units: from
    // 0.50 to 0.52 on a width of 1000 is 20 units.
    FrameSize screen = FrScreenSize();
    *dx = (Clamp01(e.x) - s.pressX) * screen.w;
    *dy = (Clamp01(e.y) - s.pressY) * screen.h;
    if (!s.dragging) {
        // Compares squares, so no root is needed. A movement of (3, 2) gives 13 and does not start
        // a drag, (3, 3) gives 18 and does; exactly 4 units is still too little. Once started, the
        // test is skipped, so the frame can be dragged back to where it began.
        if (*dx * *dx + *dy * *dy <= kDragThresholdSquared) return false;
        s.dragging = 1;
        FrameId id = r->proc.id;
        // The state change and the start message both run handlers, so the id is taken beforehand
        // and checked after each; false tells the caller to leave r alone.
        FrStateChange(r, stateBit, 0, 0);
        if (FrameIdIsLive(id)) FrameMsgSend(id, startCode, 0, 0);
        if (!FrameIdIsLive(id)) return false;
    }
    return true;
}

void MoveStep(FrameRecord* r, const EvtMousePayload& e) {
    float dx, dy;
    if (!DragDelta(r, e, kFrameStateMoving, kFrameMsgMoveStart, &dx, &dy)) return;
    NonclientState& s = St();
    // Always starts from the position at the press, so rounding does not add up over many moves.
    // dy is subtracted because the mouse counts upward and startPos downward.
    FrRectSetPosFromTop(r, FramePoint{s.startPos.x + dx, s.startPos.y - dy});
}

void ResizeStep(FrameRecord* r, const EvtMousePayload& e, uint32_t code) {
    float dx, dy;
    if (!DragDelta(r, e, kFrameStateSizing, kFrameMsgSizeStart, &dx, &dy)) return;
    NonclientState& s = St();
    float w = s.startSize.w, h = s.startSize.h;
    bool leftEdge = code == kFrameHitTopLeft || code == kFrameHitBottomLeft || code == kFrameHitLeft;
    bool rightEdge = code == kFrameHitTopRight || code == kFrameHitBottomRight || code == kFrameHitRight;
    bool bottomEdge = code == kFrameHitBottomRight || code == kFrameHitBottomLeft || code == kFrameHitBottom;
    bool topEdge = code == kFrameHitTopLeft || code == kFrameHitTopRight || code == kFrameHitTop;
    if (leftEdge) w = std::max(kMinimumSize, s.startSize.w - dx);
    if (rightEdge) w = std::max(kMinimumSize, s.startSize.w + dx);
    if (bottomEdge) h = std::max(kMinimumSize, s.startSize.h - dy);
    if (topEdge) h = std::max(kMinimumSize, s.startSize.h + dy);
    uint32_t def[2];
    // A non-zero default size acts as a minimum. The layout size below is a maximum and comes
    // last, so it wins if the two conflict.
    FrameGetDefaultSize(def, r->proc.id);
    if (def[0] != 0) w = std::max(w, static_cast<float>(def[0]));
    if (def[1] != 0) h = std::max(h, static_cast<float>(def[1]));
    if (r->rect.layoutSize[0] > 0) w = std::min(w, static_cast<float>(r->rect.layoutSize[0]));
    if (r->rect.layoutSize[1] > 0) h = std::min(h, static_cast<float>(r->rect.layoutSize[1]));
    // Dragging a left or top edge must keep the opposite edge still, so the position follows the
    // size after all limits. With x = 50, w = 200 and dx = 30 the width becomes 170 and x becomes
    // 80: the right edge stays at 250. With dx = 195 the width stops at 10 and x at 240.
    FramePoint pos = s.startPos;
    if (leftEdge) pos.x = s.startPos.x - (w - s.startSize.w);
    if (topEdge) pos.y = s.startPos.y + s.startSize.h - h;
    // The position is set first and may run handlers, so the frame is checked before its size is
    // changed.
    FrameId id = r->proc.id;
    FrRectSetPosFromTop(r, pos);
    if (!FrameIdIsLive(id)) return;
    FrRectSetWidth(r, w);
    FrRectSetHeight(r, h);
}

void Decoded(Caption& c, bool title, const wchar_t* text) {
    (title ? c.titleText : c.keyText) = text ? text : L"";
}

void TitleDecoded(void* param, const wchar_t* text);
void KeyDecoded(void* param, const wchar_t* text);

// Common end of both decode callbacks; param is the record given with the request. The record is
// only used as a lookup key until its entry is found, and without one the text is dropped.
void OnDecoded(void* param, const wchar_t* text, bool title) {
    auto* r = static_cast<FrameRecord*>(param);
    NonclientState& s = St();
    auto it = s.captions.find(r);
    if (it == s.captions.end()) return;
    Decoded(it->second, title, text);
    if (FrHooks().contentRebuild) FrHooks().contentRebuild(r);
}

void TitleDecoded(void* param, const wchar_t* text) { OnDecoded(param, text, true); }
void KeyDecoded(void* param, const wchar_t* text) { OnDecoded(param, text, false); }

uint32_t SetText(FrameId frame, const wchar_t* coded, bool title) {
    ED_ASSERT(frame != 0 && coded != nullptr, kSource, 100);
    if (frame == 0 || !coded) return 0;
    FrameRecord* r = FrameGetRecord(frame);
    // The entry is created before the decode is requested, because OnDecoded ignores frames that
    // have none.
    Caption& c = St().captions[r];
    // Separate callbacks keep the two texts apart: cancelling by callback and record stops a
    // pending title without touching a pending key hint.
    TextDecodeProc proc = title ? &TitleDecoded : &KeyDecoded;
    // A text set again before its decode arrived: only the last one shows.
    TextDecodeCancel(proc, r);
    if (title) {
        c.title = coded;
        c.titleText.clear();
        c.hasTitle = true;
    } else {
        c.key = coded;
        c.keyText.clear();
        c.hasKey = true;
    }
    TextDecodeRequest(coded, proc, r);
    return 1;
}

} // namespace

// Until this names the frame, its presses, moves and releases are ignored.
void FrNonclientEnter(FrameRecord* r) { St().current = r; }

void FrNonclientLeave(FrameRecord* r) {
    NonclientState& s = St();
    if (s.current == r) SetState(r, 0, 0, 0);
    // Tested again because the message sent by SetState may already have made another frame
    // current, whose state must not be wiped.
    if (s.current == r) {
        s.current = nullptr;
        s.pressed = s.hover = 0;
        s.dragging = 0;
    }
}

void FrNonclientPress(FrameRecord* r, const EvtMousePayload& e, uint32_t hit) {
    NonclientState& s = St();
    if (s.current != r || e.mask != 1) return;
    s.pressX = Clamp01(e.x);
    s.pressY = Clamp01(e.y);
    s.dragging = 0;
    if (IsResize(hit)) {
        const FrameRect& f = r->rect.frame;
        ED_ASSERT(f.x1 <= f.x2 && f.y1 <= f.y2, kSource, 300);
        s.startPos = PosFromTop(r);
        s.startSize = FrameSize{f.x2 - f.x1, f.y2 - f.y1};
        const FramePlacement& pl = r->rect.placement;
        // With a top or bottom border only the height is dragged, so the 0 width set here passes
        // through ResizeStep unchanged unless a default width raises it. The next line does the
        // same for the height; corners keep both measured sizes.
        if ((hit == kFrameHitTop || hit == kFrameHitBottom) && pl.p0 == pl.p2) s.startSize.w = 0.0f;
        if ((hit == kFrameHitRight || hit == kFrameHitLeft) && pl.p1 == pl.p3) s.startSize.h = 0.0f;
    } else if (hit == kFrameHitCaption) {
        s.startPos = PosFromTop(r);
    } else if (hit != kFrameHitClose) {
        // Any other part leaves the pressed state as it was, and no message is sent.
        return;
    }
    ChooseCursor(hit);
    SetState(r, hit, hit, e.flags & 1);
}

void FrNonclientMove(FrameRecord* r, const EvtMousePayload& e, uint32_t hit) {
    NonclientState& s = St();
    if (s.current != r) return;
    FrameId id = r->proc.id;
    EvtMousePayload c = e;
    // A coordinate that is not finite is replaced by the press position, which means no movement
    // on that axis. Clamp01 alone would let NaN through, since both of its comparisons are false
    // for it.
    c.x = Clamp01(std::isfinite(e.x) ? e.x : s.pressX);
    c.y = Clamp01(std::isfinite(e.y) ? e.y : s.pressY);
    // While a part is held, the cursor keeps the shape chosen at the press; it follows the hit
    // only when nothing is pressed.
    if (IsResize(s.pressed)) ResizeStep(r, c, s.pressed);
    else if (s.pressed == kFrameHitCaption) MoveStep(r, c);
    else if (s.pressed == 0) ChooseCursor(hit);
    if (FrameIdIsLive(id) && s.current == r) SetState(r, s.pressed, hit, e.flags & 1);
}

void FrNonclientRelease(FrameRecord* r, const EvtMousePayload&, uint32_t hit) {
    NonclientState& s = St();
    if (s.current != r) return;
    FrameId id = r->proc.id;
    // Copied because the handlers called below can change the shared state.
    uint32_t pressed = s.pressed;
    if (IsResize(pressed)) {
        if (s.dragging) {
            // Cleared before the state change and the end message, so a release arriving from
            // within their handlers does not end the drag twice.
            s.dragging = 0;
            FrStateChange(r, 0, kFrameStateSizing, 0);
            if (FrameIdIsLive(id)) FrameMsgSend(id, kFrameMsgSizeEnd, 0, 0);
        }
    } else if (pressed == kFrameHitClose) {
        // Closing needs both press and release on the close box, so moving off it before letting
        // go cancels the click. If FrameClose reports success, r is not used again.
        if (hit == kFrameHitClose && FrameClose(id)) return;
    } else if (pressed == kFrameHitCaption) {
        if (s.dragging) {
            s.dragging = 0;
            FrStateChange(r, 0, kFrameStateMoving, 0);
            if (FrameIdIsLive(id)) FrameMsgSend(id, kFrameMsgMoveEnd, 0, 0);
        }
    }
    if (!FrameIdIsLive(id) || s.current != r) return;
    ChooseCursor(hit);
    SetState(r, 0, hit, 0);
}

void FrNonclientRemove(FrameRecord* r) {
    NonclientState& s = St();
    // The mouse layer lets go of a frame before it is removed.
    ED_ASSERT(s.current != r, kSource, 310);
    auto it = s.captions.find(r);
    if (it == s.captions.end()) return;
    // Pending requests carry the record's address, so both are cancelled before the entry goes.
    TextDecodeCancel(&TitleDecoded, r);
    TextDecodeCancel(&KeyDecoded, r);
    s.captions.erase(it);
}

void FrNonclientRefreshTitles() {
    NonclientState& s = St();
    // The frames are gathered first and each is looked up again, since a decode that answers at
    // once runs contentRebuild, which could alter the map during the walk. Key hints are not
    // decoded again here.
    std::vector<FrameRecord*> frames;
    for (auto& entry : s.captions)
        if (entry.second.hasTitle) frames.push_back(entry.first);
    for (FrameRecord* r : frames) {
        auto it = s.captions.find(r);
        if (it == s.captions.end()) continue;
        it->second.titleText.clear();
        std::wstring coded = it->second.title;
        TextDecodeCancel(&TitleDecoded, r);
        TextDecodeRequest(coded.c_str(), &TitleDecoded, r);
    }
}

// --- Public calls --------------------------------------------------------------------------------

uint32_t FrameSetTitle(FrameId frame, const wchar_t* coded) { return SetText(frame, coded, true); }
uint32_t FrameSetTitleKey(FrameId frame, const wchar_t* coded) { return SetText(frame, coded, false); }

// Gives the decoded text, which is empty until the decode arrives. The pointer belongs to the
// stored caption: setting the title again, a new decode or removing the frame can invalidate it,
// so callers should copy what they keep.
const wchar_t* FrameGetTitle(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 200);
    if (frame == 0) return L"";
    NonclientState& s = St();
    auto it = s.captions.find(FrameGetRecord(frame));
    if (it == s.captions.end() || !it->second.hasTitle) return L"";
    return it->second.titleText.c_str();
}

const wchar_t* FrameGetTitleKey(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 210);
    if (frame == 0) return L"";
    NonclientState& s = St();
    auto it = s.captions.find(FrameGetRecord(frame));
    if (it == s.captions.end() || !it->second.hasKey) return L"";
    return it->second.keyText.c_str();
}

// Only the current frame has a pressed or hovered part; any other gets 0 for both. Frame 0 means
// the root here, unlike in the title calls.
void FrameGetNonclientState(FrameId frame, uint32_t* pressed, uint32_t* hover) {
    ED_ASSERT(pressed != nullptr && hover != nullptr, kSource, 220);
    if (!pressed || !hover) return;
    NonclientState& s = St();
    FrameRecord* r = FrameRecordOf(frame);
    *pressed = s.current == r ? s.pressed : 0;
    *hover = s.current == r ? s.hover : 0;
}
