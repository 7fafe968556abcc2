// Sequences of model instances: lookup by id with substitutes, playing with blends, timed
// overlays, deformers, children that follow their parent, and the per-frame slot advance.
#include "Engine/Model/MdlSeq.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlTest.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// An instance plays one current slot, one blend source that serves fades, timed overlays and loop
// seams in turn, and a byte array of per-bone deformer slots. The HModel functions turn a handle
// into an instance, pick a record from its animation's id-sorted table and hand it to
// ModelPlayRecord or PlayDeformer, which rewrite the slots. ModelAdvanceSequences then moves the
// slots by the frame's time and answers how much the blend source weighs. Slots hold pointers into
// the table, so a rebuilt table needs its deformers replayed by id. The substitutes are shared by
// the whole process.
const char kSource[] = "MdlSeq";

// ---- Substitutes ----------------------------------------------------------------------------

struct SubstituteNode {
    // The hash chains nodes through this member, so a node must keep its address while it is
    // linked.
    HashLink link;
    uint32_t id;
    // 0xFFFFFFFF means the id has no substitute, and lookup goes straight to the table's first
    // record.
    uint32_t substitute;
};
struct SubstituteTraits {
    using Key = uint32_t;
    static uint32_t HashOf(const uint32_t& id) { return HashKey(id); }
    static bool Matches(const SubstituteNode& n, const uint32_t& id) { return n.id == id; }
};
// The vector owns the nodes and the hash only links them. The vector gets its full size before the
// first Add, because growing it later would move nodes that are already linked.
struct SubstituteTable {
    Hash<SubstituteNode, SubstituteTraits> hash;
    std::vector<SubstituteNode> nodes;
};
SubstituteTable* s_substitutes = nullptr;

// The pointer belongs to the animation's own string, so it is good only while the animation is. An
// instance without an animation gives an empty name.
const wchar_t* NameOf(const ModelInstance* m) { return m->animation ? m->animation->name.c_str() : L""; }

const std::vector<ModelSequenceRec>* Table(const ModelInstance* m) {
    return m->animation ? &m->animation->data.sequences : nullptr;
}

// The first record whose id is not below id, or null.
const ModelSequenceRec* LowerBound(const ModelInstance* m, uint32_t id) {
    const std::vector<ModelSequenceRec>* t = Table(m);
    if (!t) return nullptr;
    // The binary search relies on the table being sorted by id. Among records sharing an id it
    // lands on the first.
    auto it = std::lower_bound(t->begin(), t->end(), id,
                               [](const ModelSequenceRec& r, uint32_t v) { return r.id < v; });
    return it == t->end() ? nullptr : &*it;
}

// Takes no substitute and no fallback. The deformer functions use it, so an unknown id does
// nothing there instead of driving the first record.
const ModelSequenceRec* Exact(const ModelInstance* m, uint32_t id) {
    const ModelSequenceRec* r = LowerBound(m, id);
    return r && r->id == id ? r : nullptr;
}

uint32_t IndexOf(const ModelInstance* m, const ModelSequenceRec* r) {
    // The record must point into this instance's own table; the subtraction means nothing for a
    // record of another animation.
    return uint32_t(r - Table(m)->data());
}

// Sequence time runs at 100000 units a second, so 0.2 seconds is 20000 units. The fraction is cut
// toward zero.
int32_t ToUnits(float seconds) { return int32_t(seconds * 100000.0f); }

void MarkChanged(ModelInstance* m) { m->flags |= kModelChanged; }

// Starts the same id on children that follow their parent. Each child looks the id up in its own
// table, so it may land on a substitute or its first record. ModelPlayRecord calls back here for
// the child, which carries the change down the tree.
void TellChildren(ModelInstance* m, const ModelSequenceRec* r) {
    for (ModelLinkRecord& link : m->links) {
        if (!link.children) continue;
        for (ModelInstance* child : *link.children) {
            if (!(child->flags & kModelFollowsSequences)) continue;
            const ModelSequenceRec* cr = ModelFindSequence(child, r->id);
            if (!cr) continue;
            // The child keeps its own play flags; those given to the parent are not passed down.
            uint32_t flags = child->current.playFlags;
            // With this flag a child already on that record keeps its time instead of starting
            // over.
            if (link.key == 0x8EBF || (child->flags & kModelRemoveWhenFinished)) flags |= kModelPlayFlagsOnly;
            ModelPlayRecord(child, cr, flags);
        }
    }
}

