// Text benchmarks: coded strings built and checked, string records packed and unpacked, and
// whole decodes of cached strings (substitution and fixup) as a window full of texts asks.
#include "bench/support/HvBench.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Const/ConstText.h"
#include "FileSys/ExeFile.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "Text/TextApi.h"
#include "Text/TextFile.h"
#include "W9x/W9x.h"

#include <string>
#include <vector>

namespace {

constexpr int kItems = 1000;

const wchar_t* const kTemplates[] = {
    L"You have %num1% sword[s] and [an] %str1%.",
    L"[the] [u]Avelmar guard[f:\"guardswoman\"] gives you %num2% coin[s].",
    L"<c=@Warning>%str1%</c> waits for [the] %str2%[b].",
    L"%num1% wolf[pl:\"wolves\"] and %num3%%%",
};

HV_BENCH(TextEncodeAndCheck, 9) {
    for (int i = 0; i < kItems; ++i) {
        CodedString inner = TextEncodeParams(uint32_t(i), 7u, L"apple", 0u);
        HvBenchKeep(TextEncodeParams(uint32_t(i) * 97, 1u, uint32_t(i), 10u, inner, 0u));
        if (i % 64 == 63) TextRecycleBuffers();
    }
    TextRecycleBuffers();
    return kItems;
}

HV_BENCH(TextRecordPackUnpack, 9) {
    Array<uint8_t> record;
    Array<wchar_t> text;
    Array<uint8_t> work;
    for (int i = 0; i < kItems; ++i) {
        record.Truncate(0);
        TextFilePackString(record, kTemplates[i % 4], i % 2 ? 0x1234567890ull : 0);
        TextFileUnpackString(record.Data(), record.Count(), i % 2 ? 0x1234567890ull : 0, text, work);
        HvBenchKeep(text.Data());
    }
    return kItems;
}

// A scratch archive with one English string file, loaded into the cache once.
struct CachedFile {
    std::wstring dir;
    HArchive archive = HArchive::None;
    CachedFile() {
        W9xInstall();
        ExeFileInstallLayer();
        wchar_t tmp[kPathMax];
        PathGetTempDir(tmp, kPathMax);
        dir = std::wstring(tmp) + L"hvbenchtext_" + std::to_wstring(GetCurrentProcessId());
        PathCreateDirectory(dir.c_str(), 0);
        DeleteFileW((dir + L"\\arc").c_str());
        int err = 0;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        FileSetDefaultArchive(archive);
        Array<uint8_t> bytes;
        for (uint32_t id = 0; id < kConstTextStringsPerFile; ++id)
            TextFilePackString(bytes, id < 4 ? kTemplates[id] : id == 4 ? L"apple" : L"", 0);
        HFile f = FileOpenArchiveFile(HArchive::None, ConstTextFileId(0, 0), 0, kFileAccessWrite, &err);
        FileWriteAll(f, bytes.Data(), bytes.Count());
        HandleClose(f);
        TextSetLoader([](uint32_t) {}, kConstTextStringsPerFile);
        TextSetLanguageFiles(0, kConstTextFilesPerRow, ConstTextGetFileIds(0));
        bool done = false;
        TextDecodeRequest(TextEncode(4), [](void* p, const wchar_t*) { *static_cast<bool*>(p) = true; }, &done);
        for (int i = 0; i < 10000 && !done; ++i) {
            TextUpdate(10);
            Sleep(1);
        }
    }
};

// The one scratch archive of the process (the platform layers install once).
void EnsureCachedFile() {
    static CachedFile s_file;
}

uint64_t s_chars = 0;
void Count(void*, const wchar_t* text) {
    while (*text++) ++s_chars;
}

HV_BENCH(TextDecodeCached, 9) {
    EnsureCachedFile();
    for (int i = 0; i < kItems; ++i) {
        CodedString apple = TextEncode(4);
        CodedString coded = TextEncodeParams(uint32_t(i % 4), 1u, uint32_t(i * 7919), 2u, 1u, 3u, 5u, 10u, apple,
                                             11u, apple, 0u);
        TextDecodeRequest(coded, &Count, nullptr);
        if (i % 64 == 63) TextRecycleBuffers();
    }
    TextRecycleBuffers();
    return kItems;
}

// One long text from a server, all of it tags: plural endings, digit-group separators and
// feminine forms, whose effect depends on the tags before them, and unknown tags, which are
// logged (a text message can carry about 64K units).
HV_BENCH_UNIT(TextDecodeTagHeavy, 5, "tags") {
    EnsureCachedFile();
    static const std::vector<wchar_t> s_coded = [] {
        std::vector<wchar_t> units = {wchar_t(0x104), 3};
        const std::wstring pieces[] = {L"[s]", L"1[sep]", L"x[f:\"y\"]", L"[zz]"};
        for (int i = 0; i < 3000; ++i)
            for (const std::wstring& piece : pieces) units.insert(units.end(), piece.begin(), piece.end());
        units.push_back(1);
        units.push_back(0);
        return units;
    }();
    TextDecodeRequest(s_coded.data(), &Count, nullptr);
    return 4 * 3000;
}

} // namespace
