// StoreStart: see StoreStart.h.
#include "Ui/Store/StoreStart.h"

#include "Const/ConstStore.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcLogin.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreTest.h"

#include <algorithm>
#include <iterator>

namespace {

// Texture file id that DrawStrip turns into a name with UiFileName; the offer headings and the
// title panel share it.
constexpr uint32_t kStripTexture = 296979;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kAmber = 0xFFFFBA00u;
// Account feature bit that StoreBannerKind and StoreBannerEntry test together with offer flag 256.
// Where the bit is missing, flag 256 is ranked higher.
constexpr uint64_t kFeatureOffer = 0x20000;
// Natural size of the banner picture, four to one. The banner answers this size to a size query
// and scales down from it when its client is narrower.
constexpr float kBannerWidth = 1024.0f; // the virtual screen's width
constexpr float kBannerHeight = 256.0f;

// Entries of offer list 0, in display order. The numbers index the store table through
// ConstStoreGet and are held in bytes, so an entry above 255 does not fit here.
constexpr uint8_t kOffers0[] = {67, 63, 64, 0, 1, 2, 3, 4, 5, 31, 32, 33, 34, 35, 36, 65, 7, 8, 9, 10, 11, 12, 66, 14, 16, 17, 18};
// One variant of offer list 1: the offer flag that selects it and its entries in display order.
// StoreOfferEntries reports a fixed count of 6 for these rows, so the array length and that count
// must change together.
struct OfferRow {
    uint32_t flag;
    uint8_t entries[6];
};
// Order is priority, since the first row whose flag is set wins. The row with flag 0 matches any
// flags and must therefore stay last; a row placed after it would not be reached.
constexpr OfferRow kOffers1[] = {
    {2048, {87, 49, 50, 51, 52, 53}},    {4096, {70, 79, 98, 100, 100, 100}}, {8192, {19, 61, 87, 89, 58, 49}},
    {0x4000, {59, 58, 87, 89, 61, 19}},  {0x10000, {19, 87, 88, 89, 61, 58}}, {0, {61, 58, 49, 87, 89, 19}},
};

// Indexed by banner kind, so a row's position has to agree with the numbers returned by
// StoreBannerKind and the cases of ColumnOf. A text or picture id of 0 means that the banner has
// none.
constexpr StoreBannerLook kLooks[kStoreBannerKinds] = {
    {0, 0, 9, kWhite, 337049},         {78769, 78771, 9, kWhite, 347722}, {80948, 80949, 9, kWhite, 341300},
    {78770, 78772, 9, kWhite, 0},      {0, 88095, 10, kWhite, 352364},    {0, 88928, 9, kWhite, 353690},
    {0, 89037, 9, kWhite, 354847},     {0, 90035, 9, kWhite, 357498},     {0, 92286, 9, kWhite, 361133},
    {0, 92295, 9, kWhite, 368340},     {93367, 92304, 10, kWhite, 353690}, {0, 93056, 9, kWhite, 365004},
    {0, 94066, 9, kWhite, 369093},     {0, 94706, 9, kAmber, 369569},     {0, 94706, 9, kAmber, 369567},
    {0, 94706, 9, kAmber, 369559},     {94703, 94699, 9, kAmber, 369565}, {94704, 94699, 9, kAmber, 369563},
    {94705, 94699, 9, kAmber, 369561}, {0, 96305, 9, kWhite, 371688},     {0, 97690, 9, kWhite, 373561},
    {0, 97841, 9, kWhite, 375812},
};

// Measures a child for a given width, raised to at least 1. A child that does not exist measures 0
// by 0, so layouts can stack optional children without testing for them first.
FrameSize SizeOf(FrameId parent, uint32_t id, float width) {
    const FrameId c = FrameGetChild(parent, id);
    return c ? FrameCalcSize(c, FrameSize{std::max(1.0f, width), 0}) : FrameSize{0, 0};
}
// Does nothing when the child does not exist, which lets layouts place optional parts such as the
// banner button unconditionally.
void PlaceChild(FrameId parent, uint32_t id, FramePoint at, FrameSize size) {
    if (const FrameId c = FrameGetChild(parent, id)) FrameSetRect(c, at, size);
}

// A marked-up text in a text style and colour, with effect flags 64.
FrameId MarkedText(FrameId parent, uint32_t id, TextId text, uint32_t style, uint32_t colour) {
    // The text control takes the address of the string pointer as its creation argument, unlike
    // CtlTextProc in BannerText, which takes the string itself. The pointer is a local, so its
    // address is valid only until this function returns.
    const wchar_t* coded = TextEncode(text);
    const FrameId t = FrameCreate(parent, kStoreKitRelayout, id, &CtlTextMlProc, reinterpret_cast<intptr_t>(&coded), nullptr);
    if (!t) return 0;
    FrameSetTextStyle(t, style);
    // The colour goes by address too, so it needs a variable that lives through the send.
    Color32 c = colour;
    FrameSend(t, 77, reinterpret_cast<intptr_t>(&c), 0);
    FrameSend(t, 79, 64, 0);
    return t;
}
// A static text on a layer, without mouse input.
FrameId BannerText(FrameId parent, uint32_t id, TextId text, uint32_t style, uint32_t colour) {
    // Text id 0 still creates the frame, with no string, so the layout finds a child under this id
    // for every look.
    const FrameId t = FrameCreate(parent, 0x4300, id, &CtlTextProc, text ? reinterpret_cast<intptr_t>(TextEncode(text)) : 0,
                                  nullptr);
    if (!t) return 0;
    FrameSetTextStyle(t, style);
    Color32 c = colour;
    FrameSend(t, 74, reinterpret_cast<intptr_t>(&c), 0);
    FrameSend(t, 75, 16, 0);
    FrameSetLayer(t, 1);
    // Takes the text out of mouse handling so that it does not catch clicks meant for the banner
    // beneath it.
    FrameSetMouseFlags(t, 0, 0xFFFFFFFFu);
    return t;
}
// The strip behind the headings and the title panel.
void DrawStrip(FrameId frame, intptr_t argument) {
    const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
    // Draws only in a pass whose mask has bit 0, so the strip is not added again for other layers.
    if (!d || !(d->layerMask & 1)) return;
    static const uint32_t size[2] = {32, 32};
    const FrameTextureArgs cell{0, 0, 32, 24, 7, 18};
    FrameAddTexture(frame, d->client, UiFileName(kStripTexture), size, &cell, 0, nullptr);
}

// ---- Banner button -----------------------------------------------------------------------------

class CStoreBannerButton : public CUiFrame {
public:
    // The label gives up its mouse flags, so that hovering over it counts as hovering over the
    // button, which OnDraw asks about.
    void OnCreate(intptr_t) override {
        const FrameId text = StoreKitText(m_frame, 0, 0, 80950);
        if (text) FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
    }
    void OnDraw(intptr_t argument) override {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
        const FrameId text = FrameGetChild(m_frame, 0);
        if (!d || !(d->layerMask & 1) || !text) return;
        // The label's rectangle and the button's client rectangle are in the same outer
        // coordinates; subtracting the button's origin gives the label in client coordinates. With
        // the label at x 110 and the button at 100, t.x1 is 10 and the skin starts at 1.
        const FrameRect screen = FrameGetFrameRect(text), own = FrameGetClientRect(m_frame);
        const FrameRect t{screen.x1 - own.x1, screen.y1 - own.y1, screen.x2 - own.x1, screen.y2 - own.y1};
        // The skin is built around the label with uneven margins, so it follows the label's place
        // and size rather than the button's client area.
        UiSkinNineSlice(m_frame, FrameRect{t.x1 - 9, t.y1 - 22, t.x2 + 25, t.y2 + 12},
                        FrameIsMouseOver(m_frame) ? 341296 : 341298, 36, 36, 0, nullptr);
    }
    // OnDraw picks its texture by the mouse state, so a hover change needs a redraw to show.
    void OnMouseHover(intptr_t) override { FrameInvalidate(m_frame); }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // Half a font height is left free on all sides. OnSizeQuery adds one whole font height to
        // both dimensions for this, so the two must change together: with a font height of 16, a
        // label 120 wide asks for 136 and gets 120 back here.
        const float h = FrameGetFontHeight(m_frame) / 2;
        PlaceChild(m_frame, 0, FramePoint{h, h},
                   FrameSize{std::max(1.0f, rec->clientWidth - 2 * h), std::max(1.0f, rec->clientHeight - 2 * h)});
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float f = FrameGetFontHeight(m_frame);
        const FrameSize t = SizeOf(m_frame, 0, 0);
        *q->answer = FrameSize{std::max(t.w, 120.0f) + f, t.h + f};
    }
};

