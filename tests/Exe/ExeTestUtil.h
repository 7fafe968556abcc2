// Helpers shared by the platform tests: a waitable flag, a log-line recorder.
#pragma once

#include "Exe/ExeLocal.h"
#include "Os/OsWin.h"
#include "Exe/ExeTest.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// A manual-reset event owned by a test.
class TestEvent {
public:
    TestEvent() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~TestEvent() { CloseHandle(m_event); }
    void Set() { SetEvent(m_event); }
    void Reset() { ResetEvent(m_event); }
    bool Wait(unsigned ms = 10000) { return WaitForSingleObject(m_event, ms) == WAIT_OBJECT_0; }

private:
    HANDLE m_event;
};

// Collects the platform's log lines while it lives.
class LogCapture {
public:
    LogCapture() {
        Lines().clear();
        ExeIoSetLogHook(&Hook);
    }
    ~LogCapture() { ExeIoSetLogHook(nullptr); }
    size_t Count(const std::string& part) {
        std::lock_guard<std::mutex> g(Mutex());
        size_t n = 0;
        for (auto& l : Lines())
            if (l.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> v;
        return v;
    }
    static void Hook(int, const char* text) {
        std::lock_guard<std::mutex> g(Mutex());
        Lines().push_back(text);
    }
};

// Polls a condition for up to ms milliseconds.
template <class F>
bool WaitUntil(F cond, unsigned ms = 10000) {
    DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(1);
    }
    return true;
}
