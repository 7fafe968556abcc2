// The per-frame update of model instances.
#include "Engine/Model/MdlFrame.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTrack.h"
#include "Engine/Snd/SndSound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Log reports and assertions pass this name to say where they come from. The assertions add a
// fixed number of their own (100, 101, 300, 400), while the bone scale report adds the source
// line.
const char kSource[] = "MdlFrame";

// The stack starts with one entry and ModelViewPop asserts that one remains, so back() has
// something to return before the first push. Entries live in a vector: a reference obtained from
// ModelView() may dangle after a push.
std::vector<ModelViewEntry>& Views() {
    static std::vector<ModelViewEntry> views(1);
    return views;
}

// Copies the bytes out because the packed records put values at odd offsets, such as the float at
// byte 13 of a cloth record or the fields of the 18-byte sound bodies. Nothing is bounds-checked
// here, so the caller must know that the value lies inside its block.
template <class T>
T At(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The pointer belongs to the animation's own string, so use it at once and do not keep it beyond
// the animation.
const wchar_t* NameOf(const ModelInstance* m) { return m->animation ? m->animation->name.c_str() : L""; }

// The transform slots of a graphics model (bones that no part uses have none).
uint32_t SlotCount(HGrModel g) { return g == HGrModel::None ? 0 : GrCombinerSlotCount(&GrModelFromHandle(g)->combiner); }

// The model clock of the last pose that drew an instance not yet shown in full (waiting for
// its textures or fading in).
bool s_unsettledSeen = false;
// Means something only once s_unsettledSeen is set; a clock value of 0 could not serve as the mark
// for "none yet".
uint32_t s_unsettledAt = 0;

// Nothing resets the note. It goes stale by itself when the model clock moves on, because
// ModelAllShown compares the stored time with the current one.
void NoteUnsettled() {
    s_unsettledSeen = true;
    s_unsettledAt = ModelClock();
}

// Converts seconds to model time at 100000 units a second, so 0.016 s gives 1600. The negated test
// sends NaN to 0 along with zero and negative times. The cap at 20000 s gives 2000000000, which
// still fits an int32_t, where a larger product could overflow the conversion.
int32_t ToUnits(float seconds) {
    if (!(seconds > 0)) return 0;
    return seconds >= 20000.0f ? 2000000000 : int32_t(seconds * 100000.0f);
}

// ---- Events passed by the current sequence -------------------------------------------------

struct FireContext {
    // Carries the instance through the untyped context pointer of the sequence callback. It lives
    // on ModelPose's stack, so it is good only for the duration of the ModelAdvanceSequences call.
    ModelInstance* model;
};

// Builds the placement without the instance's scale (1 is passed). For an instance without
// kModelOriented the 3x3 part is overwritten with the identity and the fourth column stays as the
// placement filled it, so such an instance is moved but not turned.
void PlaceRotation(const ModelInstance* m, float rows[3][4]) {
    ModelPlacementMatrix(m->position, m->forward, m->up, 1.0f, rows);
    if (!(m->flags & kModelOriented)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) rows[r][c] = r == c ? 1.0f : 0.0f;
    }
}

// The fourth column is added, so this is for points and not for directions. With an identity
// rotation and a fourth column of (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
Vector3 Through(const float r[3][4], const Vector3& v) {
    return {r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z + r[0][3], r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z + r[1][3],
            r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z + r[2][3]};
}

// Starts the sounds of sequence r whose time falls in the window from (included) to to (excluded).
// The chunk holds soundCount sequence numbers of 4 bytes, followed by as many 18-byte bodies:
// time, sound number, a float handed to the player, and a position in three 16-bit integers.
void SequenceSounds(ModelInstance* m, const ModelSequenceRec* r, int32_t from, int32_t to) {
    if (m->flags & kModelNoSounds) return;
    const ModelAnimationData& a = m->animation->data;
    if (a.chunk.empty() || !a.soundCount) return;
    const uint32_t number = uint32_t(r - a.sequences.data());
    if (number >= a.sequences.size()) return; // a sequence of an animation file: its sounds are not here
    const uint8_t* numbers = a.chunk.data() + a.soundOffset;
    const uint8_t* bodies = numbers + 4ull * a.soundCount;
    // Sound times count from the start of their sequence, so the window is shifted to match. With
    // start 1000 and a window of 1500 to 1600, a sound at 500 plays now and one at 600 waits for
    // the next window, so consecutive windows play it once. The 64-bit difference cannot overflow.
    const int64_t lo = int64_t(from) - r->start, hi = int64_t(to) - r->start;
    float rows[3][4];
    bool placed = false;
    for (uint32_t i = 0; i < a.soundCount; ++i) {
        if (At<uint32_t>(numbers + 4ull * i) != number) continue;
        const uint8_t* b = bodies + 18ull * i;
        const int64_t order = At<uint32_t>(b);
        if (order < lo || order >= hi) continue;
        std::wstring name;
        if (!ModelSoundName(m, At<uint32_t>(b + 4), &name)) continue;
        // The placement is worked out at the first sound that really plays and shared by the rest,
        // as many windows pass no sound at all.
        if (!placed) {
            PlaceRotation(m, rows);
            placed = true;
        }
        const Vector3 local = {float(At<int16_t>(b + 12)), float(At<int16_t>(b + 14)), float(At<int16_t>(b + 16))};
        // The two flag words differ in a single bit, 8192, which is added for instances with
        // kModelQuietSequenceSounds.
        const uint32_t flags = (m->flags & kModelQuietSequenceSounds) ? 10241 : 2049;
        HSound s = SndPlay3d(name.c_str(), flags, Through(rows, local), At<float>(b + 8));
        if (s == HSound::None) continue;
        // A new sound has to be given the arguments gathered so far; ModelSetSoundArgument
        // forwards later changes to the sounds already in the lists.
        for (const ModelSoundArgument& arg : m->soundArguments) SndSetScriptArgs(s, arg.key, arg.value);
        // The position is kept in the model's own space, not the world's, so that UpdateSounds can
        // place the sound again when the instance moves. The flag makes the next ModelPose call do
        // so.
        m->eventSounds.Add({s, local});
        m->flags |= kModelSoundsFollow;
    }
}

// Callback for ModelAdvanceSequences, run for a stretch of time passed in sequence r. The sounds
// come from the instance's own animation, while the events come from whichever file holds the
// record.
void Fire(void* context, const ModelSequenceRec* r, int32_t from, int32_t to) {
    ModelInstance* m = static_cast<FireContext*>(context)->model;
    SequenceSounds(m, r, from, to);
    ModelRunEvents(m, ModelSequenceFile(m, r), from, to, 0);
}

// Moves the playing sounds along with the instance and drops those that no longer take a position.
// The flag is cleared first and set again by the sounds that remain, so once both lists are empty
// ModelPose stops calling this.
void UpdateSounds(ModelInstance* m) {
    m->flags &= ~kModelSoundsFollow;
    float rows[3][4];
    PlaceRotation(m, rows);
    Array<ModelSound>* lists[2] = {&m->eventSounds, &m->ambientSounds};
    for (Array<ModelSound>* list : lists) {
        for (uint32_t i = 0; i < list->Count();) {
            ModelSound& s = (*list)[i];
            if (!SndSetPosition(s.handle, Through(rows, s.position))) {
                HandleClose(s.handle);
                // The last sound moves into the freed place, so the index must stay where it is or
                // that sound would be skipped in this pass.
                list->RemoveAtSwap(i);
                continue;
            }
            m->flags |= kModelSoundsFollow;
            ++i;
        }
    }
    if (m->ambientSounds.Count()) m->flags |= kModelSoundsFollow;
}

// ---- Skeleton -------------------------------------------------------------------------------

struct BoneKeys {
    // Translation, rotation and scale tracks of one bone. The tracks point into the animation's
    // chunk and own nothing, so they must not outlive it.
    ModelTrack t, r, s;
};

// Finds the three tracks by walking the packed block: three 16-bit counts, then for each track its
// times followed by its values. A translation or scale key takes 16 bytes with its time, a
// rotation key 20. With 2 translation keys and 1 rotation key the tracks start at bytes 6, 38 and
// 58. The bone index must be within the file's bones.
BoneKeys KeysOf(const ModelAnimation* file, uint32_t j) {
    BoneKeys k;
    const ModelAnimationData& d = file->data;
    const uint8_t* p = d.chunk.data() + d.bones[j].keyOffset;
    const uint16_t nt = At<uint16_t>(p), nr = At<uint16_t>(p + 2), ns = At<uint16_t>(p + 4);
    p += 6;
    k.t = {nt, reinterpret_cast<const int32_t*>(p), p + 4ull * nt};
    p += 16ull * nt;
    k.r = {nr, reinterpret_cast<const int32_t*>(p), p + 4ull * nr};
    p += 20ull * nr;
    k.s = {ns, reinterpret_cast<const int32_t*>(p), p + 4ull * ns};
    return k;
}

