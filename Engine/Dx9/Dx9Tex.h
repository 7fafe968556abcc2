// Dx9Tex: the device copies of the renderer's textures: format choice, creation and upload of
// every level, stage bindings, the level bias, the video-memory budget and the rebuild after a
// device reset.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Engine/Dx9/Dx9Local.h"
#include "Engine/Dx9/DxTexShare.h"

// The record (DxTextureOf), the texture flags and the operations are shared with the Direct3D 8
// back end (DxTexShare.h).

// The Direct3D format of an ImgFormat, D3DFMT_UNKNOWN for none.
uint32_t Dx9TextureD3dFormat(uint32_t imgFormat);
// Bytes of a texture at a level (a one-level texture always counts level 0; a mip chain adds a third).
uint32_t DxTextureBytes(const Dx9Texture* tex, uint32_t level);
