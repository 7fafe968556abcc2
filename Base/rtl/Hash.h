// Hash: the intrusive hash table of the base library, built from lists (prefix Hash).
//
// Each element embeds a HashLink {u32 hash, link in the list of all elements, link in its
// bucket}. Buckets are a power of two (at least 8 after Init); a table doubles when an
// element lands in a chain of 4 or more, up to its limit (1,024 buckets). Lookups compare
// the stored hash before the key. No lock: a table belongs to its owner.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"

#include <cstddef>
#include <cstdint>

// The byte hash for binary keys.
uint32_t HashBytes(const void* data, uint32_t size);
// The byte hash of a 4-byte key, over its bytes in memory order.
uint32_t HashKey(uint32_t key);
// The 256 words of the byte hash (also used by the compressor's match finder).
const uint32_t* HashByteTable();

struct HashLink {
    uint32_t hash = 0;
    ListLink all;
    ListLink bucket;
};
// With 4-byte pointers the block is {hash, all at +4, bucket at +12}.
static_assert(sizeof(void*) != 4 || (offsetof(HashLink, all) == 4 && offsetof(HashLink, bucket) == 12),
              "hash block layout");

// Key traits for a table keyed by one member compared with ==, hashed with HashBytes.
template <class T, class K, K T::*Member>
struct HashByMember {
    using Key = K;
    static uint32_t HashOf(const K& key) { return HashBytes(&key, static_cast<uint32_t>(sizeof(K))); }
    static bool Matches(const T& e, const K& key) { return e.*Member == key; }
};

// Traits: `using Key`, `static uint32_t HashOf(const Key&)` and
// `static bool Matches(const T&, const Key&)`.
template <class T, class Traits>
class Hash {
public:
    using Key = typename Traits::Key;
    static constexpr uint32_t kAllOffset = static_cast<uint32_t>(offsetof(HashLink, all));
    static constexpr uint32_t kBucketOffset = static_cast<uint32_t>(offsetof(HashLink, bucket));

    Hash() = default;
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    // Unlinks every element still in the table: elements must be removed before they are freed.
    ~Hash() { FreeBuckets(); m_all.UnlinkAll(); }

    // Sets where the element's HashLink lies and, on first use, builds n buckets (rounded
    // up to a power of two, at least 8).
    void Init(uint32_t hashOffset, uint32_t n) {
        ED_ASSERT(m_all.Empty(), "Hash", 445);
        m_hashOffset = hashOffset;
        m_all.Init(hashOffset + kAllOffset);
        if (m_buckets.Count() == 0) {
            uint32_t want = 8;
            while (want < n && want < 0x80000000u) want <<= 1;
            Resize(want);
        }
    }
    // The largest bucket count growth may reach.
    void SetLimit(uint32_t limit) { m_limit = limit; }

    static uint32_t HashOf(const Key& key) { return Traits::HashOf(key); }

    // Links the element with hash h (at the back of the table's order and of its bucket).
    void Add(T* e, uint32_t h) {
        Block(e)->hash = h;
        uint32_t b = h & m_mask;
        (void)m_buckets[b];
        if (GrowIfCrowded(b)) b = h & m_mask;
        ListCore::InsertBefore(&Block(e)->all, m_all.HeadLink(), m_all.Offset());
        ListHead& bucket = m_buckets[b];
        ListCore::InsertBefore(&Block(e)->bucket, &bucket.link, bucket.linkOffset);
    }

    // Doubles the table when the bucket's chain holds 4 or more and the limit allows;
    // returns 1 when it did (the caller looks its bucket up again).
    int GrowIfCrowded(uint32_t bucket) {
        uint32_t count = m_buckets.Count();
        if (static_cast<uint64_t>(count) * 2 > m_limit) return 0;
        if (ChainLength(bucket) < 4) return 0;
        Resize(count * 2);
        return 1;
    }

    T* Find(const Key& key) const {
        uint32_t h = Traits::HashOf(key);
        return FindHashed(h, [&key](const T& e) { return Traits::Matches(e, key); });
    }
    template <class Pred>
    T* FindHashed(uint32_t h, Pred matches) const {
        const ListHead& bucket = m_buckets[h & m_mask];
        for (const ListLink* l = ListCore::NextLinkAt(&bucket.link, bucket.linkOffset); l != &bucket.link;
             l = ListCore::NextLinkAt(l, bucket.linkOffset)) {
            T* e = ElementOfBucket(l);
            if (Block(e)->hash == h && matches(*e)) return e;
        }
        return nullptr;
    }

    // Takes the element out of the table.
    void Remove(T* e) {
        HashLink* blk = Block(e);
        ListCore::Unlink(&blk->all);
        ListCore::InitElementLink(&blk->all, m_hashOffset + kAllOffset);
        ListCore::Unlink(&blk->bucket);
        ListCore::InitElementLink(&blk->bucket, m_hashOffset + kBucketOffset);
    }
    bool Contains(const T* e) const { return ListCore::IsLinked(&Block(e)->all); }

    // Moves the element within the order of iteration (mode 1 after ref, 2 before ref).
    void Reorder(T* e, int mode, T* ref) {
        ED_ASSERT(ListCore::IsLinked(&Block(e)->all), "Hash", 426);
        m_all.Insert(e, mode, ref);
    }

    // Iteration in insertion order.
    T* First() const { return m_all.First(); }
    T* Next(const T* e) const { return m_all.Next(e); }
    bool Empty() const { return m_all.Empty(); }

    // Rebuilds the buckets: n must be a power of two, at least 2.
    void Resize(uint32_t n) {
        ED_ASSERT((n & (n - 1)) == 0, "Hash", 459);
        ED_ASSERT(n >= 2, "Hash", 460);
        if (n == m_buckets.Count()) return;
        for (uint32_t i = m_buckets.Count(); i-- > 0;) ListCore::UnlinkAll(&m_buckets[i]);
        m_buckets.Reallocate(n, n);
        for (uint32_t i = 0; i < n; ++i) ListCore::InitHead(&m_buckets[i], m_hashOffset + kBucketOffset);
        m_mask = n - 1;
        for (T* e = m_all.First(); e; e = m_all.Next(e)) {
            ListHead& bucket = m_buckets[Block(e)->hash & m_mask];
            ListCore::InsertBefore(&Block(e)->bucket, &bucket.link, bucket.linkOffset);
        }
    }
    // Frees the buckets (the elements stay in the order of iteration).
    void FreeBuckets() {
        for (uint32_t i = m_buckets.Count(); i-- > 0;) ListCore::UnlinkAll(&m_buckets[i]);
        m_buckets.Release();
        m_mask = 0;
    }

    uint32_t BucketCount() const { return m_buckets.Count(); }
    uint32_t Limit() const { return m_limit; }
    uint32_t ChainLength(uint32_t bucket) const {
        const ListHead& head = m_buckets[bucket];
        uint32_t n = 0;
        for (const ListLink* l = ListCore::NextLinkAt(&head.link, head.linkOffset); l != &head.link;
             l = ListCore::NextLinkAt(l, head.linkOffset))
            ++n;
        return n;
    }

private:
    HashLink* Block(const T* e) const {
        return reinterpret_cast<HashLink*>(reinterpret_cast<uintptr_t>(e) + m_hashOffset);
    }
    T* ElementOfBucket(const ListLink* l) const {
        return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(l) - m_hashOffset - kBucketOffset);
    }

    List<T> m_all;
    uint32_t m_hashOffset = 0;
    Array<ListHead> m_buckets;
    uint32_t m_mask = 0;
    uint32_t m_limit = 1024;
};