// Applies bone j of file a at time ta, blended with file b's bone at tb by g (b may be null).
void BoneTransform(const ModelAnimation* a, int32_t ta, const ModelAnimation* b, int32_t tb, float g, uint32_t j,
                   uint32_t flags) {
    const ModelBoneRec& bone = a->data.bones[j];
    const BoneKeys ka = KeysOf(a, j);
    BoneKeys kb;
    if (b) kb = KeysOf(b, j);
    // The bone turns about its pivot, so the translation starts there. Skeleton takes the pivot
    // away again at the end, which brings the vertices from model space to the pivot before they
    // are turned.
    float pos[3] = {bone.pivot[0], bone.pivot[1], bone.pivot[2]}, v[3];
    // The weights apply to the offsets from the pivot and not to the pivot itself. With g = 0.25,
    // an offset of 4 in a and 8 in b gives 0.75 * 4 + 0.25 * 8 = 5. A file without translation
    // keys adds nothing, which blends like an offset of zero.
    if (ModelSampleFloats(ka.t, 3, ta, v))
        for (int i = 0; i < 3; ++i) pos[i] += (b ? 1 - g : 1) * v[i];
    if (b && ModelSampleFloats(kb.t, 3, tb, v))
        for (int i = 0; i < 3; ++i) pos[i] += g * v[i];
    // Both start as the identity, so that when only one file has rotation keys the blend runs
    // between its rotation and none. This counts on a failed sample leaving its output alone.
    float qa[4] = {0, 0, 0, 1}, qb[4] = {0, 0, 0, 1}, q[4];
    const bool ra = ModelSampleQuaternion(ka.r, ta, qa);
    const bool rb = b && ModelSampleQuaternion(kb.r, tb, qb);
    if (ra || rb) {
        if (b)
            ModelNlerp(qa, qb, g, q);
        else
            std::memcpy(q, qa, sizeof q);
        float rows[3][4];
        ModelQuaternionRows(q, pos, rows);
        GrTransMultiply(GrStackObject, rows);
    } else {
        // Without rotation keys a plain translation does the same as the full matrix product.
        GrTransTranslate(GrStackObject, {pos[0], pos[1], pos[2]});
    }
    // Bones with either of the top two bits face the camera. The rotation gathered so far, that of
    // the parents included, is taken off first, so the view's rotation is the only one left.
    // 0x80000000 wins when both bits are set and turns the bone about the vertical axis only. The
    // view matrices have a zero fourth column, so the bone stays in place.
    if (flags & 0xC0000000u) {
        GrTransRemoveComponents(GrStackObject, GrMatrixRemoveRotation);
        const ModelViewEntry& view = ModelView();
        GrTransMultiply(GrStackObject, (flags & 0x80000000u) ? view.upright : view.full);
    }
    float sa[3] = {1, 1, 1}, sb[3] = {1, 1, 1}, sc[3];
    const bool ha = ModelSampleFloats(ka.s, 3, ta, sa);
    const bool hb = b && ModelSampleFloats(kb.s, 3, tb, sb);
    if (ha || hb) {
        bool usable = true;
        for (int i = 0; i < 3; ++i) {
            // A file without scale keys counts as scale 1 in the blend: with g = 0.25, 1 in a and
            // 2 in b give 1.25.
            sc[i] = b ? (1 - g) * sa[i] + g * sb[i] : sa[i];
            usable = usable && sc[i] > 0.0f && sc[i] < 1.0e6f;
        }
        // Scale keys come from the model file; the renderer takes only positive, finite scales.
        // A key that shrinks a bone to nothing (or turns it inside out) is logged and the bone
        // drawn at a scale it can take.
        if (!usable) {
            LogReport(LogProblem, kSource, __LINE__, "Model: a bone scale key (%g, %g, %g) is not a positive scale",
                      double(sc[0]), double(sc[1]), double(sc[2]));
            // Written so that NaN fails the first test and becomes 0.0001, as do zero and negative
            // values; 3000000 becomes 1000000. Components already in range keep their value.
            for (float& v : sc) v = v > 0.0f ? (v < 1.0e6f ? v : 1.0e6f) : 1.0e-4f;
        }
        GrTransScale3(GrStackObject, sc);
    }
}

// Places link location index and whatever hangs on it: children, particle sources and streak
// directions. Skeleton must call it while the bone's transform is on top of the stack and before
// the pivot is taken away, because the link's coordinates are measured from the pivot.
void LinkLocation(ModelInstance* m, uint32_t index) {
    if (index >= m->links.Count()) return;
    const MdlLinkLocation l = ModelAnimationLink(m->animation, index);
    ModelLinkRecord& rec = m->links[index];
    Vector3 p = {l.x, l.y, l.z};
    const Vector3 local = p;
    // The 0 takes the point out through the transform on top of the stack. Streaks and Lightnings
    // pass 1 in the same place to go the other way, from the world into a slot's space.
    GrTransTransformPoints(GrStackObject, 0, 1, &p);
    if (rec.children)
        for (ModelInstance* child : *rec.children) {
            // A child placed apart gets a position and two axes of its own, and is marked changed
            // so that its own rendering picks them up; Children passes over it. An attached child
            // instead has its transform slot 0 set to the link's frame, which is what Children
            // later loads as the starting point of its pose.
            if (child->flags & kModelPlacedApart) {
                Vector3 f = {0, 1, 0}, u = {0, 0, -1};
                GrTransTransformVectors(GrStackObject, 0, 1, &f);
                GrTransTransformVectors(GrStackObject, 0, 1, &u);
                child->position = p;
                child->forward = f;
                child->up = u;
                child->flags |= kModelOriented | kModelChanged;
            } else {
                if (child->graphics != HGrModel::None) {
                    GrTransPush(GrStackObject);
                    GrTransTranslate(GrStackObject, local);
                    GrModelSetTransform(child->graphics, 0);
                    GrTransPop(GrStackObject, 1);
                }
                // Attached children get their position too, since the detail level is chosen from
                // the distance between it and the camera.
                child->position = p;
            }
        }
    // Streak endpoints that start at this link location take its rotation for their directions.
    if (ModelBuilt* b = m->built) {
        const ModelGeometry* g = m->geometry;
        // Particle sources on this link location take its frame, in the space of the transform
        // slot their cloud is drawn with (the cloud's particles live there).
        const uint32_t slots = SlotCount(m->graphics);
        // The 80-byte layer records name their link location at byte 16. A layer without a cloud,
        // or whose source is 0xFFFFFFFF, has nothing to place.
        for (uint32_t k = 0; k < g->layerCount && k < g->layerEmitter.size(); ++k) {
            const uint8_t* l = g->emitterBlock.data() + g->firstLayer + 80ull * k;
            const uint32_t e = g->layerEmitter[k];
            if (At<uint32_t>(l + 16) != index || e >= b->clouds.size() || b->clouds[e] == HGrCloud::None ||
                k >= b->layerSources.size() || b->layerSources[k] == 0xFFFFFFFFu)
                continue;
            GrTransPush(GrStackObject);
            GrTransTranslate(GrStackObject, local);
            // The slot's transform is loaded above the link's frame, then popped with its inverse
            // applied to the entry below, which leaves the link's frame relative to the slot. The
            // inner push is used up by that pop, so the single pop at the end balances the stack.
            if (b->cloudSlots[e] < slots) {
                GrTransPush(GrStackObject);
                GrModelLoadTransform(m->graphics, b->cloudSlots[e]);
                GrTransPopApplyInverse(GrStackObject);
            }
            GrCloudSetEmitterTransform(b->clouds[e], b->layerSources[k]);
            GrTransPop(GrStackObject, 1);
        }
        for (uint32_t e = 0; e < b->endpoints.size(); ++e) {
            const uint8_t* r = g->streaks.data() + g->streakEndpoints + 84ull * e;
            // Only the endpoint's first link location (byte 12) sets the directions; the second
            // one, at byte 16, gives just a position.
            if (At<uint32_t>(r + 12) != index) continue;
            Vector3 v[2] = {{At<float>(r + 44), At<float>(r + 48), At<float>(r + 52)},
                            {At<float>(r + 56), At<float>(r + 60), At<float>(r + 64)}};
            GrTransTransformVectors(GrStackObject, 0, 2, v);
            // Kept in world space for Streaks, which runs later in the same pose and brings the
            // directions into the space of the streak's slot.
            float* d = b->endpoints[e].directions;
            d[0] = v[0].x, d[1] = v[0].y, d[2] = v[0].z, d[3] = v[1].x, d[4] = v[1].y, d[5] = v[1].z;
        }
    }
    // Streaks and Lightnings read this world position, so they depend on the skeleton having been
    // posed first.
    rec.position = p;
    rec.key = l.key;
    // The stored direction is the link's own y axis carried into the world, the same axis that
    // children placed apart take as their forward.
    Vector3 d = {0, 1, 0};
    GrTransTransformVectors(GrStackObject, 0, 1, &d);
    rec.direction = d;
}

