// Building a model instance's graphics from its file's shared records.
#include "Engine/Model/MdlBuild.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlConvert.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlSkeleton.h"
#include "Engine/Model/MdlTrack.h"
#include "Engine/Snd/SndSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

const char kSource[] = "MdlBuild";

// Counts the ModelCreateAt calls of ModelRunEvents that are still on the stack. If creating a
// child runs the child's own spawn events, the calls nest, and this count is what ends a model
// that spawns itself.
uint32_t s_spawnDepth = 0;

// Copies the bytes instead of casting the pointer, because the packed records put fields at
// addresses that T's alignment does not allow. The caller must know that sizeof(T) bytes are
// there.
template <class T>
T At(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The pointer belongs to the animation's string and is good only while that string is. An instance
// without an animation gives the empty name, so log lines can use the result as it is.
const wchar_t* NameOf(const ModelInstance* m) { return m->animation ? m->animation->name.c_str() : L""; }

// Null until ModelMakeLevelGeosets or ModelBuildGraphics creates the state, so callers test it
// first.
ModelGeometryGraphics* GraphicsOf(ModelGeometry* g) { return static_cast<ModelGeometryGraphics*>(g->graphicsState); }

// The parts collected for the graphics model, with the numbering of every object built or left
// out.
struct PartList {
    // geometries and materials grow together and hold just the kept parts, while index gets one
    // entry per object, kept or not. The list does not own index; ModelBuildGraphics points it at
    // the partIndex of the ModelBuilt.
    std::vector<uintptr_t> geometries;
    std::vector<uint32_t> materials;
    std::vector<uint32_t>* index;
    void Add(uintptr_t geometry, uint32_t material) {
        // The part number is the list size before the append. Three objects with the second left
        // out give the index entries 0, kModelNoPart, 1 and two parts.
        index->push_back(uint32_t(geometries.size()));
        geometries.push_back(geometry);
        materials.push_back(material);
    }
    void LeaveOut() { index->push_back(kModelNoPart); }
};

// The load flags and resolved colour-track row of a material slot (0, 0 past both tables).
void MaterialColour(const ModelGeometry* g, uint32_t material, uint32_t* flags, uint32_t* row) {
    *flags = *row = 0;
    // Material slots number the texture groups first and the bin materials after them: with 5
    // groups, slot 6 is bin material 1. The subtraction in the second test cannot wrap, since
    // material is at least the group count there. Both rows are the ones Resolve filled in.
    if (material < g->texGroups.size()) {
        *flags = g->texGroups[material].loadFlags;
        *row = g->texGroups[material].colorRow;
    } else if (material - g->texGroups.size() < g->binMaterials.size()) {
        *flags = g->binMaterials[material - g->texGroups.size()].loadFlags;
        *row = g->binMaterials[material - g->texGroups.size()].zero;
    }
}

// A colour track's keys as the effects take them: times in seconds and the 4-byte values.
uint32_t ColourKeys(const ModelAnimationData& a, uint32_t row, std::vector<float>* times,
                    std::vector<Color32>* colours) {
    // The row must already be resolved. A track without keys leaves both vectors empty and returns
    // 0, which the callers take as a reason to leave the effect's colours alone.
    const ModelTrack t = ModelTrackRow(a, kModelTracksColor, row);
    times->resize(t.count);
    colours->resize(t.count);
    for (uint32_t k = 0; k < t.count; ++k) {
        int32_t time;
        // Stored times are integers of a hundred-thousandth of a second, so 250000 becomes 2.5.
        // The copy through memcpy avoids relying on the alignment of the track data.
        std::memcpy(&time, reinterpret_cast<const uint8_t*>(t.times) + 4ull * k, 4);
        (*times)[k] = float(time) * 0.00001f;
        std::memcpy(&(*colours)[k], t.values + 4ull * k, 4);
    }
    return t.count;
}

// The 0-based index of the first texture animation whose key is key; 0 when none.
uint32_t TexAnimByKey(const ModelAnimationData& a, uint32_t key) {
    if (a.chunk.empty()) return 0;
    // Each entry takes 20 bytes with its key in the last four. The scan stops at the first match,
    // so of two entries with one key the earlier wins.
    const uint8_t* p = a.chunk.data() + a.texAnimOffset;
    for (uint32_t i = 0; i < a.texAnimCount; ++i)
        if (At<uint32_t>(p + 20ull * i + 16) == key) return i;
    return 0;
}

// The resolutions made once per geometry, at its first build.
void Resolve(ModelGeometry* g, ModelAnimation* anim, uint32_t T) {
    // Turns the keys stored in the file into table rows and writes them back into the shared
    // geometry, and in one case into the animation chunk. Other instances of the same file
    // therefore see the results without a lookup of their own.
    ModelAnimationData& a = anim->data;
    // The slots after the T texture animations are handed out in a fixed order, identity first and
    // projection next. With T = 3 the projection is slot 4 when kModelGeoFlagValueZero is set and
    // slot 3 otherwise. ModelBuildGraphics sets the transforms by the same rule, so the two places
    // must change together.
    const uint32_t projection = (g->flags & kModelGeoFlagValueZero) ? T + 1 : T;
    for (ModelTexGroup& group : g->texGroups)
        if (group.value) group.colorRow = ModelTrackResolve(a, kModelTracksColor, group.value);
    for (ModelBinMaterial& mat : g->binMaterials)
        if (mat.value) mat.zero = ModelTrackResolve(a, kModelTracksColor, mat.value);
    for (const ModelTexGroup& group : g->texGroups)
        for (uint32_t i = group.firstRef; i < group.firstRef + group.refCount && i < g->texRefs.size(); ++i) {
            // The loop is bounded by texRefs.size() as well as by the group's own range, so a
            // range that runs past the table is cut short.
            ModelTexRef& r = g->texRefs[i];
            if (r.transformSlot) r.zero = TexAnimByKey(a, r.transformSlot);
            // Only a negative coordIndex marks a special coordinate; ordinary references are
            // finished once their key is looked up.
            if (r.coordIndex >= 0) continue;
            if (r.flags & 0x800) {
                if (r.zero >= T || a.chunk.empty()) {
                    LogPrintfA(LogProblem, "Model %S: a projected texture names no texture animation",
                               MdlShownName(anim->name.c_str()).c_str());
                    continue;
                }
                // The mark goes into the flags word at byte 12 of the 20-byte animation entry, in
                // the chunk itself. It is ORed in, so the entry's other bits survive.
                uint8_t* flags = a.chunk.data() + a.texAnimOffset + 20ull * r.zero + 12;
                const uint32_t v = At<uint32_t>(flags) | 0x20000000u;
                std::memcpy(flags, &v, 4);
            } else if (r.transformSlot) {
                LogPrintfA(LogProblem, "Model %S: a special texture coordinate has an animation key",
                           MdlShownName(anim->name.c_str()).c_str());
            } else {
                // Without a key and without the flag, the reference takes the model's common
                // projection slot, and gets the flag so that it counts as projected from here on.
                r.zero = projection;
                r.flags |= 0x800;
            }
        }
    for (ModelController& c : g->controllers) {
        // Bits 0x2 and 0x4 together choose the track list: neither gives D, 0x2 alone B, 0x4 alone
        // the colour tracks, and both (first = 6) C. The key in second is then looked up in that
        // list alone.
        ModelTrackList list = (c.first & 0x2) ? ((c.first & 0x4) ? kModelTracksC : kModelTracksB)
                                              : ((c.first & 0x4) ? kModelTracksColor : kModelTracksD);
        c.zero = ModelTrackResolve(a, list, c.second);
    }
    for (ModelValueEntry& v : g->binValues) {
        // A key of zero means no animation of its own: bit 0x1 then picks the projection slot, and
        // a clear bit picks slot T, which ModelBuildGraphics fills with the identity when
        // kModelGeoFlagValueZero is set.
        if (v.second)
            v.zero = TexAnimByKey(a, v.second);
        else
            v.zero = (v.first & 0x1) ? projection : T;
    }
}

// The three level geosets of every geoset.
bool MakeLevels(ModelGeometry* g, ModelGeometryGraphics* gg) {
    const uint32_t G = uint32_t(g->geosetRecords.size());
    // The array holds three runs of G handles, one per level: with G = 4, geoset 1 has entries 1,
    // 5 and 9. Filling it with None first lets CloseLevels clean up after a failure halfway
    // through.
    gg->levels.assign(3ull * G, HGrGeoset::None);
    for (uint32_t i = 0; i < G; ++i) {
        const uint8_t* p = g->geosets.data() + g->geosetRecords[i].offset;
        // The header is followed by the full index list, the two optional reduced lists, the
        // vertices, the group words and the bone references. q walks them in that order, so each
        // step depends on the sizes before it.
        const MdlGeoset h = At<MdlGeoset>(p);
        const uint8_t* q = p + sizeof(MdlGeoset);
        const uint16_t* first = reinterpret_cast<const uint16_t*>(q);
        q += 2ull * h.indexCount;
        const uint16_t* second = first;
        // A reduced list is stored only when its count differs from the previous level's. With
        // equal counts the pointer repeats and q must stay put, or the vertices would be read from
        // the wrong place.
        if (h.level1Count != h.indexCount) {
            second = reinterpret_cast<const uint16_t*>(q);
            q += 2ull * h.level1Count;
        }
        const uint16_t* third = second;
        if (h.level2Count != h.level1Count) {
            third = reinterpret_cast<const uint16_t*>(q);
            q += 2ull * h.level2Count;
        }
        const uint8_t* vertices = q;
        q += uint64_t(h.vertexCount) * GrFvfVertexSize(h.fvf);
        const uint32_t* groups = reinterpret_cast<const uint32_t*>(q);
        q += 4ull * h.groupCount;
        const uint32_t* refs = reinterpret_cast<const uint32_t*>(q);
        HGrGeoset l1 = GrGeosetCreateEx(h.vertexCount, h.fvf, vertices, h.indexCount, first, h.groupCount, groups,
                                        h.boneRefCount, refs, 0);
        // Only the full level is essential. The geosets made so far remain in gg->levels, and
        // ModelMakeLevelGeosets closes them.
        if (l1 == HGrGeoset::None) return false;
        // A level whose index list equals the previous one's draws that level's geoset.
        HGrGeoset l2 = l1, l4;
        if (h.level1Count != h.indexCount) l2 = GrGeosetCreateShared(l1, h.level1Count, second, 0);
        // A reduced level the renderer refuses falls back to the finer one, so the build goes on
        // with that level drawn in more detail.
        if (l2 == HGrGeoset::None) l2 = l1;
        l4 = l2;
        if (h.level2Count != h.level1Count) l4 = GrGeosetCreateShared(l1, h.level2Count, third, 0);
        if (l4 == HGrGeoset::None) l4 = l2;
        // A repeated handle is stored as it is, with no second creation behind it, which is why
        // CloseLevels has to recognise repeats.
        gg->levels[i] = l1;
        gg->levels[G + i] = l2;
        gg->levels[2ull * G + i] = l4;
    }
    return true;
}

// Gives the instance a plain white cylinder in place of its own graphics. It overwrites
// m->graphics without closing it, so the handle must be None on entry; the failure paths that may
// hold a model call ModelReleaseGraphics first.
void Placeholder(ModelInstance* m) {
    m->flags &= ~kModelBuilt;
    const Color32 white = 0xFFFFFFFFu;
    HGrMaterial material = GrMaterialCreateSolid(&white, 0, 0);
    const float centre[2] = {0, 0}, z[2] = {-72, 0};
    m->graphics = GrModelCreateCylinder(centre, z, 36, 4, material);
    // The handle made here is given up at once, whether or not the cylinder could be created; the
    // instance keeps no record of it.
    if (material != HGrMaterial::None) GrMaterialClose(material);
}

// Fills the matrix that AmbientSounds uses to place its sounds.
void PlacementRotation(const ModelInstance* m, float rows[3][4]) {
    ModelPlacementMatrix(m->position, m->forward, m->up, 1.0f, rows);
    // For an instance without an orientation only the 3x3 part is replaced by the identity; the
    // fourth column stays. With a fourth column of 10, 20, 0 the local point 5, 0, 0 then lands at
    // 15, 20, 0.
    if (!(m->flags & kModelOriented)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) rows[r][c] = r == c ? 1.0f : 0.0f;
    }
}

