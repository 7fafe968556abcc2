// The model benchmarks' common scene: the platform layers, a renderer whose back end only counts
// what it receives, a scratch archive as the default archive, and model files stored into it.
#pragma once

#include "Base/rtl/File.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "FileSys/ExeFile.h"
#include "Os/OsWin.h"
#include "bench/support/HvBenchPlatform.h"
#include "tools/mdl/MdlText.h"

#include <string>

inline uint64_t& BenchModelRecords() {
    static uint64_t records = 0;
    return records;
}

inline uint32_t BenchModelCountingBackEnd(uint32_t, uint32_t byteCount, const void*) {
    BenchModelRecords() += byteCount;
    return GrDdiOk;
}

// The device BenchModelInstall made (None before it ran).
inline HGrDevice& BenchModelDevice() {
    static HGrDevice device = HGrDevice::None;
    return device;
}

// Installs the layers and the device once per process.
inline void BenchModelInstall() {
    static bool done = [] {
        HvBenchInstallPlatform();
        GrDdiSetBackEnd(GrBackEndStub, &BenchModelCountingBackEnd);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        BenchModelDevice() = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
        GrDeviceSetDefault(BenchModelDevice());
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        const std::wstring path =
            std::wstring(temp) + L"HvBenchModel-" + std::to_wstring(GetCurrentProcessId()) + L".arc";
        int err = -1;
        FileSetDefaultArchive(FileOpenArchive(path.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr));
        ModelSetKeepCache(1);
        return true;
    }();
    (void)done;
}

// Puts back the counting back end and the device of BenchModelInstall after a case that drew
// on a renderer of its own (the cases after it in the same program draw on them again).
inline void BenchModelRestore() {
    if (BenchModelDevice() == HGrDevice::None) return;
    GrDdiSetBackEnd(GrBackEndStub, &BenchModelCountingBackEnd);
    GrDeviceSetDefault(BenchModelDevice());
}

// Stores a model file from its description; its packed name.
inline std::wstring BenchModelStore(FileId id, const std::string& text) {
    BenchModelInstall();
    MdlDescription d;
    std::string error;
    MdlParse(text, &d, &error);
    const MdlBytes file = MdlBuildDescription(d);
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_STORED_MODEL, kFileAccessWrite, &err);
    FileWriteAll(f, file.data(), uint32_t(file.size()));
    HandleClose(f);
    MdlBloat(id, uint32_t(file.size()), file.data(), nullptr);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    return name;
}
