// Model tests with a scratch archive as the default archive: storing and reading streams of
// file ids, packed names.
#pragma once

#include "Base/rtl/File.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlTest.h"
#include "tests/Model/ModelTestSupport.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <string>

// Gives each test its own archive in a temporary directory and installs it as the default, so the
// helpers can pass HArchive::None and still reach it. Store writes one stream of a file id, Read
// gets it back as bytes, and StreamChunk opens such bytes as a chunk file and copies one chunk
// out. TearDown empties the model cache while the archive is still the default, then uninstalls
// and closes it.
class ModelArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring dir = m_temp.Root();
        // Drops the root's last character, because the archive name appended below brings its own
        // backslash.
        dir.pop_back();
        int err = -1;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(archive, HArchive::None);
        FileSetDefaultArchive(archive);
    }
    void TearDown() override {
        EXPECT_EQ(ModelLiveCount(), 0u) << "a live model would hold records the cache frees";
        ModelCacheEmpty();
        FileSetDefaultArchive(HArchive::None);
        if (archive != HArchive::None) HandleClose(archive);
    }
    static void Store(FileId id, uint32_t stream, const MdlBytes& bytes) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        // An empty vector may give a null data(), so a write of zero bytes gets the address of a
        // real byte instead.
        static const uint8_t kNothing = 0;
        EXPECT_EQ(FileWriteAll(f, bytes.empty() ? &kNothing : bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
    }
    static MdlBytes Read(FileId id, uint32_t stream) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessRead, &err);
        // A stream that cannot be opened gives the same empty result as one of zero bytes.
        if (f == HFile::None) return {};
        uint32_t size = 0;
        void* data = FileReadAll(f, &size);
        MdlBytes out;
        if (data) {
            out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            FileReleaseData(f, data);
        }
        HandleClose(f);
        return out;
    }
    // A chunk of a stream that holds a chunk file.
    static MdlBytes StreamChunk(FileId id, uint32_t stream, uint32_t chunk) {
        MdlBytes s = Read(id, stream);
        HRiff r = RiffOpen(0, uint32_t(s.size()), s.data());
        if (r == HRiff::None) return {};
        MdlBytes out = ModelTestChunk(r, chunk);
        RiffClose(r);
        return out;
    }
    static bool Exists(FileId id, uint32_t stream) { return FileExistsId(HArchive::None, id, stream) != 0; }
    static std::wstring Packed(FileId id) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        return name;
    }

    HvTempDir m_temp;
    HArchive archive = HArchive::None;
};
