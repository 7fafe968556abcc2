// The gallery's fixture: the in-game view on a one-colour backdrop or over the demo map,
// opening a row, the settled picture, the picture files and the manifest.
#include "tests/Gallery/Gallery.h"

#include "Const/ConstKey.h"
#include "Dn/Dn.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Img/ImgCodec.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "Text/TextTest.h"
#include "tests/support/HvWorldForms.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The gallery archive the setup test GalleryContent writes (build/gallery), seen from the
// program's folder (build/tests/Gallery), and the list of the ids it holds.
const wchar_t kGalleryArchive[] = L"..\\..\\gallery\\gallery.dat";
const char kGalleryIds[] = "../../gallery/gallery-ids.txt";

HGrDevice s_device = HGrDevice::None;
GmViewLinks s_backdropLinks{};
uint32_t NoMap() { return 0; }
void NoAgents(Array<HGrModel>*, float, uint32_t*, uint32_t*) {}
void ClearToBackdrop(Array<HGrModel>*, Array<HGrModel>*, uint32_t, Color32) {
    const Color32 c = kGalleryBackdrop;
    if (s_device != HGrDevice::None) GrDeviceClear(s_device, GrClearTarget | GrClearDepth, &c);
}
// Over the demo map: the map has no sky and asks for no colour clear, so where none of its
// models lies the back buffer would keep the pixels of earlier frames (an element hidden for the
// picture without it would still show there). The scene is drawn on black instead.
GmViewLinks s_mapLinks{};
void SceneOnBlack(Array<HGrModel>* scene, Array<HGrModel>* extra, uint32_t clear, Color32 colour) {
    GmViewBoundLinks().PostProcRender(scene, extra, 1, clear ? colour : Color32(0xFF000000u));
}

std::vector<std::wstring>& Problems() {
    static std::vector<std::wstring> lines;
    return lines;
}
void ProblemSink(int level, const wchar_t* text) {
    if (level >= LogProblem) Problems().push_back(text ? text : L"");
}

} // namespace

void GalleryFixture::SetUp() {
    UiGameWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    DnSetEnabled(0);
    // The harness's parent spans 1024 x 768 units; the gallery's screen is the window's.
    FrameSetRect(parent, FramePoint{0, 0}, FrameGetScreenSize());
    CopyGalleryArchive();
    BindClientUi();
    FrameKeyBindingsSet(kFrameKeyBindingCount, ConstKeyGetDefaults());
    // The game windows' places are the local world's (its dialog and party forms), so that the
    // gallery shows them where the run does.
    LoadViewForm((std::wstring(gallerystate::HudForms()) + gallerystate::SocialForms() + gallerystate::WorldForms() + gallerystate::GuildForms() +
                  gallerystate::SellForms() + gallerystate::SkillForms() + gallerystate::BookForms() +
                  gallerystate::RowForms() + gallerystate::PvpForms() + gallerystate::ItemsForms() +
                  gallerystate::FormsForms() + gallerystate::HudSkillsForms() + gallerystate::HudObserveForms() +
                  HvWorldFormSections({"GmView-Dialog", "GmView-Party"}))
                     .c_str());
    CreateGame();
    s_device = device;
    Problems().clear();
    LogAddSink(&ProblemSink);
}

void GalleryFixture::TearDown() {
    LogRemoveSink(&ProblemSink);
    GmViewTestSetLinks(nullptr);
    gallerystate::EndWorld();
    gallerystate::EndGuild();
    gallerystate::EndMap();
    gallerystate::EndSkills();
    gallerystate::EndParty();
    s_device = HGrDevice::None;
    DnSetEnabled(1);
    UiGameWindowFixture::TearDown();
}

