// ChCliBuff: the buff table and the buff messages 63 to 68.
#include "Client/Svc/Char/ChCliBuff.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the buffs of each agent in a vector of the character context that is sorted by agent id,
// with each agent's source and target lists sorted by buff id, so every lookup is a binary search.
// The handlers of messages 63 to 68 unpack the record words and call the public functions, which
// change the table first and then broadcast to the windows. An add creates the agent's entry on
// demand; removing a buff leaves the entry in place, even with both lists empty. Pointers and
// iterators into these vectors hold only until the next insert or erase.
std::vector<CharCliBuffState>* Table() {
    CharCliContext* c = CharCliCtx();
    return c ? &c->buffTables : nullptr;
}

// Gives the first entry whose agent id is not below the one asked for, which is either the match
// or the place where an insert keeps the order. With agents 3, 7 and 9, asking for 7 gives 7,
// asking for 8 gives 9, and asking for 10 gives end, so callers must test for end and compare the
// id.
std::vector<CharCliBuffState>::iterator Lower(std::vector<CharCliBuffState>& t, uint32_t agent) {
    return std::lower_bound(t.begin(), t.end(), agent,
                            [](const CharCliBuffState& s, uint32_t a) { return s.agent < a; });
}

CharCliBuffState* Find(uint32_t agent) {
    std::vector<CharCliBuffState>* t = Table();
    if (!t) return nullptr;
    auto it = Lower(*t, agent);
    return it != t->end() && it->agent == agent ? &*it : nullptr;
}

// The agent's state, created when missing; null (logged) when the table is full.
CharCliBuffState* FindOrCreate(uint32_t agent, const char* operation) {
    std::vector<CharCliBuffState>* t = Table();
    if (!t) return nullptr;
    auto it = Lower(*t, agent);
    if (it != t->end() && it->agent == agent) return &*it;
    // The limit is tested after the lookup, so a full table still serves the agents already in it.
    if (t->size() >= kCharCliMaxTableAgents) {
        SvcLogDropped(operation, agent, "buff table full");
        return nullptr;
    }
    // The insert may move every entry, so the iterator is taken anew from its result.
    it = t->insert(it, CharCliBuffState{agent, {}, {}});
    return &*it;
}

// The same search within one agent's list; it serves sources and targets alike because both have a
// buffId.
template <class T>
typename std::vector<T>::iterator LowerBuff(std::vector<T>& list, uint32_t buffId) {
    return std::lower_bound(list.begin(), list.end(), buffId, [](const T& b, uint32_t id) { return b.buffId < id; });
}

template <class T>
T* FindBuff(std::vector<T>& list, uint32_t buffId) {
    auto it = LowerBuff(list, buffId);
    return it != list.end() && it->buffId == buffId ? &*it : nullptr;
}

// The message carries the duration as the raw bits of a float. Copying the bytes keeps them:
// 0x41200000 becomes 10.0, where a numeric conversion would give about 1.09 billion.
float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Inserts a target at its place; the new element, or null for a duplicate or a full list.
CharCliBuffTarget* InsertTarget(uint32_t agent, const CharCliBuffTarget& b, const char* operation) {
    CharCliBuffState* s = FindOrCreate(agent, operation);
    if (!s) return nullptr;
    auto it = LowerBuff(s->targets, b.buffId);
    // A duplicate leaves the stored buff as it was, including its start time and duration.
    if (it != s->targets.end() && it->buffId == b.buffId) {
        LogPrintfA(LogProblem, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
                   int(agent), int(b.skill), int(b.buffId));
        return nullptr;
    }
    if (s->targets.size() >= kCharCliMaxBuffs) {
        SvcLogDropped(operation, agent, "buff list of the agent full");
        return nullptr;
    }
    return &*s->targets.insert(it, b);
}