// The rows hold the rotation in columns 0 to 2 and the offset in column 3, so each result is a dot
// product plus that offset.
Vector3 ToWorld(const float rows[3][4], const Vector3& v) {
    return {rows[0][0] * v.x + rows[0][1] * v.y + rows[0][2] * v.z + rows[0][3],
            rows[1][0] * v.x + rows[1][1] * v.y + rows[1][2] * v.z + rows[1][3],
            rows[2][0] * v.x + rows[2][1] * v.y + rows[2][2] * v.z + rows[2][3]};
}

// Starts the sounds that belong to the model as a whole and records them in the instance, where
// ModelReleaseGraphics finds and closes them.
void AmbientSounds(ModelInstance* m) {
    if (m->flags & kModelNoSounds) return;
    const ModelAnimationData& a = m->animation->data;
    if (a.chunk.empty() || !a.soundCount) return;
    // The block holds all the 4-byte numbers first and then the 18-byte bodies, so entry i is read
    // from two places.
    const uint8_t* numbers = a.chunk.data() + a.soundOffset;
    const uint8_t* bodies = numbers + 4ull * a.soundCount;
    float rows[3][4];
    PlacementRotation(m, rows);
    for (uint32_t i = 0; i < a.soundCount; ++i) {
        // A number below the sequence count is passed over here. With 6 sequences, an entry
        // numbered 5 is skipped and one numbered 6 is played.
        if (At<uint32_t>(numbers + 4ull * i) < a.sequences.size()) continue;
        const uint8_t* b = bodies + 18ull * i;
        std::wstring name;
        // A name that is out of range or cannot be resolved costs this one sound; the others still
        // start.
        if (!ModelSoundName(m, At<uint32_t>(b + 4), &name)) continue;
        // The position is three 16-bit integers in model space. ToWorld places it for the start of
        // the sound.
        const Vector3 local = {float(At<int16_t>(b + 12)), float(At<int16_t>(b + 14)), float(At<int16_t>(b + 16))};
        HSound s = SndPlay3d(name.c_str(), 2065, ToWorld(rows, local), At<float>(b + 8));
        if (s == HSound::None) continue;
        for (const ModelSoundArgument& arg : m->soundArguments) SndSetScriptArgs(s, arg.key, arg.value);
        // The local point is kept, not the world one, so that the place can be worked out again
        // after the model moves.
        m->ambientSounds.Add({s, local});
    }
    if (m->ambientSounds.Count()) m->flags |= kModelSoundsFollow;
}