void GalleryFixture::CopyGalleryArchive() {
    int err = -1;
    // Read-only and shared: the fixtures of several child processes read it at once.
    const HArchive archive = FileOpenArchive(kGalleryArchive, kFileAccessRead | kFileAccessReadShared, &err, nullptr);
    if (archive == HArchive::None) {
        ADD_FAILURE() << "the gallery archive build/gallery/gallery.dat is missing: the setup test GalleryContent "
                         "builds it (tests/Gallery/GalleryContent.sh)";
        return;
    }
    std::ifstream ids(kGalleryIds);
    uint32_t copied = 0;
    for (uint32_t id = 0, stream = 0; ids >> id >> stream;) {
        HFile in = FileOpenArchiveFile(archive, id, stream, kFileAccessRead, &err);
        if (in == HFile::None) {
            ADD_FAILURE() << "the gallery archive lacks file " << id << " stream " << stream;
            continue;
        }
        uint32_t size = 0;
        const void* data = FileReadAll(in, &size);
        if (data) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            StoreFile(FileId(id), stream, std::vector<uint8_t>(bytes, bytes + size));
            FileReleaseData(in, data);
            ++copied;
        }
        HandleClose(in);
    }
    HandleClose(archive);
    EXPECT_GT(copied, 0u) << "the gallery archive's id list " << kGalleryIds << " is empty or missing";
}

void GalleryFixture::Enter(bool state) {
    ASSERT_TRUE(ConnectGame()) << gamePeer.Error();
    const UiLoadingArgs loading{gallerystate::kMission, 0, 0};
    Broadcast(kUiMsgLoadingScreen, &loading);
    EnterDemoMap(gallerystate::kPlayer, gallerystate::kMission, -800.0f, 0.0f);
    if (HasFatalFailure()) return;
    AnnouncePlayer(gallerystate::kPlayer, gallerystate::kAgent, -800.0f, 0.0f, Vector2{-1.0f, 0.0f});
    if (HasFatalFailure()) return;
    ASSERT_NE(View(), 0u) << "no in-game view";
    Advance(2.0f); // the loading screen fades
    if (state)
        gallerystate::Build();
    else
        gallerystate::BuildEmpty();
    if (state) gallerystate::ShowSocial(View());
    DecodeTexts();
    // The windows the view reopened from the preferences are closed: one window a picture.
    for (uint32_t i = 0; i < kGmWindowCount; ++i)
        if (GmViewWindowGet(View(), i)) GmViewWindowOpen(View(), i, 0, 0);
}

FrameId GalleryFixture::View() const { return Game() ? FrameGetChild(Game(), kUiGameView) : 0; }

void GalleryFixture::Backdrop(bool on) {
    if (!on) {
        s_mapLinks = GmViewBoundLinks();
        s_mapLinks.PostProcRender = &SceneOnBlack;
        GmViewTestSetLinks(&s_mapLinks);
        return;
    }
    s_backdropLinks = GmViewBoundLinks();
    s_backdropLinks.MapIsLoaded = &NoMap;
    s_backdropLinks.AgentViewRender = &NoAgents;
    s_backdropLinks.PostProcRender = &ClearToBackdrop;
    GmViewTestSetLinks(&s_backdropLinks);
}

void GalleryFixture::HideHud(bool hidden) {
    const FrameId view = View();
    if (!view) return;
    std::vector<uint32_t> ids = GalleryHudChildren();
    for (uint32_t id : {uint32_t(kGmViewChildPartyWindow), uint32_t(kGmViewChildNpcDialogue1),
                        uint32_t(kGmViewChildNpcDialogue2), uint32_t(kGmViewChildDistrict)})
        ids.push_back(id);
    for (uint32_t id : ids)
        if (const FrameId f = FrameGetChild(view, id)) FrameShow(f, hidden ? 0 : 1);
}

