// The fixture of the input-method tests: the layer started on the scripted input method,
// window messages posted the way the game window's procedure posts them, and the events
// that the event system makes of the queued records.
#pragma once

#include "Base/rtl/Mem.h"
#include "Ctf/CtfApi.h"
#include "Evt/EvtInternal.h"
#include "Evt/EvtTest.h"
#include "ImeInput/ImeApi.h"
#include "Os/OsInput.h"
#include "Os/OsWin.h"
#include "tests/ImeInput/ImeFake.h"
#include "ImeInput/ImeTest.h"
#include "Os/OsTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace imetest {

struct Ev {
    uint32_t type;
    std::vector<uint8_t> bytes;

    uint32_t Word(uint32_t i) const {
        uint32_t v = 0;
        if (4 * static_cast<size_t>(i) + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + 4 * i, 4);
        return v;
    }
    // Zero-terminated UTF-16 strings from a byte offset on.
    std::vector<std::wstring> Strings(size_t from) const {
        std::vector<std::wstring> out;
        std::wstring cur;
        for (size_t p = from; p + 2 <= bytes.size(); p += 2) {
            wchar_t ch;
            std::memcpy(&ch, bytes.data() + p, 2);
            if (ch == 0) {
                out.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(ch);
            }
        }
        return out;
    }
};

// A message-only window of its own class, for tests that need a real window handle.
class MessageWindow {
public:
    explicit MessageWindow(const wchar_t* className, WNDPROC proc = &DefWindowProcW) : m_class(className) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className;
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    ~MessageWindow() {
        if (m_window) DestroyWindow(m_window);
        UnregisterClassW(m_class, GetModuleHandleW(nullptr));
    }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    HWND Get() const { return m_window; }

private:
    const wchar_t* m_class;
    HWND m_window = nullptr;
};

class ImeTest : public ::testing::Test {
public:
    // Empties the message queue (and frees what unread records carry).
    static void Drain() {
        OsInputRecord r;
        while (OsInputRead(&r)) {
            if (r.kind == kOsInputImeCandidateChange || r.kind == kOsInputImeCandidateOpen ||
                r.kind == kOsInputImeReading || r.kind == kOsInputImeComposition) {
                if (void* b = OsInputBlockTake(r.extra)) MemFree(b);
            }
        }
        for (int i = 0; i < 4; ++i) OsInputCompact(nullptr);
    }

protected:
    void SetUp() override {
        imefake::S() = imefake::Script{};
        Drain();
        EvtOsResetForTest();
    }
    void TearDown() override {
        ImeResetForTest();
        ImeSetImmTable(nullptr);
        Drain();
        EXPECT_EQ(OsInputBlockCount(), 0u);
        EXPECT_EQ(imefake::S().contextsOut, 0);
    }
    // Starts the layer on the scripted method (set the script first) with the edit enabled.
    void Start(uint32_t layout, bool wide = true) {
        imefake::S().layout = layout;
        m_table = imefake::Table(wide);
        ImeSetImmTable(&m_table);
        ImeStartForTest(5, 0);
        // A window handle that no window has: the layer only passes it on.
        ImeAttachWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000)));
        ImeEnable();
    }
    static intptr_t Post(uint32_t message, uint32_t wparam, uint32_t lparam) {
        return OsInputPostMessage(nullptr, message, wparam, lparam);
    }
    // Reads every queued record into events, as the event system's pump does.
    std::vector<Ev> Events() {
        OsInputRecord rec{};
        while (OsInputRead(&rec)) {
            EvtOsConvert(&rec, &m_queue);
            rec = OsInputRecord{};
        }
        std::vector<Ev> out;
        EvtQueueReader r;
        EvtQueueBeginRead(&r, &m_queue);
        uint32_t type, length, live;
        while (const uint8_t* p = EvtQueueNext(&r, &type, &length, &live)) {
            out.push_back(Ev{type, std::vector<uint8_t>(p, p + length)});
        }
        EvtQueueEndRead(&r);
        return out;
    }

    ImeImmTable m_table{};
    EvtQueue m_queue;
};

} // namespace imetest
