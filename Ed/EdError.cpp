// Ed: the crash report writer. A report is built in a buffer taken straight from the
// operating system (the client heap may be what failed), the system's symbol and dump
// libraries are loaded only while a report needs them, and nothing here depends on the
// modules above: they hand in the data folder, the application flag and their log queue.
#include "Ed/EdError.h"
#include "Ed/EdLocal.h"

#include "Os/OsWin.h"

#include <dbghelp.h>
#include <winsock.h>

#include <atomic>
#include <cpuid.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

// The process-wide lock (it guards the sections, texts and settings below) and the settings
// that only tests change.
std::mutex g_edErrorLock;
EdErrorTestSettings g_edErrorTest;

namespace {

constexpr uint32_t kTextSize = 0x80000;      // 512 KiB of report text
// One less than the text area: AppendChars stays below it, so the closing zero has a place.
constexpr uint32_t kPrintableLimit = 0x7FFFF;
constexpr uint32_t kBuild = 36850;           // the program's build number
constexpr uint32_t kProgramId = 1;
constexpr uint32_t kTraceFrames = 100;

#if defined(_M_X64) || defined(__x86_64__)
constexpr bool kIs64 = true;
#else
constexpr bool kIs64 = false;
#endif

// One block from VirtualAlloc, which hands it out zeroed. The count in used leaves out the closing
// zero and stays below kTextSize.
struct Report {
    uint32_t used;
    wchar_t logPath[MAX_PATH];
    char text[kTextSize];
};

// Process-wide state, guarded by g_edErrorLock (above); the report itself
// is written by the one thread that won s_reporting (or by a dump under s_dumpLock).
std::string s_sections;
std::wstring s_dataDir;
uint32_t s_appFlags = 0;
EdErrorLogWalk s_logWalk = nullptr;
EdErrorGuard s_guard = nullptr;
bool s_unattended = false;
// Set by the first failure and not cleared again, so a second one, even inside the report code
// itself, takes the short way out through EndProcess.
std::atomic<long> s_reporting{0};
// Keeps two thread dumps from running together. It is separate from s_reporting, because the
// process goes on after a dump.
std::mutex s_dumpLock;

// The position is the index that EdErrorSetText and EdText take, so the order must not change.
char s_texts[10][512] = {
    "&Send report to Torvelin",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, your help "
    "can help prevent this error from occurring in the future by reporting the error to Torvelin. Please "
    "press the send button to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address will not be "
    "used for any purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Torvelin. Your help is appreciated!",
    "An error prevented your email from being sent to Torvelin!",
    "Cancel send:%u",
    "Sho&w details >>",
};

// ---- Report text ------------------------------------------------------------------------

Report* ReportAlloc() {
    void* mem = VirtualAlloc(nullptr, sizeof(Report), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    auto* r = static_cast<Report*>(mem);
    if (!r) return nullptr;
    r->used = 0;
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    std::wstring path;
    if (!g_edErrorTest.reportPath.empty()) {
        path = g_edErrorTest.reportPath;
    } else {
        std::wstring folder = s_dataDir;
        if (folder.empty()) {
            wchar_t exe[MAX_PATH];
            DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
            // A result of MAX_PATH means the name was cut. The folder is then left empty and the
            // log name is relative to the current directory.
            folder.assign(exe, n < MAX_PATH ? n : 0);
            size_t slash = folder.find_last_of(L"\\/");
            folder.resize(slash == std::wstring::npos ? 0 : slash);
        }
        if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        path = folder + L"Torvelin.log";
    }
    // Longer paths are cut to 259 characters, which leaves one for the closing zero.
    size_t n = path.size() < MAX_PATH - 1 ? path.size() : MAX_PATH - 1;
    wmemcpy(r->logPath, path.c_str(), n);
    r->logPath[n] = 0;
    return r;
}

void ReportFree(Report* r) {
    if (r) VirtualFree(r, 0, MEM_RELEASE);
}

// Appends formatted text, cut at the end of the area; a line feed without a carriage return
// before it becomes a blank.
void Printf(Report* r, const char* format, ...) __attribute__((format(ms_printf, 2, 3)));
void Printf(Report* r, const char* format, ...) {
    uint32_t room = kTextSize - r->used;
    // A room of 1 holds just the closing zero, so a full report drops further text without an
    // error.
    if (room <= 1) return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(r->text + r->used, room, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length it wanted, not what it wrote: with room 10 and a result of 25,
    // 9 characters were stored.
    uint32_t wrote = static_cast<uint32_t>(n) < room - 1 ? static_cast<uint32_t>(n) : room - 1;
    // The test sees this piece only, so a carriage return and its line feed must come from the
    // same call; a line feed that opens a piece turns into a blank.
    char* piece = r->text + r->used;
    for (uint32_t i = 0; i < wrote; ++i)
        if (piece[i] == '\n' && (i == 0 || piece[i - 1] != '\r')) piece[i] = ' ';
    r->used += wrote;
}

// Copies text as it is, with no format characters read and line feeds kept, and cuts it at the end
// of the area.
void AppendRaw(Report* r, const char* text, size_t length) {
    size_t room = kTextSize - 1 - r->used;
    if (length > room) length = room;
    memcpy(r->text + r->used, text, length);
    r->used += static_cast<uint32_t>(length);
    r->text[r->used] = 0;
}

// Bytes 32-126 as they are, others as '.', only when the whole run fits.
void AppendChars(Report* r, const uint8_t* bytes, uint32_t count) {
    if (r->used + count >= kPrintableLimit) return;
    for (uint32_t i = 0; i < count; ++i) r->text[r->used++] = (bytes[i] >= 32 && bytes[i] <= 126) ? char(bytes[i]) : '.';
    r->text[r->used] = 0;
}

void Title(Report* r, const char* title) { Printf(r, "*--> %s <--*\r\n", title); }

// Goes through ReadProcessMemory so that an unmapped address returns false instead of raising a
// second exception inside the report. A partial read counts as a failure.
bool ReadMemory(uintptr_t address, void* out, size_t bytes) {
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), out, bytes, &got) &&
           got == bytes;
}

// Registers as one set for either processor.
struct Regs {
    uintptr_t general[6]; // ax, bx, cx, dx, si, di
    uintptr_t ip, sp, bp;
    uint32_t cs, ss, ds, es, fs, gs, flags;
};

Regs RegsOf(const CONTEXT& c) {
#if defined(_M_X64) || defined(__x86_64__)
    return Regs{{c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi}, c.Rip, c.Rsp, c.Rbp,
                c.SegCs, c.SegSs, c.SegDs, c.SegEs, c.SegFs, c.SegGs, c.EFlags};
#else
    return Regs{{c.Eax, c.Ebx, c.Ecx, c.Edx, c.Esi, c.Edi}, c.Eip, c.Esp, c.Ebp,
                c.SegCs, c.SegSs, c.SegDs, c.SegEs, c.SegFs, c.SegGs, c.EFlags};
#endif
}

const char* const kRegNames[6] = {kIs64 ? "rax" : "eax", kIs64 ? "rbx" : "ebx", kIs64 ? "rcx" : "ecx",
                                  kIs64 ? "rdx" : "edx", kIs64 ? "rsi" : "esi", kIs64 ? "rdi" : "edi"};

// Widens to 64 bits, so one %llx format serves both processor widths.
unsigned long long U(uintptr_t v) { return static_cast<unsigned long long>(v); }

// Addresses print at the processor's width.
#if defined(_M_X64) || defined(__x86_64__)
#define ED_PTR "%016llx"
#else
#define ED_PTR "%08llx"
#endif

void WriteRegisters(Report* r, const Regs& g) {
    if (kIs64) {
        Printf(r, "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx rsi=%016llx rdi=%016llx\r\n",
               U(g.general[0]), U(g.general[1]), U(g.general[2]), U(g.general[3]), U(g.general[4]), U(g.general[5]));
        Printf(r, "rip=%016llx rsp=%016llx rbp=%016llx\r\n", U(g.ip), U(g.sp), U(g.bp));
    } else {
        Printf(r, "eax=%08llx ebx=%08llx ecx=%08llx edx=%08llx esi=%08llx edi=%08llx\r\n", U(g.general[0]),
               U(g.general[1]), U(g.general[2]), U(g.general[3]), U(g.general[4]), U(g.general[5]));
        Printf(r, "eip=%08llx esp=%08llx ebp=%08llx\r\n", U(g.ip), U(g.sp), U(g.bp));
    }
    Printf(r, "cs=%04x ss=%04x ds=%04x es=%04x fs=%04x gs=%04x efl=%08x\r\n\r\n", g.cs, g.ss, g.ds, g.es, g.fs,
           g.gs, g.flags);
}

// Prints six rows of 16 bytes around each general register, from 32 below to 48 above. The address
// is first rounded down to a multiple of 4, so 0x1003 starts from 0x1000. Registers often hold
// plain numbers, so rows that cannot be read are skipped.
void WriteRegisterMemory(Report* r, const Regs& g) {
    for (int k = 0; k < 6; ++k) {
        uintptr_t base = g.general[k] & ~uintptr_t(3);
        for (int off = -32; off <= 48; off += 16) {
            uint32_t w[4];
            uintptr_t at = base + static_cast<intptr_t>(off);
            if (!ReadMemory(at, w, sizeof w)) continue;
            Printf(r, "%s%+3d " ED_PTR "  %08x %08x %08x %08x \r\n", kRegNames[k], off, U(at), w[0], w[1], w[2], w[3]);
        }
    }
    Printf(r, "\r\n");
}

void WriteCode(Report* r, const Regs& g) {
    Title(r, "Code");
    // Six rows, two before the instruction pointer and four from it on, so the failing instruction
    // begins the third row.
    for (uintptr_t at = g.ip - 32; at < g.ip + 64; at += 16) {
        uint8_t b[16];
        if (!ReadMemory(at, b, sizeof b)) continue;
        Printf(r, ED_PTR "  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ", U(at), b[0], b[1],
               b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        AppendChars(r, b, 16);
        Printf(r, "\r\n");
    }
    Printf(r, "\r\n");
}

void WriteStack(Report* r, const Regs& g) {
    Title(r, "Stack");
    // Up to 64 rows upward from the stack pointer. The first unreadable row ends the loop, since
    // the stack is one continuous range and nothing of it follows.
    for (uintptr_t at = g.sp; at < g.sp + 1024; at += 16) {
        uint32_t w[4];
        if (!ReadMemory(at, w, sizeof w)) break;
        Printf(r, ED_PTR "  %08x %08x %08x %08x ", U(at), w[0], w[1], w[2], w[3]);
        AppendChars(r, reinterpret_cast<const uint8_t*>(w), 16);
        Printf(r, "\r\n");
    }
    Printf(r, "\r\n");
}

// ---- Call trace through the system's symbol library ---------------------------------------

struct SymLib {
    HMODULE module = nullptr;
    BOOL(WINAPI* initialize)(HANDLE, PCSTR, BOOL) = nullptr;
    BOOL(WINAPI* cleanup)(HANDLE) = nullptr;
    DWORD(WINAPI* setOptions)(DWORD) = nullptr;
    BOOL(WINAPI* walk64)(DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID, PREAD_PROCESS_MEMORY_ROUTINE64,
                         PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                         PTRANSLATE_ADDRESS_ROUTINE64) = nullptr;
    PFUNCTION_TABLE_ACCESS_ROUTINE64 tableAccess64 = nullptr;
    PGET_MODULE_BASE_ROUTINE64 moduleBase64 = nullptr;
};

#if defined(_M_X64) || defined(__x86_64__)
// Finds the unwind entry in the system's own tables. Null is a valid answer: a leaf function has
// no entry.
PVOID WINAPI UnwindTableAccess(HANDLE, DWORD64 address) {
    DWORD64 base = 0;
    return RtlLookupFunctionEntry(address, &base, nullptr);
}

// Code without an unwind entry still gets a base, the start of the memory allocation it lies in.
DWORD64 WINAPI UnwindModuleBase(HANDLE, DWORD64 address) {
    DWORD64 base = 0;
    if (RtlLookupFunctionEntry(address, &base, nullptr)) return base;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info)) return reinterpret_cast<DWORD64>(info.AllocationBase);
    return 0;
}
#endif