void Lights(ModelInstance* m, ModelBuilt* b) {
    const ModelGeometry* g = m->geometry;
    // The second test stops at the last whole 28-byte record: a count of 3 over 60 bytes gives two
    // lights.
    for (uint32_t i = 0; i < g->lightCount && 28ull * (i + 1) <= g->lights.size(); ++i) {
        const uint8_t* r = g->lights.data() + 28ull * i;
        const uint32_t type = ModelConvertLightType(r[0]);
        // Bytes 1 to 3 become red, green and blue under a full alpha, so FF 80 00 gives
        // 0xFFFF8000.
        const Color32 colour = 0xFF000000u | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3];
        HGrLight light = GrLightCreate(type, &colour, At<float>(r + 4));
        if (light != HGrLight::None && At<float>(r + 12) != 0)
            GrLightSetRange(light, At<float>(r + 8), At<float>(r + 12));
        // A refused light is stored as None, so position i in b->lights still means record i of
        // the file; ModelReleaseGraphics skips it.
        b->lights.push_back(light);
    }
}

// One particle cloud per emitter, with one source per layer; a cloud the renderer refuses is
// left out (logged).
void Emitters(ModelInstance* m, ModelBuilt* b, PartList* parts) {
    const ModelGeometry* g = m->geometry;
    const ModelAnimationData& a = m->animation->data;
    // Start of the current emitter's run in the obstacle tables. Refused emitters and bad runs
    // advance it too, since otherwise the emitters after them would take the wrong planes.
    uint32_t obstacle = 0;
    for (uint32_t i = 0; i < g->emitterCount; ++i) {
        const uint8_t* r = g->emitterBlock.data() + 88ull * i;
        const int32_t bone = At<int32_t>(r + 4);
        const Vector3 force = {At<float>(r + 28), At<float>(r + 32), At<float>(r + 36)};
        const Vector3 gravity = {At<float>(r + 40), At<float>(r + 44), At<float>(r + 48)};
        const float lifetime[2] = {At<float>(r + 52), At<float>(r + 56)};
        // A negative float at offset 16 is treated like a refusal without asking the renderer. A
        // negative bone number stands for the root bone.
        HGrCloud c = At<float>(r + 16) < 0
                         ? HGrCloud::None
                         : GrCloudCreate(bone < 0 ? b->rootBone : uint32_t(bone), &force, At<float>(r + 16), &gravity,
                                         At<float>(r + 24), lifetime, 0, HGrCloud::None, At<uint32_t>(r));
        // These three arrays get an entry before the refusal is tested, so they stay indexed by
        // emitter number, whatever was left out.
        b->clouds.push_back(c);
        b->cloudSlots.push_back(bone < 0 ? b->rootBone : uint32_t(bone));
        b->emitterActive.push_back(1);
        const uint32_t count = At<uint32_t>(r + 84);
        if (c == HGrCloud::None) {
            LogPrintfA(LogProblem, "Model %S: emitter %u refused by the renderer; left out",
                       MdlShownName(NameOf(m)).c_str(), unsigned(i));
            parts->LeaveOut();
            obstacle += count;
            continue;
        }
        const uint32_t material = At<uint32_t>(r + 8);
        parts->Add(uintptr_t(c), material);
        // Zero means that the emitter has no size track. An id whose track has no keys is logged,
        // and the cloud keeps the size it was created with.
        if (const uint32_t id = At<uint32_t>(r + 12)) {
            const ModelTrack t = ModelTrackRow(a, kModelTracksA, ModelTrackResolve(a, kModelTracksA, id));
            if (t.count) {
                std::vector<float> times(t.count), sizes(t.count);
                for (uint32_t k = 0; k < t.count; ++k) {
                    int32_t time;
                    std::memcpy(&time, reinterpret_cast<const uint8_t*>(t.times) + 4ull * k, 4);
                    times[k] = float(time);
                    std::memcpy(&sizes[k], t.values + 4ull * k, 4);
                }
                GrCloudSetSizeKeys(c, t.count, times.data(), sizes.data());
            } else {
                LogReport(LogProblem, kSource, 310, "%S: missing cloud scale anim",
                          MdlShownName(NameOf(m)).c_str());
            }
        }
        // Obstacles: the emitters take consecutive runs of the obstacle tables, in emitter order.
        if (count && uint64_t(obstacle) + count <= g->obstacleCount) {
            // The tables follow the 80-byte layers: 16-byte planes, then one float and one type
            // word per obstacle. With counts of 2, 3 and 1 the emitters start at obstacles 0, 2
            // and 5. The 64-bit sum in the test above keeps a huge count from wrapping past it.
            const uint8_t* records = g->emitterBlock.data() + g->firstLayer + 80ull * g->layerCount;
            const uint8_t* values = records + 16ull * g->obstacleCount;
            const uint8_t* types = values + 4ull * g->obstacleCount;
            std::vector<float> planes(4ull * count), dampings(count);
            std::vector<uint32_t> kinds(count);
            std::memcpy(planes.data(), records + 16ull * obstacle, 16ull * count);
            std::memcpy(dampings.data(), values + 4ull * obstacle, 4ull * count);
            std::memcpy(kinds.data(), types + 4ull * obstacle, 4ull * count);
            GrCloudSetPlanes(c, count, reinterpret_cast<const float(*)[4]>(planes.data()), kinds.data(), dampings.data());
        } else if (count) {
            // The cloud itself is kept; it merely goes without obstacles.
            LogPrintfA(LogProblem, "Model %S: emitter %u names obstacles past the table", MdlShownName(NameOf(m)).c_str(),
                       unsigned(i));
        }
        obstacle += count;
        // Joining the four words tells in one test whether one of them is set. They mean nothing
        // without a column count, so they are reported and then left unused.
        const uint32_t frameWords =
            At<uint32_t>(r + 64) | At<uint32_t>(r + 68) | At<uint32_t>(r + 72) | At<uint32_t>(r + 76);
        if (!At<uint32_t>(r + 60) && frameWords)
            LogPrintfA(LogProblem, "Model %S: emitter %u has texture frame values without columns; ignored",
                       MdlShownName(NameOf(m)).c_str(), unsigned(i));
        if (At<uint32_t>(r + 60))
            GrCloudSetTextureFrames(c, At<uint32_t>(r + 60), At<uint32_t>(r + 64), At<uint32_t>(r + 68),
                                    At<uint32_t>(r + 72), At<float>(r + 76));
        uint32_t flags, row;
        MaterialColour(g, material, &flags, &row);
        std::vector<float> times;
        std::vector<Color32> colours;
        // All three conditions are needed: load flag 0x1, a row other than 0, and at least one
        // key. Otherwise the cloud gets no colour keys.
        if ((flags & 0x1) && row && ColourKeys(a, row, &times, &colours))
            GrCloudSetColorKeys(c, uint32_t(times.size()), times.data(), colours.data());
    }
    // The layers, one particle source each, in their link-location order.
    b->layerSources.assign(g->layerEmitter.size(), 0xFFFFFFFFu);
    for (uint32_t k = 0; k < g->layerCount && k < g->layerEmitter.size(); ++k) {
        const uint8_t* l = g->emitterBlock.data() + g->firstLayer + 80ull * k;
        const uint32_t e = g->layerEmitter[k];
        if (e >= b->clouds.size() || b->clouds[e] == HGrCloud::None) continue;
        // Maps the stored shape to the renderer's number: 0 to 2 stay, 3 becomes 4 and 4 becomes
        // 3. A stored shape of 5 or more also gives 4.
        static const uint32_t kShapes[5] = {0, 1, 2, 4, 3};
        const uint32_t shape = At<uint32_t>(l + 20) < 5 ? kShapes[At<uint32_t>(l + 20)] : 4;
        const float range[2] = {At<float>(l + 28), At<float>(l + 32)};
        const Vector3 velocity = {At<float>(l + 36), At<float>(l + 40), At<float>(l + 44)};
        const float path[2] = {At<float>(l + 48), At<float>(l + 52)};
        const float outward[2] = {At<float>(l + 56), At<float>(l + 60)};
        const float random[2] = {At<float>(l + 64), At<float>(l + 68)};
        const float mass[2] = {At<float>(l + 72), At<float>(l + 76)};
        b->layerSources[k] =
            GrCloudAddEmitter(b->clouds[e], shape, At<float>(l + 24), range, &velocity, path, outward, random, mass);
    }
}

