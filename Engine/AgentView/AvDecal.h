// AvDecal: timed ground decals (prefix Decal): map overlays that may appear after a delay, grow,
// fade in, fade out and expire. Nothing in the agent view creates one; DecalInsert takes an
// overlay made elsewhere (its handle passes to the list) with its kind and start flags.
// Threads: main thread only; no lock.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

constexpr uint32_t kDecalKindCount = 2;

enum : uint32_t {
    kDecalWaiting = 1,  // hidden until showAt
    kDecalFadingIn = 2,
    kDecalFadingOut = 4,
    kDecalResizing = 8,
};

struct DecalKind {
    float showAt;
    float lifetime;
    float growFrom, growTo;
    float fadeInFrom, fadeInTo;
    float fadeOutFrom, fadeOutTo;
    float scaleFrom, scaleTo;
    Color32 colour; // its top byte is the full alpha
    const wchar_t* textureName; // null: none
};

struct Decal {
    uint32_t kind;
    HMapOverlay overlay;
    float age;
    uint32_t flags;
};

const DecalKind& DecalGetKind(uint32_t kind);
void DecalInit();
void DecalUpdate(float elapsed);
void DecalShutdown();

// Sets the decal entries of the agent view's module table.
void DecalBindModule();
