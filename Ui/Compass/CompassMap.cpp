/*
 * Draws the minimap disc from a wrap-around buffer of DXT1 blocks that follows the centre.
 * CompassMap::Update runs Start once, picks up pictures that have finished reading, and lets the
 * ring fill only the blocks that newly came into its window. When blocks were filled, a new
 * texture is built from the ring; the texture transform is set on each update that has a map and a
 * disc, so movement and turning need no new texture. Blocks come from the map's own picture or the
 * world map's tiles, with the pattern wherever neither gives one. Pictures still being read are
 * marked pending, and their file handles wait in m_pending until a later update.
 */
#include "Ui/Compass/CompassMap.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/WorldMap/GmMapHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kSource[] = "CompassMap";
constexpr uint32_t kBlocksPerRow = kCompassRingSize / 4;

// Rounds towards minus infinity, where plain division rounds towards zero; b must be positive.
// Texels left of or above the map are negative: FloorDiv(-5, 4) is -2 and FloorMod(-5, 4) is 3, so
// blocks and wrapping run on evenly through zero.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int32_t FloorMod(int32_t a, int32_t b) { return a - FloorDiv(a, b) * b; }
int32_t DownTo(int32_t v, int32_t m) { return FloorDiv(v, m) * m; }
// Rounds up by negating twice: UpTo(5, 4) takes FloorDiv(-5, 4) = -2 and gives 8.
int32_t UpTo(int32_t v, int32_t m) { return -FloorDiv(-v, m) * m; }

bool Inside(const CompassTexelRect& inner, const CompassTexelRect& outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// Finds the 4 x 4 block holding a texel, repeating the picture in both directions: in a picture 8
// texels wide, x = -1 falls in block column 1. The picture must have at least one block, or the
// modulus would divide by zero.
uint64_t Wrapped(const CompassDxtImage& img, int32_t x, int32_t y) {
    const int32_t bw = int32_t(img.w / 4), bh = int32_t(img.h / 4);
    return img.blocks[size_t(FloorMod(FloorDiv(y, 4), bh)) * size_t(bw) + size_t(FloorMod(FloorDiv(x, 4), bw))];
}

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

} // namespace

CompassTexelRect CompassMapNeededWindow(const Rect& map, const Vector2& centre) {
    // Texel rows count down from map.bottom, so a larger world y gives a smaller row. Update of
    // the disc uses the same flip for its texture position.
    const float dx = centre.x - map.left, dy = map.bottom - centre.y;
    CompassTexelRect r;
    // Rounding outward to whole bands keeps the window unchanged during small movements, so most
    // of the ring's work is done only when a band edge is crossed.
    r.x0 = DownTo(int32_t(std::floor((dx - kCompassRange) / kCompassTexelInches)), kCompassBand);
    r.y0 = DownTo(int32_t(std::floor((dy - kCompassRange) / kCompassTexelInches)), kCompassBand);
    r.x1 = UpTo(int32_t(std::ceil((dx + kCompassRange) / kCompassTexelInches)), kCompassBand);
    r.y1 = UpTo(int32_t(std::ceil((dy + kCompassRange) / kCompassTexelInches)), kCompassBand);
    return r;
}

// Splits the part of the needed window that the old one lacks into rectangles that do not overlap.
// From {0,0,64,64} to {16,16,80,80} the result is {16,64,80,80} below and {64,16,80,64} at the
// right; the strips above and at the left are empty and dropped. Without any overlap the whole
// needed window is returned.
uint32_t CompassMapBands(const CompassTexelRect& old, const CompassTexelRect& need, CompassTexelRect out[4]) {
    const int32_t y0 = std::max(old.y0, need.y0), y1 = std::min(old.y1, need.y1);
    const int32_t x0 = std::max(old.x0, need.x0), x1 = std::min(old.x1, need.x1);
    if (CompassRectEmpty(old) || !(x0 < x1 && y0 < y1)) {
        out[0] = need;
        return CompassRectEmpty(need) ? 0 : 1;
    }
    uint32_t n = 0;
    auto add = [&](CompassTexelRect r) {
        if (!CompassRectEmpty(r)) out[n++] = r;
    };
    add({need.x0, need.y0, need.x1, y0}); // above the old window (smaller rows)
    add({need.x0, y1, need.x1, need.y1}); // below it
    add({need.x0, y0, x0, y1});           // left, on the shared rows
    add({x1, y0, need.x1, y1});           // right
    return n;
}

