// Fc: the file client (prefix Fc). It brings content files into the content archive on
// request: a caller asks for a list of FileIds (family ids); the client maps them to their
// current versions through the dependency table (FcDep.h), widens the list by what each file
// depends on, drops what the archive already holds current, asks the current file server
// for the rest (at most 32 files outstanding, in batches of up to 16), and stores every file
// that arrives, checked, into the archive (the archive writer). A request completes when all
// its files are current: the requesting event context then gets EvtSignal(context, request
// id) once, and a posted event when the request asked for one.
//
// The file servers: twelve host names in three classes; several servers are kept connecting
// or connected, the fastest (by the time from connect to its server info) becomes the current
// server, and a server that breaks the protocol, stalls or sends a file corrupt twice is
// dropped and its files asked of another one.
//
// Typical use (the downloader):
//   FcInitialize(archive, fqdn);                 // on the main thread, inside its context
//   uint32_t id = FcRequestFiles(ids, n, 0x10);  // queue 0, post a completion event
//   ... each frame: FcPump(); FcGetRequestStatus(id) == 3 once it is done ...
//   FcShutdown();
//
// Threads and locks: any thread may call; one lock guards the client's requests and files.
// Work runs on the caller's thread, on the platform's socket and timer threads, and in
// FcPump on the main thread (files whose expansion must run there). Request ids belong to
// the property set of the thread that made them: another thread's ids are not found.
#pragma once

#include <cstdint>

class CArchiveFile;

// FcRequestFiles flags.
enum FcRequestFlags : uint32_t {
    kFcRequestQueueMask = 3,     // queue 0 (lowest) to 2
    kFcRequestPostEvent = 0x10,  // post event 0 {u32 request id} to the context when done
    kFcRequestNoDeps = 0x20,     // the files only, not what they depend on
    kFcRequestAllFiles = 0x40,   // every file of the dependency table
};

// Filled by FcGetProgress.
struct FcProgress {
    uint32_t fileBytesReceived; // of the file in transfer (0 without one)
    uint32_t fileByteCount;     // its size on the wire (0 without one)
    uint32_t filesDone;
    uint32_t filesPresent;      // done without a transfer
    uint32_t filesRetired;
    uint32_t filesCreated;
    uint32_t bytesReceived;     // in all
    uint32_t busy;              // a request waits for expansion, or the program file id is unknown
};
static_assert(sizeof(FcProgress) == 32, "FcProgress is eight u32");

// Status values of FcGetRequestStatus, FcGetExeFileId, FcGetProgress and FcGetConnState.
enum : uint32_t {
    kFcStateResolving = 0,   // no server yet, host-name lookups pending
    kFcStateConnecting = 1,  // servers known, none current
    kFcStateConnected = 2,   // a current server
    kFcStateDone = 3,        // (requests) no such request: finished, cancelled or never made
    kFcStateNoServer = 4,    // no server and no lookup pending
};

// Starts the client on the calling thread's event context (which becomes the main context
// whose FcPump expands main-thread files): the archive writer and the file servers.
void FcInitialize(CArchiveFile* archive, bool fqdn);
// Stops the servers, stores or spools everything pending, frees every request.
void FcShutdown();
// 1 between FcInitialize and FcShutdown.
uint32_t FcIsRunning();
// Replaces the built-in file-server host names: names[k] ("host" or "host:port", a port there
// replacing the server port) names host k + 1, hosts past `count` (at most 12 are used) and
// empty names have no address. Null or count 0 restores the built-in names. Any thread, any
// time: the next lookup uses the new names.
void FcSetHostNames(const wchar_t* const* names, uint32_t count);

// Asks for files by family id; returns the request id (unique per property set).
uint32_t FcRequestFiles(const uint32_t* ids, uint32_t count, uint32_t flags);
// Frees the request (of the calling property set); unknown ids are ignored.
void FcCancelRequest(uint32_t requestId);
// kFcStateDone when no such request exists (id 0: when no request exists at all), else the
// connection state.
uint32_t FcGetRequestStatus(uint32_t requestId);
// In a recorded or replayed context (Evt lock-step): 1 while one of the requests it made after
// its first frame runs or has finished without its completion marker dispatched yet (such a
// request also answers FcGetRequestStatus as running until then); 0 in any other context.
int FcLockStepBusy();
// In such a context: 1 for a packed file that one of its requests seen at the marker fetches
// (the request made its record; its data may already wait in a spool) until that marker is
// dispatched, even once the transfer stored it, so that a loader retrying the file opens it in
// the frame the recording did; an older version the archive holds is hidden as well. A request
// that cannot be expanded when it is made hides the files it names from then on. 0 otherwise.
// The file client installs it as the file layer's lock-step filter while it runs.
int FcLockStepHides(uint32_t fileId);
// Writes the program file id (0 until a server announced it); kFcStateDone when it is
// known, else the connection state.
uint32_t FcGetExeFileId(uint32_t* fileId);
// Asks for the program file (its id must be known).
uint32_t FcRequestExeFile();
// Main-thread step: expansions that must run on the main thread, then the client's pump.
// 1 when a stored file may have completed requests.
uint32_t FcPump();
// Bits 0-1 the writer's level (jobs of lower queues are spooled and wait), bit 30 defer
// files of the deferrable kind, bit 31 the transfer mode (1: short cycles).
void FcSetMode(uint32_t mode);
// kFcStateDone when the program file id is known, no request exists and nothing is
// outstanding; else the connection state.
uint32_t FcGetProgress(FcProgress* progress);
// Content files whose stored bytes were found corrupt as they were read (each family once, in
// the order found), taken from the list: up to `max` ids into `ids`, the count returned. Such a
// family counts as missing until it has been fetched and stored again, so that asking for it
// fetches it (the downloader asks at once).
uint32_t FcTakeDamaged(uint32_t* ids, uint32_t max);
// The file-server port in use, kept in the local profile.
uint32_t FcGetServerPort();
uint32_t FcGetConnState();

// ---- Expansion of fetched files ----------------------------------------------------------
// The downloader decides which files are expanded after their check and how. Until it
// registers, files are stored as they arrive.

// Kind bits.
enum : uint32_t {
    kFcKindExpandOnMain = 1, // the expansion must run on the main thread (in FcPump)
    kFcKindDeferrable = 2,   // waits while the defer flag of FcSetMode is set
};
// Results of a step.
enum FcExpandResult : int {
    kFcExpandFailed = 0, // the data cannot be expanded: it is asked for again
    kFcExpandMore = 1,   // call again (the state holds the progress)
    kFcExpandDone = 2,   // finished; the output (if any) is stored
};
struct FcExpander {
    // Kind bits of a checked file.
    uint32_t (*kind)(uint32_t fileId, uint32_t size, const void* data);
    // One step of the expansion. *state is null on the first call and is the expander's to
    // keep between calls; it must be freed (and set null) by the step that returns Done or
    // Failed. toEnd: finish in this call. On Done, *output is null to store the data as it is,
    // else a MemAlloc'd block of *outputSize bytes that the writer stores and frees.
    int (*step)(void** state, uint32_t fileId, uint32_t size, const void* data, bool toEnd,
                uint8_t** output, uint32_t* outputSize);
};
// Registers (null: none) the downloader's expansion. Call before FcInitialize.
void FcRegisterExpander(const FcExpander* expander);
