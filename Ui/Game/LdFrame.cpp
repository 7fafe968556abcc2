// LdFrame: see LdFrame.h.
#include "Ui/Game/LdFrame.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Const/ConstMap.h"
#include "Dn/Dn.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Exe/ExeAddr.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/LdFrameTest.h"
#include "Ui/UiArt.h"

#include <cstring>

// Runs the loading screen: LdFrameProc receives the frame's messages and hands them to Create,
// Layout, Refresh, Close and Destroy. Create caps the frame rate, builds the picture, restarts the
// downloads and starts tracking them; time ticks then drive Refresh, which copies the progress
// into the bar and text children that Layout places. The picture is either a snapshot of the
// loaded map or an image file chosen by map id. The handlers share the static record s, so one
// screen may exist at a time, and Destroy must follow Create before the next one. Many engine
// calls go through the table behind L(), which tests can replace.
const uint32_t LdPictureFiles[kLdPictureCount] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497, 205495,
    205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};

namespace {

constexpr char kSource[] = "LdFrame";
// Highest id for which a mission row is looked up. A larger id gets no name and picture 0.
constexpr uint32_t kLastMap = 876;
constexpr uint32_t kSnapshotMapExcluded = 855;
constexpr uint32_t kTopBandFile = 205453;
constexpr uint32_t kServerAddressChars = 32;
constexpr uint32_t kRefreshMs = 100;
// Refresh presets its file count to this, so a count the tracker leaves untouched shows the
// "unknown" text instead of a number.
constexpr uint32_t kFilesUnknown = 0xFFFFFFFFu;
constexpr uint32_t kCapsCapture = 0x80000;
constexpr uint32_t kSnapshotSideMax = 1024;

// Flags of the module state.
constexpr uint32_t kRunning = 1u << 0;
// Once set, Refresh does nothing more; Destroy, or the flags written by the next Create, clears
// it.
constexpr uint32_t kClosing = 1u << 1;

// Texts.
constexpr TextId kTextIdle = 680;
constexpr TextId kTextKilobytes = 681;
constexpr TextId kTextMegabytes = 682;
constexpr TextId kTextDecompressing = 683;
constexpr TextId kTextComplete = 684;
constexpr TextId kTextFailed = 685;
constexpr TextId kTextFilesLeft = 686;
constexpr TextId kTextFilesUnknown = 1;
constexpr TextId kTextServer = 8;

// One static record, zeroed at start. Destroy clears the frame, the flags and the picture; the
// other screen values stay until the next Create overwrites them.
struct State {
    FrameId frame;
    uint32_t flags;
    uint32_t mapId;
    uint32_t savedFrameLimit;
    uint32_t lastRefresh;
    // Stamp of the last progress drawn. Create sets it to 0, so a tracker still reporting stamp 0
    // changes nothing on screen.
    uint32_t lastStamp;
    uint32_t instances;
    uint32_t idle;
    HGrTexture picture; // the picture's texture, held until the screen goes (LdFramePictureShown)
};
State s{};

// ---- Links -------------------------------------------------------------------------------------

uint32_t GetSettingsProperty(uint32_t set, uint32_t property) {
    return GrDeviceExists() ? GrDeviceGetSettingsProperty(HGrDevice::None, set, property) : 0;
}
void SetProperty(uint32_t set, uint32_t property, uint32_t value) {
    if (GrDeviceExists()) GrDeviceSetProperty(HGrDevice::None, set, property, value);
}
// Yields 0 without a device, so SnapshotWanted then finds no capture bit and the image file is
// used.
uint32_t GetProperty(uint32_t property) {
    return GrDeviceExists() ? GrDeviceGetProperty(HGrDevice::None, property) : 0;
}
void RestartDownloads() {
    DnCancelRequests();
    DnRequestManifestUnkept();
}
uint32_t GetServerAddress(wchar_t* out, uint32_t capacity) {
    uint8_t bytes[sizeof(ExeSockAddr)] = {};
    MissionCliGetGameServerAddress(bytes);
    ExeSockAddr address;
    std::memcpy(&address, bytes, sizeof address);
    // Family and ip both zero count as no address yet. The 0 returned makes Refresh ask again on a
    // later tick.
    if (address.family == 0 && address.ip == 0) return 0;
    return ExeAddrToString(&address, out, capacity, 0) > 0 ? 1 : 0;
}
void DrawSnapshot(uint32_t width, uint32_t height) {
    Vector3 eye{}, target{};
    MapGetCamera(&eye, &target);
    const Vector3 up{0.0f, 0.0f, -1.0f};
    // The camera of the snapshot is pushed on both stacks and popped again after the drawing.
    GrTransPush(GrStackProjection);
    GrTransLoadIdentity(GrStackProjection);
    // The division is done in floats: 1920 by 1080 gives about 1.78, where integers would give 1.
    GrTransPerspectiveFov(GrStackProjection, 2, 1.3089969f, 48000.0f, float(width) / float(height));
    GrTransPush(GrStackView);
    GrTransLoadIdentity(GrStackView);
    GrTransLookAt(GrStackView, eye, target, up);
    // Agents are still hidden when this function returns; Snapshot shows them again after the
    // capture.
    AgentViewHideAll();
    MapRenderPreview(eye, target, up, HGrTexture::None);
    GrDeviceEndScene(HGrDevice::None);
    GrTransPop(GrStackView, 1);
    GrTransPop(GrStackProjection, 1);
}
void CaptureBackBuffer(const uint32_t size[2], void* pixels) {
    GrDeviceCaptureBackBuffer(HGrDevice::None, uint32_t(ImgFormat::Argb8888), size, pixels);
}
void ShowAgents() { AgentViewShowAll(); }
HGrTexture TextureFromImage(ImgMipChain* image, const uint32_t size[2]) {
    return GrTextureCreateFromImage(image, ImgFormat::Argb8888, ImgSize{size[0], size[1]}, 1, 48);
}
HGrTexture TextureFromFile(uint32_t fileId, uint32_t flags) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, flags);
}

