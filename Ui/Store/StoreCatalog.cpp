// StoreCatalog: see StoreCatalog.h.
#include "Ui/Store/StoreCatalog.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Common/SvcCodes.h"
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
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Store/StoreFile.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StorePrice.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreSkillList.h"
#include "Ui/Store/StoreTest.h"
#include "Ui/UiApi.h"
#include "Ui/UiSpring.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr const char* kSource = "StoreCatalog";
// Seconds given to the springs and alpha fades of the two details views; kListSeconds plays the
// same part for the product list and its header.
constexpr float kViewSeconds = 0.25f;
constexpr float kListSeconds = 0.125f;
constexpr uint32_t kRowImage = 200559;
constexpr uint32_t kMarkTexture = 296963;
constexpr float kMarkWidth = 4.0f;
// Stands for no catalogue shown. SetCatalogue and SelectCatalogue fold each value other than 0 and
// 1 into it, so later code has three cases to handle.
constexpr int32_t kNoCatalogue = 2;

// List rank by entry number, read through StoreListRank. A lower rank comes earlier in the list,
// and ranks may repeat: entries 8 and 19 both have 10. The position in the table is the entry
// number, so a new entry must be added at its own index.
constexpr uint8_t kRanks[kStoreEntryCount] = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0,  10, 99, 99, 99, 99, 99,
    99, 99, 38, 39, 40, 41, 2,  3,  4,  5,  6,  7,  50, 50, 50, 50, 50, 50, 48, 49, 50, 51, 52, 53, 54,
    55, 56, 57, 58, 59, 60, 29, 50, 20, 21, 22, 11, 61, 1,  2,  3,  4,  1,  30, 31, 0,  36, 37, 0,  45,
    46, 0,  32, 33, 0,  40, 41, 42, 0,  43, 44, 0,  23, 24, 25, 38, 39, 0,  47, 48, 0,  34, 35, 0,  0,
};
// Entries to open a catalogue with, in order of preference. SelectCatalogue takes the first one
// that StoreEntryListedHere accepts, so catalogue 0 tries 17, then 66, then 14. The order matters,
// and the numbers are entry numbers, not ranks.
constexpr uint8_t kShowcase0[] = {17, 66, 14, 65, 7, 8, 9, 10, 11, 12, 64, 31, 32, 33, 34, 35, 36, 0, 1, 2, 3, 4, 5, 67, 63};
constexpr uint8_t kShowcase1[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77, 78, 73, 71,
                                  72, 70, 68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19};

// When set, it receives the link target of a clicked description in place of UiWebLinkOpen. Null
// means the normal opener is used.
StoreWebLinkOpener g_linkOpener = nullptr;

// An entry number from a private message: below 100, else logged and dropped.
bool EntryOk(intptr_t entry, const char* what) {
    // The test runs on the full signed value, before a caller narrows it to 32 bits, so -1 is
    // rejected here and can't turn into a large unsigned index.
    if (entry >= 0 && entry < intptr_t(kStoreEntryCount)) return true;
    LogPrintfA(LogProblem, "%s: %s for entry %ld dropped\n", kSource, what, long(entry));
    return false;
}

// Measures a child for the width it will get, raised to at least 1. A child that doesn't exist
// measures 0 x 0, so the layouts need no special case for it: a compact row, for instance, has no
// rule.
FrameSize SizeOf(FrameId parent, uint32_t id, float width) {
    const FrameId c = FrameGetChild(parent, id);
    return c ? FrameCalcSize(c, FrameSize{std::max(1.0f, width), 0}) : FrameSize{0, 0};
}
void PlaceChild(FrameId parent, uint32_t id, FramePoint at, FrameSize size) {
    if (const FrameId c = FrameGetChild(parent, id)) FrameSetRect(c, at, size);
}
bool ChildShown(FrameId parent, uint32_t id) {
    const FrameId c = FrameGetChild(parent, id);
    return c && FrameIsShown(c);
}

// The image control's picture: a texture window of width x height texels of a 256-texel file.
// A whole-texture picture passes its texture extent (1).
void SetPicture(FrameId image, uint32_t fileId, float width, float height, float extent = 0) {
    // A missing image control or a material that can't be made leaves the control as it was. The
    // material opened below is closed again at the end, so each return after opening it must close
    // it too.
    if (!image) return;
    const HGrMaterial material = StoreMaterialCreate(UiFileName(fileId), 0);
    if (material == HGrMaterial::None) return;
    // The window is a fraction of the texture. A 185 x 256 picture gives 185 / 256 = 0.723 by 1.0,
    // while its natural size stays 185 x 256. A non-zero extent replaces both fractions.
    const float window[2] = {extent ? extent : width / 256.0f, extent ? extent : height / 256.0f};
    const float origin[2] = {0, 0}, natural[2] = {width, height};
    CtlImgSetImage(image, material, window, origin, natural);
    GrMaterialClose(material);
}

// ---- Selected mark ---------------------------------------------------------------------------