template <typename Fn>
void Bind(HMODULE m, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// Loads the library and binds its functions. On failure the result is still usable: WriteTrace
// then writes an empty section, and SymUnload copes with a null module.
SymLib SymLoad() {
    SymLib lib;
    lib.module = LoadLibraryW(L"dbghelp.dll");
    if (!lib.module) return lib;
    Bind(lib.module, "SymInitialize", lib.initialize);
    Bind(lib.module, "SymCleanup", lib.cleanup);
    Bind(lib.module, "SymSetOptions", lib.setOptions);
    Bind(lib.module, "StackWalk64", lib.walk64);
    Bind(lib.module, "SymFunctionTableAccess64", lib.tableAccess64);
    Bind(lib.module, "SymGetModuleBase64", lib.moduleBase64);
    // Symbols load only when the walk asks for a module: reading every module's debug
    // information up front would take seconds.
    if (lib.setOptions) lib.setOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_UNDNAME);
    if (lib.initialize) {
        // The executable's folder becomes the symbol search path; if its name cannot be had whole,
        // the path is an empty string.
        char folder[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, folder, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) n = 0;
        folder[n] = 0;
        if (char* slash = strrchr(folder, '\\')) *slash = 0;
        // On x64 the walk finds unwind data through the system's own tables, so the library
        // need not read every loaded module first (which takes seconds).
        if (!lib.initialize(GetCurrentProcess(), folder, kIs64 ? FALSE : TRUE)) lib.walk64 = nullptr;
#if defined(_M_X64) || defined(__x86_64__)
        lib.tableAccess64 = &UnwindTableAccess;
        lib.moduleBase64 = &UnwindModuleBase;
#endif
    }
    return lib;
}

