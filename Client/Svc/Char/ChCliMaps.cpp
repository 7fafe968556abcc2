// ChCliMaps: the mission objectives, the world markers, the explored map with its download, the
// map bit sets, the target position and the map points, the reward list, the location flag
// bits and the quest-completion values.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRecord.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns server messages about the world map into state in the character context and into frame
// broadcasts. The Registrar at the end puts the On handlers into the message table under their
// numbers; a handler reads its words from the message, changes the context where it keeps
// something, then usually broadcasts a note built on the stack. Two sequences span several
// messages: 139 opens an explored-map download that 138 fills and whose last byte triggers
// decoding, and 153 collects rewards until 152 hands them out and clears them. Handlers that use
// the context do nothing while there is none.
constexpr uint32_t kObjectiveCompleted = 1u << 1;
// Caps on what the server can make these lists grow to; a further entry is logged and dropped, and
// the entries already held stay.
constexpr uint32_t kMaxObjectives = 1024;
constexpr uint32_t kMaxRewards = 256;
constexpr uint32_t kValueKind = 4;
// The compressed explored map comes in bands of 16 rows. At a width of 64 a band is 16 * 64 = 1024
// bits, or 32 words.
constexpr uint32_t kBandRows = 16;

using ChCliRecord::Float;
using ChCliRecord::Text;
using ChCliRecord::W;

// The pointer travels as an integer, and callers here mostly pass stack data, so a receiver must
// copy whatever it wants to keep after the call.
void Broadcast(uint32_t code, const void* data) { FrameBroadcast(code, reinterpret_cast<intptr_t>(data), 0); }

// Sets bit b of the set, the set grown with zero words.
void SetBit(CharCliBitSet& set, uint32_t b) {
    // Bit 40 lies in word 1 as bit 8, so an empty set first grows to two words. Existing words
    // keep their value.
    if (set.size() <= b / 32) set.resize(size_t(b / 32) + 1, 0);
    set[b / 32] |= 1u << (b % 32);
}

// ---- Quest-completion values ----------------------------------------------------------------

void On78(const void* m) {
    const uint32_t* w = W(m);
    // The last two words change places: w[3] goes before w[2] in the entry.
    const CharCliValueEntry entry{kValueKind, w[1], w[3], w[2]};
    // With all three words zero the count is 0, though the entry pointer is still filled in;
    // receivers must go by the count.
    const CharCliValueList list{0, (w[1] | w[2] | w[3]) ? 1u : 0u, &entry};
    Broadcast(kUiCharQuestValues, &list);
}

// ---- Mission objectives ---------------------------------------------------------------------

// The objectives are kept in ascending order of id: the first element not below the id.
std::vector<CharCliObjective>::iterator LowerObjective(CharCliContext* c, uint32_t id) {
    // Binary search, correct only while the list stays sorted. On188 inserts at exactly this
    // position, which keeps it so.
    return std::lower_bound(c->objectives.begin(), c->objectives.end(), id,
                            [](const CharCliObjective& o, uint32_t key) { return o.objectiveId < key; });
}

// Null when there is no context or no such id. The pointer goes into the vector, so it must not be
// held across an insertion by On188.
CharCliObjective* FindObjective(uint32_t id) {
    CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    auto it = LowerObjective(c, id);
    return it != c->objectives.end() && it->objectiveId == id ? &*it : nullptr;
}

// Adds an objective from id, flags and text. A known id is ignored without a log, so a repeated
// message neither replaces the text nor resets the flags.
void On188(const void* m) {
    CharCliContext* c = CharCliCtx();
    const uint32_t id = W(m)[1];
    if (!c || FindObjective(id)) return;
    if (c->objectives.size() >= kMaxObjectives) {
        SvcLogDropped("CharObjectiveAdd", id, "objective list full");
        return;
    }
    // The reference and the text pointer in the note refer to the stored objective, so nothing may
    // change the list before the broadcast is done.
    const CharCliObjective& o =
        *c->objectives.insert(LowerObjective(c, id), CharCliObjective{id, Text(m, 3, 128), W(m)[2]});
    const struct {
        uint32_t id;
        const wchar_t* text;
        uint32_t flags;
    } note{o.objectiveId, o.text.c_str(), o.flags};
    Broadcast(kUiCharObjectiveAdded, &note);
}

