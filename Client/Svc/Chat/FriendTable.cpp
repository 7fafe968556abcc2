// FriendTable: the process-wide friends table (two name hashes, per-type counts, reused
// slots), its requests and the account server's notices 38, 40 and 44.
#include "Client/Svc/Chat/FriendApi.h"

#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"

#include "Base/rtl/Log.h"
#include "Evt/EvtApi.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Friends live in numbered slots, and two hashes find them by name or by character name. Requests
// for lists 0-2 go out through the account connection and leave list membership to the server's
// notice, while lists 3 and 4 change at once; moving an entry off 3 or 4 does both. FriendOnNotice
// sorts the notices to three handlers, which go through the FriendTable functions and then
// broadcast to the UI. The FriendTable functions broadcast nothing themselves, so callers must do
// it. Counts, hashes and free slots have to change together with the entry.
constexpr uint32_t kUiNoticeEvent = 35;
constexpr uint32_t kFriendChannel = 7;

struct Table {
    // Entries are held by pointer, so their addresses stay put when the vector grows; the hashes
    // and callers rely on that.
    std::vector<std::unique_ptr<FriendEntry>> entries{1}; // slot 0 never used
    std::vector<uint32_t> free;
    uint32_t counts[kFriendTypeCount] = {};
    std::unordered_map<std::wstring, FriendEntry*> byCharacter;
    std::unordered_map<std::wstring, FriendEntry*> byName;
    uint32_t status = kFriendStatusUnknown;
};

Table& T() {
    static Table* t = [] {
        static Table table;
        return &table;
    }();
    return *t;
}

void Broadcast(uint32_t code, const void* record) { FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0); }

// Receivers get the live entry plus its type and status from before the change. The record is on
// this stack, so its address is good only during the broadcast.
void BroadcastChanged(FriendEntry* e, uint32_t typeBefore, uint32_t statusBefore) {
    struct {
        FriendEntry* entry;
        uint32_t type, status;
    } r{e, typeBefore, statusBefore};
    Broadcast(kUiFriendChanged, &r);
}

// Sent after the entry is gone: receivers get the bare slot number, and FriendGet on it gives
// null.
void BroadcastRemoved(uint32_t slot) {
    const uint32_t r[1] = {slot};
    Broadcast(kUiFriendRemoved, r);
}

void Count(uint32_t type, int delta) {
    // A delta of -1 becomes 0xFFFFFFFF, and the unsigned addition wraps to one less. Types above 4
    // have no counter and are skipped.
    if (type < kFriendTypeCount) T().counts[type] += uint32_t(delta);
}

// A name field of `units` units from a notice, cut at its terminator.
std::wstring Field(const uint8_t* p, uint32_t units) {
    std::wstring s;
    for (uint32_t i = 0; i < units; ++i) {
        wchar_t c;
        // Units are two bytes on the wire, matching a 16-bit wchar_t; memcpy avoids assuming that
        // the payload is aligned.
        std::memcpy(&c, p + 2 * i, 2);
        if (!c) break;
        s += c;
    }
    return s;
}