// Poses the bones in one pass over a flattened tree: the low byte of a bone's flags says how far
// to climb back from the bone before it. Deformers, transform slots, link locations and lights
// have no bone index to look up by; running counters pair them with the bones, so the order of the
// bones decides which is which. w is the weight of the blend source, and 0 means no blending.
void Skeleton(ModelInstance* m, float w) {
    const ModelAnimation* own = m->animation;
    const ModelAnimation* file = ModelSequenceFile(m, m->current.record);
    const ModelAnimation* source = w != 0 ? ModelSequenceFile(m, m->blendSource.record) : nullptr;
    const uint32_t count = uint32_t(own->data.bones.size());
    // The skeleton's shape comes from the instance's own animation but the keys may come from
    // another file, which must therefore have at least as many bones. Otherwise nothing is touched
    // and the last pose stays.
    if (!file || file->data.bones.size() < count || file->data.chunk.empty()) {
        LogPrintfA(LogProblem, "Model %S: the sequence's animation cannot pose the skeleton",
                   MdlShownName(NameOf(m)).c_str());
        return;
    }
    // An unusable blend source costs only the blending; the current sequence still poses the
    // bones.
    if (source && (source->data.bones.size() < count || source->data.chunk.empty())) source = nullptr;
    // A child is posed with its parent's entries already on the stack, so the walk must climb no
    // further than this mark and must return to it at the end, also after a break.
    const uint32_t startMarks = GrTransGetMarkCount(GrStackObject);
    const uint32_t deformers = ModelDeformerCount(m);
    const ModelDeformerSlot* slots = ModelDeformers(m);
    // Running positions in the deformer, slot, link location and light lists, carried from bone to
    // bone.
    uint32_t d = 0, slot = 0, link = 0, light = 0;
    const ModelBuilt* built = m->built;
    const uint32_t slotCount = SlotCount(m->graphics);
    const uint32_t overlaySlots = SlotCount(m->overlayGraphics);
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t flags = own->data.bones[j].flags;
        const uint32_t climb = flags & 0xFF;
        // A hierarchy deeper than the transform stack, or one climbing above its root, is the
        // file's fault: the rest of the skeleton keeps its last pose.
        const uint32_t marks = GrTransGetMarkCount(GrStackObject);
        if (marks + 1 >= GrTransMarkLimit || climb > marks + 1 - startMarks ||
            GrTransGetTopIndex(GrStackObject) + 6 >= GrTransEntryCount) {
            LogPrintfA(LogProblem, "Model %S: bone %u lies outside the transform stack", MdlShownName(NameOf(m)).c_str(),
                       unsigned(j));
            break;
        }
        GrTransRestore(GrStackObject, climb);
        while (d < deformers && slots[d].bone < j) ++d;
        // The deformer slots must be sorted by bone, since the cursor only moves forward. For a
        // bone with deformers, each usable one takes the part of the blend source, with its own
        // time and weight.
        if (d < deformers && slots[d].bone == j) {
            for (; d < deformers && slots[d].bone == j; ++d) {
                const ModelAnimation* df = ModelSequenceFile(m, slots[d].record);
                if (df && df->data.bones.size() > j && !df->data.chunk.empty())
                    BoneTransform(file, m->current.time, df, slots[d].time, slots[d].weight, j, flags);
            }
        } else if (source) {
            BoneTransform(file, m->current.time, source, m->blendSource.time, w, j, flags);
        } else {
            BoneTransform(file, m->current.time, nullptr, 0, 0, j, flags);
        }
        // A bone with this flag carries the next light. Record type 1 is placed by a direction,
        // the other types by a point. The counter moves on even when the light has no handle,
        // otherwise later bones would move the wrong lights.
        if ((flags & 0x4000000u) && built && light < built->lights.size()) {
            const uint8_t* r = m->geometry->lights.data() + 28ull * light;
            Vector3 v = {At<float>(r + 16), At<float>(r + 20), At<float>(r + 24)};
            HGrLight l = built->lights[light++];
            if (l != HGrLight::None) {
                if (r[0] == 1) {
                    GrTransTransformVectors(GrStackObject, 0, 1, &v);
                    GrLightSetDirection(l, &v, 0);
                } else {
                    GrTransTransformPoints(GrStackObject, 0, 1, &v);
                    GrLightSetPosition(l, &v, 0);
                }
            }
        }
        // Bits 8 to 12 hold the number of link locations on this bone, numbered on from those of
        // earlier bones. With flags 0x300 and two link locations already passed, this places
        // numbers 2, 3 and 4.
        for (uint32_t k = (flags >> 8) & 0x1F; k; --k) LinkLocation(m, link++);
        const ModelBoneRec& bone = own->data.bones[j];
        // Undoes the pivot that BoneTransform started from. It has to follow the lights and link
        // locations, whose coordinates are relative to the pivot, and precede the slots, whose
        // vertices are in model space.
        GrTransTranslate(GrStackObject, {-bone.pivot[0], -bone.pivot[1], -bone.pivot[2]});
        // A bone with this flag has no transform slot and does not use up a number, so slots and
        // bones can differ. If bone 1 of three is flagged, bone 2 fills slot 1.
        if (!(flags & 0x10000000u)) {
            if (slot < slotCount) GrModelSetTransform(m->graphics, slot);
            if ((m->flags & kModelOverlay) && slot < overlaySlots) GrModelSetTransform(m->overlayGraphics, slot);
            ++slot;
        }
    }
    const uint32_t marks = GrTransGetMarkCount(GrStackObject);
    // Takes off what the walk left, so that the caller finds its own transform on top again.
    if (marks > startMarks) GrTransPop(GrStackObject, marks - startMarks);
}

// Builds one texture transform per animation and stores it in the slot of the same number. The
// chunk holds 20-byte headers first and then the key blocks, which vary in length and so can only
// be reached by walking them in order.
void TextureAnimations(ModelInstance* m, float w) {
    const ModelAnimationData& a = m->animation->data;
    if (!a.texAnimCount || a.chunk.empty()) return;
    const uint8_t* heads = a.chunk.data() + a.texAnimOffset;
    const uint8_t* keys = heads + 20ull * a.texAnimCount;
    // Stored animations blend with the blend source only at full weight (an integer test).
    const bool blended = int32_t(w) != 0 && m->blendSource.record;
    GrTransPush(GrStackTexture);
    for (uint32_t t = 0; t < a.texAnimCount; ++t) {
        const uint8_t* h = heads + 20ull * t;
        const uint16_t nt = At<uint16_t>(keys), ns = At<uint16_t>(keys + 2);
        const ModelTrack tt = {nt, reinterpret_cast<const int32_t*>(keys + 4), keys + 4 + 4ull * nt};
        const uint8_t* sk = keys + 4 + 16ull * nt;
        const ModelTrack ts = {ns, reinterpret_cast<const int32_t*>(sk), sk + 4ull * ns};
        // The next block begins where this one ends: with 2 translation keys and 1 scale key it is
        // 4 + 32 + 16 = 52 bytes long.
        keys = sk + 16ull * ns;
        const uint32_t flags = At<uint32_t>(h + 12);
        int32_t time = blended ? m->blendSource.time : m->current.time;
        // With this flag the animation ignores the sequence and loops on the model clock over the
        // longer of its two tracks. With spans of 400 and 1000 and a clock of 2300 the time is
        // 300. A span of 0 gives time 0, which also keeps the remainder from dividing by zero.
        if (flags & 0x8000000u) {
            const int32_t span = std::max(ModelTrackSpan(tt), ModelTrackSpan(ts));
            time = span > 0 ? int32_t(ModelClock() % uint32_t(span)) : 0;
        }
        // Each animation starts afresh, otherwise it would be stacked on the one before. The push
        // and pop around the loop keep the caller's texture transform.
        GrTransLoadIdentity(GrStackTexture);
        float v[3] = {0, 0, 0}, s[3] = {1, 1, 1};
        ModelSampleFloats(tt, 3, time, v);
        GrTransTranslate(GrStackTexture, {At<float>(h) + v[0], At<float>(h + 4) + v[1], At<float>(h + 8) + v[2]});
        if (ModelSampleFloats(ts, 3, time, s)) GrTransScale3(GrStackTexture, s);
        // Coming after the scale, this makes the texture's middle the fixed point of the scaling:
        // coordinate (0.5, 0.5) lands on the header's offset plus the sampled one, whatever the
        // scale is.
        GrTransTranslate(GrStackTexture, {-0.5f, -0.5f, 0});
        // Here the centring is taken back and the coordinates are halved with the second one
        // turned over, so (1, 1) becomes (0.5, -0.5) before the track's scale and offset.
        // Coordinates running from -1 to 1 thus span a width of 1.
        if (flags & 0x20000000u) {
            GrTransTranslate(GrStackTexture, {0.5f, 0.5f, 0});
            const float p[3] = {0.5f, -0.5f, 1};
            GrTransScale3(GrStackTexture, p);
        }
        GrModelSetTextureTransform(m->graphics, t);
    }
    GrTransPop(GrStackTexture, 1);
}

