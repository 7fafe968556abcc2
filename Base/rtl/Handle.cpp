// Handle: the registry of handle records, kept in blocks of 256 and recycled through two free
// lists. Closed records go to the list named by the selector; new ones come from the other
// list, so a closed handle's value is not handed out again until that list runs dry. When the
// last live handle closes, every block is freed and the registry is empty again.
#include "Base/rtl/Handle.h"

#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"
#include "Base/rtl/HandleLocal.h"

#include <cstdio>
#include <new>

namespace {

// Crash reports name a failed check by its source name and a number. A fixed number is the
// identity the client's crash reports have always given that check (not this file's line);
// checks without one give their line (__LINE__).
const char kSource[] = "Handle";
const char kRefObjectSource[] = "CRefObject";

void Push(HandleRecord*& list, HandleRecord* record) {
    record->nextFree = list;
    list = record;
}

HandleRecord* Pop(HandleRecord*& list) {
    HandleRecord* record = list;
    if (record) list = record->nextFree;
    return record;
}

HandleRecord* TakeRecord(HandleRegistry& r) {
    ED_ASSERT(r.lock.HeldByCaller(), kSource, __LINE__);
    if (HandleRecord* record = Pop(r.freeList[1 - r.selector])) return record;
    r.selector = 1 - r.selector;
    if (HandleRecord* record = Pop(r.freeList[1 - r.selector])) return record;
    ED_ASSERT(static_cast<uint64_t>(r.blockCount) * HandleBlockRecords == r.liveCount, kSource, 211);
    auto* block = static_cast<HandleBlock*>(MemAlloc(sizeof(HandleBlock), 0, kSource, __LINE__));
    new (&block->link) ListLink;
    r.blocks.InsertTail(block);
    ++r.blockCount;
    for (uint32_t i = HandleBlockRecords; i-- > 1;) {
        HandleRecord* record = &block->records[i];
        record->object = nullptr;
        record->tag = HandleTagFree;
        record->onClose = nullptr;
        record->onDuplicate = nullptr;
        Push(r.freeList[1 - r.selector], record);
    }
    return &block->records[0];
}

void FreeAllBlocks(HandleRegistry& r) {
    ED_ASSERT(r.lock.HeldByCaller(), kSource, __LINE__);
    while (HandleBlock* block = r.blocks.First()) {
        r.blocks.Remove(block);
        MemFree(block);
    }
    r.blockCount = 0;
    r.freeList[0] = r.freeList[1] = nullptr;
    r.selector = 0;
}

} // namespace

// Built on first use and never destroyed (handles may be closed by static destructors).
HandleRegistry& HandleRegistryGet() {
    alignas(HandleRegistry) static unsigned char storage[sizeof(HandleRegistry)];
    static HandleRegistry* registry = new (storage) HandleRegistry;
    return *registry;
}

CRefObject::~CRefObject() {
    ED_ASSERT(m_refCount == 0, kSource, 71);
}

void CRefObject::Release() {
    ED_ASSERT(m_refCount > 0, kSource, 83);
    if (--m_refCount == 0) delete this;
}

void* CRefObject::operator new(size_t size) {
    return MemAlloc(static_cast<uint32_t>(size), 0, kRefObjectSource, 0);
}

void* CRefObject::operator new(size_t size, const char* source, int line) {
    return MemAlloc(static_cast<uint32_t>(size), 0, source, line);
}

void CRefObject::operator delete(void* block) {
    MemFree(block);
}

void CRefObject::operator delete(void* block, const char*, int) {
    MemFree(block);
}

HandleRecord* HandleCreate(CRefObject* object, const char* typeName, uint32_t tag,
                           HandleCloseProc onClose, HandleDuplicateProc onDuplicate) {
    ED_ASSERT(object != nullptr, kSource, 192);
    object->AddRef();
    HandleRegistry& r = HandleRegistryGet();
    HandleRecord* record;
    {
        OsLockGuard guard(r.lock);
        record = TakeRecord(r);
        ED_ASSERT(r.liveCount != 0xFFFFFFFFu, kSource, 225);
        ++r.liveCount;
    }
    record->object = object;
    record->typeName = typeName;
    record->tag = tag;
    record->onClose = onClose;
    record->onDuplicate = onDuplicate;
    return record;
}

CRefObject* HandleGetObject(HandleRecord* handle, uint32_t tag) {
    if (handle == nullptr) return nullptr;
    ED_ASSERT(handle->object != nullptr, kSource, 250);
    if (handle->tag != 0 && handle->tag != tag) {
        char message[80];
        snprintf(message, sizeof message, "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%x)",
                 tag, handle->tag, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle->object)));
        EdErrorAssertFailed(message, kSource, 264);
    }
    return handle->object;
}

HandleRecord* HandleDuplicate(HandleRecord* handle) {
    ED_ASSERT(handle != nullptr, kSource, 277);
    ED_ASSERT(handle->object != nullptr, kSource, 279);
    HandleRecord* copy = HandleCreate(handle->object, handle->typeName, handle->tag,
                                      handle->onClose, handle->onDuplicate);
    if (handle->onDuplicate) handle->onDuplicate(handle, copy);
    return copy;
}

void HandleClose(HandleRecord* handle) {
    ED_ASSERT(handle != nullptr, kSource, 144);
    ED_ASSERT(handle->object != nullptr, kSource, 146);
    CRefObject* object = handle->object;
    object->Release();
    handle->object = nullptr;
    handle->tag = HandleTagFree;
    if (handle->onClose) handle->onClose(handle);
    HandleRegistry& r = HandleRegistryGet();
    OsLockGuard guard(r.lock);
    Push(r.freeList[r.selector], handle);
    ED_ASSERT(r.liveCount > 0, kSource, 167);
    if (--r.liveCount == 0) FreeAllBlocks(r);
}

void HandleCloseIfValid(HandleRecord* handle) {
    if (handle != nullptr) HandleClose(handle);
}
