// UiScreenshot: see UiScreenshot.h.
#include "Ui/UiScreenshot.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Core/Param.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsPath.h"
#include "Text/TextApi.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"
#include "Ui/UiTest.h"

#include <cstdio>
#include <cwctype>
#include <vector>

namespace {

// Takes a picture in two steps with a drawn frame between them. Begin saves the current quality
// settings in the shared state, changes them and marks a picture as pending. Once that frame is
// drawn, Take picks a file name, copies the back buffer to disk, posts the outcome to chat and
// puts the saved settings back. A Begin that took effect needs a Take after it, because until then
// the changed settings stay and further Begin calls are ignored.
constexpr char kSource[] = "UiScreenshot";
constexpr uint32_t kChatChannel = 10;
constexpr TextId kTextWritten = 1862;
constexpr TextId kTextFailed = 1863;
constexpr uint32_t kMapReflections = 1;
constexpr uint32_t kMapTerrainQuality = 2;

// Filled by Begin and read back by Take; the saved settings are meaningful only while pending is
// true.
struct State {
    bool pending = false;
    bool uiHidden = false;
    uint32_t terrain = 0, reflections = 0, shadows = 0;
    uint32_t textureDetail[2] = {};
} s;

uint32_t DeviceSet() { return GrDeviceExists() ? GrDeviceGetActiveSettings(HGrDevice::None) : 0; }

void Report(TextId text, const wchar_t* path) {
    if (path) UiNb().ChatAddLine(kChatChannel, TextEncodeParams(text, uint32_t(kTextParamStr1), path, uint32_t(kTextParamEnd)));
    else UiNb().ChatAddLine(kChatChannel, TextEncode(text));
}

// The folder (with its separator) and the next free file; false when naming fails.
bool ChooseName(std::wstring* folder, uint32_t* number) {
    wchar_t base[kPathMax] = {};
    UiOutsideUserDataDir(base, kPathMax);
    std::wstring dir = base;
    if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    dir += L"Screens";
    if (PathCreateDirectory(dir.c_str(), kPathDirParents) != 0) {
        LogPrintfW(LogProblem, L"UiScreenshot: the folder '%ls' could not be created\n", dir.c_str());
        return false;
    }
    dir += L'\\';
    Array<PathFindRecord> found;
    PathFindFiles(found, (dir + L"hv???.???").c_str(), kPathFindFiles);
    std::vector<std::wstring> names;
    for (uint32_t i = 0; i < found.Count(); ++i) names.push_back(found[i].path);
    *number = UiScreenshotNextNumber(names);
    *folder = dir;
    // Zero means that every number from 1 to 999 is taken, which counts as a naming failure.
    return *number != 0;
}

bool WriteFile(const std::wstring& path, const ImgBytes& bytes) {
    int error = 0;
    HFile f = FileOpen(path.c_str(), kFileAccessWrite, &error);
    if (f == HFile::None) return false;
    int ok = FileWriteAll(f, bytes.Data(), bytes.Count());
    // The file counts as written only if finishing the writes succeeds too; the handle is closed
    // either way.
    if (ok) ok = FileFinishWrites(f);
    HandleClose(f);
    return ok != 0;
}

// Captures the back buffer and writes it; the path's extension becomes ".bmp" when BMP is written.
bool Capture(std::wstring* path) {
    if (!GrDeviceExists()) return false;
    const uint32_t set = DeviceSet();
    if (set > 2) return false;
    const uint32_t width = GrDeviceGetSettingsProperty(HGrDevice::None, set, 10);
    const uint32_t height = GrDeviceGetSettingsProperty(HGrDevice::None, set, 11);
    // An empty back buffer gives no picture, and the cap holds the pixel buffer to 16384 x 16384 x
    // 4 bytes, which is 1 GiB.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
    std::vector<uint8_t> argb(size_t(width) * height * 4);
    const uint32_t size[2] = {width, height};
    GrDeviceCaptureBackBuffer(HGrDevice::None, uint32_t(ImgFormat::Argb8888), size, argb.data());
    const ImgSize imgSize{width, height};
    if (!ParamGetSwitch(kParamBmp)) {
        ImgBytes jpeg;
        const uint8_t* levels[1] = {argb.data()};
        // A JPEG that cannot be encoded or written falls through to the BMP below instead of
        // ending the attempt.
        if (ImgJpegSave(levels, nullptr, ImgFormat::Xrgb8888, imgSize, 1, &jpeg) && WriteFile(*path, jpeg)) return true;
    }
    // Swaps the last four characters, so the path must end in an extension like ".jpg". The
    // caller's string changes with it, so the chat line or the log names the BMP.
    path->replace(path->size() - 4, 4, L".bmp");
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    // Drops the fourth byte of each pixel and keeps the order of the other three: pixel 2 goes
    // from bytes 8 to 10 into bytes 6 to 8.
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        rgb[i * 3 + 0] = argb[i * 4 + 0];
        rgb[i * 3 + 1] = argb[i * 4 + 1];
        rgb[i * 3 + 2] = argb[i * 4 + 2];
    }
    ImgBytes bmp;
    const uint8_t* levels[1] = {rgb.data()};
    return ImgBmpSave(levels, nullptr, ImgFormat::Rgb888, imgSize, 1, &bmp) && WriteFile(*path, bmp);
}

} // namespace