intptr_t StoreItemMarkProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kFrameMsgDrawContent) {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Draws only in a pass whose mask has the lowest bit set; the message goes on to the
        // default procedure either way.
        if (rec && (rec->layerMask & 1)) {
            // A frame around the row, leaving its picture and name uncovered.
            const FrameRect r = rec->client;
            const float t = kMarkWidth;
            // Four strips, each 4 wide, along the edges of the row. For a client area of 290 x 150
            // they are y 0 to 4, y 146 to 150, x 0 to 4 and x 286 to 290; the corners are drawn
            // twice.
            for (const FrameRect& edge : {FrameRect{r.x1, r.y1, r.x2, r.y1 + t}, FrameRect{r.x1, r.y2 - t, r.x2, r.y2},
                                          FrameRect{r.x1, r.y1, r.x1 + t, r.y2}, FrameRect{r.x2 - t, r.y1, r.x2, r.y2}})
                UiSkinTexture(msg->frame, edge, kMarkTexture, 32, 32, 7, 18, 0, nullptr);
        }
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- Row ---------------------------------------------------------------------------------------

class CStoreItem : public CUiFrame {
public:
    // Builds the row for the entry number that the argument points to. A missing or rejected
    // number becomes entry 0, so m_entry can index the store table in the other methods without
    // another check.
    void OnCreate(intptr_t argument) override {
        const intptr_t entry = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
        m_entry = EntryOk(entry, "a list row") ? uint32_t(entry) : 0;
        const ConstStoreRow* row = ConstStoreGet(m_entry);
        const FrameId name = FrameCreate(m_frame, 0x4300, kStoreItemName, &CtlTextProc,
                                         reinterpret_cast<intptr_t>(TextEncode(row->name)), nullptr);
        if (name) FrameSetTextStyle(name, 1);
        if (!Compact()) StoreKitImage(m_frame, kStoreItemRule, kRowImage, 16, 16);
        const FrameId picture = FrameCreate(m_frame, kStoreKitRelayout, kStoreItemPicture, &CtlImgProc, 0, L"ImgItem");
        if (picture) {
            FramePushProc(picture, &StoreHoverFrameProc, 0);
            FrameSetMouseFlags(picture, kFrameMouseHover, 0xFFFFFFFFu);
        }
        // If the file is already at hand the picture is set now. Otherwise the row waits for
        // StoreMsgFileReady, and OnPrivate sets it then. The picture control has to exist before
        // this line, because Picture looks it up.
        if (StoreFileFetchAndClose(row->image)) Picture();
        FrameSubscribe(m_frame, StoreMsgFileReady);
        FrameSubscribe(m_frame, StoreMsgEntrySelected);
        FrameSetMouseFlags(m_frame, kFrameMouseLeft, 0);
    }
    // The catalogue is broadcast before the entry. A change of catalogue makes the part select an
    // entry from its showcase list, so the clicked entry must follow to be the one that stays
    // selected.
    void OnMouseUp(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0) return;
        // The frame and the entry are copied because handlers of the first broadcast may destroy
        // this row. After that broadcast only the locals are used, and the second one is sent only
        // if the frame still exists.
        const FrameId frame = m_frame;
        const uint32_t entry = m_entry;
        // The low byte of kind is the number of the catalogue the entry belongs to.
        FrameBroadcast(StoreMsgShowCatalog, ConstStoreGet(entry)->kind & 0xFF, 0);
        if (!FrameIsValid(frame)) return;
        FrameBroadcast(StoreMsgEntrySelected, entry, 0);
        StorePlayClickSound();
    }
    // Works with y growing upward, so y2 is the upper limit. The sums must agree with OnSizeQuery,
    // which asks for exactly the gaps used here.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = FrameGetFontHeight(m_frame) / 2;
        float x1 = h, x2 = rec->clientWidth - h, y1 = 0, y2 = rec->clientHeight - h;
        const float side = PictureSide();
        if (const FrameId mark = FrameGetChild(m_frame, kStoreItemMark))
            FrameSetRect(mark, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
        // Compact: picture on top, name below it, with gaps of half a font height. With font
        // height 16, a 128 picture and a name 20 high, the row is 172 high: the picture takes y 36
        // to 164 and the name 8 to 28.
        if (Compact()) {
            const float w = std::max(1.0f, x2 - x1);
            PlaceChild(m_frame, kStoreItemPicture, FramePoint{x1 + (w - side) / 2, y2 - side}, FrameSize{side, side});
            y2 -= side + h;
            const FrameSize name = SizeOf(m_frame, kStoreItemName, w);
            PlaceChild(m_frame, kStoreItemName, FramePoint{x1, y2 - name.h}, FrameSize{w, name.h});
            return;
        }
        // Full row: the rule lies along the lower edge and the picture stands on it. With font
        // height 16 and a rule 2 high the row is 146 high, and the picture takes y 2 to 130.
        const FrameSize rule = SizeOf(m_frame, kStoreItemRule, x2 - x1);
        PlaceChild(m_frame, kStoreItemRule, FramePoint{x1, y1}, FrameSize{std::max(1.0f, x2 - x1), rule.h});
        y1 += rule.h;
        x1 += h;
        y2 -= h;
        PlaceChild(m_frame, kStoreItemPicture, FramePoint{x1, y2 - side}, FrameSize{side, side});
        x1 += side + h;
        const float w = std::max(1.0f, x2 - x1);
        const FrameSize name = SizeOf(m_frame, kStoreItemName, w);
        // Centres the name on the picture's middle height, not on the row's. For a picture from 2
        // to 130 and a name 20 high this gives y 56 to 76.
        PlaceChild(m_frame, kStoreItemName, FramePoint{x1, y2 - side / 2 - name.h / 2}, FrameSize{w, name.h});
        (void)y1;
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float f = FrameGetFontHeight(m_frame), side = PictureSide();
        if (Compact()) {
            const FrameSize name = SizeOf(m_frame, kStoreItemName, side);
            *q->answer = FrameSize{std::max(side, name.w) + f, side + name.h + 1.5f * f};
            return;
        }
        // Without an offered width the row takes 290, the width CStoreCatalogPart gives the list.
        // The name is measured at the width minus the picture and two font heights, which is the
        // width OnLayout leaves for it, so its line breaks are the same in both.
        const float avail = q->availableWidth > 0 ? q->availableWidth : 290.0f;
        const FrameSize name = SizeOf(m_frame, kStoreItemName, avail - side - 2 * f);
        const FrameSize rule = SizeOf(m_frame, kStoreItemRule, avail);
        *q->answer = FrameSize{avail, std::max(side + f, name.h) + rule.h};
    }

    void OnPrivate(uint32_t code, intptr_t wparam) {
        // Each row hears of each file that arrives and reacts only to its own image number.
        if (code == StoreMsgFileReady) {
            if (uint32_t(wparam) == ConstStoreGet(m_entry)->image) Picture();
        } else if (code == StoreMsgEntrySelected) {
            Select(wparam);
        }
    }
    // Adds or removes the mark so that it shows exactly when the selected number is this row's
    // entry. Repeating a call changes nothing. The value -1 matches no row and so clears the mark;
    // compact rows never carry one.
    void Select(intptr_t selected) {
        if (Compact()) return;
        const FrameId mark = FrameGetChild(m_frame, kStoreItemMark);
        if (selected == intptr_t(m_entry)) {
            if (mark) return;
            // The mark covers the whole row, so it goes on layer 1 and is given no mouse flags of
            // its own, as clicks are meant for the row under it. OnLayout gives it its size, hence
            // the layout request below.
            const FrameId made = FrameCreate(m_frame, 4992, kStoreItemMark, &StoreItemMarkProc, 0, nullptr);
            if (made) {
                FrameSetLayer(made, 1);
                FrameSetMouseFlags(made, 0, 0xFFFFFFFFu);
            }
            FrameInvalidateLayout(m_frame);
        } else if (mark) {
            FrameDestroy(mark);
        }
    }
    uint32_t Entry() const { return m_entry; }

private:
    bool Compact() const { return (FrameGetStyle(m_frame) & kStoreItemCompact) != 0; }
    // Side of the square the picture is placed in, whatever the size of the picture itself; both
    // the layout and the size query rely on it.
    float PictureSide() const { return (FrameGetStyle(m_frame) & kStoreItemLarge) ? 200.0f : 128.0f; }
    void Picture() {
        float size[2];
        StoreItemPictureSize(m_entry, size);
        SetPicture(FrameGetChild(m_frame, kStoreItemPicture), ConstStoreGet(m_entry)->image, size[0], size[1]);
    }

    uint32_t m_entry = 0;
};

// ---- List header -----------------------------------------------------------------------------

class CStoreListHeader : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        StoreKitImage(m_frame, 1, kRowImage, 16, 16);
        const FrameId text = StoreKitText(m_frame, 0, 0, 0);
        if (text) {
            FrameSetTextStyle(text, 8);
            // The caption starts invisible; Set fades it in once a catalogue is known.
            FrameSetAlpha(text, 0.0f);
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = FrameGetFontHeight(m_frame) / 2;
        // Stacks downward from the upper edge: the caption (child 0) first, then the image (child
        // 1) directly below it. OnSizeQuery asks for the sum of the two heights at the same width.
        float top = rec->clientHeight;
        const FrameSize text = SizeOf(m_frame, 0, rec->clientWidth - h);
        PlaceChild(m_frame, 0, FramePoint{h, top - text.h}, FrameSize{std::max(1.0f, rec->clientWidth - h), text.h});
        top -= text.h;
        const FrameSize image = SizeOf(m_frame, 1, rec->clientWidth - h);
        PlaceChild(m_frame, 1, FramePoint{0, top - image.h}, FrameSize{std::max(1.0f, rec->clientWidth - h), image.h});
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float h = FrameGetFontHeight(m_frame) / 2;
        *q->answer = FrameSize{q->availableWidth, SizeOf(m_frame, 0, q->availableWidth - h).h + SizeOf(m_frame, 1, q->availableWidth - h).h};
    }
    // For 0 or 1 the caption gets that catalogue's text and fades in from its present alpha. Any
    // other value fades it out and leaves the old words in place, so they stay readable during the
    // fade.
    void Set(intptr_t catalogue) {
        const FrameId text = FrameGetChild(m_frame, 0);
        if (!text) return;
        if (catalogue != 0 && catalogue != 1) {
            FrameFadeAlpha(text, 0, FrameGetAlpha(text), 0.0f, kListSeconds);
            return;
        }
        FrameFadeAlpha(text, 0, FrameGetAlpha(text), 1.0f, kListSeconds);
        CtlTextSetText(text, TextEncode(catalogue == 0 ? 32943 : 32944));
    }
};

// ---- Product list ----------------------------------------------------------------------------

