// Dx9Tex: the device copies of the renderer's textures: format choice, creation and upload of
// every level, stage bindings, the level bias, the video-memory budget and the rebuild after a
// device reset.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Engine/Dx9/Dx9Local.h"

// Texture flags from the renderer.
enum : uint32_t {
    DxTexOneLevelMore = 0x8,
    DxTexFixedLevel = 0x10,
    DxTexNoBudget = 0x20,
    DxTexNoDxt1 = 0x80,
    DxTexHighPriority = 0x200,
    DxTexRenderTarget = 0x10000,
};

struct Dx9Texture {
    IDirect3DBaseTexture9* texture; // IDirect3DTexture9 or IDirect3DCubeTexture9
    IDirect3DTexture9* staging;     // system-memory copy, or null
    Dx9Device* device;
    float priority;
    uint32_t pool;    // D3DPOOL_MANAGED or D3DPOOL_DEFAULT
    uint32_t width;
    uint32_t height;
    uint32_t flags;
    uint32_t format;  // ImgFormat, 23 until chosen
    uint32_t bits;    // bits per pixel of the format
    uint32_t lastUse; // frame
    uint32_t levels;
    uint32_t level;   // most detailed level in use
    uint32_t id;
    uint32_t kind;    // 0 two-dimensional, 2 cube
    uint32_t bytes;
};

// The Direct3D format of an ImgFormat, D3DFMT_UNKNOWN for none.
uint32_t Dx9TextureD3dFormat(uint32_t imgFormat);
// Bytes of a texture at a level (a one-level texture always counts level 0; a mip chain adds a third).
uint32_t DxTextureBytes(const Dx9Texture* tex, uint32_t level);
// The texture object of an id, or null.
Dx9Texture* Dx9TextureFind(Dx9Device* dev, uint32_t id);
// Creates the object of an id on first use (the table entry must be empty).
Dx9Texture* Dx9TextureCreate(Dx9Device* dev, uint32_t id);