// The note holds the agent id and the address of the stored buff in pointer-sized words. It lives
// on this stack frame, so a receiver must not keep its address.
void BroadcastTargetAdded(uint32_t agent, const CharCliBuffTarget* b) {
    const uintptr_t note[2] = {agent, reinterpret_cast<uintptr_t>(b)};
    FrameBroadcast(kUiBuffTargetAdded, reinterpret_cast<intptr_t>(note), 0);
}

// The arguments start at word 1 of the record. Their order differs by message: word 2 is the
// source agent in 65 but the skill in 66, and the value in 67, which has no skill at all.
const uint32_t* W(const void* record) { return static_cast<const uint32_t*>(record); }
void On63(const void* m) { BuffSourceAdd(W(m)[1], W(m)[2], W(m)[3], W(m)[4], W(m)[5]); }
void On64(const void* m) { BuffSourceRemove(W(m)[1], W(m)[2]); }
void On65(const void* m) { BuffTargetAdd(W(m)[1], W(m)[2], W(m)[3], W(m)[4], W(m)[5]); }
void On66(const void* m) { BuffTargetAddTimed(W(m)[1], W(m)[2], W(m)[3], W(m)[4], W(m)[5]); }
void On67(const void* m) { BuffTargetExtendTimed(W(m)[1], W(m)[2], W(m)[3], W(m)[4]); }
void On68(const void* m) { BuffTargetRemove(W(m)[1], W(m)[2]); }

// The constructor of the static object registers the handlers during static initialization, so
// CharCliSetTableHandler must already work at that point.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(63, &On63);
        CharCliSetTableHandler(64, &On64);
        CharCliSetTableHandler(65, &On65);
        CharCliSetTableHandler(66, &On66);
        CharCliSetTableHandler(67, &On67);
        CharCliSetTableHandler(68, &On68);
    }
} s_registrar;

} // namespace

// The cursor is a plain index into the list. With two sources the calls give elements 0 and 1,
// then null with the cursor left at 2. Removing an element already visited shifts the rest down,
// so the next call would skip one.
const CharCliBuffSource* CharCliBuffEnumSources(uint32_t agent, uint32_t* cursor) {
    CharCliBuffState* s = Find(agent);
    if (!s || !cursor || *cursor >= s->sources.size()) return nullptr;
    return &s->sources[(*cursor)++];
}

const CharCliBuffTarget* CharCliBuffEnumTargets(uint32_t agent, uint32_t* cursor) {
    CharCliBuffState* s = Find(agent);
    if (!s || !cursor || *cursor >= s->targets.size()) return nullptr;
    return &s->targets[(*cursor)++];
}

// The effects of a skill beyond the skill table are dropped where they enter: no window ever
// looks them up.
void BuffSourceAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value, uint32_t buffId) {
    // Tested before FindOrCreate, so a dropped effect does not create an entry for its agent.
    if (!CharCliSkillIdKnown(skill, "BuffSourceAdd")) return;
    // The entry is that of the source agent; the target is only stored inside the record.
    CharCliBuffState* s = FindOrCreate(source, "BuffSourceAdd");
    if (!s) return;
    auto it = LowerBuff(s->sources, buffId);
    if (it != s->sources.end() && it->buffId == buffId) {
        LogPrintfA(LogProblem, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", int(source),
                   int(skill));
        return;
    }
    if (s->sources.size() >= kCharCliMaxBuffs) {
        SvcLogDropped("BuffSourceAdd", source, "buff list of the agent full");
        return;
    }
    it = s->sources.insert(it, CharCliBuffSource{skill, value, buffId, target});
    // The address is taken from the iterator the insert returned, as the insert may have moved the
    // list.
    const uintptr_t note[2] = {source, reinterpret_cast<uintptr_t>(&*it)};
    FrameBroadcast(kUiBuffSourceAdded, reinterpret_cast<intptr_t>(note), 0);
}

