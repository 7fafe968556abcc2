// StorePromo: see StorePromo.h.
#include "Ui/Store/StorePromo.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"

#include <algorithm>

namespace {

// Shows a promotion page: a banner across the top, a strip under it, and below them texts and
// images arranged around a square picture. The table of texts drives creation, one child per row,
// and layout then addresses those children by number. Drawing, layout and the size query each work
// out the banner as a quarter of the width and the strip as 0.0234375 of it, so a change to one
// proportion has to be made in all three. A press of button 0 on the highlighted text is reported
// as notification 6. Heights are measured upward from the bottom edge.
struct PromoRow {
    TextId texts[4]; // by currency type
    // 0 leaves the text in the style it was created with.
    uint32_t textStyle;
    uint32_t frameStyle;
};

// A row's position decides its child id, kStorePromoFirstText plus the row, so inserting or moving
// a row shifts the ids that OnLayout and OnCreate use as plain numbers. Just two rows differ by
// currency, and there types 0 and 1 share a text.
constexpr PromoRow kRows[kStorePromoTextCount] = {
    {{63737, 63737, 63737, 63737}, 8, 0x24300}, {{75236, 75236, 75236, 75236}, 9, 0x4300},
    {{75240, 75240, 75241, 75242}, 7, 0x4300},  {{63494, 63494, 63494, 63494}, 0, 0x300},
    {{63611, 63611, 63611, 63611}, 0, 0x300},   {{63728, 63728, 63728, 63728}, 0, 0x300},
    {{63729, 63729, 63729, 63729}, 0, 0x300},   {{63438, 63438, 63438, 63438}, 7, 0x300},
    {{63731, 63731, 63732, 63733}, 0, 0x300},   {{63730, 63730, 63730, 63730}, 7, 0x300},
    {{63736, 63736, 63736, 63736}, 0, 0x300},   {{63735, 63735, 63735, 63735}, 7, 0x300},
};

// The underline of children 14 and 16: texture 200548 (58 of its 64 rows) mirrored, from a
// quarter of the font height above the text to a quarter below.
intptr_t UnderlineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kFrameMsgDrawContent) {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Draws only when the mask has bit 5, the same number that is handed to FrameAddTexture.
        if (d && (d->layerMask & (1u << 5))) {
            // With a font height of 16 this is 4, so the underline reaches from 4 below the frame
            // to 4 above it, outside the client area on both sides.
            const float q = FrameGetFontHeight(msg->frame) / 4;
            const FrameRect r{d->clientWidth, -q, 0, d->clientHeight + q}; // x reversed: mirrored
            static const uint32_t size[2] = {256, 64};
            const FrameTextureArgs args{0, 0, 256, 58, 0, 3090};
            FrameAddTexture(msg->frame, FrameRect{std::min(r.x1, r.x2), r.y1, std::max(r.x1, r.x2), r.y2},
                            UiFileName(200548), size, &args, 5, nullptr);
        }
    }
    // The draw message is passed on as well after the underline is added, not answered here.
    return FrameDefaultProc(msg, wparam, lparam);
}

