// Recording of dispatched events (the game record) and their replay: feeding recorded
// records into the playback queue, the replay gate and job-completion markers.
#include "Evt/EvtInternal.h"

#include <cstring>

namespace {

const char kSource[] = "EvtRec";

uint32_t Word(const uint8_t* p, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

// Variable payloads carry their own inner counts; a recorded one must agree with its
// length so that handlers never read past it.
bool VarPayloadValid(uint32_t type, const uint8_t* p, uint32_t size) {
    uint32_t head = 0, countWord = 0;
    switch (type) {
    case kEvtTimeBase: head = 16; countWord = 3; break;
    case kEvtPosted: head = 12; countWord = 2; break;
    case kEvtImeCandidateChange:
    case kEvtImeCandidateOpen: head = 32; countWord = 7; break;
    case kEvtImeReading: head = 16; countWord = 3; break;
    case kEvtImeComposition: head = 36; countWord = 8; break;
    default: return true;
    }
    if (size < head) return false;
    // A time base must carry a real file time (the simulated clock refuses 0).
    if (type == kEvtTimeBase && Word(p, 0) == 0 && Word(p, 1) == 0) return false;
    // A composition's data is its text and its runs, as the live input gives it: the sizes
    // its header names must make up the data that follows.
    if (type == kEvtImeComposition &&
        static_cast<uint64_t>(Word(p, 6)) + Word(p, 7) != static_cast<uint64_t>(size) - head)
        return false;
    return static_cast<uint64_t>(head) + Word(p, countWord) == size;
}

bool Signalled(EvtSignalSet& s, uint32_t id) {
    uint32_t word = id / 32;
    return word < s.bits.size() && ((s.bits[word] >> (id % 32)) & 1) != 0;
}

} // namespace

int EvtGameRecordAppend(EvtGameRecord* rec, uint32_t type, uint32_t size, const void* payload,
                        uint32_t live) {
    ED_ASSERT(type < kEvtTypeCount, kSource, __LINE__);
    uint32_t tableSize = EvtTypeSize(type);
    bool var = tableSize == kEvtSizeVar;
    ED_ASSERT(var || size == tableSize, kSource, __LINE__);
    if (var && size > 0xFFFF) {
        // Its length would not fit the record's 16 bits: a recording holding it could not
        // be read back, so none is kept.
        EvtHostLog(2, "Event %u with %u bytes does not fit a recorded record; the recording is dropped", type, size);
        return 0;
    }
    uint32_t recSize = size + 1 + (var ? 2 : 0);
    if (static_cast<uint64_t>(rec->used) + recSize > rec->limit) return 0;
    if (rec->chunks.empty() || rec->chunks.back().capacity - rec->chunks.back().used < recSize) {
        uint32_t capacity = recSize <= 8192 ? 8192 : (recSize + 1023) & ~1023u;
        rec->chunks.push_back(EvtRecChunk{0, capacity, std::make_unique<uint8_t[]>(capacity)});
    }
    EvtRecChunk& ch = rec->chunks.back();
    uint8_t* p = ch.data.get() + ch.used;
    *p++ = static_cast<uint8_t>(type | (live ? 0x80 : 0));
    if (var) {
        uint16_t len16 = static_cast<uint16_t>(size);
        std::memcpy(p, &len16, 2);
        p += 2;
    }
    if (size) std::memcpy(p, payload, size);
    ch.used += recSize;
    rec->used += recSize;
    return 1;
}

void EvtGameRecordClear(EvtGameRecord* rec) {
    rec->chunks.clear();
    rec->used = 0;
}

int EvtPlaybackFeed(EvtContext* c, const uint8_t* data, uint32_t* length) {
    ED_ASSERT(c != nullptr && data != nullptr && length != nullptr, kSource, __LINE__);
    const uint32_t end = *length;
    uint32_t pos = 0;
    int result = 1;
    while (pos < end) {
        uint8_t typeByte = data[pos];
        uint32_t type = typeByte & 0x7F;
        uint32_t live = typeByte >> 7;
        if (type >= kEvtTypeCount) {
            EvtHostLog(2, "Event log file invalid");
            break;
        }
        uint32_t size = EvtTypeSize(type);
        uint32_t header = 1;
        if (size == kEvtSizeVar) {
            if (end - pos < 3) break; // incomplete last record
            uint16_t len16;
            std::memcpy(&len16, data + pos + 1, 2);
            size = len16;
            header = 3;
        }
        if (static_cast<uint64_t>(pos) + header + size > end) break; // incomplete last record
        const uint8_t* payload = data + pos + header;
        bool valid = VarPayloadValid(type, payload, size);
        // The time base starts the simulated clock once, before any time event; a second
        // one, or time passing before it, is damage.
        if (type == kEvtTimeBase) {
            if (c->playbackTimeBaseFed) valid = false;
            c->playbackTimeBaseFed = true;
        } else if (type == kEvtTime && !c->playbackTimeBaseFed) {
            valid = false;
        }
        if (!valid) {
            EvtHostLog(2, "Event log file invalid");
            break;
        }
        if (!EvtQueueAppendWithLive(&c->playback, type, size, payload, live)) {
            result = 0;
            break;
        }
        pos += header + size;
    }
    *length = pos;
    if (result) EvtContextWake(c);
    return result;
}

void EvtPlaybackReplay(EvtContext* c) {
    EvtQueueReader reader;
    EvtQueueBeginRead(&reader, &c->playback);
    uint32_t type, length, live;
    while (const uint8_t* payload = EvtQueueNext(&reader, &type, &length, &live)) {
        if (type == kEvtShutdown) continue; // a recorded shutdown is not replayed
        if (type == kEvtPosted && length >= sizeof(EvtPostHeader)) {
            // The run's own records: checked here, never dispatched.
            uint32_t code = Word(payload, 0);
            if (code == kEvtRunIdentityCode) continue;
            if (code == kEvtRunDeviceCode) {
                if (!EvtRunDeviceMatches(c, payload, length)) {
                    EvtQueueEndRead(&reader);
                    EvtDispatch(c, kEvtShutdown, 0, nullptr, 0, 0);
                    return;
                }
                continue;
            }
        }
        if (type == kEvtFrame) {
            EvtDrainQueue(c, 0);
            if (c->flags & kEvtFlagShutdownSeen) {
                EvtQueuePushBack(&reader, type, length, live);
                break;
            }
            EvtDispatch(c, type, length, payload, 1, live);
            break; // at most one frame per run
        }
        if (type == kEvtMarker) {
            uint32_t id = Word(payload, 0);
            bool go;
            {
                OsLockGuard g(c->signals.lock);
                c->signals.awaited = id;
                go = Signalled(c->signals, id);
                if (go) c->signals.awaited = 0;
            }
            if (!go) {
                EvtQueuePushBack(&reader, type, length, live);
                break;
            }
        }
        EvtDispatch(c, type, length, payload, 1, live);
    }
    EvtQueueEndRead(&reader);
}

void EvtSignal(EvtContext* c, uint32_t jobId) {
    ED_ASSERT(c != nullptr, kSource, __LINE__);
    if (!c->isPlayback) {
        EvtQueueAppend(&c->input, kEvtMarker, 4, &jobId, 0, nullptr);
        return;
    }
    bool wake = false;
    {
        OsLockGuard g(c->signals.lock);
        uint32_t word = jobId / 32;
        if (word >= c->signals.bits.size()) c->signals.bits.resize(word + 1, 0);
        c->signals.bits[word] |= 1u << (jobId % 32);
        wake = c->signals.awaited == jobId;
    }
    if (wake) EvtContextWake(c);
}

int EvtContextIsLockStep(EvtContext* c) {
    return c && (c->isPlayback || c->recordFile[0] != 0) ? 1 : 0;
}

uint32_t EvtContextFrameCount(EvtContext* c) { return c ? c->frameCount : 0; }

int EvtJobDelivered(EvtContext* c, uint32_t jobId) {
    if (!EvtContextIsLockStep(c)) return 1;
    OsLockGuard g(c->signals.lock);
    const uint32_t word = jobId / 32;
    return word < c->signals.delivered.size() && ((c->signals.delivered[word] >> (jobId % 32)) & 1) != 0 ? 1 : 0;
}

void EvtJobMarkDelivered(EvtContext* c, uint32_t jobId) {
    OsLockGuard g(c->signals.lock);
    const uint32_t word = jobId / 32;
    if (word >= c->signals.delivered.size()) c->signals.delivered.resize(word + 1, 0);
    c->signals.delivered[word] |= 1u << (jobId % 32);
}