uint32_t RankOrder(FrameId a, FrameId b) {
    // Tells the list whether row a belongs after row b: 1 when b has the lower rank, otherwise 0,
    // also for equal ranks. Entry 0 has rank 2 and entry 18 rank 0, so comparing their rows in
    // that order gives 1.
    const auto ea = uint32_t(FrameSend(a, kStoreItemEntry, 0, 0)), eb = uint32_t(FrameSend(b, kStoreItemEntry, 0, 0));
    return StoreListRank(eb) < StoreListRank(ea) ? 1 : 0;
}

// The scrolling list of one catalogue's entries. A change of catalogue isn't shown at once:
// SetCatalogue sends the list down out of sight, and OnRenderBegin refills it there and lets it
// rise again. Changes of the cart or the content masks refill it in place. m_selected is kept only
// to mark the rows that a refill makes.
class CStoreProductList : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const CtlFrameDef list{0, &CtlFrameListProc, 0};
        const FrameId view = FrameCreate(m_frame, 0x20300, 0, &CtlViewProc, reinterpret_cast<intptr_t>(&list), nullptr);
        if (view) {
            const CtlFrameDef header{0, &StoreListHeaderProc, 0};
            CtlViewSetExtra(view, &header);
            CtlViewShowExtra(view, 1);
        }
        // The list gets its order function before the first row is added. RankOrder asks the rows
        // for their entries, so each row must answer kStoreItemEntry.
        if (const FrameId rows = Rows()) FrameSend(rows, 84, reinterpret_cast<intptr_t>(&RankOrder), 0);
        for (uint32_t code : {uint32_t(kFrameMsgPreDraw), uint32_t(kUiContentMasksChanged), uint32_t(StoreMsgCartAdded),
                              uint32_t(StoreMsgCatalogShown), uint32_t(StoreMsgEntrySelected),
                              uint32_t(StoreMsgCartRemoved), uint32_t(StoreMsgCartQuantity),
                              uint32_t(StoreMsgCartRegionDone)})
            FrameSubscribe(m_frame, code);
    }
    // Moves the list one step and places it. The refill waits until the spring is below 0.01, when
    // the list is at least 99 percent of the root's height below its place, so the exchange of
    // rows isn't seen. The spring also starts at 0, so the first frame runs through the same
    // branch.
    void OnRenderBegin(intptr_t argument) override {
        UiSpringStep(&m_slide, argument ? *reinterpret_cast<const float*>(argument) : 0.0f);
        if (m_slide.target == 0.0f && m_slide.current < 0.01f) {
            m_slide.target = 1.0f;
            Refill(false);
        }
        const FrameId view = FrameGetChild(m_frame, 0);
        if (!view) return;
        const FrameRect r = FrameGetClientRect(m_frame);
        const FrameRect root = FrameGetClientRect(0);
        // The offset is a part of the root's height. At 0 the list lies one full height below its
        // place, at 0.5 with a root 800 high it lies at y -400, and at 1 it is at y 0.
        FrameSetRect(view, FramePoint{10, (m_slide.current - 1.0f) * (root.y2 - root.y1)},
                     FrameSize{std::max(1.0f, r.x2 - r.x1 - 10), std::max(1.0f, r.y2 - r.y1)});
    }
    void OnUiNotice(uint32_t code, intptr_t wparam) {
        switch (code) {
        case StoreMsgCatalogShown: SetCatalogue(int32_t(wparam)); break;
        case StoreMsgEntrySelected:
            // Only remembered for the next refill. Rows that already exist get the broadcast
            // themselves and set their own marks.
            if (EntryOk(wparam, "a selection")) m_selected = int32_t(wparam);
            break;
        // After a change of region the refill starts at the top of the list; the other refills
        // below keep the scroll position.
        case StoreMsgCartRegionDone: Refill(false); break;
        default: Refill(true); break; // cart changes and content masks
        }
    }
    // Stores the new catalogue and starts the way down. If the list is already on its way down,
    // only the number changes, so several quick changes end in one refill with the last one. The
    // header is faded out meanwhile and gets its new text from Refill.
    void SetCatalogue(int32_t n) {
        if (n != 0 && n != 1) n = kNoCatalogue;
        if (n == m_catalogue) return;
        m_catalogue = n;
        if (m_slide.target != 0.0f) {
            m_slide.target = 0.0f;
            if (const FrameId header = Header()) FrameSend(header, kStoreListHeaderSet, kNoCatalogue, 0);
        }
    }
    FrameId Rows() const {
        const FrameId view = FrameGetChild(m_frame, 0);
        return view ? CtlViewGetContent(view) : 0;
    }
    int32_t Catalogue() const { return m_catalogue; }

private:
    FrameId Header() const {
        const FrameId view = FrameGetChild(m_frame, 0);
        return view ? CtlViewGetExtra(view) : 0;
    }
    // Replaces the rows with those of m_catalogue that StoreEntryListedHere accepts. Without a
    // catalogue the old rows stay, since the part moves the whole list out of view in that case.
    void Refill(bool keepScroll) {
        if (m_catalogue == kNoCatalogue) return;
        const FrameId view = FrameGetChild(m_frame, 0), rows = Rows();
        if (!view || !rows) return;
        CtlScrollState scroll{};
        // The position is read before the rows go, because the list is emptied and set to the top
        // next. With keepScroll it is put back at the end, when the new rows are in.
        CtlViewGetVertScroll(view, &scroll);
        FrameSend(rows, 70, 0, 0);
        CtlViewSetVertScrollPos(view, 0);
        const ConstStoreRow* const* first;
        const ConstStoreRow* const* last;
        StoreCatalogList(uint32_t(m_catalogue), &first, &last);
        // Both bounds point at rows that belong to the catalogue, so the last one is included. A
        // null first pointer ends the loop at once.
        for (const ConstStoreRow* const* r = first; r && r <= last; ++r) {
            const uint32_t entry = (*r)->entry;
            if (!StoreEntryListedHere(entry)) continue;
            // Row numbers start at 1 and keep counting over all refills, so a new row doesn't
            // reuse the number of an earlier one.
            const CtlFrameListRowDef def{0, ++m_nextId, &StoreItemProc, intptr_t(entry)};
            uint32_t row = 0;
            FrameSend(rows, 71, reinterpret_cast<intptr_t>(&def), reinterpret_cast<intptr_t>(&row));
            // A new row has missed the broadcast of the selection, so it is told directly. While
            // nothing is selected this sends -1, which marks no row.
            if (row) FrameSend(row, kStoreItemSelect, m_selected, 0);
        }
        FrameSend(rows, 80, 0, 0);
        if (const FrameId header = Header()) FrameSend(header, kStoreListHeaderSet, m_catalogue, 0);
        if (keepScroll) CtlViewSetVertScrollPos(view, scroll.position);
    }

    UiSpring m_slide{kListSeconds, 0.0f, 0.0f, 0.0f};
    int32_t m_catalogue = kNoCatalogue;
    int32_t m_selected = -1;
    uint32_t m_nextId = 0;
};

// ---- Details panel ---------------------------------------------------------------------------

bool PhoneOffered(uint32_t) { return false; } // payment by phone is not offered per entry

