// BkSpread: see BkSpread.h.
#include "Ui/Book/BkSpread.h"

#include "Base/rtl/RtlMath.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrMat.h"
#include "Ui/Book/BkArt.h"
#include "Ui/Book/BkBook.h"
#include "Ui/Book/BkMain.h"
#include "Ui/Book/BkPages.h"
#include "Ui/Book/BkTest.h"
#include "Ui/Book/BkText.h"

#include <algorithm>

namespace {

// Halves narrower than this are not shown.
constexpr float kMinHalf = 8;
// Upper limit for a fold strip's width; a strip beside a narrower half is as wide as that half, so
// it does not reach past it.
constexpr float kStripMax = 128;

// Shared by the content host and the page background, so both report the same fixed size whatever
// width the host is currently squeezed to.
void AnswerPageSize(FrameSizeQuery* q) {
    if (q && q->answer) *q->answer = FrameSize{kBkPageWidth, kBkPageHeight};
}

// Travels only between BkPageBackGet and CBookPageBack. The receiver fills two words at the
// address in the first argument and answers 1.
constexpr uint32_t kMsgBackState = 0x7F000030; // {side, no picture}

// A missing child is fine, so callers can clear ids without checking which kind of spread is up.
void DestroyChild(FrameId frame, uint32_t childId) {
    if (const FrameId child = FrameGetChild(frame, childId)) FrameDestroy(child);
}

// ---- The spread view ----------------------------------------------------------------------

class CBookSpread : public CCtlInstance {
public:
    // The two fold strips start hidden and on layer 1; BkSpreadGeometry shows and places them once
    // a turn record calls for it. Unlike the page halves they are not destroyed by ShowPage.
    void OnCreate(intptr_t) {
        for (uint32_t id : {kBkSpreadChildShadeA, kBkSpreadChildShadeB}) {
            if (FrameGetChild(m_frame, id)) continue;
            const FrameProc proc = id == kBkSpreadChildShadeA ? &BkFoldShadeAProc : &BkFoldShadeBProc;
            if (const FrameId shade = FrameCreate(m_frame, 0, id, proc, 0, nullptr)) {
                FrameShow(shade, 0);
                FrameSetLayer(shade, 1);
            }
        }
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    }
    // Translates the codes the content hosts pass up. Pages and contents pages both use 6 and 7
    // with different meanings, so the child id has to be tested first: 6 from a page becomes 9,
    // but 6 from a contents page becomes 12.
    void OnMessage(uint32_t code, intptr_t a) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
        if (!n) return;
        if (n->childId == kBkSpreadChildLeft || n->childId == kBkSpreadChildRight) {
            switch (n->code) {
            case 6: FrameNotify(m_frame, kBkSpreadNotifyInsert, n->wparam, 0); break;
            case 7: FrameNotify(m_frame, kBkSpreadNotifyAction, 0, 0); break;
            case 8: FrameNotify(m_frame, kBkSpreadNotifyTakeOut, 0, 0); break;
            default: break;
            }
        } else if (n->childId == kBkSpreadChildContentsLeft || n->childId == kBkSpreadChildContentsRight) {
            if (n->code == 6) FrameNotify(m_frame, kBkSpreadNotifyContentsInsert, n->wparam, 0);
            else if (n->code == 7) FrameNotify(m_frame, kBkSpreadNotifyTurnTo, n->wparam, 0);
        }
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{kBkBookWidth, kBkBookHeight};
    }
    // A layout (70) takes effect only while both halves exist, so a page must have been shown with
    // 71 before it. A null turn record is ignored.
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        if (msg->code == 70) {
            if (const auto* turn = reinterpret_cast<const BkTurnRecord*>(a)) BkSpreadGeometry(m_frame, *turn);
        } else if (msg->code == 71) {
            ShowPage(int32_t(a));
        }
        return 0;
    }

    // Page spreads and contents spreads use separate child ids, and the other kind is destroyed
    // before this one is created. BkSpreadGeometry relies on that: it looks for page halves first
    // and falls back to contents halves. Hosts of the right kind are kept and only sent a refresh.
    void ShowPage(int32_t n) {
        page = n;
        if (n < 0) {
            for (uint32_t id : {kBkSpreadChildLeft, kBkSpreadChildRight, kBkSpreadChildContentsLeft,
                                kBkSpreadChildContentsRight})
                DestroyChild(m_frame, id);
            return;
        }
        const BkContext* c = BkContextGet();
        if (n == 0) {
            DestroyChild(m_frame, kBkSpreadChildLeft);
            DestroyChild(m_frame, kBkSpreadChildRight);
            for (uint32_t id : {kBkSpreadChildContentsLeft, kBkSpreadChildContentsRight})
                if (!FrameGetChild(m_frame, id)) BkContentHostCreate(m_frame, id, &BookContentsPageProc);
            FrameInvalidateLayout(m_frame);
            // The two ranges meet at 10 and stop at 19. A count of 12 gives 1 to 10 and 10 to 12;
            // a count of 5 gives 1 to 5 and 5 to 5, leaving the right side empty. With a count
            // below 2 the left range starts at the count itself, so its start never exceeds its
            // end.
            const uint32_t count = c->pageCount;
            const BkContentsRange left{count < 2 ? count : 1, std::min(10u, count), 0};
            const BkContentsRange right{std::min(10u, count), std::min(19u, count), 1};
            // The ranges are locals passed by address, so a contents page must take what it needs
            // before the call returns.
            Send(kBkSpreadChildContentsLeft, reinterpret_cast<intptr_t>(&left));
            Send(kBkSpreadChildContentsRight, reinterpret_cast<intptr_t>(&right));
            return;
        }
        DestroyChild(m_frame, kBkSpreadChildContentsLeft);
        DestroyChild(m_frame, kBkSpreadChildContentsRight);
        if (!FrameGetChild(m_frame, kBkSpreadChildLeft))
            BkContentHostCreate(m_frame, kBkSpreadChildLeft, &BookLeftPageProc);
        if (!FrameGetChild(m_frame, kBkSpreadChildRight))
            BkContentHostCreate(m_frame, kBkSpreadChildRight, &BookRightPageProc);
        FrameInvalidateLayout(m_frame);
        Send(kBkSpreadChildLeft, n);
        Send(kBkSpreadChildRight, n);
    }
    // The child is a content host, which hands the message on to the content frame inside it.
    void Send(uint32_t childId, intptr_t a) {
        if (const FrameId child = FrameGetChild(m_frame, childId)) FrameSend(child, kBkMsgRefresh, a, 0);
    }

    int32_t page = -1;
};

