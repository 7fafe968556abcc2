// DxShare: what the Direct3D 9 and the Direct3D 8 back ends share and what involves no Direct3D
// interface: the exception guard around calls into drivers, the failed-result check, loading a
// system library by its full path, the local video memory (DxDiag, then DirectDraw 7), the
// device window class with its procedure, and the sticky-keys switch of the device windows.
// Both back ends link it; neither Direct3D header is included here, so a module of either back
// end can include it beside its own.
//
// Threads: the thread bound by a back end's entry (the guard also works on any other thread);
// the window class and the input-method start are process-wide, no lock.
#pragma once

#include "Os/OsWin.h"

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrDdi.h"

#include <cstdint>

// Runs fn(arg) and turns a processor or system exception raised inside it (an access violation,
// a fault in a driver) into false instead of ending the process. C++ exceptions pass through.
bool DxGuardCall(void (*fn)(void*), void* arg);

// A Direct3D call whose failure cannot happen on a working system: a failed result ends the
// process with "!FAILED(result), result = 0x%x" under the given module name and line.
void DxCheckResultIn(HRESULT result, const char* source, int line);

// Loads a library from the system folder only, so that a library of that name planted beside
// the program or in the current folder is never loaded in its place. Null on failure.
HMODULE DxLoadSystemLibrary(const wchar_t* name);
// The full path that DxLoadSystemLibrary loads (empty when the system folder is unknown).
bool DxSystemLibraryPath(const wchar_t* name, wchar_t* path, uint32_t capacity);

// The smallest size a record of the given code must have for its handler to read its payload
// (0 for codes past the table). Code 7's record is the back end's own information record, whose
// size the caller gives.
inline uint32_t DxMinRecordSize(uint32_t code, uint32_t infoRecordSize) {
    const uint32_t sizes[GrDdiCmdCount] = {
        sizeof(GrDdiClearRecord),          sizeof(GrDdiClipPlanesRecord),     8,
        sizeof(GrDdiCopyBackBufferRecord), sizeof(GrDdiCursorRecord),         8,
        sizeof(GrDdiRemoveCapsRecord),     infoRecordSize,                    sizeof(GrDdiGetWindowRecord),
        sizeof(GrDdiHazeRecord),           sizeof(GrDdiHazeHeightRecord),     sizeof(GrDdiInputMethodRecord),
        sizeof(GrDdiCreateDeviceRecord),   8,                                 sizeof(GrDdiPerfOverlayRecord),
        sizeof(GrDdiEndFrameRecord),       sizeof(GrDdiReadBackBufferRecord), sizeof(GrDdiApplySettingsRecord),
        sizeof(GrDdiRenderTargetRecord),   8,                                 sizeof(GrDdiViewportRecord),
        sizeof(GrDdiDrawBatchRecord),      8,                                 8,
        8,                                 8,                                 sizeof(GrDdiQueryCapsRecord),
        sizeof(GrDdiDisplayModeRecord),    sizeof(GrDdiReleaseObjectRecord),  sizeof(GrDdiLight),
        12,                                8,                                 12,
        sizeof(GrDdiWantedTexturesRecord), 12,
    };
    return code < GrDdiCmdCount ? sizes[code] : 0;
}

// Releases the interface held in a field and nulls the field.
template <class T>
inline void DxReleaseAndNull(T*& field) {
    if (field) {
        field->Release();
        field = nullptr;
    }
}

// True for the 24- and 32-bit colour formats (R8G8B8, A8R8G8B8, X8R8G8B8).
inline bool DxIsFormat32(uint32_t format) { return format == 20 || format == 21 || format == 22; }

// The adapter capability bits (DxCapsFlags) both back ends give the same meaning and value;
// each back end's local header adds its own.
enum : uint32_t {
    DxCapsCubeMip = 0x1,
    DxCapsTrilinear = 0x10,
    DxCapsGamma = 0x20,
    DxCapsHal = 0x40,
    DxCapsHwRaster = 0x80,
    DxCapsHwTnl = 0x100,
    DxCapsPixelShader11 = 0x8000,
    DxCapsStencil = 0x200000,
    DxCapsVertexShaderUsable = 0x400000,
    DxCapsVertexShader = 0x800000,
};