void SymUnload(SymLib& lib) {
    if (!lib.module) return;
    // Cleanup has to come before FreeLibrary, because its code lives in that library. The reset
    // afterwards makes a second call do nothing.
    if (lib.cleanup) lib.cleanup(GetCurrentProcess());
    FreeLibrary(lib.module);
    lib = SymLib();
}

void WriteTrace(Report* r, SymLib& lib, HANDLE thread, const CONTEXT& context) {
    Title(r, "Trace");
    if (lib.walk64 && lib.initialize) {
        CONTEXT c = context; // the walker changes its copy
        STACKFRAME64 frame{};
        Regs g = RegsOf(c);
        // The walk starts from the registers of the failure, not from this function, so the first
        // line shows where the thread stood.
        frame.AddrPC.Offset = g.ip;
        frame.AddrStack.Offset = g.sp;
        frame.AddrFrame.Offset = g.bp;
        frame.AddrPC.Mode = frame.AddrStack.Mode = frame.AddrFrame.Mode = AddrModeFlat;
        DWORD machine = kIs64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
        // Ends at the first failed step, at a zero program counter or after 100 frames, so a
        // damaged or endlessly recursive stack cannot keep it going.
        for (uint32_t i = 0; i < kTraceFrames; ++i) {
            if (!lib.walk64(machine, GetCurrentProcess(), thread, &frame, &c, nullptr, lib.tableAccess64,
                            lib.moduleBase64, nullptr))
                break;
            if (frame.AddrPC.Offset == 0) break;
            Printf(r, "Pc:" ED_PTR " Fr:" ED_PTR " Rt:" ED_PTR " Arg:" ED_PTR " " ED_PTR " " ED_PTR " " ED_PTR " \r\n",
                   U(frame.AddrPC.Offset), U(frame.AddrFrame.Offset), U(frame.AddrReturn.Offset),
                   U(frame.Params[0]), U(frame.Params[1]), U(frame.Params[2]), U(frame.Params[3]));
        }
    }
    Printf(r, "\r\n");
}