// Shows one store entry with its text, picture, price, cart buttons and skill list. ShowEntry
// fills the panel, Buttons and Price refresh it when the cart changes, and OnUpdate picks up files
// that arrive late. The entry's word5 is the kind that decides text and arrangement. The catalogue
// part has two of these panels and crosses from one to the other.
class CStoreDetailsPanel : public CUiFrame {
public:
    // Creates all children once; later code only shows, hides and refills them. The optional ones
    // start hidden, since no entry is known yet. The price label starts from a zeroed record that
    // already has the cart's currency.
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, kStoreKitRelayout, kStoreDetailsPicture, &CtlImgProc, 0, nullptr);
        FrameCreate(m_frame, kStoreKitRelayout, kStoreDetailsText, &CtlTextMlProc, 0, nullptr);
        for (uint32_t i = 0; i < 2; ++i) {
            const FrameId badge = FrameCreate(m_frame, 0, kStoreDetailsBadge1 + i, &StoreBadgeProc, intptr_t(i), nullptr);
            if (badge) FrameShow(badge, 0);
        }
        const FrameId skills = FrameCreate(m_frame, 0, kStoreDetailsSkills, &StoreSkillListProc, 0, nullptr);
        if (skills) {
            // The skill list gets a dialog frame with a close button and lies on layer 1, because
            // OnLayout places it over the middle of the other children.
            FramePushProc(skills, &UiCtlDlgProc, kUiDlgCloseButton);
            FrameSetLayer(skills, 1);
            FrameShow(skills, 0);
        }
        Button(kStoreDetailsToggle, 33537, 54218);
        Button(kStoreDetailsAdd, 131842, 32948);
        Button(kStoreDetailsPhone, 131842, 71948);
        const FrameId reason = StoreKitText(m_frame, kStoreDetailsReason, 769, 54242);
        if (reason) {
            FrameSetTextStyle(reason, 7);
            Color32 red = 0xFFFC423Bu;
            FrameSend(reason, 74, reinterpret_cast<intptr_t>(&red), 0);
        }
        StorePriceRecord zero;
        MemZero(&zero, sizeof zero);
        zero.currencyType = StoreCartContext().currencyType;
        const FrameId price = FrameCreate(m_frame, kStoreKitRelayout, kStoreDetailsPrice, &StorePriceLabelProc,
                                          reinterpret_cast<intptr_t>(&zero), nullptr);
        if (price) FrameSetTextStyle(price, 7);
        for (uint32_t code : {uint32_t(StoreMsgCartAdded), uint32_t(StoreMsgCartRemoved), uint32_t(StoreMsgCartEntryReplaced),
                              uint32_t(StoreMsgCartRegionDone), uint32_t(StoreMsgCartQuantity)})
            FrameSubscribe(m_frame, code);
        for (uint32_t id : {kStoreDetailsToggle, kStoreDetailsAdd, kStoreDetailsPhone, kStoreDetailsReason,
                            kStoreDetailsPrice, kStoreDetailsPicture})
            Show(id, false);
    }
    // Asks again for the files of the shown entry that weren't ready in ShowEntry. Files already
    // fetched and file numbers of 0 are passed over, and without an entry there is nothing to do.
    void OnUpdate(intptr_t) override {
        if (m_entry < 0) return;
        const ConstStoreRow* row = ConstStoreGet(uint32_t(m_entry));
        const uint32_t files[4] = {row->image, row->image2, row->file9, row->file10};
        bool changed = false;
        for (uint32_t i = 0; i < 4; ++i) {
            if (m_ready[i] || !files[i]) continue;
            m_ready[i] = StoreFileFetchAndClose(files[i]) != 0;
            changed |= m_ready[i];
        }
        // Only kind 3 shows file10 as a picture. It is set after a file has newly arrived and once
        // file10 is among the ready ones.
        if (changed && row->word5 == 3 && m_ready[3]) PanelPicture(*row);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || m_entry < 0) return;
        const uint32_t entry = uint32_t(m_entry);
        switch (n->childId) {
        case kStoreDetailsAdd:
            if (n->code != 6) return;
            // The flight starts before the cart changes, because Fly reads the text's rectangle on
            // the screen and the cart's messages can change the panel's layout. Buttons then
            // brings the add button in line with the new cart.
            Fly(entry);
            StoreCartAdd(entry);
            Buttons();
            StorePlayClickSound();
            break;
        case kStoreDetailsPhone:
            if (n->code != 6) return;
            StoreCartSetPhoneEntry(entry);
            StorePlayClickSound();
            break;
        case kStoreDetailsToggle:
            if (n->code != 6) return;
            // The list's own visibility is the state that is flipped, so no separate flag has to
            // be kept.
            Show(kStoreDetailsSkills, !ChildShown(m_frame, kStoreDetailsSkills));
            FrameInvalidateLayout(m_frame);
            StorePlayClickSound();
            break;
        case kStoreDetailsSkills:
            if (n->code != kFrameNotifyClose) return;
            // Closing only hides the list, so it can be opened again with its content. The toggle
            // gets the same message as in ShowEntry, where the list also starts hidden, to keep
            // the two in step. The 1 written through lparam answers the sender that the close was
            // dealt with here.
            Show(kStoreDetailsSkills, false);
            if (const FrameId toggle = FrameGetChild(m_frame, kStoreDetailsToggle)) FrameSend(toggle, 71, 0, 0);
            if (n->lparam) *reinterpret_cast<uint32_t*>(n->lparam) = 1;
            break;
        case kStoreDetailsText:
            // wparam is the number of the clicked link within the text; StoreDescriptionLink turns
            // it into a target.
            if (n->code == 7) OpenLink(entry, uint32_t(n->wparam));
            break;
        default: break;
        }
    }
    // Places the text at the top and the controls from the lower edge upward, in one of two
    // arrangements. OnSizeQuery adds up the same heights, so a change of a gap or an order here
    // needs the same change there.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float W = rec->clientWidth, H = rec->clientHeight, f = FrameGetFontHeight(m_frame), h = f / 2;
        if (const FrameId skills = FrameGetChild(m_frame, kStoreDetailsSkills))
            FrameSetRect(skills, FramePoint{0.1f * W, 0.1f * H}, FrameSize{0.8f * W, 0.8f * H});
        float x1 = 0, x2 = W, y1 = 0, y2 = H - h;
        const uint32_t kind = Kind();
        if (kind != 1) x1 += h;
        const FrameSize text = SizeOf(m_frame, kStoreDetailsText, x2 - x1 - 30);
        PlaceChild(m_frame, kStoreDetailsText, FramePoint{x1, y2 - text.h}, FrameSize{std::max(1.0f, x2 - x1 - 30), text.h});
        y2 -= text.h;
        // Children stacked upward from the lower edge at the left or right of [x1, x2].
        const auto stack = [&](std::initializer_list<uint32_t> ids, bool right, float& floor) {
            // Hidden children take neither a place nor a gap. floor is the upper edge of what has
            // been placed and moves up with each child: from 32, a child 20 high with a gap of 8
            // lies at 40 and leaves floor at 60. The result is the greatest width, used to keep
            // the column clear.
            float widest = 0;
            for (uint32_t id : ids) {
                if (!ChildShown(m_frame, id)) continue;
                floor += h;
                const FrameSize s = SizeOf(m_frame, id, x2 - x1);
                PlaceChild(m_frame, id, FramePoint{right ? x2 - s.w : x1, floor}, s);
                floor += s.h;
                widest = std::max(widest, s.w);
            }
            return widest;
        };
        // Kind 3 has two columns: toggle and picture on the left, the add button and the stacked
        // children on the right. The reason gets what remains between them.
        if (kind == 3) {
            y2 -= 25;
            y1 += h;
            x2 -= h;
            const FrameSize toggle = SizeOf(m_frame, kStoreDetailsToggle, x2 - x1);
            PlaceChild(m_frame, kStoreDetailsToggle, FramePoint{x1, y1}, toggle);
            // A height in spite of its name: the lower edge of the picture, one gap above the
            // toggle.
            float left = y1 + toggle.h + h;
            PlaceChild(m_frame, kStoreDetailsPicture, FramePoint{x1, left}, FrameSize{128, 128});
            x1 += std::max(toggle.w, 128.0f) + h;
            const FrameSize add = SizeOf(m_frame, kStoreDetailsAdd, x2 - x1);
            PlaceChild(m_frame, kStoreDetailsAdd, FramePoint{x2 - add.w, y1}, add);
            float floor = y1 + add.h;
            const float widest = std::max(add.w, stack({kStoreDetailsPhone, kStoreDetailsPrice, kStoreDetailsBadge1,
                                                         kStoreDetailsBadge2}, true, floor));
            // The right column is cut off before the reason is measured. With W 600, font height
            // 16, a toggle narrower than 128 and a right column 120 wide, x1 is 144 and x2 is 464,
            // so the reason wraps at 320.
            x2 -= widest + h;
            const FrameSize reason = SizeOf(m_frame, kStoreDetailsReason, x2 - x1);
            PlaceChild(m_frame, kStoreDetailsReason, FramePoint{x1, y1}, FrameSize{std::max(1.0f, x2 - x1), reason.h});
            return;
        }
        if (kind == 1) {
            // For kind 1 the picture's measured height is kept free along the lower edge over the
            // full width, and the controls start above it. They stand on the left for this kind
            // and on the right for the others.
            const FrameSize picture = SizeOf(m_frame, kStoreDetailsPicture, x2 - x1);
            PlaceChild(m_frame, kStoreDetailsPicture, FramePoint{x1, y1}, FrameSize{std::max(1.0f, x2 - x1), picture.h});
            y1 += picture.h;
        }
        x1 += h;
        y1 += h;
        x2 -= h;
        const bool right = kind != 1;
        const FrameSize add = SizeOf(m_frame, kStoreDetailsAdd, x2 - x1);
        PlaceChild(m_frame, kStoreDetailsAdd, FramePoint{right ? x2 - add.w : x1, y1}, add);
        float floor = y1 + add.h;
        stack({kStoreDetailsPhone, kStoreDetailsReason, kStoreDetailsPrice, kStoreDetailsBadge1, kStoreDetailsBadge2},
              right, floor);
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float W = q->availableWidth, f = FrameGetFontHeight(m_frame), h = f / 2;
        const auto height = [&](uint32_t id, float width) { return SizeOf(m_frame, id, width).h; };
        const auto shown = [&](std::initializer_list<uint32_t> ids) {
            float sum = 0;
            for (uint32_t id : ids)
                if (ChildShown(m_frame, id)) sum += height(id, W) + h;
            return sum;
        };
        const uint32_t kind = Kind();
        // The text is measured at W minus 30, the width the layout gives it when there is no left
        // margin. Optional children count only while shown, so showing or hiding one changes the
        // height the panel asks for.
        float total = h + height(kStoreDetailsText, W - 30);
        if (kind == 3) {
            const float left = std::max(SizeOf(m_frame, kStoreDetailsToggle, W).w, 128.0f);
            const float reason = ChildShown(m_frame, kStoreDetailsReason) ? height(kStoreDetailsReason, W - left - f - 30) : 0;
            total += f + 25 + std::max(height(kStoreDetailsAdd, W), reason) + h +
                     shown({kStoreDetailsPhone, kStoreDetailsPrice, kStoreDetailsBadge1, kStoreDetailsBadge2});
            // The left column can be the taller one and sets the minimum. With font height 16,
            // text 60, toggle 24, add button 30 and a price of 20, the first sum is 175 but text,
            // picture and toggle need 277, so 277 is used.
            total = std::max(total, h + height(kStoreDetailsText, W - 30) + 25 + 128 + height(kStoreDetailsToggle, W) + 2 * f);
        } else {
            if (kind == 1) total += height(kStoreDetailsPicture, W) + h;
            total += height(kStoreDetailsAdd, W) + h +
                     shown({kStoreDetailsPhone, kStoreDetailsReason, kStoreDetailsPrice, kStoreDetailsBadge1,
                            kStoreDetailsBadge2});
        }
        // The panel fills the width it is measured in: a zero width would leave the frame toolkit
        // to measure it from its children, which the panel places itself, and the view would show
        // a panel one pixel wide.
        *q->answer = FrameSize{std::max(1.0f, W), total};
    }

    void OnPrivate(uint32_t code, intptr_t wparam, intptr_t lparam) {
        switch (code) {
        case StoreMsgCartEntryReplaced:
            // wparam is the entry that was replaced and lparam its successor. Only a panel that
            // shows the old entry follows, and force makes it refill even if both numbers are
            // equal.
            if (m_entry >= 0 && wparam == m_entry && EntryOk(lparam, "a replacement")) ShowEntry(int32_t(lparam), true);
            break;
        case StoreMsgCartRegionDone: RegionDone(); break;
        default: // the cart changed
            if (m_entry < 0) break;
            Buttons();
            Price();
            break;
        }
    }
    // Fills the panel for an entry. Asking for the entry already shown does nothing unless force
    // is set. m_entry must be set before Buttons and Price are called, because both read it and
    // expect a valid number.
    void ShowEntry(int32_t entry, bool force) {
        if (!EntryOk(entry, "the details")) return;
        if (entry == m_entry && !force) return;
        m_entry = entry;
        const ConstStoreRow* row = ConstStoreGet(uint32_t(entry));
        Buttons();
        Show(kStoreDetailsBadge1, false);
        Show(kStoreDetailsBadge2, false);
        Price();
        const uint32_t files[4] = {row->image, row->image2, row->file9, row->file10};
        // Renews all four flags, so none is left over from the previous entry. A file number of 0
        // counts as not ready and isn't asked for; the rest is left to OnUpdate.
        for (uint32_t i = 0; i < 4; ++i) m_ready[i] = files[i] && StoreFileFetchAndClose(files[i]);
        const FrameId text = FrameGetChild(m_frame, kStoreDetailsText);
        // The kind also decides which numbers the text receives. For kinds 0 and 1 they are image,
        // image2 and file9 in places 1 to 3. For kind 3 the skill counts take places 3 to 5 and
        // file9 moves to 6, so a text3 written for one kind doesn't fit the other.
        switch (row->word5) {
        case 0:
        case 1:
            if (text)
                CtlTextMlSetText(text, TextEncodeParams(row->text3, 1u, row->image, 2u, row->image2, 3u, row->file9,
                                                        uint32_t(kTextParamCoded1), TextEncode(row->text2),
                                                        uint32_t(kTextParamEnd)));
            Show(kStoreDetailsToggle, false);
            Show(kStoreDetailsPicture, false);
            break;
        case 3: {
            // The skill list is filled before the text is built, because the text quotes its
            // counts: with setZero 2 and listed 5, places 3, 4 and 5 become 7, 2 and 5. Without
            // the list child the counts stay 0.
            StoreSkillCounts counts{0, 0};
            if (const FrameId skills = FrameGetChild(m_frame, kStoreDetailsSkills))
                FrameSend(skills, kStoreSkillListFill, entry, reinterpret_cast<intptr_t>(&counts));
            if (text)
                CtlTextMlSetText(text, TextEncodeParams(row->text3, 1u, row->image, 2u, row->image2, 3u,
                                                        counts.setZero + counts.listed, 4u, counts.setZero, 5u,
                                                        counts.listed, 6u, row->file9, uint32_t(kTextParamCoded1),
                                                        TextEncode(row->text2), uint32_t(kTextParamEnd)));
            Show(kStoreDetailsToggle, true);
            if (const FrameId toggle = FrameGetChild(m_frame, kStoreDetailsToggle)) FrameSend(toggle, 71, 0, 0);
            // The picture of the previous entry is hidden first and comes back only when this
            // entry's own file is ready, now or later through OnUpdate.
            Show(kStoreDetailsPicture, false);
            if (m_ready[3]) PanelPicture(*row);
            break;
        }
        default: break; // kind 2 keeps what the panel showed
        }
        Show(kStoreDetailsSkills, false);
        FrameInvalidate(m_frame);
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
    }
    int32_t Entry() const { return m_entry; }

