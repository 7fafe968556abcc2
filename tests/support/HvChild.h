// Child-process cases for tests that must watch the process end (a failed assertion, a
// crash, an exit code). A case is a function registered with HV_CHILD_CASE; HvRunChild
// starts this same test executable again with "--hv-child=<name>", which runs only that
// case, and returns the child's exit code and everything it wrote to stdout and stderr.
//
//   HV_CHILD_CASE(ArrayIndexPastCount) { Array<int> a; a[0]; }
//   TEST(Array, IndexPastCountAsserts) {
//       EXPECT_TRUE(HvChildAsserted(HvRunChild("ArrayIndexPastCount"), "Array", 87));
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>

struct HvChildResult {
    int exitCode = -1; // -1 also when the child could not be started (the output says why)
    std::string output; // stdout and stderr, interleaved
};

using HvChildFn = void (*)();

// Registers a case; used by HV_CHILD_CASE at static initialisation.
bool HvChildRegister(const char* name, HvChildFn fn);

// Runs the named case in a new process and waits for it (at most timeoutMs).
// A case that returns normally exits with code 0.
HvChildResult HvRunChild(const char* name, unsigned timeoutMs = 60000);

// Extra arguments after the case name are passed to the child and read with this.
HvChildResult HvRunChildArgs(const char* name, const std::wstring& extraArgs,
                             unsigned timeoutMs = 60000);
const std::wstring& HvChildArgs();

// Succeeds when the child ended through the assertion routine: exit code 1 and a crash
// report naming the source and, when line is not negative, the line. The failure message
// carries the child's output.
testing::AssertionResult HvChildAsserted(const HvChildResult& result, const char* source,
                                         int line = -1);

#define HV_CHILD_CASE(name)                                                 \
    static void HvChildCase_##name();                                       \
    static const bool s_hvChildReg_##name =                                 \
        HvChildRegister(#name, &HvChildCase_##name);                        \
    static void HvChildCase_##name()