// Writes the full block for one thread from a saved context. A thread other than the caller must
// stay suspended meanwhile, or its stack would change under the walk.
void WriteThread(Report* r, SymLib& lib, const char* name, HANDLE thread, const CONTEXT& context, bool overflow) {
    Printf(r, "*--> %sThread %#llx <--*\r\n", name, U(reinterpret_cast<uintptr_t>(thread)));
    Regs g = RegsOf(context);
    WriteRegisters(r, g);
    if (!overflow) WriteRegisterMemory(r, g);
    WriteCode(r, g);
    WriteTrace(r, lib, thread, context);
    WriteStack(r, g);
}

// ---- Sections ------------------------------------------------------------------------------

void WriteHeader(Report* r) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    uint32_t flags;
    {
        // The lock is held for the copy only. It is not recursive, so holding it across calls that
        // take it again would hang the report.
        std::lock_guard<std::mutex> guard(g_edErrorLock);
        flags = s_appFlags;
    }
    Printf(r, "App: %s\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
           "Hv.exe", kProgramId, kBuild, t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond, flags);
}

void WriteSystem(Report* r) {
    Title(r, "System");
    // The placeholder is restored on failure, because the call may have touched the buffer.
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "*unknown*";
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) strcpy(name, "*unknown*");
    char ip[257] = "";
    WSADATA wsa;
    // A successful WSAStartup is paired with the WSACleanup below, whatever the lookups in between
    // return.
    if (WSAStartup(MAKEWORD(1, 1), &wsa) == 0) {
        char host[256];
        if (gethostname(host, sizeof host) == 0) {
            if (hostent* h = gethostbyname(host)) {
                size_t used = 0;
                for (int i = 0; h->h_addrtype == AF_INET && h->h_addr_list[i]; ++i) {
                    const uint8_t* a = reinterpret_cast<const uint8_t*>(h->h_addr_list[i]);
                    char one[20];
                    int n = snprintf(one, sizeof one, "%s%u.%u.%u.%u", used ? " " : "", a[0], a[1], a[2], a[3]);
                    // The buffer takes 256 characters and a zero. With 250 used, an address of 12
                    // more would not fit, so the list ends there rather than with a cut address.
                    if (n <= 0 || used + static_cast<size_t>(n) > 256) break;
                    memcpy(ip + used, one, static_cast<size_t>(n));
                    used += static_cast<size_t>(n);
                    ip[used] = 0;
                }
            }
        }
        WSACleanup();
    }
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    unsigned a = 0, b = 0, c = 0, d = 0;
    char vendor[13] = "";
    uint32_t signature = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // CPUID leaf 0 spreads the vendor name over ebx, edx and ecx in that order; the thirteenth
        // byte stays zero.
        memcpy(vendor, &b, 4);
        memcpy(vendor + 4, &d, 4);
        memcpy(vendor + 8, &c, 4);
        if (__get_cpuid(1, &a, &b, &c, &d)) signature = a;
    }
    OSVERSIONINFOA os{};
    // GetVersionExA reads this size to learn which structure it was given, so it must be set
    // before the call.
    os.dwOSVersionInfoSize = sizeof os;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&os);