private:
    // Without an entry the panel counts as kind 0, so layout and size queries work before the
    // first ShowEntry and after Empty.
    uint32_t Kind() const { return m_entry >= 0 ? ConstStoreGet(uint32_t(m_entry))->word5 : 0; }
    void Button(uint32_t id, uint32_t style, uint32_t text) {
        FrameCreate(m_frame, style | kStoreKitRelayout, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)),
                    nullptr);
    }
    void Show(uint32_t id, bool on) {
        if (const FrameId c = FrameGetChild(m_frame, id)) FrameShow(c, on ? 1 : 0);
    }
    // Brings buttons, price and reason in line with the cart. StoreCartCanAdd gives 0 when the
    // entry can be added; any other value disables the buttons and hides the price. It needs
    // m_entry to be 0 or more, which the callers make sure of.
    void Buttons() {
        const uint32_t entry = uint32_t(m_entry);
        const uint32_t r = StoreCartCanAdd(entry);
        for (uint32_t id : {kStoreDetailsAdd, kStoreDetailsPhone})
            if (const FrameId b = FrameGetChild(m_frame, id)) FrameEnable(b, r == 0 ? 1 : 0);
        Show(kStoreDetailsAdd, true);
        Show(kStoreDetailsPhone, PhoneOffered(entry));
        Show(kStoreDetailsPrice, r == 0);
        // An entry that is already in the cart gets no reason line: its button is merely disabled.
        // A text number of 0 means there is nothing to say.
        const uint32_t reason = StoreCartFind(entry) < 0 ? StoreReasonText(entry, r) : 0;
        Show(kStoreDetailsReason, reason != 0);
        if (reason) {
            const FrameId text = FrameGetChild(m_frame, kStoreDetailsReason);
            // Only text 78935 has a place for another text, and this picks what goes in by entry.
            // Entry 51 puts text 32950 there, and entries other than 51 to 53 use 82763. For other
            // reasons the value isn't used.
            const TextId slot = entry == 51 ? 32950 : entry == 52 ? 51655 : entry == 53 ? 71951 : 82763;
            if (text)
                CtlTextSetText(text, reason == 78935 ? TextEncodeParams(reason, uint32_t(kTextParamCoded1), TextEncode(slot),
                                                                        uint32_t(kTextParamEnd))
                                                     : TextEncode(reason));
        }
        FrameInvalidateLayout(m_frame);
    }
    // Builds the label's record from zero, so reducedPrice stays 0 for an entry without a
    // discount.
    void Price() {
        const uint32_t entry = uint32_t(m_entry);
        StorePriceRecord record;
        MemZero(&record, sizeof record);
        StoreListPriceRow(entry, record.prices);
        record.currencyType = StoreCartContext().currencyType;
        if (StoreEntryDiscounted(entry, 0)) {
            // The mask keeps the index within 0 to 3. The value is copied here because the price
            // row may be overwritten below while the earlier price is still needed.
            const float list = record.prices[record.currencyType & 3];
            if (entry != 63) {
                // In spite of its name, reducedPrice takes the price to compare with, while prices
                // keeps the one that applies. For entry 63 under its second discount a list price
                // of 10 goes to reducedPrice and prices is filled again with the half-price row.
                record.reducedPrice = StoreRegularPrice(list);
            } else if (StoreEntryDiscounted(63, 1)) {
                record.reducedPrice = list;
                StoreHalfListPriceRow(63, record.prices);
            }
        }
        if (const FrameId price = FrameGetChild(m_frame, kStoreDetailsPrice))
            FrameSend(price, kStorePriceLabelSet, 0, reinterpret_cast<intptr_t>(&record));
    }
    void PanelPicture(const ConstStoreRow& row) {
        const FrameId picture = FrameGetChild(m_frame, kStoreDetailsPicture);
        if (!picture || !row.file10) return;
        // The extent of 1 shows the whole texture instead of a 128-texel corner of it, drawn at
        // 128 x 128. The control is made visible only after its image is set.
        SetPicture(picture, row.file10, 128, 128, 1.0f);
        FrameShow(picture, 1);
        FrameInvalidateLayout(m_frame);
    }
    // Reports the entry's image and the rectangle of the text, relative to this panel, as the
    // start of the flying picture. A text at x 500 in a panel at x 350 gives 150. The record lives
    // on the stack, so the receiver may use it only during the notification.
    void Fly(uint32_t entry) {
        StoreFlyRecord fly{ConstStoreGet(entry)->image, FramePoint{0, 0}, FrameSize{0, 0}};
        if (const FrameId text = FrameGetChild(m_frame, kStoreDetailsText)) {
            const FrameRect r = FrameGetFrameRect(text), own = FrameGetClientRect(m_frame); // screen rectangles
            fly.position = FramePoint{r.x1 - own.x1, r.y1 - own.y1};
            fly.size = FrameSize{r.x2 - r.x1, r.y2 - r.y1};
        }
        FrameNotify(m_frame, 6, 0, reinterpret_cast<intptr_t>(&fly));
    }
    void OpenLink(uint32_t entry, uint32_t link) {
        const uint32_t target = StoreDescriptionLink(entry, link, GcGetLoginTerritory());
        if (!target) return;
        if (g_linkOpener) g_linkOpener(target);
        else UiWebLinkOpen(target);
    }
    // The text language changed: the same product of the new catalogue region takes the panel.
    void RegionDone() {
        if (m_entry < 0) return;
        const ConstStoreRow* old = ConstStoreGet(uint32_t(m_entry));
        const uint32_t region = StoreRegion();
        // A row that already belongs to the current region stays as it is.
        if (old->word2 == region) return;
        const ConstStoreRow* const* first;
        const ConstStoreRow* const* last;
        StoreCatalogList(old->kind & 0xFF, &first, &last);
        const uint32_t code = StoreEntryProductCode(uint32_t(m_entry));
        const ConstStoreRow* found = nullptr;
        // The first pass wants the same product code, in the new region or in a row with region 0.
        // The bound is inclusive, as in Refill, and the first match ends the search.
        for (const ConstStoreRow* const* r = first; r && r <= last && !found; ++r)
            if (StoreEntryProductCode((*r)->entry) == code && ((*r)->word2 == region || (*r)->word2 == 0)) found = *r;
        // Only if that fails, the second pass drops the product code and takes the first row of
        // the old region or region 0 in catalogue order.
        for (const ConstStoreRow* const* r = first; r && r <= last && !found; ++r)
            if ((*r)->word2 == old->word2 || (*r)->word2 == 0) found = *r;
        if (!found) {
            LogPrintfA(LogProblem, "%s: entry %u has no counterpart in region %u; the details are left empty\n", kSource,
                       unsigned(m_entry), unsigned(region));
            Empty();
            return;
        }
        // Without force, so that a search ending at the entry already shown leaves the panel
        // alone.
        ShowEntry(int32_t(found->entry), false);
    }
    void Empty() {
        // Cleared first: with m_entry at -1, OnUpdate, the clicks and the cart messages do nothing
        // until ShowEntry is called again.
        m_entry = -1;
        for (uint32_t id : {kStoreDetailsToggle, kStoreDetailsAdd, kStoreDetailsPhone, kStoreDetailsReason,
                            kStoreDetailsPrice, kStoreDetailsPicture, kStoreDetailsSkills})
            Show(id, false);
        if (const FrameId text = FrameGetChild(m_frame, kStoreDetailsText)) CtlTextMlSetText(text, nullptr);
        FrameInvalidateLayout(m_frame);
    }

    // One flag per file, in the order image, image2, file9, file10. OnUpdate and ShowEntry must
    // use this same order, as index 3 decides whether the kind 3 picture can be shown.
    bool m_ready[4] = {};
    int32_t m_entry = -1;
};

