// BTree: an in-memory B-tree of order 16 over fixed-size items in a caller-defined order.
//
// Items are copied into the tree's own item pool; nodes hold 8 to 16 item pointers (the
// root fewer). Searches may use another comparison than the tree's own; an iterator walks
// from the largest item to the smallest, and no insert, remove or clear may happen while
// one is active (assertions under source "BTree"). No lock: a tree belongs to its owner.
#pragma once

#include "Base/rtl/Pool.h"

#include <cstdint>

// Negative, zero or positive as key orders before, with or after item. The tree's own
// calls pass user 0.
using BTreeCompare = int (*)(const void* key, const void* item, uintptr_t user);

struct BTreeNode {
    uint32_t count;         // items, 1 to 16 (0 only while changing)
    BTreeNode* child[17];   // all null in a leaf
    void* item[17];         // items 1 to 16; item[0] is unused
};

class BTree {
public:
    static constexpr uint32_t kMaxItems = 16;
    static constexpr uint32_t kMinItems = 8;

    BTree() = default;
    BTree(BTreeCompare compare, uint32_t itemSize) { Init(compare, itemSize); }
    BTree(const BTree&) = delete;
    BTree& operator=(const BTree&) = delete;
    ~BTree() { Destroy(); }

    void Init(BTreeCompare compare, uint32_t itemSize);
    // Copies itemSize bytes into a new pooled item and inserts it (equal items are all kept).
    void Insert(const void* item);
    // Removes one item equal to the key; 1 when one was removed.
    uint32_t Remove(const void* key);
    // The first equal item met on the way down, by the given comparison and user word.
    void* Find(const void* key, BTreeCompare compare, uintptr_t user) const;
    void* Find(const void* key) const { return Find(key, m_compare, 0); }
    // The smallest item that does not order before the key (null when every item does).
    void* LowerBound(const void* key, BTreeCompare compare, uintptr_t user) const;
    void* LowerBound(const void* key) const { return LowerBound(key, m_compare, 0); }
    // The largest item that orders before the key (null when none does).
    void* Below(const void* key, BTreeCompare compare, uintptr_t user) const;
    void* Below(const void* key) const { return Below(key, m_compare, 0); }
    // The smallest and the largest item (null for an empty tree).
    void* First() const;
    void* Last() const;
    void Clear();
    void Destroy() { Clear(); }

    const BTreeNode* Root() const { return m_root; }
    uint32_t ActiveIterators() const { return m_iterators; }

private:
    friend struct BTreeIterator;

    uint32_t SearchNode(const void* key, const BTreeNode* node, BTreeCompare compare, uintptr_t user,
                        bool* found) const;
    bool PushDown(void* item, BTreeNode* node, void** up, BTreeNode** upRight);
    static void PushIn(void* item, BTreeNode* right, BTreeNode* node, uint32_t p);
    BTreeNode* Split(void* item, BTreeNode* right, BTreeNode* node, uint32_t p, void** up);
    void* RecDelete(const void* key, BTreeNode* node);
    static void RemoveAt(BTreeNode* node, uint32_t p);
    static void Successor(BTreeNode* node, uint32_t p);
    void Restore(BTreeNode* node, uint32_t p);
    static void MoveRight(BTreeNode* node, uint32_t q);
    static void MoveLeft(BTreeNode* node, uint32_t q);
    void Combine(BTreeNode* node, uint32_t q);
    BTreeNode* NewNode();
    void FreeNodes(BTreeNode* node);

    BTreeNode* m_root = nullptr;
    BTreeCompare m_compare = nullptr;
    Pool m_items; // item blocks, tagged "BTreeSpare"
    uint32_t m_itemSize = 0;
    uint32_t m_iterators = 0;
};

// Walks a tree from its largest item to its smallest.
struct BTreeIterator {
    static constexpr uint32_t kFrames = 16; // a tree of 16 levels holds over 10^15 items

    struct Frame {
        BTreeNode* node;
        uint32_t index;
    };

    uint32_t state = 0;
    BTree* tree = nullptr;
    uint32_t top = 0;
    Frame stack[kFrames] = {};

    BTreeIterator() = default;
    BTreeIterator(const BTreeIterator&) = delete;
    BTreeIterator& operator=(const BTreeIterator&) = delete;
    ~BTreeIterator() { End(); }

    void Init();
    // Ends any previous walk; the largest item, or null for an empty tree (then idle).
    void* Begin(BTree* t);
    // The next smaller item, or null after the smallest (the walk then ends).
    void* Next();
    void End();

private:
    void PushRightPath(BTreeNode* node);
    void* Step();
};
