// The drag model: the model it shows, the reference it holds of its own, and the mouse it never
// takes.
#include "Engine/Frames/FrTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Frames/FrInternal.h"

namespace {

// The fixture owns one reference to the model for the whole test. The tests compare counts against
// that baseline to see what the control takes and gives back.
class CtlDragModelTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        const Color32 c = 0xFF3060A0u;
        HGrMaterial material = GrMaterialCreateSolid(&c, 0x3E0, 0);
        model = FrModelQuadCreate(FrameRect{0, 0, 20, 20}, 0, 0, 1, 1, material);
        // The material handle is needed only to build the quad, so it is closed at once and
        // TearDown has just the model to release.
        GrMaterialClose(material);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the model goes before the harness beneath it is torn down.
        GrModelClose(model);
        UiHarness::TearDown();
    }
    uint32_t References() const { return GrModelFromHandle(model)->RefCount(); }
    // Message 70 takes the address of a handle, not the handle. Here that is the address of a
    // parameter, valid only during the call, so the receiver must read it before FrameSend
    // returns.
    static void Set(FrameId f, HGrModel m) { FrameSend(f, 70, reinterpret_cast<intptr_t>(&m), 0); }

    HGrModel model = HGrModel::None;
};

TEST_F(CtlDragModelTest, ShowsTheModelItHoldsAReferenceTo) {
    const uint32_t before = References();
    FrameId f = CreateAt(&CtlDragModelProc, FrameRect{10, 10, 50, 50}, 0, 1, reinterpret_cast<intptr_t>(&model));
    EXPECT_EQ(References(), before + 1) << "a duplicate of its own";
    Step(0.016f);
    std::vector<UiModel> shown = Models(f, 4);
    ASSERT_EQ(shown.size(), 1u);
    // Compares the models behind the handles, because the control shows its own duplicate and the
    // two handle values need not be equal.
    EXPECT_EQ(GrModelFromHandle(shown[0].handle), GrModelFromHandle(model));
    Set(f, HGrModel::None);
    // Bit 4 stands for layer 4, the one read by Models(f, 4): 1 << 4 is 0x10. Removing the model
    // must mark that layer for repainting.
    EXPECT_EQ(FrameGetDirtyLayers(f) & 0x10u, 0x10u);
    Step(0.016f);
    EXPECT_TRUE(Models(f, 4).empty()) << "null removes the model";
    EXPECT_EQ(References(), before);
    FrameSend(f, 70, 0, 0);
    EXPECT_EQ(References(), before) << "a null pointer is no model either";
    FrameDestroy(f);
    EXPECT_EQ(References(), before);
}

TEST_F(CtlDragModelTest, SettingTheSameModelAgainTakesAFreshDuplicate) {
    FrameId f = Create(&CtlDragModelProc);
    Set(f, model);
    // Taken after the first Set, so it already includes the control's reference. Each later Set
    // adds one and closes one, which leaves the count unchanged.
    const uint32_t held = References();
    Set(f, model);
    Set(f, model);
    EXPECT_EQ(References(), held) << "the old reference is closed each time";
    FrameDestroy(f);
    EXPECT_EQ(References(), held - 1) << "and the last on destruction";
}

TEST_F(CtlDragModelTest, NeverTakesTheMouseWhateverItsFlags) {
    FrameId under = CreateAt(&CtlDragModelProc, FrameRect{100, 100, 200, 200}, 0, 5);
    (void)under;
    // Counts presses and hovers, then passes each message on, so the frame still behaves as a drag
    // model. The counter sits in a function because a local class cannot have static data members.
    struct Spy {
        static intptr_t Proc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
            if (msg->code == kFrameMsgMouseDown || msg->code == kFrameMsgMouseHover) ++Count();
            return CtlDragModelProc(msg, wp, lp);
        }
        static int& Count() {
            static int n = 0;
            return n;
        }
    };
    Spy::Count() = 0;
    FrameId f = CreateAt(&Spy::Proc, FrameRect{100, 100, 200, 200}, 0, 6);
    FrameSetMouseFlags(f, 0, 0); // created with the initial flags: attach cleared them
    Step(0.016f);
    ClickOn(f);
    HoverOn(f);
    MoveTo(700, 700);
    EXPECT_EQ(Spy::Count(), 0);
    EXPECT_EQ(FrameSetMouseFlags(f, 0, 0), 0u) << "no mouse flag left";
}

HV_CHILD_CASE(CtlDragModelAttachTwice) {
    // A state word that is already non-zero on attach looks like a frame that has been attached
    // before, which the procedure must refuse.
    uintptr_t word = 1;
    FrameMsg msg{0, kFrameMsgAttach, &word, 0, 0, 0};
    intptr_t arg = 0;
    CtlDragModelProc(&msg, reinterpret_cast<intptr_t>(&arg), 0);
}

TEST(CtlDragModelMisuse, IsAsserted) { HvExpectAsserts({{"CtlDragModelAttachTwice", "CtlDragModel", 100}}); }

} // namespace
