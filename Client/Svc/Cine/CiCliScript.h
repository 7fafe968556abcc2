// CiCliScript: a cinematic script (prefix CineCli): the loader of the byte stream the server
// sends, the loaded events, segments, tokens and string pool, and the runtime state of its
// four timelines (camera orbit, field of view, look-at, commands).
// A stream from the server is outside data: whatever its bytes, it loads to what it validly
// holds (a load that fails keeps the events before the failure; one that passes a cap loads
// nothing) and nothing in it reaches an assertion.
// Threads: the main thread only (the caption buffer is per process, also main thread only).
#pragma once

#include "Client/Svc/Common/SvcNeighbour.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// Caps on what one script may hold.
constexpr uint32_t kCineCliMaxEvents = 16384;
constexpr uint32_t kCineCliMaxPoolUnits = 1u << 20;
constexpr uint32_t kCineCliMaxTokens = 4096;     // position tokens, and character tokens apiece
constexpr uint32_t kCineCliMaxCommands = 16384;  // commands scheduled at one time
constexpr uint32_t kCineCliMaxRepeatWork = 16384; // commands that repeats may schedule in a script's life

constexpr float kCineCliDefaultFov = 1.3089969f; // 75 degrees

struct CineCliEvent {
    uint32_t opcode;
    uint32_t group;
    uint32_t segment;
    float time; // seconds from the start of its segment
    uint32_t a, b, c, d; // floats travel as their bits
};
static_assert(sizeof(CineCliEvent) == 32, "events are 32 bytes");

struct CineCliSegment {
    uint32_t first;
    uint32_t count;
};

struct CineCliPosToken {
    uint32_t token;
    float x, y, z;
};
struct CineCliCharToken {
    uint32_t token;
    uint32_t agent;
    uint32_t name; // pool offset
};

struct CineCliOrbit {
    float distance;
    float yaw;
    float pitch;
    uint32_t word;
};

// Key flags.
enum : uint32_t {
    kCineKeyEaseCube = 0x01,
    kCineKeyYawDown = 0x02,
    kCineKeyYawUp = 0x04,
    kCineKeyEaseRoot = 0x08,
    kCineKeyFollow = 0x10,
    kCineKeyInterpolate = 0x20,
    kCineKeyRetake = 0x40,
    kCineKeyResolved = 0x80,
    kCineKeyPaired = 0x100, // internal: the yaw pair ending at this key has been arranged
};

// Script flags.
enum : uint32_t {
    kCineScriptStartCaptured = 0x01,
    kCineScriptLookMoving = 0x02,
    kCineScriptVolumeChanged = 0x04,
    kCineScriptBegun = 0x08,
    kCineScriptFinish = 0x10,
};

struct CineCliCamKey {
    float time;
    uint32_t opcode;
    uint32_t flags;
    CineCliOrbit orbit;
};
struct CineCliFovKey {
    float time;
    uint32_t opcode;
    uint32_t flags;
    float value;
};
struct CineCliLookKey {
    float time;
    uint32_t opcode;
    uint32_t flags;
    uint32_t a, b, c;
    SvcVector3 point;
};
struct CineCliCommand {
    float time;
    uint32_t opcode;
    uint32_t group;
    uint32_t a, b, c;
};

struct CineCliScript {
    // As loaded.
    uint32_t formatFlag = 0;
    std::vector<CineCliEvent> events;
    std::vector<CineCliSegment> segments;
    std::unordered_map<uint32_t, CineCliPosToken> positions;
    std::vector<wchar_t> pool;
    std::unordered_map<uint32_t, CineCliCharToken> characters;
    std::vector<uint32_t> tokenIds;