// ---- Ring --------------------------------------------------------------------------------------

CompassRing::CompassRing() { SetPattern({}); }

// Leaves a usable pattern in place whatever it is given, which the fallbacks in SourceBlock rely
// on. Blocks already in the ring are not touched; they change only after SetSource or Reload has
// emptied the window.
void CompassRing::SetPattern(CompassDxtImage pattern) {
    const bool ok = !pattern.Empty() && PowerOfTwo(pattern.w) && PowerOfTwo(pattern.h) && pattern.w >= 4 &&
                    pattern.h >= 4 && pattern.blocks.size() == size_t(pattern.w / 4) * (pattern.h / 4);
    if (ok) {
        m_pattern = std::move(pattern);
        return;
    }
    // The placeholder: one block of two words 0xFFFFFFFF.
    m_pattern.w = m_pattern.h = 4;
    m_pattern.blocks.assign(1, ~uint64_t(0));
}

void CompassRing::SetSource(const CompassMapSource& source, Loader loader) {
    m_source = source;
    m_loader = std::move(loader);
    m_own = {};
    m_ownTried = false;
    for (Slot& s : m_slots) s = Slot{};
    // An empty window makes the next Update fill everything, since no block of the former source
    // may be kept.
    m_window = {0, 0, 0, 0};
    m_waiting = false;
}

// Forgets only the pictures that were pending, so the loader is asked for them again while tiles
// already read stay. The emptied window then replaces the pattern blocks drawn in their place.
void CompassRing::Reload() {
    for (Slot& s : m_slots)
        if (s.image.pending) s = Slot{};
    if (m_own.pending) {
        m_own = {};
        m_ownTried = false;
    }
    m_window = {0, 0, 0, 0};
    m_waiting = false;
}

uint64_t CompassRing::Block(int32_t x, int32_t y) const {
    if (m_ring.empty()) return 0;
    const uint32_t bx = uint32_t(FloorMod(FloorDiv(x, 4), int32_t(kBlocksPerRow)));
    const uint32_t by = uint32_t(FloorMod(FloorDiv(y, 4), int32_t(kBlocksPerRow)));
    return m_ring[by * kBlocksPerRow + bx];
}

// Returns the tile from a small cache, replacing the slot with the oldest stamp on a miss. The
// pointer is good only until a later miss reuses the slot. An empty result is cached too, so a
// tile without a picture is not requested again for each block.
const CompassDxtImage* CompassRing::Tile(uint32_t column, uint32_t row) {
    for (Slot& s : m_slots)
        if (s.row == row && s.column == column) {
            s.used = m_stamp;
            return &s.image;
        }
    Slot* oldest = &m_slots[0];
    for (Slot& s : m_slots)
        if (s.used < oldest->used) oldest = &s;
    *oldest = Slot{column, row, m_stamp, {}};
    if (m_loader && m_source.world <= 6) {
        ++m_loads;
        oldest->image = m_loader(column, row);
        if (oldest->image.pending) m_waiting = true;
        // SourceBlock divides world texels by the fixed tile size, so a picture of another size
        // would not line up and counts as none.
        if (!oldest->image.Empty() && (oldest->image.w != kCompassTileTexels || oldest->image.h != kCompassTileTexels))
            oldest->image = {};
    }
    return &oldest->image;
}