// Colours of the parts from their materials' colour tracks, or the base colour on refresh:
// geosets, then emitters and lightning whose clouds and bolts do not colour themselves (load
// flag 0x1), and cloth. Streak ribbons take their colours from their endpoints.
void ColourAnimations(ModelInstance* m) {
    if (!(m->flags & (kModelColourAnimations | kModelColoursRefresh)) || !m->built) return;
    // Read before the flag is cleared, because a refresh is owed once. It is used up even when
    // kModelPartCountColours then ends the work without setting any colour.
    const bool refresh = (m->flags & kModelColoursRefresh) != 0;
    m->flags &= ~kModelColoursRefresh;
    if (m->flags & kModelPartCountColours) return;
    const ModelBuilt* b = m->built;
    const ModelGeometry* g = m->geometry;
    const ModelAnimation* file = ModelSequenceFile(m, m->current.record);
    const Color32 base = ModelPartBaseColour(m);
    // Sets the colour of one part. Material numbers run through two tables, the texture groups
    // first and the binary materials after them: with 5 texture groups, material 7 is binary
    // material 2. A number beyond both tables leaves row 0, that is, no colour track.
    auto colour = [&](uint32_t numbered, uint32_t material, bool geoset) {
        const uint32_t part = ModelBuiltPart(b, numbered);
        if (part == kModelNoPart) return;
        uint32_t row = 0, flags = 0;
        if (material < g->texGroups.size()) {
            const ModelTexGroup& t = g->texGroups[material];
            // A geoset whose texture group has a nonzero shaderKind is treated as having no colour
            // track.
            if (!geoset || t.shaderKind == 0) row = t.colorRow;
            flags = t.loadFlags;
        } else if (material - g->texGroups.size() < g->binMaterials.size()) {
            const ModelBinMaterial& bm = g->binMaterials[material - g->texGroups.size()];
            row = bm.zero;
            flags = bm.loadFlags;
        }
        Color32 c = base;
        if (row) {
            // White and opaque if there is no track to sample, so the part still gets the
            // instance's opacity.
            uint8_t v[4] = {255, 255, 255, 255};
            if (file && file->data.colorTrackCount) {
                const ModelTrack t = ModelTrackRow(file->data, kModelTracksColor, row);
                // Load flag 0x4 ties the track to the sequence; without it the track loops over
                // its own span on the model clock.
                const int32_t span = ModelTrackSpan(t);
                const int32_t time =
                    (flags & 0x4) ? m->current.time : (span > 0 ? int32_t(ModelClock() % uint32_t(span)) : 0);
                ModelSampleBytes(t, 4, time, v);
            }
            // The sampled alpha is scaled by the instance's applied opacity: 128 with an opacity
            // of 200 gives 25600 / 255 = 100.
            const uint32_t alpha = v[3] * m->appliedOpacity / 255;
            // The result is packed as alpha, then bytes 0, 1 and 2 of the key from high to low.
            c = alpha << 24 | uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | v[2];
        } else if (!refresh) {
            // A part without a track has the same base colour from pose to pose, so it is written
            // only on a refresh.
            return;
        }
        GrModelSetPartColor(m->graphics, part, &c);
    };
    auto selfColoured = [&](uint32_t material) {
        uint32_t flags = 0;
        if (material < g->texGroups.size())
            flags = g->texGroups[material].loadFlags;
        else if (material - g->texGroups.size() < g->binMaterials.size())
            flags = g->binMaterials[material - g->texGroups.size()].loadFlags;
        return (flags & 0x1) != 0;
    };
    for (uint32_t i = 0; i < b->geosetParts; ++i)
        colour(i, At<uint16_t>(g->geosets.data() + g->geosetRecords[i].offset), true);
    for (uint32_t i = 0; i < b->clouds.size(); ++i) {
        const uint32_t material = At<uint32_t>(g->emitterBlock.data() + 88ull * i + 8);
        if (!selfColoured(material)) colour(b->emitterPart + i, material, false);
    }
    for (uint32_t i = 0; i < b->cloths.size(); ++i)
        colour(b->clothPart + i, At<uint32_t>(g->cloth.data() + g->clothRecords[i].offset + 8), false);
    for (uint32_t i = 0; i < b->lightnings.size(); ++i) {
        const uint32_t material = At<uint32_t>(g->lightning.data() + 48ull * i + 4);
        if (!selfColoured(material)) colour(b->lightningPart + i, material, false);
    }
}

// Shader constants of the binary materials' controllers, sampled from their tracks and handed
// to every part whose material lists them.
void Controllers(ModelInstance* m) {
    if (!(m->flags & kModelControllers) || !m->built) return;
    const ModelGeometry* g = m->geometry;
    if (g->controllers.empty()) return;
    const ModelAnimation* file = ModelSequenceFile(m, m->current.record);
    // One set of four floats per controller. They are sampled once here and then handed to the
    // parts, since several parts may list the same controller.
    std::vector<std::array<float, 4>> values(g->controllers.size());
    for (size_t i = 0; i < g->controllers.size(); ++i) {
        const ModelController& c = g->controllers[i];
        float* v = values[i].data();
        // A controller whose track is missing or empty hands out zeros.
        v[0] = v[1] = v[2] = v[3] = 0;
        // Bits 0x6 choose the kind of track: 6 a byte, 2 a single float, 4 a colour and 0 four
        // floats. Bit 0x1 chooses the sequence time; without it the track loops on the model
        // clock.
        const bool isByte = (c.first & 0x6) == 0x6, isFloat = (c.first & 0x6) == 0x2, isColour = (c.first & 0x6) == 0x4;
        const ModelTrackList list = isByte ? kModelTracksC : isFloat ? kModelTracksB : isColour ? kModelTracksColor
                                                                                              : kModelTracksD;
        const ModelTrack t = file ? ModelTrackRow(file->data, list, c.zero) : ModelTrack{};
        if (!t.count) continue;
        int32_t time = m->current.time;
        if (!(c.first & 0x1)) {
            const int32_t span = ModelTrackSpan(t);
            time = span > 0 ? int32_t(ModelClock() % uint32_t(span)) : 0;
        }
        if (isByte) {
            uint8_t b = 0;
            ModelSampleBytes(t, 1, time, &b);
            // A single value is copied to the four components, so a shader can read it from
            // whichever it likes; a byte of 51 becomes 0.2 in each.
            v[0] = v[1] = v[2] = v[3] = float(b) / 255.0f;
        } else if (isFloat) {
            ModelSampleFloats(t, 1, time, v);
            v[1] = v[2] = v[3] = v[0];
        } else if (isColour) {
            uint8_t b[4] = {0, 0, 0, 0};
            ModelSampleBytes(t, 4, time, b);
            for (int k = 0; k < 4; ++k) v[k] = float(b[k]) / 255.0f;
        } else {
            ModelSampleFloats(t, 4, time, v);
        }
    }
    // A faded instance may use another material variant with another controller list, so
    // ModelMaterialControllers is told which one is in effect.
    const uint32_t translucent = !(m->flags & kModelPartCountColours) && m->appliedOpacity < 255 ? 1 : 0;
    std::vector<uint32_t> listed;
    for (uint32_t part = 0; part < m->built->parts && part < m->built->partMaterials.size(); ++part) {
        listed.clear();
        ModelMaterialControllers(m, translucent, m->built->partMaterials[part], &listed);
        for (uint32_t i : listed)
            if (i < values.size())
                GrModelSetPartConstant(m->graphics, part, g->controllers[i].constantId, values[i].data());
    }
}

// The particle clouds advance by the time gathered since their last step (at least 5 ms); a
// source emits while its emitter is active and its link location visible.
void Emitters(ModelInstance* m, int32_t units) {
    ModelBuilt* b = m->built;
    if (!b || b->clouds.empty()) return;
    // A negative step counts as none. With frames of 200 units the first two only add up; the
    // third reaches 600, and the clouds then take one step of 0.006 s.
    m->emitterTime += uint32_t(std::max(units, 0));
    if (m->emitterTime < 500) {
        // Without a step there is no news about the particles, so they are taken to be alive until
        // the next step tells.
        m->flags |= kModelEmittersAlive;
        return;
    }
    const ModelGeometry* g = m->geometry;
    const float seconds = float(m->emitterTime) * 0.00001f;
    m->emitterTime = 0;
    bool alive = false;
    std::vector<uint32_t> enabled;
    for (uint32_t e = 0; e < b->clouds.size(); ++e) {
        enabled.clear();
        for (uint32_t k = 0; k < g->layerEmitter.size(); ++k) {
            if (g->layerEmitter[k] != e || k >= b->layerSources.size() || b->layerSources[k] == 0xFFFFFFFFu) continue;
            const uint32_t link = At<uint32_t>(g->emitterBlock.data() + g->firstLayer + 80ull * k + 16);
            const uint32_t rank = b->layerSources[k];
            // The cloud wants its switches in the order of its own sources, not of the model's
            // layers. The list grows to the highest rank met, and ranks without a layer stay off.
            if (enabled.size() <= rank) enabled.resize(rank + 1, 0);
            enabled[rank] = b->emitterActive[e] && link < m->links.Count() && m->links[link].visible;
        }
        if (b->clouds[e] == HGrCloud::None) continue;
        Vector3 wind = ModelGetWind();
        // The cloud is updated even with its sources switched off, so that particles already in
        // the air live on and are counted as alive.
        if (GrCloudUpdate(b->clouds[e], &wind, seconds, uint32_t(enabled.size()), enabled.data())) alive = true;
    }
    if (alive)
        m->flags |= kModelEmittersAlive;
    else
        m->flags &= ~kModelEmittersAlive;
}

// Shows or hides a numbered part (also on the second graphics model with flag 0x400).
void ShowPart(ModelInstance* m, uint32_t numbered, uint32_t show) {
    const uint32_t part = ModelBuiltPart(m->built, numbered);
    if (part == kModelNoPart) return;
    GrModelShowPart(m->graphics, part, show);
    // The overlay model can have fewer parts than the main one, so the number is checked against
    // its own count.
    if ((m->flags & kModelOverlay) && m->overlayGraphics != HGrModel::None &&
        part < GrModelFromHandle(m->overlayGraphics)->parts.Count())
        GrModelShowPart(m->overlayGraphics, part, show);
}