#pragma GCC diagnostic pop
    // A 64-bit build proves a 64-bit system. A 32-bit build has to ask, and looks the function up
    // at run time, so a system without it still starts the program.
    bool bits64 = kIs64;
    if (!bits64) {
        using Wow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
        Wow64Fn isWow = nullptr;
        Bind(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process", isWow);
        BOOL wow = FALSE;
        if (isWow && isWow(GetCurrentProcess(), &wow) && wow) bits64 = true;
    }
    // The processor triple is family, model and stepping from the CPUID signature's low 12 bits:
    // 0x906EA prints as 6:14:10.
    Printf(r, "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n\r\n", name,
           ip, static_cast<unsigned>(si.dwNumberOfProcessors), 12, vendor, int((signature >> 8) & 15),
           int((signature >> 4) & 15), int(signature & 15), int(os.dwMajorVersion), int(os.dwMinorVersion),
           bits64 ? "64" : "32");
}

// State of one walk through the log queue: the target report and a ring of the last four texts
// printed.
struct LogDump {
    Report* report;
    std::wstring last[4];
    uint32_t next = 0;
};

void EmitLog(int level, const wchar_t* text, void* user) {
    auto* d = static_cast<LogDump*>(user);
    // Skips a text equal to one of the last four printed, so A B A B C comes out as A B C. The
    // level is not compared.
    for (const std::wstring& seen : d->last)
        if (seen == text) return;
    d->last[d->next] = text;
    d->next = (d->next + 1) % 4;
    char narrow[2048];
    // A text that does not fit in 2048 bytes fails to convert; its line then shows the level
    // alone.
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    if (n <= 0) narrow[0] = 0;
    narrow[sizeof narrow - 1] = 0;
    Printf(d->report, "(%u) %s\r\n", static_cast<unsigned>(level), narrow);
}

void WriteErrorLogs(Report* r) {
    Title(r, "Error Logs");
    EdErrorLogWalk walk;
    {
        std::lock_guard<std::mutex> guard(g_edErrorLock);
        walk = s_logWalk;
    }
    if (walk) {
        LogDump dump{r};
        // Called with the lock released, because the walk is outside code and could call back into
        // functions here that take it.
        walk(&EmitLog, &dump);
    }
    Printf(r, "\r\n");
}

void WriteExtraSections(Report* r) {
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    // Sections were formatted when they were added, so they go in raw; through Printf a percent
    // sign in a body would be read as a format.
    AppendRaw(r, s_sections.data(), s_sections.size());
}

// ---- Ending ------------------------------------------------------------------------------

void WriteStderr(const Report* r) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    // A windowed program started without a console often has no such stream, so no handle is a
    // normal case.
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD wrote = 0;
    WriteFile(err, r->text, r->used, &wrote, nullptr);
}

void AppendToLog(const Report* r) {
    WriteStderr(r);
    // Append access puts each report after the earlier ones, and OPEN_ALWAYS creates the file the
    // first time. If it cannot be opened, the standard error stream has had the text already.
    HANDLE f = CreateFileW(r->logPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD wrote = 0;
    WriteFile(f, r->text, r->used, &wrote, nullptr);
    CloseHandle(f);
}

void WriteMinidump(const Report* r, EXCEPTION_POINTERS* pointers) {
    std::wstring path = r->logPath;
    size_t slash = path.find_last_of(L"\\/");
    // Keeps the separator, so the dump lands beside the log; without any folder it goes to the
    // current directory.
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    path += L"Crash.dmp";
    HMODULE lib = LoadLibraryW(L"dbghelp.dll");
    if (!lib) return;
    using DumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                 PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
    DumpFn dump = nullptr;
    Bind(lib, "MiniDumpWriteDump", dump);
    if (dump) {
        // CREATE_ALWAYS replaces an earlier dump, so just the latest one is kept, unlike the log
        // that grows.
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pointers, FALSE};
            dump(GetCurrentProcess(), GetCurrentProcessId(), f, static_cast<MINIDUMP_TYPE>(0x40),
                 pointers ? &info : nullptr, nullptr, nullptr);
            CloseHandle(f);
        }
    }
    FreeLibrary(lib);
}

// True when nobody can answer a dialog although the program did not say it is unattended
// (EdErrorSetUnattended): the scripts' runs set HV_UNATTENDED (to anything but empty or "0";
// the test and bench commands do, and the run command with HV_RUN_UNTIL or without a display),
// or the window station is not shown (a service). Such a run is treated as unattended: the
// report is written and the process ends. No heap: read when a report is written.
bool NobodyAtTheScreen() {
    wchar_t value[8];
    // For a value longer than the buffer the call returns the size it needs, which is above 0, so
    // long values count as set too. Only the single character 0 is taken as off.
    const DWORD n = GetEnvironmentVariableW(L"HV_UNATTENDED", value, 8);
    if (n > 0 && !(n == 1 && value[0] == L'0')) return true;
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    return station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
           !(flags.dwFlags & WSF_VISIBLE);
}

