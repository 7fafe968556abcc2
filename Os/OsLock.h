// OsLock: the module lock. Each module keeps its shared state behind one OsLock (a
// recursive critical section). Entry points take it with OsLockGuard; internal functions
// that need it assert OsLockHeld(). Any thread may use a lock; locks built as file-level
// statics are ready before main.
#pragma once

#include <cstdint>
#include <new>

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

// A function-local static that is never destroyed, for module locks and state that threads
// and the platform's at-exit shutdown still use while the process exits. A plain
// function-local static built after that shutdown was registered would be destroyed before
// it runs (at-exit functions run in reverse order), under the feet of running workers.
//   OsLock& ModuleLock() { static OsStatic<OsLock> lock; return *lock; }
template <typename T>
class OsStatic {
public:
    OsStatic() { new (m_storage) T(); }
    OsStatic(const OsStatic&) = delete;
    OsStatic& operator=(const OsStatic&) = delete;
    T& operator*() { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    T* operator->() { return &**this; }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};
