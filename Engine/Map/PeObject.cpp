/*
 * Brings the outside library in, gives it a mesh and takes it out again. PeObjectInit finds the
 * DLL, fetches its entry point, hands over an error handler and has the agent shape made; it stops
 * at the first step that fails and leaves the later fields null. PeObjectLoadMesh builds on that
 * state, so the bridge has to be initialised first, and a null library simply means no mesh.
 * PeObjectRelease undoes whatever was reached, also after a partial start.
 */
#include "Engine/Map/PeObject.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Engine/Map/PeTest.h"
#include "Os/OsWin.h"

#include <cmath>
#include <cwchar>
#include <new>

namespace {

constexpr uint32_t kPathMax = 520;
const wchar_t kLibraryName[] = L"PathEngine.dll";

// The agent shape: a hexagon of six (x, y) vertices in world units.
const int32_t kShape[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

wchar_t g_testFolder[kPathMax] = {};

using EntryPoint = void* (*)(PeErrorHandler* handler);

// The library's full path in the executable's folder (or the test folder); false when it
// does not fit.
bool LibraryPath(wchar_t* out, uint32_t size) {
    wchar_t folder[kPathMax];
    if (g_testFolder[0]) {
        std::wcsncpy(folder, g_testFolder, kPathMax - 1);
        folder[kPathMax - 1] = 0;
    } else {
        PathGetExeDir(folder, kPathMax);
    }
    // The 2 covers the separator and the terminator: a folder of 7 characters needs 7 + 2 + 14 =
    // 23.
    if (std::wcslen(folder) + 2 + std::wcslen(kLibraryName) > size) return false;
    PathCombine(out, folder, kLibraryName, size);
    return true;
}

int32_t Rounded(float v) {
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31; the next one no longer fits an int32_t.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483520.0f) return INT32_MIN;
    return int32_t(std::lround(v));
}

} // namespace

void PeSetFolderForTest(const wchar_t* folder) {
    if (!folder) {
        g_testFolder[0] = 0;
        return;
    }
    std::wcsncpy(g_testFolder, folder, kPathMax - 1);
    g_testFolder[kPathMax - 1] = 0;
}

// The handler frees itself, so one destroyed with the flag set has to come from new.
void PeErrorHandler::Destroy(int32_t free) {
    if (free) delete this;
}

int32_t PeErrorHandler::HandleError(const char* type, const char* description, const void*) {
    LogPrintfW(LogProblem, L"Path error (%S): %S", type ? type : "", description ? description : "");
    return 0;
}

void PeObjectPoint(float x, float y, int32_t out[3]) {
    out[0] = Rounded(x);
    out[1] = Rounded(y);
    out[2] = 50000;
}

void PeObjectInit(PeObject* bridge) {
    *bridge = PeObject{};
    wchar_t path[kPathMax];
    if (!LibraryPath(path, kPathMax)) return;
    // The full path only: a bare name would search the current folder and the search path.
    // A missing library is not a problem: the map's own path code answers.
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
    // The flag makes Windows search the DLL's own folder for the modules it depends on.
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return;
    FARPROC entry = GetProcAddress(module, MAKEINTRESOURCEA(1));
    if (!entry) {
        FreeLibrary(module);
        return;
    }
    // Stored before the next step can fail, so that PeObjectRelease can unload the module.
    bridge->module = module;
    bridge->entry = reinterpret_cast<void*>(entry);
    bridge->errors = new (std::nothrow) PeErrorHandler();
    if (!bridge->errors) {
        PeObjectRelease(bridge);
        return;
    }
    bridge->library = reinterpret_cast<EntryPoint>(bridge->entry)(bridge->errors);
    if (!bridge->library) {
        LogPrintfA(LogProblem, "PeObject: the path library gave no interface; the own path code answers");
        // The module and the handler stay with the bridge until PeObjectRelease.
        return;
    }
    bridge->shape = PeSlot<void*>(bridge->library, PeRootCreateShape, int32_t(6), kShape);
}

uint32_t PeObjectLoadMesh(PeObject* bridge, const uint8_t* data, uint32_t size) {
    if (bridge->mesh) {
        PeSlot<void>(bridge->library, PeRootReleaseObjects);
        bridge->mesh = nullptr;
    }
    if (!data || !size || !bridge->library) return 1;
    if (!bridge->shape) {
        LogPrintfA(LogProblem, "PeObject: the path library made no agent shape; its mesh is not loaded");
        return 0;
    }
    void* mesh = PeSlot<void*>(bridge->library, PeRootLoadMesh, "tok", static_cast<const void*>(data), size,
                               static_cast<const void*>(nullptr));
    if (!mesh) return 0;
    PeSlot<void>(mesh, PeMeshPrepareA, bridge->shape, static_cast<const void*>(nullptr));
    PeSlot<void>(mesh, PeMeshPrepareB, bridge->shape, static_cast<const void*>(nullptr));
    // Set after both preparation calls, because a non-null mesh is what makes the bridge active.
    bridge->mesh = mesh;
    return 1;
}

void PeObjectRelease(PeObject* bridge) {
    // The library's objects go first, while its code is loaded and the error handler exists; the
    // module goes last. The fields are nulled, so a second call does nothing.
    if (bridge->library) PeSlot<void>(bridge->library, PeRootReleaseObjects);
    bridge->library = nullptr;
    bridge->mesh = nullptr;
    bridge->shape = nullptr;
    if (bridge->errors) bridge->errors->Destroy(1);
    bridge->errors = nullptr;
    if (bridge->module) FreeLibrary(static_cast<HMODULE>(bridge->module));
    bridge->module = nullptr;
    bridge->entry = nullptr;
}
