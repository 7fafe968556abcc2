// OsReg: the registry calls in their wide form, or their ANSI form on Windows 9x systems.
#include "Os/OsReg.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"

namespace {

// Wraps registry keys and values behind wide-string functions, choosing the ANSI or the wide call
// by OsIsAnsiSystem. Callers get a key from OsRegCreateKey or OsRegOpenKey, pass it to the value
// functions and hand it to OsRegCloseKey; those accept a null key, so a failed open needs no check
// before them. OsRegGetString reads through ReadValue in both forms, and OsRegGetSoftwareString
// chains open, read and close.
const char kSource[] = "OsReg";

} // namespace

// Keys go to the Win32 calls without a cast, which works only while both names mean the same
// handle type.
static_assert(sizeof(OsRegKey) == sizeof(HKEY), "OsRegKey is HKEY");

namespace {

constexpr uint32_t AnsiNameSize = 260;

// A key path or value name in the ANSI code page, for the registry's ANSI calls on Windows 9x
// systems (cut to 259 bytes).
class AnsiName {
public:
    // The text lives inside the object, so a temporary AnsiName lasts until the call it is passed
    // to returns; a pointer from Text must not be kept beyond that statement.
    explicit AnsiName(const wchar_t* name) { OsStrToAnsi(m_text, name, AnsiNameSize); }
    const char* Text() const { return m_text; }

private:
    char m_text[AnsiNameSize];
};

// Reads a value whole: into the caller's buffer when it fits, else into a heap block that the
// caller frees. Returns the data (null on failure) and its type and size in bytes.
template <class Query>
BYTE* ReadValue(Query query, BYTE* buffer, DWORD bufferBytes, DWORD* type, DWORD* bytes, bool* heap) {
    *heap = false;
    *bytes = bufferBytes;
    LONG rc = query(type, buffer, bytes);
    if (rc == ERROR_SUCCESS) return buffer;
    if (rc != ERROR_MORE_DATA) return nullptr;
    // Longer than the buffer: read it whole, then the caller cuts it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The value can grow between asking its size and reading it: if 300 bytes are reported and
        // 400 are there at the read, the block is freed and the size asked again. The attempt
        // limit keeps a constantly changing value from holding the caller here.
        DWORD need = 0;
        if (query(type, nullptr, &need) != ERROR_SUCCESS || need == 0) return nullptr;
        auto* block = static_cast<BYTE*>(MemAlloc(need + 2, 0, kSource, __LINE__));
        *bytes = need;
        rc = query(type, block, bytes);
        if (rc == ERROR_SUCCESS) {
            *heap = true;
            return block;
        }
        MemFree(block);
        if (rc != ERROR_MORE_DATA) return nullptr;
    }
    return nullptr;
}

} // namespace

