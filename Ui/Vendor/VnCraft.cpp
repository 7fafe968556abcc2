// VnCraft: see VnCraft.h.
#include "Ui/Vendor/VnCraft.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstGameTypes.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTypes.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Social/GmGold.h"
#include "Ui/UiTip.h"
#include "Ui/Vendor/VnQuantity.h"

#include <algorithm>
#include <set>

namespace {

// Shows products with their costs and sends craft requests one at a time. The page, CVnCraftFrame,
// acquires the shared element cache, feeds item notices into it and broadcasts the element
// concerned to the detail and the rows. Each item control keeps its item's recipe, works out how
// many can be made and passes the costs to its gold, skill-point and formula controls; the detail
// also reports to the page whether its item can be made, which drives the button. Craft reads the
// recipe again and gathers the stacks before sending. The free functions near the end hold the
// arithmetic.
const char kSource[] = "VnCraft";

constexpr TextId kTextHelp = 975, kTextGold = 1043, kTextCraft = 972, kTextExit = 967, kTextTooManyStacks = 976;
constexpr TextId kTextNumber = 4, kTextNone = 3, kTextAmountOf = 2506, kTextShort = 974, kTextEnough = 973;
constexpr TextId kTextSkillPoints = 69952;
constexpr uint32_t kColourGoldText = 0xFFFFEAB8u, kColourShort = 0xFFFC423Bu, kColourPlain = 0xFFFFEAB8u;
constexpr uint32_t kColourWhite = 0xFFFFFFFFu, kColourRed = 0xFFFF0000u;
constexpr uint32_t kFlagOneAtATime = 0x2, kFlagStackable = 0x80000;
constexpr uint32_t kMaxStackable = 250, kMaxSingle = 10;
// The kind of points asked of CharCliGetPoints. Points notices carry a kind in wparam, and the
// same value picks out the ones that matter here.
constexpr uint32_t kPointsUnspent = 13;
constexpr uint32_t kTipKind = 4096;
constexpr float kDetailHeight = 155.0f, kImageColumn = 80.0f, kMargin = 20.0f, kSlotSize = 40.0f;

// Reasons a definition is reported, each once per definition.
enum Report : uint32_t { kReportNone, kReportEntries, kReportElement, kReportZero };
// Shared by all controls and never emptied. Recipes are counted again on many notices, and without
// this record one bad definition would fill the log.
std::set<uint64_t> s_reported;

// Packs definition and reason into one key: definition 3 with reason 2 gives 3 x 256 + 2 = 770. A
// reason has to stay below 256, or it would run into the definition's bits. The call itself marks
// the pair as reported, so it belongs directly before the log line.
bool FirstReport(uint32_t def, Report reason) { return s_reported.insert((uint64_t(def) << 8) | reason).second; }

uint32_t Sat32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

// Points come signed. A negative number counts as 0, since a plain cast would turn -1 into
// 4,294,967,295 points.
uint32_t UnspentPoints() {
    const int32_t p = CharCliGetPoints(kPointsUnspent);
    return p > 0 ? uint32_t(p) : 0;
}

void SetColour(FrameId text, uint32_t colour) {
    const Color32 c = colour;
    if (text) FrameSend(text, 74, reinterpret_cast<intptr_t>(&c), 0);
}

// The shared art: the element icon sheet (41 cells of 16 x 16 on 128 x 128) and the skill-point
// icon, loaded with the first control that shows them and released with the last.
struct Sheet {
    uint32_t file;
    uint32_t cells;
    uint32_t page;
    HFrameImageList list = HFrameImageList::None;
    uint32_t holders = 0;

    // Counts the caller even when the load yields no list, so each Hold needs its own Release. A
    // failed load is not tried again until the count has gone back to 0.
    HFrameImageList Hold() {
        if (holders++ == 0) {
            wchar_t name[kFilePackedNameSize] = {};
            FileIdToName(file, name);
            const uint32_t cell[2] = {16, 16}, size[2] = {page, page};
            list = FrameImageListLoad(static_cast<ImgFormat>(15), 7, 18, cell, size, name, cells);
        }
        return list;
    }
    // Resetting the handle lets a later Hold load the sheet afresh. A surplus call at 0 is ignored
    // instead of wrapping the count.
    void Release() {
        if (holders == 0) return;
        if (--holders == 0 && list != HFrameImageList::None) {
            FrameImageListClose(list);
            list = HFrameImageList::None;
        }
    }
};
Sheet s_elements{kVnElementIconFile, kVnElementCount, 128};
Sheet s_pointIcon{kVnSkillPointIconFile, 1, 16};

// Fits the cache to the plain function pointer VnCraftMaxCount takes, so that function can also
// run on totals from another source. `context` must point to a CVnElementCache.
uint32_t CacheTotal(const void* context, uint32_t element) {
    return static_cast<const CVnElementCache*>(context)->Total(element);
}

// ---- Material slot ------------------------------------------------------------------------------

class CVnMaterialSlotFrame : public CUiFrame {
public:
    // The count text exists only with its style bit, so Set and OnLayout test for it. The icon
    // stays hidden until Set knows the element.
    void OnCreate(intptr_t) override {
        const uint32_t style = FrameGetStyle(m_frame);
        if (style & kVnMaterialSlotStyleCount) {
            if (const FrameId t = FrameCreate(m_frame, 0x20300, kVnMaterialSlotChildCount, &CtlTextProc, 0, nullptr))
                FrameSetMouseFlags(t, 0, 0xFFFFFFFFu);
        }
        const CtlImageListImage image{s_elements.Hold(), 0};
        m_holding = true;
        if (const FrameId icon = FrameCreate(m_frame, 0x300, kVnMaterialSlotChildIcon, &CtlImageListProc,
                                             reinterpret_cast<intptr_t>(&image), nullptr)) {
            FrameSetMouseFlags(icon, 0, 0xFFFFFFFFu);
            FrameShow(icon, 0);
        }
        if (style & kVnMaterialSlotStyleTip) FrameSetMouseFlags(m_frame, 16, 16);
    }
    void OnDestroy() override {
        // Released only if OnCreate took a hold; an unmatched release could close the sheet while
        // other slots still draw from it.
        if (m_holding) s_elements.Release();
        m_holding = false;
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float icon = 16.0f;
        if (const FrameId i = FrameGetChild(m_frame, kVnMaterialSlotChildIcon))
            FrameSetRect(i, FramePoint{rec->clientWidth - icon, (rec->clientHeight - icon) / 2}, FrameSize{icon, icon});
        if (const FrameId t = FrameGetChild(m_frame, kVnMaterialSlotChildCount))
            FrameSetRect(t, FramePoint{0, 0}, FrameSize{std::max(0.0f, rec->clientWidth - icon - 2), rec->clientHeight});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kSlotSize, 16.0f};
    }

