// PeObject: the bridge's state and its calls into the outside path library.
//
// The library's interfaces are C++ objects whose operations are reached by their position in
// the object's table of operations; PeSlot calls one with the platform's member calling
// convention. Positions and arguments are the ones the library fixes (PeObject.cpp).
#pragma once

#include <cstdint>

// An outside position: x, y and the mesh cell (-1 off the mesh).
struct PePosition {
    int32_t x, y, cell;
};
static_assert(sizeof(PePosition) == 12, "library position is three 32-bit values");

// The handler the library reports errors to: destroy (with a free flag), then handle error.
class PeErrorHandler final {
public:
    virtual void Destroy(int32_t free);
    virtual int32_t HandleError(const char* type, const char* description, const void* unused);
};

struct PeObject {
    void* library = nullptr; // root interface
    void* mesh = nullptr;
    void* shape = nullptr;
    PeErrorHandler* errors = nullptr;
    void* module = nullptr; // the loaded library module
    void* entry = nullptr;  // export number 1
};

#if defined(__i386__)
#define HV_PE_MEMBER __attribute__((thiscall))
#else
#define HV_PE_MEMBER
#endif

// Calls operation `slot` of the library object.
template <typename R, typename... A>
R PeSlot(void* object, uint32_t slot, A... args) {
    using Fn = R(HV_PE_MEMBER*)(void*, A...);
    Fn fn = reinterpret_cast<Fn>((*static_cast<void***>(object))[slot]);
    return fn(object, args...);
}

// Operation positions in the library's interfaces.
enum : uint32_t {
    PeRootCreateShape = 8,
    PeRootLoadMesh = 9,
    PeRootReleaseObjects = 18,
    PeMeshPlace = 18,
    PeMeshHeight = 30,
    PeMeshPrepareA = 44,
    PeMeshPrepareB = 45,
    PeMeshFirstCollision = 63,
    PeMeshFindPath = 66,
    PeObjDestroy = 0,
    PeCollisionEdge = 2,
    PePathCount = 2,
    PePathPoints = 5,
};

// Initialises the bridge (loads the library and makes the shape when the library is there).
void PeObjectInit(PeObject* bridge);
// Loads the mesh; 0 when the library refused it (the bridge then holds no mesh).
uint32_t PeObjectLoadMesh(PeObject* bridge, const uint8_t* data, uint32_t size);
// Releases the library's objects, the handler and the module.
void PeObjectRelease(PeObject* bridge);
// A point as handed to the library: rounded x, y (clamped to the 32-bit range), 50000.
void PeObjectPoint(float x, float y, int32_t out[3]);