uint32_t UiScreenshotNextNumber(const std::vector<std::wstring>& names) {
    bool used[1000] = {};
    uint32_t largest = 0;
    for (const std::wstring& full : names) {
        const size_t slash = full.find_last_of(L"\\/");
        const std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
        const size_t dot = name.find_last_of(L'.');
        const size_t stem = dot == std::wstring::npos ? name.size() : dot;
        // The number is the last three characters before the extension. Shorter stems are skipped,
        // which also keeps stem - 3 from wrapping below zero. In "hv007.jpg" the stem is 5 long,
        // characters 2 to 4 are read and n becomes 7.
        if (stem <= 2) continue;
        uint32_t n = 0;
        bool digits = true;
        for (size_t i = stem - 3; i < stem; ++i) {
            if (!std::iswdigit(name[i])) digits = false;
            else n = n * 10 + uint32_t(name[i] - L'0');
        }
        if (!digits) continue;
        if (n > largest) largest = n;
        if (n < 1000) used[n] = true;
    }
    // With 7 as the largest the answer is 8, even if 3 is free; gaps are searched only once 999
    // exists. No names at all give 1.
    if (largest + 1 < 1000) return largest + 1;
    for (uint32_t n = 1; n < 1000; ++n)
        if (!used[n]) return n;
    return 0;
}

bool UiScreenshotPending() { return s.pending; }

void UiScreenshotBegin(bool keepUi) {
    // A second Begin would save the already changed settings over the original ones, and Take
    // would then restore the wrong values.
    if (s.pending) return;
    const UiNeighbours& nb = UiNb();
    if (!keepUi) {
        s.uiHidden = true;
        FrameUiShow(0);
        nb.AgentViewHideAll();
    }
    FrameCursorShow(0);
    nb.ModelImpostorsEnable(0);
    s.terrain = nb.MapGetOption(kMapTerrainQuality);
    s.reflections = nb.MapGetOption(kMapReflections);
    s.shadows = nb.AgentGetShadowQuality();
    s.textureDetail[0] = s.textureDetail[1] = 0;
    if (GrDeviceExists()) {
        s.textureDetail[0] = GrDeviceGetSettingsProperty(HGrDevice::None, 0, 13);
        s.textureDetail[1] = GrDeviceGetSettingsProperty(HGrDevice::None, 2, 13);
        GrDeviceSetProperty(HGrDevice::None, 0, 13, 0);
        GrDeviceSetProperty(HGrDevice::None, 2, 13, 0);
    }
    nb.MapSetOption(kMapTerrainQuality, 3);
    nb.MapSetOption(kMapReflections, 3);
    // A shadow level above 3 is left as it is.
    if (s.shadows <= 3) nb.AgentSetShadowQuality(3);
    nb.MapApplyTerrainQuality();
    s.pending = true;
}

void UiScreenshotTake() {
    ED_ASSERT(s.pending, kSource, 100);
    // Without a Begin there are no saved settings, and the restore below would apply stale ones.
    if (!s.pending) return;
    std::wstring folder;
    uint32_t number = 0;
    if (!ChooseName(&folder, &number)) {
        Report(kTextFailed, nullptr);
    } else {
        wchar_t name[16];
        std::swprintf(name, 16, L"hv%03u.jpg", unsigned(number));
        std::wstring path = folder + name;
        if (Capture(&path)) {
            Report(kTextWritten, path.c_str());
        } else {
            // A failed capture or write is told like a failed naming.
            LogPrintfW(LogProblem, L"UiScreenshot: '%ls' was not written\n", path.c_str());
            Report(kTextFailed, nullptr);
        }
    }
    const UiNeighbours& nb = UiNb();
    // From here on the restore runs after success and failure alike. The interface is shown again
    // only if Begin hid it, so a picture taken with keepUi leaves it untouched.
    if (s.uiHidden) {
        s.uiHidden = false;
        FrameUiShow(1);
        nb.AgentViewShowAll();
    }
    FrameCursorShow(1);
    nb.ModelImpostorsEnable(1);
    nb.MapSetOption(kMapTerrainQuality, s.terrain);
    nb.MapSetOption(kMapReflections, s.reflections);
    if (nb.AgentGetShadowQuality() != s.shadows) nb.AgentSetShadowQuality(s.shadows);
    if (GrDeviceExists()) {
        GrDeviceSetProperty(HGrDevice::None, 0, 13, s.textureDetail[0]);
        GrDeviceSetProperty(HGrDevice::None, 2, 13, s.textureDetail[1]);
    }
    nb.MapApplyTerrainQuality();
    s.pending = false;
}