    // fill.need is the full amount for the chosen quantity and fill.have the player's total. A
    // need of 100 against 60 held shows 100 in the short colour and a tip that names 40 as
    // lacking.
    void Set(const VnMaterialSlotFill& fill) {
        const uint32_t cell = VnElementIconIndex(fill.element);
        if (const FrameId icon = FrameGetChild(m_frame, kVnMaterialSlotChildIcon)) {
            // The list is used without a further Hold because this slot has held the sheet since
            // OnCreate.
            if (cell != kVnElementIconNone) CtlImageListSetImage(icon, s_elements.list, cell);
            FrameShow(icon, cell != kVnElementIconNone ? 1 : 0);
        }
        const bool short_ = fill.have < fill.need;
        if (const FrameId t = FrameGetChild(m_frame, kVnMaterialSlotChildCount)) {
            CtlTextSetText(t, TextEncodeParams(kTextNumber, uint32_t(kTextParamNum1), fill.need, uint32_t(kTextParamEnd)));
            SetColour(t, short_ ? kColourShort : kColourPlain);
        }
        if (FrameGetStyle(m_frame) & kVnMaterialSlotStyleTip) {
            const CodedString name = ItemCliGetElementName(fill.element);
            const std::wstring inner = TextEncodeParams(kTextAmountOf, uint32_t(kTextParamNum1), fill.need,
                                                        uint32_t(kTextParamCoded1), name ? name : TextEncode(kTextNone),
                                                        uint32_t(kTextParamEnd));
            // The amount and name are built first and nested in the tip as a coded parameter. The
            // subtraction runs only in the short case, where the need is the larger number, so it
            // cannot wrap. The size passed on is in bytes and includes the terminating zero.
            const std::wstring tip =
                short_ ? TextEncodeParams(kTextShort, uint32_t(kTextParamCoded1), inner.c_str(), uint32_t(kTextParamNum1),
                                          fill.need - fill.have, uint32_t(kTextParamEnd))
                       : TextEncodeParams(kTextEnough, uint32_t(kTextParamCoded1), inner.c_str(), uint32_t(kTextParamEnd));
            FrameSetTooltip(m_frame, kTipKind, &UiTipTextProc, tip.c_str(), uint32_t((tip.size() + 1) * sizeof(wchar_t)));
            FrameSetTooltipPlacement(m_frame, 10, 3, FramePoint{0, 0});
        }
    }

private:
    bool m_holding = false;
};

// ---- Formula: the material slots of a recipe ----------------------------------------------------