// ---- The content host ---------------------------------------------------------------------

class CBookContentHost : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        FrameSetScrollOffset(m_frame, FramePoint{0, 0});
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
        // The content's own codes (0-5) stay here.
        if (n && n->code > 5) FrameNotify(m_frame, n->code, n->wparam, n->lparam);
    }
    // The content keeps its full page size even when the host is narrowed during a turn. The host
    // then cuts the page off at the fold instead of the page being laid out again at the smaller
    // width.
    void OnLayout(const FrameLayoutRecord*) {
        if (const FrameId content = FrameGetChild(m_frame, 0))
            FrameSetRect(content, FramePoint{0, 0}, FrameSize{kBkPageWidth, kBkPageHeight});
    }
    void OnSizeQuery(FrameSizeQuery* q) { AnswerPageSize(q); }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t b) {
        if (msg->code == kBkHostReplace) {
            const auto* def = reinterpret_cast<const BkContentDef*>(a);
            if (!def) return 0;
            // Old and new content share child id 0, so the old one has to go first. If creation
            // fails the host stays empty and later control messages answer 0.
            DestroyChild(m_frame, 0);
            if (const FrameId content = FrameCreate(m_frame, def->style, 0, def->proc, def->argument, nullptr))
                FrameSetRect(content, FramePoint{0, 0}, FrameSize{kBkPageWidth, kBkPageHeight});
            return 0;
        }
        if (const FrameId content = FrameGetChild(m_frame, 0)) return FrameSend(content, msg->code, a, b);
        return 0;
    }
};

// ---- The page background ------------------------------------------------------------------

class CBookPageBack : public CCtlInstance {
public:
    void OnCreate(intptr_t) { FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu); }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgDrawContent) Draw(reinterpret_cast<const FrameDrawRecord*>(a));
    }
    void Draw(const FrameDrawRecord* rec) {
        // Side 2 means no side has been set yet, and nothing is drawn until control 71 sets one.
        if (!rec || !(rec->layerMask & 1) || side == 2 || !BkArtIsLoaded()) return;
        const BkContext* c = BkContextFind();
        const uint32_t slot = BkPageBackSlot(c ? c->kind : 0, side, noPicture);
        float size[2];
        BkArtGetSize(slot, size);
        // Guards the divisions below; written as a negated test, it turns away NaN as well as zero
        // and negative sizes.
        if (!(size[0] > 0) || !(size[1] > 0)) return;
        const HGrMaterial m = BkArtGet(slot);
        if (m == HGrMaterial::None) return;
        // The image is stretched to the page: art of 128 x 225 would be scaled by 2 both ways.
        FrameAddImage(m_frame, rec->frame, m, FramePoint{0, 0},
                      FramePoint{kBkPageWidth / size[0], kBkPageHeight / size[1]}, 0, nullptr);
        // The handle from BkArtGet is released here, so any new exit between the two must close it
        // too.
        GrMaterialClose(m);
    }
    void OnSizeQuery(FrameSizeQuery* q) { AnswerPageSize(q); }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        if (msg->code == kMsgBackState) {
            if (auto* out = reinterpret_cast<uint32_t*>(a)) out[0] = side, out[1] = noPicture;
            return 1;
        }
        // Both settings share one path, and a value equal to the current one causes no redraw.
        uint32_t* field = msg->code == 70 ? &noPicture : msg->code == 71 ? &side : nullptr;
        if (field && *field != uint32_t(a)) {
            *field = uint32_t(a);
            FrameInvalidate(m_frame);
        }
        return 0;
    }

    uint32_t noPicture = 0;
    uint32_t side = 2;
};

} // namespace

