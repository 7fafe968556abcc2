// The decode thread "DsDecodeThread" and its tasks: fades of voices, whole MP3 decodes, MP3
// streams and the music plug-in's streams through a ring buffer. The main thread creates, polls
// and reaps tasks; the thread services the queued ones in turn and sleeps for the shortest
// interval any of them asked for. The music plug-in is loaded with the thread's start and
// freed with its stop.
#include "Base/rtl/Handle.h"
#include "Base/rtl/LeBytes.h"
#include "Ed/EdError.h"
#include "Engine/Snd/Artistry.h"
#include "Engine/Snd/Mp3.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndClock.h"
#include "Engine/Snd/SndFilter.h"
#include "Engine/Snd/SndSoundLocal.h"
#include "Engine/Snd/SndTest.h"
#include "Exe/ExeThread.h"
#include "Os/OsEvent.h"
#include "Os/OsLock.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

constexpr char kSource[] = "SndThread";
constexpr uint32_t kStreamMinBytes = 0x40000;
constexpr uint32_t kRingFrames = 152;
// Bytes kept free between the write cursor and the play position, so that a full ring never looks
// like an empty one.
constexpr uint32_t kMargin = 32;
// The decoded size of 1152 samples in two channels of two bytes, 4608 bytes; both MP3 tasks size
// their output room by it.
constexpr uint32_t kLargestFrame = 1152 * 2 * 2;
constexpr uint32_t kReapMs = 166;
constexpr uint32_t kForever = 0xFFFFFFFFu;

class CDecodeHandle;

// A task; the kinds below add their own fields.
class CDecodeTask {
public:
    // The task takes its own reference to the filter, which DestroyTask gives back. The link's
    // owner is what the lists return, so it has to be this base pointer.
    CDecodeTask(uint32_t flags, CSndFilter* filter) : m_flags(flags), m_filter(filter) {
        m_link.owner = this;
        if (filter) SndFilterAddRef(filter);
    }
    virtual ~CDecodeTask() = default;                      // 0
    // Runs on the decode thread without the list lock. A zero result moves the task to the done
    // list for good, so whatever the main thread is to see must be set before returning it.
    virtual uint32_t Service() = 0;                       // 1: nonzero while it wants more
    virtual uint32_t GetInterval() = 0;                   // 2
    virtual uint32_t Step() { return 0; }                 // 3
    virtual uint32_t Setup() { return 0; }                // 4
    // Ring tasks fill the whole region, padding with silence, and set the written count to its
    // full length. The result is nonzero while the source may still have data.
    virtual uint32_t DecodeInto(uint8_t*, uint32_t, uint32_t*) { return 0; } // 5
    virtual void OnStreamEnd() {}                         // 6

    // A fade has no handle from the start, so a null handle alone does not mean that its owner let
    // go; m_hadHandle tells the two apart.
    bool Abandoned() const { return m_handle.load(std::memory_order_acquire) == nullptr && m_hadHandle; }

    SndLink m_link;
    std::atomic<CDecodeHandle*> m_handle{nullptr};
    bool m_hadHandle = false;
    uint32_t m_flags;
    // The task owns one reference to this sound, released in DestroyTask. SndPollDecodeTask adds a
    // separate one for its caller.
    SndDevSound m_sound = SndDevSound::None;
    // Stored with release order after m_sound, m_size and m_format are set, and loaded with
    // acquire order by the poll, which reads those fields only once this is nonzero.
    std::atomic<uint32_t> m_ready{0};
    uint32_t m_size = 0;
    SndWaveFormat m_format{};
    CSndFilter* m_filter;
    // For a ring task a callback is also a request to stop: its next Service ends. The call itself
    // is made by DestroyTask on the thread that reaps.
    std::atomic<SndDecodeEndProc> m_endProc{nullptr};
    uintptr_t m_endArg = 0;
};

// The handle and the task point at each other and either may go first. The handle's destructor
// clears the task's pointer, and DestroyTask clears the handle's, so neither side follows a dead
// pointer.
class CDecodeHandle final : public CRefObject {
public:
    explicit CDecodeHandle(CDecodeTask* task) : m_task(task) {}
    ~CDecodeHandle() override {
        if (m_task) m_task->m_handle.store(nullptr, std::memory_order_release);
    }
    CDecodeTask* m_task;
};

