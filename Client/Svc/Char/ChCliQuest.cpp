// ChCliQuest: the quest log with its active quest and the completed-quest set.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRecord.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Keeps the quest log current from incoming messages 73 to 77 and 80 to 84. A static registrar
// installs one handler per message; a handler reads the record by word index, starting at word 1,
// changes the log or the completed set and, except for message 75, normally ends with a broadcast.
// The handlers share the context's quest log, active quest and completed set. Texts are checked
// before the log changes, so a rejected message leaves it as it was.
constexpr uint32_t kNoQuestMap = 877;
constexpr uint32_t kQuestDetailed = 1u << 0;
constexpr uint32_t kQuestMarked = 1u << 1;
constexpr uint32_t kMaxQuests = 1024;
constexpr uint32_t kMaxCompletedWords = 2048; // quest ids below 65536

using ChCliRecord::W;
using ChCliRecord::Text;
using ChCliRecord::Float;
// The first two words hold float bits and are reinterpreted, while the third is copied as an
// integer.
SvcPathPos Position(const uint32_t* w) { return SvcPathPos{Float(w[0]), Float(w[1]), w[2], 0}; }

// The log is kept in ascending order of quest id: the first element not below the id.
std::vector<CharCliQuest>::iterator Lower(CharCliContext* c, uint32_t quest) {
    // Binary search, so it relies on the order that inserting at the returned place preserves.
    // With quests 5 and 9 logged, id 7 gives quest 9 and id 10 gives the end.
    return std::lower_bound(c->questLog.begin(), c->questLog.end(), quest,
                            [](const CharCliQuest& q, uint32_t id) { return q.questId < id; });
}

CharCliQuest* Find(uint32_t quest) {
    CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    auto it = Lower(c, quest);
    // The element found may have a higher id, hence the comparison. The pointer leads into the
    // vector and goes stale with the next insertion or removal.
    return it != c->questLog.end() && it->questId == quest ? &*it : nullptr;
}

// The quest of a message that needs it in the log; logged when absent.
CharCliQuest* Logged(const void* m, const char* operation) {
    CharCliQuest* q = Find(W(m)[1]);
    if (!q) SvcLogDropped(operation, W(m)[1], "quest not in the log");
    return q;
}

// The quest's texts are coded texts that the quest windows and the view's notices decode: a
// message with a text that is none (empty is fine) is dropped, logged.
bool TextsCoded(const char* operation, uint32_t quest, std::initializer_list<const std::wstring*> texts) {
    for (const std::wstring* t : texts)
        if (!t->empty() && !TextIsValid(t->c_str())) {
            SvcLogDropped(operation, quest, "a text that is not a coded text");
            return false;
        }
    return true;
}

// A quest already logged is returned unchanged and `flags` is ignored; On80 therefore assigns the
// flags itself, while On73 leaves a known quest's flags alone.
CharCliQuest* FindOrInsert(uint32_t quest, uint32_t flags, bool* inserted) {
    CharCliContext* c = CharCliCtx();
    *inserted = false;
    if (!c) return nullptr;
    if (CharCliQuest* q = Find(quest)) return q;
    // The limit concerns new quests only, since known ones have returned above.
    if (c->questLog.size() >= kMaxQuests) {
        SvcLogDropped("CharQuestAdd", quest, "quest log full");
        return nullptr;
    }
    auto it = c->questLog.insert(Lower(c, quest), CharCliQuest{});
    it->questId = quest;
    it->flags = flags;
    *inserted = true;
    return &*it;
}

void Notify(uint32_t code, const CharCliQuest& q, uint32_t mapId) {
    // The note lives on the stack, so its address is good only until this function returns.
    const CharCliQuestNote note{q.questId, q.position, mapId, q.flags};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(&note), 0);
}

// The broadcast goes out even when the quest was not in the log; without a context nothing
// happens.
void Remove(uint32_t quest) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    auto it = Lower(c, quest);
    if (it != c->questLog.end() && it->questId == quest) {
        c->questLog.erase(it);
        if (c->activeQuest == quest) c->activeQuest = 0;
    }
    const uint32_t note[1] = {quest};
    FrameBroadcast(kUiCharQuestRemoved, reinterpret_cast<intptr_t>(note), 0);
}

void On73(const void* m) {
    const uint32_t* w = W(m);
    // A text of 8 units fills four words, so the texts start at words 7, 11 and 15 and the value
    // follows at 19.
    std::wstring t1 = Text(m, 7, 8), t2 = Text(m, 11, 8), t3 = Text(m, 15, 8);
    if (!TextsCoded("CharQuestSetActive", w[1], {&t1, &t2, &t3})) return;
    bool inserted;
    CharCliQuest* q = FindOrInsert(w[1], w[6], &inserted);
    if (!q) return;
    q->text1 = std::move(t1);
    q->text2 = std::move(t2);
    q->text3 = std::move(t3);
    q->position = Position(w + 2);
    q->mapId = w[5];
    q->value = w[19];
    CharCliCtx()->activeQuest = q->questId;
    Notify(kUiCharQuestSet, *q, q->mapId);
}

