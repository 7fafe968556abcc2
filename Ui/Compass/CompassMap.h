// CompassMap: the compass's minimap, a disc textured with the map's picture around the player.
//
// The picture lives in a small DXT1 texture used as a ring buffer: map texel (x, y) is stored at
// (x mod N, y mod N), one texel per map unit (96 inches), rows from the map's top edge down. The
// ring holds a window of texels around the centre, aligned to 32 texels; when the centre crosses
// a 32-texel boundary only the newly exposed bands are filled, block by block (4 x 4 texels,
// 8 bytes), without decompressing. Sources, in order: beyond the map's texel region the pattern;
// the map's own picture when it has one; the pattern when the map lies outside every world-map
// region; else the world map's 512 x 512 tiles (four cached). A missing tile, one that is not
// 512 x 512 DXT1 or cannot be decoded, and a missing own picture all read as the pattern, each
// logged once per load; a missing or malformed pattern file is a 1 x 1 placeholder block.
// A picture the archive holds but has not read yet stands in as the pattern until it arrives:
// the minimap then fills its window again from the start.
//
// CompassRing is the pure part (window, bands, block copies) over pictures the caller gives;
// CompassMap adds the archive, the texture and the disc model.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

constexpr float kCompassRange = 4500.0f;      // inches from the centre to the face's rim
constexpr float kCompassTexelInches = 96.0f;  // inches per map texel
constexpr int32_t kCompassBand = 32;          // refill alignment, texels
constexpr uint32_t kCompassRingSize = 128;    // N: the power of two not below ceil(9000 / 96) + 32
constexpr uint32_t kCompassTileTexels = 512;
constexpr uint32_t kCompassPatternFile = 9153;
constexpr uint32_t kCompassTileSlots = 4;

// A texel rectangle {x0, y0, x1, y1} (x1, y1 exclusive); empty unless x0 < x1 and y0 < y1.
struct CompassTexelRect {
    int32_t x0, y0, x1, y1;
};
inline bool CompassRectEmpty(const CompassTexelRect& r) { return !(r.x0 < r.x1 && r.y0 < r.y1); }

// A DXT1 picture as blocks, row-major, (w / 4) x (h / 4) blocks; empty = missing, or (pending)
// not read yet.
struct CompassDxtImage {
    uint32_t w = 0, h = 0;
    std::vector<uint64_t> blocks;
    bool pending = false;
    bool Empty() const { return blocks.empty(); }
};

// The texel window the ring must hold around the centre (world inches) on a map rectangle
// {minX, minY, maxX, maxY} (Rect left, top, right, bottom).
CompassTexelRect CompassMapNeededWindow(const Rect& map, const Vector2& centre);
// The parts of `need` outside `old`: the band above, below, left and right (the side bands
// limited to the shared rows); all of `need` when the two do not overlap. Returns the count.
uint32_t CompassMapBands(const CompassTexelRect& old, const CompassTexelRect& need, CompassTexelRect out[4]);

// Where the map's pictures come from.
struct CompassMapSource {
    CompassTexelRect region{0, 0, 0, 0}; // the map's texel region {0, 0, w, h}
    bool ownImage = false;               // the map has its own picture (file)
    bool worldRegion = false;            // the map lies in a world-map region
    int32_t regionX = 0, regionY = 0;    // that region's origin, map units
    uint32_t world = 0;                  // world-map index (above 6: no tiles)
    uint32_t ownImageFile = 0;
};

class CompassRing {
public:
    // Pictures by request: the own picture (column = row = -1) or a world tile.
    using Loader = std::function<CompassDxtImage(uint32_t column, uint32_t row)>;

    CompassRing();
    void SetPattern(CompassDxtImage pattern); // a malformed one becomes the placeholder block
    void SetSource(const CompassMapSource& source, Loader loader);
    // Moves the window to hold the centre; 1 when blocks were written.
    uint32_t Update(const Rect& map, const Vector2& centre);
    // Fills a rectangle (edges multiples of 4) from the sources.
    void Fill(const CompassTexelRect& r);
    // Whether a picture the loader answered as pending stands in as the pattern.
    bool Waiting() const { return m_waiting; }
    // Forgets the pending pictures and the window: the next Update asks the loader again and
    // fills the whole window.
    void Reload();

    const CompassTexelRect& Window() const { return m_window; }
    const uint64_t* Blocks() const { return m_ring.data(); }
    uint64_t Block(int32_t x, int32_t y) const; // the block holding map texel (x, y)
    uint32_t BlocksWritten() const { return m_written; }
    uint32_t TileLoads() const { return m_loads; }
    uint32_t Stamp() const { return m_stamp; }

private:
    uint64_t SourceBlock(int32_t x, int32_t y);
    const CompassDxtImage* Tile(uint32_t column, uint32_t row);

    struct Slot {
        uint32_t column = 0, row = uint32_t(-1), used = 0;
        CompassDxtImage image;
    };
    std::vector<uint64_t> m_ring;
    CompassTexelRect m_window{0, 0, 0, 0};
    CompassDxtImage m_pattern;
    CompassMapSource m_source;
    Loader m_loader;
    CompassDxtImage m_own;
    bool m_ownTried = false;
    Slot m_slots[kCompassTileSlots];
    uint32_t m_stamp = 0;
    uint32_t m_written = 0;
    uint32_t m_loads = 0;
    bool m_waiting = false;
};

// Reads an archive picture as DXT1 blocks; empty (and logged once per name and load through
// `logged`) when it is missing, cannot be decoded or is not DXT1 of whole blocks. With `pending`,
// a file that is there but not read yet is answered as pending (not logged) and its open handle
// handed back there, to be read with CompassReadDxt1 once FileIsReady says so.
CompassDxtImage CompassLoadDxt1(const wchar_t* name, std::set<std::wstring>* logged, HFile* pending = nullptr);
// Reads an open, ready file as CompassLoadDxt1 does and closes it.
CompassDxtImage CompassReadDxt1(HFile file, const wchar_t* name, std::set<std::wstring>* logged);

class CompassMap {
public:
    CompassMap();
    ~CompassMap();
    CompassMap(const CompassMap&) = delete;
    CompassMap& operator=(const CompassMap&) = delete;

    void SetRect(const Rect& face); // {x0, y0, x1, y1} frame pixels
    void Update(const Vector2& centre, const Vector2& up);
    void AddContent(uint32_t frame);
    CompassRing& Ring() { return m_ring; }
    HGrModel Disc() const { return m_disc; }

private:
    void Start();
    // The picture of `name`: read, pending (its handle kept in m_pending) or missing.
    CompassDxtImage Load(const wchar_t* name);
    // Reads the pending pictures that arrived; true when any did.
    bool Arrived();
    CompassRing m_ring;
    std::map<std::wstring, HFile> m_pending;
    std::wstring m_patternName;
    bool m_started = false;
    bool m_hasMap = false;
    Rect m_map{};
    Rect m_face{};
    HGrModel m_disc = HGrModel::None;
    std::set<std::wstring> m_logged;
};