// The lock guards the two lists and not the tasks' own fields. A task is owned by whichever list
// holds it: pending while it wants service, done until the main thread destroys it.
struct ThreadState {
    OsLock lock;
    SndList pending, done;
    OsEvent wake = OsEvent::None;
    ExeThreadHandle thread = ExeThreadHandle::None;
    std::atomic<uint32_t> running{0};
    std::atomic<uint32_t> wholeDecodes{0};
    uint32_t lastReap = 0;
    bool manual = false;
    bool started = false;
    uint32_t decodeCap = 0x4000000;
};

ThreadState& T() {
    static OsStatic<ThreadState> t;
    return *t;
}

ISndDevice* Dev() {
    return SndGetDevice();
}

void InitFilter(CSndFilter* filter, const SndWaveFormat& format, uint32_t size) {
    if (!filter) return;
    // The filter is told the length in whole milliseconds plus one, so it is never zero: 176400
    // bytes at 176400 bytes per second give 176400 / 176 + 1 = 1003. A byte rate under 1000 would
    // divide by zero and gives 1 instead.
    uint32_t perMs = format.avgBytesPerSec / 1000;
    filter->Init(&format, perMs ? size / perMs + 1 : 1);
}

// ---- Fade ------------------------------------------------------------------------------------

class CFadeTask final : public CDecodeTask {
public:
    // A zero length counts as 1 ms. The added reference keeps the voice alive until the fade is
    // destroyed, even when the sound that played it has gone.
    CFadeTask(SndDevSound voice, uint32_t length, int32_t startVolume)
        : CDecodeTask(0, nullptr), m_length(length ? length : 1), m_start(SndClockRead()), m_startVolume(startVolume) {
        m_sound = voice;
        Dev()->AddRefSound(voice);
    }
    uint32_t Service() override {
        // Unsigned subtraction stays right when the clock wraps. With a length of 2000 ms, 500 ms
        // in gives a level of 0.75, and 2000 ms or more gives exactly 0, which ends the task.
        uint32_t elapsed = SndClockRead() - m_start;
        float level = elapsed >= m_length ? 0.0f : 1.0f - float(elapsed) / float(m_length);
        if (level < 0.0f) level = 0.0f;
        // The fade is relative to the volume the voice had at its start. The sum is held within
        // -10000..0 millibels before it goes to the device.
        int32_t mb = SndLevelToMb(level) + m_startVolume;
        if (mb < -10000) mb = -10000;
        if (mb > 0) mb = 0;
        Dev()->SetVolume(m_sound, mb);
        return level != 0.0f;
    }
    uint32_t GetInterval() override { return 50; }

private:
    uint32_t m_length, m_start;
    int32_t m_startVolume;
};

// ---- MP3 tasks ---------------------------------------------------------------------------------

// The file's bytes and a decoder over them: a copy of the task's own, so that no owner's
// release can pull them away while the thread reads them.
class CMp3Source {
public:
    CMp3Source(const void* data, uint32_t size)
        : m_data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size),
          m_ctx(new Mp3Context{}) {}
    ~CMp3Source() { delete m_ctx; }
    CMp3Source(const CMp3Source&) = delete;
    CMp3Source& operator=(const CMp3Source&) = delete;

    bool Open(SndWaveFormat* format) {
        // The ring and trim arithmetic relies on this check: only 16-bit data with one or two
        // channels passes. Open may be called again on the same source, which starts the data
        // over.
        return m_data.size() && Mp3Open(m_ctx, m_data.data(), uint32_t(m_data.size()), format) == 1 &&
               format->channels >= 1 && format->channels <= 2 && format->bitsPerSample == 16;
    }
    Mp3Context* Ctx() { return m_ctx; }

private:
    std::vector<uint8_t> m_data;
    Mp3Context* m_ctx;
};

