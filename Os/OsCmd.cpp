// OsCmd: command line, critical sections, GUIDs, user and computer names, x87 precision.
#include "Os/OsCmd.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "OsCmd";

// Pairs the text with how it was obtained: owned is 1 only for a converted copy from MemAlloc, so
// the destructor frees that copy and leaves the system's own wide string alone.
struct OsCommandLineRecord {
    uint32_t owned = 0;
    const wchar_t* text = nullptr;

    OsCommandLineRecord() { text = OsCommandLineFrom(GetCommandLineW(), GetCommandLineA(), &owned); }
    ~OsCommandLineRecord() {
        if (owned) MemFree(const_cast<wchar_t*>(text));
    }
};

// A function-local static is built by whichever call comes first, so a static initialiser in
// another source file that asks for the command line still gets a finished record.
OsCommandLineRecord& CommandLine() {
    // Built on first use, which a static initialiser below forces before main.
    static OsCommandLineRecord record;
    return record;
}

const bool s_commandLineBuilt = (CommandLine(), true);

using CoCreateGuidFn = HRESULT(WINAPI*)(GUID*);
HMODULE s_ole32 = nullptr;
CoCreateGuidFn s_coCreateGuid = nullptr;

inline uint16_t ReadControlWord() {
    uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

inline void WriteControlWord(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }

} // namespace

const wchar_t* OsCommandLineFrom(const wchar_t* wide, const char* narrow, uint32_t* owned) {
    *owned = 0;
    if (wide && wide[0]) return wide;
    if (!narrow || !narrow[0]) EdErrorAssertFailed("", kSource, 30);
    uint32_t length = StrLenA(narrow);
    // Two bytes per narrow character plus a terminator: "a.exe" has length 5, so 12 bytes are
    // allocated and 6 characters are converted, the terminator included.
    uint32_t bytes = 2 * length + 2;
    auto* text = static_cast<wchar_t*>(MemAlloc(bytes, 0, kSource, 35));
    OsStrFromAnsi(text, narrow, length + 1);
    *owned = 1;
    return text;
}

const wchar_t* OsGetCommandLine() { return CommandLine().text; }

_RTL_CRITICAL_SECTION* OsCritSectInit(_RTL_CRITICAL_SECTION* section) {
    InitializeCriticalSection(section);
    return section;
}

void OsCritSectDelete(_RTL_CRITICAL_SECTION* section) { DeleteCriticalSection(section); }

int OsCritSectEnter(_RTL_CRITICAL_SECTION* section) {
    EnterCriticalSection(section);
    return 0;
}

void* OsCritSectLeave(_RTL_CRITICAL_SECTION* section) {
    LeaveCriticalSection(section);
    return nullptr;
}

int OsCreateGuid(uint8_t out[16]) {
    CoCreateGuidFn create = __atomic_load_n(&s_coCreateGuid, __ATOMIC_ACQUIRE);
    // Only a successful lookup is remembered: a null library or entry point is stored as null and
    // looked up again on the next call. The library is not unloaded here, so the saved pointer
    // stays usable.
    if (!create) {
        HMODULE ole = __atomic_load_n(&s_ole32, __ATOMIC_ACQUIRE);
        if (!ole) {
            ole = LoadLibraryA("ole32.dll");
            __atomic_store_n(&s_ole32, ole, __ATOMIC_RELEASE);
        }
        if (ole) {
            create = reinterpret_cast<CoCreateGuidFn>(reinterpret_cast<void*>(GetProcAddress(ole, "CoCreateGuid")));
            __atomic_store_n(&s_coCreateGuid, create, __ATOMIC_RELEASE);
        }
    }
    GUID guid;
    if (create && SUCCEEDED(create(&guid))) {
        MemCopy(out, &guid, 16);
        return 1;
    }
    MemZero(out, 16);
    return 0;
}

uint32_t OsGetUserName(uint32_t size, wchar_t* out) {
    char name[257];
    DWORD n = sizeof name;
    // The buffer's contents cannot be relied on after a failed call, hence the empty string. The
    // last byte is zeroed so that the conversion stops inside the buffer.
    if (!GetUserNameA(name, &n)) name[0] = 0;
    name[sizeof name - 1] = 0;
    return OsStrFromAnsi(out, name, size);
}

uint32_t OsGetComputerName(uint32_t size, wchar_t* out) {
    char name[16];
    DWORD n = sizeof name;
    if (!GetComputerNameA(name, &n)) name[0] = 0;
    name[sizeof name - 1] = 0;
    return OsStrFromAnsi(out, name, size);
}

uint32_t OsGetFpuPrecision() { return ReadControlWord() & 0x300u; }

uint32_t OsSetFpuPrecision(uint32_t bits) {
    uint16_t cw = ReadControlWord();
    uint32_t previous = cw & 0x300u;
    // Masking keeps a caller's stray bits away from the rounding and exception bits. With a
    // control word of 0x027F and bits 0x300, previous is 0x200 and 0x037F is written; passing that
    // 0x200 back later restores the word.
    bits &= 0x300u;
    if (bits != previous) WriteControlWord(static_cast<uint16_t>((cw & ~0x300u) | bits));
    return previous;
}

void DoNothing() {}
