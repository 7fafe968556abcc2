// Character models and the 3-D model control with model files made by the model tool and the
// real model calls: the stance row's sequences found by their letter ids, sequence index 0 for
// a model without any of them, and a file without graphics that leaves the control empty.
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Model/MdlTest.h"
#include "Ui/UiCharModel.h"
#include "Ui/UiNeighbours.h"
#include "tests/support/UiHarness.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A model of animation only: the given sequence ids in order (index 0 first).
std::string AnimationOnly(const std::vector<uint32_t>& ids) {
    std::string text = "geometry\n  signature 0x50\nend\nanimation\n  signature 0x50\n  bone 0 0 0 flags=0x0\n";
    for (uint32_t id : ids) {
        char line[64];
        std::snprintf(line, sizeof line, "  sequence 0x%08X 0 10000 0 0 0 0\n", id);
        text += line;
    }
    return text + "end\n";
}

void CloseModel(HModel model) { HandleClose(reinterpret_cast<HandleRecord*>(model)); }

class UiCharModelFileTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.ModelPlaySequenceIndex = &ModelPlaySequenceIndex;
        t.ModelGetSequenceRange = &ModelGetSequenceRange;
        UiNeighboursSet(&t);
        const Ctl3dModelCalls calls = {&ModelCreate, &CloseModel, &ModelRender, &ModelPlaySequence, &ModelHasGraphics};
        Ctl3dModelSetCalls(&calls);
    }
    void TearDown() override {
        Ctl3dModelSetCalls(nullptr);
        UiNeighboursSet(nullptr);
        EXPECT_EQ(ModelLiveCount(), 0u) << "a live model would hold records the cache frees";
        ModelCacheEmpty();
        UiHarness::TearDown();
    }
    // Stores the description as model file `id` and returns its packed name.
    std::wstring Store(uint32_t id, const std::string& text) {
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
};

} // namespace

TEST_F(UiCharModelFileTest, TheStanceRowFindsItsSequencesByLetter) {
    const char* row = UiCharModelStanceRow(kUiCharModelNoWeaponType);
    ASSERT_NE(row[0], 0);
    ASSERT_NE(row[1], 0);
    const uint32_t second = UiCharModelSequenceId(row[1]);
    const struct { uint32_t id; std::vector<uint32_t> sequences; uint32_t playing; } cases[] = {
        // Not the row's first letter, but its second: that one plays.
        {0x81, {0x11, 0x12, second}, second},
        // None of the row's letters: sequence index 0.
        {0x82, {0x11, 0x12}, 0x11},
    };
    for (const auto& c : cases) {
        const std::wstring name = Store(c.id, AnimationOnly(c.sequences));
        HModel model = ModelCreateAt(name.c_str(), Vector3{0, 0, 0});
        ASSERT_NE(model, HModel::None) << c.id;
        UiCharModelPlayStance(model, 0, 0);
        const ModelInstance* m = ModelFromHandle(model);
        ASSERT_NE(m->current.record, nullptr) << c.id;
        EXPECT_EQ(m->current.record->id, c.playing) << c.id;
        CloseModel(model);
    }
}

TEST_F(UiCharModelFileTest, AFileWithoutGraphicsLeavesTheModelControlEmpty) {
    const std::wstring name = Store(0x83, AnimationOnly({0x11}));
    FrameId f = CreateAt(&Ctl3dModelProc, FrameRect{10, 10, 210, 210}, 0, 1, 0);
    CtlSendName73(f, name.c_str());
    const size_t empty = LogCount(L"has no graphics");
    EXPECT_GT(empty, 0u);
    // A file the archive lacks: refused by the model calls or loaded without graphics, the
    // control logs it either way.
    CtlSendName73(f, L"nowhere\\gone.mdl");
    EXPECT_GT(LogCount(L"did not load") + LogCount(L"has no graphics"), empty);
    Step(0.016f);
    FrameDestroy(f);
}