// Runs one visibility object list: show (1) or hide (0) its parts, lights and link locations.
void RunVisibilityList(ModelInstance* m, uint32_t list, uint32_t show) {
    // A record is a count followed by pairs of kind and index, 4 bytes each. Parts, lights and
    // cloth are switched at once, while emitters and link locations only have a switch stored,
    // which Emitters, Lightnings and Children read later in the pose.
    const ModelGeometry* g = m->geometry;
    if (list >= g->visibilityRecords.size()) return;
    const uint8_t* p = g->visibility.data() + g->visibilityRecords[list].offset;
    const uint32_t n = At<uint32_t>(p);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t kind = At<uint32_t>(p + 4 + 8ull * k), index = At<uint32_t>(p + 8 + 8ull * k);
        switch (kind) {
        case 0:
        case 5:
            ShowPart(m, index, show);
            break;
        case 1:
            if (m->built && index < m->built->lights.size() && m->built->lights[index] != HGrLight::None) {
                if (show)
                    GrLightEnable(m->built->lights[index]);
                else
                    GrLightDisable(m->built->lights[index]);
            }
            break;
        case 3:
            if (index < m->links.Count()) m->links[index].visible = show;
            break;
        case 2:
            if (m->built && index < m->built->emitterActive.size()) m->built->emitterActive[index] = show;
            break;
        case 4:
            // Cloth is numbered from 0 in the record, so the number of the first cloth part is
            // added before the lookup.
            if (m->built && index < m->built->cloths.size()) ShowPart(m, m->built->clothPart + index, show);
            break;
        default:
            // An unknown kind is reported and passed over; the pairs have a fixed size, so the
            // rest of the list can still be read.
            LogPrintfA(LogProblem, "Model %S: visibility object kind %u skipped", MdlShownName(NameOf(m)).c_str(),
                       unsigned(kind));
        }
    }
}

// Switches the visibility lists according to the tracks of the current sequence's file.
// m->visibility keeps one bit per track as last applied, so a list runs only when its state
// changes and not on each pose.
void VisibilityTracks(ModelInstance* m) {
    if (!m->animation->data.visTrackCount) return;
    const ModelAnimation* file = ModelSequenceFile(m, m->current.record);
    if (!file || file->data.chunk.empty()) return;
    const ModelAnimationData& d = file->data;
    const uint8_t* p = d.chunk.data() + d.visTrackOffset;
    const uint8_t* end = d.chunk.data() + d.chunk.size();
    const int64_t now = m->current.time;
    // The limit of 32 comes from the mask: a shift by 32 or more would be undefined.
    for (uint32_t i = 0; i < d.visTrackCount && i < 32; ++i) {
        if (end - p < 12) break;
        const uint32_t first = At<uint32_t>(p), n = At<uint32_t>(p + 4), initial = At<uint32_t>(p + 8);
        const uint8_t* times = p + 12;
        // Compared in 64 bits, so a huge key count in the file cannot wrap around and pass. A
        // track that does not fit ends the walk, because the start of the next one would be
        // unknown.
        if (uint64_t(end - times) < 4ull * n) break;
        p = times + 4ull * n;
        uint32_t state = initial;
        if (n) {
            // A track stores only the times at which it flips, in ascending order. The state is 0
            // until the first key and after it, 1 after the second, 0 after the third, and so on.
            // With keys at 100, 200 and 300 and a time of 250, two have passed and the state is 1.
            // Without keys it stays at its initial value.
            uint32_t passed = 0;
            while (passed < n && int64_t(At<int32_t>(times + 4ull * passed)) <= now) ++passed;
            state = passed ? (passed - 1) & 1 : 0;
        }
        const uint32_t b = 1u << i;
        // A list is shown while its track differs from its initial state and the track numbered
        // first is itself shown. Tracks run in ascending order, so a lower-numbered one it depends
        // on has already been brought up to date for this pose.
        const bool shown = (m->visibility & (1u << (first & 31))) && state != initial;
        if (shown && !(m->visibility & b)) {
            m->visibility |= b;
            RunVisibilityList(m, i, 1);
        } else if (!shown && (m->visibility & b)) {
            m->visibility &= ~b;
            RunVisibilityList(m, i, 0);
        }
    }
}

// Light animations: colour, intensity and ranges at the current sequence time.
void LightAnimations(ModelInstance* m) {
    const ModelGeometry* g = m->geometry;
    if (!m->built) return;
    for (const ModelRecordRef& r : g->lightAnimRecords) {
        const uint8_t* h = g->lightAnims.data() + r.offset;
        const uint32_t light = At<uint32_t>(h);
        // Lights are numbered from 1 here, so 0 names none, and light n uses record and handle n -
        // 1.
        if (light == 0 || light > m->built->lights.size() || m->built->lights[light - 1] == HGrLight::None) continue;
        const uint8_t* rec = g->lights.data() + 28ull * (light - 1);
        // The light's own record gives the starting values, which hold for anything that has no
        // keys.
        uint8_t colour[3] = {rec[1], rec[2], rec[3]};
        float values[3] = {At<float>(rec + 4), At<float>(rec + 8), At<float>(rec + 12)};
        const uint8_t* q = h + 24;
        const uint32_t nc = At<uint32_t>(h + 8);
        ModelTrack c = {nc, reinterpret_cast<const int32_t*>(q), q + 4ull * nc};
        ModelSampleBytes(c, 3, m->current.time, colour);
        // A colour key takes 7 bytes, 4 of time and 3 of colour, and a float key 8. The tracks
        // follow the 24-byte header directly: with 2 colour keys the first float track starts at
        // byte 38.
        q += 7ull * nc;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t n = At<uint32_t>(h + 12 + 4 * k);
            ModelTrack t = {n, reinterpret_cast<const int32_t*>(q), q + 4ull * n};
            ModelSampleFloats(t, 1, m->current.time, &values[k]);
            q += 8ull * n;
        }
        const HGrLight l = m->built->lights[light - 1];
        const Color32 diffuse = 0xFF000000u | uint32_t(colour[0]) << 16 | uint32_t(colour[1]) << 8 | colour[2];
        GrLightSetDiffuse(l, &diffuse, values[0]);
        // The ranges are set together, and only when the last one is not 0.
        if (values[2] != 0) GrLightSetRange(l, values[1], values[2]);
    }
}

// Streak ribbons follow their two link locations, in their parent bone's space.
void Streaks(ModelInstance* m, int32_t units) {
    ModelBuilt* b = m->built;
    if (!b || b->streaks.empty()) return;
    const ModelGeometry* g = m->geometry;
    const float seconds = float(units) * 0.00001f;
    const ModelAnimation* file = ModelSequenceFile(m, m->current.record);
    for (uint32_t e = 0; e < b->endpoints.size(); ++e) {
        const uint8_t* r = g->streaks.data() + g->streakEndpoints + 84ull * e;
        const uint32_t streak = At<uint32_t>(r + 4), la = At<uint32_t>(r + 12), lb = At<uint32_t>(r + 16);
        // An endpoint is left out if its streak or ribbon was not made or if either of its link
        // locations does not exist.
        if (streak >= b->streaks.size() || b->streaks[streak] == HGrStreak::None || b->ribbons[e] == 0xFFFFFFFFu ||
            la >= m->links.Count() || lb >= m->links.Count())
            continue;
        const int32_t bone = At<int32_t>(g->streaks.data() + 16ull * streak + 8);
        // A negative bone number means the streak belongs to the model's root.
        const uint32_t slot = bone < 0 ? b->rootBone : uint32_t(bone);
        if (slot >= SlotCount(m->graphics)) continue;
        const float* d = b->endpoints[e].directions;
        Vector3 points[2] = {m->links[la].position, m->links[lb].position};
        Vector3 vectors[2] = {{d[0], d[1], d[2]}, {d[3], d[4], d[5]}};
        GrTransPush(GrStackObject);
        GrModelLoadTransform(m->graphics, slot);
        // Link positions and stored directions are in world space. With the slot's transform
        // loaded, the 1 applies it backwards and so brings them into the space the ribbon is kept
        // in.
        GrTransTransformPoints(GrStackObject, 1, 2, points);
        GrTransTransformVectors(GrStackObject, 1, 2, vectors);
        GrStreakUpdateRibbon(b->streaks[streak], b->ribbons[e], seconds, &points[0], &vectors[0], &points[1],
                             &vectors[1]);
        GrTransPop(GrStackObject, 1);
        if (b->endpoints[e].colorRow && file) {
            const ModelTrack t = ModelTrackRow(file->data, kModelTracksColor, b->endpoints[e].colorRow);
            const int32_t span = ModelTrackSpan(t);
            // Flag 0x8 ties the colour track to the sequence; otherwise it loops over its own span
            // on the model clock.
            const int32_t time = (At<uint32_t>(r) & 0x8) ? m->current.time
                                                          : (span > 0 ? int32_t(ModelClock() % uint32_t(span)) : 0);
            uint8_t v[4] = {255, 255, 255, 255};
            // If there is nothing to sample, the ribbon keeps the colour it had.
            if (ModelSampleBytes(t, 4, time, v)) {
                const uint32_t alpha = v[3] * m->appliedOpacity / 255;
                GrStreakSetColor(b->streaks[streak], b->ribbons[e],
                                 alpha << 24 | uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | v[2]);
            }
        }
    }
    // Several endpoints can feed one streak, so the bounds wait until the ribbons have all been
    // moved.
    for (HGrStreak s : b->streaks)
        if (s != HGrStreak::None) GrStreakUpdateBounds(s);
}

