// ChCliPet: the pet table and the pet messages 179 to 181.
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Char/ChCliRecord.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the pet table of the character context as a vector sorted by agent id, so lookups, inserts
// and removals share one binary search. The handlers registered at the bottom unpack messages 179
// to 181 for PetAdd, PetRemove and PetRename, which change the table first and broadcast a frame
// notice afterwards. Readers receive copies through CharCliPetFind and CharCliPetEnum. Without a
// character context there is no table, and nothing is changed or found.
std::vector<CharCliPetEntry>* Table() {
    CharCliContext* c = CharCliCtx();
    return c ? &c->petTable : nullptr;
}

// Gives the first entry not below the agent, which is also the insert position that keeps the
// order. With agents 5 and 9, a search for 7 yields 9, so callers must compare the agent before
// taking it as a hit.
std::vector<CharCliPetEntry>::iterator Lower(std::vector<CharCliPetEntry>& t, uint32_t agent) {
    return std::lower_bound(t.begin(), t.end(), agent, [](const CharCliPetEntry& p, uint32_t a) { return p.agent < a; });
}

// The pointer leads into the vector and lasts until the next insert or erase.
CharCliPetEntry* Find(uint32_t agent) {
    std::vector<CharCliPetEntry>* t = Table();
    if (!t) return nullptr;
    auto it = Lower(*t, agent);
    return it != t->end() && it->agent == agent ? &*it : nullptr;
}

// A received name, at most 31 characters.
std::wstring NameOf(const wchar_t* name) {
    wchar_t copy[kCharCliPetNameUnits];
    SvcCopyText(copy, kCharCliPetNameUnits, name);
    return copy;
}

void Copy(const CharCliPetEntry& e, CharCliPet* out) {
    out->agent = e.agent;
    out->owner = e.owner;
    SvcCopyText(out->name, kCharCliPetNameUnits, e.name.c_str());
    out->value1 = e.value1;
    out->value2 = e.value2;
    out->mode = e.mode;
    out->target = e.target;
}

using ChCliRecord::W;
using ChCliRecord::Text;

void On179(const void* m) {
    const std::wstring name = Text(m, 3, 32);
    // The 32 name characters fill 16 words from word 3, so the three values start at word 19.
    const uint32_t* w = W(m) + 3 + 16;
    PetAdd(W(m)[1], W(m)[2], name.c_str(), w[0], w[1], w[2]);
}
void On180(const void* m) { PetRemove(W(m)[1]); }
void On181(const void* m) {
    const std::wstring name = Text(m, 2, 32);
    PetRename(W(m)[1], name.c_str());
}

struct Registrar {
    Registrar() {
        CharCliSetTableHandler(179, &On179);
        CharCliSetTableHandler(180, &On180);
        CharCliSetTableHandler(181, &On181);
    }
} s_registrar;

} // namespace

int CharCliPetFind(uint32_t agent, CharCliPet* out) {
    const CharCliPetEntry* e = Find(agent);
    if (!e || !out) return 0;
    Copy(*e, out);
    return 1;
}

// The cursor is an index: a removal between two calls moves later entries down, and the walk can
// then skip one.
int CharCliPetEnum(uint32_t* cursor, CharCliPet* out) {
    std::vector<CharCliPetEntry>* t = Table();
    if (!t || !cursor || !out || *cursor >= t->size()) return 0;
    Copy((*t)[(*cursor)++], out);
    return 1;
}

void PetAdd(uint32_t pet, uint32_t owner, const wchar_t* name, uint32_t value1, uint32_t value2, uint32_t mode) {
    std::vector<CharCliPetEntry>* t = Table();
    if (!t) return;
    auto it = Lower(*t, pet);
    if (it != t->end() && it->agent == pet) {
        LogPrintfA(LogProblem, "PetAdd (agent %d, aiMode %d): Pet already added", int(pet), int(mode));
        return;
    }
    // Tested after the duplicate check, so a known pet is reported as a duplicate even when the
    // table is full.
    if (t->size() >= kCharCliMaxTableAgents) {
        SvcLogDropped("PetAdd", pet, "pet table full");
        return;
    }
    t->insert(it, CharCliPetEntry{pet, owner, NameOf(name), value1, value2, mode, 0});
    // The note lives on the stack, so a receiver must not keep the pointer.
    const uint32_t note[2] = {pet, mode};
    FrameBroadcast(kUiPetAdded, reinterpret_cast<intptr_t>(note), 0);
}

void PetRemove(uint32_t pet) {
    std::vector<CharCliPetEntry>* t = Table();
    if (!t) return;
    auto it = Lower(*t, pet);
    if (it == t->end() || it->agent != pet) {
        LogPrintfA(LogProblem, "PetRemove (agent %d): Pet not added", int(pet));
        return;
    }
    // Erased before the notice, so a receiver that asks for the pet no longer finds it.
    t->erase(it);
    FrameBroadcast(kUiPetRemoved, intptr_t(pet), 0);
}

void PetRename(uint32_t pet, const wchar_t* name) {
    CharCliPetEntry* e = Find(pet);
    if (!e) {
        LogPrintfA(LogProblem, "PetRename (agent %d): Pet data not reported", int(pet));
        return;
    }
    e->name = NameOf(name);
    FrameBroadcast(kUiPetRenamed, intptr_t(pet), 0);
}

void CharCliPetSetAiMode(uint32_t agent, uint32_t mode) {
    CharCliPetEntry* e = Find(agent);
    if (!e) return;
    e->mode = mode;
    const uint32_t note[2] = {agent, mode};
    FrameBroadcast(kUiPetAiMode, reinterpret_cast<intptr_t>(note), 0);
}

void CharCliPetSetTarget(uint32_t agent, uint32_t target) {
    CharCliPetEntry* e = Find(agent);
    if (!e) return;
    e->target = target;
    const uint32_t note[2] = {agent, target};
    FrameBroadcast(kUiPetTarget, reinterpret_cast<intptr_t>(note), 0);
}

void CharCliPetRemoveAgent(uint32_t agent) {
    // The lookup first keeps PetRemove from logging a problem for agents that are no pets.
    if (Find(agent)) PetRemove(agent);
}

void CharCliPetClearAll() {
    std::vector<CharCliPetEntry>* t = Table();
    // Swapping with an empty temporary also releases the storage, which clear() would keep. No
    // removal notices are sent.
    if (t) std::vector<CharCliPetEntry>().swap(*t);
}