FrameId GalleryFixture::Open(const GalleryRow& row) {
    const FrameId view = View();
    if (!view) return 0;
    switch (row.open) {
    case GalleryOpen::Window: {
        gallerystate::BeforeOpen(row);
        gallerystate::BeforeOpenMap(row);
        gallerystate::ShowFirstBag(row);
        gallerystate::BeforeOpenRow(row);
        gallerystate::BeforeOpenItems(row);
        gallerystate::BeforeOpenParty(row);
        const FrameId window = GmViewWindowOpen(view, row.index, 1, 0);
        gallerystate::AfterOpenParty(row);
        if (const FrameId tab = gallerystate::TabToClick(window, row)) {
            // The player's click on the tab; the pointer then goes back where it was.
            const float px = x, py = y;
            ClickOn(tab);
            MoveTo(px, py);
        }
        return window;
    }
    case GalleryOpen::PartyWindow: {
        const FrameId f = GmViewPartyWindowOpen(view);
        if (f) FrameShow(f, 1);
        return f;
    }
    case GalleryOpen::Hud: {
        if (gallerystate::EnterHudObserve(row)) {
            // The view made anew for the observed match: the loading screen fades, its HUD hidden,
            // the map window the observer notice opened closed.
            Advance(2.0f);
            HideHud(true);
            for (uint32_t i = 0; i < kGmWindowCount; ++i)
                if (GmViewWindowGet(View(), i)) GmViewWindowOpen(View(), i, 0, 0);
            DecodeTexts();
        }
        gallerystate::BeforeOpenHud(row);
        if (gallerystate::IsHudTextRow(row)) DecodeTexts(); // its entry starts on its texts
        const FrameId f = FrameGetChild(View(), row.index);
        if (f) FrameShow(f, 1);
        return f;
    }
    case GalleryOpen::HudAll:
        HideHud(false);
        return view;
    case GalleryOpen::Record:
        return gallerystate::OpenByRecord(view, row.index);
    case GalleryOpen::Store:
        return OpenStore(row.index);
    case GalleryOpen::Book:
        return gallerystate::OpenBook(view);
    case GalleryOpen::BookSpread:
        return gallerystate::OpenBookSpread(view);
    }
    return 0;
}

void GalleryFixture::Close(const GalleryRow& row, FrameId frame) {
    const FrameId view = View();
    if (!view || !frame || !FrameIsValid(frame)) return;
    switch (row.open) {
    case GalleryOpen::Window:
    case GalleryOpen::Record:
        if (row.open == GalleryOpen::Record) gallerystate::CloseRecord(view, row.index);
        GmViewWindowOpen(view, row.index, 0, 0);
        if (FrameIsValid(frame)) FrameDestroy(frame); // a window that refused to close (the trade)
        gallerystate::CloseParty(row);
        break;
    case GalleryOpen::PartyWindow:
        // The view's own party window: hidden as between HUD rows, not destroyed (the picture of
        // every HUD element shows it, whether this row ran before it or not).
        FrameShow(frame, 0);
        break;
    case GalleryOpen::Hud:
        FrameShow(frame, 0);
        gallerystate::CloseHudText(row);
        gallerystate::CloseHudSkills(row);
        gallerystate::CloseHudMission(row);
        gallerystate::CloseHudObserve(row);
        break;
    case GalleryOpen::HudAll:
        HideHud(true);
        break;
    case GalleryOpen::Store:
        CloseStore(frame);
        break;
    case GalleryOpen::Book:
    case GalleryOpen::BookSpread:
        FrameDestroy(frame);
        break;
    }
}

std::vector<std::pair<const GalleryRow*, FrameId>> GalleryFixture::OpenEvery() {
    std::vector<std::pair<const GalleryRow*, FrameId>> opened;
    for (const GalleryRow& row : GalleryRows()) {
        if (row.pending || !GalleryRowBound(row)) continue;
        if (row.open == GalleryOpen::Record && !gallerystate::MakesRecord(row.index)) continue;
        if (row.open == GalleryOpen::Store) continue; // a screen over the view, fed by its own connection
        if (gallerystate::IsHudObserveRow(row)) continue; // entering an observed match ends this session
        if (const FrameId f = Open(row)) opened.push_back({&row, f});
    }
    return opened;
}

UiGamePicture GalleryFixture::Settle() {
    Advance(1.0f); // fades end
    DecodeTexts();
    Advance(0.05f); // textures asked for while drawing are in
    return ShotNow();
}