    // Runtime.
    float time = 0;
    uint32_t flags = 0;
    CineCliOrbit camera{};
    CineCliOrbit startCamera{};
    float fov = kCineCliDefaultFov;
    float startFov = kCineCliDefaultFov;
    SvcVector3 look{};
    SvcVector3 startLook{};
    float lift = 0;
    std::deque<CineCliCamKey> camKeys;   // the front is the current key
    std::deque<CineCliFovKey> fovKeys;
    std::deque<CineCliLookKey> lookKeys;
    std::deque<CineCliCommand> commands;
    std::vector<SvcSound> sounds;
    std::vector<uint32_t> voiced;
    float savedVolumes[5] = {};
    bool volumesSaved = false;
    bool hooked = false;
    uint32_t repeatWork = 0; // commands scheduled by repeats so far
    bool repeatCapped = false; // the cap has been logged once
};

// What the loader reports.
enum class CineCliLoadResult : uint32_t {
    Ok,
    Empty,       // no bytes
    Truncated,   // a field passes the end of the stream
    BadOpcode,   // an opcode above 94 or without description
    TooLarge,    // a cap was passed: nothing was kept
};
const char* CineCliLoadResultName(CineCliLoadResult r);

// One event as its fields stand in the stream (the tool's reader and the loader share it):
// the raw value of each row in row order (strings as their text). 0 bytes read on failure.
struct CineCliRawField {
    uint32_t destination;
    uint32_t encoding;
    uint32_t value;
    std::u16string text;
};
// Reads the event at `pos`; the bytes it takes, 0 when it cannot be read (result says why).
uint32_t CineCliReadRawEvent(const uint8_t* bytes, uint32_t count, uint32_t pos, uint32_t formatFlag,
                             std::vector<CineCliRawField>* fields, CineCliLoadResult* result);
// The value a destination stores for a raw value (the conversions of the format).
uint32_t CineCliConvert(uint32_t destination, uint32_t raw);
// Degrees to radians reduced into -pi..pi, as the format converts angles.
float CineCliAngle(float degrees);
// Reduces radians into -pi..pi the same way.
float CineCliReduceAngle(float radians);

// Builds a script and loads the bytes (an empty block is logged as invalid and leaves the
// script empty); hooks the caption sound event and sets the cinematic sound variable.
CineCliScript* CineCliScriptCreate(uint32_t count, const uint8_t* bytes);
// Loads a stream into an empty script without the sound hook (the tool's dump uses it too).
CineCliLoadResult CineCliScriptLoad(CineCliScript* s, uint32_t count, const uint8_t* bytes);
// Defines (or redefines) a character token with the agent and the name.
void CineCliScriptDefineToken(CineCliScript* s, uint32_t token, uint32_t agent, const wchar_t* name);
// A pool string at an offset, or null when the offset is not inside the pool.
const wchar_t* CineCliScriptPoolString(const CineCliScript* s, uint32_t offset);

// Timelines (CiCliCamera).
void CineCliScriptStartSegment(CineCliScript* s, uint32_t segment);
void CineCliScriptAdvance(CineCliScript* s, float seconds);
void CineCliCaptureCamera(CineCliScript* s);
void CineCliScriptStop(CineCliScript* s);
void CineCliScriptDestroy(CineCliScript* s);
void CineCliScriptRepeatSegment(CineCliScript* s, float time, uint32_t group, uint32_t count);
void CineCliScriptRestoreVolumes(CineCliScript* s);
// The camera for the frame: eye and look-at, the field of view limited to 30..135 degrees.
void CineCliScriptCameraOutput(CineCliScript* s, SvcVector3* eye, SvcVector3* look, float* fov);
// The ARGB colour and mode of a colour preset (black, mode 7 above 9).
void CineCliColourPreset(uint32_t index, uint32_t* argb, uint32_t* mode);

// The process's caption buffer (the cued second line) and the sound-event hook that shows it.
void CineCliScriptCaptionEvent(uint32_t key);
const std::vector<wchar_t>& CineCliCaptionBuffer();
void CineCliCaptionClear();
void CineCliCaptionSet(const wchar_t* text); // replaces it (null or empty: empties it)
