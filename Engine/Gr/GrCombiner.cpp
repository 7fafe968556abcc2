// GrCombiner: compiling and running the combine instructions.
#include "Engine/Gr/GrCombiner.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns the blend lists of a model's parts into a flat instruction list, then runs it to produce
// one matrix per group from the matrices written into the slots. GrCombinerBuild places each slot
// in a matrix, emits the instructions and collects the group bounds. The caller then writes slots,
// and GrCombinerUpdate runs the list and refreshes the part bounds. Groups and slots share one
// matrix array, so a run may overwrite slot inputs; slots homed in a blended group must be written
// again before the next run.
constexpr char kSource[] = "GrModel";
// Weight of one blend in a home key, blends * 2^24 - group. Fewer blends win first, then the
// higher group index: group 5 with two blends gives 33554427, below group 3's 33554429. Group
// indices must stay under 2^24 or they would spill into the blend count.
constexpr uint32_t kBlendUnit = 1u << 24;

// The groups of one part: count, blend counts and the transform table read consecutively.
struct PartGroups {
    uint32_t groupCount;
    const uint32_t* blend;
    const uint32_t* table;
    uint32_t tableCount;
    uint32_t slotCount;
};

PartGroups GroupsOf(const GrCombinerPart& p) {
    PartGroups g{};
    if (p.geoset) {
        g.groupCount = GrGeosetGetGroupCount(p.geoset);
        g.blend = GrGeosetGetBlendCounts(p.geoset);
        g.table = GrGeosetGetTransformTable(p.geoset, &g.tableCount);
        g.slotCount = GrGeosetGetSlotCount(p.geoset);
    } else {
        ED_ASSERT(p.dynamic != nullptr, kSource, 100);
        g.groupCount = p.dynamic->groupCount;
        GrDynObjectGetGroups(p.dynamic, &g.blend, &g.table);
        g.tableCount = p.dynamic->table.Count();
        g.slotCount = p.dynamic->slotCount;
    }
    return g;
}

// Calls visit(globalGroup, blendCount, slots) for every group of every part, in order.
template <class F>
void ForEachGroup(uint32_t partCount, const GrCombinerPart* parts, F visit) {
    // The running index spans all parts, matching partGroupStart, while the table cursor restarts
    // with each part. Blend counts 2, 1 read table entries 0-1, then entry 2.
    uint32_t global = 0;
    for (uint32_t j = 0; j < partCount; ++j) {
        PartGroups g = GroupsOf(parts[j]);
        uint32_t cursor = 0;
        for (uint32_t i = 0; i < g.groupCount; ++i, ++global) {
            uint32_t m = g.blend[i];
            ED_ASSERT(m >= 1 && m <= 4, kSource, 110);
            ED_ASSERT(cursor + m <= g.tableCount, kSource, 111);
            visit(global, m, g.table + cursor);
            cursor += m;
        }
    }
}

// One array shared by all builds and refilled by each, so its contents mean nothing between builds
// and two builds must not overlap.
Array<uint32_t>& BestKeys() {
    static Array<uint32_t> best;
    return best;
}

void Average(GrMatrix* out, const GrMatrix* const* src, uint32_t n) {
    static const float kScale[5] = {0, 1.0f, 0.5f, 0.33333334f, 0.25f};
    // Summed into a local first because the destination may also be one of the sources; writing
    // straight to it would spoil the later reads. The kinds are combined before the write for the
    // same reason.
    float sum[12];
    uint32_t kind = 0;
    for (int e = 0; e < 12; ++e) {
        float s = 0;
        for (uint32_t k = 0; k < n; ++k) s += (&src[k]->m[0][0])[e];
        sum[e] = s;
    }
    for (uint32_t k = 0; k < n; ++k) kind |= src[k]->kind;
    for (int e = 0; e < 12; ++e) (&out->m[0][0])[e] = sum[e] * kScale[n];
    out->kind = kind;
}

void LogInvalid(const GrCombiner* c, uint32_t at, uint32_t modelTag) {
    uint32_t length = c->instructions.Count();
    LogPrintfA(LogProblem, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", at, length,
               modelTag);
    std::string line;
    uint32_t from = 0, to = length;
    // A long list shows at most eight words from the failing one: length 20 and position 15 print
    // words 15 to 19. When the position equals the length, nothing is left to print.
    if (length > 7) {
        line = "GrCombiner: Instructions: ";
        from = at;
        to = at + 8 < length ? at + 8 : length;
    } else {
        line = "GrCombiner: All instructions: ";
    }
    char word[16];
    for (uint32_t i = from; i < to; ++i) {
        snprintf(word, sizeof word, "%08x ", c->instructions[i]);
        line += word;
    }
    LogPrintfA(LogProblem, "%s", line.c_str());
}

