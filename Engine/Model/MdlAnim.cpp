// Reading the expanded animation chunk of a model file.
#include "Engine/Model/MdlAnim.h"

#include "Base/rtl/Log.h"

#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"

#include <cstring>

namespace {

// Turns the bytes of an animation chunk into a ModelAnimationData. Small records are copied out
// into vectors, while the larger sections are walked for their length and kept as an offset and a
// count. One cursor moves through the sections in file order, so the start of a section depends on
// the ones before it being stepped over exactly. Records lie unaligned, which is why values are
// read by copying bytes. After a successful parse the chunk itself is copied, and the name check
// later reads that copy through the stored offsets.
template <class T>
T At(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// n records {head of headBytes whose word countWord is m, m keys of keyBytes}.
bool SkipTracks(MdlCursor* c, uint32_t n, uint32_t headBytes, uint32_t countWord, uint32_t keyBytes) {
    // The length of a record is known only from the count in its own head, so the records are
    // walked and cannot be indexed. The product is taken in 64 bits: a huge count then fails the
    // skip instead of wrapping to a small one.
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head;
        if (!c->Take(headBytes, &head)) return false;
        if (!c->Skip(uint64_t(At<uint32_t>(head + 4 * countWord)) * keyBytes)) return false;
    }
    return true;
}

// n key times that never decrease, then their values. A track of one key cannot be sampled.
bool KeysInOrder(MdlCursor* c, uint32_t n, uint32_t valueBytes) {
    const uint8_t* times;
    // A count of 0 passes, since an absent track is valid: nothing is taken and the loop below
    // does not run.
    if (n == 1 || !c->Take(4ull * n, &times) || !c->Skip(uint64_t(valueBytes) * n)) return false;
    for (uint32_t i = 1; i < n; ++i)
        if (At<uint32_t>(times + 4ull * i) < At<uint32_t>(times + 4ull * (i - 1))) return false;
    return true;
}

// n tracks {head of headBytes whose word 1 is m, m key times, m values of valueBytes}.
bool KeyTracks(MdlCursor* c, uint32_t n, uint32_t headBytes, uint32_t valueBytes) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head;
        if (!c->Take(headBytes, &head) || !KeysInOrder(c, At<uint32_t>(head + 4), valueBytes)) return false;
    }
    return true;
}

