// DnTrack: the download progress tracker (see Dn.h). It follows one group of requests from
// DnTrackBegin: a smooth estimate in 1/4096 units that never runs backwards (paced by the
// bytes received against an estimate of the bytes to come, and capped by the share of entries
// retired), a transfer rate over the last eight byte counts, and the phase of the status line.
// While a group is tracked the archive commits every five seconds instead of on each change.
#include "Dn/DnLocal.h"

#include "Const/ConstText.h"
#include "Ed/EdError.h"
#include "Base/rtl/Time.h"
#include "Net/Fc/Fc.h"
#include "Dn/DnTest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Turns the file client's running counters into the figures a download window shows. DnTrackBegin
// stores a baseline, and later figures are differences against it; DnTrackCloseGroup then lets the
// estimate move. Each DnTrackGetStatus call made while the downloader is enabled advances the
// estimate, the rate samples and the commit timer, so it has to be polled. DnTrackEnd clears the
// flags. These steps share the one Tracker t without a lock, while the two format functions at the
// end keep no state.
const char kSrc[] = "DnTrack.cpp";

constexpr uint32_t kFullUnits = 4096;
constexpr uint32_t kDefaultFileBytes = 15360;
constexpr uint32_t kCommitMs = 5000;

enum : uint32_t {
    kGroupOpen = 1,
    kExclusive = 2,
};

struct Estimator {
    uint32_t lastRetired;
    uint32_t lastTime;
    // Entries left out of the retired share for good, because they retired too fast to count.
    uint32_t skipped;
    // Bytes already spent on units; received minus consumed is what can still buy further units.
    uint32_t consumed;
    uint32_t units;
};

struct Sample {
    uint32_t bytes;
    uint32_t time;
};

struct RateMeter {
    Sample samples[8];
    uint32_t newest;
    uint32_t next;
};

struct Tracker {
    uint32_t flags = 0;
    FcProgress baseline{};
    Estimator est{};
    RateMeter rate{};
    uint32_t lastCommit = 0;
};

Tracker t;
uint32_t (*s_clock)() = nullptr;
int s_processClock = 0; // DnUseProcessClock's count of windows that asked for the process clock

uint32_t Estimate(const FcProgress& p) {
    Estimator& e = t.est;
    const FcProgress& b = t.baseline;
    // With the group open or the client busy the totals may still change, so the last estimate is
    // held.
    if ((t.flags & kGroupOpen) || p.busy) return e.units;
    // Only this sets 4096: the loop below stops at 4095. Once set, it stays until the next
    // DnTrackReset.
    if (p.filesRetired == p.filesCreated) e.units = kFullUnits;
    if (e.units == kFullUnits) return kFullUnits;

    const uint32_t bytes = p.bytesReceived - b.bytesReceived;
    const uint32_t n = (p.filesDone - p.filesPresent) - (b.filesDone - b.filesPresent);
    uint32_t avg = kDefaultFileBytes;
    if (n != 0) {
        // The partial file is taken out before averaging. With n = 8 and a measured mean of 30000
        // the result is (14640 * 8 + 491520) >> 5 = 19020. A mean below the default wraps in the
        // subtraction and wraps back in the sum.
        avg = (bytes - p.fileBytesReceived) / n;
        // Weighted mean of the n measured files and 32 - n files of the default size.
        if (n < 32) avg = ((avg - kDefaultFileBytes) * n + 32 * kDefaultFileBytes) >> 5;
    }
    // The file in transfer is counted apart from the waiting ones, because its own remainder is
    // known exactly and needs no average.
    const uint32_t inTransfer = (p.filesDone != p.filesCreated && p.fileByteCount != 0) ? 1u : 0u;
    ED_ASSERT(p.filesDone + inTransfer <= p.filesCreated, kSrc, 107);
    const uint32_t left = p.filesCreated - p.filesDone - inTransfer;
    const uint32_t toCome = left * avg + (left != 0 ? 131072u : 0u) + p.fileByteCount - p.fileBytesReceived;

    // Entries retired faster than one per 10 ms (files already present) do not count.
    const uint32_t now = DnNow();
    // After 50 ms, 5 retirements are allowed; if 20 happened, 15 go to skipped and leave both
    // sides of the share below.
    const uint32_t allowed = (now - e.lastTime) / 10;
    const uint32_t retired = p.filesRetired - e.lastRetired;
    if (retired > allowed) e.skipped += retired - allowed;
    e.lastTime = now;
    e.lastRetired = p.filesRetired;

    const uint32_t d = p.filesCreated - e.skipped - b.filesRetired;
    // The added 1 lets the units run through the entry being worked on: with d = 10 and 4 counted
    // entries retired the cap is (5 * 4096 + 5) / 10 = 2048.
    const uint32_t target =
        d == 0 ? kFullUnits : ((p.filesRetired - e.skipped - b.filesRetired + 1) * kFullUnits + d / 2) / d;

    // Each unit costs an even share, rounded up, of the bytes not yet spent and still to come.
    // With 3000 unspent and 406500 to come, the first step is 409500 / 4095 = 100, so 30 units are
    // gained unless target stops them. A growing toCome raises the price but takes no unit back.
    while (e.units < kFullUnits - 1) {
        const uint32_t unshown = bytes - e.consumed;
        const uint32_t step = (unshown + toCome + (kFullUnits - 2) - e.units) / (kFullUnits - 1 - e.units);
        if (unshown < step || e.units >= target) break;
        ++e.units;
        e.consumed += step;
    }
    return e.units;
}

