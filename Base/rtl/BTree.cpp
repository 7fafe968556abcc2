// BTree: insertion by push-down and split, removal with borrowing and merging, iteration.
#include "Base/rtl/BTree.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "BTree";
// Tags the item copies taken from m_items, while nodes are allocated under kSource.
const char kSpareSource[] = "BTreeSpare";

} // namespace

// A node keeps its items in item[1] to item[count] and its children in child[0] to child[count],
// with child[i] holding what sorts between item i and item i + 1. Init only resets fields and
// frees nothing; Clear is what releases a filled tree.
void BTree::Init(BTreeCompare compare, uint32_t itemSize) {
    m_root = nullptr;
    m_compare = compare;
    m_itemSize = itemSize;
    m_iterators = 0;
}

// Zeroed memory matters: null children are how the other methods recognise a leaf.
BTreeNode* BTree::NewNode() {
    return static_cast<BTreeNode*>(MemAlloc(sizeof(BTreeNode), MemAllocZero, kSource, 0));
}

// Returns the last position whose item is not greater than the key, or 0 if the key sorts before
// all of them; that is also the child to descend into. With items 10, 20, 30 and key 25 it returns
// 2. The node must hold at least one item.
uint32_t BTree::SearchNode(const void* key, const BTreeNode* node, BTreeCompare compare, uintptr_t user,
                           bool* found) const {
    int c = compare(key, node->item[1], user);
    if (c < 0) {
        *found = false;
        return 0;
    }
    uint32_t p = node->count;
    c = compare(key, node->item[p], user);
    while (c < 0 && p > 1) {
        --p;
        c = compare(key, node->item[p], user);
    }
    *found = c == 0;
    return p;
}

// Places item after position p with right as the child following it. The node must have a free
// slot; shifting runs from the top so nothing is overwritten before it is moved.
void BTree::PushIn(void* item, BTreeNode* right, BTreeNode* node, uint32_t p) {
    for (uint32_t i = node->count; i > p; --i) {
        node->item[i + 1] = node->item[i];
        node->child[i + 1] = node->child[i];
    }
    node->item[p + 1] = item;
    node->child[p + 1] = right;
    ++node->count;
}

BTreeNode* BTree::Split(void* item, BTreeNode* right, BTreeNode* node, uint32_t p, void** up) {
    // The split point depends on which half receives the new item. Either way node ends with
    // kMinItems items and fresh with kMaxItems - kMinItems, after one item has gone up.
    const uint32_t m = p <= kMinItems ? kMinItems : kMinItems + 1;
    BTreeNode* fresh = NewNode();
    for (uint32_t i = m + 1; i <= kMaxItems; ++i) {
        fresh->item[i - m] = node->item[i];
        fresh->child[i - m] = node->child[i];
    }
    node->count = m;
    fresh->count = kMaxItems - m;
    if (p <= kMinItems)
        PushIn(item, right, node, p);
    else
        PushIn(item, right, fresh, p - m);
    *up = node->item[node->count];
    // The item going up leaves its right child behind, and that child becomes the leftmost one of
    // fresh. This must be read before the count drops.
    fresh->child[0] = node->child[node->count];
    --node->count;
    return fresh;
}

// Returns true while an item still has to be placed one level up, with *up as the item and
// *upRight as the subtree to its right. A key equal to a stored item descends to its right, so
// duplicates are kept in insertion order.
bool BTree::PushDown(void* item, BTreeNode* node, void** up, BTreeNode** upRight) {
    if (!node) {
        *up = item;
        *upRight = nullptr;
        return true;
    }
    bool found;
    uint32_t p = SearchNode(item, node, m_compare, 0, &found);
    if (!PushDown(item, node->child[p], up, upRight)) return false;
    if (node->count < kMaxItems) {
        PushIn(*up, *upRight, node, p);
        return false;
    }
    *upRight = Split(*up, *upRight, node, p, up);
    return true;
}

void BTree::Insert(const void* item) {
    ED_ASSERT(m_iterators == 0, kSource, 120);
    void* copy = m_items.Alloc(m_itemSize, kSpareSource);
    MemCopy(copy, item, m_itemSize);
    void* up;
    BTreeNode* upRight;
    // The tree gains height only here, at the root, which keeps all leaves at the same depth. An
    // empty tree takes this path too and gets a root with one item and no children.
    if (PushDown(copy, m_root, &up, &upRight)) {
        BTreeNode* root = NewNode();
        root->count = 1;
        root->child[0] = m_root;
        root->item[1] = up;
        root->child[1] = upRight;
        m_root = root;
    }
}