uint64_t CompassRing::SourceBlock(int32_t x, int32_t y) {
    const CompassTexelRect& g = m_source.region;
    // The region test comes first: Wrapped would otherwise repeat the map's own picture beyond the
    // map's edges.
    if (x < g.x0 || y < g.y0 || x >= g.x1 || y >= g.y1) return Wrapped(m_pattern, x, y);
    if (m_source.ownImage) {
        if (!m_ownTried) {
            m_ownTried = true;
            // The column and row -1 ask the loader for the map's own picture instead of a tile.
            // m_ownTried limits this to one request until SetSource or Reload clears it.
            if (m_loader) m_own = m_loader(uint32_t(-1), uint32_t(-1));
            if (m_own.pending) m_waiting = true;
        }
        return m_own.Empty() ? Wrapped(m_pattern, x, y) : Wrapped(m_own, x, y);
    }
    if (!m_source.worldRegion) return Wrapped(m_pattern, x, y);
    const int32_t wx = x + m_source.regionX, wy = y + m_source.regionY;
    // Negative positions must stop here, because the unsigned conversion below would turn them
    // into huge tile numbers.
    if (wx < 0 || wy < 0) return Wrapped(m_pattern, x, y);
    const CompassDxtImage* tile = Tile(uint32_t(wx) / kCompassTileTexels, uint32_t(wy) / kCompassTileTexels);
    if (tile->Empty()) return Wrapped(m_pattern, x, y);
    return Wrapped(*tile, wx % int32_t(kCompassTileTexels), wy % int32_t(kCompassTileTexels));
}

void CompassRing::Fill(const CompassTexelRect& r) {
    // A DXT1 block of 4 x 4 texels is the smallest unit copied, so the edges must lie on block
    // borders.
    ED_ASSERT(r.x0 % 4 == 0 && r.y0 % 4 == 0 && r.x1 % 4 == 0 && r.y1 % 4 == 0, kSource, 10);
    if (m_ring.empty()) m_ring.assign(size_t(kBlocksPerRow) * kBlocksPerRow, 0);
    for (int32_t y = r.y0; y < r.y1; y += 4)
        for (int32_t x = r.x0; x < r.x1; x += 4) {
            const uint32_t bx = uint32_t(FloorMod(FloorDiv(x, 4), int32_t(kBlocksPerRow)));
            const uint32_t by = uint32_t(FloorMod(FloorDiv(y, 4), int32_t(kBlocksPerRow)));
            // A block's place depends only on its coordinates modulo the ring size, so moving the
            // window shifts nothing in memory: new blocks overwrite those one ring size away. This
            // holds only while the window is no larger than the ring.
            m_ring[by * kBlocksPerRow + bx] = SourceBlock(x, y);
            ++m_written;
        }
}

uint32_t CompassRing::Update(const Rect& map, const Vector2& centre) {
    if (m_ring.empty()) m_ring.assign(size_t(kBlocksPerRow) * kBlocksPerRow, 0);
    const CompassTexelRect need = CompassMapNeededWindow(map, centre);
    if (!CompassRectEmpty(m_window) && Inside(need, m_window)) return 0;
    // One stamp serves a whole fill, so the tiles used in it count as equally recent.
    ++m_stamp;
    CompassTexelRect bands[4];
    const uint32_t n = CompassMapBands(m_window, need, bands);
    for (uint32_t i = 0; i < n; ++i) Fill(bands[i]);
    // Only the needed window is remembered, not its union with the old one, as blocks outside it
    // may have been overwritten.
    m_window = need;
    return 1;
}

// ---- Archive pictures --------------------------------------------------------------------------

CompassDxtImage CompassLoadDxt1(const wchar_t* name, std::set<std::wstring>* logged, HFile* pending) {
    if (!name) return {};
    int error = 0;
    const HFile file = FileOpen(name, kFileAccessRead, &error);
    // A file not yet ready is handed to the caller, who then owns the handle. Without a place to
    // put it, the read below fails and closes it.
    if (file != HFile::None && pending && !FileIsReady(file)) {
        *pending = file;
        CompassDxtImage out;
        out.pending = true;
        return out;
    }
    return CompassReadDxt1(file, name, logged);
}

