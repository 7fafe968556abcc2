// A message may quote its input, but never the input's control characters (they could drive
// the terminal the message is printed on).
#pragma once

#include <string>

inline bool HvPrintable(const std::string& message) {
    for (char c : message)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}
