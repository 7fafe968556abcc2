// ClientStart: the start record, the start handler of the event loop and the client's own
// handlers (prefix Client). ClientMain hands ClientStartHandler and the start record to
// EvtStart; the handler runs on the first turn of the loop, on the thread of the interactive
// context, and registers the shutdown, activation and time handlers there. Only that thread
// touches the state kept here. Every call goes through the start-up hook table (ClientHooks.h).
#pragma once

#include "Evt/EvtApi.h"

#include <cstddef>
#include <cstdint>

// The start record: what the command line and the preferences hand the interface. The
// interface copies it whole (UiStartRecord has the same layout).
struct ClientStartRecord {
    uint32_t flags;                // always 0
    uint32_t soundEax;             // flag preference 54
    uint32_t soundOptimizeStereo;  // flag preference 78
    wchar_t email[256];            // "email", else string preference 0 ("Email")
    uint32_t safeVideo;            // Alt, Ctrl and Shift were all held when it was built
    uint32_t postProcess;          // flag preference 44
    uint32_t soundGlobalFocus;     // flag preference 55
    uint32_t soundHardware3d;      // flag preference 56
    wchar_t password[256];         // "password" only
    wchar_t character[20];         // "character", else string preference 2 ("SecurityCharacterName")
    uint32_t reflections;          // enumerated preference 2
    uint32_t shadowQuality;        // enumerated preference 4
    uint32_t terrainQuality;       // enumerated preference 5
    uint32_t textureLod;           // numeric preference 22
    uint32_t noLod;                // flag preference 84
    uint32_t volMaster;            // numeric preference 39
    uint32_t volMusic;             // numeric preference 27
    uint32_t volBackground;        // numeric preference 24
    uint32_t volDialog;            // numeric preference 25
    uint32_t volEffect;            // numeric preference 26
    uint32_t volUi;                // numeric preference 28
    uint32_t soundQuality;         // numeric preference 19
};
constexpr uint32_t kClientStartRecordSize = 1140;
static_assert(sizeof(wchar_t) == 2, "UTF-16 text fields");
static_assert(sizeof(ClientStartRecord) == kClientStartRecordSize, "the start record is 1,140 bytes");
static_assert(offsetof(ClientStartRecord, password) == 540 && offsetof(ClientStartRecord, character) == 1052,
              "the start record's text fields");

// Fills the record from the command line's options, the loaded preferences and the modifier
// keys' state now (through the hook table). The password is copied, not wiped.
void ClientBuildStartRecord(ClientStartRecord* out);

// The process's exit code when the interface could not start (no graphics device, or the
// player refused an unsupported card): the interface has logged why and asked the loop to end.
constexpr int kClientExitNoInterface = 3;
// The graphics driver reported an error it cannot recover from while the client ran: the
// interface has shown its alert and ended the loop.
constexpr int kClientExitDriverError = 4;
// The connection client could not start (its network layer or its threads), so the client
// ended before its interface opened.
constexpr int kClientExitNoConnection = 5;
// 6 (kDlgOptGrExitNoDisplayMode, set by the display options): neither a newly chosen display
// mode nor the previous one could be set, so the client ended with nothing on show.

// Handler of event 4 (payload: EvtTimeBasePayload, then the start record). The record's
// password in the payload is zeroed once the handler has run.
void ClientStartHandler(const EvtMessage* msg, const void* payload);

// The client's handlers, registered by the start handler.
void ClientShutdownHandler(const EvtMessage* msg, const void* payload);  // event 6
void ClientActivateHandler(const EvtMessage* msg, const void* payload);  // event 0 (u32 state)
void ClientActivatedHandler(const EvtMessage* msg, const void* payload); // event 36
void ClientDeactivatedHandler(const EvtMessage* msg, const void* payload); // event 27
void ClientTimeHandler(const EvtMessage* msg, const void* payload);      // event 1
// Event 8, registered once the interface has started (the interface's own handler shows the
// alert and ends the loop): sets the driver error's exit code.
void ClientDriverErrorHandler(const EvtMessage* msg, const void* payload);

// The random generator's seeds the start handler derives from a file time.
void ClientSeedsOfTime(uint64_t fileTime, uint32_t* s1, uint32_t* s2);
