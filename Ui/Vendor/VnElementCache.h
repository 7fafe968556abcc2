// VnElementCache: the player's crafting materials grouped by element, for the Craft page. One
// list per element kind (0 to 40) keeps its stacks ordered by quantity, smallest first (a stack
// goes after stacks of equal quantity), with the element's total kept beside it, so that every
// product row reckons how often it can be made without walking the inventory. Nodes live in
// one array (node 0 is a dummy; index 0 ends a list) and are recycled through a free list.
//
// The client holds one cache while a Craft page exists (VnElementCacheAcquire / Release):
// built from the carried bags when the first page is created, kept up to date from the item
// notifications, freed with the last page.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

enum : uint32_t {
    kVnElementCount = 41,
    kVnElementAny = 41, // "any element changed" in the rows' refresh message
    kVnElementInventoryMax = 54,
};

class CVnElementCache {
public:
    CVnElementCache();

    void Clear();
    // Files a stack of `element` (0 to 40); false for an element out of range or an item
    // already filed.
    bool Insert(uint32_t item, uint32_t element, uint32_t quantity);
    // Takes a stack out; the element it was filed under, or kVnElementCount when not filed.
    uint32_t Erase(uint32_t item);
    // Files a stack again after its quantity changed; its element, or kVnElementCount when the
    // item is not filed or its quantity is unchanged.
    uint32_t Refile(uint32_t item, uint32_t quantity);

    uint32_t Total(uint32_t element) const;
    // The stacks of an element, smallest first.
    std::vector<uint32_t> Items(uint32_t element) const;
    // Calls `f(item, quantity)` for each stack of the element, smallest first, until it returns
    // false.
    template <class F>
    void ForEach(uint32_t element, F f) const {
        if (element >= kVnElementCount) return;
        for (uint32_t n = m_heads[element].first; n; n = m_nodes[n].next)
            if (!f(m_nodes[n].item, m_nodes[n].quantity)) return;
    }
    bool Holds(uint32_t item) const { return Find(item, nullptr, nullptr); }
    uint32_t NodeCapacity() const { return uint32_t(m_nodes.size()); }

    // With the item service: a carried material of the player's inventory files itself.
    void Build();
    // 0x100000EB / 0x100000EE / 0x10000103: the element whose stacks changed, or kVnElementCount.
    uint32_t ItemAdded(uint32_t item, uint32_t bagKind);
    uint32_t ItemRemoved(uint32_t item);
    uint32_t ItemChanged(uint32_t item);

private:
    struct Head {
        uint32_t total;
        uint32_t first;
    };
    struct Node {
        uint32_t item;
        uint32_t quantity;
        uint32_t next;
        uint32_t element;
    };

    Head m_heads[kVnElementCount];
    std::vector<Node> m_nodes;
    std::vector<uint32_t> m_free;

    bool Find(uint32_t item, uint32_t* node, uint32_t* previous) const;
    void Link(uint32_t node);
    void Unlink(uint32_t node, uint32_t previous);
};

// The client's one cache: created (and built) by the first holder, freed by the last.
CVnElementCache* VnElementCacheAcquire();
void VnElementCacheRelease();
CVnElementCache* VnElementCacheGet(); // null while no Craft page exists
