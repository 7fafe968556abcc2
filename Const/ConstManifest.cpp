// The compiled-in manifests of the start-up update and the build's own file id.
#include "Const/ConstFilter.h"

#include "Const/ConstGenerated.h"
#include "Ed/EdError.h"

// Hands out one of three compiled-in id arrays together with its length, and a fixed file id. The
// assert pins the array sizes, so regenerated data of another size stops the build until the
// numbers here are changed too.
static_assert(kConstManifest0Count == 4711 && kConstManifest1Count == 3649 && kConstManifest2Count == 109,
              "manifest sizes");

namespace {
constexpr char kSource[] = "ConstManifest";
constexpr uint32_t kExeFileId = 379755;
} // namespace

const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count) {
    switch (manifest) {
    case kConstManifestStartup:
        *count = kConstManifest0Count;
        return kConstManifest0;
    case kConstManifestBackground:
        *count = kConstManifest1Count;
        return kConstManifest1;
    case kConstManifestPreGame:
        *count = kConstManifest2Count;
        return kConstManifest2;
    default:
        *count = kConstManifest2Count;
        // The count is already set, matching the array returned below.
        ED_ASSERT(false, kSource, 20);
        return kConstManifest2;
    }
}

uint32_t ConstExeFileId() { return kExeFileId; }
