// Map tests: maps written from descriptions, a scratch archive as the default archive with a
// property context of the test's own, and recorders installed in the map's sound and model
// tables.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapSeams.h"
#include "tests/support/HvTempDir.h"
#include "tools/map/MapDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using MapBytes = std::vector<uint8_t>;

inline MapBytes MapFromDesc(const std::string& desc) {
    MapBytes out;
    std::string error;
    bool fileError = false;
    EXPECT_TRUE(MapDescBuild(desc, std::string(), &out, &error, &fileError)) << error << "\n" << desc;
    return out;
}

// Chunk types the client form lists whose readers come later: each as a one-byte raw chunk
// of the encoding (the zones and props as empty chunks), so that a map has every chunk of its form; the terrain is a flat one of
// the sample map's 96 x 64 cells. The Path chunk of an expanded map is a built one (a walled
// square around the origin); a downloaded map carries none until its expansion builds path
// maps from the map's own data (the path map is then the created one).
inline std::string MapLaterChunks(const char* encoding, bool zones = true) {
    std::string s = std::string("terrain ") + encoding + "\n  grid 96 64\n  flat -160\n";
    s += std::string("props ") + encoding + "\n";
    // An empty Zones chunk over the sample map's rectangle (a map without Map Parameters has no
    // rectangle the zones could cover: it gets none and the zones are created).
    if (zones) s += std::string("zones ") + encoding + "\n  rect -3072 -3072 6144 3072\n";
    // The Sight chunk (17) holds no occluders: the Stripped header and end, or the Bloated root
    // alone (split at the middle of the sample map's x range) and empty sections.
    const std::string sight = std::string(encoding) == "stripped"
                                  ? "54 48 47 53 02 00 00 00 ff"
                                  : "54 48 47 53 02 00 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 c0 44 00 00 00 00"
                                    " 01 00 00 00 00 02 00 00 00 00 ff 00 00 00 00";
    // The Occluders chunk (21) holds none: header, an empty section 0 and the end (one-byte tags in
    // either encoding).
    const std::string occluders = "42 43 55 46 01 00 00 00 00 00 00 ff";
    // The Sound chunk (18) holds no sounds: header, no base names, no regions, the end.
    const std::string sounds = "64 6e 73 6d 02 00 00 00 00 ff ff ff ff 01 00 00 ff";
    for (int type : {14, 6, 17, 18, 21, 22})
        s += "raw " + std::to_string(type) + " " + encoding + "\n  hex " +
             (type == 17 ? sight : type == 21 ? occluders : type == 18 ? sounds : std::string("00")) + "\n";
    if (std::string(encoding) != "stripped")
        s += std::string("path ") + encoding + "\n  seed 0 0\n  wall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n"
             "  checksum built\n";
    return s;
}

// A whole client-form map in the encoding ("stripped" or "bloated").
inline std::string MapSampleDesc(const char* encoding, uint32_t fileId = 0x1234) {
    const bool stripped = std::string(encoding) == "stripped";
    std::string s = "file " + std::to_string(fileId) + "\n";
    s += std::string("header ") + encoding + "\n";
    s += std::string("params ") + encoding + "\n  rect -3072 -3072 6144 3072\n  flags 0x3000020\n  identity 1 2 3 4\n";
    s += std::string("mission ") + encoding +
         "\n  eye 10 20 -3000\n  target 11 21 0\n  point 0 100 -200 64 7\n  point 1 5 6 -128 8\n  point 2 1.5 2.5\n";
    s += std::string("light ") + encoding + "\n  lamp 100 200 -300 500 900 0x102030 128\n";
    s += std::string("locations ") + encoding + "\n  section 0\n";
    s += stripped ? "  loc 1 2 65535 64\n" : "  loc 1 2 65534 1.57079637\n";
    s += std::string("deps 10 ") + encoding + "\n  dep 0x42\n";
    s += MapLaterChunks(encoding);
    return s;
}