// Ends a report: log first, then dialog or mail, then the dump. The log comes first so that the
// text is on disk even if the user leaves the dialog open or a later step fails.
void Finish(Report* r, EXCEPTION_POINTERS* pointers, const EdMailRequest& mail) {
    AppendToLog(r);
    bool unattended, autoSend, minidump;
    {
        std::lock_guard<std::mutex> guard(g_edErrorLock);
        unattended = s_unattended;
        autoSend = g_edErrorTest.autoSend;
        // Decided before the screen check below, so a run that is only found to be unattended
        // still leaves a dump, while a declared one does so just when tests ask.
        minidump = !s_unattended || g_edErrorTest.minidump;
    }
    if (!unattended && NobodyAtTheScreen()) {
        unattended = true;
        // A run found to have nobody present sends no mail by itself; automatic sending needs the
        // declared setting.
        autoSend = false;
    }
    if (!unattended) {
        HWND active = GetActiveWindow();
        // A topmost popup, such as a full-screen window, would cover the report dialog, so it
        // loses that rank and is hidden first.
        if (active && (GetWindowLongW(active, GWL_EXSTYLE) & WS_EX_TOPMOST) &&
            (GetWindowLongW(active, GWL_STYLE) & WS_POPUP)) {
            SetWindowPos(active, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ShowWindow(active, SW_HIDE);
        }
        EdDialogRun(r->text, r->used, mail);
    } else if (autoSend) {
        EdMail* m = EdMailStart(mail);
        // Starts as failed, so a mail that could not be started or does not finish is reported as
        // such. The loop polls every 50 ms for at most 60 seconds.
        uint32_t result = 1;
        for (uint32_t waited = 0; m && !EdMailDone(m, &result) && waited < 60000; waited += 50) Sleep(50);
        if (m) {
            // Asks once more, so a mail that finished during the last wait still gives its result.
            EdMailDone(m, &result);
            EdMailEnd(m);
        }
        const char* outcome = result == 0 ? "Mail: sent\r\n" : "Mail: failed\r\n";
        HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        DWORD wrote = 0;
        if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, outcome, DWORD(strlen(outcome)), &wrote, nullptr);
    }
    if (minidump) WriteMinidump(r, pointers);
}

// One line on the standard error stream before anything else: the program's name and the
// cause in words. The report after it takes a while (system queries, symbols), and a second
// failure on another thread ends the process at once, so this line is what a command line is
// sure to get. No heap: the heap may be what failed.
void WriteCauseLine(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
// Builds the line in a fixed buffer on the stack and writes it with one call, so lines from two
// failing threads are less likely to mix.
void WriteCauseLine(const char* format, ...) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    exe[n < MAX_PATH ? n : 0] = 0;
    const char* name = exe;
    for (const char* p = exe; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    size_t nameLength = strlen(name);
    // Cuts the extension, so Game.exe gives "Game: internal error: ". A file named just .exe keeps
    // its name.
    if (nameLength > 4 && _stricmp(name + nameLength - 4, ".exe") == 0) nameLength -= 4;
    char line[640];
    int used = snprintf(line, sizeof line, "%.*s: internal error: ", int(nameLength), nameLength ? name : "program");
    if (used < 0) return;
    va_list args;
    va_start(args, format);
    int more = vsnprintf(line + used, sizeof line - used - 2, format, args);
    va_end(args);
    if (more < 0) more = 0;
    // Caps the text at 637 characters, so the carriage return and line feed always fit and a long
    // message still ends its line.
    used = used + more < int(sizeof line) - 2 ? used + more : int(sizeof line) - 3;
    line[used++] = '\r';
    line[used++] = '\n';
    DWORD wrote = 0;
    WriteFile(err, line, DWORD(used), &wrote, nullptr);
}

// Terminates without running exit handlers or destructors, which could hang or fail again in a
// broken process. The loop keeps the promise not to return.
[[noreturn]] void EndProcess() {
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;) Sleep(INFINITE);
}

const char* FileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

// ---- Exception reports ------------------------------------------------------------------

struct ExceptionJob {
    EXCEPTION_POINTERS* pointers;
    HANDLE thread; // the failing thread
    bool overflow;
};