class CWholeDecodeTask final : public CDecodeTask {
public:
    CWholeDecodeTask(const void* data, uint32_t size, uint32_t flags, CSndFilter* filter, uint32_t cap)
        : CDecodeTask(flags, filter), m_src(data, size), m_cap(cap) {
        // Counted from creation to destruction, so a finished decode still counts until it is
        // reaped.
        ++T().wholeDecodes;
        m_opened = m_src.Open(&m_format);
        // Reserves sixteen times the compressed size to avoid regrowth, limited by the cap: 1 MiB
        // of data reserves 16 MiB, or the cap if that is smaller. This runs on the creating
        // thread.
        uint64_t reserve = uint64_t(size) * 16;
        if (reserve > m_cap) reserve = m_cap;
        if (m_opened) m_pcm.reserve(size_t(reserve));
        SndReadTrimCounts(data, size, &m_leading, &m_trailing);
        InitFilter(m_filter, m_format, uint32_t(reserve));
    }
    ~CWholeDecodeTask() override { --T().wholeDecodes; }

    uint32_t Service() override {
        uint32_t steps = SndGetDecodeSteps();
        // With no steps allowed the decode is paused, not ended: it stays pending and is looked at
        // again after its interval.
        if (steps == 0) return 1;
        bool more = true;
        for (uint32_t i = 0; i < steps && more; ++i) more = Step() != 0;
        if (more) return 1;
        // Empty output (data that did not open, was too large or was trimmed to nothing) creates
        // no sound. The task still becomes ready, and the poll then reports None.
        if (!m_pcm.empty()) {
            m_size = uint32_t(m_pcm.size());
            m_sound = Dev()->CreateSound(m_flags, &m_format, m_size, m_pcm.data());
            if (m_filter) SndFilterProcessAll(m_filter, reinterpret_cast<const int16_t*>(m_pcm.data()), m_size);
        }
        // Swapping with an empty vector frees the memory at once; clear would keep it until the
        // task is reaped.
        std::vector<uint8_t>().swap(m_pcm);
        m_ready.store(1, std::memory_order_release);
        return 0;
    }
    uint32_t GetInterval() override { return 1; }

    uint32_t Step() override {
        if (m_opened && !m_tooLarge) {
            // Tested for a largest frame before decoding, so the output never passes the cap, and
            // a sound within 4608 bytes of it is refused even if its last frame would have fitted.
            if (uint64_t(m_pcm.size()) + kLargestFrame > m_cap) {
                m_tooLarge = true; // past the cache's budget: refused whole
                m_pcm.clear();
                return 0;
            }
            size_t used = m_pcm.size();
            // Grows by a largest frame for the decoder to write into, then shrinks to what it
            // produced. A frame that gives 2304 bytes leaves room at 2304, so the size ends at
            // used + 2304.
            m_pcm.resize(used + kLargestFrame);
            uint8_t* out = m_pcm.data() + used;
            uint32_t room = kLargestFrame;
            int r = Mp3DecodeFrame(m_src.Ctx(), &out, &room);
            m_pcm.resize(used + (kLargestFrame - room));
            // A result of -2 counts as progress without a finished stream, so decoding goes on;
            // other results of zero or below fall through to the trim.
            if (r > 0 || r == -2) return 1;
        }
        if (m_tooLarge) return 0;
        // The trim of the "AMP" record, computed wide and kept within what was decoded.
        uint64_t bytesPerSample = m_format.bitsPerSample / 8;
        uint64_t lead = uint64_t(m_leading) * bytesPerSample;
        uint64_t trail = uint64_t(m_trailing) * bytesPerSample;
        uint64_t have = m_pcm.size();
        // The leading trim is served first and the trailing one gets what is left. With 3000 bytes
        // decoded, a lead of 2000 and a trail of 1500, the trail becomes 1000 and nothing remains.
        if (lead > have) lead = have;
        if (trail > have - lead) trail = have - lead;
        if (lead) m_pcm.erase(m_pcm.begin(), m_pcm.begin() + ptrdiff_t(lead));
        m_pcm.resize(size_t(have - lead - trail));
        return 0;
    }

private:
    CMp3Source m_src;
    uint32_t m_cap;
    bool m_opened = false;
    bool m_tooLarge = false;
    uint32_t m_leading = 0, m_trailing = 0;
    std::vector<uint8_t> m_pcm;
};

