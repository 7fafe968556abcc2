// VnCollect: see VnCollect.h.
#include "Ui/Vendor/VnCollect.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Vendor/VnPageKit.h"

#include <algorithm>

namespace {

// Runs the exchange from creation to request. OnCreate builds the controls, fills the reward list
// and takes stock of the player's bags; item notices then keep m_matching current, and each change
// to it goes through UpdateShortfall to UpdateAccept. The chosen reward is kept in the detail
// control, not in the page. Accept plans the give with VnCollectPlanGive and hands the request to
// m_transaction, whose pending flag holds back a second one until OnNotice passes on the answer.
const char kSource[] = "VnCollect";

constexpr uint32_t kItemIconReady = 0x10000171; // {item}: an item's icon is ready
constexpr TextId kTextNumber = 4, kTextShortfall = 969, kTextAccept = 970, kTextTake = 971, kTextExit = 967;
constexpr float kBand = 48.0f, kButtonWidth = 100.0f, kButtonHeight = 24.0f, kDetailHeight = 104.0f, kListMin = 90.0f;
constexpr float kShortfallHeight = 20.0f;
constexpr float kPageWidth = 380.0f; // the page's own width, within what the window offers

// The key an item is matched by, with the flagged form or the plain one.
bool KeyOf(uint32_t item, bool marked, uint32_t* key) {
    *key = 0;
    return (marked ? ItemCliGetKindCodeMarked(item, key) : ItemCliGetKindCode(item, key)) != 0;
}

class CVnCollectFrame : public CUiFrame {
public:
    // The argument is the address of a record pointer, hence the double indirection. The order at
    // the end matters: AddRewards needs the list, Rebuild needs the sample's key, and
    // UpdateShortfall needs the matching items and the accept button.
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnCollectRecord* const*>(argument) : nullptr;
        ED_ASSERT(record != nullptr && record->head.kind == kVnPageCollect, kSource, 10);
        if (!record) return;
        m_sample = record->sample;
        if (m_sample && ItemCliItemExists(m_sample)) {
            // The sample's own stack size is the requirement: a sample of quantity 5 asks for five
            // matching items. Without a sample this stays 0, which UpdateShortfall counts as met.
            m_required = ItemCliGetQuantity(m_sample);
            const ItemCliLook* look = ItemCliFindItemInfo(m_sample);
            m_marked = look && (look->flags & kVnCollectFlagKeyMarked) != 0;
            if (!KeyOf(m_sample, m_marked, &m_key))
                LogReport(2, kSource, __LINE__, "collector's sample %u has no kind key; nothing matches", m_sample);
            const GmCtlItemImageCreate image{2, 0, m_sample, 0};
            FrameCreate(m_frame, 0x100, kVnCollectChildSample, &GmCtlItemImageProc, reinterpret_cast<intptr_t>(&image), nullptr);
            if (const FrameId t = FrameCreate(m_frame, 0x28100, kVnCollectChildRequired, &CtlTextProc, 0, nullptr)) {
                FrameSetTextStyle(t, 9);
                CtlTextSetText(t, TextEncodeParams(kTextNumber, uint32_t(kTextParamNum1), m_required, uint32_t(kTextParamEnd)));
            }
            if (const FrameId t = FrameCreate(m_frame, 0x18100, kVnCollectChildShortfall, &CtlTextProc, 0, nullptr)) {
                FrameSetTextStyle(t, 2);
                FrameShow(t, 0);
            }
        } else {
            m_sample = 0;
        }
        if (const FrameId words = FrameCreate(m_frame, 0x100, kVnCollectChildWords, &CtlTextMlProc, 0, nullptr))
            CtlTextMlSetText(words, record->words ? record->words : L"");
        if (const FrameId accept = FrameCreate(m_frame, 0x20100, kVnCollectChildBtnAccept, &UiCtlBtnProc,
                                               reinterpret_cast<intptr_t>(TextEncode(m_sample ? kTextAccept : kTextTake)),
                                               nullptr))
            FrameEnable(accept, 0);
        FrameCreate(m_frame, 0x20100, kVnCollectChildBtnExit, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextExit)),
                    nullptr);
        FrameCreate(m_frame, 0x3100, kVnCollectChildDetail, &VnItemProc, 0, nullptr);
        const CtlFrameDef content{0x18100, &CtlFrameListSelProc, 0};
        FrameCreate(m_frame, 0x20100, kVnCollectChildList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        AddRewards(record);
        Rebuild();
        UpdateShortfall();
        FrameSubscribe(m_frame, kUiCharDialogPair);
        FrameSubscribe(m_frame, kUiCharVendorValue);
        // Without a sample nothing in the bags matters, so the item notices are not subscribed to.
        if (m_sample) {
            FrameSubscribe(m_frame, kUiItemPlaced);
            FrameSubscribe(m_frame, kUiItemRemoved);
            FrameSubscribe(m_frame, kUiItemChanged);
            FrameSubscribe(m_frame, kItemIconReady);
        }
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnCollectChildList: ListNotice(n); break;
        case kVnCollectChildBtnAccept:
            if (n->code != 6) return;
            Accept();
            break;
        case kVnCollectChildBtnExit:
            if (n->code != 6) return;
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        default: return;
        }
        n->result = 1;
    }

    // Stacks from both ends: the band and the shortfall line move `top` down, the buttons and the
    // detail move `bottom` up, and the list gets what is left. A missing child takes no room: the
    // words start at x = 0 without a sample and at 52 + 44 = 96 with one.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        float x = 0;
        if (const FrameId s = Child(kVnCollectChildSample)) {
            FrameSetRect(s, FramePoint{0, 0}, FrameSize{kBand, kBand});
            x = kBand + 4;
        }
        if (const FrameId r = Child(kVnCollectChildRequired)) {
            FrameSetRect(r, FramePoint{x, 0}, FrameSize{40, kBand});
            x += 44;
        }
        if (const FrameId words = Child(kVnCollectChildWords))
            FrameSetRect(words, FramePoint{x, 0}, FrameSize{std::max(0.0f, w - x), kBand});
        float top = kBand;
        if (const FrameId s = Child(kVnCollectChildShortfall); s && FrameIsShown(s)) {
            FrameSetRect(s, FramePoint{0, top}, FrameSize{w, kShortfallHeight});
            top += kShortfallHeight;
        }
        const float buttons = h - kButtonHeight;
        if (const FrameId b = Child(kVnCollectChildBtnAccept)) FrameSetRect(b, FramePoint{0, buttons}, FrameSize{kButtonWidth, kButtonHeight});
        if (const FrameId b = Child(kVnCollectChildBtnExit))
            FrameSetRect(b, FramePoint{w - kButtonWidth, buttons}, FrameSize{kButtonWidth, kButtonHeight});
        float bottom = buttons;
        if (const FrameId d = Child(kVnCollectChildDetail)) {
            // The detail gives way before the list drops under 90. With the shortfall line hidden
            // a height of 266 just suffices (266 - 24 - 104 - 48 = 90); at 265 the detail is
            // hidden and the list grows to 193.
            const bool room = bottom - kDetailHeight - top >= kListMin;
            FrameShow(d, room ? 1 : 0);
            if (room) {
                bottom -= kDetailHeight;
                FrameSetRect(d, FramePoint{0, bottom}, FrameSize{w, kDetailHeight});
            }
        }
        if (const FrameId l = Child(kVnCollectChildList))
            FrameSetRect(l, FramePoint{0, top}, FrameSize{w, std::max(0.0f, bottom - top)});
    }

    // The vendor window takes its size from its page: a width of its own (never more than offered)
    // and the height of what OnLayout stacks: the band, the shortfall line while it shows, the
    // shortest reward list that keeps the chosen reward's detail shown, the detail and the
    // buttons (the list scrolls through the rest).
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float w = vnkit::PageWidth(*q, kPageWidth);
        const FrameId s = Child(kVnCollectChildShortfall);
        const float shortfall = s && FrameIsShown(s) ? kShortfallHeight : 0.0f;
        *q->answer = FrameSize{w, kBand + shortfall + kListMin + kDetailHeight + kButtonHeight};
    }

    // Called from VnCollectProc for the codes OnCreate subscribes to. A placed notice carries the
    // owner, the item and the bag kind, a removed one the owner and the item, a changed one the
    // item first. The two character notices belong to the transaction and are handled before the
    // test for a sample.
    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        if (code == kUiCharDialogPair || code == kUiCharVendorValue) {
            if (m_transaction.Answer(m_frame, kVnCollectChildError, kVnCollectSoundFile, code, words)) UpdateAccept();
            return;
        }
        if (!words || !m_sample) return;
        switch (code) {
        case kUiItemPlaced:
            // Rebuild applies the same tests of owner, bag kind and key, so the list does not
            // depend on whether an item was there at the start or came later.
            if (!Own(words[0]) || !ItemCliIsCarriedBagKind(words[2]) || !Matches(words[1])) return;
            Insert(words[1]);
            UpdateShortfall();
            break;
        case kUiItemRemoved:
            if (!Own(words[0])) return;
            // Looked up by id alone, because Matches needs an existing item and a removed one may
            // be gone. An id that is not listed changes nothing.
            if (Remove(words[1])) UpdateShortfall();
            break;
        case kUiItemChanged:
            if (std::binary_search(m_matching.begin(), m_matching.end(), words[0])) UpdateShortfall();
            break;
        case kItemIconReady:
            if (words[0] == m_sample)
                if (const FrameId s = Child(kVnCollectChildSample)) FrameInvalidate(s);
            break;
        default: break;
        }
    }

    // Tests and the window test read the matching list.
    const std::vector<uint32_t>& Matching() const { return m_matching; }

