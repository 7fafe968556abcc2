// Tests: the log lines of every level written while an HvLogLines lives.
#pragma once

#include "Base/rtl/Log.h"

#include <cstddef>
#include <string>
#include <vector>

class HvLogLines {
public:
    HvLogLines() {
        Lines().clear();
        LogAddSink(&Sink);
    }
    ~HvLogLines() { LogRemoveSink(&Sink); }
    HvLogLines(const HvLogLines&) = delete;
    HvLogLines& operator=(const HvLogLines&) = delete;
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    // The lines that contain part.
    static size_t Count(const std::wstring& part) {
        size_t n = 0;
        for (const std::wstring& l : Lines())
            if (l.find(part) != std::wstring::npos) ++n;
        return n;
    }

private:
    static void Sink(int, const wchar_t* text) { Lines().push_back(text); }
};