// Runs on the failing thread, or on a helper thread after a stack overflow. The cause line goes
// out before the report is allocated, so it appears even when there is no memory for the rest.
void ReportException(const ExceptionJob& job) {
    const EXCEPTION_RECORD* rec = job.pointers->ExceptionRecord;
    // For an access violation the first parameter gives the kind of access and the second the
    // address. The count is checked because a raised exception may carry fewer.
    if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2)
        WriteCauseLine("exception %08x (memory at %08llx could not be %s) at %08llx; the report follows",
                       static_cast<unsigned>(rec->ExceptionCode), U(rec->ExceptionInformation[1]),
                       rec->ExceptionInformation[0] ? "written" : "read", U(reinterpret_cast<uintptr_t>(rec->ExceptionAddress)));
    else
        WriteCauseLine("exception %08x at %08llx; the report follows", static_cast<unsigned>(rec->ExceptionCode),
                       U(reinterpret_cast<uintptr_t>(rec->ExceptionAddress)));
    Report* r = ReportAlloc();
    if (!r) return;
    Title(r, "Crash");
    Printf(r, "%s: %08x %s\r\n", "Exception", static_cast<unsigned>(rec->ExceptionCode), "");
    if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2)
        Printf(r, "Memory at address %08llx could not be %s\r\n", U(rec->ExceptionInformation[1]),
               rec->ExceptionInformation[0] ? "written" : "read");
    WriteHeader(r);
    WriteSystem(r);
    SymLib lib = SymLoad();
    WriteThread(r, lib, "", job.thread, *job.pointers->ContextRecord, job.overflow);
    WriteErrorLogs(r);
    WriteExtraSections(r);
    EdMailRequest mail{r->text, r->used, "Exception", "", 0, "", false};
    Finish(r, job.pointers, mail);
    SymUnload(lib);
    ReportFree(r);
}

DWORD WINAPI OverflowReportProc(void* arg) {
    ReportException(*static_cast<ExceptionJob*>(arg));
    return 0;
}

} // namespace

// ---- Public entry points -------------------------------------------------------------------

void EdErrorAddSection(const char* title, const char* body) {
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    s_sections += "*--> ";
    s_sections += title ? title : "";
    s_sections += " <--*\r\n";
    s_sections += body ? body : "";
    s_sections += "\r\n";
}

void EdErrorSetText(uint32_t index, const char* text) {
    // A bad index or null leaves the present text in place; longer texts are cut to 511
    // characters.
    if (index > 9 || !text) return;
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    snprintf(s_texts[index], sizeof s_texts[index], "%s", text);
}

const char* EdText(uint32_t index) {
    // An index out of range gives text 0, so callers always get a string.
    return s_texts[index < 10 ? index : 0];
}

void EdErrorSetDataDir(const wchar_t* folder) {
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    // Null clears the folder, and ReportAlloc then falls back to the executable's.
    s_dataDir = folder ? folder : L"";
}

void EdErrorSetAppFlags(uint32_t flags) {
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    s_appFlags = flags;
}

void EdErrorSetLogSource(EdErrorLogWalk walk) {
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    s_logWalk = walk;
}

void EdErrorSetGuard(EdErrorGuard guard) {
    std::lock_guard<std::mutex> lock(g_edErrorLock);
    // Once set, the guard receives unhandled exceptions in place of EdErrorHandleException; null
    // goes back to it.
    s_guard = guard;
}

void EdErrorSetUnattended(bool unattended) {
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    s_unattended = unattended;
}

// Reports a failed check from the thread that hit it and does not return. A null source or
// expression is replaced, so the text always has a file name.
void EdErrorAssertFailed(const char* expr, const char* source, int line) {
    const char* file = source ? source : "EdError";
    const char* said = expr && *expr ? expr : "";
    if (s_reporting.exchange(1) != 0) { // another thread is reporting
        WriteCauseLine("check failed at %s(%d)%s%.256s while another failure was being reported", file, line,
                       *said ? ": " : "", said);
        EndProcess();
    }
    WriteCauseLine("check failed at %s(%d)%s%.256s; the report follows", file, line, *said ? ": " : "", said);
    CONTEXT context;
    memset(&context, 0, sizeof context);
    // There is no exception record here, so the registers are captured directly, and the trace
    // begins in this function with the failed check further down.
    RtlCaptureContext(&context);
    Report* r = ReportAlloc();
    if (!r) EndProcess();
    Title(r, "Crash");
    Printf(r, "%s: %.256s\r\n%s(%d)\r\n", "Assertion", expr ? expr : "", file, line);
    WriteHeader(r);
    WriteSystem(r);
    SymLib lib = SymLoad();
    WriteThread(r, lib, "", GetCurrentThread(), context, false);
    WriteErrorLogs(r);
    WriteExtraSections(r);
    // The copies outlive Finish, because the mail request is given a pointer into notes.
    std::string notes;
    bool includeReply;
    {
        std::lock_guard<std::mutex> guard(g_edErrorLock);
        notes = g_edErrorTest.notes;
        includeReply = g_edErrorTest.includeReply;
    }
    EdMailRequest mail{r->text, r->used, "Assertion", FileName(file), line, notes.c_str(), includeReply};
    Finish(r, nullptr, mail);
    SymUnload(lib);
    ReportFree(r);
    EndProcess();
}