// ---- Banner ------------------------------------------------------------------------------------

struct Column {
    float e, d, a;
};
// Scales the column to the picture width w. For the default case at w 1024, e is 358.4 and d is
// 25.6, so the column runs from 640 to 998.4 within the picture. Kind 0 has no texts, and OnLayout
// returns before asking for its column.
Column ColumnOf(uint32_t kind, float w) {
    switch (kind) {
    case 1: return Column{0.375f * w, 0.95f * w - 0.375f * w, 0.85f};
    case 2:
    case 3: return Column{0.33333f * w - 0.05f * w, 0.05f * w, 0.6f};
    case 4: return Column{0.6f * w, 0.4f * w, 0.6f};
    case 5: return Column{0.35f * w, 0.375f * w - 0.35f * w, 0.37f};
    case 6: return Column{0.35f * w, 0.375f * w - 0.35f * w, 0.47f};
    case 10: return Column{0.75f * w, 0.59f * w - 0.75f * w, 0.45f};
    case 13: case 14: case 15: case 16: case 17: case 18: return Column{0.4f * w, 0.425f * w - 0.4f * w, 0.47f};
    default: return Column{0.35f * w, 0.375f * w - 0.35f * w, 0.5f};
    }
}

class CStoreBanner : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The value given to FrameCreate arrives by address, so argument points to the kind.
        // Without an argument the kind is 0, the picture-only banner; a value outside the table,
        // such as -1, becomes 12, the same fallback as in StoreBannerLookOf.
        const intptr_t kind = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
        m_kind = kind >= 0 && kind < intptr_t(kStoreBannerKinds) ? uint32_t(kind) : 12;
        const StoreBannerLook look = kLooks[m_kind];
        const FrameId picture = FrameCreate(m_frame, 0, kStoreBannerPicture, &CtlImgProc, 0, nullptr);
        if (picture) FrameSetMouseFlags(picture, 0, 0xFFFFFFFFu);
        // The two margins get no image here; layer -1 puts them behind the picture, and OnLayout
        // gives them the space to its left and right.
        for (uint32_t id : {kStoreBannerLeft, kStoreBannerRight}) {
            const FrameId margin = FrameCreate(m_frame, 0, id, &CtlImgProc, 0, nullptr);
            if (!margin) continue;
            FrameSetLayer(margin, -1);
            FrameSetMouseFlags(margin, 0, 0xFFFFFFFFu);
        }
        if (picture && look.picture) {
            const HGrMaterial material = StoreMaterialCreate(UiFileName(look.picture), 0);
            if (material != HGrMaterial::None) {
                const float window[2] = {1, 1}, origin[2] = {0, 0}, natural[2] = {kBannerWidth, kBannerHeight};
                CtlImgSetImage(picture, material, window, origin, natural);
                // The handle obtained above is closed once the picture has been given the
                // material, so a new exit added between the two calls would have to close it as
                // well.
                GrMaterialClose(material);
            }
        }
        // Kind 0 ends here without texts or button, and OnLayout stops at the same point for it.
        if (m_kind == 0) return;
        BannerText(m_frame, kStoreBannerTitle, look.title, 9, kWhite);
        BannerText(m_frame, kStoreBannerBody, look.body, look.bodyStyle, look.bodyColour);
        // Only kinds 1 to 3 have a button. For the others the lookups in OnLayout find no child,
        // and the button's size and placement fall away.
        if (m_kind <= 3) {
            const FrameId button = FrameCreate(m_frame, 0, kStoreBannerButton, &StoreBannerButtonProc, 0, nullptr);
            if (button) {
                FrameSetLayer(button, 1);
                FrameSetMouseFlags(button, kFrameMouseLeft, 0);
            }
        }
    }
    void OnMouseUp(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0) return;
        // The banner does not know where it leads. It reports code 6 to its parent, and the start
        // page works out the entry from its own flags; changing the code here means changing the
        // test in CStoreStartPage::OnChildNotify.
        FrameNotify(m_frame, 6, m_kind, 0);
        StorePlayClickSound();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // The picture shrinks with a narrow client but does not grow beyond its natural width. A
        // client 1280 wide gives w 1024, h 256 and x 128 with margins of 128; a client 800 wide
        // gives w 800, h 200, x 0 and margins held at 1.
        const float S = rec->clientWidth, w = kBannerWidth * std::min(1.0f, S / kBannerWidth);
        const float h = kBannerHeight * (w / kBannerWidth), f = FrameGetFontHeight(m_frame);
        const float x = (S - w) / 2, margin = std::max(0.0f, (S - w) / 2);
        PlaceChild(m_frame, kStoreBannerPicture, FramePoint{x, 0}, FrameSize{w, h});
        PlaceChild(m_frame, kStoreBannerLeft, FramePoint{0, 0}, FrameSize{std::max(1.0f, margin), h});
        PlaceChild(m_frame, kStoreBannerRight, FramePoint{x + w, 0}, FrameSize{std::max(1.0f, margin), h});
        if (m_kind == 0) return;
        const Column c = ColumnOf(m_kind, w);
        // The column is measured from the picture's right edge, not the client's, so the texts
        // stay on the picture when margins appear.
        const float right = x + w - c.d, left = right - c.e;
        const FrameSize body = SizeOf(m_frame, kStoreBannerBody, c.e);
        // Coordinates grow upwards, so the parts stack downwards by subtraction: the body ends at
        // a times h, and the title and then the button follow at lower positions. With a 0.5 and h
        // 256 the body's upper edge is at 128.
        const float bodyTop = c.a * h;
        PlaceChild(m_frame, kStoreBannerBody, FramePoint{left, bodyTop - body.h}, FrameSize{std::max(1.0f, c.e), body.h});
        const FrameSize title = SizeOf(m_frame, kStoreBannerTitle, c.e);
        const float titleTop = bodyTop - body.h - (f - 10);
        PlaceChild(m_frame, kStoreBannerTitle, FramePoint{left, titleTop - title.h}, FrameSize{std::max(1.0f, c.e), title.h});
        const FrameSize button = SizeOf(m_frame, kStoreBannerButton, c.e);
        PlaceChild(m_frame, kStoreBannerButton, FramePoint{left + (c.e - button.w) / 2, titleTop - title.h - f - c.a - button.h},
                   button);
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kBannerWidth, kBannerHeight};
    }
    uint32_t Kind() const { return m_kind; }

