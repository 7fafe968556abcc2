// The joined client's character creation on a Direct3D 9 window: with the start-up's own
// bindings (no recorders), the name page offers the name types the name rules give the login
// territory, and a typed name is checked by those rules.
#include "Base/rtl/Handle.h"
#include "App/ClientHooks.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlDropList.h"
#include "Ui/Char/CharCreate.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/CrName.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Game/GmName.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"
#include "Ui/UiTest.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kWidth = 320, kHeight = 240;

int32_t& LoginTerritory() {
    static int32_t territory = 0;
    return territory;
}

class ClientNamePageWindowTest : public Dx9StackWindow<UiHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        prefs = std::make_unique<PrefsOnTempFile>();
        UiTestHooks hooks{};
        hooks.loginTerritory = [] { return LoginTerritory(); };
        UiTestSetHooks(&hooks);
        // The client's bindings, as its start-up runs them.
        ClientHooksGet().ClientBindModules();
        holder = Create(&FrameDefaultProc, 0, 2, 0, L"Creation");
        FrameSetRect(holder, FramePoint{0, 0}, FrameSize{kWidth, kHeight});
    }
    void TearDown() override {
        if (FrameIsValid(holder)) FrameDestroy(holder);
        Step(0.016f);
        UiNeighboursSet(nullptr);
        UiChCallsSet(nullptr);
        Ctl3dModelSetCalls(nullptr);
        for (uint32_t i = 0; i < kUiScreenProcCount; ++i) UiScreenProcSet(UiScreenProcId(i), nullptr);
        for (uint32_t row : {kCrChildAppearance, kCrChildBodyScale, kCrChildChapter, kCrChildDoll, kCrChildItemColor,
                             kCrChildProfession, kCrChildSex})
            CharCreateSetPageProc(row, nullptr);
        SvcNeighbours absent{};
        SvcNeighboursInitAbsent(&absent);
        SvcNeighboursSet(&absent);
        AgentSetMapCalls(nullptr);
        AgentSetClientCalls(nullptr);
        UiTestSetHooks(nullptr);
        prefs.reset();
        UiHarness::TearDown();
    }

    // The name page of a creation session, as the creation frame makes it on page 5.
    FrameId OpenNamePage() {
        context.Init(0);
        const FrameId page =
            FrameCreate(holder, 0, kCrChildName, &CrNameProc, reinterpret_cast<intptr_t>(&context), L"Name");
        FrameSetRect(page, FramePoint{0, 0}, FrameSize{kWidth, kHeight});
        Step(0.016f);
        return page;
    }

    // The name creator's valid flag (message 72).
    static uint32_t Valid(FrameId creator) {
        uint32_t valid = 7;
        FrameSend(creator, 72, 0, reinterpret_cast<intptr_t>(&valid));
        return valid;
    }

    std::unique_ptr<PrefsOnTempFile> prefs;
    FrameId holder = 0;
    CCreateContext context;
};

TEST_F(ClientNamePageWindowTest, TheNamePageOffersTheNameTypesOfTheLoginTerritory) {
    for (int32_t territory = 0; territory <= 7; ++territory) {
        SCOPED_TRACE(territory);
        LoginTerritory() = territory;
        uint32_t count = 0;
        const uint32_t* types = GmNameGetCharTypes(territory, &count);
        ASSERT_NE(types, nullptr);
        ASSERT_GT(count, 0u);
        const FrameId page = OpenNamePage();
        ASSERT_NE(page, 0u);
        const FrameId creator = FrameGetChild(page, kCrNameChildCreator);
        ASSERT_NE(creator, 0u);
        const FrameId list = FrameGetChild(creator, kUiNameChildTypes);
        ASSERT_NE(list, 0u);
        std::vector<uint32_t> offered, expected(types, types + count);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            offered.push_back(CtlDropListGetItemData(list, int32_t(i)));
        EXPECT_EQ(offered, expected);
        // A single name type needs no choice: the list is shown only when there are several.
        EXPECT_EQ(FrameIsShown(list) != 0, count > 1);
        // The chosen type's rules are the rule lines shown.
        const uint32_t rules = GmNameGetCharRules(types[0]);
        EXPECT_NE(rules, 0u);
        uint32_t lines = 0;
        for (uint32_t id = kUiNameChildRules; id <= kUiNameChildRules + 5; ++id)
            if (const FrameId line = FrameGetChild(creator, id)) lines += FrameIsShown(line) != 0;
        EXPECT_GT(lines, 0u) << "the rules of name type " << types[0] << " show as lines";
        FrameDestroy(page);
        Step(0.016f);
    }
}

TEST_F(ClientNamePageWindowTest, ATypedNameIsCheckedByTheNameRules) {
    LoginTerritory() = 0; // one name type: 2, letters and blanks
    const FrameId page = OpenNamePage();
    const FrameId creator = FrameGetChild(page, kCrNameChildCreator);
    ASSERT_NE(creator, 0u);
    const FrameId edit = FrameGetChild(creator, kUiNameChildEdit);
    ASSERT_NE(edit, 0u);
    FrameSetFocus(edit);
    TypeText(L"Alda Torv");
    Step(0.016f);
    EXPECT_EQ(Valid(creator), 1u) << "two words of letters are a name of type 2";
    TypeText(L"1");
    Step(0.016f);
    EXPECT_EQ(Valid(creator), 0u) << "a digit breaks the rules of type 2";
}

} // namespace