// The streak objects and their ribbons; a streak the renderer refuses is left out (logged).
void Streaks(ModelInstance* m, ModelBuilt* b, PartList* parts) {
    const ModelGeometry* g = m->geometry;
    for (uint32_t i = 0; i < g->streakCount; ++i) {
        const uint8_t* r = g->streaks.data() + 16ull * i;
        const int32_t bone = At<int32_t>(r + 8);
        HGrStreak s = GrStreakCreate(bone < 0 ? b->rootBone : uint32_t(bone));
        // Refused streaks are stored as None, because the endpoint records below name their streak
        // by its position in the file.
        b->streaks.push_back(s);
        if (s == HGrStreak::None) {
            LogPrintfA(LogProblem, "Model %S: streak %u refused by the renderer; left out",
                       MdlShownName(NameOf(m)).c_str(), unsigned(i));
            parts->LeaveOut();
            continue;
        }
        parts->Add(uintptr_t(s), At<uint32_t>(r + 4));
    }
    // Endpoints are 84-byte records in the same block as the streaks. The loop runs after all
    // streaks exist, so an endpoint may name a streak in any position.
    for (uint32_t i = 0; i < g->streakEndpointCount; ++i) {
        const uint8_t* e = g->streaks.data() + g->streakEndpoints + 84ull * i;
        const uint32_t streak = At<uint32_t>(e + 4);
        uint32_t ribbon = 0xFFFFFFFFu;
        if (streak < b->streaks.size() && b->streaks[streak] != HGrStreak::None)
            ribbon = GrStreakAddRibbon(b->streaks[streak], At<uint32_t>(e) & 0x7, At<float>(e + 68), At<float>(e + 72),
                                       At<float>(e + 76));
        // ribbons and endpoints get one entry per record even when no ribbon was made, which keeps
        // both indexed by endpoint number. 0xFFFFFFFF marks the missing ribbon.
        b->ribbons.push_back(ribbon);
        ModelEndpointState st = {ModelTrackResolve(m->animation->data, kModelTracksColor, At<uint32_t>(e + 80)), {}};
        b->endpoints.push_back(st);
    }
}

// Reads n items of T from an unaligned array and moves the cursor past them.
template <class T>
std::vector<T> Take(const uint8_t** p, uint64_t n) {
    // The copy gives the renderer aligned arrays, whatever the alignment in the file. Nothing is
    // checked against the end of the block, so the counts must have been checked before. With n =
    // 0 the copy is skipped, as data() may be null then.
    std::vector<T> v(n);
    if (n) std::memcpy(v.data(), *p, sizeof(T) * n);
    *p += sizeof(T) * n;
    return v;
}