private:
    uint32_t m_kind = 0;
};

// ---- Headings and title ----------------------------------------------------------------------

class CStoreOfferHeading : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // Any value other than 1, or no argument, selects catalogue 0, so m_catalogue is always
        // one of the two that have a title text here.
        m_catalogue = (argument && *reinterpret_cast<const intptr_t*>(argument) == 1) ? 1 : 0;
        const FrameId title = MarkedText(m_frame, 1, m_catalogue == 0 ? 73494 : 73495, 8, kWhite);
        if (title) FrameSetMouseFlags(title, 0, 0xFFFFFFFFu);
        MarkedText(m_frame, 0, 73492, 1, kWhite);
        FrameSetMouseFlags(m_frame, kFrameMouseLeft, 0);
    }
    void OnDraw(intptr_t argument) override { DrawStrip(m_frame, argument); }
    void OnMouseUp(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (m && m->button == 0) Lead();
    }
    // Activation of the link, child 0, arrives as code 7 and does the same as a click on the
    // heading itself.
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (n && n->childId == 0 && n->code == 7) Lead();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // The width matches the one OnSizeQuery measures with, the client less one font height, so
        // wrapped texts get the height that was asked for. The title is placed at the upper edge
        // and the link directly below it.
        const float h = FrameGetFontHeight(m_frame) / 2, w = std::max(1.0f, rec->clientWidth - 2 * h);
        const FrameSize title = SizeOf(m_frame, 1, w), link = SizeOf(m_frame, 0, w);
        PlaceChild(m_frame, 1, FramePoint{h, rec->clientHeight - h - title.h}, FrameSize{w, title.h});
        PlaceChild(m_frame, 0, FramePoint{h, rec->clientHeight - h - title.h - link.h}, FrameSize{w, link.h});
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float f = FrameGetFontHeight(m_frame), w = std::max(1.0f, q->availableWidth - f);
        *q->answer = FrameSize{q->availableWidth, SizeOf(m_frame, 1, w).h + SizeOf(m_frame, 0, w).h + f};
    }

