// ItCliAssign: item assignments. The server assigns an item lying in the world to one player
// for a while (message 312) and may end it early (message 349); the client ends it itself when
// the time runs out on the server clock. One ItemAssignTimer per assigned item.
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemTimer.h"

#include "Client/Svc/Common/SvcNeighbour.h"
#include "Ed/EdError.h"

using namespace ItemClient;

namespace {
const char kSource[] = "ItCliAssign";
} // namespace

ItemAssignTimer::ItemAssignTimer(ItemCliContext* context, uint32_t itemId, uint32_t assignee)
    : ItemTimer(itemId), m_context(context), m_assignee(assignee) {}

ItemAssignTimer::~ItemAssignTimer() {
    auto it = m_context->timers.find(Key());
    if (it != m_context->timers.end() && it->second == this) m_context->timers.erase(it);
}

void ItemAssignTimer::EntryDue(uint32_t key, uint32_t) {
    CItem* item = ItemCliFindItem(m_context, Key());
    ED_ASSERT(item != nullptr && (item->state & kItemCliStateTimer) != 0, kSource, 10);
    if (item->worldAgent) SvcN().AgentViewItemSetAssignee(item->worldAgent, 0);
    item->state &= ~kItemCliStateTimer;
    Cancel(key);
    Destroy();
}

ItemAssignTimer* ItemTimerFind(ItemCliContext* context, uint32_t itemId) {
    if (!context) return nullptr;
    auto it = context->timers.find(itemId);
    return it == context->timers.end() ? nullptr : it->second;
}

void ItemTimerAssign(ItemCliContext* context, uint32_t itemId, uint32_t assignee, uint32_t delayMs) {
    ED_ASSERT(context != nullptr, kSource, 20);
    ItemAssignTimer* timer = ItemTimerFind(context, itemId);
    if (!timer) {
        timer = new ItemAssignTimer(context, itemId, assignee);
        context->timers[itemId] = timer;
    }
    // The assignee is stored before the entry: with delay 0 the timer is gone when Schedule
    // returns.
    timer->SetAssignee(assignee);
    timer->Schedule(0, delayMs, 0);
}

void ItemTimerCancelAssignment(ItemCliContext* context, uint32_t itemId) {
    CItem* item = ItemCliFindItem(context, itemId);
    ED_ASSERT(item != nullptr, kSource, 30);
    if (!(item->state & kItemCliStateTimer)) return;
    if (ItemAssignTimer* timer = ItemTimerFind(context, itemId)) timer->Destroy();
    if (item->worldAgent) SvcN().AgentViewItemSetAssignee(item->worldAgent, 0);
    item->state &= ~kItemCliStateTimer;
}