// Bytes per second over the recent samples; a stalled transfer pulls it down.
uint32_t Rate(const FcProgress& p) {
    RateMeter& r = t.rate;
    const uint32_t now = DnNow();
    const uint32_t b = p.bytesReceived - t.baseline.bytesReceived;
    // A sample is stored only when the count grew, so polling without new data does not push older
    // samples out.
    if (b > r.samples[r.newest].bytes) {
        r.newest = r.next;
        r.next = (r.next + 1) & 7;
        r.samples[r.newest] = {b, now};
    }
    uint32_t count = 0;
    uint64_t dBytes = 0;
    uint64_t dTime = 0;
    // Walks from the oldest slot to the newest; slots still at zero bytes are unfilled and
    // skipped, so a rate needs two samples.
    for (uint32_t i = r.next; i != r.newest; i = (i + 1) & 7) {
        const Sample& a = r.samples[i];
        const Sample& c = r.samples[(i + 1) & 7];
        if (a.bytes == 0) continue;
        ++count;
        dBytes += c.bytes - a.bytes;
        dTime += c.time - a.time;
    }
    if (count == 0) return 0;
    // Silence counts only beyond twice the mean interval: at 100 ms between samples, a 700 ms
    // pause adds 500 ms to the time.
    const uint64_t gap = 2 * dTime / count;
    const uint32_t since = now - r.samples[r.newest].time;
    if (since > gap) dTime += since - gap;
    if (dTime == 0) return 0;
    const uint64_t rate = (dBytes * 1000 + dTime / 2) / dTime;
    return rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(rate);
}