private:
    // Common end of both click paths: it asks the store to show the catalogue this heading stands
    // for.
    void Lead() {
        FrameBroadcast(StoreMsgShowCatalog, m_catalogue, 0);
        StorePlayClickSound();
    }
    uint32_t m_catalogue = 0;
};

// The panel behind the offers' title. Its text is created hidden and does not count in the size
// query, which answers half a font height, so what shows is a thin strip.
class CStoreOfferTitle : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        if (const FrameId text = MarkedText(m_frame, 0, 73493, 9, kWhite)) FrameShow(text, 0);
    }
    void OnDraw(intptr_t argument) override { DrawStrip(m_frame, argument); }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, FrameGetFontHeight(m_frame) / 2};
    }
};

// ---- Offer list --------------------------------------------------------------------------------

// Rows left to right at their own sizes.
void RowsLeftToRight(const Array<FrameId>* rows, const FrameSize* client) {
    float x = 0;
    for (uint32_t i = 0; i < rows->Count(); ++i) {
        const FrameSize s = FrameCalcSize((*rows)[i], FrameSize{0, 0});
        FrameSetRect((*rows)[i], FramePoint{x, std::max(0.0f, client->h - s.h)}, s);
        x += s.w;
    }
}
// Counterpart of RowsLeftToRight for message 83: the widths add up and the tallest row sets the
// height. Both must measure rows the same way, or the list would ask for a different size than it
// fills. An empty list answers 0 by 0.
void MeasureLeftToRight(const Array<FrameId>* rows, FrameSizeQuery* query) {
    float w = 0, h = 0;
    for (uint32_t i = 0; i < rows->Count(); ++i) {
        const FrameSize s = FrameCalcSize((*rows)[i], FrameSize{0, 0});
        w += s.w;
        h = std::max(h, s.h);
    }
    if (query->answer) *query->answer = FrameSize{w, h};
}