private:
    uint32_t m_sample = 0, m_required = 0, m_key = 0;
    // m_met is written only by UpdateShortfall, so code that changes m_matching has to call it
    // before the button is right again.
    bool m_marked = false, m_met = false;
    VnTransaction m_transaction{kVnPageCollect, false};
    std::vector<uint32_t> m_matching; // sorted by item id

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    FrameId List() const {
        const FrameId view = Child(kVnCollectChildList);
        return view ? CtlViewGetContent(view) : 0;
    }
    static bool Own(uint32_t agent) { return ItemCliHasInventory() && agent == ItemCliGetInventoryAgent(); }

    // A key of 0 matches nothing; otherwise a sample whose key lookup failed could be paired with
    // items whose own key is 0.
    bool Matches(uint32_t item) const {
        if (!item || !ItemCliItemExists(item) || !m_key) return false;
        uint32_t key = 0;
        return KeyOf(item, m_marked, &key) && key == m_key;
    }

    // Inserting at the lower bound keeps the list sorted, which Remove and the binary search in
    // OnNotice depend on.
    void Insert(uint32_t item) {
        const auto at = std::lower_bound(m_matching.begin(), m_matching.end(), item);
        if (at != m_matching.end() && *at == item) return; // heard twice: counted once
        m_matching.insert(at, item);
    }
    bool Remove(uint32_t item) {
        const auto at = std::lower_bound(m_matching.begin(), m_matching.end(), item);
        if (at == m_matching.end() || *at != item) return false;
        m_matching.erase(at);
        return true;
    }

    // Runs at creation only; notices carry the list on from there. The loop stops at the buffer's
    // 54 ids even if the reported count is higher.
    void Rebuild() {
        m_matching.clear();
        if (!m_sample || !ItemCliHasInventory()) return;
        uint32_t ids[54] = {};
        uint32_t count = 0;
        ItemCliGetCarriedItemIds(ItemCliGetInventoryAgent(), 54, ids, &count);
        for (uint32_t i = 0; i < count && i < 54; ++i)
            if (ItemCliItemExists(ids[i]) && ItemCliIsCarriedBagKind(ItemCliGetItemBagKind(ids[i])) && Matches(ids[i]))
                Insert(ids[i]);
    }

    // Adds in 64 bits and caps the result: two stacks of 3,000,000,000 give 4,294,967,295 instead
    // of wrapping to 1,705,032,704. Listed items that no longer exist count nothing.
    uint32_t Held() const {
        uint64_t sum = 0;
        for (uint32_t item : m_matching)
            if (ItemCliItemExists(item)) sum += ItemCliGetQuantity(item);
        return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(sum);
    }

    // With 5 required and 3 held the line names 2 and m_met is false; with 7 held the remainder is
    // 0, as the subtraction is skipped where it would wrap.
    void UpdateShortfall() {
        const uint32_t held = Held();
        const uint32_t remaining = held >= m_required ? 0 : m_required - held;
        m_met = remaining == 0;
        if (const FrameId s = Child(kVnCollectChildShortfall)) {
            const bool show = remaining > 0;
            if (show) {
                const CodedString name = ItemCliGetItemName(m_sample, 0, 1);
                CtlTextSetText(s, TextEncodeParams(kTextShortfall, uint32_t(kTextParamNum1), remaining,
                                                   uint32_t(kTextParamCoded1), name ? name : L"", uint32_t(kTextParamEnd)));
            }
            // A new size is asked for only when the line appears or vanishes, since the page is 20
            // taller with it. The line is switched first because OnSizeQuery looks at whether it
            // is shown.
            if ((FrameIsShown(s) != 0) != show) {
                FrameShow(s, show ? 1 : 0);
                FrameInvalidateSize(m_frame);
            }
        }
        UpdateAccept();
    }

    uint32_t Reward() const {
        const FrameId d = Child(kVnCollectChildDetail);
        return d ? VnItemGetItem(d) : 0;
    }

    void UpdateAccept() {
        if (const FrameId b = Child(kVnCollectChildBtnAccept))
            FrameEnable(b, Reward() && m_met && !m_transaction.pending ? 1 : 0);
    }

    // Rows use the item id as their child id, so ListNotice can find a row by it and a repeated
    // reward gets one row. The limit counts places in the record: an entry left out still uses one
    // of the 1024.
    void AddRewards(const VnCollectRecord* record) {
        const FrameId list = List();
        if (!list || !record->rewards) return;
        if (record->count > kVnCollectMaxRewards)
            LogReport(2, kSource, __LINE__, "collector lists %u rewards; the first %u shown", record->count,
                      uint32_t(kVnCollectMaxRewards));
        for (uint32_t i = 0; i < record->count && i < kVnCollectMaxRewards; ++i) {
            const uint32_t item = record->rewards[i];
            if (!item || !ItemCliFindItemInfo(item)) {
                LogReport(2, kSource, __LINE__, "reward %u is not in the item table; left out", item);
                continue;
            }
            const uint32_t arg = item;
            if (!FrameGetChild(list, item)) CtlFrameListAddFrame(list, 0x2000, item, &VnItemProc, reinterpret_cast<intptr_t>(&arg));
        }
    }

    // Code 8 carries a row's id and copies that row's item to the detail, code 7 empties the
    // detail, and code 6 wraps a notice from a row. The button is updated afterwards because
    // Reward reads the detail.
    void ListNotice(const FrameNotifyRecord* n) {
        const FrameId detail = Child(kVnCollectChildDetail);
        if (n->code == 6) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (row && row->code == kVnItemNotifyDoubleClick) {
                // A double click has to pass the same conditions as a press of the button, and the
                // button's enabled state sums them up.
                if (const FrameId b = Child(kVnCollectChildBtnAccept); b && FrameIsEnabled(b)) Accept();
            }
        } else if (n->code == 7) {
            if (detail) FrameSend(detail, kVnItemMsgForget, 0, 0);
        } else if (n->code == 8) {
            const FrameId list = List();
            const FrameId row = list ? FrameGetChild(list, uint32_t(n->wparam)) : 0;
            const uint32_t item = row ? VnItemGetItemAlt(row) : 0;
            if (detail && item) FrameSend(detail, kVnItemMsgSetItem, reinterpret_cast<intptr_t>(&item), 0);
        }
        UpdateAccept();
    }

    // Plans from the quantities as they are now, not as the last UpdateShortfall saw them. If the
    // plan fails, the shortfall is reckoned again so that the page shows what is lacking. Without
    // a sample null lists and a count of 0 are sent.
    void Accept() {
        if (m_transaction.pending) return;
        uint32_t reward = Reward();
        if (!reward) return;
        std::vector<uint32_t> items, quantities;
        if (m_sample) {
            std::vector<VnCollectStack> stacks;
            for (uint32_t item : m_matching)
                if (ItemCliItemExists(item)) stacks.push_back(VnCollectStack{item, ItemCliGetQuantity(item)});
            if (!VnCollectPlanGive(stacks, m_required, &items, &quantities)) {
                LogReport(2, kSource, __LINE__, "collection of %u cannot be given exactly; nothing sent", m_required);
                UpdateShortfall();
                return;
            }
            // A transaction carries at most 16 stacks each way.
            if (items.size() > kVnCollectMaxStacks) {
                LogReport(2, kSource, __LINE__, "collection of %u needs %u stacks; nothing sent", m_required,
                          uint32_t(items.size()));
                VnShowError(m_frame, kVnCollectChildError, VnTransactionErrorText(kVnPageCollect, 0));
                return;
            }
        }
        m_transaction.Sent(m_frame, kVnCollectChildError,
                           CharCliTransact(kVnPageCollect, 0, items.empty() ? nullptr : items.data(),
                                           quantities.empty() ? nullptr : quantities.data(), uint32_t(items.size()), 0,
                                           &reward, nullptr, 1));
        UpdateAccept();
    }
};

} // namespace