class CVnFormulaFrame : public CUiFrame {
public:
    // Creates the full set of slots once, with the entry's index as child id; Fill then only
    // shows, hides and refills them. The formula's own style bits 0x1000 and 0x2000 turn into the
    // slots' count and tip styles.
    void OnCreate(intptr_t) override {
        const uint32_t own = FrameGetStyle(m_frame);
        uint32_t style = 0x301;
        if (own & 0x1000) style |= kVnMaterialSlotStyleCount;
        if (own & 0x2000) style |= kVnMaterialSlotStyleTip;
        for (uint32_t i = 0; i < kVnCraftMaxEntries; ++i)
            if (const FrameId s = FrameCreate(m_frame, style, i, &VnMaterialSlotProc, 0, nullptr)) FrameShow(s, 0);
    }
    // A null recipe hides all slots. The need is amount x count x multiplier: an amount of 2 at
    // multiplier 5 for 3 products gives 30. Without a cache the player's total is taken as 0.
    void Fill(const VnFormulaFill& fill) {
        m_shown = 0;
        const CVnElementCache* cache = VnElementCacheGet();
        for (uint32_t i = 0; i < kVnCraftMaxEntries; ++i) {
            const FrameId slot = FrameGetChild(m_frame, i);
            if (!slot) continue;
            const bool used = fill.recipe && i < fill.recipe->count;
            FrameShow(slot, used ? 1 : 0);
            if (!used) continue;
            const VnRecipeEntry& e = fill.recipe->entries[i];
            const VnMaterialSlotFill s{e.element, cache ? cache->Total(e.element) : 0,
                                       Sat32(uint64_t(e.amount) * fill.count * fill.multiplier)};
            FrameSend(slot, kVnMaterialSlotMsgSet, reinterpret_cast<intptr_t>(&s), 0);
            ++m_shown;
        }
        // Comes after the loop because OnSizeQuery answers with 40 for each shown slot, and
        // m_shown is final only here.
        FrameInvalidateSize(m_frame);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // One row, right-aligned, vertically centred.
        float x = rec->clientWidth;
        // Walks from the last entry to the first, so the recipe's order reads from left to right:
        // three slots in a width of 200 land at 160, 120 and 80, with entry 0 at 80. Testing the
        // unsigned index before lowering it lets the loop reach 0 and stop there.
        for (uint32_t i = kVnCraftMaxEntries; i-- > 0;) {
            const FrameId slot = FrameGetChild(m_frame, i);
            if (!slot || !FrameIsShown(slot)) continue;
            x -= kSlotSize;
            FrameSetRect(slot, FramePoint{x, (rec->clientHeight - 16.0f) / 2}, FrameSize{kSlotSize, 16.0f});
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kSlotSize * float(m_shown), 16.0f};
    }

private:
    uint32_t m_shown = 0;
};

// ---- Skill-point cost ---------------------------------------------------------------------------

class CVnSkillPointCostFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        if (const FrameId t = FrameCreate(m_frame, 0x20300, kVnSkillPointChildText, &CtlTextProc, 0, nullptr))
            SetColour(t, kColourWhite);
        const CtlImageListImage image{s_pointIcon.Hold(), 0};
        m_holding = true;
        FrameCreate(m_frame, 0x300, kVnSkillPointChildIcon, &CtlImageListProc, reinterpret_cast<intptr_t>(&image), nullptr);
        FrameSetMouseFlags(m_frame, 16, 16);
        FrameSubscribe(m_frame, kUiCharPoints);
    }
    void OnDestroy() override {
        if (m_holding) s_pointIcon.Release();
        m_holding = false;
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        if (const FrameId i = FrameGetChild(m_frame, kVnSkillPointChildIcon))
            FrameSetRect(i, FramePoint{rec->clientWidth - 16.0f, (rec->clientHeight - 16.0f) / 2}, FrameSize{16, 16});
        if (const FrameId t = FrameGetChild(m_frame, kVnSkillPointChildText))
            FrameSetRect(t, FramePoint{0, 0}, FrameSize{std::max(0.0f, rec->clientWidth - 18.0f), rec->clientHeight});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kSlotSize, 16.0f};
    }
    // The cost is stored so that Update can compare it again when the player's points change
    // without a new cost being sent.
    void Set(uint32_t n) {
        m_points = n;
        Update();
    }
    // A cost of 3 with 1 unspent point shows 3 in red and a tip that names 2 as lacking; with 3
    // points or more the number is white.
    void Update() {
        const uint32_t have = UnspentPoints();
        const bool short_ = have < m_points;
        if (const FrameId t = FrameGetChild(m_frame, kVnSkillPointChildText)) {
            CtlTextSetText(t, TextEncodeParams(kTextNumber, uint32_t(kTextParamNum1), m_points, uint32_t(kTextParamEnd)));
            SetColour(t, short_ ? kColourRed : kColourWhite);
        }
        const std::wstring inner =
            TextEncodeParams(kTextAmountOf, uint32_t(kTextParamNum1), m_points, uint32_t(kTextParamCoded1),
                             TextEncode(kTextSkillPoints), uint32_t(kTextParamEnd));
        const std::wstring tip =
            short_ ? TextEncodeParams(kTextShort, uint32_t(kTextParamCoded1), inner.c_str(), uint32_t(kTextParamNum1),
                                      m_points - have, uint32_t(kTextParamEnd))
                   : TextEncodeParams(kTextEnough, uint32_t(kTextParamCoded1), inner.c_str(), uint32_t(kTextParamEnd));
        FrameSetTooltip(m_frame, 0, &UiTipTextProc, tip.c_str(), uint32_t((tip.size() + 1) * sizeof(wchar_t)));
    }

private:
    uint32_t m_points = 0;
    bool m_holding = false;
};

// ---- Product rows and the detail ----------------------------------------------------------------

class CVnCraftItemFrame : public CVnItemFrame {
public:
    // Rows and the detail share this class, but only the detail gets a quantity control and
    // follows the player's gold. The formula's style 0x3300 contains the two bits that give its
    // slots counts and tips. The point cost and the quantity start hidden until Recount knows the
    // item.
    void CreateOwnChildren() override {
        FrameCreate(m_frame, 0x20300, kVnCraftItemChildGold, &GmGoldProc, 0, L"Gold");
        FrameCreate(m_frame, 0x3300, kVnCraftItemChildFormula, &VnFormulaProc, 0, L"Formula");
        if (const FrameId p = FrameCreate(m_frame, 0x301, kVnCraftItemChildSkillPoint, &VnSkillPointCostProc, 0, L"SkillPoint"))
            FrameShow(p, 0);
        if (IsDetail()) {
            if (const FrameId q = FrameCreate(m_frame, 0x301, kVnCraftItemChildQuantity, &VnQuantityProc, 0, L"QuantityEdit"))
                FrameShow(q, 0);
            FrameSubscribe(m_frame, kUiItemGold);
        }
        FrameSubscribe(m_frame, kUiCharPoints);
    }

