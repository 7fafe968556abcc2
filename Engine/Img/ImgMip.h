// ImgMip (prefix Img): mip filters. Each level is made from the level above it in the
// level's own format by a per-format kernel found in the mip registry (filled before main).
// Any thread may call; kernels keep no state (no lock).
#pragma once

#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgReg.h"

#include <cstdint>

// A stateless kernel; it is registered under one or more formats by ImgMipRegistration.
class ImgMipKernel {
public:
    constexpr ImgMipKernel() = default;
    ImgMipKernel(const ImgMipKernel&) = delete;
    ImgMipKernel& operator=(const ImgMipKernel&) = delete;

    // Destination level and pitch, destination size, source level and pitch. A pitch of 0
    // means packed rows.
    virtual void HalveBoth(uint8_t* dest, uint32_t destPitch, ImgSize destSize, const uint8_t* source,
                           uint32_t sourcePitch) const = 0;
    virtual void HalveWidth(uint8_t* dest, uint32_t destPitch, ImgSize destSize, const uint8_t* source,
                            uint32_t sourcePitch) const = 0;
    virtual void HalveHeight(uint8_t* dest, uint32_t destPitch, ImgSize destSize, const uint8_t* source,
                             uint32_t sourcePitch) const = 0;

protected:
    ~ImgMipKernel() = default;
};

// Links a kernel into the mip registry under a format; a static object per (format, kernel).
class ImgMipRegistration : public ImgRegLink {
public:
    ImgMipRegistration(ImgFormat format, const ImgMipKernel& kernel);
    ~ImgMipRegistration();
    ImgMipRegistration(const ImgMipRegistration&) = delete;
    ImgMipRegistration& operator=(const ImgMipRegistration&) = delete;

    uint32_t format;
    const ImgMipKernel* kernel;
};

// The kernel registered for a format, or null.
const ImgMipKernel* ImgMipFindKernel(ImgFormat format);

// Makes levels first .. end - 1, each from the level above it. pitches may be null.
void ImgMipGenerate(uint8_t* const* levels, ImgFormat format, ImgSize size, const uint32_t* pitches,
                    uint32_t firstLevel, uint32_t endLevel);