// Works on a sorted copy and gathers into local lists, so a failure leaves the caller's lists
// alone; success appends to them. For a need of 10 from stacks of 5, 2 and 9 the order is 2, 5, 9
// and the give is 2, 5 and 3. A need of 0 succeeds with nothing added.
bool VnCollectPlanGive(const std::vector<VnCollectStack>& stacks, uint32_t need, std::vector<uint32_t>* items,
                       std::vector<uint32_t>* quantities) {
    std::vector<VnCollectStack> sorted = stacks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VnCollectStack& a, const VnCollectStack& b) { return a.quantity < b.quantity; });
    std::vector<uint32_t> outItems, outQuantities;
    uint32_t left = need;
    for (const VnCollectStack& s : sorted) {
        if (left == 0) break;
        // An empty stack would add a give of 0 and use up one of the 16 places.
        if (s.quantity == 0) continue;
        const uint32_t give = std::min(s.quantity, left);
        outItems.push_back(s.item);
        outQuantities.push_back(give);
        left -= give;
    }
    if (left != 0) return false;
    items->insert(items->end(), outItems.begin(), outItems.end());
    quantities->insert(quantities->end(), outQuantities.begin(), outQuantities.end());
    return true;
}

// The record's kind is not tested here, so the caller must pass one of the Collect kind. A count
// of 0 without a list is accepted.
bool VnCollectAcceptRecord(const VnPageRecord* record) {
    const auto* r = reinterpret_cast<const VnCollectRecord*>(record);
    if (!r) return false;
    if (r->count && !r->rewards) {
        LogReport(2, kSource, __LINE__, "collector with %u rewards and no list refused", r->count);
        return false;
    }
    // OnCreate treats an unknown sample like none and would offer the rewards for nothing, so such
    // a record is refused beforehand.
    if (r->sample && !ItemCliItemExists(r->sample)) {
        LogReport(2, kSource, __LINE__, "collector's sample %u is not in the item table; page refused", r->sample);
        return false;
    }
    return true;
}

// Notices reach OnNotice only once an instance exists; other messages go to the shared procedure.
// A new subscription in OnCreate needs its code added to this test as well.
intptr_t VnCollectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if ((msg->code == kUiCharDialogPair || msg->code == kUiCharVendorValue || msg->code == kUiItemPlaced ||
         msg->code == kUiItemRemoved || msg->code == kUiItemChanged || msg->code == kItemIconReady) &&
        msg->instance && *msg->instance) {
        UiCtlInstanceGetHandler<CVnCollectFrame>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CVnCollectFrame>(msg, wparam, lparam);
}