// One offer list: a heading leading to its catalogue, and below it a single line of store items.
// The same number, 0 or 1, selects the entries, the row style and the heading's catalogue.
class CStoreOfferList : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        m_kind = (argument && *reinterpret_cast<const intptr_t*>(argument) == 1) ? 1 : 0;
        FrameCreate(m_frame, kStoreKitRelayout, kStoreOfferHeading, &StoreOfferHeadingProc, intptr_t(m_kind), nullptr);
        const FrameId rows = FrameCreate(m_frame, kStoreKitRelayout, kStoreOfferRows, &CtlFrameListProc, 0, nullptr);
        if (rows) {
            // The functions travel as plain integers, so the compiler does not check their
            // signatures against what the frame list calls; they must be kept in step by hand.
            FrameSend(rows, 82, reinterpret_cast<intptr_t>(&RowsLeftToRight), 0);
            FrameSend(rows, 83, reinterpret_cast<intptr_t>(&MeasureLeftToRight), 0);
        }
        Fill();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float W = std::max(1.0f, rec->clientWidth);
        const FrameSize heading = SizeOf(m_frame, kStoreOfferHeading, W);
        PlaceChild(m_frame, kStoreOfferHeading, FramePoint{0, rec->clientHeight - heading.h}, FrameSize{W, heading.h});
        const FrameSize rows = SizeOf(m_frame, kStoreOfferRows, 0);
        // The rows are centred under the heading. OnSizeQuery asks for at least the rows' full
        // width, so the offset stays at 0 or above when the list receives the size it asked for.
        PlaceChild(m_frame, kStoreOfferRows, FramePoint{(W - rows.w) / 2, rec->clientHeight - heading.h - rows.h},
                   FrameSize{std::max(1.0f, rows.w), std::max(1.0f, rows.h)});
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const FrameSize rows = SizeOf(m_frame, kStoreOfferRows, 0);
        *q->answer = FrameSize{std::max(q->availableWidth, rows.w), SizeOf(m_frame, kStoreOfferHeading, q->availableWidth).h + rows.h};
    }