uint32_t Read(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Two entries may share a character name, and the later one takes the hash key. The pointer
// comparison keeps the removal of one entry from erasing a key that now belongs to another.
void Unhash(FriendEntry* e) {
    auto a = T().byCharacter.find(e->characterName);
    if (a != T().byCharacter.end() && a->second == e) T().byCharacter.erase(a);
    auto b = T().byName.find(e->name);
    if (b != T().byName.end() && b->second == e) T().byName.erase(b);
}

void OnEntryResult(const uint8_t* p, uint32_t size) {
    // Result (4), type (4), character name (40) and name (40) make 88 bytes.
    if (size < 88) {
        SvcLogDropped("FriendNotice", 38, "record too short");
        return;
    }
    const uint32_t result = Read(p);
    const uint32_t type = FriendTypeFromServer(Read(p + 4));
    const std::wstring character = Field(p + 8, 20);
    const std::wstring name = Field(p + 48, 20);
    // A refusal leaves the table as it was. The text is shown only if the result has one and it
    // can be encoded, but the failure broadcast goes out either way.
    if (result) {
        wchar_t shown[20];
        SvcCopyText(shown, 20, name.c_str());
        if (const uint32_t text = CommText(result)) {
            if (const wchar_t* coded = TextEncodeParams(text, uint32_t(kTextParamStr1), shown, uint32_t(kTextParamEnd)))
                CommCliShowMessage(kFriendChannel, coded);
        }
        Broadcast(kUiFriendFailed, nullptr);
        return;
    }
    FriendEntry* e = FriendFindByName(name.c_str());
    if (e) {
        // Copied first because the calls below change the entry or, for type 0, free it.
        const uint32_t typeBefore = e->listType, statusBefore = e->status, slot = e->index;
        FriendTableRename(slot, character.c_str());
        if (type == 0) {
            FriendTableRemove(slot);
            BroadcastRemoved(slot);
            return;
        }
        // A server type of 7, for example, reads as 5: the entry keeps its list and just the new
        // character name is taken.
        if (type != kFriendTypeNoChange) FriendTableSetType(slot, type);
        BroadcastChanged(e, typeBefore, statusBefore);
        return;
    }
    // Type 0 for a name not listed falls through silently, as there is nothing to remove.
    if (type == 1 || type == 2) {
        if (name.empty()) {
            SvcLogDropped("FriendNotice", 38, "empty name");
            return;
        }
        FriendEntry* added = FriendTableAdd(type, kFriendStatusUnknown, name.c_str(), character.c_str());
        if (!added) return;
        const void* r[1] = {added};
        Broadcast(kUiFriendAdded, r);
    } else if (type == kFriendTypeNoChange) {
        SvcLogDropped("FriendNotice", 38, "list type without a count for a name not listed");
    }
}

void OnValue(const uint8_t* p, uint32_t size) {
    // Name (40) and value (4) make 44 bytes.
    if (size < 44) {
        SvcLogDropped("FriendNotice", 40, "record too short");
        return;
    }
    FriendEntry* e = FriendFindByName(Field(p, 20).c_str());
    if (!e) return;
    const uint32_t typeBefore = e->listType, statusBefore = e->status;
    e->value = Read(p + 40);
    BroadcastChanged(e, typeBefore, statusBefore);
}

void OnStatus(const uint8_t* p, uint32_t size) {
    // Name (40), character name (40) and status (4) make 84 bytes.
    if (size < 84) {
        SvcLogDropped("FriendNotice", 44, "record too short");
        return;
    }
    FriendEntry* e = FriendFindByName(Field(p, 20).c_str());
    if (!e) return;
    const uint32_t typeBefore = e->listType, statusBefore = e->status;
    const uint32_t status = Read(p + 80);
    // Statuses 0-3 are kept and anything higher is stored as unknown, so 9 becomes 4.
    e->status = status <= 3 ? status : kFriendStatusUnknown;
    FriendTableRename(e->index, Field(p + 40, 20).c_str());
    BroadcastChanged(e, typeBefore, statusBefore);
}

struct Startup {
    Startup() { FriendClear(); }
};
const Startup s_startup;

} // namespace

// Both local lists, 3 and 4, go out as 3, so the server is not told which of them is meant.
uint32_t FriendTypeToServer(uint32_t type) { return type <= 2 ? type : 3; }
uint32_t FriendTypeFromServer(uint32_t type) { return type <= 2 ? type : kFriendTypeNoChange; }

FriendEntry* FriendTableAdd(uint32_t type, uint32_t status, const wchar_t* name, const wchar_t* characterName) {
    Table& t = T();
    // An entry of the same name is replaced, not updated: its value is lost. Its slot goes on top
    // of the free list and is taken again below, so replacing works even in a full table. The name
    // passed in must not point into the old entry, which is freed here.
    if (FriendEntry* old = FriendFindByName(name)) FriendTableRemove(old->index);
    uint32_t slot;
    if (!t.free.empty()) {
        slot = t.free.back();
        t.free.pop_back();
    } else {
        // Slot 0 counts in the size, so 4097 means slots 1 to 4096 exist and the limit is reached.
        if (t.entries.size() > kFriendMaxEntries) {
            SvcLogDropped("FriendTable", type, "table full");
            return nullptr;
        }
        slot = uint32_t(t.entries.size());
        t.entries.emplace_back();
    }
    auto* e = new FriendEntry{};
    e->listType = type;
    e->status = status;
    SvcCopyText(e->name, 20, name);
    // Without a character name the entry is listed under its name in both hashes.
    SvcCopyText(e->characterName, 20, characterName && characterName[0] ? characterName : name);
    e->index = slot;
    t.entries[slot].reset(e);
    Count(type, 1);
    // Keys are taken from the stored fields, so they match what Unhash looks up later.
    t.byCharacter[e->characterName] = e;
    t.byName[e->name] = e;
    return e;
}

void FriendTableRemove(uint32_t slot) {
    Table& t = T();
    FriendEntry* e = FriendGet(slot);
    // A slot already empty stops here, which keeps it from entering the free list twice and being
    // handed to two entries.
    if (!e) return;
    t.free.push_back(slot);
    Count(e->listType, -1);
    // Needs the names still in the entry, so it comes before the reset that frees it.
    Unhash(e);
    t.entries[slot].reset();
}

void FriendTableSetType(uint32_t slot, uint32_t type) {
    FriendEntry* e = FriendGet(slot);
    if (!e || type >= kFriendTypeCount) return;
    Count(e->listType, -1);
    e->listType = type;
    Count(type, 1);
}

void FriendTableRename(uint32_t slot, const wchar_t* characterName) {
    FriendEntry* e = FriendGet(slot);
    // An empty character name means no news, and the known one is kept.
    if (!e || !characterName || !characterName[0]) return;
    wchar_t cut[20];
    SvcCopyText(cut, 20, characterName);
    // Compared after cutting, so a long name that shortens to the stored one is no change.
    if (std::wcscmp(cut, e->characterName) == 0) return;
    auto a = T().byCharacter.find(e->characterName);
    // The old key must go before the field is overwritten, since the field is what finds it.
    if (a != T().byCharacter.end() && a->second == e) T().byCharacter.erase(a);
    std::memcpy(e->characterName, cut, sizeof cut);
    T().byCharacter[e->characterName] = e;
}

