// Model tests that build graphics: the renderer on its recording stub (models, materials and
// transform stacks installed) and a scratch archive as the default archive for model files
// written from descriptions of the mdl tool's language.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTest.h"
#include "Engine/Model/MdlTex.h"
#include "tests/Gr/GrModelTestSupport.h"
#include "tests/Model/ModelTestSupport.h"
#include "tests/support/HvTempDir.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ModelGraphicsTest : public GrModelTest {
protected:
    void SetUp() override {
        GrModelTest::SetUp();
        std::wstring dir = m_modelTemp.Root();
        dir.pop_back();
        int err = -1;
        m_archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(m_archive, HArchive::None);
        FileSetDefaultArchive(m_archive);
        TimeSetClockSource(&kClock);
        ModelSetKeepCache(1);
    }
    void TearDown() override {
        for (auto m = handles.rbegin(); m != handles.rend(); ++m) HandleClose(reinterpret_cast<HandleRecord*>(*m));
        handles.clear();
        ModelSetKeepCache(0);
        EXPECT_EQ(ModelLiveCount(), 0u) << "a live model would hold records the cache frees";
        ModelCacheEmpty();
        // The model layer's shared textures and materials (the defaults, the effect tables, the
        // idle material sets) are made on first use by whichever test draws them first: release
        // them with this test's device so that no later test inherits them.
        ModelTexShutdown();
        FileSetDefaultArchive(HArchive::None);
        if (m_archive != HArchive::None) HandleClose(m_archive);
        TimeSetClockSource(nullptr);
        GrModelTest::TearDown();
    }
    // Stores a model file from its description; its packed name.
    std::wstring Model(FileId id, const std::string& text) {
        MdlDescription d;
        std::string error;
        EXPECT_TRUE(MdlParse(text, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_STORED_MODEL, kFileAccessWrite, &err);
        EXPECT_NE(f, HFile::None);
        if (f != HFile::None) {
            EXPECT_EQ(FileWriteAll(f, file.data(), uint32_t(file.size())), 1);
            HandleClose(f);
        }
        EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        return name;
    }
    ModelInstance* Make(const std::wstring& name, uint32_t flags = 0, const Vector3& at = {0, 0, 0}) {
        HModel m = ModelCreate(name.c_str(), at, flags, nullptr);
        handles.push_back(m);
        return ModelFromHandle(m);
    }

    std::vector<HModel> handles;

private:
    static uint32_t Now() { return 1000; }
    static uint64_t FileTime() { return 0; }
    static constexpr TimeClockSource kClock = {&Now, &FileTime};
    HvTempDir m_modelTemp;
    HArchive m_archive = HArchive::None;
};
