// The run identity of a recording: the build that made it, its start options and its run
// secret, written ahead of the recorded events and checked before a replay starts; the
// device record; the run secret the deterministic cryptographic draws are keyed with.
#include "Evt/EvtInternal.h"
#include "Evt/EvtLocal.h"

#include "Base/crypt/Cpt.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/File.h"
#include "Os/OsPath.h"
#include "Evt/EvtTest.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

const char kSource[] = "EvtIdentity";

std::mutex s_optionsLock;
std::vector<uint8_t> s_options;
// The initial size of zero makes EvtRecordedWipeApply change nothing until a range is set.
uint32_t s_wipeOffset = 0, s_wipeSize = 0; // under s_optionsLock

struct BuildIdentity {
    int ok = 0;
    uint8_t hash[32] = {};
};

BuildIdentity HashExecutable() {
    BuildIdentity b;
    wchar_t path[kEvtPathMax + 1] = {};
    if (!PathGetExeName(path, kEvtPathMax + 1)) return b;
    HFile f = FileOpen(path, kFileAccessRead | kFileAccessReadShared, nullptr);
    uint32_t size = 0;
    void* data = f != HFile::None ? FileReadAll(f, &size) : nullptr;
    if (data) {
        CptHashBuffer(kCptSha256, b.hash, size, data);
        FileReleaseData(f, data);
        b.ok = 1;
    } else {
        EvtHostLog(2, "Cannot read the executable '%S' for its build identity", path);
    }
    if (f != HFile::None) HandleClose(f);
    return b;
}

} // namespace

int EvtRunBuildIdentity(uint8_t out[32]) {
    // The function-local static hashes the executable once, on the first call, and keeps the
    // result for the process, a failure included. On failure out is left unwritten.
    static const BuildIdentity s_build = HashExecutable();
    if (s_build.ok) std::memcpy(out, s_build.hash, 32);
    return s_build.ok;
}

void EvtSetRecordedWipe(uint32_t offset, uint32_t size) {
    std::lock_guard<std::mutex> g(s_optionsLock);
    s_wipeOffset = offset;
    s_wipeSize = size;
}

void EvtRecordedWipeApply(uint8_t* record, uint32_t size) {
    uint32_t offset, count;
    {
        // Offset and size are copied under one lock, so they come from the same EvtSetRecordedWipe
        // call.
        std::lock_guard<std::mutex> g(s_optionsLock);
        offset = s_wipeOffset;
        count = s_wipeSize;
    }
    if (offset >= size) return;
    // The offset is already below size, so the subtraction cannot wrap. With size 100, offset 90
    // and count 20, only the last 10 bytes are touched.
    count = std::min(count, size - offset);
    // The bytes are taken as a 16-bit text: each character up to its end becomes '*', the rest
    // zero. A replay then logs in by itself as the recorded run did (its portal answers come
    // from the recording, so the stand-in goes nowhere) and shows a field of the same length.
    bool ended = false;
    for (uint32_t k = 0; k + 1 < count; k += 2) {
        uint8_t* unit = record + offset + k;
        // The terminator test must come before the unit is overwritten, and it latches: in an
        // 8-byte range holding "ab", a zero and a leftover "x", the result is two stars and two
        // zero units.
        ended = ended || (unit[0] == 0 && unit[1] == 0);
        unit[0] = ended ? 0 : '*';
        unit[1] = 0;
    }
    // An odd count leaves one byte the loop skips: for 5, the pairs at 0 and 2 are done and byte 4
    // is cleared here.
    if (count & 1) record[offset + count - 1] = 0;
}

void EvtSetRunOptions(const void* text, uint32_t size) {
    std::lock_guard<std::mutex> g(s_optionsLock);
    // Null or empty text drops earlier options, so the next identity record carries an optionsSize
    // of 0.
    if (!text || size == 0) {
        s_options.clear();
        return;
    }
    const auto* p = static_cast<const uint8_t*>(text);
    s_options.assign(p, p + size);
}

