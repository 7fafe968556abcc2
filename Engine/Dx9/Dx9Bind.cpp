// Dx9Bind: "d3d9.dll" loaded on first use from the system folder, the IDirect3D9 interface and
// the reference count of the devices that use it.
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Dx9/Dx9Local.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/Dx9Test.h"

#include <cstdlib>

namespace {

constexpr char kSource[] = "Dx9Bind";

struct Dx9Binding {
    IDirect3D9* d3d;
    HMODULE library;
    uint32_t refs;
    bool exitHooked;
};
Dx9Binding g_bind;
Dx9DdiWrapProc g_wrap; // tests: wraps each IDirect3D9 as it is created

void Dx9BindUnload() {
    Dx9EnumFreeAdapters();
    DxReleaseAndNull(g_bind.d3d);
    if (g_bind.library) {
        FreeLibrary(g_bind.library);
        g_bind.library = nullptr;
    }
}

void Dx9BindAtExit() {
    ED_ASSERT(g_bind.refs == 0, kSource, 260);
    Dx9BindUnload();
}

void Dx9BindCreateSteps(void*) {
    if (!g_bind.library) {
        // From the system folder only: a "d3d9.dll" planted beside the program or in the
        // current folder must never be loaded in its place.
        g_bind.library = DxLoadSystemLibrary(L"d3d9.dll");
        if (!g_bind.library) return;
    }
    if (!g_bind.d3d) {
        using CreateProc = IDirect3D9*(WINAPI*)(UINT);
        auto create = reinterpret_cast<CreateProc>(
            reinterpret_cast<void*>(GetProcAddress(g_bind.library, "Direct3DCreate9")));
        if (!create) return;
        g_bind.d3d = create(D3D_SDK_VERSION);
        if (!g_bind.d3d) return;
        if (g_wrap) g_bind.d3d = static_cast<IDirect3D9*>(g_wrap(g_bind.d3d));
    }
    Dx9EnumAdapters(g_bind.d3d);
}

bool Dx9BindCreate() {
    if (!g_bind.exitHooked) {
        g_bind.exitHooked = true;
        std::atexit(&Dx9BindAtExit);
    }
    if (!Dx9GuardCall(&Dx9BindCreateSteps, nullptr)) {
        LogPrintfA(2, "Direct3D9 initialization exception caught");
        // Whatever state the fault left them in, they are not touched again.
        g_bind.d3d = nullptr;
        g_bind.library = nullptr;
        return false;
    }
    return g_bind.d3d != nullptr;
}

} // namespace

bool Dx9BindAcquire() {
    if (!g_bind.d3d) Dx9BindCreate();
    ++g_bind.refs;
    return g_bind.d3d != nullptr;
}

void Dx9BindRelease() {
    ED_ASSERT(g_bind.refs > 0, kSource, 233);
    if (--g_bind.refs == 0) Dx9BindUnload();
}

IDirect3D9* Dx9BindGet() {
    if (!g_bind.d3d) Dx9BindCreate();
    return g_bind.d3d;
}

uint32_t Dx9BindRefCount() { return g_bind.refs; }

void Dx9DdiSetDirect3DWrapper(Dx9DdiWrapProc wrap) {
    g_wrap = wrap;
    if (g_bind.refs == 0) {
        // Nothing holds the current interface: the next load makes a new one, wrapped or not.
        Dx9EnumFreeAdapters();
        DxReleaseAndNull(g_bind.d3d);
    }
}