    // The recipe is read only for a new item because it belongs to the item's definition, while
    // the count also depends on what the player holds and is taken each time.
    void Refresh(bool newItem) override {
        CVnItemFrame::Refresh(newItem);
        if (!m_item) return;
        if (newItem) ReadRecipe();
        Recount(newItem);
    }

    // The quantity is answered both through lparam and as the result. An element message leads to
    // a recount only if the recipe uses that element, which spares the other rows when one stack
    // changes. Forget marks the recipe as unusable and still goes on to the base class.
    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) override {
        if (code == kVnItemMsgQuantity) {
            const uint32_t q = Quantity();
            if (lparam) *reinterpret_cast<uint32_t*>(lparam) = q;
            return intptr_t(q);
        }
        if (code == kVnCraftItemMsgElement) {
            if (m_item && UsesElement(uint32_t(wparam))) Recount(false);
            return 0;
        }
        if (code == kVnItemMsgForget) m_recipeOk = false;
        return CVnItemFrame::Control(code, wparam, lparam);
    }

    void OnNotice(uint32_t code, intptr_t wparam) override {
        if (code == kUiItemGold) {
            if (m_item && IsDetail()) Recount(false);
            return;
        }
        if (code == kUiCharPoints) {
            if (m_item && uint32_t(wparam) == kPointsUnspent) Recount(false);
            return;
        }
        CVnItemFrame::OnNotice(code, wparam);
    }

    // A new quantity changes the costs shown but not how many can be made, so the costs are
    // refreshed without a recount.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kVnCraftItemChildQuantity || n->code != kVnQuantityNotifyChanged) return;
        ShowCosts(Quantity());
        n->result = 1;
    }

    // Works leftwards from the right edge: the formula, then the point cost if shown, and the name
    // gets what remains after the image column. At width 400 with three slots and a point cost,
    // the formula starts at 280, the points at 240, and the name is 240 - 80 - 20 = 140 wide.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        float right = w;
        const FrameSize formula = Natural(kVnCraftItemChildFormula);
        Place(kVnCraftItemChildFormula, right - formula.w, 0, formula.w, 20);
        right -= formula.w;
        if (const FrameId p = Child(kVnCraftItemChildSkillPoint); p && FrameIsShown(p)) {
            Place(kVnCraftItemChildSkillPoint, right - kSlotSize, 0, kSlotSize, 20);
            right -= kSlotSize;
        }
        Place(kVnCraftItemChildGold, w - 120, 22, 120, 18);
        Place(kVnItemChildImage, 0, 0, std::min(kImageColumn, h), std::min(kImageColumn, h));
        Place(kVnItemChildSelection, 0, 0, w, h);
        Place(kVnItemChildName, kImageColumn, 0, std::max(0.0f, right - kImageColumn - kMargin), 40);
        if (IsDetail()) {
            Place(kVnCraftItemChildQuantity, kImageColumn, h - 24, 140, 22);
            Place(kVnItemChildDesc, kImageColumn, 44, std::max(0.0f, w - kImageColumn), std::max(0.0f, h - 72));
        }
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        if (IsDetail()) {
            *q->answer = FrameSize{q->availableWidth, kDetailHeight};
            return;
        }
        // Takes off the same widths as OnLayout, so that the name's height is measured at the
        // width it is drawn with. The floor of 1 keeps a narrow window from asking for a negative
        // width, and a row is at least 48 high.
        float used = kImageColumn + kMargin + Natural(kVnCraftItemChildFormula).w;
        if (const FrameId p = Child(kVnCraftItemChildSkillPoint); p && FrameIsShown(p)) used += kSlotSize;
        const FrameId name = Child(kVnItemChildName);
        const float nameHeight =
            name ? FrameCalcSize(name, FrameSize{std::max(1.0f, q->availableWidth - used), 1000.0f}).h : 0.0f;
        *q->answer = FrameSize{q->availableWidth, std::max(2.0f * 24.0f, nameHeight)};
    }

