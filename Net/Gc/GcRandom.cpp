// GcRandom: the connection client's random pool, the source of every nonce, cipher seed and
// connection key. Callers hand in fresh operating-system random bytes; the pool mixes them
// with what it has seen before, the run's clocks and two values that differ between processes,
// so that a weak system generator alone never decides a key. Any thread; one lock.
#include "Net/Gc/GcLogin.h"

#include "Base/crypt/Cpt.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"
#include "Os/OsWin.h"

#include <cstring>

namespace {

const char kSrc[] = "GcRandom";
constexpr uint32_t kPoolSize = 20;

struct Pool {
    OsLock lock;
    uint32_t words[5] = {};
    bool valuesTaken = false;
    uint32_t processValue = 0; // the process id
    uint32_t startValue = 0;   // low word of the process's creation time
};

Pool& P() {
    static Pool s_pool;
    return s_pool;
}

uint32_t Rotl1(uint32_t v) { return (v << 1) | (v >> 31); }

void TakeProcessValues(Pool& p) {
    if (p.valuesTaken) return;
    p.valuesTaken = true;
    p.processValue = GetCurrentProcessId();
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        p.startValue = created.dwLowDateTime;
    else
        p.startValue = uint32_t(reinterpret_cast<uintptr_t>(&p));
}

} // namespace

void RandomPoolBytes(uint32_t length, void* buffer) {
    ED_ASSERT(length != 0 && buffer != nullptr, kSrc, __LINE__);
    Pool& p = P();
    OsLockGuard guard(p.lock);
    TakeProcessValues(p);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t pool[kPoolSize];
    std::memcpy(pool, p.words, kPoolSize);
    const uint32_t steps = length > kPoolSize ? length : kPoolSize;
    for (uint32_t k = 0; k < steps; ++k) pool[k % kPoolSize] ^= out[k % length];
    uint32_t* w = p.words;
    std::memcpy(w, pool, kPoolSize);
    w[0] ^= TimeGetRunMs();
    w[1] ^= Rotl1(w[0]);
    w[2] ^= uint32_t(TimeGetRunFileTime());
    w[3] ^= Rotl1(w[0]);
    w[0] ^= p.startValue;
    w[1] ^= Rotl1(w[0]);
    w[2] ^= p.processValue;
    w[3] ^= Rotl1(w[0]);
    uint8_t digest[kPoolSize];
    CptHashBuffer(kCptSha1, digest, kPoolSize, w);
    for (uint32_t k = 0; k < steps; ++k) out[k % length] ^= digest[k % kPoolSize];
    uint32_t d[5];
    std::memcpy(d, digest, kPoolSize);
    for (uint32_t k = 0; k < 5; ++k) w[k] ^= d[k];
    MemWipe(pool, sizeof pool);
    MemWipe(digest, sizeof digest);
    MemWipe(d, sizeof d);
}

void RandomPoolWord(void* out) { RandomPoolBytes(4, out); }

void GcRandomFill(uint32_t length, void* buffer) {
    // A recorded or replayed run draws from its run secret alone: the pool's clocks and
    // process values would make the replay's keys differ.
    if (CptDrawFromSeam(buffer, length)) return;
    CptRandomBytes(buffer, length);
    RandomPoolBytes(length, buffer);
}