// The bone sets of a file: {u32, u32 id, u32 sub-key, u32 n, n x u32 (bone + 1)}.
struct BoneSet {
    uint32_t id, subKey, count;
    // Points into the animation's chunk, so a set must not outlive that chunk.
    const uint8_t* bones;
};

std::vector<BoneSet> BoneSets(const ModelAnimation* file) {
    std::vector<BoneSet> sets;
    const ModelAnimationData& d = file->data;
    if (d.chunk.empty()) return sets;
    const uint8_t* p = d.chunk.data() + d.boneSetOffset;
    const uint8_t* end = d.chunk.data() + d.chunk.size();
    for (uint32_t i = 0; i < d.boneSetCount; ++i) {
        uint32_t w[4];
        // A set cut off by the end of the chunk ends the walk, and the sets read before it are
        // still returned.
        if (end - p < 16) break;
        std::memcpy(w, p, 16);
        p += 16;
        if (uint64_t(end - p) < uint64_t(w[3]) * 4) break; // the loader walked it; never read past
        sets.push_back({w[1], w[2], w[3], p});
        p += 4ull * w[3];
    }
    return sets;
}

void SortDeformers(ModelInstance* m) {
    ModelDeformerSlot* s = ModelDeformers(m);
    std::sort(s, s + ModelDeformerCount(m),
              [](const ModelDeformerSlot& a, const ModelDeformerSlot& b) { return a.bone < b.bone; });
}

void PlayDeformer(ModelInstance* m, const ModelSequenceRec* r, uint32_t subKey, float weight, uint32_t flags) {
    // Weights outside 0 to 1 are pulled to the nearer end.
    weight = std::min(1.0f, std::max(0.0f, weight));
    uint32_t n = ModelDeformerCount(m);
    ModelDeformerSlot* slots = ModelDeformers(m);
    bool existing = false;
    for (uint32_t i = 0; i < n; ++i)
        if (slots[i].record == r) {
            existing = true;
            slots[i].playFlags = flags;
            if (!(flags & kModelPlayFlagsOnly)) slots[i].time = r->start;
        }
    // One slot of this record means its bone set was added earlier, so adding it again would drive
    // each bone twice.
    if (existing) {
        MarkChanged(m);
        return;
    }
    const ModelAnimation* file = ModelSequenceFile(m, r);
    std::vector<BoneSet> sets;
    if (file) sets = BoneSets(file);
    // Needs the file's sets sorted by id, then sub-key. A missing sub-key gives the next higher
    // one of the same id: with sets (5,1), (5,3), (7,0), asking for (5,2) finds (5,3), while (5,4)
    // reaches (7,0) and is turned away by the id test below.
    auto it = std::lower_bound(sets.begin(), sets.end(), std::make_pair(r->id, subKey),
                               [](const BoneSet& s, const std::pair<uint32_t, uint32_t>& k) {
                                   return s.id < k.first || (s.id == k.first && s.subKey < k.second);
                               });
    if (it == sets.end() || it->id != r->id) {
        LogPrintfA(LogDetail, "model %S has no deformers for sequence 0x%x:%d", MdlShownName(NameOf(m)).c_str(),
                   unsigned(r->id), int(subKey));
        return;
    }
    // The animation is not null here: without one there is no sequence file, no sets, and the
    // function has already returned.
    const uint32_t boneCount = uint32_t(m->animation->data.bones.size());
    for (uint32_t i = 0; i < it->count; ++i) {
        uint32_t stored;
        std::memcpy(&stored, it->bones + 4ull * i, 4);
        // A bone the skeleton lacks cannot be driven: the file is at fault, the slot is left out.
        if (stored == 0 || stored - 1 >= boneCount) {
            LogPrintfA(LogProblem, "model %S: deformer bone %u of sequence 0x%x is not in the skeleton",
                       MdlShownName(NameOf(m)).c_str(), unsigned(stored), unsigned(r->id));
            continue;
        }
        ModelDeformerSlot slot = {flags, r->start, r, stored - 1, weight, r->id};
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&slot);
        // The instance stores deformers as raw bytes, so the slot is appended byte by byte. Adding
        // may move the storage, so the slots pointer taken above must not be used after this.
        for (uint32_t k = 0; k < sizeof slot; ++k) m->deformers.Add(b[k]);
    }
    // New slots went on the end; sorting restores the order by bone that the array keeps.
    SortDeformers(m);
    MarkChanged(m);
}