void GalleryFixture::DecodeTexts() {
    // Every text the picture needs is decoded before it is taken: the pump ends when no text is
    // pending, or when every pending one waits on a string file the gallery's content lacks (no
    // load is under way), never on a quiet spell of wall time (bounded by 30 s).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FrTextPendingCount() != 0 && std::chrono::steady_clock::now() < end) {
        TextUpdate(10);
        if (FrTextPendingCount() == 0 || TextLoadsUnderWay() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

UiGamePicture GalleryFixture::ShotNow(float seconds) {
    FrameLayoutPass();
    float step = seconds;
    FrameMsgBroadcastCode(kFrameMsgPreDraw, reinterpret_cast<intptr_t>(&step), 0);
    FrameContentPass(seconds);
    FrameCacheDraw(seconds);
    UiGamePicture p;
    p.width = kGalleryWidth;
    p.height = kGalleryHeight;
    p.pixels.assign(size_t(kGalleryWidth) * kGalleryHeight, 0x12345678u);
    const uint32_t size[2] = {kGalleryWidth, kGalleryHeight};
    GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, p.pixels.data());
    GrDeviceEndFrame(device);
    return p;
}

void GalleryFixture::PixelRect(FrameId f, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2, bool decorated) {
    FrameLayoutPass();
    struct FrameRect r = FrameGetFrameRect(f);
    if (decorated) {
        // The dialog decoration's skin reaches 3 units beyond the sides, 5 below and 12 above.
        r.x1 -= 3;
        r.x2 += 3;
        r.y1 -= 5;
        r.y2 += 12;
    }
    const HudBox b = GalleryPixels(root, r, kGalleryWidth, kGalleryHeight);
    *x1 = b.x1;
    *y1 = b.y1;
    *x2 = b.x2;
    *y2 = b.y2;
}

std::wstring GalleryFixture::OutDir() {
    if (const char* out = std::getenv("HV_GALLERY_OUT"); out && *out) {
        std::wstring dir;
        for (const char* c = out; *c; ++c) dir += wchar_t(uint8_t(*c));
        if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
        return dir;
    }
    return m_out.Path(L"");
}

std::wstring GalleryFixture::WritePicture(uint32_t number, const GalleryRow& row, const UiGamePicture& p) {
    char name[96];
    std::snprintf(name, sizeof name, "%02u-%s.bmp", unsigned(number), row.name);
    std::wstring path = OutDir();
    for (const char* c = name; *c; ++c) path += wchar_t(*c);
    std::vector<uint8_t> bgr(size_t(p.width) * p.height * 3);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t c = p.At(x, y);
            uint8_t* o = &bgr[(size_t(y) * p.width + x) * 3];
            o[0] = uint8_t(c);
            o[1] = uint8_t(c >> 8);
            o[2] = uint8_t(c >> 16);
        }
    ImgBytes bmp;
    const uint8_t* levels[1] = {bgr.data()};
    if (!ImgBmpSave(levels, nullptr, ImgFormat::Rgb888, ImgSize{p.width, p.height}, 1, &bmp)) return L"";
    int error = 0;
    HFile f = FileOpen(path.c_str(), kFileAccessWrite, &error);
    const bool ok = f != HFile::None && FileWriteAll(f, bmp.Data(), bmp.Count()) && FileFinishWrites(f);
    if (f != HFile::None) HandleClose(f);
    return ok ? path : L"";
}

void GalleryFixture::Manifest(const std::string& line) {
    static bool started = false; // written anew by the process's first row
    const std::wstring path = OutDir() + L"gallery.txt";
    std::string bytes;
    if (started) {
        int error = 0;
        HFile in = FileOpen(path.c_str(), kFileAccessRead, &error);
        if (in != HFile::None) {
            uint32_t size = 0;
            if (const void* data = FileReadAll(in, &size)) {
                bytes.assign(static_cast<const char*>(data), size);
                FileReleaseData(in, data);
            }
            HandleClose(in);
        }
    } else {
        bytes = "# picture | what it shows | rectangle x1 y1 x2 y2 (pixels) | probe | measured\r\n";
    }
    started = true;
    bytes += line + "\r\n";
    int error = 0;
    HFile out = FileOpen(path.c_str(), kFileAccessWrite, &error);
    EXPECT_NE(out, HFile::None) << GalleryNarrow(path);
    if (out == HFile::None) return;
    EXPECT_TRUE(FileWriteAll(out, bytes.data(), uint32_t(bytes.size())) && FileFinishWrites(out));
    HandleClose(out);
}

std::vector<std::wstring> GalleryFixture::TakeProblems() {
    std::vector<std::wstring> lines;
    lines.swap(Problems());
    return lines;
}