// Pure arithmetic, no frames touched. The visible part runs from the edge to the book's right side
// when turning forward, from 0 to the edge when turning backward, and the fold lies in its middle.
// Backward with edge 200: both halves are 100 wide, the fold is at x = 100 and the right shift is
// -156.
void BkSpreadPlace(const BkTurnRecord& turn, BkSpreadPlacement* out) {
    *out = BkSpreadPlacement{};
    const float edge = turn.edge;
    float a = 0, w1 = kBkPageWidth, w2 = kBkPageWidth, x2 = kBkPageWidth, shift = 0;
    uint32_t d = 0;
    const bool whole = turn.behind == 1;
    if (!whole) {
        if (turn.direction == kBkTurnForward) {
            const float w = (kBkBookWidth - edge) / 2;
            a = edge;
            w1 = w2 = w;
            x2 = edge + w;
            // Moves the right page's content left by the hidden amount, so its outer part shows
            // beside the fold. The left half needs no shift, as it loses its inner part.
            shift = -(kBkPageWidth - w);
            d = 1;
        } else if (turn.direction == kBkTurnBackward) {
            const float w = edge / 2;
            w1 = w2 = w;
            x2 = w;
            shift = -(kBkPageWidth - w);
            out->shadesSwapped = true;
        } else {
            // The placement was reset above, so both halves and both strips stay hidden.
            return; // nothing to show
        }
    }
    // A whole spread has both widths at the full page, so the right half passes the width test
    // without a special case.
    out->showLeft = whole || w1 > kMinHalf;
    out->showRight = w2 > kMinHalf;
    out->leftPos = FramePoint{MathRoundF(a) + 0.5f, 0};
    out->leftSize = FrameSize{MathRoundF(w1), kBkPageHeight};
    out->rightPos = FramePoint{MathRoundF(x2), 0};
    out->rightSize = FrameSize{MathRoundF(w2), kBkPageHeight};
    out->rightShift = shift;
    out->showShade1 = !whole && out->showLeft;
    out->showShade2 = !whole && out->showRight;
    out->mirror = d;
    // The strips fade out as the edge nears either side of the book. Edge 52 gives (52 - 20) / 64
    // = 0.5, and edge 20 or less gives 0 after the clamp.
    float alpha = 1;
    if (edge + 20 > 448) alpha = (kBkBookWidth - (edge + 20)) / 64;
    else if (edge - 20 < 64) alpha = (edge - 20) / 64;
    out->alpha = std::clamp(alpha, 0.0f, 1.0f);
    const float s1 = std::min(w1, kStripMax), s2 = std::min(w2, kStripMax);
    // Strip 1 ends half a pixel past the fold and strip 2 starts half a pixel before it, so they
    // overlap by one pixel and leave no gap. With the fold at 100 and halves of 100, they cover
    // 0.5 to 100.5 and 99.5 to 199.5.
    out->shade1Pos = FramePoint{x2 - s1 + 0.5f, 0};
    out->shade1Size = FrameSize{s1, kBkPageHeight};
    out->shade2Pos = FramePoint{x2 - 0.5f, 0};
    out->shade2Size = FrameSize{s2, kBkPageHeight};
}