// Completion just adds a flag: flags 1 become 3. The objective stays in the list, and a repeat
// broadcasts again.
void On189(const void* m) {
    CharCliObjective* o = FindObjective(W(m)[1]);
    if (!o) return;
    o->flags |= kObjectiveCompleted;
    const uint32_t note[1] = {o->objectiveId};
    Broadcast(kUiCharObjectiveDone, note);
}

void On190(const void* m) {
    CharCliObjective* o = FindObjective(W(m)[1]);
    if (!o) return;
    // Flags and position in the list stay as they are, since the order depends on the id alone.
    // The note carries the id without the new text.
    o->text = Text(m, 2, 128);
    const uint32_t note[1] = {o->objectiveId};
    Broadcast(kUiCharObjectiveText, note);
}

// ---- Markers --------------------------------------------------------------------------------

void MarkerChanged(uint32_t id) { FrameBroadcast(kUiCharMarker, intptr_t(id), 0); }

// The marker of the id when present, else null.
CharCliMarker* Marker(uint32_t id) {
    CharCliContext* c = CharCliCtx();
    // Markers are stored at the index equal to their id, and a slot counts as occupied when its
    // markerId matches that index. Id 0 means no marker.
    if (!c || id == 0 || id >= c->markers.size() || c->markers[id].markerId != id) return nullptr;
    return &c->markers[id];
}

// Creates the marker or overwrites the whole slot of an existing one. Coordinates arrive as float
// bits in the message words.
void On141(const void* m) {
    CharCliContext* c = CharCliCtx();
    const uint32_t* w = W(m);
    const uint32_t id = w[1];
    if (!c) return;
    if (id >= kCharCliMaxMarkers) {
        SvcLogDropped("CharMarkerSet", id, "marker id beyond the marker table's cap");
        return;
    }
    // Growing may move the table, so pointers from Marker() do not survive this line. The cap test
    // above must come first, as it bounds the allocation.
    if (c->markers.size() <= id) c->markers.resize(size_t(id) + 1);
    c->markers[id] = CharCliMarker{id, SvcPathPos{Float(w[2]), Float(w[3]), w[4], 0}, w[5], w[6], w[7], Text(m, 8, 8)};
    MarkerChanged(id);
}

void On143(const void* m) {
    CharCliMarker* k = Marker(W(m)[1]);
    if (!k) return;
    // The id is copied out first because the reset below wipes it from the slot. The slot itself
    // stays, so other markers keep their index.
    const uint32_t id = k->markerId;
    *k = CharCliMarker{};
    MarkerChanged(id);
}

void On144(const void* m) {
    CharCliMarker* k = Marker(W(m)[1]);
    if (!k) return;
    k->kind = W(m)[2];
    MarkerChanged(k->markerId);
}

void On145(const void* m) {
    CharCliMarker* k = Marker(W(m)[1]);
    if (!k) return;
    k->valueB = W(m)[2];
    MarkerChanged(k->markerId);
}

// ---- Explored map ---------------------------------------------------------------------------

// Writes runs of bits into one band of words, least significant bit first; a word is stored
// when its 32 bits are filled and writing stops at the band's end.
class BandWriter {
public:
    BandWriter(uint32_t* words, size_t count) : m_words(words), m_count(count) {}
    bool Full() const { return m_index >= m_count; }
    // Appends n copies of bit. Write(1, 5) then Write(0, 27) collects 5 + 27 = 32 bits and stores
    // 0x1F. Between calls m_filled is below 32 and the unfilled bits of m_word are zero. Bits
    // beyond the band are dropped, and a last incomplete word is never stored.
    void Write(uint32_t bit, uint64_t n) {
        while (n && !Full()) {
            // Whole words are written directly when no partial word is pending; Write(1, 40)
            // stores one full word here and leaves 8 bits for the code below.
            if (m_filled == 0 && n >= 32) {
                m_words[m_index++] = bit ? 0xFFFFFFFFu : 0;
                n -= 32;
                continue;
            }
            // Takes no more than the free bits of the current word, so a run crossing a word
            // boundary is split over several passes.
            const uint32_t take = uint32_t(std::min<uint64_t>(n, 32 - m_filled));
            if (bit) m_word |= (take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1)) << m_filled;
            m_filled += take;
            n -= take;
            if (m_filled == 32) {
                m_words[m_index++] = m_word;
                m_word = 0;
                m_filled = 0;
            }
        }
    }

