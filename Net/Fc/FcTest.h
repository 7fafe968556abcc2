// FcTest: hooks of the file client that only tests use. Nothing in the client calls them.
#pragma once

#include "Net/Fc/FcDep.h"
#include "Net/Fc/FcLocal.h"

#include <cstdint>
#include <vector>

// Installs the hooks (null: none). Only while the module is not started.
void FcTestSetHooks(const FcTestHooks* hooks);

// With manual timers: one tick of the file-server timer, then the table timer when it is
// armed, then the archive writer's timer when it is due.
void FcTestRunTimers();

// The file-server module's nodes as they stand.
struct FcSrvNodeView {
    ExeSockAddr address;
    uint32_t cls;
    uint32_t flags;
    uint32_t latency;
    bool connected;
    bool current;
    uint32_t window[2];
    uint32_t lastWindowSent;
    uint8_t clientSequence;
    uint8_t serverSequence;
};
void FcSrvTestNodes(std::vector<FcSrvNodeView>& out);

// Rounds the FcSrvStop of this run (since FcSrvStart) has waited so far for sockets, lookups
// or calls into the file client to end.
uint32_t FcSrvTestStopRounds();

// Jobs waiting for the archive writer.
uint32_t FcArcJobCount();

// The dependency table: enters one record (the family must not be in the table yet, a
// programming error), and the number of records.
void FcDepAdd(uint32_t familyId, uint32_t fileId, uint32_t count, const uint32_t* dependencies);
uint32_t FcDepCount();