// A stream through a ring buffer on one voice; the kinds give the format and fill regions.
class CRingTask : public CDecodeTask {
public:
    // The streams flag is forced on so that SndPollDecodeTask treats every ring task as a stream
    // and leaves its handle open.
    explicit CRingTask(uint32_t flags, CSndFilter* filter) : CDecodeTask(flags | kSndPlayStreams, filter) {}

    uint32_t Service() override {
        uint32_t busy;
        // Checked before any device work, so a closed handle or a set end callback stops the task
        // within one pass. A missing voice means that Setup has yet to run; if it fails the task
        // ends, so it is not retried.
        if (Abandoned() || m_endProc.load(std::memory_order_acquire)) {
            busy = 0;
        } else if (m_sound == SndDevSound::None) {
            busy = Setup();
        } else {
            busy = Step();
        }
        if (!busy) OnServiceEnd();
        // Also set when setup failed, since the poll would otherwise wait for ever; it then finds
        // no sound.
        m_ready.store(1, std::memory_order_release);
        return busy;
    }
    uint32_t GetInterval() override { return 166; }

    uint32_t Setup() override {
        if (!Prepare()) return 0;
        // The buffer is created without data and filled through the lock below. Until m_sound is
        // assigned at the end, each failure has to release the sound itself.
        SndDevSound sound = Dev()->CreateSound(m_flags, &m_format, m_ring, nullptr);
        if (sound == SndDevSound::None) return 0;
        InitFilter(m_filter, m_format, m_ring);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t s1 = 0, s2 = 0;
        if (!Dev()->Lock(sound, 0, m_ring, &p1, &s1, &p2, &s2) || !p1) {
            Dev()->ReleaseSound(sound);
            return 0;
        }
        uint32_t written = 0;
        // The result is not needed here: a source that ends within the first fill has padded the
        // ring with silence, and a later Step meets the end again.
        DecodeInto(static_cast<uint8_t*>(p1), s1, &written);
        if (p2 && s2) std::memset(p2, 0, s2);
        // The ring is full, so the next write goes back to its start once the play position has
        // moved on.
        m_cursor = 0;
        Dev()->Unlock(sound, p1, s1, p2, s2);
        m_size = m_ring;
        m_sound = sound;
        return 1;
    }

    uint32_t Step() override {
        uint32_t play = 0;
        if (!Dev()->GetPlayPosition(m_sound, &play)) return 1;
        // The free space runs from the write cursor forward to the play position, around the end
        // if need be: in a ring of 700416, play 1000 and cursor 700000 give -699000, so 1416
        // bytes. Equal positions give 0 and count as full.
        int64_t free = int64_t(play) - int64_t(m_cursor);
        if (free < 0) free += m_ring;
        if (free <= int64_t(m_unit + kMargin)) return 1;
        // Whole units only, with the margin left over. With a unit of 4608 and 10000 bytes free,
        // (10000 - 32) / 4608 is 2, so 9216 bytes are written.
        uint32_t count = uint32_t((free - kMargin) / m_unit * m_unit);
        if (count == 0 || count > m_ring) return 1;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t s1 = 0, s2 = 0;
        if (!Dev()->Lock(m_sound, m_cursor, count, &p1, &s1, &p2, &s2) || !p1) return 0;
        uint32_t w1 = 0, w2 = 0;
        uint32_t more = DecodeInto(static_cast<uint8_t*>(p1), s1, &w1);
        // The second part exists only when the range wraps past the ring's end; it is left alone
        // once the source has ended in the first.
        if (more && p2 && s2) more = DecodeInto(static_cast<uint8_t*>(p2), s2, &w2);
        Dev()->Unlock(m_sound, p1, s1, p2, s2);
        // After the source has ended, passes go on until a write reaches the ring's end. Only then
        // does looping go off, so that the voice can play out to the end of its buffer.
        if (more || m_cursor + count < m_ring) {
            m_cursor = (m_cursor + w1 + w2) % m_ring;
            return 1;
        }
        Dev()->StopLooping(m_sound);
        OnStreamEnd();
        return 0;
    }

protected:
    // Fills m_format, m_unit and m_ring (both whole blocks); false ends the task.
    virtual bool Prepare() = 0;
    // Service has ended (for whatever cause); decode thread.
    virtual void OnServiceEnd() {}