private:
    void Fill() {
        const FrameId rows = FrameGetChild(m_frame, kStoreOfferRows);
        if (!rows) return;
        FrameSend(rows, 70, 0, 0);
        const uint32_t region = StoreRegion();
        uint32_t count = 0;
        const uint8_t* entries = StoreOfferEntries(m_kind, StoreCartContext().offerFlags, &count);
        const uint32_t style = m_kind == 0 ? 0x6300 : 0x2300;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t entry = entries[i];
            // Placeholders have to be skipped before the table lookup, since the result of
            // ConstStoreGet is used without a test. Every other number in the offer tables must
            // therefore be a real store entry.
            if (entry == kStoreOfferEmpty) continue;
            const uint32_t r = ConstStoreGet(entry)->word2;
            // A region word of 0 lists the entry in every region; otherwise it must equal the
            // current one. The entry must pass StoreEntryListedHere as well.
            if ((r != region && r != 0) || !StoreEntryListedHere(entry)) continue;
            // The row id is the position in the table plus one, not the entry number. Ids stay
            // unique even where a table repeats an entry, and a skipped entry leaves a gap in
            // them.
            const CtlFrameListRowDef def{style, i + 1, &StoreItemProc, intptr_t(entry)};
            FrameSend(rows, 71, reinterpret_cast<intptr_t>(&def), 0);
        }
    }
    uint32_t m_kind = 0;
};

// ---- Page --------------------------------------------------------------------------------------

class CStoreStartPage : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        MarkedText(m_frame, kStoreStartIntro, 73491, 9, kWhite);
        FrameCreate(m_frame, kStoreKitRelayout, kStoreStartTitle, &StoreOfferTitleProc, 0, nullptr);
        // The pointer stays null when the parent does not answer the message, and the shared cart
        // context supplies the flags instead.
        CStoreShopCart* cart = nullptr;
        FrameSend(FrameGetParent(m_frame), StoreMsgGetCart, 0, reinterpret_cast<intptr_t>(&cart));
        m_offerFlags = (cart ? *cart : StoreCartContext()).offerFlags;
        m_features = GcGetAccountFeatures(1);
        // The kind is chosen once, from the flags and features just stored, so the banner does not
        // follow later changes of either.
        FrameCreate(m_frame, kStoreKitRelayout, kStoreStartBanner, &StoreBannerProc,
                    intptr_t(StoreBannerKind(m_offerFlags, m_features)), nullptr);
        const CtlFrameDef lists{0, &CtlFrameListProc, 0};
        const FrameId view = FrameCreate(m_frame, 131840, kStoreStartOffers, &CtlViewProc, reinterpret_cast<intptr_t>(&lists), nullptr);
        if (const FrameId rows = view ? CtlViewGetContent(view) : 0) {
            // The list number is both the row id and the creation argument; StoreStartOfferList
            // relies on the id to find a list again.
            for (uint32_t k = 0; k < 2; ++k) {
                const CtlFrameListRowDef def{768, k, &StoreOfferListProc, intptr_t(k)};
                FrameSend(rows, 71, reinterpret_cast<intptr_t>(&def), 0);
            }
        }
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->childId != kStoreStartBanner || n->code != 6) return;
        // Uses the values stored at creation, so a click is judged by the same flags that chose
        // the banner. A negative answer means that this banner leads nowhere, and the click has no
        // further effect.
        const int32_t entry = StoreBannerEntry(m_offerFlags, m_features);
        if (entry < 0) return;
        // The low byte of the entry's kind names its catalogue. The catalogue is requested first
        // and the entry selected in it second.
        FrameBroadcast(StoreMsgShowCatalog, ConstStoreGet(uint32_t(entry))->kind & 0xFF, 0);
        FrameBroadcast(StoreMsgEntrySelected, entry, 0);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float W = std::max(1.0f, rec->clientWidth), h = FrameGetFontHeight(m_frame) / 2;
        // Running upper edge of the free space, lowered by each part in turn. With a client height
        // of 800, a font height of 16, an intro 40 high and a banner 256 high it goes 792, 752,
        // 744, 488.
        float top = rec->clientHeight - h;
        const FrameSize intro = SizeOf(m_frame, kStoreStartIntro, W - h);
        PlaceChild(m_frame, kStoreStartIntro, FramePoint{h, top - intro.h}, FrameSize{std::max(1.0f, W - h), intro.h});
        top -= intro.h;
        const FrameSize title = SizeOf(m_frame, kStoreStartTitle, W);
        PlaceChild(m_frame, kStoreStartTitle, FramePoint{0, top - title.h}, FrameSize{W, title.h});
        top -= title.h;
        const FrameSize banner = SizeOf(m_frame, kStoreStartBanner, W);
        // The banner keeps the size it asks for; on a narrower page the x becomes negative and it
        // overhangs equally on both sides.
        PlaceChild(m_frame, kStoreStartBanner, FramePoint{(W - banner.w) / 2, top - banner.h}, banner);
        top -= banner.h;
        // Lets the offers reach 3 units up into the banner's area; in the example above they get a
        // height of 491. The offers take whatever is left, at least 1.
        top += 3;
        PlaceChild(m_frame, kStoreStartOffers, FramePoint{0, 0}, FrameSize{W, std::max(1.0f, top)});
    }