void BuffSourceRemove(uint32_t source, uint32_t buffId) {
    CharCliBuffState* s = Find(source);
    if (!s) {
        LogPrintfA(LogProblem, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", int(source),
                   int(buffId));
        return;
    }
    auto it = LowerBuff(s->sources, buffId);
    if (it == s->sources.end() || it->buffId != buffId) {
        LogPrintfA(LogProblem, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", int(source),
                   int(buffId));
        return;
    }
    s->sources.erase(it);
    // The element is gone by now, so the note carries the two ids as 32-bit words instead of a
    // pointer to the buff.
    const uint32_t note[2] = {source, buffId};
    FrameBroadcast(kUiBuffSourceRemoved, reinterpret_cast<intptr_t>(note), 0);
}

void BuffTargetAdd(uint32_t agent, uint32_t source, uint32_t skill, uint32_t value, uint32_t buffId) {
    if (!CharCliSkillIdKnown(skill, "BuffTargetAdd")) return;
    // Duration and start stay zero here; the nonzero source is what tells BuffTargetExtendTimed
    // that a buff is not timed.
    const CharCliBuffTarget* b = InsertTarget(agent, CharCliBuffTarget{skill, value, buffId, source, 0.0f, 0}, "BuffTargetAdd");
    if (b) BroadcastTargetAdded(agent, b);
}

void BuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId, uint32_t duration) {
    if (!CharCliSkillIdKnown(skill, "BuffTargetAddTimed")) return;
    // Source 0 marks the buff as timed, and the start is the local clock at arrival, not a time
    // sent by the server.
    const CharCliBuffTarget* b =
        InsertTarget(agent, CharCliBuffTarget{skill, value, buffId, 0, FloatOf(duration), TimeGetMs()}, "BuffTargetAddTimed");
    if (b) BroadcastTargetAdded(agent, b);
}

void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, uint32_t duration) {
    CharCliBuffState* s = Find(agent);
    if (!s) {
        LogPrintfA(LogProblem, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent",
                   int(agent), int(buffId));
        return;
    }
    CharCliBuffTarget* b = FindBuff(s->targets, buffId);
    if (!b) {
        LogPrintfA(LogProblem, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", int(agent),
                   int(buffId));
        return;
    }
    if (b->source != 0) {
        SvcLogDropped("BuffTargetExtendTimed", buffId, "the buff is not timed");
        return;
    }
    // The new duration replaces the old one and counts from now. A buff of duration 10 extended by
    // 8 when 4 are left has 8 left, not 12.
    b->duration = FloatOf(duration);
    b->start = TimeGetMs();
    // The value goes only to the windows; the stored one keeps its old content. The duration is
    // passed as raw float bits, so a receiver must reinterpret the word.
    const uint32_t note[3] = {buffId, value, duration};
    // The agent goes along as the second argument: buff ids are unique only per agent.
    FrameBroadcast(kUiBuffTargetExtended, reinterpret_cast<intptr_t>(note), intptr_t(agent));
}

void BuffTargetRemove(uint32_t agent, uint32_t buffId) {
    CharCliBuffState* s = Find(agent);
    if (!s) {
        LogPrintfA(LogProblem, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", int(agent),
                   int(buffId));
        return;
    }
    auto it = LowerBuff(s->targets, buffId);
    if (it == s->targets.end() || it->buffId != buffId) {
        LogPrintfA(LogProblem, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", int(agent),
                   int(buffId));
        return;
    }
    s->targets.erase(it);
    // Both ids travel directly in the two arguments here, without a note record.
    FrameBroadcast(kUiBuffTargetRemoved, intptr_t(buffId), intptr_t(agent));
}

// Drops both lists of the agent without any broadcast; an agent without an entry is ignored
// silently.
void CharCliBuffRemoveAgent(uint32_t agent) {
    std::vector<CharCliBuffState>* t = Table();
    if (!t) return;
    auto it = Lower(*t, agent);
    if (it != t->end() && it->agent == agent) t->erase(it);
}

void CharCliBuffClearAll() {
    std::vector<CharCliBuffState>* t = Table();
    // Swapping with an empty temporary also releases the memory, which clear() would keep.
    if (t) std::vector<CharCliBuffState>().swap(*t);
}