private:
    VnRecipe m_recipe{};
    bool m_recipeOk = false;
    uint32_t m_multiplier = 0;
    uint32_t m_flags = 0;
    // -1 means not yet reckoned: it equals neither 0 nor 1, so the first Recount counts as a
    // change.
    int m_makeable = -1;

    FrameSize Natural(uint32_t id) const {
        const FrameId f = Child(id);
        return f ? FrameCalcSize(f, FrameSize{400, 100}) : FrameSize{0, 0};
    }
    void Place(uint32_t id, float x, float y, float w, float h) const {
        if (const FrameId f = Child(id)) FrameSetRect(f, FramePoint{x, y}, FrameSize{w, h});
    }

    // An item the service does not know is read as kItemCliDefNone, which VnCraftReadRecipe
    // refuses. After a refusal the recipe is all zero, so ShowCosts sends 0 gold and hides the
    // point cost.
    void ReadRecipe() {
        m_recipe = VnRecipe{};
        const ItemCliLook* look = ItemCliFindItemInfo(m_item);
        m_flags = look ? look->flags : 0;
        m_multiplier = ItemCliGetFormulaMultiplier(m_item);
        m_recipeOk = VnCraftReadRecipe(ItemCliItemExists(m_item) ? ItemCliGetItemDefIndex(m_item) : kItemCliDefNone, &m_recipe);
        if (!m_recipeOk) m_recipe = VnRecipe{};
    }

    // kVnElementAny counts as used by every recipe, even one without entries, and so forces a
    // recount.
    bool UsesElement(uint32_t element) const {
        if (element == kVnElementAny) return true;
        for (uint32_t i = 0; i < m_recipe.count; ++i)
            if (m_recipe.entries[i].element == element) return true;
        return false;
    }

    // Rows have no quantity control and count as one product; a control that reads 0 is taken as
    // one as well.
    uint32_t Quantity() const {
        const FrameId q = Child(kVnCraftItemChildQuantity);
        const uint32_t v = q ? VnQuantityGet(q) : 1;
        return v ? v : 1;
    }

    // A recipe that could not be read gives 0 before anything is looked up. If the shared cache
    // does not exist, a local empty one takes its place, because CacheTotal uses its context
    // without a test for null.
    uint32_t Count() const {
        if (!m_recipeOk) return 0;
        const CVnElementCache* cache = VnElementCacheGet();
        CVnElementCache empty;
        const uint32_t def = ItemCliGetItemDefIndex(m_item);
        const uint32_t max = VnCraftMaxCount(def, m_recipe, m_multiplier, ItemCliGetGold(), UnspentPoints(), &CacheTotal,
                                             cache ? cache : &empty);
        return VnCraftShownCount(max, m_flags);
    }

    // The maximum goes to the control before the quantity is reset, and the costs come last
    // because they read the quantity back from the control. The maximum sent is at least 1 even
    // when nothing can be made. The control shows only from a count of 2 on, where there is
    // something to choose.
    void Recount(bool newItem) {
        const uint32_t f = Count();
        if (const FrameId q = Child(kVnCraftItemChildQuantity)) {
            FrameSend(q, kVnQuantityMsgSetMaximum, intptr_t(f ? f : 1), 0);
            if (newItem) VnQuantitySet(q, 1);
            FrameShow(q, f > 1 ? 1 : 0);
        }
        ShowCosts(Quantity());
        const int makeable = f > 0 ? 1 : 0;
        // The image is redrawn, and the page told by the detail, only when the answer flips or the
        // item is new; going from 5 makeable to 4 does neither.
        if (newItem || makeable != m_makeable) {
            m_makeable = makeable;
            if (const FrameId image = Child(kVnItemChildImage)) FrameInvalidate(image);
            if (IsDetail()) FrameNotify(m_frame, kVnCraftNotifyMakeable, makeable, 0);
        }
    }

    // Gold and points are charged per product, so 3 products at 200 gold show 600; only the
    // materials are scaled by the multiplier. VnCraftMaxCount and VnCraftGatherMaterials follow
    // the same rule, and the three have to change together.
    void ShowCosts(uint32_t n) {
        if (const FrameId gold = Child(kVnCraftItemChildGold))
            FrameSend(gold, kGmGoldMsgSetAmount, intptr_t(Sat32(uint64_t(n) * m_recipe.gold)), 0);
        if (const FrameId p = Child(kVnCraftItemChildSkillPoint)) {
            FrameShow(p, m_recipe.points ? 1 : 0);
            if (m_recipe.points) FrameSend(p, kVnSkillPointMsgSet, intptr_t(Sat32(uint64_t(n) * m_recipe.points)), 0);
        }
        if (const FrameId formula = Child(kVnCraftItemChildFormula)) {
            const VnFormulaFill fill{m_recipeOk ? &m_recipe : nullptr, m_multiplier, n};
            FrameSend(formula, kVnFormulaMsgFill, reinterpret_cast<intptr_t>(&fill), 0);
        }
    }
};

// ---- The page -----------------------------------------------------------------------------------

// The row's creation record: the item first, as the item control reads it.
struct RowArg {
    uint32_t item;
};

