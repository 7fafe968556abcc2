// LdFrame: the loading screen, shown while the client travels to a map: between the server's
// order to change maps and the moment the player's own agent is ready there. It shows a picture
// of the destination (or, when the map on show is entered again, a snapshot of the current
// view), the map's name, the game server's address and the downloader's progress: a bar, a
// state line with the amount received and the rate, and the number of files still to come.
//
// The "Game" frame creates it as its child 0 with an LdFrameCreateRecord as the procedure's
// argument and, once the player's agent is ready, sends it message 70: the screen then fades out
// over 1.5 s and the toolkit destroys it at the end of the fade. Its state is module state: one
// loading screen at a time (a second one, or a wrong instance count, is a programming error,
// asserted, source "LdFrame").
//
// Threads: the main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The creation record (the three words of the "Game" frame's loading notification).
struct LdFrameCreateRecord {
    uint32_t mapId;        // 0-876; above shows the default picture
    uint32_t reuseView;    // non-zero: the destination is the map on show, its view may be captured
    uint32_t downloadWait; // handed to the downloader's progress tracking
};
static_assert(sizeof(LdFrameCreateRecord) == 12, "the creation record is three words");

// The picture file of each picture number of the mission table; other numbers show file 0's.
constexpr uint32_t kLdPictureCount = 27;
extern const uint32_t LdPictureFiles[kLdPictureCount];
uint32_t LdPictureFile(uint32_t pictureNumber);
// The picture file of a map: its mission record's picture number; file 0's above map 876.
uint32_t LdMapPictureFile(uint32_t mapId);
// The texture size of a snapshot of the screen: each side rounded up to a power of two and
// capped at 1024.
uint32_t LdSnapshotSide(uint32_t screenSide);

// The children.
enum LdFrameChild : uint32_t {
    kLdChildTopBand = 0,
    kLdChildServerIp = 1,
    kLdChildBar = 2,
    kLdChildMission = 3,
    kLdChildState = 4,
    kLdChildFiles = 5,
    kLdChildPicture = 6,
    kLdChildArt = 8,
};

// Control message: start closing (no arguments).
constexpr uint32_t kLdFrameClose = 70;
// The fade at the close.
constexpr float kLdFrameFadeSeconds = 1.5f;

intptr_t LdFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The art frame (child 8): the UI's decorative border for its size.
intptr_t LdArtProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// 1 while a loading screen is up whose picture has its pixels (the map's picture file arrives
// with the downloader and loads some frames after the screen is made; a snapshot has them at
// once), 0 otherwise: until then the picture's place draws black.
uint32_t LdFramePictureShown();

// The loading screen module's idle flag (0/1), set by the "Game" and root frames.
void LdSetIdle(uint32_t idle);
