// The demo map of the map viewer (tools/map/demo) for benchmarks: its tower model and its map
// written with the model and map tools' description builders into the default archive (the
// tower expanded; the map as downloaded, expanded on its first load). The demo's folder is the
// caller's (each benchmark file that reads it is the only one given the folder's path).
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlFile.h"
#include "tools/map/MapDesc.h"
#include "tools/mdl/MdlText.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

constexpr FileId kBenchDemoMapFile = 0x4D00, kBenchDemoTowerFile = 0x4D01;

inline std::string BenchMapDemoRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool BenchMapDemoStoreFile(FileId id, uint32_t stream, const std::vector<uint8_t>& bytes) {
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err);
    if (f == HFile::None) return false;
    const bool ok = FileWriteAll(f, bytes.data(), uint32_t(bytes.size())) == 1;
    HandleClose(f);
    return ok;
}

// Stores the tower and the map of the demo folder `dir`; false (with a line on the standard
// error stream naming `who`) when a description is refused or a file cannot be written.
inline bool BenchMapDemoStore(const char* who, const std::string& dir) {
    MdlDescription tower;
    std::string error;
    if (!MdlParse(BenchMapDemoRead(dir + "/tower.txt"), &tower, &error)) {
        std::fprintf(stderr, "%s: the tower model: %s\n", who, error.c_str());
        return false;
    }
    const MdlBytes model = MdlBuildDescription(tower);
    if (!BenchMapDemoStoreFile(kBenchDemoTowerFile, MDL_STREAM_STORED_MODEL,
                               std::vector<uint8_t>(model.begin(), model.end())))
        return false;
    MdlBloat(kBenchDemoTowerFile, uint32_t(model.size()), model.data(), nullptr);
    std::vector<uint8_t> map;
    bool fileError = false;
    if (!MapDescBuild(BenchMapDemoRead(dir + "/demo-map.txt"), std::string(), &map, &error, &fileError)) {
        std::fprintf(stderr, "%s: the demo map: %s\n", who, error.c_str());
        return false;
    }
    return BenchMapDemoStoreFile(kBenchDemoMapFile, 0, map);
}