// ---- Part --------------------------------------------------------------------------------------

class CStoreCatalogPart : public CUiFrame {
public:
    // The list and both views are made before a catalogue is selected, because selecting one shows
    // an entry in a view at once. The views start transparent and receive the part's own creation
    // argument for their panels.
    void OnCreate(intptr_t argument) override {
        const FrameId list = FrameCreate(m_frame, 768, kStoreCatalogList, &StoreProductListProc, 0, nullptr);
        if (list) FramePushProc(list, &StorePanelFrameProc, 0);
        const intptr_t creation = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
        for (uint32_t id : {kStoreCatalogView1, kStoreCatalogView2}) {
            const CtlFrameDef panel{0, &StoreDetailsPanelProc, creation};
            const FrameId view = FrameCreate(m_frame, 0x20300, id, &CtlViewProc, reinterpret_cast<intptr_t>(&panel), nullptr);
            if (!view) continue;
            FramePushProc(view, &StorePanelFrameProc, 0);
            FrameSetAlpha(view, 0.0f);
        }
        // The parent writes its current catalogue here. If it doesn't answer, the value stays at
        // none and the part opens without a list.
        int32_t catalogue = kNoCatalogue;
        FrameSend(FrameGetParent(m_frame), StoreMsgGetCatalog, 0, reinterpret_cast<intptr_t>(&catalogue));
        SelectCatalogue(catalogue);
        for (uint32_t code : {uint32_t(kFrameMsgPreDraw), uint32_t(StoreMsgEntrySelected), uint32_t(StoreMsgCatalogShown)})
            FrameSubscribe(m_frame, code);
        // The list learns the first catalogue and selection directly: broadcasts sent while the
        // part is being created do not reach its children.
        if (list) {
            FrameSend(list, StoreMsgCatalogShown, m_catalogue, 0);
            if (m_selected >= 0) FrameSend(list, StoreMsgEntrySelected, m_selected, 0);
        }
    }
    // Takes the start of the flight from a panel, asks the parent for the cart's rectangle and
    // creates the flying image. Both steps use notification 6, but going up lparam points to a
    // rectangle for the parent to fill, not to a StoreFlyRecord.
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->code != 6 || (n->childId != kStoreCatalogView1 && n->childId != kStoreCatalogView2) || !n->lparam) return;
        const auto& fly = *reinterpret_cast<const StoreFlyRecord*>(n->lparam);
        const FrameId view = FrameGetChild(m_frame, n->childId);
        const FrameId panel = view ? CtlViewGetContent(view) : 0;
        if (!panel) return;
        const FramePoint start = FrameMapPoint(panel, fly.position, m_frame);
        FrameRect cart{0, 0, 0, 0};
        FrameNotify(m_frame, 6, 0, reinterpret_cast<intptr_t>(&cart));
        // The parent's handler could have removed this part, so its children are touched only
        // after this check.
        if (!FrameIsValid(m_frame)) return;
        const float cartW = cart.x2 - cart.x1, cartH = cart.y2 - cart.y1;
        // One flying image at a time: a second click replaces the one still on its way.
        if (const FrameId old = FrameGetChild(m_frame, kStoreCatalogFlying)) FrameDestroy(old);
        // The flight ends at the middle of the cart's lower edge. A cart from x 700 to 900 and y 0
        // to 60 gives the point 800, 0 and a last value of 200, the longer side.
        StoreFlyingImageRecord record{fly.fileId, start.x, start.y, fly.size.w, fly.size.h,
                                      cart.x2 - cartW / 2, cart.y1, 0, std::max(cartW, cartH)};
        const FrameId flying = FrameCreate(m_frame, 32, kStoreCatalogFlying, &StoreFlyingImageProc,
                                           reinterpret_cast<intptr_t>(&record), nullptr);
        if (flying) FrameSetLayer(flying, 3);
    }
    void OnRenderBegin(intptr_t argument) override {
        const float dt = argument ? *reinterpret_cast<const float*>(argument) : 0.0f;
        UiSpringStep(&m_viewA, dt);
        UiSpringStep(&m_viewB, dt);
        UiSpringStep(&m_list, dt);
        const FrameRect r = FrameGetClientRect(m_frame);
        const float W = r.x2 - r.x1, H = r.y2 - r.y1;
        // The spring moves the list in from the left. At 0 its x is -340 and, being 290 wide, it
        // ends at -50, out of view; at 1 it stands at -10. It fills the height from 66 up to the
        // top.
        if (const FrameId list = FrameGetChild(m_frame, kStoreCatalogList))
            FrameSetRect(list, FramePoint{m_list.current * 330 - 340, 66}, FrameSize{290, std::max(1.0f, H - 66)});
        const float w = std::max(1.0f, W - 340), maxH = std::max(1.0f, H - 185);
        for (uint32_t id : {kStoreCatalogView1, kStoreCatalogView2}) {
            const FrameId view = FrameGetChild(m_frame, id);
            if (!view) continue;
            const FrameId panel = CtlViewGetContent(view);
            // The view is as high as its panel needs plus 10, but at most H minus 185, beyond
            // which it has to scroll. With H 800, a panel 400 high gives a view of 410 at y 365,
            // and a taller one stops at 615, with its lower edge at y 160.
            const float h = std::min(maxH, std::max(1.0f, panel ? FrameCalcSize(panel, FrameSize{w - 20, 0}).h + 10 : maxH));
            const UiSpring& s = id == kStoreCatalogView1 ? m_viewA : m_viewB;
            // A hidden view lies one full width to the right. With W 1000 a view in place reaches
            // from 315 to 975, leaving 25 free on the right; at spring 0 it starts at 1315.
            FrameSetRect(view, FramePoint{(1.0f - s.current) * W + 315, H - h - 25}, FrameSize{w, h});
        }
    }

    // Switches the catalogue and shows the first showcase entry that is listed here. If none is
    // listed, the list stays out of view. Choosing no catalogue moves the list away but keeps
    // m_selected and the views as they are.
    void SelectCatalogue(int32_t n) {
        if (n != 0 && n != 1) n = kNoCatalogue;
        if (n == m_catalogue) return;
        m_catalogue = n;
        if (n == kNoCatalogue) {
            m_list.target = 0.0f;
            return;
        }
        uint32_t count = 0;
        const uint8_t* showcase = StoreShowcaseList(uint32_t(n), &count);
        for (uint32_t i = 0; i < count; ++i) {
            if (!StoreEntryListedHere(showcase[i])) continue;
            m_list.target = 1.0f;
            ShowEntry(showcase[i]);
            return;
        }
        m_list.target = 0.0f;
    }
    // Shows an entry by crossing the views: the next one is filled, slides in and fades up, while
    // the old one slides and fades out. On the first call m_showing still has its starting value
    // 2, so the first view is used.
    void ShowEntry(intptr_t entry) {
        if (!EntryOk(entry, "a selection")) return;
        // This also ends the loop through the broadcast below. The part hears its own
        // StoreMsgEntrySelected, and since m_selected was set before sending, that second call
        // returns here.
        if (entry == m_selected) return;
        m_selected = int32_t(entry);
        const uint32_t next = m_showing == 2 ? kStoreCatalogView1 : kStoreCatalogView2;
        const uint32_t old = m_showing == 2 ? kStoreCatalogView2 : kStoreCatalogView1;
        m_viewA.target = next == kStoreCatalogView1 ? 1.0f : 0.0f;
        m_viewB.target = next == kStoreCatalogView2 ? 1.0f : 0.0f;
        m_showing = next;
        if (const FrameId v = FrameGetChild(m_frame, old)) FrameFadeAlpha(v, 0, FrameGetAlpha(v), 0.0f, kViewSeconds);
        if (const FrameId v = FrameGetChild(m_frame, next)) {
            FrameFadeAlpha(v, 0, FrameGetAlpha(v), 1.0f, kViewSeconds);
            if (const FrameId panel = CtlViewGetContent(v)) FrameSend(panel, kStoreDetailsShow, entry, 0);
        }
        // Tells the list and its rows, which set their marks, also when the entry came from the
        // showcase and not from a click.
        FrameBroadcast(StoreMsgEntrySelected, entry, 0);
    }
    // Moves the list away first and then announces the step back, so receivers find the part
    // already without a catalogue.
    void DropSelection() {
        SelectCatalogue(kNoCatalogue);
        FrameBroadcast(StoreMsgCatalogBack, 0, 0);
    }
    // Copies the state for StoreCatalogRead. Each spring is given as its present value followed by
    // its target.
    void Read(StoreCatalogState* out) const {
        out->catalogue = m_catalogue;
        out->selected = m_selected;
        out->showing = m_showing;
        out->listSpring[0] = m_list.current;
        out->listSpring[1] = m_list.target;
        out->viewSpring[0][0] = m_viewA.current;
        out->viewSpring[0][1] = m_viewA.target;
        out->viewSpring[1][0] = m_viewB.current;
        out->viewSpring[1][1] = m_viewB.target;
    }