// Needs the group matrices to be final, since matrix g places group g's bound. Rebuilds the moved
// spheres from the unmoved group bounds on each call, so movement does not accumulate.
void RefreshBounds(GrCombiner* c, uint32_t partCount, GrCombinerPart* parts) {
    for (const GrCombinerDynamicBound& d : c->dynamicBounds) c->groupBounds[d.groupBound] = d.object->bound;
    uint32_t groups = c->groupBounds.Count();
    ED_ASSERT(groups != 0 && c->groupSpheres.Count() == groups, kSource, 300);
    for (uint32_t g = groups; g-- > 0;) {
        const GrBound& b = c->groupBounds[g];
        const GrMatrix& m = c->matrices[g];
        GrSphere s = GrBoundSphere(b);
        if (m.kind & (GrMatrixRotated | GrMatrixScaled)) {
            Vector3 centre;
            m.TransformPoint(&centre, s.center);
            s.center = centre;
            // The largest scale keeps the sphere enclosing the group when the axes are scaled
            // differently.
            s.radius *= GrMatrixGetMaxScale(m);
        } else {
            s.center = {s.center.x + m.m[0][3], s.center.y + m.m[1][3], s.center.z + m.m[2][3]};
        }
        c->groupSpheres[g] = s;
    }
    for (uint32_t j = 0; j < partCount; ++j) {
        uint32_t a = c->partGroupStart[j], b = c->partGroupStart[j + 1];
        const GrMatrix& m = c->matrices[a];
        // A lone group that is only translated keeps its own bound, shifted. Otherwise the part's
        // bound is built from its groups' moved spheres.
        if (b - a == 1 && !(m.kind & (GrMatrixRotated | GrMatrixScaled))) {
            GrBound bound = c->groupBounds[a];
            bound.center = {bound.center.x + m.m[0][3], bound.center.y + m.m[1][3], bound.center.z + m.m[2][3]};
            parts[j].bound = bound;
        } else if (b > a) {
            GrBoundFromBounds(&parts[j].bound, b - a, &c->groupSpheres[a]);
        }
    }
}

} // namespace

void GrCombinerBuild(GrCombiner* c, uint32_t partCount, GrCombinerPart* parts) {
    // 1-2: slots and group ranges.
    uint32_t slots = 0;
    c->partGroupStart.Truncate(0);
    // Running totals with one extra entry: parts of 2, 1 and 3 groups give 0, 2, 3, 6, so part j
    // owns the groups from entry j up to entry j + 1.
    c->partGroupStart.Add(0);
    for (uint32_t j = 0; j < partCount; ++j) {
        PartGroups g = GroupsOf(parts[j]);
        // Slot numbers are common to all parts: slot 3 of two parts is the same matrix, so the
        // largest count covers them all.
        if (g.slotCount > slots) slots = g.slotCount;
        c->partGroupStart.Add(c->partGroupStart[j] + g.groupCount);
    }
    const uint32_t groups = c->partGroupStart[partCount];
    ED_ASSERT(groups > 0, kSource, 200);

    // 3: each slot's home is its fewest-blend group, the last one on a tie.
    Array<uint32_t>& best = BestKeys();
    best.Truncate(0);
    best.Extend(slots, false);
    c->slotMatrix.Truncate(0);
    c->slotMatrix.Extend(slots, false);
    for (uint32_t s = 0; s < slots; ++s) best[s] = c->slotMatrix[s] = GrCombinerEnd;
    uint32_t references = 0;
    ForEachGroup(partCount, parts, [&](uint32_t i, uint32_t m, const uint32_t* slotList) {
        references += m;
        for (uint32_t k = 0; k < m; ++k) {
            uint32_t s = slotList[k];
            ED_ASSERT(s < slots, kSource, 210);
            // This choice makes in-place running possible. Instructions run from most blends to
            // fewest, in group order within a section, so a slot's home is the last group to read
            // it, and overwriting the slot there harms no later instruction.
            uint32_t key = m * kBlendUnit - i;
            if (key < best[s]) {
                best[s] = key;
                c->slotMatrix[s] = i;
            }
        }
    });

    // 4: slots without a single-blend home get a matrix of their own after the groups.
    uint32_t next = groups, single = 0;
    for (uint32_t s = slots; s-- > 0;) {
        // Only a one-blend group gives a key this low. Such a group has a single slot, so no other
        // slot can claim its matrix.
        if (best[s] <= kBlendUnit) {
            ++single;
        } else if (c->slotMatrix[s] == GrCombinerEnd) {
            c->slotMatrix[s] = next++;
        } else {
            // When several slots chose the same blended group, the lowest keeps its matrix and the
            // others move out. Going downwards means the lower slots still show their original
            // choice. One group blending slots 0 and 1 leaves slot 0 in matrix 0 and moves slot 1
            // to matrix 1.
            for (uint32_t t = s; t-- > 0;) {
                if (c->slotMatrix[t] == c->slotMatrix[s]) {
                    c->slotMatrix[s] = next++;
                    break;
                }
            }
        }
    }

    // 5: the matrices, zeroed.
    c->matrices.Truncate(0);
    c->matrices.Extend(next, true);
    // Guarantees that the unsigned subtraction below cannot wrap.
    ED_ASSERT(groups >= single && references >= groups, kSource, 220);

    // 6: the four sections, most blends first.
    const uint32_t expected = groups + references - 2 * single + 4;
    c->instructions.Truncate(0);
    for (uint32_t count = 4; count >= 1; --count) {
        ForEachGroup(partCount, parts, [&](uint32_t i, uint32_t m, const uint32_t* slotList) {
            if (m != count) return;
            // The slot already lives in this group's matrix, so there is nothing to copy.
            if (m == 1 && c->slotMatrix[slotList[0]] == i) return;
            c->instructions.Add(i);
            for (uint32_t k = 0; k < m; ++k) c->instructions.Add(c->slotMatrix[slotList[k]]);
        });
        c->instructions.Add(GrCombinerEnd);
    }
    ED_ASSERT(c->instructions.Count() == expected, kSource, 230);

    // 7-8: bounds of the groups in their own spaces.
    c->groupBounds.Truncate(0);
    c->groupBounds.Extend(groups, true);
    c->groupSpheres.Truncate(0);
    c->groupSpheres.Extend(groups, true);
    c->dynamicBounds.Truncate(0);
    for (uint32_t j = 0; j < partCount; ++j) {
        uint32_t first = c->partGroupStart[j];
        if (parts[j].geoset) {
            GrGeosetComputeGroupBounds(parts[j].geoset, &c->groupBounds[first]);
            c->groupSpheres[first] = GrBoundSphere(c->groupBounds[first]);
        } else {
            GrDynObjectCopyGroupBounds(parts[j].dynamic, &c->groupBounds[first]);
            c->dynamicBounds.Add({parts[j].dynamic, first});
        }
    }
    c->changed = 1;
}

