// ItCliItem: the item service's context, item records, the file table of item models, the
// item agents of the agent world and the reset.
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemTimer.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <algorithm>

using namespace ItemClient;

namespace {

// Creates, fills and destroys item records and ties them to the world agents that show them and
// the model files they need. ItemCliItemSetInfo has to come first for an id; name, quantity and
// extra value go onto the record it made, and the shown texts are composed again from these parts.
// Wanted files sit in one table shared by the items, and the downloader's idle callback reports
// their arrival. A reset clears inventories, then bags, then items, because each stage still
// writes to the next.
const char kSourceApi[] = "ItCliApi";
const char kSourceItem[] = "ItCliItem";
const char kSourceAgent[] = "ItCliAgent";

constexpr uint32_t kDownloadFlagsModel = 0x14;
constexpr uint32_t kDownloadFlagsComposite = 0x10;
// Set in the model word when the model's file has to be fetched; the bit is taken off before the
// model is stored.
constexpr uint32_t kModelDownloadBit = 0x80000000u;
constexpr uint32_t kBookType = 43;
// On an item of type 43, the V part of this modifier is the book number.
constexpr uint32_t kBookModifier = 647;

void Broadcast(uint32_t code, uint32_t itemId) {
    uint32_t record[1] = {itemId};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
}

// Drops the modifiers along with the texts, so a record reused for new information cannot show its
// old name.
void FreeTexts(CItem* item) {
    item->modifiers.clear();
    item->modifiers.shrink_to_fit();
    item->customText.reset();
    item->description.reset();
    item->nameString.clear();
    item->name.clear();
    item->singularName.clear();
}

// The assignment of an item whose timer runs is cancelled with the item's timer.
void CancelAssignment(ItemCliContext* context, CItem* item) {
    // Must run while the item is still in the table, because ItemTimerCancelAssignment looks it up
    // by id and asserts that it is there.
    if (item->state & kItemCliStateTimer) ItemTimerCancelAssignment(context, item->itemId);
}

void Compose(ItemCliContext* context, CItem* item) {
    CodedString name = nullptr, singular = nullptr, description = nullptr;
    ItemNameCompose(&context->composer, item->nameString.c_str(), item->quantity, item->look.type, 0, 255,
                    item->look.flags, item->look.value, item->extraValue, uint32_t(item->modifiers.size()),
                    item->modifiers.data(), &name, &singular, &description);
    // The results are copied into the record at once. A missing name becomes an empty string, a
    // missing description becomes no description.
    item->name = name ? name : L"";
    item->singularName = singular ? singular : L"";
    if (description)
        item->description = std::wstring(description);
    else
        item->description.reset();
}

// The downloader's idle callback: tells the windows which items' files have arrived.
void FilesIdle() {
    ItemCliContext* context = ItemCliGetContext();
    if (!context) return;
    CFileTable& t = context->files;
    if (t.notifyEnabled) {
        // A copy, so the loop stays valid if a window answers the message by adding to the waiting
        // list.
        const std::vector<uint32_t> waiting = t.waiting;
        for (uint32_t id : waiting) Broadcast(kUiItemFilesLoaded, id);
    }
    // The callback names no files; the downloader being idle counts as the arrival of the files in
    // the table.
    for (auto& f : t.files) f.second = 1;
    t.waiting.clear();
    // Lets the next ItemCliFileTableAdd register the callback again.
    t.callbackRegistered = 0;
}

// ---- Item agents -------------------------------------------------------------------------------

struct ItemAgent {
    // 0 until the creation event brings the id.
    uint32_t agentId;
    uint32_t itemId;
};

// Event 0 is creation and event 1 removal; other events do nothing. The record is freed on
// removal, so it must not be used after that.
void ItemAgentEvent(uint32_t event, uint32_t agent, void* data, uint32_t) {
    auto* rec = static_cast<ItemAgent*>(data);
    if (!rec) return;
    ItemCliContext* context = ItemCliGetContext();
    CItem* item = context ? ItemCliFindItem(context, rec->itemId) : nullptr;
    if (event == 0) {
        rec->agentId = agent;
        if (!item) {
            LogPrintfA(LogProblem, "%s: agent %u shows item %u, which has no record", kSourceAgent, agent, rec->itemId);
            return;
        }
        item->worldAgent = agent;
        SvcN().AgentViewItemCreate(agent, rec->itemId);
        // The assignment may have begun before the item had an agent, so a new agent gets the
        // assignee from the running timer.
        if (item->state & kItemCliStateTimer) {
            if (ItemAssignTimer* timer = ItemTimerFind(context, rec->itemId))
                SvcN().AgentViewItemSetAssignee(agent, timer->Assignee());
        }
    } else if (event == 1) {
        // The item may be shown by a newer agent by now; its link is cut only if it still names
        // this one.
        if (item && item->worldAgent == rec->agentId) item->worldAgent = 0;
        SvcN().AgentViewRemove(rec->agentId ? rec->agentId : agent);
        delete rec;
    }
}

// The agent world's creation procedure of type 4: the creation value is the item id.
SvcAgentNotifyProc ItemAgentCreate(uint32_t, uint32_t itemId, void** data) {
    // The agent world keeps the new record as the agent's data; ItemAgentEvent deletes it on
    // removal.
    ED_ASSERT(data != nullptr, kSourceAgent, 10);
    *data = new ItemAgent{0, itemId};
    return &ItemAgentEvent;
}

// Notification stays off after this until ItemCliEnableFileNotify is called again.
void ResetFiles(CFileTable& t) {
    t.files.clear();
    t.notifyEnabled = 0;
    if (t.callbackRegistered) {
        SvcN().DnRemoveCompletionCallback(&FilesIdle);
        t.callbackRegistered = 0;
    }
    t.waiting.clear();
}

void ResetContext(ItemCliContext* context) {
    // Inventories first: their bags are emptied and deleted with them.
    ItemCliInventoryDestroyAll(context);
    // What is left here belonged to no inventory, such as bags that were detached and not deleted.
    for (CBag* bag : context->bags) {
        if (!bag) continue;
        ItemCliBagEmpty(bag);
        if (bag->bagItem && bag->bagItem->ownBag == bag) bag->bagItem->ownBag = nullptr;
        delete bag;
    }
    context->bags.clear();
    context->bags.shrink_to_fit();
    context->freeBagPositions.clear();
    context->freeBagPositions.shrink_to_fit();
    for (CItem*& item : context->items) {
        if (!item) continue;
        // Before the delete, as cancelling needs the record and its timer bit.
        CancelAssignment(context, item);
        delete item;
        item = nullptr;
    }
    context->items.clear();
    context->items.shrink_to_fit();
    ResetFiles(context->files);
    ItemMarketReset(context);
}

void* CreateProc() { return ItemCliContextCreate(); }
void DestroyProc(void* p) { ItemCliContextDestroy(static_cast<ItemCliContext*>(p)); }

// The constructor of the static object s_register fills the item slot and both links during static
// initialisation.
struct Register {
    Register() {
        SvcRegisterUnit({PropSlotItem, &CreateProc, &DestroyProc, nullptr, 0, nullptr, 0});
        SvcLinksGet().itemReset = &ItemCliReset;
        SvcLinksGet().itemEnableFileNotify = &ItemCliEnableFileNotify;
    }
};
const Register s_register;

} // namespace

