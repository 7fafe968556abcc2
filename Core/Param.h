// Param: the client's command-line options (prefix Param).
//
// The process command line is parsed once at start-up against a fixed table of 35 option
// words; every value is kept under a ParamIndex and read back only through the accessors
// below. Indices 0-37 are switches (u32, 0 when not given), 38-49 strings (at most 259
// UTF-16 characters, empty when not given), 50-53 numbers (u32, 0 when not given). Indices
// that no word sets read as 0 or empty until a program part sets them.
// Any thread may call these; the values sit behind the module's lock. An index outside its
// kind's range is a caller's error that ends the process through the assertion routine.
#pragma once

#include <cstdint>
#include <string>

enum ParamIndex : uint32_t {
    // Switches.
    kParamBmp = 1,         // "bmp": screenshots are not written as JPEG files
    kParamDiag = 3,        // "diag": run the network diagnostic tool and exit
    kParamDsound = 4,      // "dsound": DirectSound output
    kParamImage = 5,       // "image": passed to the start-up update
    kParamDx8 = 6,         // "dx8": the Direct3D 8 back end
    kParamNoFqdn = 8,      // "nofqdn": keeps "fqdn" off
    kParamFqdn = 9,        // "fqdn": server host names looked up fully qualified
    kParamLodFull = 12,    // "lodfull": models always at full detail
    kParamMute = 15,       // "mute": mute sound device
    kParamNoShaders = 18,  // "noshaders"
    kParamNoSound = 19,    // "nosound": no sound device
    kParamNoUi = 20,       // "noui"
    kParamOldFov = 21,     // "oldfov"
    kParamPerf = 22,       // "perf": performance display
    kParamOldAuth = 23,    // "oldauth": accepted, nothing reads it
    kParamMce = 25,        // "mce": Media Center mode
    kParamRepair = 26,     // "repair"
    kParamResetMap = 27,   // "resetmap"
    kParamSndAsio = 28,    // "sndasio"
    kParamSndFastBuf = 29, // "sndfastbuf"
    kParamSndWinMm = 30,   // "sndwinmm"
    kParamUninstall = 33,  // "uninstall"
    kParamUpdate = 34,     // "update"
    kParamNewAuth = 35,    // "newauth": accepted, nothing reads it
    kParamWindowed = 36,   // "windowed"
    kParamExit = 37,       // "exit": exit at once
    kParamSwitchFirst = 0,
    kParamSwitchLast = 37,

    // Strings.
    kParamAuthSrv = 39,    // "authsrv": account-server address, "host[:port]"
    kParamCharacter = 40,  // "character"
    kParamEmail = 41,      // "email"
    kParamMap = 42,        // "map": accepted, nothing reads it
    kParamPassword = 44,   // "password": wiped once handed on (ParamWipeString)
    kParamPlayback = 45,   // no word: a game record to replay instead of a normal start
    kParamNoStart = 46,    // no word: when set, the main routine starts nothing
    kParamPortalDll = 47,  // "portaldll": accepted, nothing reads it
    kParamPortal = 48,     // "portal": address of the portal login service
    kParamGameRecord = 49, // no word: file the run's events are recorded to
    kParamStringFirst = 38,
    kParamStringLast = 49,

    // Numbers.
    kParamPort = 50,       // "port": accepted, nothing reads it
    kParamFps = 52,        // "fps": frame-rate limit instead of the preference
    kParamNumberFirst = 50,
    kParamNumberLast = 53,
};

// Characters kept of a string value, terminator included.
constexpr uint32_t kParamStringSize = 260;

// Parses the process command line the first time; later calls return at once. An unknown
// word ends the parse silently; the values read before it stay.
void ParamParse();

uint32_t ParamGetSwitch(ParamIndex index);
uint32_t ParamSetSwitch(ParamIndex index, uint32_t value); // 1
// Never null; an empty string when not given.
const wchar_t* ParamGetString(ParamIndex index);
uint32_t ParamSetString(ParamIndex index, const wchar_t* text); // 1; cut to 259 characters
uint32_t ParamGetNumber(ParamIndex index);

// The options as given, one "word=value" line each ("word" for a switch), in UTF-8; the
// password is never among them. For the identity of a recorded run.
std::string ParamOptionsText();
// Sets the options of such a text (a replay takes its recording's): each known word's value
// replaces the current one. The text is outside data: a line with an unknown word, a value
// that is too long or a password is logged and skipped. Returns the options set.
uint32_t ParamApplyOptionsText(const std::string& text);

// Overwrites a string value (every character of its buffer) with zeros, for secrets such as
// the password once they have been handed on.
void ParamWipeString(ParamIndex index);