// The entries are positional and must follow the member order of LdFrameLinks. Swapping two
// entries of the same type would still compile.
const LdFrameLinks kBound = {
    &GetSettingsProperty, &SetProperty, &GetProperty,     &RestartDownloads, &DnTrackBegin,
    &DnTrackEnd,          &DnGetStatus, &GetServerAddress, &MapIsLoaded,     &DrawSnapshot,
    &CaptureBackBuffer,   &ShowAgents,  &TextureFromImage, &TextureFromFile, &TimeGetMs,
    &GrTextureIsReady,
};
const LdFrameLinks* s_links = &kBound;
const LdFrameLinks& L() { return *s_links; }

// ---- Children ------------------------------------------------------------------------------------

void NoMouse(FrameId frame) { FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu); }

// Ignores a missing control or a null text. Refresh relies on this when it passes FrameGetChild
// results straight in, and when StateText returns null to leave the line as it is.
void SetText(FrameId text, CodedString coded) {
    if (text && coded) FrameSend(text, 76, reinterpret_cast<intptr_t>(coded), 0);
}

FrameId Text(FrameId frame, uint32_t id, uint32_t style, const wchar_t* name, int32_t layer) {
    const FrameId c = FrameCreate(frame, style, id, &CtlTextProc, 0, name);
    if (c) FrameSetLayer(c, layer);
    return c;
}

// The message carries the address of this function's parameter, which is valid only until the
// function returns.
void Colour(FrameId text, Color32 colour) {
    if (text) FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
}

// Hands the image to the control; the references taken here go after the hand-over.
void ShowImage(FrameId image, HGrMaterial material, const float size[2], const float origin[2], const float natural[2]) {
    // A texture that failed to load ends up here as no material, and the control is sent nothing.
    if (material == HGrMaterial::None) return;
    const CtlImgImage record{material, {size[0], size[1]}, {origin[0], origin[1]}, {natural[0], natural[1]}};
    FrameSend(image, 72, reinterpret_cast<intptr_t>(&record), 0);
    GrMaterialClose(material);
}

// Passes a missing texture on as a missing material, so callers can chain it into ShowImage
// without checking.
HGrMaterial PictureMaterial(HGrTexture texture) {
    if (texture == HGrTexture::None) return HGrMaterial::None;
    const uint32_t blend = 7, stages = 1, input = 9, colourOp = 0, alphaOp = 0, flags = 0x20612;
    return GrMaterialCreateStaged(1, &blend, &stages, 1, &input, &texture, &colourOp, &alphaOp, &flags, nullptr,
                                  nullptr, 0x3E0, 0);
}

