// DxBind: "d3d8.dll" loaded on first use from the system folder, the IDirect3D8 interface and
// the reference count of the devices that use it.
#include "Engine/Dx8/DxLocal.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Dx8/DxTest.h"

#include <cstdlib>

namespace IDx8 {

namespace {

constexpr char kSource[] = "DxBind";
constexpr UINT kSdkVersion = 120;

struct DxBinding {
    IDirect3D8* d3d;
    HMODULE library;
    uint32_t refs;
    bool exitHooked;
};
DxBinding g_bind;
DxDdiWrapProc g_wrap; // tests: wraps each IDirect3D8 as it is created

void DxBindUnload() {
    DxEnumFreeAdapters();
    DxReleaseAndNull(g_bind.d3d);
    if (g_bind.library) {
        FreeLibrary(g_bind.library);
        g_bind.library = nullptr;
    }
}

void DxBindAtExit() {
    ED_ASSERT(g_bind.refs == 0, kSource, 260);
    DxBindUnload();
}

void DxBindCreateSteps(void*) {
    if (!g_bind.library) {
        // From the system folder only, never by its bare name.
        g_bind.library = DxLoadSystemLibrary(L"d3d8.dll");
        if (!g_bind.library) return;
    }
    if (!g_bind.d3d) {
        using CreateProc = IDirect3D8*(WINAPI*)(UINT);
        auto create = reinterpret_cast<CreateProc>(
            reinterpret_cast<void*>(GetProcAddress(g_bind.library, "Direct3DCreate8")));
        if (!create) return;
        IDirect3D8* made = create(kSdkVersion);
        if (made && g_wrap) made = static_cast<IDirect3D8*>(g_wrap(made));
        g_bind.d3d = made;
    }
}

bool DxBindCreate() {
    if (!g_bind.exitHooked) {
        g_bind.exitHooked = true;
        std::atexit(&DxBindAtExit);
    }
    // The guard covers loading and creating; the listing runs after it.
    if (!DxGuardCall(&DxBindCreateSteps, nullptr)) {
        LogPrintfA(2, "Direct3D initialization exception caught");
        return false;
    }
    if (!g_bind.d3d) return false;
    DxEnumAdapters(g_bind.d3d);
    return true;
}

} // namespace

bool DxBindAcquire() {
    if (!g_bind.d3d) DxBindCreate();
    ++g_bind.refs;
    return g_bind.d3d != nullptr;
}

void DxBindRelease() {
    ED_ASSERT(g_bind.refs > 0, kSource, 233);
    if (--g_bind.refs == 0) DxBindUnload();
}

IDirect3D8* DxBindGet() {
    if (!g_bind.d3d) DxBindCreate();
    return g_bind.d3d;
}

uint32_t DxBindRefCount() { return g_bind.refs; }

} // namespace IDx8

using namespace IDx8;

void DxDdiSetDirect3DWrapper(DxDdiWrapProc wrap) {
    g_wrap = wrap;
    if (g_bind.refs == 0) {
        // Nothing holds the current interface: the next load makes a new one, wrapped or not.
        DxEnumFreeAdapters();
        DxReleaseAndNull(g_bind.d3d);
    }
}

bool DxDdiLibraryPath(wchar_t* path, uint32_t capacity) { return DxSystemLibraryPath(L"d3d8.dll", path, capacity); }