ItemCliContext* ItemCliContextCreate() {
    auto* context = new ItemCliContext();
    ItemNameComposerConstruct(&context->composer);
    // From here on an agent of type 4 gets its record and event procedure from ItemAgentCreate.
    SvcN().AgentSetCreateProc(4, &ItemAgentCreate);
    ResetContext(context);
    return context;
}

// Null is accepted. The loop over left-over timers ends because ~ItemAssignTimer takes its own
// entry out of the map, which is also why the context is deleted last.
void ItemCliContextDestroy(ItemCliContext* context) {
    if (!context) return;
    ResetContext(context);
    // Every timer went with its item; one left without an item goes now.
    while (!context->timers.empty()) context->timers.begin()->second->Destroy();
    delete context;
}

ItemCliContext* ItemCliGetContext() { return SvcGet<ItemCliContext>(PropSlotItem); }

void ItemCliReset() {
    if (ItemCliContext* context = ItemCliGetContext()) ResetContext(context);
}

void ItemCliEnableFileNotify() {
    if (ItemCliContext* context = ItemCliGetContext()) context->files.notifyEnabled = 1;
}

// Accepts 1 to 65535 and logs the rest under the name of the operation. The cap also bounds the
// table, which is indexed by id.
int ItemCliCheckItemId(uint32_t itemId, const char* operation) {
    if (itemId != 0 && itemId <= kItemCliItemIdMax) return 1;
    SvcLogDropped(operation, itemId, itemId ? "item id above the table's cap" : "item id 0");
    return 0;
}

// Id 0 gives null as well, since no record is created under it.
CItem* ItemCliFindItem(ItemCliContext* context, uint32_t itemId) {
    if (!context || itemId >= context->items.size()) return nullptr;
    return context->items[itemId];
}