    uint32_t m_unit = 0, m_ring = 0, m_cursor = 0;
};

class CStreamTask final : public CRingTask {
public:
    CStreamTask(const void* data, uint32_t size, uint32_t flags, CSndFilter* filter)
        : CRingTask(flags, filter), m_src(data, size) {}

    uint32_t DecodeInto(uint8_t* region, uint32_t length, uint32_t* written) override {
        ED_ASSERT(region != nullptr, kSource, 330);
        uint32_t at = 0;
        // Starts true on each call, so a loop may begin anew in any call; it only guards against
        // reopening twice in a row without a decoded frame in between, which would spin for ever.
        bool decodedSinceOpen = true;
        while (at < length) {
            // A decoded frame rarely ends where the region does. The rest stays in m_left and
            // opens the next region, be it the second part of this lock or a later pass.
            if (m_leftAt < m_leftSize) {
                uint32_t n = m_leftSize - m_leftAt;
                if (n > length - at) n = length - at;
                std::memcpy(region + at, m_left + m_leftAt, n);
                m_leftAt += n;
                at += n;
                continue;
            }
            if (!m_ended) {
                uint8_t* out = m_left;
                uint32_t room = sizeof m_left;
                int r = Mp3DecodeFrame(m_src.Ctx(), &out, &room);
                if (r > 0) {
                    m_leftAt = 0;
                    m_leftSize = uint32_t(sizeof m_left) - room;
                    decodedSinceOpen = true;
                    continue;
                }
                if (r == -2) continue;
                // A loop starts the data over; data that gives no samples at all ends.
                if ((m_flags & (kSndPlayLoop | kSndPlayTimed)) && decodedSinceOpen && m_src.Open(&m_format)) {
                    decodedSinceOpen = false;
                    continue;
                }
                m_ended = true;
            }
            // Once ended, this and all later calls give silence and return 0, even if the start of
            // the region still held samples.
            std::memset(region + at, 0, length - at);
            at = length;
        }
        *written = length;
        return m_ended ? 0 : 1;
    }

protected:
    bool Prepare() override {
        if (!m_src.Open(&m_format)) return false;
        m_unit = Mp3FrameBytes(m_format.samplesPerSec, m_format.channels, 2);
        m_ring = m_unit * kRingFrames;
        return true;
    }

private:
    CMp3Source m_src;
    bool m_ended = false;
    uint8_t m_left[kLargestFrame];
    uint32_t m_leftAt = 0, m_leftSize = 0;
};

// The music plug-in's audio: four seconds of ring, topped up in hundredths of it.
class CPluginStreamTask final : public CRingTask {
public:
    explicit CPluginStreamTask(uint32_t stream) : CRingTask(0, nullptr), m_stream(stream) {}
    ~CPluginStreamTask() override { StopStream(); }

    uint32_t DecodeInto(uint8_t* region, uint32_t length, uint32_t* written) override {
        ED_ASSERT(region != nullptr, kSource, 520);
        // A short read is padded with silence and the stream goes on; a read of nothing ends it.
        uint32_t got = SndPluginRead(m_stream, region, length);
        if (got > length) got = length;
        if (got < length) std::memset(region + got, 0, length - got);
        *written = length;
        return got != 0;
    }

protected:
    bool Prepare() override {
        // The format is checked by the plug-in's side: 16-bit PCM, 1 or 2 channels, a sane
        // rate, block align and byte rate in step; so the ring is never empty.
        if (!SndPluginGetFormat(m_stream, &m_format)) return false;
        uint32_t block = m_format.blockAlign;
        // Widened to 64 bits because the product can pass 32. At 176400 bytes per second with
        // 4-byte blocks the ring is 705600 bytes and the unit 7056.
        m_ring = uint32_t(uint64_t(m_format.avgBytesPerSec) * 4000 / 1000) / block * block;
        // The unit in whole blocks too, so that the write cursor stays on a sample frame.
        m_unit = m_ring / 100 / block * block;
        // Step divides by the unit, so a ring too small to give one whole block per hundredth is
        // refused.
        return m_unit != 0;
    }
    void OnServiceEnd() override { StopStream(); }

private:
    void StopStream() {
        // Clearing the stream makes the stop happen once. It comes from the end of service on the
        // decode thread, or from the destructor for a task that never got that far.
        if (m_stream) SndPluginStop(m_stream);
        m_stream = 0;
    }
    uint32_t m_stream;
};