// Resumes after a breakpoint; otherwise writes the report and asks for the handler to run. Used as
// the unhandled exception filter, that last answer ends the process without the system's own error
// box.
int EdErrorHandleException(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* rec = pointers->ExceptionRecord;
    if (rec->ExceptionCode == EXCEPTION_BREAKPOINT) {
        // A stray breakpoint: resume after its byte.
#if defined(_M_X64) || defined(__x86_64__)
        pointers->ContextRecord->Rip += 1;
#else
        pointers->ContextRecord->Eip += 1;
#endif
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    // The exchange picks one winner when two threads fail together. The loser ends the process at
    // once, even if the first report is still being written.
    if (s_reporting.exchange(1) != 0) {
        WriteCauseLine("exception %08x at %08llx while another failure was being reported",
                       static_cast<unsigned>(rec->ExceptionCode), U(reinterpret_cast<uintptr_t>(rec->ExceptionAddress)));
        EndProcess();
    }
    HANDLE thread = nullptr;
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it. The duplicate is
    // a real handle, so the helper thread can still name the failing one.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    ExceptionJob job{pointers, thread, rec->ExceptionCode == EXCEPTION_STACK_OVERFLOW};
    if (job.overflow) {
        // Too little stack is left here: the report runs on a 64 KiB stack of its own.
        HANDLE worker = CreateThread(nullptr, 64 * 1024, &OverflowReportProc, &job,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (worker) {
            // The wait keeps this stack frame alive, and with it the job and the exception data
            // that the helper reads.
            WaitForSingleObject(worker, INFINITE);
            CloseHandle(worker);
        }
    } else {
        ReportException(job);
    }
    if (thread) CloseHandle(thread);
    return EXCEPTION_EXECUTE_HANDLER;
}

long __stdcall EdErrorTopLevelFilter(EXCEPTION_POINTERS* pointers) {
    // The guard is copied and called outside the lock, because the report takes the same lock
    // several times.
    EdErrorGuard guard;
    {
        std::lock_guard<std::mutex> lock(g_edErrorLock);
        guard = s_guard;
    }
    return guard ? guard(pointers) : EdErrorHandleException(pointers);
}

void EdErrorInstallFilter() {
    SetUnhandledExceptionFilter(&EdErrorTopLevelFilter);
}

namespace {
// Installs the filter during static initialization, before main. It has to stay below the strings
// and settings above: within one source file they are constructed in order, and the filter uses
// them.
const bool s_filterInstalled = (EdErrorInstallFilter(), true);
} // namespace

// Writes the state of several threads into the log and lets the process go on: no dialog, no mail,
// no minidump. The header, system part and symbol library are finished before any thread is
// suspended, since a suspended thread might hold a lock those steps need.
void EdErrorDumpThreads(const EdErrorThread* threads, uint32_t count) {
    std::lock_guard<std::mutex> dumping(s_dumpLock);
    Report* r = ReportAlloc();
    if (!r) return;
    Title(r, "Crash");
    Printf(r, "%s\r\n", "Check Deadlock");
    WriteHeader(r);
    WriteSystem(r);
    SymLib lib = SymLoad();
    DWORD self = GetCurrentThreadId();
    auto isSelf = [self](HANDLE h) { return GetThreadId(h) == self; };
    // One byte more than needed, because VirtualAlloc fails for size 0 and an empty list would
    // look like a lack of memory.
    bool* suspended = static_cast<bool*>(VirtualAlloc(nullptr, count + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    // All threads stop before the first is written, so the stacks show the same moment. The
    // calling thread is left out, or it would halt itself.
    for (uint32_t i = 0; suspended && i < count; ++i)
        suspended[i] = !isSelf(threads[i].handle) && SuspendThread(threads[i].handle) != DWORD(-1);
    for (uint32_t i = 0; suspended && i < count; ++i) {
        char name[64];
        int n = WideCharToMultiByte(CP_ACP, 0, threads[i].name ? threads[i].name : L"", -1, name, sizeof name,
                                    nullptr, nullptr);
        if (n <= 0) name[0] = 0;
        CONTEXT c;
        memset(&c, 0, sizeof c);
        // GetThreadContext fills only the groups of registers named here, so the flags must be set
        // before the call.
        c.ContextFlags = CONTEXT_FULL;
        if (isSelf(threads[i].handle)) {
            // The calling thread is running, so its registers are captured directly rather than
            // asked for from outside.
            RtlCaptureContext(&c);
        } else if (!suspended[i] || !GetThreadContext(threads[i].handle, &c)) {
            Printf(r, "*--> %sThread %#llx <--*\r\nno context\r\n\r\n", name,
                   U(reinterpret_cast<uintptr_t>(threads[i].handle)));
            continue;
        }
        WriteThread(r, lib, name, threads[i].handle, c, false);
    }
    // Resumes just those threads this function suspended, so the suspend count of others stays
    // even, and does so before the slower file output.
    for (uint32_t i = 0; suspended && i < count; ++i)
        if (suspended[i]) ResumeThread(threads[i].handle);
    if (suspended) VirtualFree(suspended, 0, MEM_RELEASE);
    SymUnload(lib);
    AppendToLog(r);
    ReportFree(r);
}
