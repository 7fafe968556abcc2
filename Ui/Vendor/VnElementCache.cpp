// VnElementCache: see VnElementCache.h.
#include "Ui/Vendor/VnElementCache.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Item/ItCliApi.h"

#include <memory>

namespace {

// Keeps the carried crafting materials in one sorted linked list per element, with running totals,
// inside a shared cache that counts its holders. Build fills it from the inventory; ItemAdded,
// ItemRemoved and ItemChanged then turn each notification into an insert, erase or refile and
// return the element to refresh. Links are indexes into the node vector, so they survive its
// growth, and 41 stands for no element throughout.
const char kSource[] = "VnElementCache";
constexpr uint32_t kMaterialType = 11;

std::unique_ptr<CVnElementCache> s_cache;
uint32_t s_holders = 0;

// A material lying in one of the player's carried bags, with its element (else 41).
uint32_t CarriedMaterial(uint32_t item) {
    if (!item || !ItemCliItemExists(item)) return kVnElementCount;
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    if (!look || look->type != kMaterialType) return kVnElementCount;
    if (!ItemCliIsCarriedBagKind(ItemCliGetItemBagKind(item))) return kVnElementCount;
    return ItemCliGetElementKind(item);
}

} // namespace

CVnElementCache::CVnElementCache() { Clear(); }

void CVnElementCache::Clear() {
    for (Head& h : m_heads) h = Head{0, 0};
    m_nodes.assign(1, Node{0, 0, 0, kVnElementCount});
    m_free.clear();
}

// Scans the node array and not the lists, because the item's element is not known in advance. Item
// 0 is refused first, since recycled nodes hold 0 and would match. The previous index is 0 when
// the node heads its list.
bool CVnElementCache::Find(uint32_t item, uint32_t* node, uint32_t* previous) const {
    if (!item) return false;
    for (uint32_t n = 1; n < m_nodes.size(); ++n) {
        if (m_nodes[n].item != item) continue;
        if (node) *node = n;
        if (previous) {
            uint32_t p = 0;
            for (uint32_t at = m_heads[m_nodes[n].element].first; at && at != n; at = m_nodes[at].next) p = at;
            *previous = p;
        }
        return true;
    }
    return false;
}

// Example: with 5, 10 and 20 filed, a new 10 passes the 5 and the old 10 and stops before 20,
// giving 5, 10, 10, 20 and a total of 45.
void CVnElementCache::Link(uint32_t node) {
    Node& x = m_nodes[node];
    Head& h = m_heads[x.element];
    uint32_t previous = 0, at = h.first;
    while (at && m_nodes[at].quantity <= x.quantity) {
        previous = at;
        at = m_nodes[at].next;
    }
    x.next = at;
    if (previous) m_nodes[previous].next = node;
    else h.first = node;
    h.total += x.quantity;
}

void CVnElementCache::Unlink(uint32_t node, uint32_t previous) {
    Node& x = m_nodes[node];
    Head& h = m_heads[x.element];
    if (previous) m_nodes[previous].next = x.next;
    else h.first = x.next;
    x.next = 0;
    h.total -= x.quantity;
}

bool CVnElementCache::Insert(uint32_t item, uint32_t element, uint32_t quantity) {
    if (!item || element >= kVnElementCount || Holds(item)) return false;
    uint32_t node;
    if (!m_free.empty()) {
        node = m_free.back();
        m_free.pop_back();
    } else {
        // Growing the vector may move the nodes, so the new one is handled by index until Link
        // takes its references.
        node = uint32_t(m_nodes.size());
        m_nodes.push_back(Node{});
    }
    m_nodes[node] = Node{item, quantity, 0, element};
    Link(node);
    return true;
}

uint32_t CVnElementCache::Erase(uint32_t item) {
    uint32_t node = 0, previous = 0;
    if (!Find(item, &node, &previous)) return kVnElementCount;
    const uint32_t element = m_nodes[node].element;
    Unlink(node, previous);
    m_nodes[node] = Node{0, 0, 0, kVnElementCount};
    m_free.push_back(node);
    return element;
}

uint32_t CVnElementCache::Refile(uint32_t item, uint32_t quantity) {
    uint32_t node = 0, previous = 0;
    if (!Find(item, &node, &previous) || m_nodes[node].quantity == quantity) return kVnElementCount;
    // Unlink subtracts the stored quantity, so the old value must stay until it has run. For a
    // stack going from 10 to 4 in a total of 30, the total drops to 20 and Link raises it to 24.
    Unlink(node, previous);
    m_nodes[node].quantity = quantity;
    Link(node);
    return m_nodes[node].element;
}

uint32_t CVnElementCache::Total(uint32_t element) const { return element < kVnElementCount ? m_heads[element].total : 0; }

std::vector<uint32_t> CVnElementCache::Items(uint32_t element) const {
    std::vector<uint32_t> out;
    ForEach(element, [&](uint32_t item, uint32_t) {
        out.push_back(item);
        return true;
    });
    return out;
}

void CVnElementCache::Build() {
    Clear();
    if (!ItemCliHasInventory()) return;
    uint32_t ids[kVnElementInventoryMax] = {};
    uint32_t count = 0;
    ItemCliGetCarriedItemIds(ItemCliGetInventoryAgent(), kVnElementInventoryMax, ids, &count);
    // The second bound keeps the loop inside the array should the reported count exceed 54.
    for (uint32_t i = 0; i < count && i < kVnElementInventoryMax; ++i) {
        const uint32_t element = CarriedMaterial(ids[i]);
        if (element < kVnElementCount) Insert(ids[i], element, ItemCliGetQuantity(ids[i]));
    }
}

uint32_t CVnElementCache::ItemAdded(uint32_t item, uint32_t bagKind) {
    if (!ItemCliIsCarriedBagKind(bagKind)) return kVnElementCount;
    const uint32_t element = CarriedMaterial(item);
    if (element >= kVnElementCount) return kVnElementCount;
    // The item and element were checked above, so Insert can fail here only because the item is
    // already filed.
    if (!Insert(item, element, ItemCliGetQuantity(item))) {
        // Heard twice: file it again with what it holds now.
        return Refile(item, ItemCliGetQuantity(item));
    }
    return element;
}

uint32_t CVnElementCache::ItemRemoved(uint32_t item) { return Erase(item); }

uint32_t CVnElementCache::ItemChanged(uint32_t item) {
    if (!Holds(item)) return kVnElementCount;
    if (!ItemCliItemExists(item)) {
        LogReport(2, kSource, __LINE__, "filed material %u is gone from the item table", item);
        return Erase(item);
    }
    return Refile(item, ItemCliGetQuantity(item));
}

// Each call needs one matching release. The holders share the same object, so the pointer is dead
// after the last release.
CVnElementCache* VnElementCacheAcquire() {
    if (s_holders++ == 0 || !s_cache) {
        s_cache = std::make_unique<CVnElementCache>();
        s_cache->Build();
    }
    return s_cache.get();
}

void VnElementCacheRelease() {
    // An extra release stops here; decrementing 0 would wrap the unsigned count.
    if (s_holders == 0) return;
    if (--s_holders == 0) s_cache.reset();
}

CVnElementCache* VnElementCacheGet() { return s_cache.get(); }
