// FrSystem: the frame system's start and stop for a graphics device, its handlers of the
// event context (time tick, per-frame update and draw, input-method state, UI notices, screen
// size), the screen size rule that derives the virtual screen from the window's pixels, and
// capture frames written while a recording plays back with a "Capture" folder present.
//
// Per drawn frame: broadcast 60, frame timers, then with a usable screen: layout pass, pending
// device settings, broadcast 67, content pass (rebuilds, fades, dimming), a clear after a
// resize, the render cache, a capture frame, broadcast 68 and the end of the frame.
// All handlers run on the thread of the event context that started the frame system.
#include "Engine/Frames/FrInternal.h"
#include "Engine/Frames/FrTest.h"
#include "Engine/Frames/FrUiScale.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Evt/EvtApi.h"
#include "Os/OsPath.h"

#include <algorithm>
#include <cmath>

namespace {

const char kSource[] = "FrSystem";

constexpr uint32_t kCaptureSideMax = 16384;

struct SystemState {
    uint32_t started = 0;
    uint32_t haveScreen = 0;
    float raw = 0.0f;
    float smoothed = 0.0f;
    float average = 0.03f; // running average of the steps
    float carried = 0.0f;  // time not yet handed out
    float undrawn = 0.0f;  // smoothed time that passed without a usable screen
    uint32_t clearNext = 0;
    uint32_t capture = 0;
    uint32_t captureCounter = 0;
    ImgMipChain* captureArgb = nullptr;
    ImgMipChain* captureRgb = nullptr;
    uint32_t captureWidth = 0, captureHeight = 0;
    uint32_t captureSkipLogged = 0;
    uint32_t lastWidth = 0, lastHeight = 0;
    uint32_t imeState = 0;
    HGrDevice device = HGrDevice::None;
};

SystemState& St() {
    static SystemState s;
    return s;
}

// A long stall (0.25 s or more) passes through in full; shorter steps follow the running
// average, and what they differ from it is carried into later steps.
float SmoothElapsed(float raw) {
    SystemState& s = St();
    if (raw >= 0.25f) {
        const float result = s.carried + raw;
        s.carried = 0.0f;
        return result;
    }
    s.average += (raw - s.average) * 0.125f;
    const float result = s.carried * 0.125f + s.average;
    s.carried += raw - result;
    return result;
}

struct TimeTickRecord {
    float smoothed;
    float raw;
};

struct FrameUpdateRecord {
    float smoothed;
    float raw;
    EvtFrameRecord* frame;
};

struct UiNoticeRecord {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

struct ImeStateRecord {
    uint32_t oldState;
    uint32_t newState;
};

bool CaptureFolderExists() {
    Array<PathFindRecord> found;
    PathFindFiles(found, L"Capture", kPathFindFolders);
    for (const PathFindRecord& r : found)
        if (r.kind & kPathKindFolder) return true;
    return false;
}

// The device's back buffer size in its active settings set; 0 x 0 before a set was applied.
void BackBufferSize(HGrDevice device, uint32_t* width, uint32_t* height) {
    *width = *height = 0;
    const uint32_t set = GrDeviceGetActiveSettings(device);
    if (set > 2) return;
    *width = GrDeviceGetSettingsProperty(device, set, GrPropWidth);
    *height = GrDeviceGetSettingsProperty(device, set, GrPropHeight);
    if (*width == 0 || *height == 0) *width = *height = 0;
}

// Capture keeps the device as it is: a replay runs on the recording's own back buffer size
// (a replay on another device ends at the recorded device record), so the captured frames
// compare pixel for pixel with pictures of the recorded run.
void CaptureStart() {
    SystemState& s = St();
    s.captureCounter = 0;
    s.capture = 1;
}

void CaptureFree() {
    SystemState& s = St();
    GrImageFree(s.captureArgb);
    GrImageFree(s.captureRgb);
    s.captureArgb = s.captureRgb = nullptr;
    s.captureWidth = s.captureHeight = 0;
}

void CaptureStop() {
    CaptureFree();
    St().capture = 0;
}

// Copies the back buffer and writes it as the next numbered bitmap of the "Capture" folder, at
// the back buffer's size of this frame (the window may have been resized since the last one).
void CaptureFrame() {
    SystemState& s = St();
    uint32_t width = 0, height = 0;
    BackBufferSize(s.device, &width, &height);
    if (width == 0 || height == 0 || width > kCaptureSideMax || height > kCaptureSideMax) {
        if (!s.captureSkipLogged)
            LogPrintfA(LogProblem, "Frame: no capture of a back buffer of %u x %u\n", width, height);
        s.captureSkipLogged = 1;
        return;
    }
    if (width != s.captureWidth || height != s.captureHeight) {
        CaptureFree();
        const ImgSize size{width, height};
        s.captureArgb = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
        s.captureRgb = GrImageCreate(ImgFormat::Rgb888, size, 1, nullptr);
        s.captureWidth = width;
        s.captureHeight = height;
    }
    const uint32_t size[2] = {width, height};
    GrDeviceCaptureBackBuffer(s.device, static_cast<uint32_t>(ImgFormat::Argb8888), size,
                              ImgMemLevels(s.captureArgb)[0]);
    const ImgSize imgSize{width, height};
    GrImageBlt(s.captureRgb, nullptr, ImgFormat::Rgb888, s.captureArgb, nullptr, ImgFormat::Argb8888, imgSize, 1, 0);
    wchar_t path[kPathMax];
    StrPrintfW(path, kPathMax, L"Capture\\%08u.bmp", s.captureCounter++);
    if (!GrImageSaveFile(path, s.captureRgb, nullptr, ImgFormat::Rgb888, imgSize, 1))
        LogPrintfW(LogProblem, L"Frame: could not write the capture frame \"%s\"\n", path);
}

void TimeTickHandler(const EvtMessage* msg, const void* payload) {
    ED_ASSERT(msg->size == 4, kSource, 700);
    uint32_t ms;
    MemCopy(&ms, payload, 4);
    SystemState& s = St();
    s.raw = static_cast<float>(ms) * 0.001f;
    s.smoothed = SmoothElapsed(s.raw);
    if (s.smoothed > 0.0f) {
        FrameIdReleaseDead();
        TimeTickRecord rec{s.smoothed, s.raw};
        FrameMsgBroadcastCode(kFrameMsgTimeTick, reinterpret_cast<intptr_t>(&rec), 0);
    }
}

void FrameUpdateAndDraw(const EvtMessage* msg, const void*) {
    SystemState& s = St();
    if (!(s.smoothed > 0.0f)) return;
    ED_ASSERT(msg->frame != nullptr, kSource, 720);
    FrameUpdateRecord rec{s.smoothed, s.raw, msg->frame};
    FrameMsgBroadcastCode(kFrameMsgUpdate, reinterpret_cast<intptr_t>(&rec), 0);
    FrTimersTick(s.raw);
    // The handlers stay registered after a stop; without frames there is nothing to draw.
    if (!s.started) return;
    if (!s.haveScreen) {
        s.undrawn += s.smoothed;
        return;
    }
    float x = s.undrawn != 0.0f ? s.undrawn : s.smoothed;
    s.undrawn = 0.0f;
    ED_ASSERT(x >= 0.0f, kSource, 730);
    x = std::min(x, 1.0f);
    FrameLayoutPass();
    FrMouseRefresh();
    GrDeviceApplySettings(s.device);
    float step = x;
    FrameMsgBroadcastCode(kFrameMsgPreDraw, reinterpret_cast<intptr_t>(&step), 0);
    FrameContentPass(x);
    FrCursorApplyHardware();
    if (s.clearNext) {
        const Color32 black = 0;
        GrDeviceClear(s.device, GrClearDepth, &black);
        s.clearNext = 0;
    }
    FrameCacheDraw(x);
    // The first check word continues from what the frame's handlers left in it (the in-game
    // view's random draw), so a replay catches a diverged generator and a diverged layout alike.
    msg->frame->check1 = FrameCacheCheckWord(msg->frame->check1);
    FrCursorDrawSoftware();
    if (s.capture) CaptureFrame();
    FrameMsgBroadcastCode(kFrameMsgPostDraw, 0, 0);
    GrDeviceEndFrame(HGrDevice::None);
}

void ImeStateHandler(const EvtMessage* msg, const void* payload) {
    ED_ASSERT(msg->size >= 12, kSource, 800);
    uint32_t words[3];
    MemCopy(words, payload, sizeof words);
    SystemState& s = St();
    if (s.device != HGrDevice::None && words[2] == 3 && words[0] == 0 &&
        GrDeviceGetSettingsProperty(s.device, GrSettingsFullScreen, GrPropBackEndOption) == 0) {
        GrDeviceSetProperty(s.device, GrSettingsFullScreen, GrPropBackEndOption, 1);
        GrDeviceSetProperty(s.device, GrSettingsFullScreen, GrPropMultisample, 0);
    }
    FrKeyImeState(words);
    if (words[2] != s.imeState) {
        ImeStateRecord rec{s.imeState, words[2]};
        s.imeState = words[2];
        FrameMsgBroadcastCode(kFrameMsgImeState, reinterpret_cast<intptr_t>(&rec), 0);
    }
}

void UiNoticeHandler(const EvtMessage* msg, const void* payload) {
    ED_ASSERT(msg->size >= sizeof(EvtPostHeader), kSource, 810);
    EvtPostHeader head;
    MemCopy(&head, payload, sizeof head);
    // A replayed recording may claim more data than the event carries.
    const uint32_t carried = msg->size - static_cast<uint32_t>(sizeof head);
    if (head.size > carried) {
        LogPrintfA(LogProblem, "Frame: UI notice %u claims %u bytes but carries %u; cut\n", head.code, head.size,
                   carried);
        head.size = carried;
    }
    UiNoticeRecord rec{head.code, head.word, head.size, static_cast<const uint8_t*>(payload) + sizeof head};
    FrameMsgBroadcastCode(kFrameMsgUiNotice, reinterpret_cast<intptr_t>(&rec), 0);
}

void ScreenSizeHandler(const EvtMessage* msg, const void* payload) {
    ED_ASSERT(msg->size == 8, kSource, 820);
    uint32_t size[2];
    MemCopy(size, payload, sizeof size);
    SystemState& s = St();
    const uint32_t usable = size[0] != 0 && size[1] != 0 ? 1 : 0;
    if (s.haveScreen && !usable) s.undrawn = 0.0f;
    s.haveScreen = usable;
    if (!usable) return;
    FrameScreenSetSize(size[0], size[1]);
    FrameRectResetAll();
    FrCursorScreenChanged();
    s.clearNext = 1;
}

struct HandlerEntry {
    uint32_t type;
    EvtHandler handler;
};
const HandlerEntry kHandlers[] = {
    {kEvtTime, &TimeTickHandler},   {kEvtFrame, &FrameUpdateAndDraw},  {kEvtImeState, &ImeStateHandler},
    {kEvtPosted, &UiNoticeHandler}, {kEvtWindowSize, &ScreenSizeHandler},
};

void RecomputeScreen() {
    uint32_t w = 0, h = 0;
    EvtGetWindowSize(&w, &h);
    if (w == 0 || h == 0) {
        w = St().lastWidth;
        h = St().lastHeight;
    }
    if (w != 0 && h != 0) FrameScreenSetSize(w, h);
    FrameRectResetAll();
}

} // namespace

// --- Start and stop -------------------------------------------------------------------------

void FrameSystemStart(HGrDevice device) {
    SystemState& s = St();
    ED_ASSERT(!s.started, kSource, 100);
    ED_ASSERT(device != HGrDevice::None, kSource, 101);
    // Each start begins with fresh steps and screen state.
    s = SystemState{};
    s.device = device;
    if (EvtIsPlayback()) {
        // A replay moves no pointer of its own: the player's cursor stays out of its pictures.
        FrameCursorShow(0);
        if (CaptureFolderExists()) CaptureStart();
    }
    FrameDeviceHold(device);
    for (const HandlerEntry& e : kHandlers) {
        EvtHandlerUnregister(e.type, e.handler); // a restart in the same context
        EvtHandlerRegister(e.type, e.handler, 0);
    }
    FrInputHandlersRegister();
    uint32_t w = 0, h = 0;
    EvtGetWindowSize(&w, &h);
    // A recording keeps the device it was made on; a replay on another ends there. The window's
    // size event usually comes after the device was made, so the device's own back buffer
    // speaks for it; the window's size only where no settings set was applied yet.
    uint32_t deviceW = 0, deviceH = 0;
    BackBufferSize(device, &deviceW, &deviceH);
    if (deviceW == 0) {
        deviceW = w;
        deviceH = h;
    }
    EvtRecordRunDevice(GrDeviceGetBackEnd(device), deviceW, deviceH);
    if (w != 0 && h != 0) {
        FrameScreenSetSize(w, h);
        s.haveScreen = 1;
    } else {
        FrameScreenSetSize(1024, 768);
        s.haveScreen = 0;
    }
    FrModelTextureCacheInit();
    FrStartup();
    s.started = 1;
}

void FrameSystemStop() {
    SystemState& s = St();
    if (!s.started) return;
    FrInputStop();
    FrShutdown();
    FrKeyReset();
    if (s.capture) CaptureStop();
    FrModelTextureCacheFlush();
    FrameFontFlush();
    s.device = HGrDevice::None;
    s.started = 0;
}

// --- Screen ---------------------------------------------------------------------------------

void FrameScreenSetSize(uint32_t width, uint32_t height) {
    SystemState& s = St();
    float w = static_cast<float>(width), h = static_cast<float>(height);
    float scale = FrameFontScale();
    if (width >= 792 && height >= 536) {
        if (static_cast<uint64_t>(width) * width + static_cast<uint64_t>(height) * height < 1638400u) scale *= 0.9f;
    } else {
        const float k = std::min(w * 0.0012626263f, h * 0.0018656716f);
        if (k > 0.0f) {
            w /= k;
            h /= k;
        }
    }
    const float pixel = 1.0f / scale;
    FrameScreenStateSet(w * pixel, h * pixel, pixel);
    if (width != s.lastWidth || height != s.lastHeight) {
        s.lastWidth = width;
        s.lastHeight = height;
        FrameMsgBroadcastCode(kFrameMsgScreenSize, 0, 0);
    }
}

float FrameSnapToPixel(float x) {
    const float p = FramePixelSize();
    return std::ceil(x / p - 0.01f) * p;
}

void FrameUiSizeSet(int32_t step) {
    FrameFontSetStep(step);
    RecomputeScreen();
}

int32_t FrameUiSizeGet() { return FrameFontGetStep(); }
float FrameGetTextScale() { return FrameFontScale(); }

namespace {
uint32_t s_uiSizeLocked = 0;
} // namespace

void FrameUiSizeSetLocked(uint32_t locked) { s_uiSizeLocked = locked ? 1 : 0; }

uint32_t FrameIsUiScaleLocked() { return s_uiSizeLocked; }

void FrameLanguageSet(uint32_t language, uint32_t flags) {
    if (!(flags & 1)) {
        FrameFontSetLanguage(language);
        RecomputeScreen();
    }
    FrNonclientRefreshTitles();
    const uint32_t rec[2] = {language, (flags >> 1) & 1};
    FrameMsgBroadcastCode(kFrameMsgLanguage, reinterpret_cast<intptr_t>(rec), 0);
}

float FrameStepRaw() { return St().raw; }
float FrameStepSmoothed() { return St().smoothed; }
