// SndFilter: analysis filters on a sound's 16-bit data (prefix SndFilter). The level filter
// turns the samples the decode thread produces into a smoothed loudness level, one value per
// millisecond of audio kept in a ring, which the main thread reads in step with playback.
//
// Filters are reference counted and may form a chain through their next filter; the chain
// operations visit a filter and every filter after it, and the chain's reference count is kept
// by its last filter.
//
// Threads: Init, Reset and the chain's set-up run before the filter is shared. Afterwards
// Process (SndFilterProcessAll) runs on the decode thread while Read runs on the main thread,
// without a lock: the reader only follows the writer's published index, and the live level is
// read and written whole. AddRef and Release may come from either thread.
#pragma once

#include <atomic>
#include <cstdint>

struct SndWaveFormat; // the 18-byte wave format record of the device interface

class CSndFilter {
public:
    CSndFilter();
    virtual ~CSndFilter();
    CSndFilter(const CSndFilter&) = delete;
    CSndFilter& operator=(const CSndFilter&) = delete;

    // Copies the format, keeps the slot count and the sound time, resets the reader and makes a
    // zeroed ring of `slots` levels (at least 1).
    virtual void Init(const SndWaveFormat* format, uint32_t slots) = 0;
    // The level the reader is at (see the level filter).
    virtual void Read(float* level) = 0;
    // Takes a block of signed 16-bit samples, `bytes` long.
    virtual void Process(const int16_t* samples, uint32_t bytes) = 0;
    // Puts the reader back 200 slots ahead of the writer's start.
    virtual void Reset() = 0;

    CSndFilter* Next() const { return m_next; }
    void SetNext(CSndFilter* next) { m_next = next; }
    void SetSteps(uint32_t steps) { m_steps.store(steps, std::memory_order_relaxed); }

protected:
    friend void SndFilterAddRef(CSndFilter* filter);
    friend void SndFilterRelease(CSndFilter* filter);

    std::atomic<uint32_t> m_refs{1};
    uint8_t m_format[18] = {};
    uint32_t m_slots = 0;
    std::atomic<uint32_t> m_steps{0};
    CSndFilter* m_next = nullptr;
};

// The level filter.
class CSndLevelFilter : public CSndFilter {
public:
    CSndLevelFilter();
    ~CSndLevelFilter() override;

    void Init(const SndWaveFormat* format, uint32_t slots) override;
    // With steps per read 0, or before any samples were processed: the live level. Otherwise
    // 0.0 when the reader has caught up with the writer, else the level at the reader, which
    // then moves up to steps-per-read slots on, never past the writer.
    void Read(float* level) override;
    void Process(const int16_t* samples, uint32_t bytes) override;
    void Reset() override;

    uint32_t InitTime() const { return m_initTime; }
    uint32_t ReadIndex() const { return m_read; }
    uint32_t WriteIndex() const { return m_write.load(std::memory_order_acquire); }

private:
    float* m_ring = nullptr;
    uint32_t m_read = 200;
    std::atomic<uint32_t> m_write{0};
    uint32_t m_samplesPerLevel = 0;
    uint32_t m_counted = 0;
    float m_peak = 0.0f;
    std::atomic<float> m_level{0.0f};
    float m_velocity = 0.0f;
    std::atomic<uint32_t> m_ready{0};
    uint32_t m_initTime = 0;
};

// Kind 0 makes a level filter with one reference; any other kind is an assertion failure.
CSndFilter* SndFilterCreate(uint32_t kind);
void SndFilterAddRef(CSndFilter* filter);
// The last release destroys the chain from `filter` on.
void SndFilterRelease(CSndFilter* filter);
void SndFilterResetAll(CSndFilter* filter);
void SndFilterProcessAll(CSndFilter* filter, const int16_t* samples, uint32_t bytes);
void SndFilterSetStepsAll(CSndFilter* filter, uint32_t steps);
