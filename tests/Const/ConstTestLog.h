// Captures the log messages written while an object of this class lives.
#pragma once

#include "Base/rtl/Log.h"

#include <mutex>
#include <string>
#include <vector>

// Registers a static sink with the log for the object's lifetime and searches the lines it stored.
// Lines and mutex are static because the sink receives no object, so instances share them:
// constructing a second one empties the first one's capture.
class ConstTestLog {
public:
    ConstTestLog() {
        std::lock_guard<std::mutex> guard(Lock());
        // Drops lines left by an earlier object before the sink can add new ones.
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
