// MsCliFeat: the feat-list cache of the mission service.
#include "Client/Svc/Mission/MsCliFeat.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Engine/Frames/FrApi.h"

#include <cstring>

namespace {

// Keeps the feat lists the server sends and hands their entries out by list, sub-list and index.
// The first entry message for a list creates it, later ones fill its slots, and the completion
// message stamps the time and broadcasts that the list is ready. A request is answered from the
// cache while that stamp is recent, otherwise it goes to the server. A pointer handed out lasts
// until its entry is replaced or its list is cleared.
struct In404 {
    uint32_t code;
    uint32_t list;
    uint32_t page;
    uint32_t subList;
    uint32_t index;
    uint32_t value;
    wchar_t text[64];
    uint32_t stringCount;
    wchar_t strings[8][20];
};
static_assert(sizeof(In404) == 24 + 128 + 4 + 320, "message 404 record");

// List 2 with sub-list 5 gives 131077. Keys stay distinct as long as both numbers are below 65536.
uint32_t Key(uint32_t list, uint32_t subList) { return list * 65536u + subList; }

MsCliFeatList* Find(uint32_t list, uint32_t subList) {
    auto& lists = MsCliCtx()->feats.lists;
    auto it = lists.find(Key(list, subList));
    return it == lists.end() ? nullptr : it->second.get();
}

// Stops at cap, since an array filled to its last unit carries no terminator: 20 letters in a
// 20-unit string give 20.
size_t Units(const wchar_t* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n]) ++n;
    return n;
}

void Broadcast(uint32_t list, uint32_t subList) {
    uint32_t out[2] = {list, subList};
    FrameBroadcast(kUiMissionFeatsReady, reinterpret_cast<intptr_t>(out), 0);
}

} // namespace

int MsCliOnFeatEntry(const void* record, void*) {
    const auto* r = static_cast<const In404*>(record);
    // This bound also limits how far the resize below can grow a list.
    if (r->index >= kMsCliFeatMaxEntries) {
        SvcLogDropped("MissionFeatEntry", r->index, "entry index out of range");
        return 1;
    }
    auto& lists = MsCliCtx()->feats.lists;
    const uint32_t key = Key(r->list, r->subList);
    MsCliFeatList* list = Find(r->list, r->subList);
    if (!list) {
        if (lists.size() >= kMsCliFeatMaxLists) {
            SvcLogDropped("MissionFeatEntry", key, "table full");
            return 1;
        }
        auto made = std::make_unique<MsCliFeatList>();
        made->key = key;
        made->list = r->list;
        made->subList = r->subList;
        made->received = 0;
        made->complete = 0;
        list = made.get();
        lists.emplace(key, std::move(made));
    } else if (list->complete) {
        list->entries.clear(); // a new transfer replaces the old list
        list->complete = 0;
    }
    auto entry = std::make_unique<MsCliFeatEntry>();
    entry->list = r->list;
    entry->page = r->page;
    entry->subList = r->subList;
    entry->index = r->index;
    entry->value = r->value;
    const uint32_t count = r->stringCount > 8 ? 8 : r->stringCount;
    entry->stringCount = count;
    // One buffer: the text, then the strings, each terminated.
    size_t offsets[9];
    std::vector<wchar_t>& buf = entry->buffer;
    buf.reserve(count * 20 + 32);
    offsets[0] = 0;
    size_t n = Units(r->text, 64);
    buf.insert(buf.end(), r->text, r->text + n);
    buf.push_back(0);
    for (uint32_t i = 0; i < count; ++i) {
        offsets[i + 1] = buf.size();
        n = Units(r->strings[i], 20);
        buf.insert(buf.end(), r->strings[i], r->strings[i] + n);
        buf.push_back(0);
    }
    // Pointers are taken after the last push_back, because growth moves the buffer; until then
    // offsets stand in for them. Text "ab" and one string "c" give offset 3 in a buffer of 5
    // units.
    entry->text = buf.data();
    for (uint32_t i = 0; i < 8; ++i)
        entry->strings[i] = i < count ? buf.data() + offsets[i + 1] : nullptr;
    // Entries may come in any order: index 5 on an empty list makes six slots, and those not yet
    // filled read as null.
    if (list->entries.size() <= r->index)
        list->entries.resize(size_t(r->index) + 1);
    list->entries[r->index] = std::move(entry);
    return 1;
}

int MsCliOnFeatComplete(const void* record, void*) {
    const auto* r = static_cast<const uint32_t*>(record);
    MsCliFeatList* list = Find(r[1], r[2]);
    if (!list)
        return 1;
    // An entry message resets the flag, so finding it still set means no entry came since the last
    // completion: the new list is empty.
    if (list->complete)
        list->entries.clear();
    list->complete = 1;
    list->received = TimeGetMs();
    Broadcast(list->list, list->subList);
    return 1;
}

const MsCliFeatEntry* MissionCliGetFeat(uint32_t list, uint32_t subList, uint32_t index) {
    const MsCliFeatList* l = Find(list, subList);
    if (!l || index >= l->entries.size())
        return nullptr;
    return l->entries[index].get();
}

int MissionCliRequestFeats(uint32_t list, uint32_t subList) {
    const MsCliFeatList* l = Find(list, subList);
    // The signed difference survives the wrap of the millisecond counter: completed at 0xFFFFFF00
    // and asked for at 0x100 is 512 ms.
    if (l && l->received != 0 && int32_t(TimeGetMs() - l->received) < int32_t(kMsCliFeatReuseMs)) {
        Broadcast(list, subList);
        return 1;
    }
    const uint32_t record[3] = {147, list, subList};
    return SvcSend(sizeof record, record);
}