// The card quirk bits (DxQuirkFlags) below 0x4000, alike in both back ends' layouts; the higher
// ones stand at different bits and are in each back end's local header.
enum : uint32_t {
    DxQuirkNoClipPlanes = 0x1,
    DxQuirkOwnSetCursor = 0x2,
    DxQuirkNoHeightHaze = 0x8,
    DxQuirkNoAniso = 0x10,
    DxQuirkSoftwareVp = 0x40,
    DxQuirkNoMultisample = 0x200,
    DxQuirkNoPixelShaders = 0x800,
};

// A device's display mode; equals the index of the renderer's active settings set.
enum : uint32_t { DxModeFullScreen = 0, DxModeHidden = 1, DxModeWindowed = 2 };

// Command 7's record: the device-information request.
#pragma pack(push, 4)
struct DxDeviceInfoRecord {
    GrDdiCommand h;
    uint32_t* upToDate; // 1 when the driver is as new as the card tables expect
    uint32_t capacity;  // characters
    wchar_t* text;      // the card family's name
};
#pragma pack(pop)
static_assert(sizeof(DxDeviceInfoRecord) == 20 + 2 * GrDdiPtrExtra, "record 7");

// ---- Shader tokens -----------------------------------------------------------------------------------

// Whether a vertex shader's token stream writes the fog output (oFog). Both back ends draw through
// a shader that writes none (a precompiled program) without fog: the fixed-function fog would
// otherwise read an undefined fog value and turn the whole draw into the haze colour.
bool DxTokensWriteFog(const uint32_t* tokens, uint32_t count);

// ---- Matrices (4 x 4, row-major, row vectors) ----------------------------------------------------

void DxMatrixMultiply(float* out, const float* a, const float* b); // out may be a or b
void DxMatrixTranspose(float* out, const float* m);               // out may be m
// The cofactor inverse; a determinant not above 1e-8 gives the zero matrix.
void DxMatrixInvert(float* out, const float* m);
// User clip-plane emulation: the projection becomes P x C, C the identity with its third column
// replaced by the plane in clip space, scaled so that the near clip cuts at the plane and the
// frustum on its side keeps depths within 0..w (an oblique near plane). In perspective, an eye
// on the plane's kept side leaves the projection unchanged.
void DxClipProjection(float* projection, const float* view, const float* plane);

// ---- Geometry records both back ends keep (DxBufferShare.h holds the code) -----------------------

template <class VB, class IB>
struct DxBufferAllocOf;
template <class VB, class IB>
struct DxBufferChunkOf;
template <class VB, class IB>
struct DxBufferManagerOf;

template <class Alloc>
struct DxIndexCacheEntryOf {
    Alloc* alloc;
    uint32_t vertexCount;
};
template <class Alloc>
struct DxVertexCacheEntryOf {
    Alloc* alloc;
    uint32_t fvf;
    uint32_t transformed;
    uint32_t maxMatrixPlusOne; // highest matrix index of the vertex set + 1; 0 = not looked at yet
};

// Local video memory in bytes: DxDiag's display memory, else DirectDraw 7's, else 0.
uint32_t DxVideoMemory();
uint32_t DxDiagMemory();
uint32_t DxDirectDrawMemory();
// Megabytes as read from the diagnostics text -> bytes, saturated at the top of 32 bits.
inline uint32_t DxMegabytesToBytes(uint32_t megabytes) {
    return megabytes >= 4096u ? 0xFFFFFFFFu : megabytes << 20;
}
// The start of a diagnostics memory text ("512.0 MB", "0x200 MB") as an unsigned number.
uint32_t DxParseMegabytes(const wchar_t* text);

// ---- The device window ------------------------------------------------------------------------

