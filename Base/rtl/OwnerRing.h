// OwnerRing: a ring of nodes embedded in member records that all point to the ring's owner.
//
// The ring is circular and headless; a node alone is a ring of one. The Direct3D back ends
// use it to tie allocations to their vertex and index buffers. No lock: the owner's thread.
#pragma once

#include <cstdint>

struct OwnerRing {
    OwnerRing* prev = this;
    OwnerRing* next = this;
    void* owner = nullptr;

    OwnerRing() = default;
    OwnerRing(const OwnerRing&) = delete;
    OwnerRing& operator=(const OwnerRing&) = delete;

    // The node alone with no owner.
    void Init();
    // Takes node out of its ring and links it in front of at, copying at's owner.
    static void InsertBefore(OwnerRing* node, OwnerRing* at);
    // Joins the node's neighbours and leaves it alone with no owner.
    static void Remove(OwnerRing* node);
    // Stores owner into every node of this node's ring.
    void SetOwner(void* newOwner);
    // Dissolves the ring: every node alone with no owner; a node alone is left untouched.
    void UnlinkAll();

    bool IsAlone() const { return next == this; }
    template <class O>
    O* Owner() const { return static_cast<O*>(owner); }
};