// ---- The lists and the thread ------------------------------------------------------------------

void Queue(CDecodeTask* task) {
    ThreadState& t = T();
    {
        OsLockGuard guard(t.lock);
        t.pending.PushBack(&task->m_link);
    }
    OsEventSignal(t.wake);
}

// Called after the task has left its list and without the lock held, from the reaping or stopping
// thread and not from the decode thread, so nothing is servicing the task.
void DestroyTask(CDecodeTask* task) {
    ThreadState& t = T();
    if (task->m_filter) SndFilterRelease(task->m_filter);
    task->m_filter = nullptr;
    if (task->m_sound != SndDevSound::None) Dev()->ReleaseSound(task->m_sound);
    task->m_sound = SndDevSound::None;
    if (CDecodeHandle* h = task->m_handle.load(std::memory_order_acquire)) h->m_task = nullptr;
    SndDecodeEndProc proc = task->m_endProc.load(std::memory_order_acquire);
    // End callbacks are skipped during shutdown, where running is already zero. The sound has been
    // released by this time, and the task is still whole.
    if (t.running.load() && proc) proc(task->m_endArg);
    delete task;
}

uint32_t ServicePass() {
    ThreadState& t = T();
    uint32_t result = kForever;
    SndLink marker; // owner null: never taken for a task
    t.lock.Enter();
    // The marker holds the place while the lock is open for each Service. From marker, A, B a busy
    // A moves in front of it: A, marker, B. Order is kept, each task runs once a pass, and tasks
    // queued meanwhile at the back are still reached.
    t.pending.PushFront(&marker);
    while (void* next = t.pending.Next(&marker)) {
        auto* task = static_cast<CDecodeTask*>(next);
        t.lock.Leave();
        uint32_t busy = task->Service();
        uint32_t interval = busy ? task->GetInterval() : 0;
        t.lock.Enter();
        t.pending.Remove(&task->m_link);
        if (busy) {
            // The shortest interval wins: a fade at 50 ms and a stream at 166 ms make the thread
            // sleep 50. With nothing busy the wait is endless until Queue signals.
            if (interval < result) result = interval;
            t.pending.InsertBefore(&marker, &task->m_link);
        } else {
            t.done.PushBack(&task->m_link);
        }
    }
    t.pending.Remove(&marker);
    t.lock.Leave();
    return result;
}

uint32_t ThreadBody(ExeThreadRecord*) {
    ThreadState& t = T();
    bool com = OsComInitThread();
    OsThreadSetAboveNormal();
    uint32_t wait = kForever;
    for (;;) {
        OsEventWait(t.wake, wait);
        // Checked after the wait, since the stop wakes the thread with the same event as a new
        // task, and again after the pass. On a fatal device error the thread ends and the tasks
        // stay in their lists until the stop.
        if (!t.running.load()) break;
        wait = ServicePass();
        if (!t.running.load() || Dev()->HasFatalError()) break;
    }
    if (com) OsComUninitThread();
    return 0;
}

// Must come before Queue: the decode thread may service the task as soon as it is listed, and a
// ring task reads these fields in Abandoned.
HDecodeTask MakeHandle(CDecodeTask* task) {
    auto* h = new ("SndThread", 420) CDecodeHandle(task);
    task->m_handle.store(h, std::memory_order_release);
    task->m_hadHandle = true;
    return static_cast<HDecodeTask>(reinterpret_cast<uintptr_t>(HandleCreate(h, "HDecodeTask", HandleTagDecodeTask)));
}

HandleRecord* RecordOf(HDecodeTask task) {
    return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(task));
}

} // namespace

// ---- Entry points ------------------------------------------------------------------------------

