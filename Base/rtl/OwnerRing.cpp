// OwnerRing: linking and dissolving rings of owner nodes.
#include "Base/rtl/OwnerRing.h"

void OwnerRing::Init() {
    prev = this;
    next = this;
    owner = nullptr;
}

void OwnerRing::InsertBefore(OwnerRing* node, OwnerRing* at) {
    // Linking a node in front of itself would write its own address into both of its links'
    // targets and break the ring.
    if (node == at) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = at->prev;
    node->next = at;
    at->prev->next = node;
    at->prev = node;
    node->owner = at->owner;
}

void OwnerRing::Remove(OwnerRing* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->Init();
}

void OwnerRing::SetOwner(void* newOwner) {
    OwnerRing* n = this;
    do {
        n->owner = newOwner;
        n = n->next;
    } while (n != this);
}

void OwnerRing::UnlinkAll() {
    if (next == this) return;
    // This node is reset first so its self-link ends the walk: for A, B, C called on A, B and C
    // are reset and the loop stops at A.
    OwnerRing* n = next;
    Init();
    while (n->next != n) {
        OwnerRing* following = n->next;
        n->Init();
        n = following;
    }
}
