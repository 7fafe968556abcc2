// ImgReg (prefix Img, internal): the intrusive hash registry behind the image library's
// self-registering kernel objects (blitters, mip, flip, unpack and adjust kernels).
// Kernels link themselves in from static initialisers and unlink at exit; afterwards the
// registries are only read, from any thread, without a lock. A registry is constant-
// initialised, so it is ready before any kernel's constructor runs; it needs no allocation.
#pragma once

#include <cstdint>

struct ImgRegLink {
    uint32_t hash = 0;
    ImgRegLink* nextAll = nullptr;
    ImgRegLink* prevAll = nullptr;
    ImgRegLink* nextBucket = nullptr;
};

class ImgRegistry {
public:
    static constexpr uint32_t kMaxBuckets = 1024;

    constexpr ImgRegistry() = default;

    // Appends the kernel at the back of both lists, doubling the buckets first when its
    // chain already holds 4 or more kernels (up to 1,024 buckets).
    void Add(ImgRegLink* link);
    void Remove(ImgRegLink* link);

    // First kernel of the hash's chain, and the next one of the same chain.
    ImgRegLink* First(uint32_t hash) const { return m_buckets[hash & (m_bucketCount - 1)]; }
    uint32_t BucketCount() const { return m_bucketCount; }
    uint32_t Count() const { return m_count; }
    ImgRegLink* All() const { return m_head; }

private:
    void Rehash(uint32_t buckets);
    void AppendToBucket(ImgRegLink* link);

    ImgRegLink* m_buckets[kMaxBuckets] = {};
    uint32_t m_bucketCount = 8;
    uint32_t m_count = 0;
    ImgRegLink* m_head = nullptr;
    ImgRegLink* m_tail = nullptr;
};