// Drops child p along with item p, so it is used on leaves only.
void BTree::RemoveAt(BTreeNode* node, uint32_t p) {
    for (uint32_t i = p; i < node->count; ++i) {
        node->item[i] = node->item[i + 1];
        node->child[i] = node->child[i + 1];
    }
    --node->count;
}

// Swaps pointers instead of copying contents, so the item to remove can still be found by key
// further down, and other items keep their addresses.
void BTree::Successor(BTreeNode* node, uint32_t p) {
    BTreeNode* leaf = node->child[p];
    while (leaf->child[0]) leaf = leaf->child[0];
    void* t = node->item[p];
    node->item[p] = leaf->item[1];
    leaf->item[1] = t;
}

// Borrows through the parent: the separator q moves down to the front of child q, and the left
// sibling's last item moves up to replace it. That sibling's last child changes sides with it.
void BTree::MoveRight(BTreeNode* node, uint32_t q) {
    BTreeNode* c = node->child[q];
    BTreeNode* l = node->child[q - 1];
    for (uint32_t i = c->count; i >= 1; --i) {
        c->item[i + 1] = c->item[i];
        c->child[i + 1] = c->child[i];
    }
    c->child[1] = c->child[0];
    ++c->count;
    c->item[1] = node->item[q];
    node->item[q] = l->item[l->count];
    c->child[0] = l->child[l->count];
    --l->count;
}

void BTree::MoveLeft(BTreeNode* node, uint32_t q) {
    BTreeNode* l = node->child[q - 1];
    BTreeNode* c = node->child[q];
    ++l->count;
    l->item[l->count] = node->item[q];
    // The first child of c must be handed over before the shift below overwrites it.
    l->child[l->count] = c->child[0];
    node->item[q] = c->item[1];
    c->child[0] = c->child[1];
    --c->count;
    for (uint32_t i = 1; i <= c->count; ++i) {
        c->item[i] = c->item[i + 1];
        c->child[i] = c->child[i + 1];
    }
}

// Merges child q and separator q into child q - 1 and frees the emptied node. Restore calls it
// when one side is short and the other has no more than kMinItems. The parent loses an item and
// may itself become short, which RecDelete handles one level up.
void BTree::Combine(BTreeNode* node, uint32_t q) {
    BTreeNode* l = node->child[q - 1];
    BTreeNode* r = node->child[q];
    ++l->count;
    l->item[l->count] = node->item[q];
    l->child[l->count] = r->child[0];
    for (uint32_t i = 1; i <= r->count; ++i) {
        ++l->count;
        l->item[l->count] = r->item[i];
        l->child[l->count] = r->child[i];
    }
    for (uint32_t i = q; i < node->count; ++i) {
        node->item[i] = node->item[i + 1];
        node->child[i] = node->child[i + 1];
    }
    --node->count;
    MemFree(r);
}

// Child p is one item short. A sibling with items to spare lends one, the left being asked first;
// otherwise two children are merged. The end positions have only one sibling to turn to.
void BTree::Restore(BTreeNode* node, uint32_t p) {
    if (p == 0) {
        if (node->child[1]->count > kMinItems)
            MoveLeft(node, 1);
        else
            Combine(node, 1);
    } else if (p == node->count) {
        if (node->child[p - 1]->count > kMinItems)
            MoveRight(node, p);
        else
            Combine(node, p);
    } else if (node->child[p - 1]->count > kMinItems) {
        MoveRight(node, p);
    } else if (node->child[p + 1]->count > kMinItems) {
        MoveLeft(node, p + 1);
    } else {
        Combine(node, p);
    }
}

void* BTree::RecDelete(const void* key, BTreeNode* node) {
    if (!node) return nullptr;
    bool found;
    uint32_t p = SearchNode(key, node, m_compare, 0, &found);
    void* removed;
    if (found && !node->child[p - 1]) {
        removed = node->item[p];
        RemoveAt(node, p);
        return removed;
    }
    if (found) Successor(node, p); // the item to remove now sits first in child p's leftmost leaf
    removed = RecDelete(key, node->child[p]);
    // Repair happens on the way back up, after the child has reached its final count.
    if (node->child[p] && node->child[p]->count < kMinItems) Restore(node, p);
    return removed;
}

uint32_t BTree::Remove(const void* key) {
    ED_ASSERT(m_iterators == 0, kSource, 140);
    if (!m_root) return 0;
    void* removed = RecDelete(key, m_root);
    // A merge of the root's last two children leaves it with no items and only child 0, which
    // becomes the new root. If the last item was removed, that child is null and the tree is
    // empty.
    if (m_root->count == 0) {
        BTreeNode* old = m_root;
        m_root = old->child[0];
        MemFree(old);
    }
    if (!removed) return 0;
    // Freed only after the search is finished, so key may point at the stored item itself.
    m_items.Free(removed);
    return 1;
}