// On success out->options points into the caller's buffer and is not terminated, so it must be
// copied, using head.optionsSize, while that buffer lives. The options pointer and recordSize stay
// zero on any other status.
uint32_t EvtRunIdentityParse(const uint8_t* records, uint32_t size, EvtRunIdentityView* out) {
    ED_ASSERT(out != nullptr, kSource, __LINE__);
    std::memset(out, 0, sizeof *out);
    // type byte, u16 length, posted header
    if (size < 3 + sizeof(EvtPostHeader) || (records[0] & 0x7F) != kEvtPosted) return kEvtRunIdentityMissing;
    uint16_t length;
    std::memcpy(&length, records + 1, 2);
    if (length < sizeof(EvtPostHeader)) return kEvtRunIdentityMissing;
    const uint8_t* payload = records + 3;
    EvtPostHeader post;
    std::memcpy(&post, payload, sizeof post);
    if (post.code != kEvtRunIdentityCode) return kEvtRunIdentityMissing;
    // From here the record says it is an identity: any disagreement is damage.
    if (static_cast<uint64_t>(3) + length > size) return kEvtRunIdentityDamaged;
    if (static_cast<uint64_t>(post.size) + sizeof post != length) return kEvtRunIdentityDamaged;
    if (post.size < sizeof(EvtRunIdentityHead)) return kEvtRunIdentityDamaged;
    std::memcpy(&out->head, payload + sizeof post, sizeof out->head);
    if (out->head.version != kEvtRunIdentityVersion) return kEvtRunIdentityDamaged;
    if (static_cast<uint64_t>(out->head.optionsSize) + sizeof(EvtRunIdentityHead) != post.size)
        return kEvtRunIdentityDamaged;
    out->options = payload + sizeof post + sizeof(EvtRunIdentityHead);
    // Covers the type byte and length field as well, so playback can start right behind this
    // record.
    out->recordSize = 3u + length;
    return kEvtRunIdentityOk;
}

int EvtRunIdentityBegin(EvtContext* c) {
    EvtRunIdentityHead head{};
    head.version = kEvtRunIdentityVersion;
    if (!EvtRunBuildIdentity(head.build)) {
        EvtHostLog(2, "Recording '%S' is not made: the build identity cannot be read", c->recordFile);
        return 0;
    }
    CptRandomBytes(c->runSecret, kEvtRunSecretSize);
    std::memcpy(head.secret, c->runSecret, kEvtRunSecretSize);
    std::vector<uint8_t> payload;
    {
        // Held from reading the size to copying the bytes, so optionsSize matches the options that
        // follow even if another thread sets new ones.
        std::lock_guard<std::mutex> g(s_optionsLock);
        head.optionsSize = static_cast<uint32_t>(s_options.size());
        // The posted size counts the head and options but not the post header itself, the relation
        // EvtRunIdentityParse checks.
        EvtPostHeader post{kEvtRunIdentityCode, 0, static_cast<uint32_t>(sizeof head + s_options.size())};
        payload.resize(sizeof post + sizeof head);
        std::memcpy(payload.data(), &post, sizeof post);
        std::memcpy(payload.data() + sizeof post, &head, sizeof head);
        payload.insert(payload.end(), s_options.begin(), s_options.end());
    }
    MemWipe(&head, sizeof head);
    // The limit is tested first because a record's length is stored in 16 bits; a larger payload
    // is never appended. The temporary copies holding the secret are wiped whatever the outcome.
    int ok = payload.size() <= kEvtRecordMax &&
             EvtGameRecordAppend(&c->record, kEvtPosted, static_cast<uint32_t>(payload.size()), payload.data(), 0);
    MemWipe(payload.data(), static_cast<uint32_t>(payload.size()));
    if (!ok) {
        EvtHostLog(2, "Recording '%S' is not made: its start options do not fit the run identity", c->recordFile);
        EvtGameRecordClear(&c->record);
        MemWipe(c->runSecret, kEvtRunSecretSize);
        return 0;
    }
    // Set only once the record is accepted, so EvtRunDraw and EvtRunSecret keep refusing after a
    // failed start. The generator is keyed exactly as the playback reader's Attach does it, which
    // lets a replay repeat the draws.
    c->hasRunSecret = true;
    CptKeyedGenInit(&c->runDraws, c->runSecret);
    return 1;
}