// Class "Torvelin_Dx_Window_Class", registered once per process for both back ends. Its window
// procedure hands every message of a window to the procedure of the host given at creation
// (the back end's device record); messages that arrive before the host is known go to the
// default procedure.
using DxWindowProc = LRESULT (*)(void* owner, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
struct DxWindowHost {
    DxWindowProc proc;
    void* owner;
};

extern const wchar_t kDxWindowClass[];

// Hides a running "MOM Class" window, registers the class when needed (ANSI on Windows 9x, wide
// otherwise) and creates the device window over the area, not visible, WS_OVERLAPPEDWINDOW,
// with the title (narrow, converted on wide systems; null = none). Starts the input-method
// layer once per process and attaches the window to it. Null when no window could be made.
HWND DxWindowCreate(DxWindowHost* host, const char* title, const RECT& area, bool ansi);
// The device window is being destroyed (its WM_DESTROY): the input-method layer lets go of it.
void DxWindowDetachIme(HWND hwnd);
// Before each creation or reset of the Direct3D device: in full screen the game draws the input
// method's candidate and reading windows itself (the system's cannot show over the device); in
// a window the system's own are used.
void DxImeDisplayMode(uint32_t mode);
// The frame border sizes of a window: left, top (caption included), right, bottom.
RECT DxWindowBorders(HWND hwnd);
// The work area of the desktop; the fallback when it cannot be read.
RECT DxWorkArea(const RECT& fallback);

// Activation of a device window: the sticky-keys hot key off while the game is in front, the
// saved settings back when it leaves.
void DxStickyKeysOff(STICKYKEYS* saved);
void DxStickyKeysRestore(STICKYKEYS* saved);

// What the window procedure of either back end needs of its device for the messages both
// handle alike (size, activation, cursor, hit test, background, maximise and Alt+Enter, close).
struct DxWindowDevice {
    void* owner;
    uint32_t mode;         // 0 full screen, 1 hidden, 2 windowed
    STICKYKEYS* stickyKeys;
    HCURSOR cursor;        // the hardware cursor, null when none
    bool ownSetCursor;     // the card's quirk: the window handles WM_SETCURSOR itself
    bool applyGuard;       // the settings are being applied: no property writes
    // Selects a settings set in the renderer and applies it with the rebuild flag (0x80).
    bool (*selectAndApply)(void* owner, uint32_t set);
    bool (*getProp)(void* owner, uint32_t id, uint32_t* value);
    void (*setProp)(void* owner, uint32_t set, uint32_t id, uint32_t value, uint32_t mark);
};
// Does for those messages what both back ends do: true when the message is handled (result
// set), false when it goes on to the platform's hook and the default procedure.
bool DxWindowCommonMessage(const DxWindowDevice& d, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// The end of every message: a visible device's messages go through the platform's hook; what
// neither the back end nor the hook took goes to the default procedure (ANSI or wide).
LRESULT DxWindowFinish(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool handled, LRESULT result, bool visible,
                       intptr_t (*hook)(void*, uint32_t, uintptr_t, intptr_t), bool ansi);

// Window geometry both back ends share. The style of the mode (a child of the parent window
// when there is one; full screen a topmost popup; windowed framed when `framed`), applied
// keeping the visibility; nothing in the hidden mode. `releaseClip`: windowed releases the
// cursor clip first.
void DxWindowSetStyle(HWND hwnd, uint32_t mode, HWND parent, bool framed, bool releaseClip);
// Moves the window to the client rectangle (left, top, width, height), grown by the frame
// borders when `grow`; full screen sends WM_SIZE (maximised) with the size instead.
void DxWindowMove(HWND hwnd, uint32_t mode, int32_t left, int32_t top, int32_t width, int32_t height,
                  const RECT& borders, bool grow);

// ---- Device helpers without a Direct3D interface ---------------------------------------------

// The hardware cursor made from a renderer texture (32 x 32, through the DdiTextureBlt callback):
// pixels whose alpha is below 128 are transparent; the colour bitmap is 32-bit when is32, else
// RGB 565. Null when the callback is missing or the cursor cannot be made.
HCURSOR DxCursorFromTexture(const GrDdiCallbacks& callbacks, uint32_t textureId, bool is32, uint32_t hotX,
                            uint32_t hotY);

// A gamma ramp (red, green, blue: 256 words each, the layout of D3DGAMMARAMP) for a gamma of
// g16 / 65536 (1.0 when 0); when it equals the current ramp, the last entry of each channel is
// changed by one so that the driver applies it.
void DxGammaRamp(uint32_t g16, const uint16_t* current, uint16_t* ramp);

// The viewport of a target of w x h pixels from (left, top, right, bottom) in 0..1, bottom up:
// false (nothing to send) when the values give a negative position or size.
bool DxViewportRect(uint32_t w, uint32_t h, const float* v, uint32_t* x, uint32_t* y, uint32_t* width,
                    uint32_t* height);

// One clip plane (a, b, c, d).
struct DxPlane {
    float v[4];
};
// The planes that follow a clip-plane record (command 1) in place of the array's; false (logged,
// the array kept) when the record is too short to hold the count it gives.
bool DxReadClipPlanes(const GrDdiClipPlanesRecord* record, Array<DxPlane>* planes);

// Input-method operation 0-6 of command 11 (another operation is an assertion failure).
void DxImeCommand(const GrDdiInputMethodRecord* record);

// The frame period of a frame-rate limit in frames per second (0: none).
inline uint32_t DxFramePeriod(uint32_t limit) { return limit ? 1000u / limit : 0u; }

// The fixed-function vocabulary of material passes, the same on both back ends (the values are
// the Direct3D texture operations, arguments and blend factors, which versions 8 and 9 share;
// Dx9ShaderStage.cpp holds the tables).
// A stage operation 0-23 of the renderer: the Direct3D operation (0: none), whether the two
// arguments trade places and whether the first one is read complemented. False above 23.
struct DxStageOp {
    uint32_t op;
    bool swap;
    bool complementA;
};
bool DxStageOpLookup(uint32_t op, DxStageOp* out);
// A frame-buffer blend mode 0-23: source and destination factors and whether it tests alpha.
// False above 23.
struct DxStageBlend {
    uint32_t src, dst;
    bool alphaTest;
};
bool DxStageBlendLookup(uint32_t mode, DxStageBlend* out);
// The stage arguments from a record's input flags: first and second colour argument, first and
// second alpha argument.
uint32_t DxStageColorArgA(uint32_t inputs);
uint32_t DxStageColorArgB(uint32_t inputs);
uint32_t DxStageAlphaArgA(uint32_t inputs);
uint32_t DxStageAlphaArgB(uint32_t inputs);
// The fog colour a blend mode wants while haze is on (hazeColor for the modes that keep it).
uint32_t DxStageHazeColor(uint32_t blendMode, uint32_t hazeColor);

// A stage record with its signed words (the renderer's GrStageRecord).
struct DxStageRecord {
    uint32_t argFlags;
    uint32_t colorOp; // the blend mode on the last record
    uint32_t alphaOp;
    uint32_t stageFlags;
    int32_t texture;   // -1: none
    int32_t source;    // coordinate set, or -1 view position, -2 view normal, -3 view reflection
    int32_t transform; // -1: none
    int32_t reserved[2];
};
static_assert(sizeof(DxStageRecord) == sizeof(GrStageRecord), "nine words");

// A state block under construction: values by state (0-63) and the masks of those set. The
// Direct3D 9 blocks list their values lowest bit first, the Direct3D 8 blocks highest first.
struct DxBlockBuilder {
    uint32_t mask[2] = {};
    uint32_t values[64] = {};
    void Set(uint32_t state, uint32_t value) {
        mask[state >> 5] |= 1u << (state & 31);
        values[state] = value;
    }
    // Leaves out the states whose value is their default.
    template <class Default>
    void DropDefaults(Default def) {
        for (uint32_t w = 0; w < 2; ++w)
            for (uint32_t m = mask[w]; m; m &= m - 1) {
                uint32_t s = w * 32 + static_cast<uint32_t>(__builtin_ctz(m));
                if (values[s] == def(s)) mask[w] &= ~(1u << (s & 31));
            }
    }
    void AppendValues(uint32_t w, bool highestFirst, Array<uint32_t>* out) const {
        for (uint32_t m = mask[w]; m;) {
            uint32_t bit = highestFirst ? 31u - static_cast<uint32_t>(__builtin_clz(m))
                                        : static_cast<uint32_t>(__builtin_ctz(m));
            out->Add(values[w * 32 + bit]);
            m &= ~(1u << bit);
        }
    }
    // {mask, values} of states 0-31.
    void AppendOne(Array<uint32_t>* out, bool highestFirst) const {
        out->Add(mask[0]);
        AppendValues(0, highestFirst, out);
    }
    // {mask 0-31, mask 32-63, values of the first, values of the second}.
    void AppendTwo(Array<uint32_t>* out, bool highestFirst) const {
        out->Add(mask[0]);
        out->Add(mask[1]);
        AppendValues(0, highestFirst, out);
        AppendValues(1, highestFirst, out);
    }
};
