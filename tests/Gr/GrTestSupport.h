// Gr tests: a device on the recording stub back end, log capture, and helpers that read the
// stub's record log. Test threads only (the renderer's main thread is the test's thread).
#pragma once

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrHooks.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

inline uint32_t GrTestBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline void GrTestClose(HGrDevice device) {
    HandleClose(reinterpret_cast<HandleRecord*>(device));
}

// Codes of the records logged so far, in order.
inline std::vector<uint32_t> GrTestCodes() {
    std::vector<uint32_t> codes;
    for (uint32_t i = 0; i < DxStubRecordCount(); ++i) codes.push_back(DxStubGetRecord(i).code);
    return codes;
}

// The payload words of the first logged record of a code (empty when none).
inline std::vector<uint32_t> GrTestWords(uint32_t code, uint32_t start = 0) {
    int32_t i = DxStubFindRecord(code, start);
    if (i < 0) return {};
    DxStubRecord r = DxStubGetRecord(static_cast<uint32_t>(i));
    return std::vector<uint32_t>(r.words, r.words + r.wordCount);
}

// Level-2 log lines, captured while a LogCapture lives.
class GrLogCapture {
public:
    GrLogCapture() {
        Lines().clear();
        LogAddSink(&Sink);
    }
    ~GrLogCapture() { LogRemoveSink(&Sink); }
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }

private:
    static void Sink(int level, const wchar_t* text) {
        if (level == LogProblem) Lines().push_back(text);
    }
};

// A fresh device on the recording stub (answers 0 unless scripted), with an empty log.
class GrDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrHooksGet() = GrHooks{};
        DxStubRegister();
        DxStubRecordBegin();
        device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
        ASSERT_NE(device, HGrDevice::None);
        GrDeviceSetDefault(device);
        GrDeviceApplySettings(device); // nothing pending when a test starts
        DxStubLogClear();
    }
    void TearDown() override {
        if (device != HGrDevice::None) GrTestClose(device);
        DxStubRecordEnd();
        GrHooksGet() = GrHooks{};
    }
    HGrDevice device = HGrDevice::None;
};

// For child cases: a device on the recording stub.
inline HGrDevice GrChildDevice() {
    DxStubRegister();
    DxStubRecordBegin();
    return GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
}