// Each call advances the context's generator, so a replay gets the recorded values only if it
// makes the same draws in the same order. Without a run secret it returns 0 and leaves out
// unwritten.
int EvtRunDraw(void* out, uint32_t length) {
    EvtContext* c = EvtHostCurrentState();
    if (!c || !c->hasRunSecret) return 0;
    CptKeyedGenBytes(&c->runDraws, out, length);
    return 1;
}

int EvtRunSecret(uint8_t out[kEvtRunSecretSize]) {
    EvtContext* c = EvtHostCurrentState();
    if (!c || !c->hasRunSecret) return 0;
    std::memcpy(out, c->runSecret, kEvtRunSecretSize);
    return 1;
}

void EvtRecordRunDevice(uint32_t backEnd, uint32_t width, uint32_t height) {
    EvtContext* c = EvtHostCurrentState();
    ED_ASSERT(c != nullptr, kSource, __LINE__);
    EvtRunDevicePayload device{backEnd, width, height};
    // A replay stores its own device instead of recording it, for EvtRunDeviceMatches to compare
    // with the recorded one.
    if (c->isPlayback) {
        c->liveDevice = device;
        c->liveDeviceSet = true;
        return;
    }
    if (c->recordFile[0] == 0) return;
    uint8_t payload[sizeof(EvtPostHeader) + sizeof device];
    EvtPostHeader post{kEvtRunDeviceCode, 0, sizeof device};
    std::memcpy(payload, &post, sizeof post);
    std::memcpy(payload + sizeof post, &device, sizeof device);
    if (!EvtGameRecordAppend(&c->record, kEvtPosted, sizeof payload, payload, 0)) {
        // A failed append abandons the whole recording: with the file name emptied, later calls
        // return at the test above.
        EvtGameRecordClear(&c->record);
        c->recordFile[0] = 0;
    }
}

int EvtRunDeviceMatches(EvtContext* c, const uint8_t* payload, uint32_t size) {
    // The exact size is required before the copy below, which would otherwise read past a short
    // payload.
    if (size != sizeof(EvtPostHeader) + sizeof(EvtRunDevicePayload)) {
        EvtHostLog(2, "Replay: the recorded device record is damaged; the replay ends");
        return 0;
    }
    EvtRunDevicePayload rec;
    std::memcpy(&rec, payload + sizeof(EvtPostHeader), sizeof rec);
    // Without this test the comparison would run against the zeroed initial liveDevice and report
    // a misleading difference.
    if (!c->liveDeviceSet) {
        EvtHostLog(2, "Replay: the recording has a device (%u, %ux%u) where this run has none yet; the replay ends",
                   rec.backEnd, rec.width, rec.height);
        return 0;
    }
    const EvtRunDevicePayload& own = c->liveDevice;
    if (rec.backEnd != own.backEnd || rec.width != own.width || rec.height != own.height) {
        EvtHostLog(2, "Replay: the recording's device (%u, %ux%u) differs from this run's (%u, %ux%u); the replay ends",
                   rec.backEnd, rec.width, rec.height, own.backEnd, own.width, own.height);
        return 0;
    }
    return 1;
}

int EvtPlaybackKeepsLive(EvtContext* c, uint32_t type) {
    switch (type) {
    case kEvtShutdown: // the window's close
    case kEvtPosted:
    case kEvtMarker:
        return 1;
    default:
        break;
    }
    // The post-increment compares the old count, so only the first dropped event is logged while
    // all of them are counted.
    if (c->droppedInput++ == 0)
        EvtHostLog(1, "Replay: live input of this run is not dispatched (the window's close is)");
    return 0;
}