void Cut(char* out, uint32_t size, const char* text) {
    if (size == 0) return;
    const size_t n = std::min<size_t>(std::min<size_t>(std::strlen(text), size - 1), 63);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

uint32_t DnNow() {
    if (s_clock) return s_clock();
    // The start-up update's windows run before the event loop turns, when the run's clock still
    // stands at its first value: they pace themselves and the tracker by the process clock.
    return s_processClock > 0 ? TimeGetRealMs() : TimeGetRunMs();
}

void DnUseProcessClock(int on) {
    s_processClock += on ? 1 : -1;
    ED_ASSERT(s_processClock >= 0, kSrc, __LINE__);
}

void DnTestSetClock(uint32_t (*clock)()) {
    s_clock = clock;
}

void DnTrackReset(const FcProgress& baseline, int groupOpen, int exclusive) {
    const uint32_t now = DnNow();
    t.flags = (groupOpen ? kGroupOpen : 0u) | (exclusive ? kExclusive : 0u);
    t.baseline = baseline;
    t.est = Estimator{baseline.filesRetired, now, 0, 0, 0};
    t.lastCommit = now;
    t.rate = RateMeter{};
    // Slot 7 holds zero bytes, so the first received byte goes to slot 0 and the ring fills
    // upward.
    t.rate.newest = 7;
    t.rate.next = 0;
}

void DnTrackBegin(int groupOpen, int exclusive) {
    DnArchiveSetCommitIfOpen(0);
    FcPump();
    FcProgress baseline{};
    FcGetProgress(&baseline);
    DnTrackReset(baseline, groupOpen, exclusive);
}

void DnTrackEnd() {
    DnArchiveSetCommitIfOpen(1);
    t.flags = 0;
}

void DnTrackCloseGroup() {
    t.flags &= ~kGroupOpen;
}

int DnTrackIsGroupOpen() {
    return (t.flags & kGroupOpen) ? 1 : 0;
}

int DnTrackIsExclusive() {
    return (t.flags & kExclusive) ? 1 : 0;
}

uint32_t DnTrackGetBytes(uint32_t state, const FcProgress* progress) {
    if (state != kFcStateConnected && state != kFcStateDone) return 0;
    return progress->bytesReceived - t.baseline.bytesReceived;
}

// Fills the out values from one progress snapshot; percent and units may be null. The stamp packs
// percent and phase into the high bits and adds the other figures, so comparing two stamps tells
// whether the display changed. The sums can carry, so the parts cannot be read back from it.
void DnTrackGetStatus(uint32_t state, const FcProgress* progress, uint32_t* stamp, uint32_t* percent,
                      uint32_t* units, uint32_t* phase, uint32_t* bytes, uint32_t* rate, uint32_t* filesLeft) {
    const FcProgress& p = *progress;
    *bytes = 0;
    *rate = 0;
    *filesLeft = 0xFFFFFFFFu;
    const bool open = (t.flags & kGroupOpen) != 0;
    if (!DnIsEnabled()) {
        const uint32_t pc = open ? 0 : 100;
        if (percent) *percent = pc;
        if (units) *units = open ? 0 : kFullUnits;
        *phase = kDnPhaseComplete;
        *stamp = pc;
        return;
    }
    const uint32_t now = DnNow();
    if (now - t.lastCommit >= kCommitMs) {
        DnArchiveSetCommitIfOpen(0);
        t.lastCommit = now;
    }
    const uint32_t u = Estimate(p);
    // 4095 units give 99, so 100 appears only when the estimate is full.
    const uint32_t pc = (u * 100) >> 12;
    const uint32_t r = Rate(p);
    uint32_t ph = kDnPhaseConnecting;
    switch (state) {
    case kFcStateResolving:
    case kFcStateConnecting:
        break;
    case kFcStateConnected:
    case kFcStateDone:
        *bytes = p.bytesReceived - t.baseline.bytesReceived;
        *rate = r;
        // When everything is retired but the estimate is not full, as with an open group, the
        // phase stays at connecting.
        if (p.filesDone != p.filesCreated) ph = kDnPhaseDownloading;
        else if (p.filesRetired != p.filesCreated) ph = kDnPhaseDecompressing;
        else if (u == kFullUnits) ph = kDnPhaseComplete;
        if (!open && !p.busy) *filesLeft = p.filesCreated - p.filesRetired;
        break;
    case kFcStateNoServer:
        ph = kDnPhaseFailed;
        break;
    default:
        ED_ASSERT(false, kSrc, 457);
        break;
    }
    if (percent) *percent = pc;
    if (units) *units = u;
    *phase = ph;
    *stamp = (pc << 25) + (ph << 22) + *bytes + *rate + *filesLeft;
}

void DnFormatPhase(uint32_t phase, uint32_t bytes, uint32_t rate, char* out, uint32_t size) {
    char line[64];
    // Rounds to the nearest KB, 1536 giving 2; the 64-bit sum keeps the largest rate from
    // wrapping.
    const uint32_t kb = uint32_t((uint64_t(rate) + 512) >> 10);
    switch (phase) {
    case kDnPhaseDownloading:
        // Below this limit the KB figure has at most three digits. Above it, 2560000 bytes show as
        // 2 and 5, the whole part and one decimal.
        if (bytes < 1024000)
            std::snprintf(line, sizeof line, ConstTxtEmbGet(18), unsigned(bytes >> 10), unsigned(kb));
        else
            std::snprintf(line, sizeof line, ConstTxtEmbGet(17), unsigned(bytes / 1024000),
                          unsigned(bytes / 102400 % 10), unsigned(kb));
        break;
    case kDnPhaseDecompressing:
        Cut(line, sizeof line, ConstTxtEmbGet(19));
        break;
    case kDnPhaseComplete:
        Cut(line, sizeof line, ConstTxtEmbGet(20));
        break;
    case kDnPhaseFailed:
        Cut(line, sizeof line, ConstTxtEmbGet(21));
        break;
    default:
        Cut(line, sizeof line, ConstTxtEmbGet(14));
        break;
    }
    Cut(out, size, line);
}

void DnFormatFilesLeft(uint32_t filesLeft, char* out, uint32_t size) {
    char line[64] = "";
    if (filesLeft != 0xFFFFFFFFu) std::snprintf(line, sizeof line, ConstTxtEmbGet(filesLeft == 1 ? 22 : 23), unsigned(filesLeft));
    Cut(out, size, line);
}