private:
    uint32_t* m_words;
    size_t m_count;
    size_t m_index = 0;
    uint32_t m_word = 0;
    uint32_t m_filled = 0;
};

} // namespace

// Expands the compressed map into one bit per cell, row after row. Each band has a two-byte
// length, low byte first, then alternating runs of clear and set bits. Width must be a multiple of
// 32, which On139 checks, because band offsets and the output size are computed in whole words.
void CharCliDecodeExploredMap(const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                              CharCliBitSet* out) {
    // Everything starts clear, so bands absent from the data, unfinished bands and rows after the
    // last full band of 16 read as unexplored.
    out->assign(size_t(width) / 32 * height, 0);
    if (size < 2 || width == 0) return;
    const size_t bandWords = size_t(kBandRows) * width / 32;
    const uint32_t bands = height / kBandRows;
    size_t pos = 0;
    for (uint32_t band = 0; band < bands && pos + 2 <= size; ++band) {
        const size_t length = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
        pos += 2;
        // The bytes 0x2C 0x01 give a length of 300. The end is cut to the data size so that a
        // length pointing past the buffer cannot cause a read there.
        const size_t end = std::min(size, pos + length);
        BandWriter writer(out->data() + band * bandWords, bandWords);
        uint32_t bit = 0;
        bool first = true;
        while (pos < end && !writer.Full()) {
            uint64_t n = 0;
            // A byte of 255 means the run continues in the next byte: 255, 10 adds up to 265.
            while (pos < end) {
                const uint8_t b = data[pos++];
                n += b;
                if (b != 255) break;
            }
            // Runs after the first are stored one less than their length, since they cannot be
            // empty. The first may be 0, which lets a band begin with set bits. Bytes 3, 4 give
            // three clear bits, then five set ones, so the low byte is 0xF8.
            if (!first) ++n;
            first = false;
            writer.Write(bit, n);
            bit ^= 1;
        }
        // Skips bytes left over once the band is full, so the next length is read from the right
        // place.
        pos = end;
    }
}