CItem* ItemCliItemSetInfo(ItemCliContext* context, uint32_t itemId, uint32_t model, uint32_t type, uint32_t lookByte,
                          uint32_t lookWord, uint32_t definition, uint32_t definitionByte, uint32_t flags,
                          uint32_t value, uint32_t* existed) {
    ED_ASSERT(context != nullptr, kSourceApi, 20);
    if (existed) *existed = 0;
    if (!ItemCliCheckItemId(itemId, "item information")) return nullptr;
    CItem* item = ItemCliFindItem(context, itemId);
    uint32_t keptPlaced = 0, keptExtra = 0;
    if (item) {
        // Cancelled while the timer bit is still set; the state is overwritten further down.
        CancelAssignment(context, item);
        if (existed) *existed = 1;
        keptPlaced = item->state & kItemCliStatePlaced;
        keptExtra = item->extraValue;
        FreeTexts(item);
        item->state &= ~kItemCliStateDescribed;
    } else {
        if (context->items.size() <= itemId) context->items.resize(itemId + 1, nullptr);
        item = new CItem();
        item->itemId = itemId;
        // A known id keeps its record, so pointers held by bags, weapon sets and agents stay good.
        context->items[itemId] = item;
    }
    item->look.model = model & ~kModelDownloadBit;
    item->look.type = uint8_t(type);
    item->look.lookByte = uint8_t(lookByte);
    item->look.lookWord = uint16_t(lookWord);
    item->look.value = value;
    item->look.flags = flags;
    // Of the old state only the placed bit survives. The item counts as undescribed until
    // ItemCliItemSetName runs.
    item->state = keptPlaced;
    item->extraValue = keptExtra;
    item->quantity = 1;
    item->defIndex = kItemCliDefNone;
    item->defByte = 0;
    item->profession = kItemCliProfessionAny;
    if (definition != 0) {
        // Definitions arrive counted from 1, with 0 for none: 1 is stored as index 0.
        item->defIndex = uint16_t(definition - 1);
        item->defByte = uint8_t(definitionByte);
    }
    if (!keptPlaced) {
        // An item of a detached bag leaves its slot too: no slot keeps naming an item that
        // names no bag.
        CBag* held = item->holdingBag;
        // The slot is cleared only if it still names this item, as another may lie there by now.
        if (held && item->slot < held->slots.size() && held->slots[item->slot] == item)
            ItemCliBagSetSlot(held, item->slot, nullptr);
        item->holdingBag = nullptr;
        item->slot = 0;
        item->weaponSetMask = 0;
    }
    // Composite items are not fetched here. For the others 0x80000123 asks for file 0x123.
    if ((model & kModelDownloadBit) && !(flags & kItemCliFlagComposite)) {
        const uint32_t file = item->look.model;
        ItemCliFileTableAdd(&context->files, itemId, 1, &file);
    }
    return item;
}

void ItemCliItemSetName(ItemCliContext* context, uint32_t itemId, uint32_t kindCode, uint32_t quantity,
                        const wchar_t* nameString, uint32_t modifierCount, const uint32_t* modifiers) {
    CItem* item = ItemCliFindItem(context, itemId);
    ED_ASSERT(item != nullptr, kSourceItem, 30);
    // The list must come without its terminator, which is appended below; a named item therefore
    // has at least one entry.
    ED_ASSERT(modifierCount == 0 || modifiers[modifierCount - 1] != kItemModEnd, kSourceItem, 31);
    item->kindCode = kindCode;
    item->quantity = uint16_t(quantity);
    item->modifiers.assign(modifiers, modifiers + modifierCount);
    item->modifiers.push_back(kItemModEnd);
    item->nameString = nameString ? nameString : L"";
    if (!item->nameString.empty() && !TextIsValid(item->nameString.c_str()))
        SvcLogDropped("item name", itemId, "the name is not a valid coded text");
    Compose(context, item);
    item->state |= kItemCliStateDescribed;

    if (item->look.type == kBookType) {
        uint32_t book = kItemCliBookNone;
        // The first modifier with this id decides.
        for (uint32_t w : item->modifiers)
            if (w != kItemModEnd && ItemModId(w) == kBookModifier) {
                book = ItemModV(w);
                break;
            }
        if (book < kConstItemGroupCount) {
            const ConstItemGroupRow* row = ConstItemGetGroup(book);
            std::vector<uint32_t> files;
            // The entries come in groups of four with a file id in the last place, so indexes 3,
            // 7, 11 and so on are read. A 0 there means no file.
            for (uint32_t i = 3; i < row->entries.count; i += 4)
                if (row->entries.ids[i]) files.push_back(row->entries.ids[i]);
            if (row->file) files.push_back(row->file);
            if (!files.empty()) ItemCliFileTableAdd(&context->files, itemId, uint32_t(files.size()), files.data());
        } else if (book != kItemCliBookNone) {
            // An item without the modifier is passed over silently; only a number that is out of
            // range is reported.
            SvcLogDropped("book item", itemId, "book number out of range");
        }
    }
}

