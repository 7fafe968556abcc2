// FcLocal: what the parts of the file client tell each other (prefix FcSrv, FcArc, FcCli),
// and the hooks through which tests drive the module's clock and timers. Not for use
// outside Net/Fc and its tests.
//
// Lock order: the file client's lock, then the file-server lock or the archive writer's
// lock. The file-server module and the archive writer call into the file client only with
// their own lock released.
#pragma once

#include "Net/Fc/Fc.h"
#include "Net/Fc/FcDep.h"
#include "Net/Fc/FcProto.h"

#include "Exe/ExeAddr.h"

#include <cstdint>
#include <vector>

class CArchiveFile;

// ---- Clock and timers ----------------------------------------------------------------------

// The module's millisecond clock: the process clock, or the test's. Not the run's clock: what
// it times (connections, the server choice, keep-alives, stalls) is the transfer's, which a
// recorded or replayed run sees only at its requests' markers; and a replay holds its clock
// still while it waits for a marker, which would stop the very transfer it waits for.
uint32_t FcNow();

struct FcTestHooks {
    // The clock (null: the process clock).
    uint32_t (*clock)();
    // True: no platform timers are created; the test runs them with FcTestRunTimers.
    bool manualTimers;
};
// The hooks a test installed (FcTest.h); null in the client.
const FcTestHooks* FcTestGetHooks();

// ---- File-server module (FcSrv) ------------------------------------------------------------

// What the file-server module calls; each is called with the module's lock released.
struct FcSrvClient {
    void (*serverReady)(const FcServerInfo& info);
    void (*serverLost)();
    // Takes the data (MemAlloc'd; freed by the callee). 0 when the file was not expected.
    int (*fileArrived)(uint32_t fileId, uint32_t check, uint32_t size, uint32_t byteCount, uint8_t* data);
    void (*queueCut)(uint32_t fileId);
};

void FcSrvStart(bool fqdn, const FcSrvClient& client);
void FcSrvStop();
// Sends a request packet of 1 to 16 pairs to the current server (nothing without one).
void FcSrvSendRequest(const FcPair* pairs, uint32_t count);
void FcSrvSendCancel();
void FcSrvSetBusy(bool busy);
// Drops the current server (a server that sent a file corrupt twice).
void FcSrvDropCurrent();
void FcSrvSetMode(uint32_t mode);
// The transfer in progress (bytes received, byte count; 0 without one) and all bytes so far.
void FcSrvGetProgress(uint32_t* received, uint32_t* count, uint32_t* total);
// The timer's body (every 300 ms).
void FcSrvTick();

// The port a node tries after a failed connect on `port`: on its given port (the lookup's),
// one of the other ports (6112, 80) in turn, 80 first; on any other, the given port again.
// `turn` counts the node's switches away from the given port.
uint16_t FcSrvNextPort(uint16_t port, uint16_t given, uint32_t* turn);

// Selection over a view of the nodes: which node to make current.
struct FcSelectView {
    uint32_t cls;         // 0-2
    bool info;            // its server info has arrived
    uint32_t latency;     // ms, with info
    uint32_t lastAttempt; // ms
};
// The node to make current (an index), or -1 to keep things as they are. When a node is
// current (index `current`, else -1) and another one is chosen, the current one is dropped
// first.
int FcSelectChoose(const FcSelectView* nodes, uint32_t count, int current, uint32_t now);

// ---- Archive writer (FcArc) ----------------------------------------------------------------

void FcArcStart(CArchiveFile* archive);
void FcArcStop();
// The main context's shutdown: works list 0 to its end and forgets the main context.
void FcArcMainShutdown();
// 1 when the version is current in the archive; else 0 with the base id to send and whether
// the writer already holds the data.
int FcArcCheck(uint32_t queue, const FcFilePair& pair, uint32_t* baseId, bool* held);
// Hands an arrived file to its job (takes the data). 0 when no job waits for that file's data
// (a file sent twice): the data is freed.
int FcArcStore(uint32_t fileId, uint32_t baseId, uint32_t check, uint32_t size, uint32_t byteCount, uint8_t* data);
void FcArcSetMode(uint32_t level, bool defer);
void FcArcLowerQueues();
// Main-thread step: bit 0 a job completed, bit 1 progress.
uint32_t FcArcMainStep();
// After the dependency table loads: families stored in a version the table does not list
// move to their shadow ids.
void FcArcTableCleanup();
// One run of the writer timer's work (result as the timer's: the delay until the next run).
uint32_t FcArcTimerRun();
bool FcArcTimerDue();

// ---- File client (FcCli), called by the archive writer ------------------------------------

// A family found corrupt in the archive (FcTakeDamaged) is not current until stored again.
bool FcCliIsDamaged(uint32_t familyId);
void FcCliStoredAgain(uint32_t familyId);
// A file failed its check (asked again without base; a second failure drops the server).
void FcCliCorrupt(uint32_t fileId, uint32_t familyId);
// The pump after a writer step; purge when a job finished.
void FcCliPumpFromWriter(bool stored);
// A dependency table was stored: parse it.
void FcCliTableStored(uint32_t fileId, uint32_t familyId, const uint8_t* data, uint32_t size);