// Expects a cleared record: sequences, bones and events are appended, flags are added to what is
// there, and the bounds keep their defaults when the chunk has none.
uint32_t Parse(const uint8_t* base, uint32_t size, ModelAnimationData* a) {
    MdlCursor c = {base, base + size};
    const uint8_t* hb;
    if (!c.Take(sizeof(MdlAnimHeaderEx), &hb)) return kModelLoadShort;
    const MdlAnimHeaderEx h = At<MdlAnimHeaderEx>(hb);
    a->signature = h.stored.modelSignature;
    a->visSignature = h.stored.visSignature;
    a->collisionWord = h.stored.collisionWord;
    a->attachKey = h.stored.attachKey;
    // 0 means 1.0; a scale the instances cannot take (negative, not finite, 10,000 or more) is
    // file data gone wrong: logged and read as 0.
    a->defaultScale = h.stored.defaultScale;
    if (a->defaultScale != 0.0f && !(a->defaultScale > 0.0f && a->defaultScale < 10000.0f)) {
        LogPrintfA(LogProblem, "Model: default scale %g is no scale, taken as 1", double(a->defaultScale));
        a->defaultScale = 0.0f;
    }
    a->paletteWord = h.paletteWord;

    const uint8_t* b;
    if (!c.Take(16ull * h.stored.boundsCount, &b)) return kModelLoadBounds;
    if (h.stored.boundsCount) {
        bool filled[3] = {false, false, false};
        for (uint32_t i = 0; i < h.stored.boundsCount; ++i) {
            MdlBounds r = At<MdlBounds>(b + 16ull * i);
            // The first record of a slot wins and slots above 2 are passed over. Slots left empty
            // then take the chunk's first record, whatever its slot: a single record for slot 1
            // fills all three.
            if (r.slot < 3 && !filled[r.slot]) {
                a->bounds[r.slot] = {r.radius, r.top, r.bottom};
                filled[r.slot] = true;
            }
        }
        MdlBounds first = At<MdlBounds>(b);
        for (int s = 0; s < 3; ++s)
            if (!filled[s]) a->bounds[s] = {first.radius, first.top, first.bottom};
    }
    // Offsets count from the chunk start, so they hold unchanged in the copy made after parsing.
    a->linkOffset = uint32_t(c.p - base);
    if (!c.Skip(24ull * h.linkCount)) return kModelLoadLinks;
    a->linkCount = h.linkCount;

    if (!h.boneCount || !c.Take(16ull * h.boneCount, &b)) return kModelLoadBones;
    for (uint32_t i = 0; i < h.boneCount; ++i) {
        MdlBoneHead head = At<MdlBoneHead>(b + 16ull * i);
        // The bone heads lie together in front, the key data follows bone by bone. The offset is
        // taken before the three counts are read, so it points at the counts and not at the first
        // key.
        ModelBoneRec r = {{head.pivot[0], head.pivot[1], head.pivot[2]}, head.flags, uint32_t(c.p - base)};
        const uint8_t* k;
        if (!c.Take(6, &k)) return kModelLoadBones;
        if (!KeysInOrder(&c, At<uint16_t>(k), 12) || !KeysInOrder(&c, At<uint16_t>(k + 2), 16) ||
            !KeysInOrder(&c, At<uint16_t>(k + 4), 12))
            return kModelLoadBones;
        a->bones.push_back(r);
    }
    a->visTrackOffset = uint32_t(c.p - base);
    if (!KeyTracks(&c, h.visTrackCount, 12, 0)) return kModelLoadVisTracks;
    a->visTrackCount = h.visTrackCount;

    const uint8_t* ev;
    if (!c.Take(5ull * h.eventCount, &ev)) return kModelLoadEvents;
    // All times come first, then all kind bytes: with 3 events the times are at 0, 4 and 8 and the
    // kinds at 12, 13 and 14. Times are in hundred-thousandths of a second, so 150000 becomes 1.5.
    for (uint32_t i = 0; i < h.eventCount; ++i)
        a->events.push_back({ev[4ull * h.eventCount + i], float(At<uint32_t>(ev + 4ull * i)) * 0.00001f});

    if (!h.stored.sequenceCount || !c.Take(23ull * h.stored.sequenceCount, &b)) return kModelLoadSequences;
    for (uint32_t i = 0; i < h.stored.sequenceCount; ++i) {
        MdlSequence s = At<MdlSequence>(b + 23ull * i);
        // The events of a sequence must lie among the chunk's events.
        if (s.firstEvent > s.endEvent || s.endEvent > h.eventCount) return kModelLoadSequences;
        // The file gives an event range with an exclusive end, the record a count: first 4 and end
        // 7 become 3 events from index 4. An empty range is accepted, even at the very end of the
        // events.
        a->sequences.push_back({s.id, s.source, int32_t(s.start), int32_t(s.end), s.info, int32_t(s.loopStart),
                                uint32_t(s.endEvent - s.firstEvent), s.firstEvent});
    }
    a->boneSetOffset = uint32_t(c.p - base);
    if (!SkipTracks(&c, h.boneSetCount, 16, 3, 4)) return kModelLoadBoneSets;
    a->boneSetCount = h.boneSetCount;

    a->soundOffset = uint32_t(c.p - base);
    if (!c.Take(4ull * h.soundCount, &b) || !c.Skip(18ull * h.soundCount) || !c.Skip(12ull * h.soundPositionCount))
        return kModelLoadSounds;
    // A sound names its sequence by position in the sequence list, which is why the sequences must
    // be parsed first.
    for (uint32_t i = 0; i < h.soundCount; ++i) {
        uint32_t number = At<uint32_t>(b + 4ull * i);
        if (number >= h.stored.sequenceCount && number != MdlSoundAnySequenceNumber) return kModelLoadSounds;
    }
    a->soundCount = h.soundCount;
    a->soundPositionCount = h.soundPositionCount;

    a->texAnimOffset = uint32_t(c.p - base);
    if (!c.Skip(20ull * h.texAnimCount)) return kModelLoadTexAnims;
    for (uint32_t i = 0; i < h.texAnimCount; ++i) {
        const uint8_t* k;
        if (!c.Take(4, &k) || !KeysInOrder(&c, At<uint16_t>(k), 12) || !KeysInOrder(&c, At<uint16_t>(k + 2), 12))
            return kModelLoadTexAnims;
    }
    a->texAnimCount = h.texAnimCount;
    a->colorTrackOffset = uint32_t(c.p - base);
    if (!KeyTracks(&c, h.colorTrackCount, 8, 4)) return kModelLoadColorTracks;
    a->colorTrackCount = h.colorTrackCount;
    // Rows stand in the order A to D, the order of the sections in the chunk and of the index into
    // keyTables and keyTableOffset.
    const struct {
        uint32_t count, keyBytes, code;
    } tables[4] = {{h.keyTablesA, 4, kModelLoadKeysA},
                   {h.keyTablesB, 4, kModelLoadKeysB},
                   {h.keyTablesC, 1, kModelLoadKeysC},
                   {h.keyTablesD, 16, kModelLoadKeysD}};
    for (int t = 0; t < 4; ++t) {
        a->keyTableOffset[t] = uint32_t(c.p - base);
        if (!KeyTracks(&c, tables[t].count, 8, tables[t].keyBytes)) return tables[t].code;
        a->keyTables[t] = tables[t].count;
    }
    a->eventPairOffset = uint32_t(c.p - base);
    if (!c.Skip(12ull * h.eventPairCount)) return kModelLoadEventPairs;
    a->eventPairCount = h.eventPairCount;
    // Bytes after the event pairs are not read and not checked.

    const uint32_t sectionFlags = h.stored.sectionFlags;
    if (sectionFlags & 0x1) a->flags |= kModelAnimFlagBit0;
    if (sectionFlags & 0x6) a->flags |= kModelAnimFlagBounded;
    a->flags |= kModelAnimFlagAnimated;
    // The fallback uses bounds slot 0, which by now holds file values or the defaults.
    a->impostorDistance = h.stored.impostorDistance > 0
                              ? h.stored.impostorDistance
                              : ModelImpostorDistance(a->bounds[0].radius, a->bounds[0].top);
    // A model counts as still only with one sequence, one bone without keys, no visibility, colour
    // or texture tracks and the top bit of paletteWord clear. Reading bones[0] below relies on the
    // size test here.
    bool still = a->sequences.size() == 1 && !a->visTrackCount && a->bones.size() == 1 &&
                 int32_t(a->paletteWord) >= 0 && !a->colorTrackCount && !a->texAnimCount;
    if (still) {
        const uint8_t* k = base + a->bones[0].keyOffset;
        still = !At<uint16_t>(k) && !At<uint16_t>(k + 2) && !At<uint16_t>(k + 4);
    }
    if (still) a->flags &= ~kModelAnimFlagAnimated;
    return kModelLoadOk;
}

} // namespace

