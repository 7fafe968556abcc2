// UiChCalls: see UiChCalls.h.
#include "Ui/Char/UiChCalls.h"

#include "Core/PrApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Char/CrTest.h"

namespace {

// Routes the character screens' requests and preference reads through one replaceable table. The
// table starts zeroed, so until one is installed the wrappers go to the connection client or the
// preferences; the choice is made afresh on each call, entry by entry. Only UiChCallPlaying has no
// fallback.
UiChCalls s_calls{};

} // namespace

// The struct is copied, so the caller's table need not outlive the call. It replaces the whole
// table: an entry left null here drops the one installed before.
void UiChCallsSet(const UiChCalls* calls) { s_calls = calls ? *calls : UiChCalls{}; }

const UiChCalls& UiChCallsGet() { return s_calls; }

bool UiChCallCharacterAt(uint32_t index, GcCharacterSummary* out) {
    if (s_calls.characterAt) return s_calls.characterAt(index, out);
    return GcGetCharacterSummaryAt(index, out);
}

void UiChCallCurrentName(wchar_t* out, uint32_t size) {
    if (size == 0) return;
    // Emptied first, so a source that writes nothing leaves an empty name; the last element is
    // then forced to 0 to end a name that fills the buffer. The size test above keeps size - 1
    // from wrapping.
    out[0] = 0;
    if (s_calls.currentName) s_calls.currentName(out, size);
    else GcGetCurrentCharacterName(out, size);
    out[size - 1] = 0;
}

uint16_t UiChCallFeatureCount(uint16_t id) {
    if (s_calls.featureCount) return s_calls.featureCount(id);
    return GcGetAccountFeatureCount(id);
}

void UiChCallSelect(const wchar_t* name) {
    // Returning here keeps the request from also going to the connection client.
    if (s_calls.select) return s_calls.select(name);
    GcSelectCharacter(name);
}

void UiChCallDelete(const wchar_t* name) {
    if (s_calls.erase) return s_calls.erase(name);
    GcDeleteCharacter(name);
}

void UiChCallRename(const wchar_t* oldName, const wchar_t* newName) {
    if (s_calls.rename) return s_calls.rename(oldName, newName);
    GcRenameCharacter(oldName, newName);
}

void UiChCallRenamePaid(const wchar_t* oldName, const wchar_t* newName) {
    if (s_calls.renamePaid) return s_calls.renamePaid(oldName, newName);
    GcRenameCharacterPaid(oldName, newName);
}

void UiChCallCancelRequests(uint32_t kind) {
    if (s_calls.cancelRequests) return s_calls.cancelRequests(kind);
    GcCancelRequests(kind);
}

void UiChCallPlaying(const uint8_t key[16], const wchar_t* name) {
    if (s_calls.playing) s_calls.playing(key, name);
}

uint32_t UiChCallSortOrder() {
    if (s_calls.sortOrder) return s_calls.sortOrder();
    return PrGetValue(kUiChPrefSortOrder);
}

void UiChCallSetSortOrder(uint32_t value) {
    if (s_calls.setSortOrder) return s_calls.setSortOrder(value);
    PrSetValue(kUiChPrefSortOrder, value);
}

const wchar_t* UiChCallSlotOrder() {
    if (s_calls.slotOrder) return s_calls.slotOrder();
    return PrGetString(kUiChPrefSlotOrder);
}

void UiChCallSetSlotOrder(const wchar_t* text) {
    if (s_calls.setSlotOrder) return s_calls.setSlotOrder(text);
    PrSetString(kUiChPrefSlotOrder, text);
}

void UiChCallCreate(const wchar_t* name, const uint8_t key[16], uint32_t size, const void* summary) {
    if (s_calls.create) return s_calls.create(name, key, size, summary);
    GcCreateCharacter(name, key, size, summary);
}
