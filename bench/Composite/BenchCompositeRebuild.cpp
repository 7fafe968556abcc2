// The rebuild of a player composite whose eight components all changed their textures (a new
// skin colour), at full and at half resolution (target: half costs at most a third of full).
#include "Client/Svc/Char/CharData.h"
#include "Dn/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgMem.h"
#include "bench/Model/BenchModelSupport.h"
#include "bench/support/HvBench.h"
#include "tools/cps/CpsText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Times how long a player composite takes to rebuild at two size indexes and compares the two.
// Install writes made-up models, textures and composite records into the archive once per process,
// and has to run before Seconds, which creates a player on that data. Seconds then times
// RebuildAll repeatedly: it flips the skin, updates the composite, runs the texture work through
// Frame and finishes what is left by describing the model's textures. The Rebuild struct carries
// the player, the model and the current skin from one repetition to the next.
const char kSkeleton[] = R"(animation
  signature 0x4C41
  flags 0x1
  palette 0x0
  bone 0 0 40 flags=0x0
  bone 0 0 55 flags=0x1
  sequence 1 0 100000 0 0 0 0
end
)";
// One quad, 10 units wide and 15 high, as two triangles over the skeleton's bones. Install stores
// this same text for all eight components, so they differ in textures and not in shape.
const char kPiece[] = R"(geometry
  signature 0x4C41
  texgroup 0 1 0 0
    texref 0 0 0 0 0
  visobject 0:0
  geoset material=0
    texsets 1
    positions -5 0 40  5 0 40  5 0 55  -5 0 55
    normalv 0 -1 0  0 -1 0  0 -1 0  0 -1 0
    uv 0 1  1 1  1 0  0 0
    indices 0 1 2  0 2 3
    groups 2:1 2:1
    bones 0 1
  end
end
)";

void Store(FileId id, const std::vector<uint8_t>& bytes) {
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, id, 0, kFileAccessWrite, &err);
    FileWriteAll(f, bytes.data(), uint32_t(bytes.size()));
    HandleClose(reinterpret_cast<HandleRecord*>(f));
}

// Each pixel gets the base value plus its index, so no two pixels of a level are equal. The
// largest base is 0xFF000000 + 775 and the largest index 65,535 (256 x 256), so the sum never
// carries into the alpha byte, which stays 0xFF.
std::vector<uint8_t> Texture(uint32_t side, uint32_t argb) {
    const ImgSize size{side, side};
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 0, nullptr);
    for (uint32_t l = 0; l < ImgMemCountLevels(image); ++l) {
        const ImgSize ls = ImgCalcLevelSize(size, l);
        auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[l]);
        for (uint32_t i = 0; i < ls.width * ls.height; ++i) p[i] = argb + i;
    }
    ImgBytes bytes;
    GrImageSaveMemory(&bytes, L"tga", image, nullptr, ImgFormat::Argb8888, size, 1);
    GrImageFree(image);
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

void Install() {
    // The initialiser of a local static runs once, so a second call of Install returns without
    // storing anything again.
    static bool done = [] {
        BenchModelInstall();
        GrTextureSetOperationLimit(0);
        DnSetEnabled(0);
        // Static because its address is handed over and the table has to outlive this initialiser.
        static AgentClientCalls calls{};
        calls.CharCliUnpackAppearanceField = &CharDataUnpackAppearanceField;
        AgentSetClientCalls(&calls);
        // Skeleton 1, face 2, hair 3, base parts 4-7, item 8 (component 1), emblem 9.
        std::string d = "races 1\nlist 0 1 1 1\nlist 0 1 10 2\nlist 0 1 11 2\nlist 0 1 12 3\nlist 0 1 13 3\n"
                        "list 0 1 3 4\nlist 0 1 4 5\nlist 0 1 5 6\nlist 0 1 6 7\nlist 0 1 9 9\n"
                        "record 0 0 0\nrecord 0 1 0 0=520 5=520\n";
        const uint32_t kinds[] = {11, 13, 3, 4, 5, 6, 19, 9};
        // Ids step so that nothing overlaps: component 0 has geometry 601 with textures 700, 701,
        // 705 and 706, component 7 has geometry 608 with 770, 771, 775 and 776. The first record
        // therefore reads "record 11 1 0 0=601 1=700 3=705".
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t geometry = 601 + i, armor = 700 + 10 * i, skin = 705 + 10 * i;
            d += "record " + std::to_string(kinds[i]) + " 1 0 0=" + std::to_string(geometry) +
                 " 1=" + std::to_string(armor) + " 3=" + std::to_string(skin) + "\n";
            BenchModelStore(geometry, kPiece);
            for (FileId t : {armor, skin}) {
                Store(t, Texture(256, 0xFF000000u + t));
                Store(t + 1, Texture(128, 0xFF000000u + t));
            }
        }
        CpsDescription description;
        std::string error;
        CpsParse(d, &description, &error);
        Store(kCompositeDataFileId, CpsEncode(description));
        CompositeInit();
        BenchModelStore(520, kSkeleton);
        return true;
    }();
    (void)done;
}

