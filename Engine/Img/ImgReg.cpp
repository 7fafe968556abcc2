// ImgReg: the intrusive kernel registry.
#include "Engine/Img/ImgReg.h"

// Keeps caller-owned links in two structures at once: one list of all links in order of
// registration, and hash buckets chained through the links themselves. The bucket count must be a
// power of two, since it serves as a mask. Growing rebuilds the chains from the full list, which
// preserves their order.
void ImgRegistry::AppendToBucket(ImgRegLink* link) {
    link->nextBucket = nullptr;
    ImgRegLink** at = &m_buckets[link->hash & (m_bucketCount - 1)];
    while (*at) at = &(*at)->nextBucket;
    *at = link;
}

void ImgRegistry::Rehash(uint32_t buckets) {
    for (uint32_t i = 0; i < m_bucketCount; ++i) m_buckets[i] = nullptr;
    m_bucketCount = buckets;
    for (ImgRegLink* l = m_head; l; l = l->nextAll) AppendToBucket(l);
}

void ImgRegistry::Add(ImgRegLink* link) {
    uint32_t chain = 0;
    for (ImgRegLink* l = First(link->hash); l; l = l->nextBucket) ++chain;
    // Must come before the link joins the full list, or rehashing would chain it and the append
    // below would chain it again.
    if (chain >= 4 && m_bucketCount < kMaxBuckets) Rehash(m_bucketCount * 2);
    link->nextAll = nullptr;
    link->prevAll = m_tail;
    if (m_tail) m_tail->nextAll = link;
    else m_head = link;
    m_tail = link;
    AppendToBucket(link);
    ++m_count;
}

void ImgRegistry::Remove(ImgRegLink* link) {
    ImgRegLink** at = &m_buckets[link->hash & (m_bucketCount - 1)];
    while (*at && *at != link) at = &(*at)->nextBucket;
    if (!*at) return;
    *at = link->nextBucket;
    if (link->prevAll) link->prevAll->nextAll = link->nextAll;
    else m_head = link->nextAll;
    if (link->nextAll) link->nextAll->prevAll = link->prevAll;
    else m_tail = link->prevAll;
    link->nextAll = link->prevAll = link->nextBucket = nullptr;
    --m_count;
}
