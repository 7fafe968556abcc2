// ClientView: see ClientView.h.
#include "Client/Main/ClientView.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Dn/DnAlert.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgFmt.h"
#include "Evt/EvtApi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr Color32 kBackground = 0xFF1E2C3Cu;
// Counted from 1, because OnFrame increments before it compares.
constexpr uint32_t kScreenshotFrame = 5;
constexpr Color32 kTextColour = 0xFFE8DCC0u;
constexpr float kTextSize = 21.0f;

// None doubles as the sign that the view is not running: OnFrame, GameWindow and ClientViewStop
// all test it first.
HGrDevice s_device = HGrDevice::None;
HGrFont s_font = HGrFont::None;
HGrModel s_line = HGrModel::None;
// Zero at the start, so the first frame with a real size differs and builds the line.
uint32_t s_lineWidth = 0, s_lineHeight = 0; // the device size the line was placed for
uint32_t s_frames = 0;

// The product's name in the built-in font, centred on the window. Screen units are pixels with y
// growing upward, so the model keeps its place until the window's size changes.
void PlaceLine(uint32_t width, uint32_t height) {
    if (s_line != HGrModel::None) GrModelClose(s_line);
    s_line = HGrModel::None;
    // The size is recorded before anything can fail, so a failed build is not repeated each frame
    // but waits for the next change of size.
    s_lineWidth = width;
    s_lineHeight = height;
    if (s_font == HGrFont::None || !width || !height) return;
    const wchar_t* text = AppGetProductName();
    const uint32_t length = uint32_t(wcslen(text));
    float textWidth = 0;
    GrFontMeasure(s_font, text, length, float(width), kTextSize, 0, nullptr, &textWidth);
    // The casts drop the fraction so the text starts on a whole pixel. With a width of 800, a text
    // width of 201 and a height of 600, 299.5 becomes 299 and 289.5 becomes 289.
    const Vector3 at = {float(int32_t((float(width) - textWidth) / 2)), float(int32_t((float(height) - kTextSize) / 2)),
                        0.5f};
    s_line = GrFontBuildModel(s_font, text, length, kTextSize, at, Rect{0, 0, float(width), float(height)}, kTextColour,
                              0);
    if (s_line == HGrModel::None) return;
    // The transforms must be set before the capture below, which takes them for the model; one
    // unit then equals one pixel.
    GrTransLoadIdentity(GrStackProjection);
    GrTransOrtho(GrStackProjection, Rect{0, 0, float(width), float(height)}, 1.0f);
    GrTransLoadIdentity(GrStackView);
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(s_line, 0);
    GrModelCaptureTransforms(s_line);
}

void SaveScreenshot(const wchar_t* path) {
    const uint32_t width = GrDeviceGetProperty(s_device, GrPropWidth);
    const uint32_t height = GrDeviceGetProperty(s_device, GrPropHeight);
    if (!width || !height) return;
    // Four bytes a pixel, matching Xrgb8888: 800 by 600 needs 1,920,000 bytes. The cast makes the
    // product a size_t.
    std::vector<uint32_t> pixels(size_t(width) * height);
    const uint32_t size[2] = {width, height};
    GrDeviceCaptureBackBuffer(s_device, uint32_t(ImgFormat::Xrgb8888), size, pixels.data());
    const uint8_t* levels[1] = {reinterpret_cast<const uint8_t*>(pixels.data())};
    ImgBytes bmp;
    bool ok = ImgBmpSave(levels, nullptr, ImgFormat::Xrgb8888, ImgSize{width, height}, 1, &bmp) != 0;
    // The file is opened only after the encoding succeeded, so a failed encoding leaves an
    // existing file untouched.
    FILE* f = ok ? _wfopen(path, L"wb") : nullptr;
    ok = f && fwrite(bmp.Data(), 1, bmp.Count(), f) == bmp.Count();
    // Closing flushes buffered data, so a full disk may show up only here; a failed close counts
    // as a failed write.
    if (f && fclose(f) != 0) ok = false;
    if (ok)
        LogPrintfW(LogInfo, L"Screenshot written to %ls\n", path);
    else
        LogPrintfW(LogProblem, L"Could not write the screenshot %ls\n", path);
}

// The window an alert minimises before it opens a web page.
void* GameWindow() {
    return s_device != HGrDevice::None ? GrDeviceGetWindow(s_device) : nullptr;
}

void OnFrame(const EvtMessage*, const void*) {
    if (s_device == HGrDevice::None) return;
    const uint32_t width = GrDeviceGetProperty(s_device, GrPropWidth);
    const uint32_t height = GrDeviceGetProperty(s_device, GrPropHeight);
    // Rebuilds the text only when the device size has changed, and before the scene is cleared and
    // drawn.
    if (width != s_lineWidth || height != s_lineHeight) PlaceLine(width, height);
    GrDeviceClear(s_device, GrClearTarget | GrClearDepth | GrClearStencil, &kBackground);
    if (s_line != HGrModel::None) GrDeviceDrawModels(s_device, 1, &s_line, 0);
    GrDeviceEndScene(s_device);
    // The equality makes this a single shot, not a repeated one. It reads the back buffer after
    // the scene ends but before GrDeviceEndFrame.
    if (++s_frames == kScreenshotFrame) {
        const wchar_t* path = _wgetenv(L"HV_SCREENSHOT");
        if (path && path[0]) SaveScreenshot(path);
    }
    GrDeviceEndFrame(s_device);
}

} // namespace

void ClientViewStart() {
    Dx9DdiRegister();
    DxDdiRegister(); // the last resort of the automatic choice
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    GrDebugInstall();
    GrFontInstall();
    // On failure s_device stays None and the function returns before registering the frame
    // handler, so ClientViewStop later has nothing to do.
    s_device = GrDeviceCreate(GrBackEndAuto, 0, HGrDevice::None);
    if (s_device == HGrDevice::None) {
        LogPrintfA(LogProblem, "ClientView: no graphics device could be opened; running without a window\n");
        return;
    }
    GrDeviceSetTitle(s_device, AppGetProductName());
    GrDeviceSetProperty(s_device, GrSettingsWindowed, GrPropWidth, kWidth);
    GrDeviceSetProperty(s_device, GrSettingsWindowed, GrPropHeight, kHeight);
    GrDeviceSelectSettings(s_device, GrSettingsWindowed);
    // A refusal is not fatal: the font, the window query and the frame handler are still set up.
    if (!GrDeviceApplySettings(s_device))
        LogPrintfA(LogProblem, "ClientView: the window settings were refused; retried with the next frame\n");
    s_font = GrFontCreateDefault();
    AlertSetGameWindowQuery(&GameWindow);
    EvtHandlerRegister(kEvtFrame, &OnFrame, 0);
}

// Clearing s_device at the end makes a second call return at once and turns a late frame event
// into a no-op.
void ClientViewStop() {
    if (s_device == HGrDevice::None) return;
    // Withdrawn first, so an alert cannot ask for the window of a device that is being closed.
    AlertSetGameWindowQuery(nullptr);
    // The line and the font are closed before the device they were used with.
    if (s_line != HGrModel::None) GrModelClose(s_line);
    if (s_font != HGrFont::None) GrFontClose(s_font);
    s_line = HGrModel::None;
    s_font = HGrFont::None;
    HandleClose(reinterpret_cast<HandleRecord*>(s_device));
    s_device = HGrDevice::None;
}