// Takes over the file handle and closes it whether or not the picture can be used. The result is
// empty on failure.
CompassDxtImage CompassReadDxt1(HFile file, const wchar_t* name, std::set<std::wstring>* logged) {
    CompassDxtImage out;
    const char* why = "cannot be read";
    if (file != HFile::None) {
        uint32_t size = 0;
        void* data = FileIsReady(file) ? FileReadAll(file, &size) : nullptr;
        ImgMipChain* image = nullptr;
        ImgFormat format{};
        ImgSize imageSize{};
        const bool decoded = data && GrImageLoadMemory(size, data, &image, nullptr, &format, &imageSize, nullptr);
        if (data) FileReleaseData(file, data);
        HandleClose(file);
        if (decoded && format == ImgFormat::Dxt1 && imageSize.width % 4 == 0 && imageSize.height % 4 == 0 &&
            imageSize.width && imageSize.height) {
            out.w = imageSize.width;
            out.h = imageSize.height;
            // Each block takes 8 bytes: 256 x 256 texels make 64 x 64 = 4096 blocks, 32768 bytes,
            // copied from the first mip level.
            out.blocks.resize(size_t(out.w / 4) * (out.h / 4));
            std::memcpy(out.blocks.data(), ImgMemLevels(image)[0], out.blocks.size() * sizeof(uint64_t));
        } else if (decoded) {
            why = "is not DXT1";
        }
        if (image) GrImageFree(image);
    }
    // The insert succeeds only for a new name, so each failing picture is logged once per set.
    if (out.Empty() && name && logged && logged->insert(name).second) {
        // Archive names are packed file ids, unreadable as text: the id names them.
        if (const FileId id = FileIdFromName(name))
            LogPrintfA(LogProblem, "CompassMap: the minimap picture (file %u) %s; the pattern is drawn instead\n",
                       unsigned(id), why);
        else
            LogPrintfA(LogProblem, "CompassMap: the minimap picture %ls %s; the pattern is drawn instead\n", name, why);
    }
    return out;
}

// ---- Minimap -----------------------------------------------------------------------------------

CompassMap::CompassMap() {
    const Color32 opaqueBlack = 0xFF000000u;
    const HGrMaterial black = GrMaterialCreateSolidColor(&opaqueBlack);
    m_disc = GrModelCreateDisc(Vector3{0.0f, 0.0f, 0.0f}, 16, 0.40625f, 0, black);
    if (black != HGrMaterial::None) GrMaterialClose(black);
    if (m_disc != HGrModel::None) GrModelSetLayer(m_disc, 6);
}

CompassMap::~CompassMap() {
    // Handles still waiting belong to this map; those already read were closed by CompassReadDxt1.
    for (auto& [name, file] : m_pending) HandleClose(file);
    if (m_disc != HGrModel::None) GrModelClose(m_disc);
}

CompassDxtImage CompassMap::Load(const wchar_t* name) {
    if (!name) return {};
    const auto it = m_pending.find(name);
    if (it != m_pending.end()) {
        if (!FileIsReady(it->second)) {
            CompassDxtImage out;
            out.pending = true;
            return out;
        }
        const HFile file = it->second;
        // The entry goes before the read, which closes the handle; left in place, it would be
        // closed again by the destructor.
        m_pending.erase(it);
        return CompassReadDxt1(file, name, &m_logged);
    }
    HFile file = HFile::None;
    CompassDxtImage out = CompassLoadDxt1(name, &m_logged, &file);
    if (out.pending) m_pending.emplace(name, file);
    return out;
}

// One ready file is enough. Reload asks for the others again too, and Load reports them as still
// pending without opening them twice.
bool CompassMap::Arrived() {
    bool any = false;
    for (const auto& [name, file] : m_pending) any = any || FileIsReady(file);
    return any;
}

void CompassMap::Start() {
    m_started = true;
    m_hasMap = MapGetCurrent() != 0;
    if (m_hasMap) MapGetRect(&m_map);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kCompassPatternFile, name);
    m_patternName = name;
    // The pattern may still be pending here; the ring then uses its placeholder until Update finds
    // the file ready.
    m_ring.SetPattern(Load(name));
    CompassMapSource s;
    s.region = {0, 0, int32_t(std::lround((m_map.right - m_map.left) / kCompassTexelInches)),
                int32_t(std::lround((m_map.bottom - m_map.top) / kCompassTexelInches))};
    s.world = MissionCliGetMapWorldIndex();
    const uint32_t mapId = MissionCliGetMapId();
    const ConstMissionRow* row = GmMapFindRow(mapId);
    s.ownImage = row && row->image != 0 && GmMapUsesOwnImage();
    s.ownImageFile = row ? row->image : 0;
    const GmMapArea area = GmMapGetAreaRect(mapId);
    s.worldRegion = !GmMapAreaIsEmpty(area);
    s.regionX = int32_t(area.x0);
    s.regionY = int32_t(area.y0);
    // The loader outlives this call, so it holds a copy of s. It also holds this, which is valid
    // because the ring is a member of the map.
    m_ring.SetSource(s, [this, s](uint32_t column, uint32_t row) {
        if (column == uint32_t(-1)) {
            wchar_t own[kFilePackedNameSize];
            FileIdToName(s.ownImageFile, own);
            return Load(own);
        }
        if (s.world >= kConstWorldLayoutCount) return CompassDxtImage{};
        const ConstWorldRow* w = ConstWorldGet(s.world);
        // Positions beyond the world's tile grid give an empty picture that is not pending, so the
        // ring draws the pattern and does not wait.
        if (column >= w->width0 || row >= w->height0) return CompassDxtImage{};
        return Load(ConstWorldMapGetTile(s.world, 0, column, row));
    });
}

