// ExeLocal: internals of the platform layer shared by Exe and the W9x back end.
//
// The back-end table (ExeBackEnd, 30 slots in fixed order), the thread-local no-wait flag,
// the platform counters, the platform time-out and the clock, log and property-context
// hooks the platform uses. Only Exe and W9x sources include this header.
#pragma once

#include "Exe/ExeApi.h"

#include <cstdint>

struct PropContext;

// The table of 30 platform operations, installed once by the entry routine (a test program
// installs it, or a wrapper that forwards every slot, before it uses the platform).
struct ExeBackEnd {
    void (*wake)();                                                        // 0
    void (*waitForWake)();                                                 // 1
    void (*start)();                                                       // 2
    void (*stop)(uint32_t timeoutMs);                                      // 3
    void (*sleep)(uint32_t ms);                                            // 4
    void (*reserved5)();                                                   // 5
    void* (*allocIo)(uint32_t bytes);                                      // 6
    void (*freeIo)(void* block);                                           // 7
    ExeFile* (*fileOpen)(const wchar_t* path, ExeFileNotify proc, uint32_t* error,
                         uint32_t flags, uintptr_t userWord, uint64_t* size,
                         uint64_t* lastWrite);                             // 8
    ExeFile* (*fileOpenEx)(const wchar_t* path, ExeFileNotify proc, uint32_t* error,
                           uint32_t access, uint32_t disposition, uint32_t share,
                           uint32_t attributes, uintptr_t userWord, uint64_t* size,
                           uint64_t* lastWrite);                           // 9
    void (*fileClose)(ExeFile* file, uint32_t sizeLow, uint32_t sizeHigh); // 10
    uint32_t (*fileRead)(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh,
                         uint32_t length, uint32_t flags, void* request);  // 11
    uint32_t (*fileWrite)(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh,
                          uint32_t length, uint32_t flags, void* request); // 12
    uint32_t (*fileFlush)(ExeFile* file, uint32_t notify, uint32_t sizeLow, uint32_t sizeHigh,
                          void* request);                                  // 13
    uint32_t (*query14)();                                                 // 14
    uint32_t (*taskWait)(ExeFile* file, uint32_t key, uint32_t timeoutMs); // 15
    uint32_t (*fileQueueMark)(ExeFile* file, uint32_t notify, void* request); // 16
    uint32_t (*fileSetTime)(ExeFile* file, uint64_t fileTime);            // 17
    uint32_t (*socketConnect)(uint32_t* outId, const ExeSockAddr* addr, ExeSocketNotify proc,
                              uintptr_t userWord, const void* initial, uint32_t initialLength,
                              uint32_t reserved0, uint32_t reserved1, uint32_t reserved2,
                              uint32_t sendBufferSize, uint32_t receiveBufferSize); // 18
    void (*socketPostCheck)(ExeSocketNotify proc, uint32_t id);           // 19
    uint32_t (*socketSend)(ExeSocket* socket, const void* bytes, uint32_t length); // 20
    uint32_t (*socketSendNotify)(ExeSocket* socket, const void* bytes, uint32_t length,
                                 uintptr_t userWord);                      // 21
    void (*socketShutdown)(ExeSocket* socket, uint32_t postClose);         // 22
    void (*socketClose)(ExeSocket* socket);                                // 23
    void (*socketSetNotifyProc)();                                         // 24
    void (*reserved25)();                                                  // 25
    int (*socketSetNagle)(ExeSocket* socket, uint32_t on);                // 26
    uint32_t (*query27)(uint32_t* a, uint32_t* b, uint32_t* c);            // 27
    void (*reserved28)();                                                  // 28
    void (*reserved29)(uint32_t word);                                     // 29
};
static_assert(sizeof(ExeBackEnd) == 30 * sizeof(void*), "ExeBackEnd has 30 slots");

// Raised whenever a slot is added, removed or changes its meaning; installation checks it.
constexpr uint32_t EXE_BACKEND_VERSION = 1;

// Writes all 30 slots (every one must be set). A table of another version ends the process
// with a fatal error; installing twice is a programming error.
void ExeIoInstallBackEnd(uint32_t version, const ExeBackEnd& table);
// 1 once a table is installed.
int ExeIoBackEndInstalled();

// The platform time-out for each shutdown step. Bounded, so that process exit can never
// hang on a thread that does not end.
constexpr uint32_t EXE_PLATFORM_TIMEOUT_MS = 15000;

// Thread-local no-wait flag: 0 the thread may block, 1 it must not.
void ExeIoSetNoWait(uint32_t value);
uint32_t ExeIoGetNoWait();
// Asserts that the calling thread may block ("AssertCanWait").
void ExeAssertCanWait();

// Interlocked counter changes.
void ExeCounterAdd(uint32_t index, int32_t delta);

// The process millisecond clock all platform timers and waits use.
uint32_t ExeIoNowMs();
// Logging of the platform layer: printf-style narrow format at a level 0 to 3.
void ExeIoLog(int level, const char* format, ...);
// Sets the calling thread's current property context.
void ExeIoSetContext(PropContext* context);