void FriendClear() {
    Table& t = T();
    // Removal empties slots without shrinking the vector, so the walk stays valid; the slots
    // become free for reuse. No removal is broadcast.
    for (uint32_t s = 1; s < t.entries.size(); ++s)
        if (t.entries[s]) FriendTableRemove(s);
    t.status = kFriendStatusUnknown;
}

void FriendStartup() {
    FriendClear();
    EvtHandlerRegister(kUiNoticeEvent, &FriendOnNotice, 0);
}

void FriendShutdown() {
    // Tells the server status 0; FriendClear below then sets the local copy back to unknown.
    FriendSetMyStatus(0);
    EvtHandlerUnregister(kUiNoticeEvent, &FriendOnNotice);
    FriendClear();
}

void FriendSetMyStatus(uint32_t status) {
    T().status = status;
    GcSetFriendStatus(status);
}

uint32_t FriendGetMyStatus() { return T().status; }

FriendEntry* FriendAdd(const wchar_t* characterName, const wchar_t* name, uint32_t type) {
    if (type <= 2) {
        GcAddFriend(characterName, name, FriendTypeToServer(type));
        return nullptr;
    }
    // A name on any list counts, so the entry returned may be on another list than the one asked
    // for.
    if (FriendEntry* e = FriendFindByName(name)) return e;
    // Null comes back both for a new entry and for a full table; the broadcast is what tells them
    // apart.
    FriendEntry* e = FriendTableAdd(type, 1, name, characterName);
    if (e) {
        const void* r[1] = {e};
        Broadcast(kUiFriendAdded, r);
    }
    return nullptr;
}

void FriendRemove(uint32_t slot) {
    FriendEntry* e = FriendGet(slot);
    if (!e) return;
    if (e->listType >= 3) {
        FriendTableRemove(slot);
        BroadcastRemoved(slot);
    } else {
        // Type 0 asks for removal. The entry stays until notice 38 answers with type 0.
        GcAddFriend(e->name, 0);
    }
}

void FriendMove(uint32_t slot, uint32_t type) {
    FriendEntry* e = FriendGet(slot);
    if (!e) return;
    // Takes effect at once, even though the move itself may wait for the server.
    if (type == 2) e->value = 0;
    if (e->listType >= 3) {
        // The names are read from the entry, so the request must precede its removal. The local
        // entry goes right away, and a server list entry comes back with notice 38.
        GcAddFriend(e->characterName, e->name, FriendTypeToServer(type));
        FriendTableRemove(slot);
        BroadcastRemoved(slot);
    } else {
        GcAddFriend(e->name, FriendTypeToServer(type));
    }
}

// Slot 0, freed slots and slots past the end all give null.
FriendEntry* FriendGet(uint32_t slot) { return slot < T().entries.size() ? T().entries[slot].get() : nullptr; }

// Start with the cursor at 0. It moves past the entry before returning it, so the caller may
// remove that entry and go on.
FriendEntry* FriendNext(uint32_t* cursor) {
    Table& t = T();
    for (; *cursor < t.entries.size(); ++*cursor)
        if (FriendEntry* e = t.entries[*cursor].get()) {
            ++*cursor;
            return e;
        }
    return nullptr;
}

FriendEntry* FriendFindByName(const wchar_t* name) {
    if (!name) return nullptr;
    auto it = T().byName.find(name);
    return it == T().byName.end() ? nullptr : it->second;
}

FriendEntry* FriendFindByCharacterName(const wchar_t* characterName) {
    if (!characterName) return nullptr;
    auto it = T().byCharacter.find(characterName);
    return it == T().byCharacter.end() ? nullptr : it->second;
}

uint32_t FriendCountOfType(uint32_t type) { return type < kFriendTypeCount ? T().counts[type] : 0; }

uint32_t FriendIsIgnored(const wchar_t* characterName) {
    FriendEntry* e = FriendFindByCharacterName(characterName);
    return e && e->listType == 2 ? 1 : 0;
}

void FriendOnNotice(const EvtMessage* msg, const void* payload) {
    // The size check also keeps the subtraction below from wrapping to a huge length.
    if (!msg || !payload || msg->size < sizeof(GcPostedHeader)) return;
    GcPostedHeader h;
    std::memcpy(&h, payload, sizeof h);
    const uint8_t* p = static_cast<const uint8_t*>(payload) + sizeof h;
    const uint32_t size = msg->size - uint32_t(sizeof h);
    switch (h.code) {
    case kGcEventFriend: OnEntryResult(p, size); break;
    case kGcEventFriendState: OnValue(p, size); break;
    case kGcEventNames: OnStatus(p, size); break;
    default: break;
    }
}