// One cloth object per expanded cloth record: the mesh with its bone sets, the constraints, the
// reduced level and its constraints, the pins and the free vertices' weights. A cloth the
// renderer refuses, or one whose cloth value cannot divide the wind, is left out (logged).
void Cloths(ModelInstance* m, ModelBuilt* b, PartList* parts) {
    const ModelGeometry* g = m->geometry;
    // Cards without the capability scale the normals at each step.
    const uint32_t normalize = (GrDeviceGetProperty(HGrDevice::None, 19) & 0x100) ? 0u : uint32_t(GrClothNormalize);
    for (uint32_t i = 0; i < g->clothRecords.size(); ++i) {
        const uint8_t* p = g->cloth.data() + g->clothRecords[i].offset;
        const MdlCloth h = At<MdlCloth>(p);
        const float value = At<float>(p + 13);
        const uint32_t V = h.vertexCount, L = h.lockedCount;
        const uint8_t* q = p + sizeof(MdlCloth);
        // The calls below follow the record's layout. Each one moves q, so a list must be taken
        // even when this cloth will not use it, and the order must not change.
        const std::vector<uint32_t> sizes = Take<uint32_t>(&q, h.boneSetCount);
        const std::vector<uint32_t> refs = Take<uint32_t>(&q, h.boneRefCount);
        // With MdlClothAllBoneSets there is one bone set number per vertex, otherwise one per
        // locked vertex: 100 vertices with 8 locked give 100 or 8 entries.
        const std::vector<uint32_t> sets = Take<uint32_t>(&q, (h.flags & MdlClothAllBoneSets) ? V : L);
        // A vertex is a 12-byte position and 8 bytes per texture set, so two sets make 28 bytes.
        const std::vector<uint8_t> vertices = Take<uint8_t>(&q, uint64_t(V) * (12 + 8ull * h.texSetCount));
        const std::vector<uint16_t> indices = Take<uint16_t>(&q, h.indexCount);
        // The pins mix integers and floats, so they are not taken as one array; the cursor passes
        // them and the loop below reads them in place.
        const uint8_t* pins = q;
        q += uint64_t(MdlClothPinBytes) * h.pinCount;
        const std::vector<float> weights = Take<float>(&q, h.weightCount);
        const std::vector<uint16_t> pairs = Take<uint16_t>(&q, 2ull * h.constraintCount);
        const std::vector<float> rests = Take<float>(&q, h.constraintCount);
        const std::vector<uint16_t> reducedPairs = Take<uint16_t>(&q, 2ull * h.reducedConstraintCount);
        const std::vector<float> reducedRests = Take<float>(&q, h.reducedConstraintCount);
        const std::vector<uint16_t> reduced = Take<uint16_t>(&q, h.reducedIndexCount);
        // X is the number of vertices that the reduced mesh does not have. 100 vertices with 40 in
        // the reduced mesh give 60, hence 180 binding floats and 180 triangle indices. The min
        // keeps a larger reduced count from wrapping, and without a reduced level X is 0 and
        // nothing is read.
        const uint64_t X = (h.flags & MdlClothNoReduced) ? 0 : V - std::min<uint32_t>(h.reducedVertexCount, V);
        const std::vector<float> binding = Take<float>(&q, 3 * X);
        const std::vector<uint16_t> triangles = Take<uint16_t>(&q, 3 * X);
        const uint32_t flags = ((h.flags & MdlClothRendererFlag) ? uint32_t(GrClothDoubleSided) : 0u) | normalize |
                               ((h.flags & MdlClothAllBoneSets) ? uint32_t(GrClothSkinned) : 0u);
        HGrCloth c = HGrCloth::None;
        // Catches NaN and infinity along with zero. c then stays None and takes the same way out
        // as a cloth that the renderer refused.
        if (!std::isfinite(value) || value == 0)
            LogPrintfA(LogProblem, "Model %S: cloth %u has the cloth value %g", MdlShownName(NameOf(m)).c_str(),
                       unsigned(i), double(value));
        else
            c = GrClothCreate(h.texSetCount, V, vertices.data(), h.indexCount, indices.data(), L, sets.data(),
                              h.boneSetCount, sizes.data(), h.boneRefCount, refs.data(), flags);
        // Stored before the test, so b->cloths stays indexed by cloth record.
        b->cloths.push_back(c);
        if (c == HGrCloth::None) {
            LogPrintfA(LogProblem, "Model %S: cloth %u refused; left out", MdlShownName(NameOf(m)).c_str(),
                       unsigned(i));
            parts->LeaveOut();
            continue;
        }
        // Constraint set 0 belongs to the full mesh and set 1 to the reduced one, which is filled
        // only when the record has a reduced level.
        GrClothSetConstraints(c, 0, h.constraintCount, pairs.data(), rests.data());
        if (!(h.flags & MdlClothNoReduced)) {
            GrClothSetCoarseLod(c, h.reducedVertexCount, h.reducedIndexCount, reduced.data(), binding.data(),
                                triangles.data());
            GrClothSetConstraints(c, 1, h.reducedConstraintCount, reducedPairs.data(), reducedRests.data());
        }
        for (uint32_t k = 0; k < h.pinCount; ++k) {
            const uint8_t* pin = pins + uint64_t(MdlClothPinBytes) * k;
            // The first two words change places on the way: the word at offset 4 is passed before
            // the one at offset 0.
            GrClothAddCollider(c, At<uint32_t>(pin + 4), At<uint32_t>(pin),
                               {At<float>(pin + 8), At<float>(pin + 12), At<float>(pin + 16)},
                               {At<float>(pin + 20), At<float>(pin + 24), At<float>(pin + 28)}, At<float>(pin + 32));
        }
        // Weights go with one bone set per vertex. For other cloths they were read above just to
        // move the cursor.
        if ((h.flags & MdlClothAllBoneSets) && h.weightCount) GrClothSetSkinWeights(c, h.weightCount, weights.data());
        parts->Add(uintptr_t(c), h.material);
    }
}

// One lightning object per lightning record with its sources and targets (taken in order over
// all records) and its colour keys; a lightning the renderer refuses is left out (logged).
void Lightnings(ModelInstance* m, ModelBuilt* b, PartList* parts) {
    const ModelGeometry* g = m->geometry;
    // The block holds the 48-byte records, the 24-byte sources and the 16-byte targets one after
    // another. Where each part ends gives its count, so 72 bytes between the two offsets mean 3
    // sources.
    const uint8_t* sources = g->lightning.data() + g->lightningSources;
    const uint8_t* targets = g->lightning.data() + g->lightningTargets;
    b->lightningSources.assign((g->lightningTargets - g->lightningSources) / 24, kModelNoPart);
    b->lightningTargets.assign((g->lightning.size() - g->lightningTargets) / 16, kModelNoPart);
    uint32_t next = 0, nextTarget = 0;
    for (uint32_t i = 0; i < g->lightningCount; ++i) {
        const uint8_t* r = g->lightning.data() + 48ull * i;
        const uint32_t ns = At<uint32_t>(r + 40), nt = At<uint32_t>(r + 44);
        // first and firstTarget are this record's places in the index tables, which run on over
        // all lightnings. If the first record has 2 sources, the second one starts at 2.
        const uint32_t first = next, firstTarget = nextTarget;
        next += ns;
        nextTarget += nt;
        const float lifetime[2] = {At<float>(r + 8), At<float>(r + 12)};
        HGrLightning l = GrLightningCreate(b->rootBone, lifetime, At<float>(r + 16), At<uint32_t>(r + 20),
                                           At<float>(r + 24), At<float>(r + 28), At<float>(r + 32), At<float>(r + 36),
                                           (At<uint32_t>(r) & 0x4) ? uint32_t(GrLightningPhaseOffset) : 0u);
        b->lightnings.push_back(l);
        const uint8_t* s = sources;
        const uint8_t* t = targets;
        // The shared cursors move on before the refusal is tested, so a lightning that is left out
        // does not shift the sources and targets of the next. s and t keep this record's own
        // start.
        sources += 24ull * ns;
        targets += 16ull * nt;
        if (l == HGrLightning::None) {
            LogPrintfA(LogProblem, "Model %S: lightning %u refused by the renderer; left out",
                       MdlShownName(NameOf(m)).c_str(), unsigned(i));
            parts->LeaveOut();
            continue;
        }
        // Each source starts at the one point and each target at the other, as the records read
        // here supply no positions.
        const Vector3 left = {-100, 0, 0}, right = {100, 0, 0};
        // Sources and targets the lightning refuses (logged by it) keep no index.
        for (uint32_t k = 0; k < ns; ++k, s += 24) {
            const float spread[2] = {At<float>(s + 12), At<float>(s + 16)};
            b->lightningSources[first + k] = GrLightningAddSource(
                l, ModelLightningShape(At<uint32_t>(s + 4)), At<float>(s + 8), spread, &left, At<uint32_t>(s + 20));
        }
        for (uint32_t k = 0; k < nt; ++k, t += 16) {
            const float spread[2] = {At<float>(t + 8), At<float>(t + 12)};
            const uint32_t before = GrLightningFromHandle(l)->targets.Count();
            GrLightningAddTarget(l, ModelLightningShape(At<uint32_t>(t + 4)), spread, &right);
            // Whether a target was accepted shows in the growth of the list, and its index is then
            // the count from before the call. With two targets present, an accepted third gets
            // index 2; a refused one keeps kModelNoPart.
            if (GrLightningFromHandle(l)->targets.Count() > before) b->lightningTargets[firstTarget + k] = before;
        }
        const uint32_t material = At<uint32_t>(r + 4);
        uint32_t flags, row;
        MaterialColour(g, material, &flags, &row);
        std::vector<float> times;
        std::vector<Color32> colours;
        if ((flags & 0x1) && row && ColourKeys(m->animation->data, row, &times, &colours))
            GrLightningSetColorKeys(l, uint32_t(times.size()), times.data(), colours.data());
        parts->Add(uintptr_t(l), material);
    }
}

} // namespace