// Cloth steps on its part's transform slots, pushed by the wind and pulled down by its weight;
// the simplified form follows the detail level unless the caller keeps it (render flag 0x2).
void Cloths(ModelInstance* m, int32_t units, uint32_t renderFlags) {
    ModelBuilt* b = m->built;
    if (!b || b->cloths.empty()) return;
    const ModelGeometry* g = m->geometry;
    if (!(renderFlags & 0x2)) {
        // Cloth is simplified at any detail level other than the finest, 1. Bit 0x8 of detail
        // remembers the form in use, so the cloths are told only when it changes.
        const uint32_t simplified = (m->detail & 0x7) != 1 ? 0x8 : 0;
        if (simplified != (m->detail & 0x8)) {
            for (HGrCloth c : b->cloths)
                if (c != HGrCloth::None) GrClothSetLod(c, simplified ? 1 : 0);
            m->detail = (m->detail & ~0x8u) | simplified;
        }
    }
    const float seconds = float(units) * 0.00001f;
    const Vector3 wind = ModelGetWind();
    for (uint32_t i = 0; i < b->cloths.size(); ++i) {
        const uint32_t part = ModelBuiltPart(b, b->clothPart + i);
        if (b->cloths[i] == HGrCloth::None || part == kModelNoPart) continue;
        const uint8_t* r = g->cloth.data() + g->clothRecords[i].offset;
        const float c = At<float>(r + 13); // checked at the build: finite and not 0
        // The wind counts for less as c grows and the vertical term for more: with c = 2, a wind
        // of 10 pushes with 5 and the vertical term is 1960.
        const Vector3 force = {wind.x / c, wind.y / c, wind.z / c + 980.0f * c};
        GrClothStep(b->cloths[i], r[17], seconds, m->graphics, part, force, c);
    }
}

// Lightning sources and targets follow their link locations (or the instance's lightning
// properties, world points), in the space of the lightning's transform slot; a hidden link
// location silences its source or target.
void Lightnings(ModelInstance* m, int32_t units) {
    ModelBuilt* b = m->built;
    if (!b || b->lightnings.empty()) return;
    const ModelGeometry* g = m->geometry;
    const float seconds = float(units) * 0.00001f;
    // If the root has no transform slot, the points are handed on in world space.
    const bool slot = b->rootBone < SlotCount(m->graphics);
    GrTransPush(GrStackObject);
    if (slot) GrModelLoadTransform(m->graphics, b->rootBone);
    // A point of the world in the lightning's space; link records and properties are world points.
    auto place = [&](const Vector3& world) {
        Vector3 v = world;
        if (slot) GrTransTransformPoints(GrStackObject, 1, 1, &v);
        return v;
    };
    const uint8_t* s = g->lightning.data() + g->lightningSources;
    const uint8_t* t = g->lightning.data() + g->lightningTargets;
    uint32_t firstSource = 0, firstTarget = 0;
    for (uint32_t i = 0; i < g->lightningCount; ++i) {
        const uint8_t* r = g->lightning.data() + 48ull * i;
        const uint32_t flags = At<uint32_t>(r), ns = At<uint32_t>(r + 40), nt = At<uint32_t>(r + 44);
        const HGrLightning l = i < b->lightnings.size() ? b->lightnings[i] : HGrLightning::None;
        const uint8_t* sources = s;
        const uint8_t* targets = t;
        // The sources and targets of the lightnings lie one after another in shared lists. This
        // lightning's start is noted and the cursors move past its entries before it can be
        // skipped, otherwise the next one would read the wrong entries. After a lightning with 2
        // sources, the next starts at byte 48.
        const uint32_t* sourceIndex = b->lightningSources.data() + firstSource;
        const uint32_t* targetIndex = b->lightningTargets.data() + firstTarget;
        s += 24ull * ns;
        t += 16ull * nt;
        firstSource += ns;
        firstTarget += nt;
        if (l == HGrLightning::None) continue;
        uint32_t sourceMask = 0, targetMask = 0;
        for (uint32_t k = 0; k < ns; ++k, sources += 24) {
            const uint32_t link = At<uint32_t>(sources);
            const bool known = link < m->links.Count();
            Vector3 p = {0, 0, 0};
            // With flag 0x2 the point comes from the instance's properties, 1 for sources and 2
            // for targets, and not from the link location. The link still decides whether the
            // source or target is active. An unknown link location gives the origin and stays
            // inactive.
            if (flags & 0x2)
                p = {m->properties[1][0], m->properties[1][1], m->properties[1][2]};
            else if (known)
                p = m->links[link].position;
            const uint32_t index = sourceIndex[k];
            if (index >= 32) continue; // refused by the lightning
            // The mask goes by the index stored in lightningSources, not by the position in the
            // list; the check above keeps the shift below 32.
            if (known && m->links[link].visible) sourceMask |= 1u << index;
            p = place(p);
            const float spread[2] = {At<float>(sources + 12), At<float>(sources + 16)};
            GrLightningSetSource(l, index, ModelLightningShape(At<uint32_t>(sources + 4)), At<float>(sources + 8),
                                 spread, &p, At<uint32_t>(sources + 20));
        }
        for (uint32_t k = 0; k < nt; ++k, targets += 16) {
            const uint32_t link = At<uint32_t>(targets);
            const bool known = link < m->links.Count();
            Vector3 p = {0, 0, 0};
            if (known) p = m->links[link].position;
            if (flags & 0x2)
                p = {m->properties[2][0], m->properties[2][1], m->properties[2][2]};
            else if (flags & 0x1)
                p.z = m->properties[2][2];
            const uint32_t index = targetIndex[k];
            if (index >= 32) continue; // refused by the lightning
            if (known && m->links[link].visible) targetMask |= 1u << index;
            p = place(p);
            const float spread[2] = {At<float>(targets + 8), At<float>(targets + 12)};
            GrLightningSetTarget(l, index, ModelLightningShape(At<uint32_t>(targets + 4)), spread, &p);
        }
        GrLightningUpdate(l, sourceMask, seconds, targetMask);
    }
    GrTransPop(GrStackObject, 1);
}

// The impostor's part of a frame; true when the impostor alone is drawn. Otherwise the real
// model follows, with the opacity the impostor's fade left for it.
bool ImpostorFrame(ModelInstance* m, Array<HGrModel>* models, uint32_t renderFlags) {
    if (ModelImpostorsDisabled()) {
        // An earlier fade may have left the real model partly transparent, so it gets its full
        // opacity back now that it is drawn alone.
        if (m->appliedOpacity != m->opacity) ModelSetOpacityValue(m, m->opacity, 1);
        return false;
    }
    const ModelViewEntry& view = ModelView();
    // Horizontal direction from the camera to the instance. (30, 40) has a squared length of 2500
    // and an inverse root of 0.02, which gives about (0.6, 0.8). Straight above or below the
    // camera it stays zero, as there is nothing to normalise.
    float direction[2] = {m->position.x - view.camera.x, m->position.y - view.camera.y};
    float scale = direction[0] * direction[0] + direction[1] * direction[1];
    if (scale > 0) {
        MathFastInvSqrt(&scale);
        direction[0] *= scale;
        direction[1] *= scale;
    }
    uint32_t counted = 0;
    const uint32_t drawable =
        ModelImpostorUpdate(m->impostor, view.camera, m->impostorDistance2, ModelClock(), renderFlags, &counted);
    if (counted && ModelImpostorGetFade(m->impostor) == 0) {
        if (m->appliedOpacity != m->opacity) ModelSetOpacityValue(m, m->opacity, 1);
        return false;
    }
    // The impostor stands in only when it can be drawn and the instance's own textures or
    // materials are ready; otherwise the real model carries on.
    if (drawable != 1 || !((m->detail & 0x20) || ModelValidateMaterials(m) == 1)) return false;
    // Without a list nothing is to be drawn, so the answer is given before the quad is placed or a
    // fade applied.
    if (!models) return true;
    const HGrModel quad = ModelImpostorGetModel(m->impostor);
    ED_ASSERT(quad != HGrModel::None, kSource, 400);
    models->Add(quad);
    float rows[3][4];
    std::memcpy(rows, view.full, sizeof rows);
    ModelImpostorPlace(m->impostor, rows, direction, m->scale);
    if (renderFlags & 0x1) return true;
    uint8_t left = 0;
    // While fading, the quad is already queued and the real model is drawn as well, with the
    // opacity left over. An answer of 1 means the impostor covers the instance alone.
    if (ModelImpostorFade(m->impostor, &left, float(m->opacity)) == 1) return true;
    ModelSetOpacityValue(m, left, 1);
    return false;
}