// Does nothing unless both halves exist; the strips then keep their previous state.
void BkSpreadGeometry(FrameId spread, const BkTurnRecord& turn) {
    FrameId left = FrameGetChild(spread, kBkSpreadChildLeft);
    if (!left) left = FrameGetChild(spread, kBkSpreadChildContentsLeft);
    FrameId right = FrameGetChild(spread, kBkSpreadChildRight);
    if (!right) right = FrameGetChild(spread, kBkSpreadChildContentsRight);
    if (!left || !right) return;
    BkSpreadPlacement p;
    BkSpreadPlace(turn, &p);
    FrameId s1 = FrameGetChild(spread, kBkSpreadChildShadeA);
    FrameId s2 = FrameGetChild(spread, kBkSpreadChildShadeB);
    // From here on s1 is the strip left of the fold and s2 the one right of it, whichever frame
    // plays that part. Either may be 0, hence the separate checks.
    if (p.shadesSwapped) std::swap(s1, s2);
    FrameShow(left, p.showLeft ? 1 : 0);
    FrameShow(right, p.showRight ? 1 : 0);
    if (s1) FrameShow(s1, p.showShade1 ? 1 : 0);
    if (s2) FrameShow(s2, p.showShade2 ? 1 : 0);
    // A hidden half keeps its old rectangle and offset; they are set again when it is next shown.
    if (p.showLeft) {
        FrameSetRect(left, p.leftPos, p.leftSize);
        FrameSetScrollOffset(left, FramePoint{0, 0});
    }
    if (p.showRight) {
        FrameSetRect(right, p.rightPos, p.rightSize);
        FrameSetScrollOffset(right, FramePoint{p.rightShift, 0});
    }
    // Both strips are already hidden at this point, so their mirror flag, place and opacity can
    // wait.
    if (!p.showShade1 && !p.showShade2) return;
    if (s1) FrameSend(s1, 70, p.mirror, 0);
    if (s2) FrameSend(s2, 70, p.mirror, 0);
    if (p.showShade1 && s1) {
        FrameSetRect(s1, p.shade1Pos, p.shade1Size);
        FrameInvalidate(s1);
        FrameSetAlpha(s1, p.alpha);
    }
    if (p.showShade2 && s2) {
        FrameSetRect(s2, p.shade2Pos, p.shade2Size);
        FrameInvalidate(s2);
        FrameSetAlpha(s2, p.alpha);
    }
}

intptr_t BookSpreadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookSpread>(msg, wparam, lparam);
}

intptr_t BookContentHostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookContentHost>(msg, wparam, lparam);
}

FrameId BkContentHostCreate(FrameId parent, uint32_t childId, FrameProc proc) {
    const FrameId host = FrameCreate(parent, kFrameStyleClip, childId, &BookContentHostProc, 0, nullptr);
    if (!host) return 0;
    // The definition is a local, which is enough because the host creates the content during the
    // send.
    const BkContentDef def{0, proc, 0};
    FrameSend(host, kBkHostReplace, reinterpret_cast<intptr_t>(&def), 0);
    // The host is returned even if its content could not be created; BkContentOf then gives 0.
    return host;
}

FrameId BkContentOf(FrameId parent, uint32_t childId) {
    const FrameId host = FrameGetChild(parent, childId);
    return host ? FrameGetChild(host, 0) : 0;
}

intptr_t BookPageBackProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Margins are answered before the instance dispatch because they can be asked for while no
    // instance exists. Side 2 stands in then, which yields the left page's margins for a book of
    // any kind but 1.
    if (msg->code == kFrameMsgNonclientMargins) {
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) {
            const BkContext* c = BkContextFind();
            const auto* self = *msg->instance ? CtlInstanceGetInstance<CBookPageBack>(msg) : nullptr;
            *m = BkPageBackMargins(c ? c->kind : 0, self ? self->side : 2);
        }
        return 0;
    }
    return CtlInstanceProc<CBookPageBack>(msg, wparam, lparam);
}

// On false the two outputs are left untouched. The procedure check comes first so that the private
// message goes only to frames that understand it; an answer of 0 also counts as failure.
bool BkPageBackGet(FrameId page, uint32_t* side, uint32_t* noPicture) {
    uint32_t out[2] = {2, 0};
    if (!page || !FrameHasProc(page, &BookPageBackProc) || !FrameSend(page, kMsgBackState, reinterpret_cast<intptr_t>(out), 0))
        return false;
    *side = out[0];
    *noPicture = out[1];
    return true;
}

void UsePageBackBase(FrameProcTraits* traits) {
    if (traits && traits->baseProc) *traits->baseProc = &BookPageBackProc;
}

// Kind 1 has one background for both sides. The no-picture flag matters only on the left page, and
// any side but 1 counts as left.
uint32_t BkPageBackSlot(uint32_t kind, uint32_t side, uint32_t noPicture) {
    if (kind == 1) return kBkArtScrollPage;
    if (side == 1) return kBkArtRightPage;
    return noPicture ? kBkArtLeftPlain : kBkArtLeftPicture;
}

// Follows the same order of tests as BkPageBackSlot, so art and margins agree on which page a
// frame is; keep the two in step.
FrameMargins BkPageBackMargins(uint32_t kind, uint32_t side) {
    if (kind == 1) return FrameMargins{8, 12, 16, 24};
    if (side == 1) return FrameMargins{8, 20, 20, 24};
    return FrameMargins{20, 12, 8, 24};
}
