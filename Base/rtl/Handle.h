// Handle: the process-wide handle registry (prefix Handle). Objects that cross module
// boundaries (reference-counted CRefObjects) are handed out as the address of a HandleRecord
// that holds the object, a type name and a four-character tag checked by every lookup, so a
// handle of one kind passed for another stops the program instead of corrupting memory.
// Any thread may create, duplicate and close handles (the registry has one lock); an object's
// reference count is not atomic: its owning module serialises the handles of one object.
#pragma once

#include <cstddef>
#include <cstdint>

// Base of every object reachable through a handle. Destroying an object whose count is not 0
// is an assertion failure. Objects are allocated on the client heap; new may name the caller:
// new ("Source", line) Object(...).
class CRefObject {
public:
    explicit CRefObject(uint32_t count = 0) : m_refCount(count) {}
    virtual ~CRefObject();
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;

    void AddRef() { ++m_refCount; }
    // Drops one reference; destroys the object at 0.
    void Release();
    uint32_t RefCount() const { return m_refCount; }

    static void* operator new(size_t size);
    static void* operator new(size_t size, const char* source, int line);
    static void operator delete(void* block);
    static void operator delete(void* block, const char* source, int line);

private:
    uint32_t m_refCount;
};

struct HandleRecord;
using HandleCloseProc = void (*)(HandleRecord* record);
using HandleDuplicateProc = void (*)(HandleRecord* oldRecord, HandleRecord* newRecord);

// One registry entry; the handle value is its address.
struct HandleRecord {
    CRefObject* object;     // null while the record is free
    union {
        const char* typeName; // a static narrow name such as "HFile"
        HandleRecord* nextFree;
    };
    uint32_t tag;           // access key; 0: lookups unchecked; 0xFFFFFFFF while free
    HandleCloseProc onClose;
    HandleDuplicateProc onDuplicate;
};

constexpr uint32_t HandleBlockRecords = 256;
constexpr uint32_t HandleTagFree = 0xFFFFFFFFu;

// A four-character code with the first character in the most significant byte.
template <size_t N>
constexpr uint32_t HandleTag(const char (&code)[N]) {
    static_assert(N >= 2 && N <= 5, "a tag has 1 to 4 characters");
    uint32_t value = 0;
    for (size_t i = 0; i + 1 < N; ++i) value = (value << 8) | static_cast<uint8_t>(code[i]);
    return value;
}

// The tags of the registered handle types.
constexpr uint32_t HandleTagFile = HandleTag("file");       // HFile, HArchive
constexpr uint32_t HandleTagCmd = HandleTag("cmd");         // HCmdParser
constexpr uint32_t HandleTagCrypt = HandleTag("cryp");      // HCryptKey
constexpr uint32_t HandleTagGrDevice = HandleTag("grdv");
constexpr uint32_t HandleTagGrModel = HandleTag("grmd");
constexpr uint32_t HandleTagGrFont = HandleTag("grfo");
constexpr uint32_t HandleTagGrTexture = HandleTag("grtx");  // HGrTexture, HGrTextureCube
constexpr uint32_t HandleTagGrTextureSheet = HandleTag("grts");
constexpr uint32_t HandleTagGrLight = HandleTag("grlt");
constexpr uint32_t HandleTagGrLightZone = HandleTag("grlz");
constexpr uint32_t HandleTagGrGeometry = HandleTag("grgm"); // geosets, dynasets, cloth, ...
constexpr uint32_t HandleTagGrMaterial = HandleTag("grmt");
constexpr uint32_t HandleTagGrMaterialProgram = HandleTag("grmp");
constexpr uint32_t HandleTagGrPerfGraph = HandleTag("grpg");
constexpr uint32_t HandleTagModel = HandleTag("mdl ");
constexpr uint32_t HandleTagSound = HandleTag("asnd");
constexpr uint32_t HandleTagDecodeTask = HandleTag("sdec");
constexpr uint32_t HandleTagMusic = HandleTag("amus");
constexpr uint32_t HandleTagSndScriptCode = HandleTag("scod");
constexpr uint32_t HandleTagSndScriptContext = HandleTag("sctx");
constexpr uint32_t HandleTagMapOverlay = HandleTag("ovrl");
constexpr uint32_t HandleTagComposite = HandleTag("comp");  // HComposite, HCompositePlayer
constexpr uint32_t HandleTagUnchecked = 0;                  // HRiff, HProfile, HShadow, ...
static_assert(HandleTagCmd == 0x00636D64u, "three-character tag");

// Handles.
HandleRecord* HandleCreate(CRefObject* object, const char* typeName, uint32_t tag,
                           HandleCloseProc onClose = nullptr, HandleDuplicateProc onDuplicate = nullptr);
CRefObject* HandleGetObject(HandleRecord* handle, uint32_t tag);
HandleRecord* HandleDuplicate(HandleRecord* handle);
void HandleClose(HandleRecord* handle);
void HandleCloseIfValid(HandleRecord* handle);