// Opens the key if it exists and creates it otherwise, without telling the caller which; the
// handle must be closed with OsRegCloseKey.
OsRegKey OsRegCreateKey(OsRegKey parent, const wchar_t* path, uint32_t access) {
    ED_ASSERT(parent != nullptr && path != nullptr, kSource, __LINE__);
    HKEY key = nullptr;
    LONG rc;
    if (OsIsAnsiSystem) {
        rc = RegCreateKeyExA(parent, AnsiName(path).Text(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                             &key, nullptr);
    } else {
        rc = RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    }
    return rc == ERROR_SUCCESS ? key : nullptr;
}

OsRegKey OsRegOpenKey(OsRegKey parent, const wchar_t* path, uint32_t access) {
    ED_ASSERT(parent != nullptr && path != nullptr, kSource, __LINE__);
    HKEY key = nullptr;
    LONG rc;
    if (OsIsAnsiSystem) {
        rc = RegOpenKeyExA(parent, AnsiName(path).Text(), 0, access, &key);
    } else {
        rc = RegOpenKeyExW(parent, path, 0, access, &key);
    }
    return rc == ERROR_SUCCESS ? key : nullptr;
}

// Returns the Windows error, 0 being success; a null parent also gives 0, so 0 does not prove that
// a key was removed.
uint32_t OsRegDeleteKey(OsRegKey parent, const wchar_t* path) {
    ED_ASSERT(path != nullptr, kSource, __LINE__);
    if (parent == nullptr) return 0;
    if (OsIsAnsiSystem) return static_cast<uint32_t>(RegDeleteKeyA(parent, AnsiName(path).Text()));
    return static_cast<uint32_t>(RegDeleteKeyW(parent, path));
}

void OsRegCloseKey(OsRegKey key) {
    if (key != nullptr) RegCloseKey(key);
}

void OsRegGetString(OsRegKey key, const wchar_t* name, uint32_t capacity, wchar_t* out) {
    ED_ASSERT(name != nullptr && capacity != 0 && out != nullptr, kSource, __LINE__);
    // Emptied before the null-key return, so the caller has a terminated string on that path too.
    out[0] = 0;
    out[capacity - 1] = 0;
    if (key == nullptr) return;
    DWORD type = 0, bytes = 0;
    bool heap = false;
    if (OsIsAnsiSystem) {
        const AnsiName narrowName(name);
        auto* narrow = static_cast<char*>(MemAlloc(capacity, 0, kSource, __LINE__));
        auto query = [&](DWORD* t, BYTE* data, DWORD* size) {
            return RegQueryValueExA(key, narrowName.Text(), nullptr, t, data, size);
        };
        BYTE* data = ReadValue(query, reinterpret_cast<BYTE*>(narrow), capacity, &type, &bytes, &heap);
        if (data != nullptr && type == REG_SZ) {
            // Cut to the buffer and terminate, whatever the stored data held.
            uint32_t n = bytes < capacity ? bytes : capacity - 1;
            if (data != reinterpret_cast<BYTE*>(narrow)) MemCopy(narrow, data, n);
            narrow[n] = 0;
            // capacity serves as bytes for the narrow copy and as characters for out: a narrow
            // text converts to no more characters than it has bytes, so it fits.
            OsStrFromAnsi(out, narrow, capacity);
        }
        if (heap) MemFree(data);
        MemFree(narrow);
        return;
    }
    auto query = [&](DWORD* t, BYTE* data, DWORD* size) {
        return RegQueryValueExW(key, name, nullptr, t, data, size);
    };
    BYTE* data = ReadValue(query, reinterpret_cast<BYTE*>(out), capacity * sizeof(wchar_t), &type, &bytes, &heap);
    if (data != nullptr && type == REG_SZ) {
        uint32_t units = bytes / sizeof(wchar_t);
        // Keeps room for the terminator, which stored data need not have. With capacity 8 and 20
        // stored bytes, the value comes from the heap block, units is 10 and n is 7, so seven
        // characters and a zero are written.
        uint32_t n = units < capacity ? units : capacity - 1;
        if (data != reinterpret_cast<BYTE*>(out)) MemCopy(out, data, n * sizeof(wchar_t));
        out[n] = 0;
    } else {
        // The read went straight into out, so a value of another type or a failed read may have
        // left bytes there.
        out[0] = 0;
    }
    out[capacity - 1] = 0;
    if (heap) MemFree(data);
}

bool OsRegGetDword(OsRegKey key, const wchar_t* name, uint32_t* out) {
    ED_ASSERT(name != nullptr && out != nullptr, kSource, __LINE__);
    if (key == nullptr) return false;
    DWORD type = 0, value = 0, bytes = sizeof value;
    LONG rc;
    if (OsIsAnsiSystem) {
        rc = RegQueryValueExA(key, AnsiName(name).Text(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    } else {
        rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    }
    // Type and size must both match; otherwise out becomes 0. With a null key the function
    // returned earlier and out keeps its old value.
    if (rc == ERROR_SUCCESS && type == REG_DWORD && bytes == sizeof value) {
        *out = value;
        return true;
    }
    *out = 0;
    return false;
}

void OsRegSetString(OsRegKey key, const wchar_t* name, const wchar_t* text) {
    ED_ASSERT(name != nullptr && text != nullptr, kSource, __LINE__);
    if (key == nullptr) return;
    if (OsIsAnsiSystem) {
        uint32_t size = StrLenW(text) * 2 + 1; // a double-byte code page needs up to two bytes
        auto* narrow = static_cast<char*>(MemAlloc(size, 0, kSource, __LINE__));
        OsStrToAnsi(narrow, text, size);
        RegSetValueExA(key, AnsiName(name).Text(), 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), StrBytesA(narrow));
        MemFree(narrow);
        return;
    }
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), StrBytesW(text));
}

void OsRegSetDword(OsRegKey key, const wchar_t* name, uint32_t value) {
    ED_ASSERT(name != nullptr, kSource, __LINE__);
    if (key == nullptr) return;
    DWORD v = value;
    if (OsIsAnsiSystem) {
        RegSetValueExA(key, AnsiName(name).Text(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        return;
    }
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

uint32_t OsRegDeleteValue(OsRegKey key, const wchar_t* name) {
    ED_ASSERT(name != nullptr, kSource, __LINE__);
    if (key == nullptr) return 0;
    if (OsIsAnsiSystem) return static_cast<uint32_t>(RegDeleteValueA(key, AnsiName(name).Text()));
    return static_cast<uint32_t>(RegDeleteValueW(key, name));
}

void OsRegGetSoftwareString(const wchar_t* keyPath, const wchar_t* name, wchar_t* out, uint32_t capacity) {
    ED_ASSERT(keyPath != nullptr && name != nullptr && out != nullptr && capacity != 0, kSource, __LINE__);
    wchar_t path[MAX_PATH];
    PathCombine(path, L"Software", keyPath, MAX_PATH);
    // The machine's key wins whenever it opens: a value missing there gives an empty string, and
    // the user's key is not consulted.
    OsRegKey key = OsRegOpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ);
    if (key == nullptr) key = OsRegOpenKey(HKEY_CURRENT_USER, path, KEY_READ);
    if (key == nullptr) {
        out[0] = 0;
        return;
    }
    OsRegGetString(key, name, capacity, out);
    OsRegCloseKey(key);
}