// The comparison may differ from the tree's own, for example to search by a partial key, but must
// agree with the stored order. Among duplicates it returns the first one met on the way down, not
// necessarily the first in order.
void* BTree::Find(const void* key, BTreeCompare compare, uintptr_t user) const {
    const BTreeNode* node = m_root;
    while (node) {
        bool found;
        uint32_t p = SearchNode(key, node, compare, user, &found);
        if (found) return node->item[p];
        node = node->child[p];
    }
    return nullptr;
}

// Finds the first item not less than the key: with 10, 20, 30, key 20 gives 20, key 25 gives 30
// and key 31 gives null. It does not stop on a match, since an equal item may still lie further
// left.
void* BTree::LowerBound(const void* key, BTreeCompare compare, uintptr_t user) const {
    void* best = nullptr;
    const BTreeNode* node = m_root;
    while (node) {
        // Child i - 1 holds the items between item i - 1 and item i.
        uint32_t i = 1;
        while (i <= node->count && compare(key, node->item[i], user) > 0) ++i;
        if (i <= node->count) best = node->item[i];
        node = node->child[i - 1];
    }
    return best;
}

// Finds the last item strictly less than the key: with 10, 20, 30, key 20 gives 10 and key 10
// gives null.
void* BTree::Below(const void* key, BTreeCompare compare, uintptr_t user) const {
    void* best = nullptr;
    const BTreeNode* node = m_root;
    while (node) {
        uint32_t i = node->count;
        while (i >= 1 && compare(key, node->item[i], user) <= 0) --i;
        if (i >= 1) best = node->item[i];
        node = node->child[i];
    }
    return best;
}

void* BTree::First() const {
    const BTreeNode* node = m_root;
    if (!node) return nullptr;
    while (node->child[0]) node = node->child[0];
    return node->item[1];
}

void* BTree::Last() const {
    const BTreeNode* node = m_root;
    if (!node) return nullptr;
    while (node->child[node->count]) node = node->child[node->count];
    return node->item[node->count];
}

void BTree::FreeNodes(BTreeNode* node) {
    if (!node) return;
    for (uint32_t i = 0; i <= node->count; ++i) FreeNodes(node->child[i]);
    MemFree(node);
}

// Nodes only point to the items, so the two are released separately. The comparison and item size
// are kept, and the tree can be filled again.
void BTree::Clear() {
    ED_ASSERT(m_iterators == 0, kSource, 160);
    FreeNodes(m_root);
    m_root = nullptr;
    m_items.FreeAll();
}

void BTreeIterator::Init() {
    state = 0;
    tree = nullptr;
    top = 0;
}

void BTreeIterator::PushRightPath(BTreeNode* node) {
    while (node) {
        ED_ASSERT(top < kFrames, kSource, 200);
        BTreeNode* last = node->child[node->count];
        // An inner node's index names the item due once its right subtree is done. A leaf starts
        // one past its last item because Step decrements before it reads.
        stack[top++] = {node, last ? node->count : node->count + 1};
        node = last;
    }
}

// Walks from the greatest item to the least. With root 20 over leaves 10 and 30, the first call
// gives 30; the leaf then runs out and is popped, giving 20; the next call enters the left child
// and gives 10.
void* BTreeIterator::Step() {
    Frame* f = &stack[top - 1];
    if (f->index >= 1 && f->node->child[f->index - 1]) {
        BTreeNode* child = f->node->child[f->index - 1];
        --f->index;
        PushRightPath(child);
    }
    f = &stack[top - 1];
    --f->index;
    // Index 0 means the node has no items left; the first ancestor with one pending supplies the
    // result.
    while (f->index == 0) {
        if (--top == 0) {
            End();
            return nullptr;
        }
        f = &stack[top - 1];
    }
    return f->node->item[f->index];
}

// Ends any earlier walk first, so Init must have set tree before the first use. The raised
// m_iterators makes Insert, Remove and Clear assert until the walk finishes or End is called.
void* BTreeIterator::Begin(BTree* t) {
    End();
    if (!t->m_root) return nullptr;
    ++t->m_iterators;
    tree = t;
    top = 0;
    PushRightPath(t->m_root);
    return Step();
}

void* BTreeIterator::Next() {
    if (!tree || top == 0) return nullptr;
    return Step();
}

// Can be called repeatedly: clearing tree ensures the count is lowered once per walk. A walk
// abandoned early needs this call.
void BTreeIterator::End() {
    if (tree) {
        --tree->m_iterators;
        tree = nullptr;
    }
    top = 0;
}