private:
    uint32_t m_showing = 2;
    // Starts at -1, which differs from 0, 1 and kNoCatalogue alike, so the first SelectCatalogue
    // isn't taken for a repetition.
    int32_t m_catalogue = -1;
    UiSpring m_viewA{kViewSeconds, 0.0f, 0.0f, 0.0f};
    UiSpring m_viewB{kViewSeconds, 0.0f, 0.0f, 0.0f};
    int32_t m_selected = -1;
    UiSpring m_list{kListSeconds, 0.0f, 0.0f, 0.0f};
};

} // namespace

void StoreTestSetWebLinkOpener(StoreWebLinkOpener opener) { g_linkOpener = opener; }

// A number outside the table gets 99, the highest rank used, and so sorts to the end along with
// the entries that have 99 in the table.
uint32_t StoreListRank(uint32_t entry) { return entry < kStoreEntryCount ? kRanks[entry] : 99; }

// Any catalogue number other than 1 gets the list of catalogue 0, so callers must sort out "no
// catalogue" beforehand. The count is set in both cases.
const uint8_t* StoreShowcaseList(uint32_t catalogue, uint32_t* count) {
    if (catalogue == 1) {
        *count = uint32_t(std::size(kShowcase1));
        return kShowcase1;
    }
    *count = uint32_t(std::size(kShowcase0));
    return kShowcase0;
}