// Closes the gaps in place. The remaining slots keep their order, so no new sort is needed.
void RemoveDeformers(ModelInstance* m, const ModelSequenceRec* r) {
    uint32_t n = ModelDeformerCount(m), kept = 0;
    ModelDeformerSlot* s = ModelDeformers(m);
    for (uint32_t i = 0; i < n; ++i)
        if (s[i].record != r) s[kept++] = s[i];
    m->deformers.Truncate(kept * uint32_t(sizeof(ModelDeformerSlot)));
}

} // namespace

// ---- Slots and lookup -----------------------------------------------------------------------

uint32_t ModelDeformerCount(const ModelInstance* m) {
    return m->deformers.Count() / uint32_t(sizeof(ModelDeformerSlot));
}

ModelDeformerSlot* ModelDeformers(ModelInstance* m) {
    return reinterpret_cast<ModelDeformerSlot*>(const_cast<uint8_t*>(m->deformers.Data()));
}

const ModelAnimation* ModelSequenceFile(const ModelInstance* m, const ModelSequenceRec* r) {
    if (!r || !m->animation) return nullptr;
    // Source 0 is the model's own animation and source k is animation file k - 1, so source 3
    // reads animFiles[2].
    if (r->source == 0) return m->animation;
    if (r->source - 1 < m->animation->animFiles.size()) return m->animation->animFiles[r->source - 1];
    return nullptr;
}

const ModelSequenceRec* ModelFindSequence(const ModelInstance* m, uint32_t id) {
    const std::vector<ModelSequenceRec>* t = Table(m);
    if (!t || t->empty()) return nullptr;
    if (const ModelSequenceRec* r = Exact(m, id)) return r;
    if (s_substitutes) {
        // Only one step is taken: a substitute that is missing from the table is not looked up for
        // a substitute of its own.
        const SubstituteNode* n = s_substitutes->hash.Find(id);
        if (n && n->substitute != 0xFFFFFFFFu)
            if (const ModelSequenceRec* r = Exact(m, n->substitute)) return r;
    }
    return &(*t)[0];
}

void ModelClearSequenceSubstitutes() {
    if (!s_substitutes) return;
    // Nodes are unlinked first because the vector, declared after the hash, is destroyed before it
    // and would leave the hash linked to freed memory.
    for (SubstituteNode& n : s_substitutes->nodes) s_substitutes->hash.Remove(&n);
    delete s_substitutes;
    // Null makes a second call do nothing, which matters because the exit handler still runs after
    // an earlier clear.
    s_substitutes = nullptr;
}

// Takes count pairs laid out as id, substitute, id, substitute. A table must not exist yet;
// ModelClearSequenceSubstitutes has to come before a second set.
void ModelSetSequenceSubstitutes(uint32_t count, const uint32_t* pairs) {
    ED_ASSERT(s_substitutes == nullptr, kSource, 100);
    ED_ASSERT(count == 0 || pairs != nullptr, kSource, 101);
    s_substitutes = new SubstituteTable();
    s_substitutes->hash.Init(uint32_t(offsetof(SubstituteNode, link)), 4);
    s_substitutes->nodes.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        SubstituteNode& n = s_substitutes->nodes[i];
        n.id = pairs[2 * i];
        n.substitute = pairs[2 * i + 1];
        s_substitutes->hash.Add(&n, HashKey(n.id));
    }
    // The table lives until the process ends.
    std::atexit(&ModelClearSequenceSubstitutes);
}