namespace {

// Replaces the explored map with the finished download. Emptying the buffer also ends the
// download: with received and size both 0, On138 rejects data until On139 opens another.
void DecodeDownload(CharCliContext* c) {
    auto& d = c->exploredDownload;
    CharCliDecodeExploredMap(d.bytes.data(), d.bytes.size(), d.width, d.height, &c->exploredMap.bits);
    c->exploredMap.width = d.width;
    c->exploredMap.height = d.height;
    // Swapping with an empty vector releases the memory, which clear() need not do.
    std::vector<uint8_t>().swap(d.bytes);
    d.received = 0;
}

void On139(const void* m) {
    CharCliContext* c = CharCliCtx();
    const uint32_t* w = W(m);
    const uint32_t width = w[1], height = w[2], size = w[3];
    if (!c) return;
    if (width % 32) {
        SvcLogDropped("CharExploredMapStart", width, "explored-map width not a multiple of 32");
        return;
    }
    // The product is formed in 64 bits, since two 32-bit factors could wrap and slip under the
    // cap.
    if (height && uint64_t(width) * height > kCharCliMaxExploredBits) {
        SvcLogDropped("CharExploredMapStart", width, "explored map larger than its cap");
        return;
    }
    if (size > kCharCliMaxExploredBytes) {
        SvcLogDropped("CharExploredMapStart", size, "compressed explored map larger than its cap");
        return;
    }
    auto& d = c->exploredDownload;
    d.width = width;
    d.height = height;
    // A new start discards an unfinished download. The current map stays in use until the new one
    // is decoded.
    d.bytes.assign(size, 0);
    d.received = 0;
    // With no bytes announced no data message would trigger the decoding, so it happens here and
    // yields a cleared map of the new size.
    if (size == 0) DecodeDownload(c);
}

void On138(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    auto& d = c->exploredDownload;
    // The message counts words of 4 bytes, at most 64, so one message brings up to 256 bytes.
    const uint32_t bytes = std::min<uint32_t>(W(m)[1], 64) * 4;
    if (d.received >= d.bytes.size()) {
        SvcLogDropped("CharExploredMapData", bytes, "explored-map data without a download");
        return;
    }
    // Data comes in whole words but the announced size need not: with 10 bytes expected, a 12-byte
    // message supplies 10 and the rest is ignored.
    const uint32_t n = std::min<uint32_t>(bytes, uint32_t(d.bytes.size()) - d.received);
    std::memcpy(d.bytes.data() + d.received, W(m) + 2, n);
    d.received += n;
    if (d.received == d.bytes.size()) DecodeDownload(c);
}

void On140(const void* m) {
    CharCliContext* c = CharCliCtx();
    // A non-empty map also guarantees that width and height are non-zero, so the subtractions of 1
    // below cannot wrap.
    if (!c || c->exploredMap.bits.empty()) return;
    const uint64_t x = W(m)[1], y = W(m)[2];
    const uint64_t width = c->exploredMap.width, height = c->exploredMap.height;
    // Marks the cell and its neighbours, clipped at the edges: x 0, y 5 covers columns 0 to 1 and
    // rows 4 to 6. With 64-bit values x + 1 cannot wrap. A position well outside gives a start
    // above its end, so the loops mark nothing.
    const uint64_t x0 = x ? x - 1 : 0, x1 = std::min(x + 1, width - 1);
    const uint64_t y0 = y ? y - 1 : 0, y1 = std::min(y + 1, height - 1);
    for (uint64_t row = y0; row <= y1; ++row)
        for (uint64_t col = x0; col <= x1; ++col) {
            const uint64_t b = row * width + col;
            c->exploredMap.bits[size_t(b / 32)] |= 1u << (b % 32);
        }
    FrameBroadcast(kUiCharExploredMap, 0, 0);
}

// ---- Map bit sets, positions and points ------------------------------------------------------

void On149(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const auto* a = static_cast<const CharCliSetsArgs*>(m);
    // Replaces all five sets. Sizes arrive in bytes and are divided by 4 to count words.
    for (uint32_t i = 0; i < 5; ++i) c->mapBits[i].assign(a->words[i], a->words[i] + a->bytes[i] / 4);
    FrameBroadcast(kUiCharMapBits, 0, 0);
}

// Clears bit b; when that empties the set's last word the trailing zero words go.
void ClearBitTrimmed(CharCliBitSet& set, uint32_t b) {
    const uint32_t word = b / 32;
    if (word >= set.size()) return;
    set[word] &= ~(1u << (b % 32));
    if (word + 1 == set.size() && set[word] == 0)
        while (!set.empty() && set.back() == 0) set.pop_back();
}

void On150(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const uint32_t map = W(m)[1], flags = W(m)[2];
    // Flag 4 selects sets 2 and 3, otherwise 0 and 1; flags 1 and 2 then decide the map's bit in
    // the first and second set of that pair. Flags 5 set the bit in set 2 and clear it in set 3.
    CharCliBitSet* pair = (flags & 4) ? &c->mapBits[2] : &c->mapBits[0];
    for (uint32_t k = 0; k < 2; ++k) {
        if (flags & (1u << k)) SetBit(pair[k], map);
        else ClearBitTrimmed(pair[k], map);
    }
    FrameBroadcast(kUiCharMapBits, 0, 0);
}

// The map's bit is kept in set 4, while the value in the second word is passed on without being
// stored.
void On154(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    SetBit(c->mapBits[4], W(m)[1]);
    const uint32_t note[2] = {W(m)[1], W(m)[2]};
    Broadcast(kUiCharMapValue, note);
}

void On103(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const uint32_t* w = W(m);
    c->targetPosition = SvcPathPos{Float(w[1]), Float(w[2]), w[3], 0};
    const SvcPathPos note = c->targetPosition;
    Broadcast(kUiCharTargetPosition, &note);
}

// Nothing is stored; the points pointer is handed through from the message arguments and lasts no
// longer than they do.
void On146(const void* m) {
    const auto* a = static_cast<const CharCliPointsArgs*>(m);
    const struct {
        uint32_t a, b, count;
        const CharCliPoint* points;
    } note{a->a, a->b, a->count, a->points};
    Broadcast(kUiCharMapPoints, &note);
}

void On147(const void* m) {
    const auto* a = static_cast<const CharCliPointValueArgs*>(m);
    const struct {
        CharCliPoint point;
        uint32_t value;
    } note{a->point, a->value};
    Broadcast(kUiCharMapPoint, &note);
}

// ---- Location tags, rewards and location flags ------------------------------------------------

void On151(const void* m) {
    const uint32_t* w = W(m);
    const CharCliValueEntry entry{kValueKind, w[3], w[5], w[4]};
    // Here the count depends on w[3] and w[5]; w[4] alone leaves it at 0. The two-bit fields go
    // out in reverse order, w[2] before w[1].
    const struct {
        CharCliValueList list;
        uint32_t bits2;
        uint32_t bits1;
    } note{{0, (w[3] | w[5]) ? 1u : 0u, &entry}, w[2] & 3, w[1] & 3};
    Broadcast(kUiCharLocationTags, &note);
}

void On153(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const uint32_t* w = W(m);
    if (c->rewards.size() >= kMaxRewards) {
        SvcLogDropped("CharRewardAdd", w[1], "reward list full");
        return;
    }
    c->rewards.push_back(CharCliReward{w[1], w[2], w[3], w[4], {0, 0, 0, 0}});
}

// Publishes the rewards gathered by On153 under one text. The entries point into the list, so it
// is cleared after the broadcast; clearing also keeps them out of the next batch. An empty list is
// still announced, with count 0.
void On152(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const std::wstring text = Text(m, 2, 128);
    const struct {
        const wchar_t* text;
        uint32_t count;
        const CharCliReward* entries;
        uint32_t value;
    } note{text.c_str(), uint32_t(c->rewards.size()), c->rewards.data(), W(m)[1]};
    Broadcast(kUiCharRewards, &note);
    c->rewards.clear();
}

void On251(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    // Limits the copy to 32 words, or 1024 flag bits, whatever count the message claims.
    const uint32_t n = std::min<uint32_t>(W(m)[1], 32);
    c->locationFlags.assign(W(m) + 2, W(m) + 2 + n);
}

void On252(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const uint32_t* w = W(m);
    // Sets a single flag on top of the words loaded by On251, growing them if needed.
    SetBit(c->locationFlags, w[1]);
    const CharCliValueEntry entry{kValueKind, w[2], 0, w[3]};
    const CharCliValueList list{0, 1, &entry};
    Broadcast(kUiCharLocationFlag, &list);
}

// The static instance registers the handlers during static initialisation. CharCliSetTableHandler
// must therefore work before main, when globals of other source files may not be constructed yet.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(78, &On78);
        CharCliSetTableHandler(103, &On103);
        CharCliSetTableHandler(138, &On138);
        CharCliSetTableHandler(139, &On139);
        CharCliSetTableHandler(140, &On140);
        CharCliSetTableHandler(141, &On141);
        CharCliSetTableHandler(143, &On143);
        CharCliSetTableHandler(144, &On144);
        CharCliSetTableHandler(145, &On145);
        CharCliSetTableHandler(146, &On146);
        CharCliSetTableHandler(147, &On147);
        CharCliSetTableHandler(149, &On149);
        CharCliSetTableHandler(150, &On150);
        CharCliSetTableHandler(151, &On151);
        CharCliSetTableHandler(152, &On152);
        CharCliSetTableHandler(153, &On153);
        CharCliSetTableHandler(154, &On154);
        CharCliSetTableHandler(188, &On188);
        CharCliSetTableHandler(189, &On189);
        CharCliSetTableHandler(190, &On190);
        CharCliSetTableHandler(251, &On251);
        CharCliSetTableHandler(252, &On252);
    }
} s_registrar;

} // namespace