// Hiding for removal stops the emitters (nothing new is emitted); the answer is the longest
// life left to a particle of the instance's clouds and of its children's.
float HideForRemoval(ModelInstance* m, uint32_t hide) {
    // Recording the wish is enough for the geometry: ModelApplyDetail reads this flag and hides
    // the geosets. With hide 0 nothing is changed and the call merely asks for the remaining life.
    if (hide) m->flags |= kModelHiddenForRemoval;
    float longest = 0;
    if (ModelBuilt* b = m->built)
        for (HGrCloud c : b->clouds) {
            if (c == HGrCloud::None) continue;
            const float left = hide ? GrCloudStopEmitters(c) : GrCloudRemainingLife(c);
            if (left > longest) longest = left;
        }
    for (ModelLinkRecord& l : m->links)
        if (l.children)
            for (ModelInstance* c : *l.children) longest = std::max(longest, HideForRemoval(c, hide));
    return longest;
}

// Adds the instance's graphics unless it is fully transparent, and notes the time if it was drawn
// in full, which is what ModelShownInFull reports. The overlay does not depend on the instance's
// opacity.
void Queue(ModelInstance* m, Array<HGrModel>* models) {
    if (m->appliedOpacity != 0 && m->graphics != HGrModel::None) {
        models->Add(m->graphics);
        // Built, its textures there (detail 0x20) and its fade-in over (no 0x10).
        if ((m->flags & kModelBuilt) && (m->detail & 0x30) == 0x20) {
            m->shownAt = ModelClock();
            m->shownSeen = true;
        }
    }
    if (m->overlayGraphics != HGrModel::None) models->Add(m->overlayGraphics);
}

// Queues a tree that needs no new pose, using the transforms left by the last one. Children on
// hidden link locations, and those below an instance that is not built, are left out.
void QueueTree(ModelInstance* m, Array<HGrModel>* models) {
    Queue(m, models);
    if (!(m->flags & kModelBuilt)) return;
    for (ModelLinkRecord& l : m->links)
        if (l.visible && l.children)
            for (ModelInstance* c : *l.children) QueueTree(c, models);
}

// Poses the children on the link locations after the parent's skeleton, since LinkLocation has put
// their starting transform into slot 0. The flags they return are combined, so the parent can tell
// whether something below it is still moving.
uint32_t Children(ModelInstance* m, int32_t units, Array<HGrModel>* models, uint32_t renderFlags) {
    uint32_t combined = 0;
    for (ModelLinkRecord& l : m->links) {
        if (!l.children) continue;
        for (uint32_t i = 0; i < l.children->Count();) {
            ModelInstance* c = (*l.children)[i];
            const uint32_t collision = c->animation ? c->animation->data.collisionWord : 0;
            // A child on a hidden link location is still posed if it has kModelAlwaysDrawn or
            // collision bit 0x4. A child placed apart is not handled here, as it has a placement
            // of its own.
            if ((!l.visible && !(c->flags & kModelAlwaysDrawn) && !(collision & 0x4)) || (c->flags & kModelPlacedApart)) {
                ++i;
                continue;
            }
            uint32_t flags = renderFlags;
            // 0x8 makes ModelPose update the child without queuing it. It is added to a copy of
            // the flags, so the next sibling is not affected.
            if ((renderFlags & 0x4) && (collision & 0xF2)) flags |= 0x8;
            GrTransPush(GrStackObject);
            if (SlotCount(c->graphics)) GrModelLoadTransform(c->graphics, 0);
            if (c->scale != 1.0f) GrTransScale(GrStackObject, c->scale);
            // These bits take the child off the link's frame: 0x40 keeps only the parent's
            // position, 0x80 alone uses the parent's position and rotation without the bone's
            // movement. Slot 0 is written again because a child that is not posed is drawn with
            // whatever it holds.
            if (collision & 0xC0) {
                GrTransLoadIdentity(GrStackObject);
                if (collision & 0x40) {
                    GrTransTranslate(GrStackObject, m->position);
                } else {
                    float rows[3][4];
                    PlaceRotation(m, rows);
                    GrTransMultiply(GrStackObject, rows);
                }
                if (c->graphics != HGrModel::None) GrModelSetTransform(c->graphics, 0);
            }
            // Comes before the pose, which uses the chosen level when it picks the form of the
            // cloth and sets the changed flag's consequences in motion.
            ModelApplyDetail(c, flags);
            const uint32_t before = models ? models->Count() : 0;
            const uint32_t r = ModelPose(c, units, models, flags);
            GrTransPop(GrStackObject, 1);
            // ModelPose returns without kModelChanged when such a child has finished and its
            // particles are gone. It must not have queued anything, since its graphics are about
            // to be given up by the parent.
            if ((c->flags & kModelRemoveWhenFinished) && !(r & kModelChanged)) {
                ED_ASSERT(!models || models->Count() == before, kSource, 300);
                ModelUnlink(m, l.key, c);
                // Unlinking the last child can do away with the list itself, so the pointer is
                // tested before the loop reads it again.
                if (!l.children) break;
                continue; // the last child took this place
            }
            combined |= r;
            ++i;
        }
    }
    return combined;
}

} // namespace

// ---- View stack -----------------------------------------------------------------------------

const ModelViewEntry& ModelView() { return Views().back(); }

// The new entry starts as a copy of the current one, so a nested view has a usable camera and
// rotations before it sets its own.
void ModelViewPush() {
    std::vector<ModelViewEntry>& v = Views();
    ED_ASSERT(v.size() < kModelViewDepth, kSource, 100);
    v.push_back(v.back());
}

void ModelViewPop() {
    std::vector<ModelViewEntry>& v = Views();
    ED_ASSERT(v.size() > 1, kSource, 101);
    v.pop_back();
}

// Updates the top entry for a camera at (x, y, z) looking along (dx, dy, dz). The position is
// stored before the early return, so distances stay right for a vertical camera too.
void ModelViewChanged(float x, float y, float z, float dx, float dy, float dz) {
    ModelViewEntry& e = Views().back();
    e.camera = {x, y, z};
    float D[3] = {-dx, -dy, -dz};
    if (D[0] == 0 && D[1] == 0) return; // a vertical camera keeps the rotations it had
    const float rl = 1.0f / std::sqrt(D[0] * D[0] + D[1] * D[1]);
    // A horizontal unit vector at right angles to the view direction. It serves as the first
    // column of both matrices, so both keep that axis level.
    const float r[2] = {D[1] * rl, -D[0] * rl};
    const float dl = 1.0f / std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    for (float& c : D) c *= dl;
    // The columns are r, the reversed view direction and their cross product, which makes a pure
    // rotation. For the direction (0, 1, 0) they are (-1, 0, 0), (0, -1, 0) and (0, 0, 1), a half
    // turn about z. The upright matrix below uses only r and so ignores the camera's pitch.
    const float full[3][4] = {{r[0], D[0], D[2] * r[1], 0},
                              {r[1], D[1], -D[2] * r[0], 0},
                              {0, D[2], r[0] * D[1] - r[1] * D[0], 0}};
    const float upright[3][4] = {{r[0], -r[1], 0, 0}, {r[1], r[0], 0, 0}, {0, 0, 1, 0}};
    std::memcpy(e.full, full, sizeof full);
    std::memcpy(e.upright, upright, sizeof upright);
}

// Blends two quaternions and writes the result as rows with a zero fourth column, so the matrix
// turns without moving.
void ModelBlendRotationMatrix(const float a[4], const float b[4], float weight, float rows[3][4]) {
    float q[4];
    ModelNlerp(a, b, weight, q);
    const float zero[3] = {0, 0, 0};
    ModelQuaternionRows(q, zero, rows);
}

// ---- Level of detail ------------------------------------------------------------------------

uint32_t ModelDetailFor(float d2, float radius, float top, float bottom) {
    // Takes the squared distance, which saves a root, and weighs it against the larger of diameter
    // and height. For a size of 72 the limits are distances of 500 and 1250: nearer gives level 1,
    // between them 2, beyond them 4. A larger model keeps its detail further out, and a model
    // without size gets level 4.
    const float size = std::max(2 * radius, top - bottom);
    const float m = size > 0 ? d2 * 72.0f / size : 1e30f;
    if (m < 250000.0f) return 1;
    if (m < 1562500.0f) return 2;
    return 4;
}