// Read access to the shared state for other code. It is null before the state is first made and
// again after ModelReleaseGeometryGraphics.
const ModelGeometryGraphics* ModelGeometryGraphicsOf(const ModelGeometry* g) {
    return static_cast<const ModelGeometryGraphics*>(g->graphicsState);
}

namespace {

void CloseLevels(ModelGeometryGraphics* gg) {
    // Levels that repeat the previous level's geoset hold the same handle: each closes once.
    const size_t G = gg->levels.size() / 3;
    // An entry is compared with the same geoset one and two levels up. With G = 2 and the handles
    // a b a c a c, entries 2, 4 and 5 are repeats, so a, b and c each close once.
    for (size_t i = 0; i < gg->levels.size(); ++i) {
        const HGrGeoset s = gg->levels[i];
        const bool repeat = i >= G && (gg->levels[i - G] == s || (i >= 2 * G && gg->levels[i - 2 * G] == s));
        if (s != HGrGeoset::None && !repeat) GrGeosetClose(s);
    }
    // An empty array is the sign that no levels exist, which ModelMakeLevelGeosets tests.
    gg->levels.clear();
}

} // namespace

// May be called before a build or after it: existing levels are kept, and a state object made here
// is picked up later by ModelBuildGraphics, which still runs Resolve if that has not been done.
bool ModelMakeLevelGeosets(ModelGeometry* g) {
    ModelGeometryGraphics* gg = GraphicsOf(g);
    if (!gg) {
        gg = new ModelGeometryGraphics();
        g->graphicsState = gg;
    }
    if (!gg->levels.empty()) return true;
    if (MakeLevels(g, gg)) return true;
    // Closes the geosets made before the refused one and leaves the state object in place with no
    // levels, so a later call tries again.
    CloseLevels(gg);
    return false;
}

// The counterpart of the first build for the shared part. It does nothing when no state exists,
// and the null at the end makes a second call harmless. Graphics models that use these geosets
// belong to the instances and are not touched.
void ModelReleaseGeometryGraphics(ModelGeometryData* g) {
    auto* gg = static_cast<ModelGeometryGraphics*>(g->graphicsState);
    if (!gg) return;
    CloseLevels(gg);
    delete gg;
    g->graphicsState = nullptr;
}

bool ModelSoundName(const ModelInstance* m, uint32_t index, std::wstring* out) {
    const std::vector<std::wstring>& names = m->animation->names;
    // On this path *out is left as it was, so callers must look at the result before using the
    // name.
    if (index >= names.size()) {
        LogPrintfA(LogProblem, "Model %S: sound name %u is not in its name list", MdlShownName(NameOf(m)).c_str(),
                   unsigned(index));
        return false;
    }
    // The instance's own name is passed along as the context for resolving the stored name.
    return MdlResolveName(names[index].c_str(), NameOf(m), out);
}

void ModelRunEvents(ModelInstance* m, const ModelAnimation* file, int64_t from, int64_t to, uint32_t creation) {
    // The range includes from and excludes to, so calls whose ranges touch run an event once: with
    // 0 to 100 followed by 100 to 200, an event at time 100 belongs to the second call.
    if (!file || from >= to) return;
    const ModelAnimationData& a = file->data;
    if (a.chunk.empty() || !a.eventPairCount) return;
    // All the 4-byte times come first and the 8-byte pairs of kind and index after them.
    const uint8_t* times = a.chunk.data() + a.eventPairOffset;
    const uint8_t* pairs = times + 4ull * a.eventPairCount;
    for (uint32_t i = 0; i < a.eventPairCount; ++i) {
        // Read as unsigned and widened to 64 bits, so that the times compare correctly with an
        // upper bound of 0x80000000.
        const int64_t t = At<uint32_t>(times + 4ull * i);
        if (t < from || t >= to) continue;
        if (At<uint32_t>(pairs + 8ull * i) != 0) continue; // only kind 0 (spawn a model) does anything
        // The index refers to the name list of file, while the name is resolved against the name
        // of m, which receives the child.
        const uint32_t index = At<uint32_t>(pairs + 8ull * i + 4);
        if (index >= file->modelNames.size()) {
            LogPrintfA(LogProblem, "Model %S: spawned model %u is not in its name list",
                       MdlShownName(NameOf(m)).c_str(), unsigned(index));
            continue;
        }
        if (s_spawnDepth >= kModelSpawnDepthLimit) {
            LogPrintfA(LogProblem, "Model %S: models spawned inside one another deeper than %u; stopped",
                       MdlShownName(NameOf(m)).c_str(), unsigned(kModelSpawnDepthLimit));
            continue;
        }
        std::wstring name;
        if (!MdlResolveName(file->modelNames[index].c_str(), NameOf(m), &name)) continue;
        // The count is raised just around the creation, because that is where nested spawns would
        // happen; both ways on from here have already lowered it again.
        ++s_spawnDepth;
        HModel child = ModelCreateAt(name.c_str(), {0, 0, 0});
        --s_spawnDepth;
        if (child == HModel::None) continue;
        ModelInstance* c = ModelFromHandle(child);
        // A child without a link location is not attached to m. A child spawned during the build
        // is linked without flags, one spawned later with kModelLinkRemoveWhenFinished.
        const uint32_t key = ModelGetLinkLocation(child);
        if (key) ModelLink(m, key, c, creation ? 0u : uint32_t(kModelLinkRemoveWhenFinished));
        // The handle from ModelCreateAt is given up here whether the child was linked or not; this
        // function keeps no hold on it.
        HandleClose(reinterpret_cast<HandleRecord*>(child));
    }
}

