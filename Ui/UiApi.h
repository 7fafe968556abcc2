// UiApi: the user interface's public entry (prefix Ui): start-up and shutdown, and the small
// services windows everywhere use (a UI sound, web links, the screen on show, the frame-rate
// cap, the district defaults for travel, skill icons).
//
// Start-up creates the graphics device and chooses the display mode, warns about unsuitable
// graphics hardware, starts the frame toolkit, settles the text and audio languages, loads the
// fonts, text styles and UI forms and applies the settings carried by the start record. Every
// failure ends in the native alert and a result of 0; nothing the back end reports (display
// modes, device ids, refresh rates) can end the process.
//
// Misuse by the client's own code (a null or empty URL, a link number out of range, missing
// out pointers, the map "none" for travel defaults) is an assertion failure (source "UiApi").
// Threads: main thread only, inside the event loop's callbacks; no lock.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/UiMsg.h"

#include <cstdint>

// The start record as the client core hands it to the interface (its own copy is kept).
struct UiStartRecord {
    uint32_t startFlags;
    uint32_t soundEax;
    uint32_t soundOptimizeStereo;
    wchar_t email[256];
    uint32_t safeDisplay;        // Alt, Ctrl and Shift were held at start
    uint32_t postProcess;
    uint32_t soundGlobalFocus;
    uint32_t soundHardware3d;
    wchar_t password[256];
    wchar_t character[20];
    uint32_t reflections;
    uint32_t shadowQuality;
    uint32_t terrainQuality;
    uint32_t textureLod;
    uint32_t noLod;
    uint32_t volMaster;           // volumes are percentages 0 to 100
    uint32_t volMusic;
    uint32_t volBackground;
    uint32_t volDialog;
    uint32_t volEffect;
    uint32_t volUi;
    uint32_t soundQuality;
};
static_assert(sizeof(wchar_t) == 2, "UTF-16 text fields");
static_assert(sizeof(UiStartRecord) == 1140, "the start record is 1,140 bytes");

// The screen code of the query broadcast 0x1000016F; 10 when no "Game" frame answered.
constexpr uint32_t kUiScreenCodeNoGame = 10;

// The window title of the device.
extern const wchar_t kUiWindowTitle[];

// Start-up: 1 on success; 0 on failure, after the alert, with the event context told to end.
int UiInitialize(const UiStartRecord* start);
// Undoes start-up (the client core's shutdown handler).
void UiShutdown();
// The root frame ("Root" under the toolkit's root, form "SCREEN"); built with the root frame.
FrameId UiRootCreate();
// The interface's copy of the start record (zero before start-up).
const UiStartRecord& UiStartRecordGet();
// Zeroes the copy's password: it serves one automatic login only.
void UiStartRecordForgetPassword();

// The frame-rate cap of a request (0 = none): the "fps" option or the FpsLimit preference.
void UiFrameRateLimitSet(uint32_t request);
// The cap the rule gives for a request (what UiFrameRateLimitSet hands the event system).
uint32_t UiFrameRateCap(uint32_t request);
// The screen on show: the answer to broadcast 0x1000016F, 10 when nobody answers.
uint32_t UiGameGetState();
// A UI sound: play flags 0x2062 for the variant, else 0x2042. 0 when nothing plays.
uintptr_t UiSoundPlay(const wchar_t* name, bool variant);
// The text id of a district region's name (100298, no text, for an unknown region).
TextId UiDistrictRegionTextId(int32_t region);
bool UiIsWikiUrl(const char* url);
// Opens web link 1 to 51 of the base library's link table.
void UiWebLinkOpen(uint32_t link);
// Asks the root frame to open a web address (http or https with a host). Anything else is
// refused and logged; nothing is broadcast then.
void UiUrlOpen(const char* url);
void UiUrlOpenW(const wchar_t* url);
// The district region and language proposed for travel to a map.
void UiTravelDistrictDefaults(uint32_t map, int32_t* region, uint32_t* language);
// The icon file of a skill (the second icon in the Simplified-Chinese login territories); 0 (the
// placeholder) for an id that names no skill of the table.
uint32_t UiSkillIconFileId(uint32_t skill);
// Range callback of the game view's numeric preferences: both 0, then the game view's answer.
void UiPrefRange(uint32_t preference, int32_t* minimum, int32_t* maximum);