uint32_t ModelSequenceSubstituteCount() { return s_substitutes ? uint32_t(s_substitutes->nodes.size()) : 0; }

// ---- Advancing ------------------------------------------------------------------------------

uint32_t ModelSlotAdvance(ModelSequenceSlot* slot, int32_t dt, ModelFireProc fire, void* context) {
    const ModelSequenceRec* r = slot->record;
    if (!r) return 0;
    // The sums are done in 64 bits so that times near the ends of the 32-bit range cannot
    // overflow.
    const int64_t s = r->start, e = r->end, t = slot->time;
    // A frozen slot keeps its time but still answers 1 when the sequence has length. Answering 0
    // would make ModelAdvanceSequences drop a frozen deformer.
    if (slot->playFlags & kModelPlayFrozen) return s != e ? 1 : 0;
    const int64_t next = t + dt;
    if (s <= next && next < e) {
        slot->time = int32_t(next);
        // Events are reported for forward motion only.
        if (fire && t < next) fire(context, r, int32_t(t), int32_t(next));
        return 1;
    }
    // A sequence of no length has nowhere to move, so it answers 0, and a deformer playing it is
    // dropped at its first advance.
    if (s == e) return 0;
    // The loop restarts at s + loop start; a loop start outside the sequence is held inside it,
    // and a loop of no length plays once (it would divide by zero).
    int64_t loop = s + r->loopStart;
    loop = std::max(s, std::min(e, loop));
    const int64_t length = e - loop;
    if ((slot->playFlags & kModelPlayOnce) || length <= 0) {
        slot->time = int32_t(e);
        // The step that reaches the end answers 1 and the one after it answers 0. A deformer
        // played once is thus shown at its end before its slot goes.
        if (t >= e) return 0;
        if (fire && t < e) fire(context, r, int32_t(std::max(t, s)), int32_t(e));
        return 1;
    }
    int64_t wrapped;
    if (next >= e) {
        // With start 0, end 100 and loop start 40 the loop is 60 long. From 90 a step of 30 gives
        // next 120, which wraps to 40 + 80 % 60 = 60, and the windows fired are 90 to 100 and 40
        // to 60.
        wrapped = loop + (next - loop) % length;
        if (fire) {
            if (t < e) fire(context, r, int32_t(std::max(t, s)), int32_t(e));
            if (loop < wrapped) fire(context, r, int32_t(loop), int32_t(wrapped));
        }
    } else {
        // Running backwards counts from the end. With a loop from 0 to 100, next -10 gives back
        // 110 % 100 = 10 and time 90. A remainder of 0 becomes the loop start, since the end
        // itself lies outside the range.
        const int64_t back = (e - next) % length;
        wrapped = back ? e - back : loop;
    }
    slot->time = int32_t(wrapped);
    return 1;
}

float ModelBlendShape(int32_t elapsed, int32_t duration, int32_t rampIn, int32_t rampOut) {
    // With a rise of 4000, elapsed 1000 gives 1 - 3000 / 4000 = 0.25. A ramp of 0 is skipped,
    // which also avoids dividing by zero.
    if (elapsed < rampIn && rampIn > 0) return 1.0f - float(rampIn - elapsed) / float(rampIn);
    // An ordinary fade has duration and fall both 20000, so it starts at 1 and at elapsed 5000
    // weighs 0.75.
    if (elapsed > duration - rampOut && rampOut > 0) return 1.0f - float(elapsed + rampOut - duration) / float(rampOut);
    return 1.0f;
}

float ModelBlendWeightNow(const ModelInstance* m) {
    const bool timed = (m->flags & kModelTimedOverlay) != 0;
    if (!timed && (m->blendDuration == 0 || m->blendElapsed >= m->blendDuration)) return 0.0f;
    return ModelBlendShape(m->blendElapsed, m->blendDuration, m->rampIn, m->rampOut) * m->blendWeight;
}