// Gives the part of the 256-texel texture that the picture fills, which SetPicture turns into a
// window. Entry 54 is decided first with 230 x 230. Entries 37 to 42 and those of kind 1 or 3,
// except 56, are 185 x 256; the others use the full square. A number out of range counts as kind
// 0.
void StoreItemPictureSize(uint32_t entry, float size[2]) {
    const uint32_t kind = entry < kStoreEntryCount ? ConstStoreGet(entry)->word5 : 0;
    size[0] = size[1] = 256;
    if (entry == 54) {
        size[0] = size[1] = 230;
    } else if ((entry >= 37 && entry <= 42) || ((kind == 1 || kind == 3) && entry != 56)) {
        size[0] = 185;
        size[1] = 256;
    }
}

// Turns the result of StoreCartCanAdd into a text number; 0, for "can be added" or an unknown
// value, means no text. Text 78935 needs a second text inserted, which Buttons supplies.
uint32_t StoreReasonText(uint32_t entry, uint32_t reason) {
    (void)entry;
    switch (reason) {
    case 1:
    case 5: return 54242;
    case 2: return 78980;
    case 3: return 57695;
    case 4: return 78935;
    default: return 0;
    }
}

// Gives the target of a link in an entry's text, or 0 when it has none, which OpenLink ignores.
// Link 1 depends on the territory alone, links 2 and 3 on the entry: entry 58 gives 41 and 46,
// while entry 70 gives 50 for link 2 and 0 for link 3.
uint32_t StoreDescriptionLink(uint32_t entry, uint32_t link, int32_t territory) {
    if (link == 1) return territory == 2 ? 0x31 : 0x30;
    if (link != 2 && link != 3) return 0;
    const bool second = link == 2;
    switch (entry) {
    case 58: return second ? 41 : 46;
    case 59: return second ? 42 : 46;
    case 60: return second ? 43 : 45;
    case 61: return second ? 40 : 0;
    case 62: return second ? 44 : 47;
    default: break;
    }
    if ((entry >= 68 && entry <= 86) || (entry >= 90 && entry <= 99)) return second ? 50 : 0;
    if (entry >= 87 && entry <= 89) return second ? 51 : 0;
    return 0;
}

StoreCatalogState StoreCatalogRead(FrameId part) {
    StoreCatalogState state;
    MemZero(&state, sizeof state);
    state.catalogue = -1;
    state.selected = -1;
    // The query is sent only to a frame that really runs StoreCatalogPartProc. For no frame or a
    // different one the caller gets -1 for catalogue and selection and 0 for the rest.
    if (part && FrameHasProc(part, &StoreCatalogPartProc))
        FrameSend(part, kStoreCatalogQuery, 0, reinterpret_cast<intptr_t>(&state));
    return state;
}

// Handles the part's own messages and leaves the others, as well as messages without a frame, to
// the general instance procedure. Broadcasts of a catalogue or selection arrive here under the
// same codes that the store uses elsewhere.
intptr_t StoreCatalogPartProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0) {
        switch (msg->code) {
        case kStoreCatalogDropSelection: UiCtlInstanceGetHandler<CStoreCatalogPart>(msg)->DropSelection(); return 0;
        case kStoreCatalogQuery:
            if (auto* out = reinterpret_cast<StoreCatalogState*>(lparam)) UiCtlInstanceGetHandler<CStoreCatalogPart>(msg)->Read(out);
            return 0;
        case StoreMsgCatalogShown: UiCtlInstanceGetHandler<CStoreCatalogPart>(msg)->SelectCatalogue(int32_t(wparam)); return 0;
        case StoreMsgEntrySelected: UiCtlInstanceGetHandler<CStoreCatalogPart>(msg)->ShowEntry(wparam); return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreCatalogPart>(msg, wparam, lparam);
}

intptr_t StoreProductListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0) {
        switch (msg->code) {
        case kStoreProductListRows: return intptr_t(UiCtlInstanceGetHandler<CStoreProductList>(msg)->Rows());
        // These codes arrive both as broadcasts and, for catalogue and selection, sent directly by
        // the part while it is being created; both ways end in OnUiNotice.
        case StoreMsgCatalogShown:
        case StoreMsgEntrySelected:
        case StoreMsgCartAdded:
        case StoreMsgCartRemoved:
        case StoreMsgCartQuantity:
        case StoreMsgCartRegionDone:
        case kUiContentMasksChanged:
            UiCtlInstanceGetHandler<CStoreProductList>(msg)->OnUiNotice(msg->code, wparam);
            return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreProductList>(msg, wparam, lparam);
}

intptr_t StoreListHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kStoreListHeaderSet) {
        UiCtlInstanceGetHandler<CStoreListHeader>(msg)->Set(wparam);
        return 0;
    }
    return UiCtlInstanceProc<CStoreListHeader>(msg, wparam, lparam);
}

intptr_t StoreItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0) {
        switch (msg->code) {
        // RankOrder depends on this answer to sort the list, so each row procedure used in the
        // list has to support it.
        case kStoreItemEntry: return intptr_t(UiCtlInstanceGetHandler<CStoreItem>(msg)->Entry());
        // Sent by Refill to one new row, while the broadcast below reaches all rows; both lead to
        // Select.
        case kStoreItemSelect: UiCtlInstanceGetHandler<CStoreItem>(msg)->Select(wparam); return 0;
        case StoreMsgFileReady:
        case StoreMsgEntrySelected: UiCtlInstanceGetHandler<CStoreItem>(msg)->OnPrivate(msg->code, wparam); return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreItem>(msg, wparam, lparam);
}

intptr_t StoreDetailsPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0) {
        switch (msg->code) {
        // Sent without force, so showing the entry that the panel already has doesn't build it
        // again.
        case kStoreDetailsShow: UiCtlInstanceGetHandler<CStoreDetailsPanel>(msg)->ShowEntry(int32_t(wparam), false); return 0;
        // Gives -1 while the panel shows no entry.
        case kStoreDetailsEntry: return intptr_t(UiCtlInstanceGetHandler<CStoreDetailsPanel>(msg)->Entry());
        case StoreMsgCartAdded:
        case StoreMsgCartRemoved:
        case StoreMsgCartQuantity:
        case StoreMsgCartEntryReplaced:
        case StoreMsgCartRegionDone:
            UiCtlInstanceGetHandler<CStoreDetailsPanel>(msg)->OnPrivate(msg->code, wparam, lparam);
            return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreDetailsPanel>(msg, wparam, lparam);
}