void CompassMap::SetRect(const Rect& face) {
    m_face = face;
    if (m_disc == HGrModel::None) return;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, Vector3{(face.left + face.right) / 2.0f, (face.top + face.bottom) / 2.0f, 0.0f});
    // The smaller side sets the scale, which keeps the disc round: a face of 200 x 160 from the
    // origin centres it at (100, 80) with scale 160.
    GrTransScale(GrStackObject, std::min(face.right - face.left, face.bottom - face.top));
    GrModelSetTransform(m_disc, 0);
    GrTransPop(GrStackObject, 1);
}

void CompassMap::Update(const Vector2& centre, const Vector2& up) {
    if (!m_started) Start();
    if (!m_hasMap || m_disc == HGrModel::None) return;
    // A picture the archive had not read when it was asked for arrived: the window is filled
    // again with it (the pattern first, the blocks drawn from it).
    if (!m_pending.empty() && Arrived()) {
        if (m_pending.count(m_patternName)) m_ring.SetPattern(Load(m_patternName.c_str()));
        m_ring.Reload();
    }
    if (m_ring.Update(m_map, centre)) {
        // A new texture from the ring.
        ImgMipChain* image = GrImageCreate(ImgFormat::Dxt1, ImgSize{kCompassRingSize, kCompassRingSize}, 1, nullptr);
        // If the image, texture or material cannot be made, the disc keeps the material it had.
        if (image) {
            std::memcpy(ImgMemLevels(image)[0], m_ring.Blocks(), size_t(kBlocksPerRow) * kBlocksPerRow * 8);
            HGrTexture t = GrTextureCreateFromImage(image, ImgFormat::Dxt1, ImgSize{kCompassRingSize, kCompassRingSize},
                                                    1, 16);
            GrImageFree(image);
            if (t != HGrTexture::None) {
                const uint32_t op = 0, value = 3584;
                const HGrMaterial m = GrMaterialCreate(1, &t, &op, &value, nullptr, nullptr, 992, 0);
                GrTextureClose(t);
                if (m != HGrMaterial::None) {
                    GrModelSetMaterial(m_disc, m);
                    GrMaterialClose(m);
                }
            }
        }
    }
    const float n = float(kCompassRingSize);
    // The position is not reduced to 0..1: the ring stores texels modulo its size, so the texture
    // has to repeat for the part across its edge to join up.
    const float tx = (centre.x - m_map.left) / kCompassTexelInches / n;
    const float ty = (m_map.bottom - centre.y) / kCompassTexelInches / n;
    // The up direction turns the picture with the compass. For up = (0, 1) the rows start {1, 0}
    // and {0, -1}: the minus sign matches texel rows that run against world y.
    const float rows[3][4] = {{up.y, up.x, 0.0f, tx}, {up.x, -up.y, 0.0f, ty}, {0.0f, 0.0f, 1.0f, 0.0f}};
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    GrTransMultiply(GrStackTexture, rows);
    GrTransScale(GrStackTexture, kCompassRange / (n * kCompassTexelInches));
    GrModelSetTextureTransform(m_disc, 0);
    GrTransPop(GrStackTexture, 1);
}

void CompassMap::AddContent(uint32_t frame) {
    if (m_disc != HGrModel::None) FrameAddModels(frame, 1, &m_disc, 4);
}