float ModelAdvanceSequences(ModelInstance* m, int32_t dt, ModelFireProc fire, void* context) {
    // Only the current slot gets the fire procedure; the blend source and the deformers move
    // silently.
    uint32_t moved = ModelSlotAdvance(&m->current, dt, fire, context);
    float w = 0.0f;
    const bool timed = (m->flags & kModelTimedOverlay) != 0;
    if (timed || m->blendDuration != 0) {
        m->blendElapsed += dt;
        // The blend lives strictly between 0 and its duration. At either edge it is cleared
        // together with the overlay flag, so the next call can take the seam branch.
        if (m->blendElapsed > 0 && m->blendElapsed < m->blendDuration) {
            w = ModelBlendShape(m->blendElapsed, m->blendDuration, m->rampIn, m->rampOut) * m->blendWeight;
            moved |= ModelSlotAdvance(&m->blendSource, dt, nullptr, nullptr);
        } else {
            m->blendElapsed = 0;
            m->blendDuration = 0;
            m->flags &= ~kModelTimedOverlay;
        }
    } else if (const ModelSequenceRec* r = m->current.record) {
        // The seam of a plain loop is softened by blending with the sequence's other end.
        const int32_t s = r->start, e = r->end, t = m->current.time;
        // Sequences longer than two seam lengths only, so the windows at the start and the end
        // cannot overlap.
        if (!(m->current.playFlags & (kModelPlayCut | kModelPlayOnce)) && r->loopStart == 0 &&
            int64_t(e) - s > kModelBlendUnits) {
            if (int64_t(t) - s < kModelSeamUnits) {
                m->blendSource = {m->current.playFlags, e, r};
                m->blendWeight = 0;
                // The weight falls from 0.5 at the seam to 0 at 10000 units; 4000 units away it is
                // 0.3. Both sides reach 0.5 at the seam, where current and source trade places, so
                // the pose does not jump.
                w = 0.5f - float(t - s) * 0.00005f;
            } else if (int64_t(e) - t < kModelSeamUnits) {
                m->blendSource = {m->current.playFlags, s, r};
                m->blendWeight = 0;
                w = 0.5f - float(e - t) * 0.00005f;
            }
        }
    }
    uint32_t n = ModelDeformerCount(m), kept = 0;
    ModelDeformerSlot* slots = ModelDeformers(m);
    for (uint32_t i = 0; i < n; ++i) {
        ModelSequenceSlot s = {slots[i].playFlags, slots[i].time, slots[i].record};
        if (!ModelSlotAdvance(&s, dt, nullptr, nullptr)) continue; // ended: the slot goes
        moved = 1;
        slots[i].time = s.time;
        // Surviving slots move down over ended ones, which keeps them sorted by bone.
        slots[kept++] = slots[i];
    }
    if (kept != n) m->deformers.Truncate(kept * uint32_t(sizeof(ModelDeformerSlot)));
    if (moved) MarkChanged(m);
    return w;
}

// ---- Playing --------------------------------------------------------------------------------

void ModelPlayRecord(ModelInstance* m, const ModelSequenceRec* r, uint32_t flags) {
    if (!r) return;
    // When the record is already playing only its flags change: time, blend and children are left
    // alone. On a different record the flag has no such effect and the sequence starts normally.
    if ((flags & kModelPlayFlagsOnly) && m->current.record == r) {
        m->current.playFlags = flags;
        MarkChanged(m);
        return;
    }
    if (flags & kModelPlayCut) {
        m->blendElapsed = 0;
        m->blendDuration = 0;
        m->blendWeight = 0;
        m->flags &= ~kModelTimedOverlay;
    } else if (m->flags & kModelTimedOverlay) {
        const float a = ModelBlendWeightNow(m);
        if (a < 0.5f) {
            m->blendWeight = 1.0f - a;
            m->blendSource = m->current;
            m->blendDuration = int32_t(a * 0.2f * 100000.0f);
            m->rampIn = 0;
            m->rampOut = m->blendDuration;
        }
    } else if (m->blendElapsed >= m->blendDuration || ModelBlendWeightNow(m) < 0.5f) {
        m->blendWeight = 1.0f;
        m->blendSource = m->current;
        m->blendDuration = kModelBlendUnits;
        m->rampIn = 0;
        m->rampOut = kModelBlendUnits;
        m->blendElapsed = 0;
    }
    // Must follow the blend setup, which copies the outgoing slot from current.
    m->current = {flags, (flags & kModelPlayFromEnd) ? r->end : r->start, r};
    MarkChanged(m);
    TellChildren(m, r);
}

