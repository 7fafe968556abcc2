// LdFrameTest: hooks of the loading screen that only tests use: the links to the renderer, the
// downloader, the mission service, the map and the clock replaced by a table of the test's own
// (null puts the bound one back), and the module's state read back.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct LdFrameLinks {
    // The renderer's settings (set 0 full screen, 2 windowed) and properties of the device.
    uint32_t (*GetSettingsProperty)(uint32_t set, uint32_t property);
    void (*SetProperty)(uint32_t set, uint32_t property, uint32_t value);
    uint32_t (*GetProperty)(uint32_t property);
    // The downloader: the new map's downloads restarted, progress tracking, its progress.
    void (*RestartDownloads)();
    void (*TrackBegin)(int wait, int exclusive);
    void (*TrackEnd)();
    void (*GetProgress)(uint32_t* stamp, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                        uint32_t* filesLeft);
    // The game server's address without port into out: 0 while the mission service does not
    // know it.
    uint32_t (*GetServerAddress)(wchar_t* out, uint32_t capacity);
    // The map: loaded, and one drawing of it from its camera at the screen's aspect with the
    // agents hidden, the scene ended.
    uint32_t (*MapIsLoaded)();
    void (*DrawSnapshot)(uint32_t width, uint32_t height);
    void (*CaptureBackBuffer)(const uint32_t size[2], void* pixels);
    void (*ShowAgents)();
    // Textures: one level of an ARGB 8888 image, a content file.
    HGrTexture (*TextureFromImage)(ImgMipChain* image, const uint32_t size[2]);
    HGrTexture (*TextureFromFile)(uint32_t fileId, uint32_t flags);
    uint32_t (*TimeMs)();
    // A texture's pixels are loaded (a content file's arrive with the downloader, later).
    uint32_t (*TextureIsReady)(HGrTexture texture);
};

const LdFrameLinks& LdFrameBoundLinks();
void LdFrameTestSetLinks(const LdFrameLinks* links);

// The module's state.
struct LdFrameTestState {
    FrameId frame;
    uint32_t flags; // bit 0 running, bit 1 closing
    uint32_t mapId;
    uint32_t savedFrameLimit;
    uint32_t instances;
    uint32_t idle;
    HGrTexture picture; // the picture's texture, held while the screen lives
};
LdFrameTestState LdFrameTestGetState();