class CVnCraftFrame : public CUiFrame {
public:
    // The cache is acquired before the children are created because the item controls take their
    // totals from it. The rows come last, so that a selection notice from the list finds the
    // detail and the button in place.
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnCraftRecord* const*>(argument) : nullptr;
        ED_ASSERT(record != nullptr && record->head.kind == kVnPageCraft, kSource, 10);
        FrameSubscribe(m_frame, kUiCharDialogPair);
        FrameSubscribe(m_frame, kUiCharVendorValue);
        FrameSubscribe(m_frame, kUiItemPlaced);
        FrameSubscribe(m_frame, kUiItemRemoved);
        FrameSubscribe(m_frame, kUiItemChanged);
        m_cache = VnElementCacheAcquire();
        if (const FrameId help = FrameCreate(m_frame, 0x40000, kVnCraftChildHelp, &CtlTextProc, 0, L"TxtHelp"))
            CtlTextSetText(help, TextEncode(kTextHelp));
        FrameCreate(m_frame, kGmGoldShowCarried | kGmGoldNoDrag, kVnCraftChildGold, &GmGoldProc, 0, L"GoldInv");
        if (const FrameId text = FrameCreate(m_frame, 0x10000, kVnCraftChildGoldText, &CtlTextProc, 0, L"TxtGold")) {
            CtlTextSetText(text, TextEncode(kTextGold));
            SetColour(text, kColourGoldText);
        }
        const CtlFrameDef content{kCtlFrameListStyleSelectNext | kCtlFrameListStyleSelectFirst, &CtlFrameListSelProc, 0};
        FrameCreate(m_frame, 0x20000, kVnCraftChildList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), L"ListItems");
        if (const FrameId detail = FrameCreate(m_frame, 0x1001, kVnCraftChildDetail, &VnCraftItemProc, 0, L"Detail"))
            FrameShow(detail, 0);
        if (const FrameId craft = FrameCreate(m_frame, 0x20002, kVnCraftChildBtnCraft, &UiCtlBtnProc,
                                              reinterpret_cast<intptr_t>(TextEncode(kTextCraft)), L"BtnCraft"))
            FrameEnable(craft, 0);
        FrameCreate(m_frame, 0x20000, kVnCraftChildBtnExit, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextExit)),
                    L"BtnExit");
        if (record) AddRows(record);
        FrameSetForm(m_frame, L"VnCraft");
    }

    void OnDestroy() override {
        // Gives back the hold from OnCreate once. With the pointer cleared, OnNotice passes over
        // item notices and Craft does nothing.
        if (m_cache) VnElementCacheRelease();
        m_cache = nullptr;
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnCraftChildBtnCraft:
            if (n->code != 6) return;
            Craft();
            break;
        case kVnCraftChildBtnExit:
            if (n->code != 6) return;
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        case kVnCraftChildList: ListNotice(n); break;
        case kVnCraftChildDetail:
            if (n->code != kVnCraftNotifyMakeable) return;
            // Keeps the detail's latest report, as UpdateButton also runs when only the
            // transaction's state has changed.
            m_makeable = n->wparam != 0;
            UpdateButton();
            break;
        default: return;
        }
        n->result = 1;
    }

    // Placed and removed notices start with the owner and the item, a placed one adding the bag
    // kind; a changed notice starts with the item. The cache is updated before Broadcast, so the
    // recounts that follow read the new totals.
    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        if (code == kUiCharDialogPair || code == kUiCharVendorValue) {
            if (m_transaction.Answer(m_frame, kVnCraftChildError, kVnCraftSoundFile, code, words)) UpdateButton();
            return;
        }
        if (!words || !m_cache) return;
        // Starts out of range. An answer of kVnElementCount or more from the cache means that no
        // control has to recount.
        uint32_t element = kVnElementCount, item = 0;
        if (code == kUiItemPlaced || code == kUiItemRemoved) {
            // Only the player's own inventory: heroes' bags raise the same notices.
            if (!ItemCliHasInventory() || words[0] != ItemCliGetInventoryAgent()) return;
            item = words[1];
            element = code == kUiItemPlaced ? m_cache->ItemAdded(item, words[2]) : m_cache->ItemRemoved(item);
        } else if (code == kUiItemChanged) {
            item = words[0];
            element = m_cache->ItemChanged(item);
        } else {
            return;
        }
        if (element >= kVnElementCount) return;
        Broadcast(element);
    }