// A parent that plays nothing leaves the child as it is, and a child with an empty table is
// skipped by the null test in ModelPlayRecord.
void ModelFollowSequence(ModelInstance* parent, ModelInstance* child, uint32_t playFlags) {
    if (!parent->current.record) return;
    ModelPlayRecord(child, ModelFindSequence(child, parent->current.record->id), playFlags);
}

void ModelReplayDeformers(ModelInstance* m, const Array<uint8_t>& bytes) {
    const uint32_t n = bytes.Count() / uint32_t(sizeof(ModelDeformerSlot));
    // The slots are copied first because PlayDeformer changes the instance's deformer bytes, which
    // may be the very array passed in.
    std::vector<ModelDeformerSlot> old(n);
    if (n) std::memcpy(old.data(), bytes.Data(), n * sizeof(ModelDeformerSlot));
    // The record pointers in old slots refer to the former table, so only the ids are used; ids
    // that are gone are dropped. The first slot of a sequence adds its whole bone set and the
    // later ones find it existing.
    for (const ModelDeformerSlot& s : old)
        if (const ModelSequenceRec* r = Exact(m, s.id)) PlayDeformer(m, r, 0, s.weight, s.playFlags);
}

// ---- The interface --------------------------------------------------------------------------

void ModelGetSequenceRange(HModel model, uint32_t id, uint32_t* count, uint32_t* first) {
    ED_ASSERT(count != nullptr && first != nullptr, kSource, 200);
    ModelInstance* m = ModelFromHandle(model);
    *count = 0;
    *first = 0;
    const ModelSequenceRec* r = LowerBound(m, id);
    if (!r) {
        // An id above all others gives the table's size as first, with count 0.
        if (const std::vector<ModelSequenceRec>* t = Table(m)) *first = uint32_t(t->size());
        return;
    }
    *first = IndexOf(m, r);
    const std::vector<ModelSequenceRec>& t = *Table(m);
    // With ids 2, 5, 5, 9, asking for 5 gives first 1 and count 2, while 6 gives first 3 and count
    // 0.
    for (uint32_t i = *first; i < t.size() && t[i].id == id; ++i) ++*count;
}

uint32_t ModelGetSequenceInfo(HModel model, uint32_t index, ModelSequenceInfo* info) {
    ED_ASSERT(info != nullptr, kSource, 210);
    ModelInstance* m = ModelFromHandle(model);
    *info = {0, 0.0f, 0};
    const std::vector<ModelSequenceRec>* t = Table(m);
    if (!t || t->empty()) return 0;
    if (index >= t->size()) {
        LogPrintfA(LogProblem, "Attempt to query invalid sequence %d on model %S", int(index),
                   MdlShownName(NameOf(m)).c_str());
        // A bad index is logged and answered with the first record, so the caller still gets
        // usable values.
        index = 0;
    }
    const ModelSequenceRec& r = (*t)[index];
    *info = {r.id, float(int64_t(r.end) - r.start) * 0.00001f, r.info};
    return r.info;
}

// Appends to the array without clearing it. An id with several records appears once for each.
void ModelGetSequenceIds(HModel model, Array<uint32_t>* ids) {
    ED_ASSERT(ids != nullptr, kSource, 220);
    ModelInstance* m = ModelFromHandle(model);
    if (const std::vector<ModelSequenceRec>* t = Table(m))
        for (const ModelSequenceRec& r : *t) ids->Add(r.id);
}

void ModelPlaySequence(HModel model, uint32_t id, uint32_t playFlags) {
    ModelInstance* m = ModelFromHandle(model);
    ModelPlayRecord(m, ModelFindSequence(m, id), playFlags);
}

// Reaches one particular record among several with the same id, where playing by id picks the
// first.
void ModelPlaySequenceIndex(HModel model, uint32_t index, uint32_t playFlags) {
    ModelInstance* m = ModelFromHandle(model);
    const std::vector<ModelSequenceRec>* t = Table(m);
    if (!t || t->empty()) return;
    ED_ASSERT(index < t->size(), kSource, 230);
    ModelPlayRecord(m, &(*t)[index], playFlags);
}