void GrCombinerUpdate(GrCombiner* c, uint32_t partCount, GrCombinerPart* parts, uint32_t modelTag) {
    // The instructions must not run twice on the same slots, as blended results may have replaced
    // their inputs. An unchanged combiner is therefore only accepted for dynamic parts, whose
    // bounds can move by themselves.
    if (!c->changed) {
        ED_ASSERT(c->dynamicBounds.Count() != 0, kSource, 310);
        RefreshBounds(c, partCount, parts);
        return;
    }
    c->changed = 0;
    const uint32_t length = c->instructions.Count();
    const uint32_t matrixCount = c->matrices.Count();
    const uint32_t* code = c->instructions.Data();
    uint32_t at = 0;
    for (uint32_t sources = 4; sources >= 1; --sources) {
        for (;;) {
            if (at >= length) {
                LogInvalid(c, at, modelTag);
                // The rebuild zeroes the matrices and sets `changed` again, so the slots must be
                // rewritten before the next update. Part bounds are not refreshed on this path.
                GrCombinerBuild(c, partCount, parts);
                return;
            }
            if (code[at] == GrCombinerEnd) {
                ++at;
                break;
            }
            // The last operand sits at `at + sources`, so the whole instruction must fit before
            // any operand is read, and each index must name an existing matrix.
            bool valid = at + sources < length;
            for (uint32_t k = 0; valid && k <= sources; ++k) valid = code[at + k] < matrixCount;
            if (!valid) {
                LogInvalid(c, at, modelTag);
                GrCombinerBuild(c, partCount, parts);
                return;
            }
            const GrMatrix* src[4];
            for (uint32_t k = 0; k < sources; ++k) src[k] = &c->matrices[code[at + 1 + k]];
            GrMatrix* dest = &c->matrices[code[at]];
            if (sources == 1)
                *dest = *src[0];
            else
                Average(dest, src, sources);
            at += 1 + sources;
        }
    }
    RefreshBounds(c, partCount, parts);
}

uint32_t GrCombinerSlotCount(const GrCombiner* c) {
    return c->slotMatrix.Count();
}

GrMatrix* GrCombinerSlot(GrCombiner* c, uint32_t slot) {
    ED_ASSERT(slot < c->slotMatrix.Count(), kSource, 400);
    // Set on every access because the caller can write through the returned pointer. Do not keep
    // that pointer across a build, which resizes the matrices and may rehome the slot.
    c->changed = 1;
    return &c->matrices[c->slotMatrix[slot]];
}

// Copies in slot order, independent of where a build homed each slot, so the values can be
// restored after a rebuild. Call it before the update: afterwards a slot homed in a blended group
// holds the blend.
void GrCombinerSaveSlots(const GrCombiner* c, Array<GrMatrix>* scratch) {
    uint32_t slots = c->slotMatrix.Count();
    scratch->Truncate(0);
    scratch->Extend(slots, false);
    for (uint32_t s = 0; s < slots; ++s) (*scratch)[s] = c->matrices[c->slotMatrix[s]];
}

void GrCombinerRestoreSlots(GrCombiner* c, uint32_t count, const GrMatrix* slotValues) {
    uint32_t slots = c->slotMatrix.Count();
    // Tolerates a slot count that differs from the saved one: surplus values are ignored, and
    // slots without a value keep their current matrix.
    uint32_t n = count < slots ? count : slots;
    for (uint32_t s = 0; s < n; ++s) c->matrices[c->slotMatrix[s]] = slotValues[s];
    c->changed = 1;
}