uint32_t SndDecodeThreadStart() {
    ThreadState& t = T();
    Mp3Startup();
    SndPluginLoad();
    ED_ASSERT(!t.started, kSource, 440);
    t.running.store(1);
    t.started = true;
    t.lastReap = SndGetTime();
    // The event outlives a stop and is used again by the next start.
    if (t.wake == OsEvent::None) t.wake = OsEventCreate();
    if (t.manual) return 1;
    t.thread = ExeThreadCreate(&ThreadBody, nullptr, L"DsDecodeThread");
    // Puts back the running and started flags and unloads the plug-in, so that a later start
    // begins from the stopped state.
    if (t.thread == ExeThreadHandle::None) {
        t.running.store(0);
        t.started = false;
        SndPluginUnload();
        return 0;
    }
    return 1;
}

void SndDecodeThreadStop() {
    ThreadState& t = T();
    // Cleared before the signal, so that the woken thread sees it. Only after the join may the
    // tasks be destroyed, as a pass could still be inside one.
    t.running.store(0);
    if (t.thread != ExeThreadHandle::None) {
        OsEventSignal(t.wake);
        ExeThreadJoin(t.thread);
        t.thread = ExeThreadHandle::None;
    }
    t.started = false;
    for (;;) {
        CDecodeTask* task;
        {
            OsLockGuard guard(t.lock);
            task = static_cast<CDecodeTask*>(t.pending.Front());
            if (task)
                t.pending.Remove(&task->m_link);
            else if ((task = static_cast<CDecodeTask*>(t.done.Front())))
                t.done.Remove(&task->m_link);
        }
        if (!task) break;
        // Done outside the lock, one task at a time, pending ones first.
        DestroyTask(task);
    }
    // Last, because destroying a plug-in stream task may still have to stop its stream.
    SndPluginUnload();
}

// The data is copied into the task, so the caller may release it on return. A whole decode is
// capped by the cache budget as it stands now; a later change does not reach it.
HDecodeTask SndCreateDecodeTask(HFile, const void* data, uint32_t size, uint32_t flags, CSndFilter* filter) {
    ED_ASSERT(data != nullptr, kSource, 480);
    CDecodeTask* task;
    if (flags & kSndPlayStreams)
        task = new CStreamTask(data, size, flags, filter);
    else
        task = new CWholeDecodeTask(data, size, flags, filter, SndCacheBudget());
    HDecodeTask h = MakeHandle(task);
    Queue(task);
    return h;
}

HDecodeTask SndCreatePluginStreamTask(uint32_t stream) {
    CDecodeTask* task = new CPluginStreamTask(stream);
    HDecodeTask h = MakeHandle(task);
    Queue(task);
    return h;
}

void SndCreateFadeTask(SndDevSound voice, uint32_t lengthMs, int32_t startVolume) {
    ED_ASSERT(voice != SndDevSound::None, kSource, 492);
    Queue(new CFadeTask(voice, lengthMs, startVolume));
}

uint32_t SndPollDecodeTask(HDecodeTask* handle, SndDevSound* sound, uint32_t* size, SndWaveFormat* format) {
    auto* h = static_cast<CDecodeHandle*>(HandleGetObject(RecordOf(*handle), HandleTagDecodeTask));
    *sound = SndDevSound::None;
    CDecodeTask* task = h->m_task;
    // The task was destroyed before its owner polled again. The handle is closed and the result is
    // 1 with no sound, which the caller must take as the end and not as success.
    if (!task) {
        HandleClose(RecordOf(*handle));
        *handle = HDecodeTask::None;
        return 1;
    }
    if (!task->m_ready.load(std::memory_order_acquire)) return 0;
    if (task->m_sound != SndDevSound::None) {
        // Each successful poll adds a reference that the caller has to release, so polling a
        // stream twice yields two.
        Dev()->AddRefSound(task->m_sound);
        *sound = task->m_sound;
        if (size) *size = task->m_size;
        if (format) *format = task->m_format;
    }
    // A finished whole decode or a failed stream has nothing more to give, and closing the handle
    // lets the reaper take it. A live stream keeps its handle, as closing it would abandon the
    // stream.
    if (!((task->m_flags & kSndPlayStreams) && task->m_sound != SndDevSound::None)) {
        HandleClose(RecordOf(*handle));
        *handle = HDecodeTask::None;
    }
    return 1;
}