void On80(const void* m) {
    const uint32_t* w = W(m);
    // Bit 0 says that texts 4 and 5 have arrived, which only On76 may record. As accepted flags
    // have it clear, a known quest loses the bit here and On84 ignores it until message 76 comes
    // again.
    if (w[2] & kQuestDetailed) {
        SvcLogDropped("CharQuestSet", w[1], "quest flags with bit 0 set");
        return;
    }
    std::wstring t1 = Text(m, 3, 8), t2 = Text(m, 7, 8), t3 = Text(m, 11, 8);
    if (!TextsCoded("CharQuestSet", w[1], {&t1, &t2, &t3})) return;
    bool inserted;
    CharCliQuest* q = FindOrInsert(w[1], w[2], &inserted);
    if (!q) return;
    q->flags = w[2];
    q->text1 = std::move(t1);
    q->text2 = std::move(t2);
    q->text3 = std::move(t3);
    q->position = SvcNoPosition();
    q->mapId = kNoQuestMap;
    q->value = w[15];
    Notify(kUiCharQuestSet, *q, kNoQuestMap);
}

void On76(const void* m) {
    CharCliQuest* q = Logged(m, "CharQuestDetails");
    if (!q) return;
    // Each text takes 128 units, or 64 words, which puts the second at word 66.
    std::wstring t4 = Text(m, 2, 128), t5 = Text(m, 2 + 64, 128);
    if (!TextsCoded("CharQuestDetails", q->questId, {&t4, &t5})) return;
    q->flags |= kQuestDetailed;
    q->text4 = std::move(t4);
    q->text5 = std::move(t5);
    Notify(kUiCharQuestDetails, *q, 0);
}

void On84(const void* m) {
    CharCliQuest* q = Logged(m, "CharQuestText");
    if (!q || !(q->flags & kQuestDetailed)) return;
    std::wstring t5 = Text(m, 2, 128);
    if (!TextsCoded("CharQuestText", q->questId, {&t5})) return;
    q->text5 = std::move(t5);
    Notify(kUiCharQuestDetails, *q, 0);
}

void On77(const void* m) {
    CharCliQuest* q = Logged(m, "CharQuestMark");
    if (!q) return;
    q->flags |= kQuestMarked;
    q->position = Position(W(m) + 2);
    q->mapId = W(m)[5];
    Notify(kUiCharQuestMarked, *q, q->mapId);
}

void On81(const void* m) {
    CharCliQuest* q = Logged(m, "CharQuestMove");
    if (!q) return;
    q->position = Position(W(m) + 2);
    q->mapId = W(m)[5];
    // The new place is stored for any logged quest, but only the active one is announced;
    // CharCliSetActiveQuest uses the stored place later.
    if (CharCliCtx()->activeQuest == q->questId) Notify(kUiCharQuestMoved, *q, q->mapId);
}

void On83(const void* m) {
    CharCliQuest* q = Logged(m, "CharQuestActivate");
    if (!q) return;
    CharCliCtx()->activeQuest = q->questId;
    q->position = Position(W(m) + 2);
    q->mapId = W(m)[5];
    Notify(kUiCharQuestActive, *q, q->mapId);
}

void On82(const void* m) { Remove(W(m)[1]); }

void On74(const void* m) {
    CharCliContext* c = CharCliCtx();
    const uint32_t quest = W(m)[1];
    if (!c) return;
    // Quest 70 lands in word 2, bit 6. An id past the limit returns before Remove, so that quest
    // stays in the log.
    const uint32_t word = quest / 32;
    if (word >= kMaxCompletedWords) {
        SvcLogDropped("CharQuestCompleted", quest, "quest id beyond the completed-quest set");
        return;
    }
    if (c->completedQuests.size() <= word) c->completedQuests.resize(size_t(word) + 1, 0);
    c->completedQuests[word] |= 1u << (quest % 32);
    Remove(quest);
}

void On75(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    // The message replaces the whole set. Its 64 words at most cover ids 0 to 2047, and On74 grows
    // the set for higher ones.
    const uint32_t n = std::min<uint32_t>(W(m)[1], 64);
    c->completedQuests.assign(W(m) + 2, W(m) + 2 + n);
}

// Runs during static initialization, so registering a handler must not depend on objects that
// another source file constructs.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(73, &On73);
        CharCliSetTableHandler(74, &On74);
        CharCliSetTableHandler(75, &On75);
        CharCliSetTableHandler(76, &On76);
        CharCliSetTableHandler(77, &On77);
        CharCliSetTableHandler(80, &On80);
        CharCliSetTableHandler(81, &On81);
        CharCliSetTableHandler(82, &On82);
        CharCliSetTableHandler(83, &On83);
        CharCliSetTableHandler(84, &On84);
    }
} s_registrar;

} // namespace