void ModelBuildGraphics(ModelInstance* m) {
    // A second build over existing graphics would overwrite the handle, so the old ones have to be
    // released first.
    ED_ASSERT(m->graphics == HGrModel::None, kSource, 100);
    ModelGeometry* g = m->geometry;
    ModelAnimation* anim = m->animation;
    const ModelAnimationData& a = anim->data;
    const uint32_t G = uint32_t(g->geosetRecords.size());
    // Without a drawable object, or without a sequence, there is nothing to build. Lights alone do
    // not count as drawable.
    if ((!G && !g->streakCount && !g->emitterCount && g->clothRecords.empty() && !g->lightningCount) ||
        a.sequences.empty()) {
        Placeholder(m);
        return;
    }
    m->flags |= kModelBuilt;
    // These flags are set before anything can fail, so each failure path below has to take them
    // back before it calls Placeholder.
    if ((a.flags & kModelAnimFlagAnimated) || (g->flags & kModelGeoFlagParticles) || g->lightCount ||
        !g->lightAnimRecords.empty() || !g->clothRecords.empty() || g->streakEndpointCount || a.texAnimCount)
        m->flags |= kModelAnimates;
    if (a.colorTrackCount) m->flags |= kModelAnimates | kModelColourAnimations;
    if (!g->binMaterials.empty()) m->flags |= kModelAnimates | kModelControllers;

    const uint32_t T = a.texAnimCount;
    ModelGeometryGraphics* gg = GraphicsOf(g);
    if (!gg) {
        gg = new ModelGeometryGraphics();
        g->graphicsState = gg;
    }
    // The state may exist without this step when ModelMakeLevelGeosets made it. Resolve has to run
    // before the parts are collected, because MaterialColour reads the rows it writes.
    if (!gg->resolved) {
        gg->textureWords.assign(g->textureNames.size(), 0);
        Resolve(g, anim, T);
        gg->resolved = true;
    }
    if (!ModelMakeLevelGeosets(g)) {
        LogPrintfA(LogProblem, "Model %S: the renderer refused a geoset", MdlShownName(NameOf(m)).c_str());
        ModelReleaseGeometryGraphics(g);
        m->flags &= ~(kModelBuilt | kModelAnimates | kModelColourAnimations | kModelControllers);
        Placeholder(m);
        return;
    }

    auto* b = new ModelBuilt();
    // Attached to the instance before it is filled, so that ModelReleaseGraphics can close
    // whatever was made if the build fails further down.
    m->built = b;
    // The root takes the number after the model's own bones: with 20 bones needed it is 20.
    // Effects with a negative bone number hang on it.
    b->rootBone = g->bonesNeeded;
    PartList list;
    list.index = &b->partIndex;
    // Geosets come first and are not left out, so part i is geoset i. ModelAttachHostMeshes relies
    // on that. The material is the 16-bit word that opens the geoset record.
    for (uint32_t i = 0; i < G; ++i)
        list.Add(uintptr_t(gg->levels[i]), At<uint16_t>(g->geosets.data() + g->geosetRecords[i].offset));
    b->geosetParts = G;
    // The start positions index partIndex, which counts refused objects too. With 5 geosets, 2
    // emitters and 1 cloth, the emitters start at 5, the cloths at 7 and the lightnings at 8, even
    // if an emitter was refused.
    b->emitterPart = G;
    Emitters(m, b, &list);
    b->clothPart = uint32_t(b->partIndex.size());
    Cloths(m, b, &list);
    b->lightningPart = uint32_t(b->partIndex.size());
    Lightnings(m, b, &list);
    b->streakPart = uint32_t(b->partIndex.size());
    Streaks(m, b, &list);
    // Counts the kept parts only, so it can be smaller than partIndex.size().
    b->parts = uint32_t(list.geometries.size());
    b->partMaterials = list.materials;
    if (!b->parts) {
        LogPrintfA(LogProblem, "Model %S: the renderer refused every part", MdlShownName(NameOf(m)).c_str());
        ModelReleaseGraphics(m);
        m->flags &= ~(kModelBuilt | kModelAnimates | kModelColourAnimations | kModelControllers);
        Placeholder(m);
        return;
    }
    const std::vector<uintptr_t>& geometries = list.geometries;
    const std::vector<uint32_t>& materialIndex = list.materials;

    // The opaque set's material of each part's slot; a slot without one (no material sets yet)
    // draws solid white.
    ModelBuildMaterials(m);
    const Color32 white = 0xFFFFFFFFu;
    std::vector<HGrMaterial> slots(g->MaterialCount(), HGrMaterial::None);
    std::vector<uint8_t> made(slots.size(), 0); // the stand-ins this build made and closes
    std::vector<HGrMaterial> materials;
    for (uint32_t index : materialIndex) {
        if (index >= slots.size()) index = 0; // the loader refuses these; never index past the table
        // A model with no material slots gets one here, so that index 0 has somewhere to point.
        if (slots.empty()) {
            slots.push_back(HGrMaterial::None);
            made.push_back(0);
        }
        if (slots[index] == HGrMaterial::None) {
            slots[index] = ModelSetMaterialOf(m, 0, index);
            if (slots[index] == HGrMaterial::None) {
                slots[index] = GrMaterialCreateSolid(&white, 0, 0);
                made[index] = 1;
            }
        }
        materials.push_back(slots[index]);
    }
    // Every part starts with the same colour, the instance's own, with its opacity in the alpha
    // byte.
    std::vector<Color32> colours(b->parts, ModelPartBaseColour(m));
    m->graphics = GrModelCreate(b->parts, geometries.data(), materials.data(), nullptr, colours.data());
    for (size_t i = 0; i < slots.size(); ++i)
        if (made[i] && slots[i] != HGrMaterial::None) GrMaterialClose(slots[i]);
    // The parts already exist at this point, so they are released along with the rest before the
    // cylinder takes their place.
    if (m->graphics == HGrModel::None) {
        LogPrintfA(LogProblem, "Model %S: the renderer refused the model", MdlShownName(NameOf(m)).c_str());
        ModelReleaseGraphics(m);
        m->flags &= ~(kModelBuilt | kModelAnimates | kModelColourAnimations | kModelControllers);
        Placeholder(m);
        return;
    }
    // The parts were created with set 0, the opaque one; any other opacity needs its materials
    // applied now.
    if (m->appliedOpacity != 255) ModelApplyMaterials(m);

    // Replaces the low three bits with 1 and keeps the others.
    m->detail = (m->detail & ~0x7u) | 0x1;
    if (m->flags & kModelReadyChecked) m->detail |= 0x20;
    GrModelSetTag(m->graphics, uint32_t(FileIdFromName(NameOf(m))) | (g->name.empty() ? 0xE0000000u : 0xF0000000u));

    if (g->flags & (kModelGeoFlagValueZero | kModelGeoFlagSpecialCoord)) {
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        // Hands out the slots after the T animations in the order that Resolve assumed. With T = 3
        // and both flags set, the identity is slot 3 and the projection slot 4; with the special
        // coordinate alone, the projection is slot 3.
        uint32_t slot = T;
        if (g->flags & kModelGeoFlagValueZero) {
            b->identitySlot = slot;
            GrModelSetTextureTransform(m->graphics, slot++);
        }
        if (g->flags & kModelGeoFlagSpecialCoord) {
            b->projectionSlot = slot;
            // The identity loaded above is still unchanged on top of the stack, so the projection
            // starts from it. The push and pop keep the caller's texture transform intact.
            GrTransTranslate(GrStackTexture, {0.5f, 0.5f, 0});
            const float s[3] = {0.5f, -0.5f, 1};
            GrTransScale3(GrStackTexture, s);
            GrModelSetTextureTransform(m->graphics, slot);
        }
        GrTransPop(GrStackTexture, 1);
    }
    // Bone 0 and the root get the identity up front for geometry that carries this flag.
    if (g->flags & kModelGeoFlagNoBone) {
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        GrModelSetTransform(m->graphics, 0);
        GrModelSetTransform(m->graphics, b->rootBone);
        GrTransPop(GrStackObject, 1);
    }
    // Lights and sounds come after the last point of failure, so an instance that ends as a
    // placeholder starts neither.
    Lights(m, b);
    AmbientSounds(m);
    ModelRebuildOverlay(m);
    // Children that were linked before this build could not use the parent's mesh yet; they get it
    // now that m->graphics exists.
    for (ModelLinkRecord& link : m->links)
        if (link.children)
            for (ModelInstance* child : *link.children) ModelAttachHostMeshes(m, child, 1);
    // Only the last time is tested, which relies on the times being in ascending order. The range
    // passed on holds just the time 0x7FFFFFFF, so events with ordinary times are not run here.
    if (a.eventPairCount && !a.chunk.empty() &&
        At<uint32_t>(a.chunk.data() + a.eventPairOffset + 4ull * (a.eventPairCount - 1)) == 0x7FFFFFFFu)
        ModelRunEvents(m, anim, 0x7FFFFFFF, 0x80000000ll, 1);
}

