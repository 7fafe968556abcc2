// Shared fixture of the frame toolkit tests: a frame system per test and a log of the
// messages that the test procedures receive.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct FrLogEntry {
    std::string who;
    FrameId frame;
    uint32_t code;
    bool live; // the frame id was valid during the call
};

inline std::vector<FrLogEntry>& FrLog() {
    static std::vector<FrLogEntry> log;
    return log;
}

inline void FrLogAdd(const char* who, const FrameMsg* msg) {
    FrLog().push_back({who, msg->frame, msg->code, msg->frame ? FrameIsValid(msg->frame) != 0 : false});
}

// Codes of the log entries of one procedure for one frame (class messages have frame 0).
inline std::vector<uint32_t> FrLogCodes(const char* who, FrameId frame) {
    std::vector<uint32_t> codes;
    for (const FrLogEntry& e : FrLog())
        if (e.who == who && e.frame == frame) codes.push_back(e.code);
    return codes;
}

class FrFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FrLog().clear();
        m_root = FrStartup();
    }
    void TearDown() override {
        FrShutdown();
        FrLog().clear();
    }
    FrameId m_root = 0;
};
