// W9xLocal: internals shared by the W9x back-end sources: the task-target base of files,
// task submission and waiting, and the socket back end's entry points.
//
// Locks: the task lock (W9xThread) guards the pending queue, the running list, waiters,
// the key counter and every task target's reference count. Where two locks are held, the
// task lock is taken first, then a file's lock, before the task lock is released.
#pragma once

#include "Exe/ExeLocal.h"
#include "Os/OsLock.h"

#include <cstdint>

// A reference-counted object whose requests run as tasks on the workers (a disk file).
class W9xTaskTarget {
public:
    virtual ~W9xTaskTarget();
    // Runs the request. Called on a worker with the task lock held; takes the target's own
    // lock and only then leaves the task lock.
    virtual void Execute(void* request, OsLock& taskLock, uint32_t key) = 0;
    virtual void FreeRequest(void* request) = 0;

    uint32_t m_refs = 1; // guarded by the task lock; the opener holds the first reference
};

// Queues a request for the target; returns its key (never 0).
uint32_t W9xTaskSubmit(W9xTaskTarget* target, void* request);
// Releases a reference under the task lock; the last one destroys the target.
void W9xTaskRelease(W9xTaskTarget* target);
uint32_t W9xTaskWait(ExeFile* file, uint32_t key, uint32_t timeoutMs);

// Worker pool slots (W9xThread).
void W9xStart();
void W9xStop(uint32_t timeoutMs);
void W9xWake();
void W9xWaitForWake();
void W9xSleep(uint32_t ms);

// File slots (W9xFile).
void* W9xFileAlloc(uint32_t bytes);
void W9xFileFree(void* block);
ExeFile* W9xFileOpen(const wchar_t* path, ExeFileNotify proc, uint32_t* error, uint32_t flags,
                     uintptr_t userWord, uint64_t* size, uint64_t* lastWrite);
ExeFile* W9xFileOpenEx(const wchar_t* path, ExeFileNotify proc, uint32_t* error,
                       uint32_t access, uint32_t disposition, uint32_t share,
                       uint32_t attributes, uintptr_t userWord, uint64_t* size,
                       uint64_t* lastWrite);
void W9xFileClose(ExeFile* file, uint32_t sizeLow, uint32_t sizeHigh);
uint32_t W9xFileRead(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh,
                     uint32_t length, uint32_t flags, void* request);
uint32_t W9xFileWrite(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh,
                      uint32_t length, uint32_t flags, void* request);
uint32_t W9xFileFlush(ExeFile* file, uint32_t notify, uint32_t sizeLow, uint32_t sizeHigh,
                      void* request);
uint32_t W9xFileQueueMark(ExeFile* file, uint32_t notify, void* request);
uint32_t W9xFileSetTime(ExeFile* file, uint64_t fileTime);

// Socket slots (W9xSocket).
uint32_t W9xSocketConnect(uint32_t* outId, const ExeSockAddr* addr, ExeSocketNotify proc,
                          uintptr_t userWord, const void* initial, uint32_t initialLength,
                          uint32_t reserved0, uint32_t reserved1, uint32_t reserved2,
                          uint32_t sendBufferSize, uint32_t receiveBufferSize);
void W9xSocketPostCheck(ExeSocketNotify proc, uint32_t id);
uint32_t W9xSocketSend(ExeSocket* socket, const void* bytes, uint32_t length);
uint32_t W9xSocketSendNotify(ExeSocket* socket, const void* bytes, uint32_t length,
                             uintptr_t userWord);
void W9xSocketShutdown(ExeSocket* socket, uint32_t postClose);
void W9xSocketClose(ExeSocket* socket);
int W9xSocketSetNagle(ExeSocket* socket, uint32_t on);
// Ends the socket thread (called by the worker pool's stop).
void W9xSocketStopThread(uint32_t timeoutMs);