// Shapes above 2 become 0, so a stored 3 gives shape 0.
uint32_t ModelLightningShape(uint32_t shape) {
    return shape <= 2 ? shape : 0;
}

Color32 ModelPartBaseColour(const ModelInstance* m) {
    uint32_t rgb[3];
    for (int k = 0; k < 3; ++k) {
        // Values are cut off, not rounded, and limited to 255: 0.5 gives 127.5 and so 127, and 2.0
        // gives 255. With opacity 255, the properties 1, 0.5 and 0 make 0xFFFF7F00.
        const float v = m->properties[3][k] * 255.0f;
        rgb[k] = v >= 255.0f ? 255u : v > 0 ? uint32_t(v) : 0u; // NaN and negatives give 0
    }
    return uint32_t(m->appliedOpacity) << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

// Gives the child's mesh-shaped particle sources the parent's geosets to emit from, or takes them
// away when attach is 0. It does nothing for a child without clouds or a parent without geosets.
void ModelAttachHostMeshes(ModelInstance* parent, ModelInstance* child, uint32_t attach) {
    const ModelBuilt* b = child->built;
    const ModelGeometry* pg = parent->geometry;
    if (!b || b->clouds.empty() || !pg || pg->geosetRecords.empty()) return;
    // Lists all the geoset parts of the parent, which are the first parts of its graphics model: 3
    // geosets give 0, 1, 2.
    std::vector<uint32_t> parts(pg->geosetRecords.size());
    for (uint32_t i = 0; i < parts.size(); ++i) parts[i] = i;
    const ModelGeometry* g = child->geometry;
    for (uint32_t k = 0; k < g->layerEmitter.size(); ++k) {
        const uint8_t* l = g->emitterBlock.data() + g->firstLayer + 80ull * k;
        // Shape 2 is the stored number, before the mapping in Emitters. Layers whose cloud was
        // refused are passed over, as are those without a source.
        if (At<uint32_t>(l + 20) != 2 || g->layerEmitter[k] >= b->clouds.size() ||
            b->clouds[g->layerEmitter[k]] == HGrCloud::None)
            continue;
        if (k < b->layerSources.size() && b->layerSources[k] != 0xFFFFFFFFu)
            GrCloudSetEmitterMesh(b->clouds[g->layerEmitter[k]], b->layerSources[k],
                                  attach ? parent->graphics : HGrModel::None, uint32_t(parts.size()), parts.data());
    }
}

void ModelReleaseGraphics(ModelInstance* m) {
    // The graphics models go before the streaks, clouds, cloths and lightnings they were created
    // from.
    if (m->graphics != HGrModel::None) GrModelClose(m->graphics);
    if (m->overlayGraphics != HGrModel::None) GrModelClose(m->overlayGraphics);
    // With the handles back at None the instance can be built again, and a second release finds
    // nothing to close.
    m->graphics = m->overlayGraphics = HGrModel::None;
    if (ModelBuilt* b = m->built) {
        for (HGrStreak s : b->streaks)
            if (s != HGrStreak::None) GrStreakClose(s);
        for (HGrCloud c : b->clouds)
            if (c != HGrCloud::None) GrCloudClose(c);
        for (HGrCloth c : b->cloths)
            if (c != HGrCloth::None) GrClothClose(c);
        for (HGrLightning l : b->lightnings)
            if (l != HGrLightning::None) GrLightningClose(l);
        for (HGrLight l : b->lights)
            if (l != HGrLight::None) GrLightClose(l);
        delete b;
        m->built = nullptr;
    }
    // Outside the block above, so sounds are closed even when m->built is null. The shared level
    // geosets stay, as they belong to the geometry and not to the instance.
    for (ModelSound& s : m->ambientSounds) HandleClose(s.handle);
    m->ambientSounds.Truncate(0);
}