void ModelApplyDetail(ModelInstance* m, uint32_t renderFlags) {
    // Before the instance is built there are no parts to switch.
    if (!(m->flags & kModelBuilt) || !m->built) return;
    const uint32_t G = m->built->geosetParts;
    if (!(renderFlags & 0x2)) {
        uint32_t level = 1;
        if (!ModelFullDetailForced() && !(m->flags & kModelFullDetail)) {
            const Vector3& c = ModelView().camera;
            const Vector3 d = {m->position.x - c.x, m->position.y - c.y, m->position.z - c.z};
            const ModelBoundsRec& b = m->animation->data.bounds[0];
            level = ModelDetailFor(d.x * d.x + d.y * d.y + d.z * d.z, b.radius, b.top, b.bottom);
        }
        // The low three bits of detail remember the level, so the geometry is exchanged only when
        // the level changes.
        if (level != (m->detail & 0x7)) {
            const ModelGeometryGraphics* gg = ModelGeometryGraphicsOf(m->geometry);
            if (G && gg && gg->levels.size() == 3ull * G) {
                for (uint32_t i = 0; i < G; ++i) {
                    const uint8_t* rec = m->geometry->geosets.data() + m->geometry->geosetRecords[i].offset;
                    // Geosets marked with bit 0x1 are dropped at the coarsest level and come back
                    // at the finer ones.
                    if (At<uint16_t>(rec + 2) & 0x1) GrModelShowPart(m->graphics, i, level == 4 ? 0 : 1);
                }
                // The table holds three runs of G entries, one per level. With 5 geosets, level 2
                // uses entries 5 to 9 and level 4 entries 10 to 14.
                const uint32_t base = level == 1 ? 0 : level == 2 ? G : 2 * G;
                std::vector<uintptr_t> list(G);
                for (uint32_t i = 0; i < G; ++i) list[i] = uintptr_t(gg->levels[base + i]);
                GrModelSetGeometry(m->graphics, G, list.data());
            }
            m->detail = (m->detail & ~0x7u) | level;
            // Marks the instance so that ModelRender, which tests the flags after this call, poses
            // it at the new level.
            m->flags |= kModelChanged;
        }
    }
    // An instance waiting for removal is treated as if the caller had asked for its geosets to be
    // hidden.
    uint32_t h = renderFlags;
    if (m->flags & kModelHiddenForRemoval) h |= 0x10;
    const ModelBuilt* b = m->built;
    auto showEmitters = [&](uint32_t show) {
        for (uint32_t i = 0; i < b->clouds.size(); ++i) {
            const uint32_t part = ModelBuiltPart(b, b->emitterPart + i);
            if (part != kModelNoPart) GrModelShowPart(m->graphics, part, show);
        }
    };
    // Render flag 0x4 hides the particle clouds. Bit 0x40 of detail remembers it, so the parts are
    // switched only when the request changes; 0x80 does the same for the geosets below.
    if (h & 0x4) {
        if (!(m->detail & 0x40)) showEmitters(0);
        m->detail |= 0x40;
    } else if (m->detail & 0x40) {
        showEmitters(1);
        m->detail &= ~0x40u;
    }
    if (h & 0x10) {
        if (!(m->detail & 0x80))
            for (uint32_t i = 0; i < G; ++i) GrModelShowPart(m->graphics, i, 0);
        m->detail |= 0x80;
    } else if (m->detail & 0x80) {
        for (uint32_t i = 0; i < G; ++i) GrModelShowPart(m->graphics, i, 1);
        m->detail &= ~0x80u;
    }
}

// ---- Pose -----------------------------------------------------------------------------------

uint32_t ModelPose(ModelInstance* m, int32_t units, Array<HGrModel>* models, uint32_t renderFlags) {
    // Comes before the early return, so sounds follow an instance that is moved but otherwise at
    // rest.
    if (m->flags & kModelSoundsFollow) UpdateSounds(m);
    if (!(m->flags & kModelBuilt) || !(m->flags & (kModelChanged | kModelAnimates))) {
        // Nothing to animate, but the instance may have been moved: slot 0 takes the transform on
        // top of the stack, which the caller has set up.
        if (m->graphics != HGrModel::None) GrModelSetTransform(m->graphics, 0);
        if (models && !(renderFlags & 0x8)) Queue(m, models);
        return m->flags;
    }
    // The flag is cleared before the sequences advance, so that finding it set afterwards means
    // there is more to do. A call without a list does not draw and so must leave the change for
    // one that does.
    if (models) m->flags &= ~kModelChanged;
    FireContext fire = {m};
    // Runs the sounds and events that were passed and returns the weight of the blend source for
    // the skeleton and the texture animations.
    const float w = ModelAdvanceSequences(m, units, &Fire, &fire);
    if ((m->flags & kModelRemoveWhenFinished) && !(m->flags & kModelChanged)) {
        // A finished child hides its geometry and waits for its particles to die.
        if (HideForRemoval(m, 1) <= 0) return m->flags & ~kModelChanged;
        m->flags |= kModelChanged;
    }
    if (models) {
        // Detail bit 0x20 means the textures are there, and 0x10 that the instance is not yet
        // shown in full.
        if (!(m->detail & 0x20)) {
            if (ModelTexturesReady(m)) {
                m->detail = (m->detail & ~0x10u) | 0x20;
                m->fadeStart = ModelClock();
                // A fadeStart of 0 stands for "not started" in the test below, so a clock of 0 is
                // moved to 1.
                if (m->fadeStart == 0) m->fadeStart = 1;
                if (m->appliedOpacity != 0 || m->opacity == 0) m->detail |= 0x10;
            } else {
                m->detail |= 0x10;
                NoteUnsettled();
            }
            m->flags |= kModelReadyChecked;
        }
        if ((m->detail & 0x10) && (m->detail & 0x20) && m->fadeStart) {
            const uint32_t now = ModelClock();
            if (now >= m->fadeStart + kModelFadeUnits) {
                m->detail &= ~0x10u;
                ModelSetOpacityValue(m, m->opacity, 1);
            } else {
                // The opacity rises in step with the time since fadeStart, reaching its full value
                // after 40000 units: 10000 units in, an opacity of 200 is applied as 50.
                ModelSetOpacityValue(m, uint32_t(float(m->opacity) * float(now - m->fadeStart) * 0.000025f), 1);
                // Without this an instance at rest would not be posed in the next frame and the
                // fade would stop halfway.
                m->flags |= kModelChanged;
                NoteUnsettled();
            }
        } else if (!m->impostor && m->appliedOpacity != m->opacity) {
            // Left out for an instance with an impostor, whose opacity ImpostorFrame sets; writing
            // it here would undo the cross-fade.
            ModelSetOpacityValue(m, m->opacity, 1);
        }
        if (!(renderFlags & 0x8) && (m->detail & 0x20)) Queue(m, models);
    }
    // The skeleton comes first because the steps after it read the slots, link positions and
    // streak directions it writes. The visibility tracks must likewise come before the emitters
    // and lightnings, which ask whether their link locations are visible.
    Skeleton(m, w);
    m->flags |= kModelPosed;
    TextureAnimations(m, w);
    ColourAnimations(m);
    Controllers(m);
    VisibilityTracks(m);
    Emitters(m, units);
    Cloths(m, units, renderFlags);
    Lightnings(m, units);
    Streaks(m, units);
    LightAnimations(m);
    if (m->childCount) {
        const uint32_t r = Children(m, units, models, renderFlags);
        // Top flags returned by a child mark this instance as changed, so that it is posed again
        // and its children with it.
        if (r & 0xFC000000u) m->flags |= kModelChanged;
    }
    return m->flags;
}

// True only if Queue drew the instance in full at the current model clock; once the clock moves
// on, the answer is 0 until it is queued again.
uint32_t ModelShownInFull(HModel model) {
    if (model == HModel::None) return 0;
    const ModelInstance* m = ModelFromHandle(model);
    return m->shownSeen && m->shownAt == ModelClock() ? 1 : 0;
}

// The answer covers the poses made so far at the current clock, so it is meaningful after the
// models of the frame have been rendered.
uint32_t ModelAllShown() { return !s_unsettledSeen || s_unsettledAt != ModelClock() ? 1 : 0; }

void ModelRender(HModel model, Array<HGrModel>* models, float seconds, uint32_t renderFlags) {
    ModelInstance* m = ModelFromHandle(model);
    const int32_t units = ToUnits(seconds);
    // If the impostor covers the instance alone, the pose is skipped and the sequences do not
    // advance in this frame.
    if ((m->flags & kModelImpostorAllowed) && m->impostor && ModelImpostorsEnabled() &&
        ImpostorFrame(m, models, renderFlags))
        return;
    // Has to come before the flags are tested, because a new detail level sets kModelChanged and
    // so calls for a pose.
    ModelApplyDetail(m, renderFlags);
    // An animated instance is posed every frame too: otherwise the frame after a pose that
    // cleared its changed flag would never advance its sequences again.
    if (m->flags & (0xFC000000u | kModelAnimates)) {
        ModelLoadPlacement(m);
        // Slot 0 of both models takes the placement just loaded, so they stand in the right place
        // even if the pose returns early or leaves its skeleton alone.
        if (m->graphics != HGrModel::None) GrModelSetTransform(m->graphics, 0);
        if (m->overlayGraphics != HGrModel::None) GrModelSetTransform(m->overlayGraphics, 0);
        ModelPose(m, units, models, renderFlags);
        return;
    }
    // Nothing has changed, so the tree is queued with the transforms of its last pose.
    if (models) QueueTree(m, models);
}

float ModelHideForRemoval(HModel model, uint32_t hide) {
    if (model == HModel::None) return 0;
    return HideForRemoval(ModelFromHandle(model), hide);
}

// Stores an argument for the instance's sounds and hands it to those already playing. The list is
// sorted by key without duplicates; the binary search finds the key or the place where it belongs.
void ModelSetSoundArgument(HModel model, uint32_t key, uint32_t value) {
    ModelInstance* m = ModelFromHandle(model);
    Array<ModelSoundArgument>& args = m->soundArguments;
    uint32_t lo = 0, hi = args.Count();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (args[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < args.Count() && args[lo].key == key) {
        // An unchanged value ends here, which spares the playing sounds a needless call.
        if (args[lo].value == value) return;
        args[lo].value = value;
    } else {
        args.InsertAt(lo, {key, value});
    }
    for (const ModelSound& s : m->eventSounds) SndSetScriptArgs(s.handle, key, value);
    for (const ModelSound& s : m->ambientSounds) SndSetScriptArgs(s.handle, key, value);
}
