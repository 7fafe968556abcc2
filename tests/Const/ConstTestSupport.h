// Helpers of the Const tests: a log capture and a fixture that gives the test thread the
// property context in which coded strings are written.
#pragma once

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

// Captures the log messages written while an object of this class lives.
class ConstTestLog {
public:
    ConstTestLog() {
        std::lock_guard<std::mutex> guard(Lock());
        Lines().clear();
        LogAddSink(&Sink);
    }
    ~ConstTestLog() { LogRemoveSink(&Sink); }
    // Whether some captured message holds `text`.
    bool Holds(const std::wstring& text) const {
        std::lock_guard<std::mutex> guard(Lock());
        for (const std::wstring& line : Lines()) {
            if (line.find(text) != std::wstring::npos) return true;
        }
        return false;
    }

private:
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    static void Sink(int, const wchar_t* text) {
        std::lock_guard<std::mutex> guard(Lock());
        Lines().push_back(text);
    }
};

// Tests that format coded strings: the thread's text scratch buffers live in its context.
class ConstTextTest : public testing::Test {
protected:
    void SetUp() override {
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
    }
    void TearDown() override {
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
    }
    PropContext* context = nullptr;
};
