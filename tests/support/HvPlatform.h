// The platform of a test program that uses files, workers or sockets: the Windows back end
// installed behind a wrapper that forwards every slot, the process clocks, and the archive
// layer installed as the file module's layer. Linking hv_test_platform installs it before
// main runs the tests (or a child case).
//
// The wrapper can fail one chosen call ("fault injection"): arm it with the kinds of call to
// count and N, and the Nth such call fails the way the system would fail it: an open returns
// no file with kFileErrorAccess, a queued read, write, flush or marker completes with
// kFileErrorAccess (the data is moved; its result says it was not), an immediate read or
// write returns EXE_IO_FAILED, a connect returns a refusal and a send reports the socket
// closed. Queued requests without a notification cannot report failure and are not counted.
// Any thread may call; the counters are atomic.
#pragma once

#include <cstdint>

enum HvFaultOp : uint32_t {
    kHvFaultOpen = 1,
    kHvFaultRead = 2,
    kHvFaultWrite = 4,
    kHvFaultFlush = 8,
    kHvFaultMark = 16, // the barrier: a queued marker
    kHvFaultConnect = 32,
    kHvFaultSend = 64,
    kHvFaultFileAll = kHvFaultOpen | kHvFaultRead | kHvFaultWrite | kHvFaultFlush | kHvFaultMark,
    kHvFaultSocketAll = kHvFaultConnect | kHvFaultSend,
};

// Installs the platform (done before main; again does nothing).
void HvPlatformInstall();

// Counts the calls of the given kinds from now on; the nth (1-based) fails. n = 0 counts only.
void HvFaultArm(uint32_t ops, uint32_t n);
// Stops counting and failing.
void HvFaultDisarm();
// Calls of the armed kinds seen since arming.
uint32_t HvFaultCalls();
// 1 when the armed call was failed.
int HvFaultFired();
