// The sound level filter (see SndFilter.h).
#include "Engine/Snd/SndFilter.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Snd/SndApi.h"

#include <cstring>

namespace {

// Turns 16-bit samples into a smoothed loudness curve and manages reference-counted chains of such
// filters. Process takes the peak of each group of samples, moves a level towards it with limited
// acceleration and stores the level in a ring, which Read walks up to the published write index.
// Init has to come first, because Process asserts that the ring exists. The chain functions follow
// the next links, and the count that keeps a chain alive sits in its tail.
const char kSource[] = "SndFilter";
constexpr int kLineCreateKind = 60;
constexpr int kLineInitSlots = 95;
constexpr int kLineProcessInit = 140;

constexpr uint32_t kReadStart = 200;
constexpr float kLevelMax = 0.4f;
constexpr float kPushUp = 0.00009f;
constexpr float kPushDown = -0.00004f;

// The filter must not be null. Appending to a chain changes its tail, so a chain has to be
// complete before references are taken.
CSndFilter* Last(CSndFilter* f) {
    while (f->Next()) f = f->Next();
    return f;
}

} // namespace

CSndFilter::CSndFilter() = default;
CSndFilter::~CSndFilter() = default;

CSndLevelFilter::CSndLevelFilter() = default;

CSndLevelFilter::~CSndLevelFilter() { MemFree(m_ring); }

void CSndLevelFilter::Init(const SndWaveFormat* format, uint32_t slots) {
    ED_ASSERT(format != nullptr && slots > 0, kSource, kLineInitSlots);
    std::memcpy(m_format, format, sizeof m_format);
    m_slots = slots;
    m_initTime = SndGetTime();
    // Reset wraps the reader by m_slots, so the new slot count has to be stored first.
    Reset();
    MemFree(m_ring);
    m_ring = static_cast<float*>(MemAlloc(slots * uint32_t(sizeof(float)), MemAllocZero, kSource, 100));
    // A filter set up again with a shorter ring keeps its writer inside it.
    m_write.store(m_write.load(std::memory_order_relaxed) % slots, std::memory_order_relaxed);
    // Bytes 4 to 7 hold the sample rate, low byte first: 44 AC 00 00 is 44100, which gives 44
    // samples per level.
    uint32_t rate = uint32_t(m_format[4]) | uint32_t(m_format[5]) << 8 | uint32_t(m_format[6]) << 16 |
                    uint32_t(m_format[7]) << 24;
    m_samplesPerLevel = rate / 1000;
}

void CSndLevelFilter::Reset() {
    // The reader starts 200 slots ahead of the writer's start; in a ring of fewer slots that
    // place wraps into the ring.
    m_read = m_slots ? kReadStart % m_slots : kReadStart;
}

void CSndLevelFilter::Process(const int16_t* samples, uint32_t bytes) {
    ED_ASSERT(m_ring != nullptr, kSource, kLineProcessInit);
    uint32_t count = bytes / 2;
    float level = m_level.load(std::memory_order_relaxed);
    uint32_t write = m_write.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t s = samples[i];
        float magnitude = float(s < 0 ? -s : s);
        if (magnitude > m_peak) m_peak = magnitude;
        if (++m_counted < m_samplesPerLevel) continue;
        // The clamped push changes the velocity, not the level itself. A peak of 16384 aims at
        // 0.45: from rest the velocity becomes 0.00009, then 0.00018, and the level 0.00009, then
        // 0.00027.
        float push = m_peak * 0.9f / 32768.0f - level - m_velocity;
        if (push < kPushDown) push = kPushDown;
        if (push > kPushUp) push = kPushUp;
        m_velocity += push;
        level += m_velocity;
        if (level < 0.0f) {
            level = 0.0f;
            m_velocity = 0.0f;
        } else if (level > kLevelMax) {
            level = kLevelMax;
            m_velocity = 0.0f;
        }
        m_level.store(level, std::memory_order_relaxed);
        m_ring[write] = level;
        write = (write + 1) % m_slots;
        // The slot is filled before the index is published, so a reader that sees the new index
        // also sees the level.
        m_write.store(write, std::memory_order_release);
        m_counted = 0;
        m_peak = 0.0f;
    }
    m_ready.store(1, std::memory_order_release);
}

void CSndLevelFilter::Read(float* level) {
    uint32_t steps = m_steps.load(std::memory_order_relaxed);
    if (steps == 0 || !m_ready.load(std::memory_order_acquire)) {
        *level = m_level.load(std::memory_order_relaxed);
        return;
    }
    uint32_t write = m_write.load(std::memory_order_acquire);
    if (m_read == write) {
        *level = 0.0f;
        return;
    }
    *level = m_ring[m_read];
    // With 1000 slots, the reader at 990, the writer at 5 and 16 steps, the reader moves 15 slots
    // and stops at 5.
    for (uint32_t k = 0; k < steps && m_read != write; ++k) m_read = (m_read + 1) % m_slots;
}

CSndFilter* SndFilterCreate(uint32_t kind) {
    ED_ASSERT(kind == 0, kSource, kLineCreateKind);
    return new CSndLevelFilter();
}

void SndFilterAddRef(CSndFilter* filter) { Last(filter)->m_refs.fetch_add(1, std::memory_order_relaxed); }

void SndFilterRelease(CSndFilter* filter) {
    // Acquire-release ordering makes the other holders' writes visible to the thread that deletes
    // the chain.
    if (Last(filter)->m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    while (filter) {
        CSndFilter* next = filter->Next();
        delete filter;
        filter = next;
    }
}

void SndFilterResetAll(CSndFilter* filter) {
    for (; filter; filter = filter->Next()) filter->Reset();
}

void SndFilterProcessAll(CSndFilter* filter, const int16_t* samples, uint32_t bytes) {
    for (; filter; filter = filter->Next()) filter->Process(samples, bytes);
}

void SndFilterSetStepsAll(CSndFilter* filter, uint32_t steps) {
    for (; filter; filter = filter->Next()) filter->SetSteps(steps);
}