// The snapshot of the map on show: a texture of the screen's content, or none.
HGrTexture Snapshot(uint32_t width, uint32_t height) {
    // Drawing has to come first, since the capture below reads the back buffer it fills.
    L().DrawSnapshot(width, height);
    const uint32_t screen[2] = {width, height};
    // The texture sides are powers of two, so the capture is rescaled without keeping its
    // proportions: 1920 by 1080 becomes 1024 by 1024. BuildPicture passes the screen size as the
    // natural size along with it.
    const uint32_t side[2] = {LdSnapshotSide(width), LdSnapshotSide(height)};
    ImgMipChain* capture = GrImageCreate(ImgFormat::Argb8888, ImgSize{width, height}, 1, nullptr);
    ImgMipChain* scaled = GrImageCreate(ImgFormat::Argb8888, ImgSize{side[0], side[1]}, 1, nullptr);
    HGrTexture texture = HGrTexture::None;
    // If either image could not be created, the texture stays None and BuildPicture falls back to
    // the file.
    if (capture && scaled) {
        L().CaptureBackBuffer(screen, ImgMemLevels(capture)[0]);
        GrImageScale(ImgMemLevels(scaled)[0], nullptr, ImgFormat::Argb8888, ImgSize{side[0], side[1]},
                     ImgMemLevels(capture)[0], nullptr, ImgFormat::Argb8888, ImgSize{width, height}, 1.0f);
        texture = L().TextureFromImage(scaled, side);
    }
    if (capture) GrImageFree(capture);
    if (scaled) GrImageFree(scaled);
    // Reached on failure as well, otherwise the agents hidden by DrawSnapshot would stay hidden.
    L().ShowAgents();
    return texture;
}

// Writes width and height only once a map is known to be loaded, so callers may use them only
// after a true result.
bool SnapshotWanted(uint32_t reuse, uint32_t* width, uint32_t* height) {
    if (!reuse || s.mapId == kSnapshotMapExcluded) return false;
    if (!L().MapIsLoaded()) {
        // The server says the map on show is entered again, but none is loaded.
        LogPrintfA(LogProblem, "LdFrame: map %u entered again without a loaded map; its picture is shown\n",
                   unsigned(s.mapId));
        return false;
    }
    *width = L().GetProperty(GrPropWidth);
    *height = L().GetProperty(GrPropHeight);
    // Both sides must be nonzero because DrawSnapshot divides by the height.
    return (L().GetProperty(GrPropCaps) & kCapsCapture) && *width && *height;
}

// The picture's texture is kept until the screen goes, so that the stage can ask whether it is
// there.
void KeepPicture(HGrTexture texture) {
    // The record holds one texture reference. The old one is closed before it is replaced, and the
    // caller must not close the one it hands in.
    if (s.picture != HGrTexture::None) GrTextureClose(s.picture);
    s.picture = texture;
}

void BuildPicture(FrameId frame, uint32_t reuse) {
    if (const FrameId old = FrameGetChild(frame, kLdChildPicture)) FrameDestroy(old);
    // Released up front, so that an early return below leaves no picture and LdFramePictureShown
    // answers 0.
    KeepPicture(HGrTexture::None);
    const FrameId image = FrameCreate(frame, 0x2080, kLdChildPicture, &CtlImgProc, 0, nullptr);
    if (!image) return;
    FrameSetLayer(image, -1);
    FrameSetNoCache(image, 0); // the picture stays while the interface is hidden
    NoMouse(image);
    uint32_t width = 0, height = 0;
    if (SnapshotWanted(reuse, &width, &height)) {
        const HGrTexture texture = Snapshot(width, height);
        if (texture != HGrTexture::None) {
            const float size[2] = {1.0f, 1.0f}, origin[2] = {0.0f, 0.0f}, natural[2] = {float(width), float(height)};
            ShowImage(image, PictureMaterial(texture), size, origin, natural);
            KeepPicture(texture);
            return;
        }
    }
    // Reached when no snapshot is wanted and also when taking one failed.
    const HGrTexture texture = L().TextureFromFile(LdMapPictureFile(s.mapId), 16);
    // Insets the image by half a texel of a 1024 by 512 texture on every side: horizontally it
    // runs from 0.5/1024 to 1023.5/1024, vertically from 0.5/512 to 511.5/512. Filtering at the
    // borders then does not blend in texels from beyond the edge.
    const float size[2] = {1.0f - 1.0f / 1024.0f, 1.0f - 1.0f / 512.0f};
    const float origin[2] = {0.5f / 1024.0f, 0.5f / 512.0f}, natural[2] = {1024.0f, 768.0f};
    ShowImage(image, PictureMaterial(texture), size, origin, natural);
    KeepPicture(texture);
}

