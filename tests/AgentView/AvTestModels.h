// Model-tool descriptions of the agent view tests' models: every one a tetrahedron (three feet
// and a tip) with its own animation lines. The characters carry the idle sequences and the hand
// links; the effects hang at the effect link 0x8EBF; the emitters throw particles.
#pragma once

#include "Engine/AgentView/AvSeq.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace avtest {

constexpr uint32_t kIdleBase = 0x33E46F23; // type 2

// A small tetrahedron, its tip 8 below its feet.
inline constexpr char kSmallTetra[] = "-1 -1 0  1 -1 0  0 1 0  0 0 8";

// A character's tetrahedron: feet `size` from the middle, its tip `height` above them.
inline std::string CharTetra(const std::string& size = "10", const std::string& height = "40") {
    return "-" + size + " -" + size + " 0  " + size + " -" + size + " 0  0 " + size + " 0  0 0 -" + height;
}

// A model of one geoset: its corners, their normals, its triangles and its vertex groups, then
// its animation lines.
inline std::string MeshModel(const std::string& positions, const std::string& normals, const std::string& indices,
                             const std::string& groups, const std::string& animation) {
    return "geometry\n"
           "  signature 0x50\n"
           "  texgroup 0 1 0 0\n"
           "  geoset material=0\n"
           "    positions " +
           positions + "\n    normalv " + normals + "\n    indices " + indices + "\n    groups " + groups +
           "\n"
           "    bones 0\n"
           "  end\n"
           "end\n"
           "animation\n"
           "  signature 0x50\n" +
           animation + "end\n";
}

// A model of the tetrahedron at `positions`, its animation the given lines.
inline std::string TetraModel(const std::string& positions, const std::string& animation) {
    return MeshModel(positions, "0 -1 0  1 0 0  0 1 0  0 0 1", "0 1 3  1 2 3  2 0 3", "4:1", animation);
}

// One bone that stays where it is for `units`.
inline std::string StillBone(uint32_t units, const std::string& flags = "0x300") {
    return "  bone 0 0 0 flags=" + flags + "\n    t 0 0 0 0\n    t " + std::to_string(units) + " 0 0 0\n";
}

// A sequence line: its id, length and its run of events [first, end).
inline std::string SequenceLine(uint32_t id, uint32_t units, uint32_t firstEvent = 0, uint32_t endEvent = 0) {
    return "  sequence " + std::to_string(id) + " 0 " + std::to_string(units) + " " + std::to_string(firstEvent) + " " +
           std::to_string(endEvent) + " 0 0\n";
}

// A sequence's keys: {time in units, key}.
using SequenceKeys = std::vector<std::pair<uint32_t, uint32_t>>;

// Sequences with their keys as model files keep them: the events in the order given, the
// sequences sorted by id, each naming its run of events.
class KeyedSequences {
public:
    // A sequence of `units` with its keys.
    void Add(uint32_t id, uint32_t units, const SequenceKeys& keys = {}) {
        const uint32_t first = m_events;
        for (auto [at, key] : keys) {
            m_eventLines += "  event " + std::to_string(at) + " " + std::to_string(key) + "\n";
            ++m_events;
        }
        Put(id, SequenceLine(id, units, first, m_events));
    }
    // A sequence without events whose line names the empty run at 0.
    void AddPlain(uint32_t id, uint32_t units) { Put(id, SequenceLine(id, units)); }
    std::string Text() const {
        std::vector<std::pair<uint32_t, std::string>> sorted = m_sequences;
        std::string text = m_eventLines;
        std::sort(sorted.begin(), sorted.end());
        for (const auto& s : sorted) text += s.second;
        return text;
    }

private:
    void Put(uint32_t id, std::string line) {
        for (auto& s : m_sequences)
            if (s.first == id) {
                s.second = std::move(line);
                return;
            }
        m_sequences.emplace_back(id, std::move(line));
    }
    std::string m_eventLines;
    uint32_t m_events = 0;
    std::vector<std::pair<uint32_t, std::string>> m_sequences;
};

// A small model of bounds 36 x 72, hanging at link `attach` when one is named, with the `more`
// lines (links, bounds) after its bounds, a still bone of one second and the one-second sequence
// `sequence`.
inline std::string BoxModel(uint32_t sequence, const std::string& more = "", const std::string& attach = "",
                            const std::string& boneFlags = "0x300") {
    const std::string hanging = attach.empty() ? "" : "  attach " + attach + "\n";
    return TetraModel(kSmallTetra, hanging + "  bounds 0 36 72 0\n" + more + StillBone(100000, boneFlags) +
                                       SequenceLine(sequence, 100000));
}

// The hand links of a character (main and off hand) and the link its effects hang at.
inline constexpr char kHandLinks[] = "  link 0x5F19EA9B 10 0 -40 0 1\n"
                                     "  link 0x0932B878 -10 0 -40 0 1\n";
inline constexpr char kEffectLink[] = "  link 0x8EBF 0 0 -80 0 1\n";

// A character's animation up to its keys and sequences: bounds 20 x 72 in the three stances,
// the links and a still bone of `boneUnits`.
inline std::string CharAnimation(const std::string& links, uint32_t boneUnits) {
    return "  bounds 0 20 72 0\n  bounds 1 20 72 0\n  bounds 2 20 72 0\n" + links + StillBone(boneUnits);
}

// A character with the hand and effect links and one-second idle sequences in the stance
// letters given, then one-second sequences of the extra ids, in that order.
inline std::string CharModel(const std::string& idleLetters = "u", const std::vector<uint32_t>& extraSequences = {},
                             const std::string& size = "10", const std::string& height = "40") {
    std::string animation = CharAnimation(std::string(kHandLinks) + kEffectLink, 100000);
    for (char letter : idleLetters) animation += SequenceLine(AvSeqMakeId(kIdleBase, letter), 100000);
    for (uint32_t id : extraSequences) animation += SequenceLine(id, 100000);
    return TetraModel(CharTetra(size, height), animation);
}

// An effect model hanging at the effect link 0x8EBF: bounds 4 x 8, a one-second sequence 0.
inline std::string EffectModel() {
    return TetraModel(kSmallTetra, "  attach 0x8EBF\n  bounds 0 4 8 0\n" + StillBone(100000) + SequenceLine(0, 100000));
}

// A model with a particle emitter (particles live 1 to 2 seconds) and a two-second sequence 1;
// `attach` names the link it hangs at (none when empty), `moreSequences` follow sequence 1.
inline std::string EmitterModel(const std::string& attach = "", const std::string& moreSequences = "") {
    std::string animation = attach.empty() ? "" : "  attach " + attach + "\n";
    animation += "  bounds 0 36 72 0\n"
                 "  link 7 0 0 8 0x100 1\n"
                 "  bone 0 0 0 flags=0x100\n"
                 "    t 0 0 0 0\n"
                 "    t 100000 0 0 10\n"
                 "    t 200000 0 0 0\n" +
                 SequenceLine(1, 200000) + moreSequences;
    std::string text = TetraModel(kSmallTetra, animation);
    text.replace(text.find("  geoset"), 0,
                 std::string("  emitter 0000000000000000") +
                     "0000000000000000"
                     "0000803f"
                     "0000000000000000000000000000000000000000000000000000000000000000"
                     "0000803f00000040"
                     "0000000000000000000000000000000000000000"
                     "0100000000000000\n"
                     "  layer "
                     "0000000000000000000000000000000000000000000000000ad7233c000000000000000000000000000000000000803f0"
                     "000000000000000000000000000000000000000000000000000803f0000803f\n");
    return text;
}

} // namespace avtest