struct Rebuild {
    CICompositePlayer* player;
    HModel model;
    uint32_t skin;
};

// Joins two packed fields with OR, which works as long as their bits don't overlap. Field 7 is the
// one that changes between rebuilds.
uint32_t Word(uint32_t skin) {
    return CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(7, skin);
}

// The renderer's per-frame texture work: loads and queued blits.
void Frame() {
    // The operation count is reset in each round, so the four rounds don't share one count, and
    // work that one round leaves waiting can go on in the next.
    for (int i = 0; i < 4; ++i) {
        GrTextureResetOperationCount();
        GrTextureUpdate();
        GrTextureFlushChanges();
    }
}

void RebuildAll(void* arg) {
    auto* r = static_cast<Rebuild*>(arg);
    // Alternates between 0 and 1, so each call asks for an appearance other than the one set
    // before; the same word twice would give no change to rebuild.
    r->skin ^= 1;
    r->player->SetAppearance(Word(r->skin), nullptr);
    r->player->SetItem(8, 0, 0, 0);
    CompositeUpdate();
    Frame();
    // What the frames left queued (waiting on a texture still loading) is done now, so that
    // every repetition counts the whole rebuild.
    for (uint32_t blitId = 0; blitId < 3; ++blitId) {
        HGrTexture t = HGrTexture::None;
        ModelGetTexture(r->model, blitId, &t, nullptr);
        if (t == HGrTexture::None) continue;
        uint32_t w = 0, h = 0, levels = 0, flags = 0;
        // Called for its effect on the queued work; the size, level count and flags it returns are
        // not used.
        DdiTextureDescribe(GrTextureGetId(t), &w, &h, &levels, &flags);
        GrTextureClose(t);
    }
}

double Seconds(uint32_t sizeIndex) {
    HModel model = HModel::None;
    HCompositePlayer h = CompositePlayerCreate(0, sizeIndex, Word(0), {0, 0, 0}, &model, nullptr);
    auto* p = static_cast<CICompositePlayer*>(
        HandleGetObject(reinterpret_cast<HandleRecord*>(h), HandleTagCompositePlayer));
    p->SetItem(8, 0, 0, 0);
    CompositeUpdate();
    Frame();
    Rebuild r{p, model, 0};
    // One untimed rebuild first, so that both skins have been through the composite before timing
    // starts. The skin in r begins at 0 to match Word(0) above, which makes this first flip a real
    // change.
    RebuildAll(&r);
    double best = 1e9;
    // The minimum is kept because other load on the machine can only add time to a repetition.
    for (int i = 0; i < 15; ++i) best = std::min(best, HvBenchSeconds(RebuildAll, &r));
    HandleClose(reinterpret_cast<HandleRecord*>(model));
    HandleClose(reinterpret_cast<HandleRecord*>(h));
    return best;
}

} // namespace

HV_BENCH_UNIT(CompositeRebuildHalfResolution, 1, "rebuilds") {
    Install();
    // The ratio is half over full: 3.0 ms against 0.9 ms gives 0.30, which is within the limit.
    const double full = Seconds(0), half = Seconds(1);
    HvBenchReport("CompositeRebuildHalfResolution",
                  "eight components re-blitted: full %.2f ms, half %.2f ms; ratio %.2f (target at most 0.33)",
                  full * 1000.0, half * 1000.0, half / full);
    HvBenchAtMost("CompositeRebuildHalfResolution", "half against full", half / full, 0.33);
    return 1;
}