void SndDecodeTaskOnEnd(HDecodeTask handle, SndDecodeEndProc proc, uintptr_t argument) {
    auto* h = static_cast<CDecodeHandle*>(HandleGetObject(RecordOf(handle), HandleTagDecodeTask));
    if (!h->m_task) {
        // With the task already gone there is nothing to wait for, so the callback runs at once,
        // inside this call.
        if (proc) proc(argument); // a null proc clears the callback
        return;
    }
    // The argument goes in before the proc is published, so whoever sees the proc also finds its
    // argument.
    h->m_task->m_endArg = argument;
    h->m_task->m_endProc.store(proc, std::memory_order_release);
}

uint32_t SndDecodeTaskExists(HDecodeTask handle) {
    if (handle == HDecodeTask::None) return 0;
    auto* h = static_cast<CDecodeHandle*>(HandleGetObject(RecordOf(handle), HandleTagDecodeTask));
    return h->m_task != nullptr ? 1u : 0u;
}

// Gives up interest without waiting. A stream ends at its next service, while a whole decode runs
// to its end and its result is dropped when reaped.
void SndCloseDecodeTask(HDecodeTask handle) {
    if (handle == HDecodeTask::None) return;
    HandleGetObject(RecordOf(handle), HandleTagDecodeTask);
    HandleClose(RecordOf(handle));
}

void SndReapDecodeTasks() {
    ThreadState& t = T();
    uint32_t now = SndGetTime();
    if (now - t.lastReap < kReapMs) return;
    t.lastReap = now;
    std::vector<CDecodeTask*> taken;
    {
        OsLockGuard guard(t.lock);
        while (auto* task = static_cast<CDecodeTask*>(t.done.Front())) {
            t.done.Remove(&task->m_link);
            // A finished task goes once nobody holds its handle or an end callback is set. A
            // finished stream whose owner does neither stays in the done list.
            if (task->m_handle.load(std::memory_order_acquire) == nullptr ||
                task->m_endProc.load(std::memory_order_acquire)) {
                taken.push_back(task);
                continue;
            }
            // A task still held goes to the back and ends this round, so it cannot block those
            // behind it. With A held and B free, this call only rotates A, and the next one takes
            // B.
            t.done.PushBack(&task->m_link);
            break;
        }
    }
    // Destroyed after the lock is released, so that end callbacks do not run while the decode
    // thread is kept out of the lists.
    for (CDecodeTask* task : taken) DestroyTask(task);
}

uint32_t SndCountDecodes() {
    return T().wholeDecodes.load();
}

void SndReadTrimCounts(const void* data, uint32_t size, uint32_t* leading, uint32_t* trailing) {
    *leading = *trailing = 0;
    const auto* p = static_cast<const uint8_t*>(data);
    // The record takes bytes 0 to 10, hence more than 10: three letters, then two little-endian
    // counts. Bytes 40 02 00 00 (hex) at offset 3 give a leading count of 576.
    if (size > 10 && p[0] == 'A' && p[1] == 'M' && p[2] == 'P') {
        *leading = uint32_t(p[3]) | uint32_t(p[4]) << 8 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 24;
        *trailing = uint32_t(p[7]) | uint32_t(p[8]) << 8 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 24;
    }
}

bool SndCanStream(const void* data, uint32_t size, uint32_t flags) {
    // Exactly 0x40000 bytes is still decoded whole; streaming starts one byte above.
    if (size <= kStreamMinBytes) return false;
    uint32_t leading = 0, trailing = 0;
    SndReadTrimCounts(data, size, &leading, &trailing);
    // Only the whole decode applies the trim. A stream that starts over would play the untrimmed
    // samples at every turn, so such data is not streamed when it loops or is timed.
    if ((leading || trailing) && (flags & (kSndPlayLoop | kSndPlayTimed))) return false;
    return true;
}

// ---- Test hooks ----------------------------------------------------------------------------------

void SndTestSetDecodeManual(bool manual) {
    T().manual = manual;
}

uint32_t SndTestDecodePass() {
    // Runs on the calling thread, so it must not be used while the real decode thread is running.
    return ServicePass();
}

uint32_t SndTestDecodeTasks(uint32_t* pending, uint32_t* done) {
    ThreadState& t = T();
    OsLockGuard guard(t.lock);
    if (pending) *pending = t.pending.Count();
    if (done) *done = t.done.Count();
    return t.pending.Count() + t.done.Count();
}