// Progress reports: rising, reaching every chunk type's share end k / n in order (chunks with
// sections of their own report those too) and ending at 1.
inline void MapExpectChunkShares(const std::vector<float>& fractions, uint32_t n) {
    ASSERT_GE(fractions.size(), n);
    uint32_t k = 1;
    for (size_t i = 0; i < fractions.size(); ++i) {
        if (i) {
            EXPECT_GE(fractions[i] + 1e-6f, fractions[i - 1]) << i;
        }
        if (k <= n && std::fabs(fractions[i] - float(k) / float(n)) < 1e-5f) ++k;
    }
    EXPECT_EQ(k, n + 1) << "not every chunk type's share was reported";
    EXPECT_NEAR(fractions.back(), 1.0f, 1e-5f);
}

struct MapRecorder {
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    static void StopAll(uint32_t fade) { Calls().push_back("SndStopAll " + std::to_string(fade)); }
    static void* Play(const wchar_t*, uint32_t) {
        Calls().push_back("SndPlay");
        return nullptr;
    }
    static void Release(void*, uint32_t fade) { Calls().push_back("SndRelease " + std::to_string(fade)); }
    static void SetVolume(void*, float) { Calls().push_back("SndSetVolume"); }
    static void SetListener(const Vector3*, const Vector3*) { Calls().push_back("SndSetListener"); }
    static void Update() { Calls().push_back("SndUpdate"); }
    static void MapFlag(uint32_t f) { Calls().push_back("ModelSetMapFlag " + std::to_string(f)); }
    static void DoubleLighting(uint32_t f) { Calls().push_back("ModelSetDoubleLighting " + std::to_string(f)); }
    static void FullDetail(uint32_t f) { Calls().push_back("ModelForceFullDetail " + std::to_string(f)); }
    static void NoImpostors(uint32_t f) { Calls().push_back("ModelDisableImpostors " + std::to_string(f)); }
    static void Plain(uint32_t f) { Calls().push_back("ModelSetPlainMaterials " + std::to_string(f)); }
    static void Install() {
        Calls().clear();
        static const MapSoundCalls sound = {&Play, &Release, &SetVolume, &SetListener, &StopAll, &Update};
        static const MapModelCalls model = {&MapFlag, &DoubleLighting, &FullDetail, &NoImpostors, &Plain};
        MapSetSoundCalls(&sound);
        MapSetModelCalls(&model);
    }
    static void Remove() {
        MapSetSoundCalls(nullptr);
        MapSetModelCalls(nullptr);
    }
};

// A property context of the test's own (its map is unloaded at the end) and the recorders.
class MapContextTest : public testing::Test {
protected:
    void SetUp() override {
        context = PropContextCreate(PropInteractive | PropNoCreate);
        PropSetCurrent(context);
        MapRecorder::Install();
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        MapRecorder::Remove();
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
    }
    PropContext* context = nullptr;
};

// The same with a scratch archive as the default archive.
class MapArchiveTest : public MapContextTest {
protected:
    void SetUp() override {
        std::wstring dir = m_temp.Root();
        dir.pop_back();
        int err = -1;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(archive, HArchive::None);
        FileSetDefaultArchive(archive);
        MapContextTest::SetUp();
    }
    void TearDown() override {
        MapContextTest::TearDown();
        if (archive != HArchive::None) HandleClose(archive);
    }
    // Closes and opens the archive again (the default archive changes only while no context
    // is current).
    void Reopen() {
        PropSetCurrent(nullptr);
        HandleClose(archive);
        std::wstring dir = m_temp.Root();
        dir.pop_back();
        int err = -1;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        EXPECT_NE(archive, HArchive::None);
        FileSetDefaultArchive(archive);
        PropSetCurrent(context);
    }
    void Store(FileId id, uint32_t stream, const MapBytes& bytes) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        static const uint8_t kNothing = 0;
        EXPECT_EQ(FileWriteAll(f, bytes.empty() ? &kNothing : bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
    }
    MapBytes Read(FileId id, uint32_t stream) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessRead, &err);
        if (f == HFile::None) return {};
        uint32_t size = 0;
        void* data = FileReadAll(f, &size);
        MapBytes out;
        if (data) {
            out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            FileReleaseData(f, data);
        }
        HandleClose(f);
        return out;
    }
    static std::wstring Name(FileId id) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        return name;
    }

    HvTempDir m_temp;
    HArchive archive = HArchive::None;
};