void BuildTopBand(FrameId frame) {
    const FrameId image = FrameCreate(frame, 0x100, kLdChildTopBand, &CtlImgProc, 0, nullptr);
    if (!image) return;
    const HGrTexture texture = L().TextureFromFile(kTopBandFile, 48);
    if (texture == HGrTexture::None) return;
    const uint32_t op = 7, flags = 0x112;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    const float size[2] = {1.0f, 1.0f}, origin[2] = {0.0f, 0.0f}, natural[2] = {8.0f, 32.0f};
    ShowImage(image, material, size, origin, natural);
    // Unlike the picture, this texture is not kept in s, so the reference is dropped as soon as
    // the material has been built from it and handed over.
    GrTextureClose(texture);
}

// Creates a text line that already shows the idle text, so it is not blank before the first
// progress arrives.
FrameId ProgressLine(FrameId frame, uint32_t id, uint32_t style) {
    const FrameId c = Text(frame, id, style, nullptr, 1);
    if (!c) return 0;
    SetText(c, TextEncode(kTextIdle));
    FrameSend(c, 75, 8, 0);
    return c;
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    const FrameId frame = msg->frame;
    ++s.instances;
    // A second screen would overwrite the shared record, including the saved frame limit.
    ED_ASSERT(s.instances == 1, kSource, 100);
    // wparam points to a word that in turn holds the address of the create record, hence the two
    // steps.
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    const auto* given = word ? reinterpret_cast<const LdFrameCreateRecord*>(*word) : nullptr;
    ED_ASSERT(given != nullptr, kSource, 101);
    // Without a record the id becomes 877, one past kLastMap, which gives no mission name, picture
    // 0 and no snapshot.
    const LdFrameCreateRecord record = given ? *given : LdFrameCreateRecord{kLastMap + 1, 0, 0};
    NoMouse(frame);
    // Must be read before the two writes below, or the saved value would be the temporary 60.
    s.savedFrameLimit = L().GetSettingsProperty(GrSettingsWindowed, GrPropFrameLimit);
    L().SetProperty(GrSettingsFullScreen, GrPropFrameLimit, 60);
    L().SetProperty(GrSettingsWindowed, GrPropFrameLimit, 60);
    if (const FrameId server = Text(frame, kLdChildServerIp, 0, L"ServerIp", 2)) {
        Colour(server, 0xFF7F7F7Fu);
        FrameSetTextStyle(server, 2);
        // Hidden until Refresh has an address; being hidden is also what tells Refresh to keep
        // asking.
        FrameShow(server, 0);
    }
    s.frame = frame;
    s.flags = kRunning;
    // Set before BuildPicture, which takes the map id from the record.
    s.mapId = record.mapId;
    BuildPicture(frame, record.reuseView);
    FrameSubscribe(frame, kFrameMsgTimeTick);
    L().RestartDownloads();
    s.lastStamp = 0;
    // Backdated by the refresh interval so the first tick passes the time test. Unsigned wrap does
    // no harm: at clock 40 the stored value wraps, yet 40 minus it is still 100.
    s.lastRefresh = L().TimeMs() - kRefreshMs;
    L().TrackBegin(int(record.downloadWait), 1);
    if (const FrameId mission = Text(frame, kLdChildMission, 0x24000, L"Mission", 1)) {
        const ConstMissionRow* row = s.mapId <= kLastMap ? ConstMissionGet(s.mapId) : nullptr;
        if (row) SetText(mission, TextEncode(row->name));
        FrameSetTextStyle(mission, 8);
        Colour(mission, 0xFFFFFFFFu);
    }
    if (const FrameId bar = FrameCreate(frame, 0x2100, kLdChildBar, &UiProgressColorProc, 0, nullptr)) {
        FrameSetLayer(bar, 1);
        FrameSend(bar, 82, 1, 0);
    }
    ProgressLine(frame, kLdChildState, 0x80100);
    ProgressLine(frame, kLdChildFiles, 0x8100);
    if (const FrameId art = FrameCreate(frame, 0x80, kLdChildArt, &LdArtProc, 0, nullptr)) NoMouse(art);
    BuildTopBand(frame);
    FrameSetForm(frame, L"Loading");
}