private:
    // Copies taken in OnCreate, shared by the choice of the banner and the handling of its click.
    uint32_t m_offerFlags = 0;
    uint64_t m_features = 0;
};

} // namespace

// The order of the tests is the priority when several flags are set. No match gives 12, which is
// also the kind for flag 1024.
uint32_t StoreBannerKind(uint32_t flags, uint64_t features) {
    if (flags & 4) return 1;
    if (flags & 8) return 4;
    if (flags & 32) return 7;
    if (flags & 64) return 8;
    if (flags & 0x40000) return 20;
    // Flag 256 is tested twice. Without the feature bit it wins here over 128 and 0x80000; with
    // the bit it has to wait until after them. Flags 128 and 256 together give 10 without the
    // feature and 9 with it.
    if ((flags & 256) && !(features & kFeatureOffer)) return 10;
    if (flags & 128) return 9;
    if (flags & 0x80000) return 21;
    if (flags & 256) return 10;
    if (flags & 512) return 11;
    if (flags & 1024) return 12;
    if (flags & 0x4000) return 16;
    if (flags & 0x8000) return 17;
    if (flags & 0x10000) return 18;
    if (flags & 0x20000) return 19;
    return 12;
}

// Store entry opened by a click on the banner, or -1 for none. Flag 4 alone gives -1, as does flag
// 256 alone on an account with the feature bit. It has its own order of tests, separate from
// StoreBannerKind, so a new flag needs a place in both.
int32_t StoreBannerEntry(uint32_t flags, uint64_t features) {
    if (flags & 32) return 73;
    if (flags & 8) return 61;
    if (flags & 64) return 76;
    if (flags & 0x40000) return 95;
    if ((flags & 256) && !(features & kFeatureOffer)) return 17;
    if (flags & 128) return 79;
    if (flags & 0x80000) return 98;
    if (flags & 512) return 83;
    if (flags & 1024) return 87;
    if (flags & 0x20000) return 92;
    return -1;
}

// The result points into constant tables, so the caller does not free it; count must not be null.
// Any list other than 0 is treated as list 1.
const uint8_t* StoreOfferEntries(uint32_t list, uint32_t offerFlags, uint32_t* count) {
    if (list == 0) {
        *count = uint32_t(std::size(kOffers0));
        return kOffers0;
    }
    *count = 6;
    // With 4096 and 8192 both set, the row for 4096 is returned because it comes first. The row
    // with flag 0 ends the search when no flag matches.
    for (const OfferRow& row : kOffers1)
        if (row.flag == 0 || (offerFlags & row.flag)) return row.entries;
    return kOffers1[std::size(kOffers1) - 1].entries;
}

StoreBannerLook StoreBannerLookOf(uint32_t kind) { return kLooks[kind < kStoreBannerKinds ? kind : 12]; }

// Walks from the page through the view to its frame list and returns the child with the list's
// number, or 0 as soon as one step has no frame.
FrameId StoreStartOfferList(FrameId page, uint32_t list) {
    const FrameId view = page ? FrameGetChild(page, kStoreStartOffers) : 0;
    const FrameId rows = view ? CtlViewGetContent(view) : 0;
    return rows ? FrameGetChild(rows, list) : 0;
}

intptr_t StoreStartPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreStartPage>(msg, wparam, lparam);
}
intptr_t StoreOfferListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreOfferList>(msg, wparam, lparam);
}
intptr_t StoreOfferHeadingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreOfferHeading>(msg, wparam, lparam);
}
intptr_t StoreOfferTitleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreOfferTitle>(msg, wparam, lparam);
}
intptr_t StoreBannerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Answers the banner's kind directly from its handler, before the general dispatch; the frame
    // test comes first because the handler is looked up through the message's frame.
    if (msg->frame != 0 && msg->code == kStoreBannerKindQuery) return intptr_t(UiCtlInstanceGetHandler<CStoreBanner>(msg)->Kind());
    return UiCtlInstanceProc<CStoreBanner>(msg, wparam, lparam);
}
intptr_t StoreBannerButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreBannerButton>(msg, wparam, lparam);
}