private:
    CVnElementCache* m_cache = nullptr;
    VnTransaction m_transaction{kVnPageCraft, false};
    bool m_makeable = false;
    std::vector<uint32_t> m_products;

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    FrameId List() const {
        const FrameId view = Child(kVnCraftChildList);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Goes to the detail and to each row; the receiving control decides through UsesElement
    // whether the change concerns it.
    void Broadcast(uint32_t element) {
        if (const FrameId d = Child(kVnCraftChildDetail)) FrameSend(d, kVnCraftItemMsgElement, intptr_t(element), 0);
        const FrameId list = List();
        for (uint32_t item : m_products)
            if (const FrameId row = list ? FrameGetChild(list, item) : 0) FrameSend(row, kVnCraftItemMsgElement, intptr_t(element), 0);
    }

    // The item id is also the row's child id, by which Broadcast and ListNotice find the row, so a
    // repeated product gets no second row. An id is kept in m_products only if its row was
    // created. The limit counts places in the record, including those left out.
    void AddRows(const VnCraftRecord* record) {
        const FrameId list = List();
        if (!list || !record->items) return;
        if (record->count > kVnCraftMaxProducts)
            LogReport(2, kSource, __LINE__, "craft page lists %u products; the first %u shown", record->count,
                      uint32_t(kVnCraftMaxProducts));
        for (uint32_t i = 0; i < record->count && i < kVnCraftMaxProducts; ++i) {
            const uint32_t item = record->items[i];
            if (!item || !ItemCliFindItemInfo(item)) {
                LogReport(2, kSource, __LINE__, "product %u is not in the item table; row left out", item);
                continue;
            }
            if (std::find(m_products.begin(), m_products.end(), item) != m_products.end()) continue;
            const RowArg arg{item};
            if (CtlFrameListAddFrame(list, 0, item, &VnCraftItemProc, reinterpret_cast<intptr_t>(&arg)))
                m_products.push_back(item);
        }
    }

    // Code 8 carries the id of the row whose item goes to the detail, code 7 empties and hides the
    // detail, and code 6 wraps a notice from a row. A double click crafts only while the button is
    // enabled.
    void ListNotice(const FrameNotifyRecord* n) {
        const FrameId detail = Child(kVnCraftChildDetail);
        if (n->code == 6) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (row && row->code == kVnItemNotifyDoubleClick) {
                if (const FrameId craft = Child(kVnCraftChildBtnCraft); craft && FrameIsEnabled(craft)) Craft();
            }
        } else if (n->code == 7) {
            if (detail) {
                FrameSend(detail, kVnItemMsgForget, 0, 0);
                FrameShow(detail, 0);
            }
            // Cleared here and not by the detail: a control without an item does not recount and
            // so sends no report.
            m_makeable = false;
            UpdateButton();
        } else if (n->code == 8) {
            const FrameId list = List();
            const FrameId row = list ? FrameGetChild(list, uint32_t(n->wparam)) : 0;
            const uint32_t item = row ? VnItemGetItemAlt(row) : 0;
            if (!detail || !item) return;
            // The button is not touched here. Setting an item leads the detail to recount, and its
            // kVnCraftNotifyMakeable notice then updates the button through OnChildNotify.
            FrameSend(detail, kVnItemMsgSetItem, reinterpret_cast<intptr_t>(&item), 0);
            FrameShow(detail, 1);
        }
    }

    void UpdateButton() {
        if (const FrameId craft = Child(kVnCraftChildBtnCraft))
            FrameEnable(craft, m_makeable && !m_transaction.pending ? 1 : 0);
    }

    // Takes the item and quantity from the detail and reads the recipe again, so the request does
    // not rest on what was last drawn. A pending request, a vanished item or an unreadable recipe
    // ends it silently; too many stacks end it with an error box and nothing sent.
    void Craft() {
        if (m_transaction.pending || !m_cache) return;
        const FrameId detail = Child(kVnCraftChildDetail);
        uint32_t item = detail ? VnItemGetItem(detail) : 0;
        if (!item || !ItemCliItemExists(item)) return;
        uint32_t n = 0;
        FrameSend(detail, kVnItemMsgQuantity, 0, reinterpret_cast<intptr_t>(&n));
        if (!n) n = 1;
        VnRecipe recipe{};
        if (!VnCraftReadRecipe(ItemCliGetItemDefIndex(item), &recipe)) return;
        std::vector<uint32_t> stacks;
        const uint32_t gold = VnCraftGatherMaterials(recipe, ItemCliGetFormulaMultiplier(item), n, *m_cache, &stacks);
        if (stacks.size() > kVnCraftMaxStacks) {
            VnShowError(m_frame, kVnCraftChildError, kTextTooManyStacks);
            return;
        }
        // The stacks go by id with a null in place of quantities, and the other side names one
        // product with its quantity n. The button is updated afterwards because it depends on the
        // pending flag.
        m_transaction.Sent(m_frame, kVnCraftChildError,
                           CharCliTransact(kVnPageCraft, gold, stacks.empty() ? nullptr : stacks.data(), nullptr,
                                           uint32_t(stacks.size()), 0, &item, &n, 1));
        UpdateButton();
    }
};

} // namespace

// In the definition value1 is the gold, value2 the points and value3 the number of entries, whose
// words lie in `more`. Each failure leaves *out all zero, so no half-read recipe reaches a caller.
bool VnCraftReadRecipe(uint32_t def, VnRecipe* out) {
    *out = VnRecipe{};
    const ConstItemDefRow* row = def == kItemCliDefNone ? nullptr : ItemCliFindDefinition(def);
    if (!row) {
        if (FirstReport(def, kReportNone))
            LogReport(2, kSource, __LINE__, "product definition %u has no recipe; not makeable", def);
        return false;
    }
    // Only whole entries count as held. The declared number has to fit both these and the recipe's
    // fixed array; otherwise the loop below would read past the definition or write past
    // `entries`.
    const uint32_t held = row->more.ids ? row->more.count / kItemCliRecipeEntryWords : 0;
    if (row->value3 > held || row->value3 > kVnCraftMaxEntries) {
        if (FirstReport(def, kReportEntries))
            LogReport(2, kSource, __LINE__, "recipe %u has %u entries, its definition holds %u; not makeable", def,
                      row->value3, held);
        return false;
    }
    out->gold = row->value1;
    out->points = row->value2;
    out->count = row->value3;
    for (uint32_t i = 0; i < out->count; ++i) {
        const uint32_t* w = row->more.ids + i * kItemCliRecipeEntryWords;
        if (w[0] >= kVnElementCount) {
            if (FirstReport(def, kReportElement))
                LogReport(2, kSource, __LINE__, "recipe %u names element %u; not makeable", def, w[0]);
            *out = VnRecipe{};
            return false;
        }
        out->entries[i] = VnRecipeEntry{w[0], w[1]};
    }
    return true;
}

