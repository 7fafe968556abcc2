// OsLock: the module lock. Each module keeps its shared state behind one OsLock (a
// recursive critical section). Entry points take it with OsLockGuard; internal functions
// that need it assert OsLockHeld(). Any thread may use a lock; locks built as file-level
// statics are ready before main.
#pragma once

#include <cstdint>

class OsLock {
public:
    OsLock();
    ~OsLock();
    OsLock(const OsLock&) = delete;
    OsLock& operator=(const OsLock&) = delete;

    void Enter();
    void Leave();
    bool TryEnter();
    // True when the calling thread holds the lock.
    bool HeldByCaller() const;

private:
    alignas(8) unsigned char m_section[40]; // CRITICAL_SECTION
    volatile uint32_t m_owner = 0;          // thread id of the holder, 0 when free
    uint32_t m_depth = 0;
};

class OsLockGuard {
public:
    explicit OsLockGuard(OsLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~OsLockGuard() { m_lock.Leave(); }
    OsLockGuard(const OsLockGuard&) = delete;
    OsLockGuard& operator=(const OsLockGuard&) = delete;

private:
    OsLock& m_lock;
};

// Id of the calling thread (never 0).
uint32_t OsThreadCurrentId();