void Destroy() {
    ED_ASSERT(s.instances > 0, kSource, 110);
    if (s.instances) --s.instances;
    ED_ASSERT(s.instances == 0, kSource, 111);
    L().SetProperty(GrSettingsFullScreen, GrPropFrameLimit, s.savedFrameLimit);
    L().SetProperty(GrSettingsWindowed, GrPropFrameLimit, s.savedFrameLimit);
    L().TrackEnd();
    if (s.frame) FrameUnsubscribe(s.frame, kFrameMsgTimeTick);
    KeepPicture(HGrTexture::None);
    // With the frame cleared, LdFramePictureShown answers 0 and a later Create starts from an
    // empty record.
    s.frame = 0;
    s.flags = 0;
}

// Picks the status line for a download phase. An unknown phase gives null, which SetText ignores,
// so the previous text stays.
CodedString StateText(uint32_t phase, uint32_t bytes, uint32_t rate) {
    switch (phase) {
    case kDnPhaseConnecting: return TextEncode(kTextIdle);
    case kDnPhaseDownloading: {
        // Rounds to the nearest kilobyte, so 1536 bytes become 2. The 64-bit sum keeps a rate near
        // the 32-bit limit from wrapping when 512 is added.
        const uint32_t kbRate = uint32_t((uint64_t(rate) + 512) / 1024);
        // Below 1024000 bytes whole kilobytes are shown, rounded down, so the largest figure is
        // 999.
        if (bytes < 1024000)
            return TextEncodeParams(kTextKilobytes, 1, bytes / 1024, 2, kbRate, kTextParamEnd);
        // Megabytes here are 1000 units of 1024 bytes, with one truncated decimal passed
        // separately: 2560000 bytes give 2 and 25 % 10 = 5, that is 2.5.
        return TextEncodeParams(kTextMegabytes, 1, bytes / 1024000, 2, (bytes / 102400) % 10, 3, kbRate,
                                kTextParamEnd);
    }
    case kDnPhaseDecompressing: return TextEncode(kTextDecompressing);
    case kDnPhaseComplete: return TextEncode(kTextComplete);
    case kDnPhaseFailed: return TextEncode(kTextFailed);
    default: return nullptr;
    }
}

void Refresh(FrameId frame) {
    // Leaves the texts and the bar unchanged while the screen fades out.
    if (s.flags & kClosing) return;
    const FrameId server = FrameGetChild(frame, kLdChildServerIp);
    // Runs ahead of the throttle below, so the address is asked for on each tick until it has been
    // shown once.
    if (server && !FrameIsShown(server)) {
        wchar_t address[kServerAddressChars] = {};
        if (L().GetServerAddress(address, kServerAddressChars)) {
            // Ensures termination even if the address filled the whole buffer.
            address[kServerAddressChars - 1] = 0;
            SetText(server, TextEncodeParams(kTextServer, kTextParamStr1, address, kTextParamEnd));
            FrameShow(server, 1);
        }
    }
    uint32_t stamp = 0, percent = 0, phase = 0, bytes = 0, rate = 0, filesLeft = kFilesUnknown;
    L().GetProgress(&stamp, &percent, &phase, &bytes, &rate, &filesLeft);
    const uint32_t now = L().TimeMs();
    // Redraws only when the interval has passed and the stamp has changed. lastStamp is left alone
    // on a skipped tick, so a change arriving too early is drawn on a later one. The unsigned
    // difference also holds across a wrap of the clock.
    if (now - s.lastRefresh < kRefreshMs || stamp == s.lastStamp) return;
    s.lastStamp = stamp;
    s.lastRefresh = now;
    if (const FrameId bar = FrameGetChild(frame, kLdChildBar)) FrameSend(bar, 75, intptr_t(percent), 0);
    SetText(FrameGetChild(frame, kLdChildState), StateText(phase, bytes, rate));
    SetText(FrameGetChild(frame, kLdChildFiles),
            filesLeft == kFilesUnknown ? TextEncode(kTextFilesUnknown)
                                       : TextEncodeParams(kTextFilesLeft, 1, filesLeft, kTextParamEnd));
}