void ItemCliItemSetExtraValue(ItemCliContext* context, uint32_t itemId, uint32_t value) {
    CItem* item = ItemCliFindItem(context, itemId);
    ED_ASSERT(item != nullptr, kSourceItem, 40);
    item->extraValue = value;
    // Before the item is named there is nothing to compose; the value waits in the record for
    // ItemCliItemSetName.
    if (item->state & kItemCliStateDescribed) Compose(context, item);
}

// Only for named items. Name and description are composed again; the singular name keeps its text.
void ItemCliItemSetQuantity(ItemCliContext* context, uint32_t itemId, uint32_t quantity) {
    CItem* item = ItemCliFindItem(context, itemId);
    ED_ASSERT(item != nullptr && (item->state & kItemCliStateDescribed) != 0, kSourceItem, 45);
    item->quantity = uint16_t(quantity);
    CodedString name = nullptr, singular = nullptr, description = nullptr;
    ItemNameCompose(&context->composer, item->nameString.c_str(), item->quantity, item->look.type, 0, 255,
                    item->look.flags, item->look.value, item->extraValue, uint32_t(item->modifiers.size()),
                    item->modifiers.data(), &name, &singular, &description);
    item->name = name ? name : L"";
    if (description)
        item->description = std::wstring(description);
    else
        item->description.reset();
}

// Changes nothing in the record, so it belongs after the writes it reports.
void ItemCliItemNotifyChanged(CItem* item) {
    ED_ASSERT(item != nullptr, kSourceItem, 50);
    if (item->worldAgent) SvcN().AgentViewItemRefresh(item->worldAgent);
    Broadcast(kUiItemChanged, item->itemId);
    SvcN().CompositeRefreshItem(item->itemId);
}

void ItemCliItemDestroy(ItemCliContext* context, uint32_t itemId) {
    CItem* item = ItemCliFindItem(context, itemId);
    ED_ASSERT(item != nullptr, kSourceItem, 60);
    CancelAssignment(context, item);
    // No bag may keep naming a destroyed item.
    for (CBag* bag : context->bags)
        if (bag && bag->bagItem == item) bag->bagItem = nullptr;
    if (item->holdingBag && item->slot < item->holdingBag->slots.size() &&
        item->holdingBag->slots[item->slot] == item)
        ItemCliBagSetSlot(item->holdingBag, item->slot, nullptr);
    // Held bundles and weapon sets are plain pointers, so each inventory has to let go before the
    // delete. No messages are sent for this.
    for (auto& e : context->inventories) {
        CInventory* inv = e.second.get();
        if (inv->heldBundle == item) inv->heldBundle = nullptr;
        for (CWeaponSet& s : inv->sets) {
            if (s.main == item) s.main = nullptr;
            if (s.off == item) s.off = nullptr;
        }
    }
    // The entry is nulled and the table keeps its length, as the index is the item id.
    context->items[itemId] = nullptr;
    delete item;
}

// A file is 0 in the table from the request until FilesIdle, then 1. If the files are all loaded,
// nothing is asked for and the item does not wait.
void ItemCliFileTableAdd(CFileTable* t, uint32_t itemId, uint32_t count, const uint32_t* fileIds) {
    if (!t || count == 0 || !fileIds) return;
    bool anyNew = false, anyPending = false;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = t->files.find(fileIds[i]);
        if (it == t->files.end()) {
            t->files.emplace(fileIds[i], 0);
            anyNew = true;
        } else if (it->second == 0) {
            anyPending = true;
        }
    }
    // One new file is enough to send the whole list, known files included.
    if (anyNew) SvcN().DnRequestFiles(count, fileIds, kDownloadFlagsModel);
    // An item whose file is on its way (asked for by another item) waits for it too.
    if ((anyNew || anyPending) && t->notifyEnabled) {
        if (!t->callbackRegistered) {
            t->callbackRegistered = 1;
            SvcN().DnAddCompletionCallback(&FilesIdle, 1);
        }
        // Listed once, however many of its files are missing, so the windows get one message per
        // item.
        if (std::find(t->waiting.begin(), t->waiting.end(), itemId) == t->waiting.end()) t->waiting.push_back(itemId);
    }
}

void ItemCliFileTableFetchComposite(CFileTable* t, uint32_t compositeId) {
    if (!t) return;
    // Room for 64 file ids. The returned count is cut to that below, so a result of 70 would still
    // read only the 64 in the buffer.
    t->request.assign(64, 0);
    const uint32_t n = SvcN().CompositeCollectFiles(1, &compositeId, t->request.data(), uint32_t(t->request.size()));
    t->request.resize(std::min<size_t>(n, t->request.size()));
    // These files are not entered in the table, so no item waits for them.
    if (!t->request.empty()) SvcN().DnRequestFiles(uint32_t(t->request.size()), t->request.data(), kDownloadFlagsComposite);
}