uint32_t ModelAnimationParse(const uint8_t* chunk, uint32_t size, ModelAnimationData* data) {
    data->Clear();
    if (!size) return kModelLoadOk;
    if (size < 4 || At<uint32_t>(chunk) != MdlVersion) return kModelLoadVersion;
    uint32_t code = Parse(chunk, size, data);
    if (code != kModelLoadOk) {
        data->Clear();
        return code;
    }
    // Copied only on success, so a chunk that is not empty also tells that the sections were
    // checked; ModelAnimationCheckNames relies on this.
    data->chunk.assign(chunk, chunk + size);
    return kModelLoadOk;
}

uint32_t ModelAnimationCheckNames(const ModelAnimationData& a, uint32_t names, uint32_t modelNames) {
    if (a.chunk.empty()) return kModelLoadOk;
    const uint8_t* base = a.chunk.data();
    // The sound section is a column of 4-byte sequence numbers followed by 18-byte bodies, the
    // name index at byte 4 of a body. Event pairs are split alike: a 4-byte column, then 8 bytes
    // of kind and name index.
    const uint8_t* bodies = base + a.soundOffset + 4ull * a.soundCount;
    for (uint32_t i = 0; i < a.soundCount; ++i)
        if (At<uint32_t>(bodies + 18ull * i + 4) >= names) return kModelLoadSounds;
    const uint8_t* pairs = base + a.eventPairOffset + 4ull * a.eventPairCount;
    for (uint32_t i = 0; i < a.eventPairCount; ++i)
        if (At<uint32_t>(pairs + 8ull * i) == 0 && At<uint32_t>(pairs + 8ull * i + 4) >= modelNames)
            return kModelLoadEventPairs;
    return kModelLoadOk;
}