void Layout(FrameId frame, const FrameLayoutRecord* rec) {
    if (!rec) return;
    const float w = rec->clientWidth, h = rec->clientHeight;
    const FrameId bar = FrameGetChild(frame, kLdChildBar);
    const FrameId state = FrameGetChild(frame, kLdChildState);
    const FrameId files = FrameGetChild(frame, kLdChildFiles);
    // The bar anchors both text lines, so without it neither is placed.
    if (bar) {
        const FrameSize size = FrameCalcSize(bar, FrameSize{0.8f * w, 0.0f});
        // Centres the bar horizontally; the vertical offset is 1/48 of the height, 16 at a height
        // of 768.
        const float x = (w - size.w) / 2.0f, y = h * 0.020833334f;
        FrameSetRect(bar, FramePoint{x, y}, size);
        const float lineY = y + size.h + 4.0f;
        const FrameSize stateSize = state ? FrameCalcSize(state, FrameSize{w, h}) : FrameSize{0, 0};
        const FrameSize filesSize = files ? FrameCalcSize(files, FrameSize{w, h}) : FrameSize{0, 0};
        if (state) FrameSetRect(state, FramePoint{x, lineY}, stateSize);
        if (files) {
            const bool room = x + stateSize.w <= x + size.w - filesSize.w;
            FrameShow(files, room ? 1 : 0);
            if (room) FrameSetRect(files, FramePoint{x + size.w - filesSize.w, lineY}, filesSize);
        }
    }
    // The band spans the full width; at a height of 768 it is 100 high.
    if (const FrameId band = FrameGetChild(frame, kLdChildTopBand))
        FrameSetRect(band, FramePoint{0.0f, 0.0f}, FrameSize{w, h * 0.13020833f});
}

void Close(FrameId frame) {
    // Set before the fade starts, so ticks during it change nothing. The frame limit, tracking and
    // picture are released only when the detach message reaches Destroy.
    s.flags |= kClosing;
    if (s.flags & kRunning) FrameFadeAlpha(frame, 1, 1.0f, 0.0f, kLdFrameFadeSeconds);
}

} // namespace

// An out-of-range number falls back to picture 0, so the table is never read past its end.
uint32_t LdPictureFile(uint32_t pictureNumber) {
    return LdPictureFiles[pictureNumber < kLdPictureCount ? pictureNumber : 0];
}

// A map id above kLastMap or one without a row uses picture 0.
uint32_t LdMapPictureFile(uint32_t mapId) {
    const ConstMissionRow* row = mapId <= kLastMap ? ConstMissionGet(mapId) : nullptr;
    return LdPictureFile(row ? row->word27 : 0);
}

// Smallest power of two not below the screen side, limited to 1024: 600 gives 1024, 512 gives 512,
// 1920 gives 1024, and 0 gives 1.
uint32_t LdSnapshotSide(uint32_t screenSide) {
    uint32_t side = 1;
    while (side < screenSide && side < kSnapshotSideMax) side <<= 1;
    return side;
}

// Answers 0 to every message and passes none to FrameDefaultProc, unlike LdArtProc.
intptr_t LdFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    (void)lparam;
    switch (msg->code) {
    case kFrameMsgAttach: Create(msg, wparam); break;
    case kFrameMsgDetach: Destroy(); break;
    case kFrameMsgLayout: Layout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam)); break;
    case kFrameMsgTimeTick: Refresh(msg->frame); break;
    case kLdFrameClose: Close(msg->frame); break;
    default: break;
    }
    return 0;
}

intptr_t LdArtProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: NoMouse(msg->frame); return 0;
    case kFrameMsgDrawContent:
        // Draws only if a record came with the message and its layer mask includes bit 0x80; other
        // draw passes add nothing.
        if (const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam); rec && (rec->layerMask & 0x80))
            UiArtAddBanner(msg->frame, FrameSize{rec->clientWidth, rec->clientHeight}, 7);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Needs a live screen, a kept texture and that texture being ready, so it stays 0 while the image
// is still loading.
uint32_t LdFramePictureShown() {
    return s.frame && s.picture != HGrTexture::None && L().TextureIsReady(s.picture) ? 1 : 0;
}

void LdSetIdle(uint32_t idle) { s.idle = idle ? 1 : 0; }

const LdFrameLinks& LdFrameBoundLinks() { return kBound; }

// The pointer is stored, not the table, so a test's table must outlive its use; null restores the
// bound one.
void LdFrameTestSetLinks(const LdFrameLinks* links) { s_links = links ? links : &kBound; }

LdFrameTestState LdFrameTestGetState() {
    return LdFrameTestState{s.frame, s.flags, s.mapId, s.savedFrameLimit, s.instances, s.idle, s.picture};
}