void ModelPlayTimedSequence(HModel model, uint32_t index, float startOffset, float duration, float rampIn,
                            float rampOut, float weight) {
    ModelInstance* m = ModelFromHandle(model);
    const std::vector<ModelSequenceRec>* t = Table(m);
    if (!t || t->empty()) return;
    const int32_t d = ToUnits(duration), in = ToUnits(rampIn), out = ToUnits(rampOut);
    // The ramps must fit in the duration, or rise and fall would overlap in ModelBlendShape.
    ED_ASSERT(int64_t(d) >= int64_t(in) + out, kSource, 240);
    ED_ASSERT(weight > 0.0f && weight <= 1.0f, kSource, 241);
    // A running overlay is not replaced; the request is dropped.
    if (m->flags & kModelTimedOverlay) return;
    ED_ASSERT(index < t->size(), kSource, 242);
    const ModelSequenceRec* r = &(*t)[index];
    const int64_t start = std::min<int64_t>(int64_t(r->start) + ToUnits(startOffset), r->end);
    // The overlay takes the blend source slot, ending any fade there, while the current sequence
    // carries on beneath. A start offset past the end is held at the end.
    m->blendSource = {0, int32_t(start), r};
    m->blendElapsed = 0;
    m->blendDuration = d;
    m->rampIn = in;
    m->rampOut = out;
    m->blendWeight = weight;
    m->flags |= kModelTimedOverlay;
    MarkChanged(m);
    // Children that follow play the overlay's sequence as an ordinary one, not as an overlay.
    TellChildren(m, r);
}

void ModelPlayDeformer(HModel model, uint32_t id, float weight, uint32_t playFlags) {
    ModelInstance* m = ModelFromHandle(model);
    const std::vector<ModelSequenceRec>* t = Table(m);
    if (!t || t->empty()) return;
    const ModelSequenceRec* r = Exact(m, id);
    if (!r) {
        LogPrintfA(LogDetail, "model %S has no deformers for sequence 0x%x", MdlShownName(NameOf(m)).c_str(),
                   unsigned(id));
        return;
    }
    PlayDeformer(m, r, 0, weight, playFlags);
}

void ModelStopDeformer(HModel model, uint32_t id) {
    ModelInstance* m = ModelFromHandle(model);
    if (const ModelSequenceRec* r = Exact(m, id)) RemoveDeformers(m, r);
}

void ModelSetDeformerPosition(HModel model, uint32_t id, float fraction) {
    ModelInstance* m = ModelFromHandle(model);
    const ModelSequenceRec* r = Exact(m, id);
    if (!r) return;
    fraction = std::min(1.0f, std::max(0.0f, fraction));
    // Start 20000, end 60000 and fraction 0.25 give 20000 + 10000 = 30000.
    const int32_t time = int32_t(r->start + int64_t(fraction * float(int64_t(r->end) - r->start)));
    uint32_t n = ModelDeformerCount(m);
    ModelDeformerSlot* s = ModelDeformers(m);
    for (uint32_t i = 0; i < n; ++i)
        if (s[i].record == r) s[i].time = time;
    MarkChanged(m);
}

const void* ModelGetSequenceEventData(HModel model, uint32_t index, uint32_t* count) {
    ED_ASSERT(count != nullptr, kSource, 250);
    ModelInstance* m = ModelFromHandle(model);
    *count = 0;
    const std::vector<ModelSequenceRec>* t = Table(m);
    if (!t || index >= t->size()) return nullptr;
    const ModelSequenceRec& r = (*t)[index];
    const std::vector<ModelEventRec>& events = m->animation->data.events;
    // The sum is taken in 64 bits so that a large first index cannot wrap round and pass the test.
    if (!r.eventCount || r.firstEvent + uint64_t(r.eventCount) > events.size()) return nullptr;
    *count = r.eventCount;
    // Points into the animation's event records, which stay owned by the animation.
    return &events[r.firstEvent];
}