// Takes the smallest of the limits. With 1000 gold at 200 each (5), 3 points at 1 each (3) and 120
// of a material at 10 x multiplier 5 each (2), the result is 2. A cost of 0 sets no limit, which
// also avoids dividing by it. `def` serves only the log.
uint32_t VnCraftMaxCount(uint32_t def, const VnRecipe& recipe, uint32_t multiplier, uint32_t gold, uint32_t points,
                         VnElementTotal total, const void* context) {
    uint32_t count = kVnCraftUnbounded;
    if (recipe.gold) count = std::min(count, gold / recipe.gold);
    if (recipe.points) count = std::min(count, points / recipe.points);
    for (uint32_t i = 0; i < recipe.count && i < kVnCraftMaxEntries; ++i) {
        const uint64_t per = uint64_t(recipe.entries[i].amount) * multiplier;
        if (per == 0) {
            if (FirstReport(def, kReportZero))
                LogReport(2, kSource, __LINE__, "recipe %u entry %u needs nothing (amount %u, multiplier %u); skipped", def,
                          i, recipe.entries[i].amount, multiplier);
            continue;
        }
        // Compared in 64 bits; the smaller value cannot exceed the old count, so it fits 32 bits
        // again.
        count = std::min<uint64_t>(count, uint64_t(total(context, recipe.entries[i].element)) / per);
    }
    return count;
}

uint32_t VnCraftShownCount(uint32_t count, uint32_t flags) {
    if (flags & kFlagOneAtATime) return 1;
    // A count of 37 stays 37 for a stackable product and becomes 10 for another. The cap also
    // gives a recipe without limits a number that can be offered.
    return std::min(count, (flags & kFlagStackable) ? kMaxStackable : kMaxSingle);
}

// Appends stack ids in the order of the recipe's entries and leaves it to the caller to compare
// their number with what a request may carry. The return value is the gold for n products, capped
// at 32 bits.
uint32_t VnCraftGatherMaterials(const VnRecipe& recipe, uint32_t multiplier, uint32_t n, const CVnElementCache& cache,
                                std::vector<uint32_t>* stacks) {
    for (uint32_t i = 0; i < recipe.count && i < kVnCraftMaxEntries; ++i) {
        const uint64_t need = uint64_t(recipe.entries[i].amount) * n * multiplier;
        if (need == 0) continue;
        uint64_t sum = 0;
        cache.ForEach(recipe.entries[i].element, [&](uint32_t item, uint32_t quantity) {
            stacks->push_back(item);
            sum += quantity;
            // Asks for another stack only while the need is not covered: 300 out of stacks of 250
            // takes two of them, 500 in all. Whole stacks are named, so the sum may exceed the
            // need.
            return sum < need;
        });
    }
    return Sat32(uint64_t(n) * recipe.gold);
}

// Elements 38 and 40 trade places on the icon sheet; the others sit at their own index, so 39
// gives 39. From kVnElementCount on there is no icon, and the slot hides its image.
uint32_t VnElementIconIndex(uint32_t element) {
    if (element == 38) return 40;
    if (element == 40) return 38;
    return element < kVnElementCount ? element : kVnElementIconNone;
}

// A count of 0 without a list passes. Unknown products are no reason to refuse here, as AddRows
// leaves them out one by one and keeps the rest of the page.
bool VnCraftAcceptRecord(const VnPageRecord* record) {
    const auto* r = reinterpret_cast<const VnCraftRecord*>(record);
    if (!r) return false;
    if (r->count && !r->items) {
        LogReport(2, kSource, __LINE__, "craft page with %u products and no list refused", r->count);
        return false;
    }
    return true;
}

// The codes tested here have to match those OnCreate subscribes to; a code missing from the test
// would go to the shared procedure and not to OnNotice.
intptr_t VnCraftProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if ((msg->code == kUiCharDialogPair || msg->code == kUiCharVendorValue || msg->code == kUiItemPlaced ||
         msg->code == kUiItemRemoved || msg->code == kUiItemChanged) &&
        msg->instance && *msg->instance) {
        UiCtlInstanceGetHandler<CVnCraftFrame>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CVnCraftFrame>(msg, wparam, lparam);
}

intptr_t VnCraftItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return VnItemDispatch<CVnCraftItemFrame>(msg, wparam, lparam);
}

// wparam is the address of a fill that the sender keeps on its stack, so it is read during the
// call and not kept. A null address is taken as handled without effect.
intptr_t VnFormulaProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kVnFormulaMsgFill && msg->instance && *msg->instance) {
        if (wparam) UiCtlInstanceGetHandler<CVnFormulaFrame>(msg)->Fill(*reinterpret_cast<const VnFormulaFill*>(wparam));
        return 0;
    }
    return UiCtlInstanceProc<CVnFormulaFrame>(msg, wparam, lparam);
}

intptr_t VnMaterialSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kVnMaterialSlotMsgSet && msg->instance && *msg->instance) {
        if (wparam) UiCtlInstanceGetHandler<CVnMaterialSlotFrame>(msg)->Set(*reinterpret_cast<const VnMaterialSlotFill*>(wparam));
        return 0;
    }
    return UiCtlInstanceProc<CVnMaterialSlotFrame>(msg, wparam, lparam);
}

// The set message carries the cost itself in wparam, not an address, so 0 is a valid value here. A
// points notice refreshes the control only for the unspent kind.
intptr_t VnSkillPointCostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->instance && *msg->instance) {
        if (msg->code == kVnSkillPointMsgSet) {
            UiCtlInstanceGetHandler<CVnSkillPointCostFrame>(msg)->Set(uint32_t(wparam));
            return 0;
        }
        if (msg->code == kUiCharPoints) {
            if (uint32_t(wparam) == kPointsUnspent)
                UiCtlInstanceGetHandler<CVnSkillPointCostFrame>(msg)->Update();
            return 0;
        }
    }
    return UiCtlInstanceProc<CVnSkillPointCostFrame>(msg, wparam, lparam);
}