class CStorePromoPage : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        StoreKitImage(m_frame, 0, 327193, 256, 256);
        for (uint32_t i = 1; i <= 4; ++i) StoreKitImage(m_frame, i, 327191, 32, 32);
        // The currency is read once, at creation; a later change in the cart does not alter the
        // texts of an open page.
        const uint32_t currency = StoreCartContext().currencyType;
        for (uint32_t row = 0; row < kStorePromoTextCount; ++row) {
            const FrameId t = FrameCreate(m_frame, kRows[row].frameStyle, kStorePromoFirstText + row, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(StorePromoText(row, currency))), nullptr);
            if (!t) continue;
            Color32 white = 0xFFFFFFFFu;
            FrameSend(t, 74, reinterpret_cast<intptr_t>(&white), 0);
            FrameSend(t, 75, 16, 0);
            if (kRows[row].textStyle) FrameSetTextStyle(t, kRows[row].textStyle);
        }
        // The procedures below are pushed onto children made by the loop above, so this has to
        // follow it.
        if (const FrameId highlight = FrameGetChild(m_frame, kStorePromoHighlight)) {
            FramePushProc(highlight, &StoreHoverFrameProc, 0);
            FrameSetMouseFlags(highlight, 16, ~16u);
        }
        for (uint32_t id : {16u, 14u})
            if (const FrameId t = FrameGetChild(m_frame, id)) FramePushProc(t, &UnderlineProc, 0);
        FramePushProc(m_frame, &StorePanelFrameProc, 0);
    }
    void OnDraw(intptr_t argument) override {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (!d || !(d->layerMask & (1u << 5))) return;
        // Leaves 5 free at the left and at the bottom and 10 at the top, while the right side
        // reaches the edge.
        const FrameRect r{5, 5, d->clientWidth, d->clientHeight - 10};
        const float w = r.x2 - r.x1;
        if (w <= 0) return;
        // The strip factor is 24 / 1024: at a width of 1024 the banner is 256 high and the strip
        // 24, which shows the 24 used rows of its texture at their own size.
        const float banner = w / 4, strip = 0.0234375f * w;
        UiSkinTexture(m_frame, FrameRect{r.x1, r.y2 - banner, r.x2, r.y2}, 341300, 1024, 256, 0, 18, 5, nullptr);
        static const uint32_t stripSize[2] = {32, 32};
        const FrameTextureArgs cell{0, 0, 32, 24, 0, 18};
        FrameAddTexture(m_frame, FrameRect{r.x1, r.y2 - banner - strip, r.x2, r.y2 - banner}, UiFileName(296979), stripSize,
                        &cell, 5, nullptr);
        // The background fills what is left. The max keeps its upper edge from falling below its
        // lower one when the page is shorter than banner and strip.
        UiSkinTexture(m_frame, FrameRect{r.x1, r.y1, r.x2, std::max(r.y1, r.y2 - banner - strip)}, 327189, 256, 256, 0, 18, 5,
                      nullptr);
    }
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0) return;
        // The sound plays for a press of button 0 anywhere on the page, before the highlight is
        // tested.
        StorePlayClickSound();
        const FrameId highlight = FrameGetChild(m_frame, kStorePromoHighlight);
        if (!highlight) return;
        const FrameRect r = FrameGetFrameRect(highlight);
        // The right and upper edges are excluded, so a press exactly on them does not notify.
        if (m->x >= r.x1 && m->x < r.x2 && m->y >= r.y1 && m->y < r.y2) FrameNotify(m_frame, 6, 0, 0);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec || rec->clientWidth <= 0) return;
        const float W = rec->clientWidth, H = rec->clientHeight, s = W / 1024, f = FrameGetFontHeight(m_frame);
        // A missing child measures as zero and so takes up no room; the width is kept at 1 or more
        // before measuring.
        const auto size = [&](uint32_t id, float width) {
            const FrameId c = FrameGetChild(m_frame, id);
            return c ? FrameCalcSize(c, FrameSize{std::max(1.0f, width), 0}) : FrameSize{0, 0};
        };
        const auto place = [&](uint32_t id, float x, float y, FrameSize sz) {
            if (const FrameId c = FrameGetChild(m_frame, id)) FrameSetRect(c, FramePoint{x, y}, sz);
        };
        // Texts on the banner, by its own scale.
        const auto onBanner = [&](uint32_t id, float x, float width, float offset, float height) {
            const float h = height > 0 ? height : size(id, width).h;
            place(id, x, H - offset - h, FrameSize{width, h});
        };
        onBanner(6, 28 * s, 364 * s, 150 * s, 0);
        onBanner(7, 675 * s, 319 * s, 40 * s, 0);
        onBanner(kStorePromoHighlight, 720 * s, 220 * s, 179 * s, 34 * s);
        // The rest in the inner rectangle below the banner and its strip.
        FrameRect in{f, f / 2, W - f / 2, H - W / 4 - 0.0234375f * W - f};
        const float innerW = std::max(1.0f, in.x2 - in.x1);
        FrameSize t12 = size(12, innerW);
        place(12, in.x1, in.y2 - t12.h, FrameSize{innerW, t12.h});
        in.y2 -= t12.h + f / 2;
        in.y1 += f / 2;
        const FrameSize t15 = size(15, innerW);
        place(15, in.x1, in.y1, FrameSize{innerW, t15.h});
        in.y1 += t15.h;
        // Picture 0 is a square as high as the space left between texts 12 and 15, so it can be
        // sized only after both are placed. With y from 36 to 376 it is 340 wide, and the left
        // column then ends at 1016 - 340 = 676.
        const float side = std::max(0.0f, in.y2 - in.y1);
        place(0, in.x2 - side, in.y1, FrameSize{side, side});
        in.x2 -= side;
        in.y1 += f / 2;
        // A high page can make the square wider than the rectangle; the text column then stays at
        // width 1.
        const float restW = std::max(1.0f, in.x2 - in.x1);
        const FrameSize t16 = size(16, restW);
        place(16, in.x1, in.y1, FrameSize{restW, t16.h});
        in.y1 += t16.h;
        for (uint32_t i = 1; i <= 4; ++i) {
            // Image i belongs to text i + 7, so images 1 to 4 pair with texts 8 to 11. The text
            // starts 32 plus half a font height in, which counts on the images being 32 wide.
            const FrameSize img = size(i, 32), txt = size(i + 7, restW - 32 - f / 2);
            // The taller of the two sets the row, and both are centred in it: with an image of 32,
            // a text of 48 and the top at 376, the image starts at 336 and the text at 328.
            const float rowH = std::max(img.h, txt.h);
            place(i, in.x1, in.y2 - rowH / 2 - img.h / 2, img);
            place(i + 7, in.x1 + 32 + f / 2, in.y2 - rowH / 2 - txt.h / 2, FrameSize{std::max(1.0f, restW - 32 - f / 2), txt.h});
            in.y2 -= rowH + f / 2;
        }
        in.y2 -= f / 2;
        const FrameSize t14 = size(14, restW), t13 = size(13, restW);
        // Texts 13 and 14 are centred in the height left over, 13 below 14. With 100 left, two
        // texts of 20 and a gap of 8, 52 is spare and the pair is raised by 26; without spare room
        // it starts at the bottom.
        const float left = std::max(0.0f, (in.y2 - in.y1) - t14.h - t13.h - f / 2);
        in.y1 += left / 2;
        place(13, in.x1, in.y1, FrameSize{restW, t13.h});
        in.y1 += t13.h + f / 2;
        place(14, in.x1, in.y1, FrameSize{restW, t14.h});
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const FrameRect root = FrameGetClientRect(FrameGetParent(m_frame));
        // The page asks for 40 less than its parent's width, at most 1024 and at least 1: a parent
        // of 800 gives 760.
        const float W = std::min(1024.0f, std::max(1.0f, (root.x2 - root.x1) - 40));
        // The three font heights stand for the gaps between the pieces; the heights of texts 8 to
        // 16 are added below.
        float h = W / 4 + 0.0234375f * W + 3 * FrameGetFontHeight(m_frame);
        for (uint32_t id = 8; id <= 16; ++id)
            if (const FrameId c = FrameGetChild(m_frame, id)) h += FrameCalcSize(c, FrameSize{W, 0}).h;
        *q->answer = FrameSize{W, h};
    }
};

} // namespace

TextId StorePromoText(uint32_t row, uint32_t currencyType) {
    // The mask keeps the index within the four slots, so a type of 5 reads slot 1. A row past the
    // table gives text 0.
    return row < kStorePromoTextCount ? kRows[row].texts[currencyType & 3] : TextId(0);
}

intptr_t StorePromoPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStorePromoPage>(msg, wparam, lparam);
}
