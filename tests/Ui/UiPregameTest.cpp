// The pre-game scene, driven through the "Game" frame's messages and its children's
// notifications with recording screens in the screen table and the neighbours as recorders:
// the screen code, the children and their notifications, character slots and their dressing
// on the harness's clock, creation opening and ending, the way back to the login, and the
// camera (springs, modes, framing, input) on the same clock.
#include "Engine/Gr/GrTest.h"
#include "Ui/UiPregame.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Client/Svc/Mission/MsCliSummary.h"
#include "Engine/Gr/PostProcManager.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/UiGame.h"
#include "Ui/UiMsg.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"
#include "Ui/UiTest.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ui_ui_pregame_test {

namespace {

struct FakeObject : CRefObject {
    explicit FakeObject(uint32_t* alive) : m_alive(alive) { ++*m_alive; }
    ~FakeObject() override { --*m_alive; }
    uint32_t* m_alive;
};

struct Recorder {
    uint32_t alive = 0;
    std::vector<std::pair<std::wstring, uint32_t>> modelsCreated; // {name, flags}
    std::vector<std::pair<std::wstring, uint32_t>> sounds;        // {name, flags}
    std::vector<uint32_t> fades;
    uint32_t chatDrops = 0;
    std::vector<MsCliSummary> summaries;       // read for data {k, ...}: summaries[k]
    std::map<uint32_t, uint32_t> kinds;        // composite id -> kind
    std::map<uint32_t, uint32_t> items;        // composite id -> 1 when an item
    std::vector<std::vector<uint32_t>> dressed; // {item, colour, extra}
    uint32_t clears = 0;
    std::vector<uint32_t> looks;
    std::vector<std::pair<uint32_t, int32_t>> screenEvents; // {screen, code}
    int32_t selected = -1;     // the selection's answer to 70
    uint32_t gameCode = 10;    // the "Game" frame's screen code
    std::vector<uint32_t> doubleLighting; // the models' doubled-lighting modes set
};
Recorder* g = nullptr;

uintptr_t Fake() {
    return reinterpret_cast<uintptr_t>(HandleCreate(new FakeObject(&g->alive), "Fake", HandleTagUnchecked));
}

template <UiScreenProcId Id>
intptr_t ScreenProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgAttach) g->screenEvents.push_back({Id, 9});
    if (msg->code == kFrameMsgDetach) g->screenEvents.push_back({Id, 11});
    if (msg->code >= 70 && msg->code <= 83) {
        g->screenEvents.push_back({Id, int32_t(msg->code)});
        if (Id == kUiScreenCharSelect && msg->code == 70 && lp) *reinterpret_cast<int32_t*>(lp) = g->selected;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// Answers the screen-code query as the "Game" frame would.
intptr_t GameCodeProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgAttach) FrameSubscribe(msg->frame, kUiMsgScreenQuery);
    if (msg->code == kUiMsgScreenQuery && lp) {
        *reinterpret_cast<uint32_t*>(lp) = g->gameCode;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

uint32_t Unpack(uint32_t field, uint32_t word) { return field == 4 ? (word >> 30) & 3 : field == 3 ? (word >> 20) & 15 : 0; }

class UiPregameTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        g = &rec;
        UiScreenProcSet(kUiScreenLogin, &ScreenProc<kUiScreenLogin>);
        UiScreenProcSet(kUiScreenCharSelect, &ScreenProc<kUiScreenCharSelect>);
        UiScreenProcSet(kUiScreenKindPage, &ScreenProc<kUiScreenKindPage>);
        UiScreenProcSet(kUiScreenDownloadStatus, &ScreenProc<kUiScreenDownloadStatus>);
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.ModelCreate = [](const wchar_t* name, const Vector3&, uint32_t flags, const HGrTexture*) {
            g->modelsCreated.push_back({name, flags});
            return HModel::None; // no model module: every scene model is left out
        };
        t.SndPlay = [](const wchar_t* name, uint32_t flags) -> uintptr_t {
            g->sounds.push_back({name, flags});
            return 0;
        };
        t.SndStopAll = [](uint32_t ms) { g->fades.push_back(ms); };
        t.ChatDropState = [] { ++g->chatDrops; };
        t.MissionCliReadSummary = [](uint32_t size, const uint8_t* bytes, MsCliSummary* out, uint32_t*) -> int {
            std::memset(out, 0, sizeof *out);
            if (size < 2 || bytes[0] >= g->summaries.size()) return 0;
            *out = g->summaries[bytes[0]];
            return 1;
        };
        t.CharCliUnpackAppearanceField = &Unpack;
        t.CompositePlayerCreate = [](uint32_t, uint32_t, uint32_t look, const Vector3&, HModel* model,
                                     float* scale) -> uintptr_t {
            g->looks.push_back(look);
            if (model) *model = HModel(Fake());
            if (scale) *scale = 1.0f;
            return Fake();
        };
        t.CompositePlayerSetItem = [](uintptr_t, uint32_t item, uint32_t colour, uint32_t extra) {
            g->dressed.push_back({item, colour, extra});
        };
        t.CompositePlayerClearItems = [](uintptr_t) { ++g->clears; };
        t.ModelSetDoubleLighting = [](uint32_t mode) { g->doubleLighting.push_back(mode); };
        t.CompositeGetKind = [](uint32_t id) { return g->kinds.count(id) ? g->kinds[id] : 0u; };
        t.CompositeIsItem = [](uint32_t id) { return g->items.count(id) ? g->items[id] : 0u; };
        t.CompositeCollectFiles = [](uint32_t count, const uint32_t* ids, Array<uint32_t>* files) {
            for (uint32_t i = 0; i < count; ++i) files->Add(ids[i] + 700000u);
        };
        UiNeighboursSet(&t);
        Create(&GameCodeProc, 0, 40, 0, L"GameCode");
    }
    void TearDown() override {
        if (scene && FrameIsValid(scene)) FrameDestroy(scene);
        for (uint32_t i = 0; i < kUiScreenProcCount; ++i) UiScreenProcSet(UiScreenProcId(i), nullptr);
        UiNeighboursSet(nullptr);
        EXPECT_EQ(rec.alive, 0u) << "composites or models left behind";
        g = nullptr;
        UiHarness::TearDown();
    }

    void Start(const wchar_t* account) {
        scene = Create(&UiPregameProc, 0x80, kUiGamePreGame, reinterpret_cast<intptr_t>(account), L"Pregame");
        ASSERT_NE(scene, 0u);
    }
    FrameId SceneChild(uint32_t id) const { return FrameGetChild(scene, id); }
    void Notify(uint32_t child, uint32_t code, intptr_t argument = 0) {
        const FrameId c = SceneChild(child);
        ASSERT_NE(c, 0u) << "child " << child;
        FrameNotify(c, code, argument, 0);
    }
    uint32_t Code() { return uint32_t(FrameSend(scene, kUiPreGameScreenCode, 0, 0)); }
    // A character record whose summary is summaries[k] (k < 0: unreadable data).
    GcCharacterSummary Record(const wchar_t* name, int32_t k) {
        GcCharacterSummary r{};
        std::wcsncpy(r.name, name, 19);
        r.appearanceLength = 2;
        r.appearance[0] = k < 0 ? 0xEE : uint8_t(k);
        return r;
    }
    // The selection adds a row: its model reference goes to the scene.
    void AddCharacter(const GcCharacterSummary* record) {
        CCharPreviewModel* m = record ? CCharPreviewModel::Create() : nullptr;
        UiChSelectorAdd add{record, m};
        Notify(kUiPregameChildSelect, kUiPregameSelectAdd, reinterpret_cast<intptr_t>(&add));
        if (m) m->Release();
    }
    void LogIn() { FrameSend(scene, kUiPreGameLoggedIn, 0, 0); }
    size_t ScreenEvents(UiScreenProcId id, int32_t code) const {
        size_t n = 0;
        for (const auto& e : rec.screenEvents) n += e.first == uint32_t(id) && e.second == code;
        return n;
    }
    std::vector<uint32_t> Raised() const {
        std::vector<uint32_t> codes;
        for (const UiNotice& n : Notices())
            if (n.sender == scene && n.code >= 6) codes.push_back(n.code);
        return codes;
    }
    void PutFile(uint32_t id) {
        int err = -1;
        HFile h = FileOpenArchiveFile(HArchive::None, FileId(id), 0, kFileAccessWrite, &err);
        ASSERT_NE(h, HFile::None);
        const uint8_t bytes[4] = {1, 2, 3, 4};
        EXPECT_EQ(FileWriteAll(h, bytes, 4), 1);
        HandleClose(h);
    }
    const UiPregameCamera& Cam() const { return *UiPregameGetCamera(); }

    Recorder rec;
    FrameId scene = 0;
};

MsCliSummary Summary(uint32_t look, std::vector<uint32_t> components, uint32_t extraFlag = 0) {
    MsCliSummary s{};
    s.words[0] = look;
    s.words[1] = 2; // campaign
    s.words[6] = uint32_t(components.size());
    for (size_t i = 0; i < components.size(); ++i) {
        s.words[7 + i] = components[i];
        s.words[12 + i] = 100 + uint32_t(i);
        s.words[17 + i] = 200 + uint32_t(i);
    }
    s.words[27] = extraFlag;
    return s;
}

} // namespace

TEST_F(UiPregameTest, CreationBuildsTheSceneAndTheLoginOrTheSelection) {
    Start(L"wren@example.test");
    ASSERT_EQ(rec.modelsCreated.size(), 9u);
    const uint32_t files[9] = {301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};
    for (uint32_t i = 0; i < 9; ++i) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(FileId(files[i]), name);
        EXPECT_EQ(rec.modelsCreated[i].first, std::wstring(name)) << i;
        EXPECT_EQ(rec.modelsCreated[i].second, i == 6 ? 0xA2u : 0x22u) << i;
    }
    // Models that did not load are logged, and the scene goes on.
    EXPECT_EQ(LogCount(L"scene model 301007 did not load"), 1u);
    ASSERT_EQ(rec.fades, std::vector<uint32_t>{500});
    wchar_t sound[kFilePackedNameSize];
    FileIdToName(FileId(96693), sound);
    ASSERT_FALSE(rec.sounds.empty());
    EXPECT_EQ(rec.sounds[0], std::make_pair(std::wstring(sound), 0x41u));
    EXPECT_NE(SceneChild(kUiPregameChildLogin), 0u);
    EXPECT_EQ(SceneChild(kUiPregameChildSelect), 0u);
    const FrameId dn = SceneChild(kUiPregameChildDownload);
    ASSERT_NE(dn, 0u);
    EXPECT_EQ(FrameGetLayer(dn), 1);
    EXPECT_EQ(Cam().mode, uint32_t(kUiPregameModeLogin));
    // Without the spot link the spot is the origin.
    const Vector3 spot = UiPregameSpot();
    EXPECT_EQ(spot.x, 0.0f);
    EXPECT_EQ(spot.z, 0.0f);
    FrameDestroy(scene);
    // Without an account name the selection opens at once.
    Start(nullptr);
    EXPECT_EQ(SceneChild(kUiPregameChildLogin), 0u);
    EXPECT_NE(SceneChild(kUiPregameChildSelect), 0u);
    EXPECT_EQ(Cam().mode, uint32_t(kUiPregameModeSelect));
}

TEST_F(UiPregameTest, TheSceneLightsItsModelsTwiceAndBloomsByTheScreenFormulaWhileItIsUp) {
    // An effect left over from before (a fading bloom) is dropped when the scene starts.
    PostProcTestRestart();
    PostProcSetBloom(0.8f);
    PostProcFadeIn(0.5f);
    Start(L"wren@example.test");
    EXPECT_EQ(rec.doubleLighting, std::vector<uint32_t>{1});
    const PostProcState& p = PostProcGetState();
    EXPECT_EQ(p.alternateComposite, 1);
    EXPECT_EQ(p.baseBloom, 0.5f);
    EXPECT_EQ(p.enabledEffects, 0u);
    EXPECT_EQ(p.weight.target, 0.0f);
    FrameDestroy(scene);
    EXPECT_EQ(rec.doubleLighting, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(p.alternateComposite, 0);
    EXPECT_EQ(p.baseBloom, 0.0f);
    PostProcTestRestart();
}

TEST_F(UiPregameTest, ScreenCodeFollowsTheLiveChild) {
    Start(L"");
    EXPECT_EQ(Code(), 1u);
    uint32_t reply = 0;
    FrameSend(scene, kUiPreGameScreenCode, 0, reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(reply, 1u);
    LogIn();
    EXPECT_EQ(Code(), 2u); // the login frame fades out under the selection
    EXPECT_FALSE(FrameIsEnabled(SceneChild(kUiPregameChildLogin)));
    AddCharacter(nullptr);
    Notify(kUiPregameChildSelect, kUiPregameSelectCreate, 0);
    EXPECT_EQ(Code(), 3u);
    EXPECT_FALSE(FrameIsShown(SceneChild(kUiPregameChildSelect)));
    // The kind page goes back: the selection shows again.
    Notify(kUiPregameChildKind, 6);
    EXPECT_EQ(Code(), 2u);
    EXPECT_TRUE(FrameIsShown(SceneChild(kUiPregameChildSelect)));
    FrameDestroy(SceneChild(kUiPregameChildSelect));
    EXPECT_EQ(Code(), 1u);
    FrameDestroy(SceneChild(kUiPregameChildLogin));
    EXPECT_EQ(Code(), 5u);
}

TEST_F(UiPregameTest, ChildrenNotificationsReachTheGameFrame) {
    Start(L"");
    const GcLoginResult* stored = reinterpret_cast<const GcLoginResult*>(0x1234);
    Notify(kUiPregameChildLogin, 6, reinterpret_cast<intptr_t>(&stored));
    Notify(kUiPregameChildLogin, 7, 55);
    Notify(kUiPregameChildLogin, 8);
    LogIn();
    Notify(kUiPregameChildSelect, 6);
    Notify(kUiPregameChildSelect, 12, 77);
    Notify(kUiPregameChildSelect, 16, 88);
    UiChEnterGame enter{};
    enter.key[0] = 9;
    enter.status = 3;
    enter.length = 8;
    Notify(kUiPregameChildSelect, 14, reinterpret_cast<intptr_t>(&enter));
    AddCharacter(nullptr);
    Notify(kUiPregameChildSelect, kUiPregameSelectCreate, 0);
    Notify(kUiPregameChildKind, 7, 1);
    const std::vector<uint32_t> expected = {11, 6, 9, 7, 10, 13, 12, 14};
    EXPECT_EQ(Raised(), expected);
    std::vector<UiNotice> n = NoticesOf(11, scene);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].wparam, reinterpret_cast<intptr_t>(stored));
    EXPECT_EQ(NoticesOf(6, scene)[0].wparam, 55);
    EXPECT_EQ(NoticesOf(14, scene)[0].wparam, 1);
}

TEST_F(UiPregameTest, SlotsTakeTheirLookAndAreDressedOnceTheFilesArrive) {
    rec.summaries = {Summary(0x00300007u, {41, 42, 43}), Summary(0xC0000005u, {}), Summary(0x00100009u, {51, 52})};
    rec.items = {{41, 1}, {43, 1}, {51, 1}, {52, 1}};
    rec.kinds = {{42, 17}};
    PutFile(700051);
    PutFile(700052);
    Start(nullptr);
    const GcCharacterSummary a = Record(L"Aldra Fenn", 0), b = Record(L"Brisk Tally", 1), c = Record(L"Corr Vane", 2),
                             bad = Record(L"Dusk Arlo", -1);
    AddCharacter(&a);   // files of 41-43 missing: default equipment, pending
    AddCharacter(&b);   // appearance field 4 is 3: no look
    AddCharacter(&c);   // files present: dressed at once
    AddCharacter(&bad); // unreadable summary
    AddCharacter(nullptr);
    ASSERT_EQ(UiPregameSlotCount(), 5u);
    EXPECT_EQ(std::wstring(UiPregameSlotName(0)), L"Aldra Fenn");
    EXPECT_EQ(UiPregameSlotModel(4), nullptr);
    EXPECT_EQ(rec.looks, (std::vector<uint32_t>{0x00300007u, 0x00100009u}));
    EXPECT_EQ(LogCount(L"Character summary invalid for 'Dusk Arlo'.  Please log in with this character to "
                       L"correct the problem."),
              1u);
    // Only the third is dressed now: items 51 and 52 with their colours and extras.
    const std::vector<std::vector<uint32_t>> now = {{51, 100, 200}, {52, 101, 201}};
    ASSERT_GE(rec.dressed.size(), 2u);
    EXPECT_EQ(std::vector<std::vector<uint32_t>>(rec.dressed.end() - 2, rec.dressed.end()), now);
    EXPECT_EQ(UiPregamePendingCount(), 1u);
    // Every model stands on the spot with the idle set and a random start.
    CCharPreviewModel* m = UiPregameSlotModel(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->AnimationSet(1).Count(), 1u);
    EXPECT_EQ(m->AnimationSet(1)[0], 0x8985FC38u);
    EXPECT_EQ(m->RefCount(), 1u);
    // Timer 1 checks every second; the files arrive and the next check dresses the character.
    Advance(2.0f);
    EXPECT_EQ(UiPregamePendingCount(), 1u);
    rec.dressed.clear();
    const uint32_t clears = rec.clears; // the default equipment cleared once
    PutFile(700041);
    PutFile(700042);
    PutFile(700043);
    Advance(1.1f);
    EXPECT_EQ(UiPregamePendingCount(), 0u);
    EXPECT_EQ(rec.clears, clears + 1);
    // Kind 17 is skipped without the summary's last flag.
    EXPECT_EQ(rec.dressed, (std::vector<std::vector<uint32_t>>{{41, 100, 200}, {43, 102, 202}}));
}

TEST_F(UiPregameTest, CreationTakesTheFirstEmptySlotAndEndsWithItEmptied) {
    rec.summaries = {Summary(0x00300007u, {})};
    Start(nullptr);
    const GcCharacterSummary a = Record(L"Aldra Fenn", 0);
    AddCharacter(&a);
    AddCharacter(nullptr);
    AddCharacter(nullptr);
    // Nothing without a chosen slot.
    FrameSend(scene, kUiPreGameCreateOpens, 0, 0);
    EXPECT_EQ(UiPregameCreatingSlot(), -1);
    Notify(kUiPregameChildSelect, kUiPregameSelectCreate, 0); // an occupied slot
    EXPECT_EQ(Cam().mode, uint32_t(kUiPregameModeLogin));
    FrameSend(scene, kUiPreGameCreateOpens, 0, 0);
    EXPECT_EQ(UiPregameCreatingSlot(), 1);
    EXPECT_EQ(FrameSend(scene, kUiPreGameCreatingSlot, 0, 0), 1);
    ASSERT_NE(UiPregameSlotModel(1), nullptr);
    EXPECT_EQ(CCharPreviewModel::Current(), UiPregameSlotModel(1));
    EXPECT_FALSE(FrameIsShown(SceneChild(kUiPregameChildKind)));
    // Look and items go to the model being created; message 76 previews it.
    FrameSend(scene, kUiPreGameSetLook, 0x00500002, 0);
    EXPECT_EQ(rec.looks.back(), 0x00500002u);
    FrameSend(scene, kUiPreGamePreviewCreated, 1, 0);
    EXPECT_EQ(UiPregamePreviewedSlot(), 1);
    float extent[2] = {9.0f, 9.0f};
    FrameSend(scene, kUiPreGameCreateExtent, 0, reinterpret_cast<intptr_t>(extent));
    EXPECT_EQ(extent[0], 0.0f); // no drawn model yet: unknown
    EXPECT_EQ(extent[1], 0.0f);
    // Message 70 with the kind page open shows it again and empties the slot.
    FrameSend(scene, kUiPreGameRestart, 0, 0);
    EXPECT_TRUE(FrameIsShown(SceneChild(kUiPregameChildKind)));
    EXPECT_TRUE(FrameIsEnabled(SceneChild(kUiPregameChildKind)));
    EXPECT_EQ(UiPregameSlotModel(1), nullptr);
    EXPECT_EQ(UiPregameCreatingSlot(), -1);
    EXPECT_EQ(UiPregamePreviewedSlot(), -1);
    // Without the kind page it returns to the selection and previews its selected slot.
    FrameDestroy(SceneChild(kUiPregameChildKind));
    rec.selected = 0;
    FrameSend(scene, kUiPreGameRestart, 0, 0);
    EXPECT_EQ(UiPregamePreviewedSlot(), 0);
    EXPECT_EQ(Cam().mode, uint32_t(kUiPregameModeSelect));
    EXPECT_TRUE(FrameIsShown(SceneChild(kUiPregameChildSelect)));
}

TEST_F(UiPregameTest, SelectionNotificationsKeepTheSlots) {
    rec.summaries = {Summary(0x00300007u, {41})};
    Start(nullptr);
    const GcCharacterSummary a = Record(L"Aldra Fenn", 0), b = Record(L"Brisk Tally", 0);
    AddCharacter(&a);
    AddCharacter(&b);
    EXPECT_EQ(UiPregamePendingCount(), 2u);
    Notify(kUiPregameChildSelect, kUiPregameSelectPreview, reinterpret_cast<intptr_t>(L"Brisk Tally"));
    EXPECT_EQ(UiPregamePreviewedSlot(), 1);
    // Hiding the screen saves the preview, showing restores it.
    FrameSend(scene, kUiPreGameShow, 0, 0);
    EXPECT_EQ(UiPregamePreviewedSlot(), -1);
    EXPECT_FALSE(FrameIsShown(SceneChild(kUiPregameChildSelect)));
    FrameSend(scene, kUiPreGameShow, 1, 0);
    EXPECT_EQ(UiPregamePreviewedSlot(), 1);
    UiChRenamed rename{};
    std::wcscpy(rename.oldName, L"Brisk Tally");
    std::wcscpy(rename.newName, L"Brisk Morrow");
    Notify(kUiPregameChildSelect, kUiPregameSelectRenamed, reinterpret_cast<intptr_t>(&rename));
    EXPECT_EQ(std::wstring(UiPregameSlotName(1)), L"Brisk Morrow");
    Notify(kUiPregameChildSelect, kUiPregameSelectRemoved, reinterpret_cast<intptr_t>(L"Brisk Morrow"));
    EXPECT_EQ(UiPregameSlotModel(1), nullptr);
    EXPECT_EQ(UiPregamePreviewedSlot(), -1);
    EXPECT_EQ(UiPregamePendingCount(), 1u);
    Notify(kUiPregameChildSelect, kUiPregameSelectClear);
    EXPECT_EQ(UiPregameSlotCount(), 0u);
    EXPECT_EQ(UiPregamePendingCount(), 0u);
}

TEST_F(UiPregameTest, BackToTheLoginReleasesEverything) {
    rec.summaries = {Summary(0x00300007u, {41})};
    Start(L"");
    LogIn();
    const GcCharacterSummary a = Record(L"Aldra Fenn", 0);
    AddCharacter(&a);
    EXPECT_EQ(UiPregamePendingCount(), 1u);
    Notify(kUiPregameChildSelect, kUiPregameSelectLogout);
    EXPECT_EQ(SceneChild(kUiPregameChildSelect), 0u);
    EXPECT_EQ(UiPregameSlotCount(), 0u);
    EXPECT_EQ(UiPregamePendingCount(), 0u);
    EXPECT_EQ(rec.chatDrops, 1u);
    EXPECT_EQ(Cam().mode, uint32_t(kUiPregameModeLogin));
    EXPECT_EQ(Code(), 1u);
    // Timer 1 stopped: nothing is checked any more.
    Advance(2.0f);
    // The leave broadcast with a set first word from the kind page: back to the selection, then the login.
    LogIn();
    AddCharacter(nullptr);
    Notify(kUiPregameChildSelect, kUiPregameSelectCreate, 0);
    const uint32_t leave[2] = {1, 0};
    FrameBroadcast(kUiMsgLeaveRequested, reinterpret_cast<intptr_t>(leave), 0);
    EXPECT_EQ(SceneChild(kUiPregameChildKind), 0u);
    EXPECT_EQ(SceneChild(kUiPregameChildSelect), 0u);
    EXPECT_EQ(rec.chatDrops, 2u);
}

TEST_F(UiPregameTest, ModesSetTheirTargets) {
    Start(L"");
    struct Case {
        uint32_t from, to;
        float pitch, distance, fov, yaw; // NAN: unchanged
    } cases[] = {
        {0, 2, 0.0190058f, 85.0f, 0.8726646f, 0.0f},
        {2, 1, 0.0190058f, 120.0f, 1.3089969f, NAN},
        {0, 3, 0.0190058f, 100.0f, 1.3089969f, 0.0f},
        {1, 0, 0.0f, 100.0f, 1.3089969f, NAN},
        {1, 3, 0.0190058f, 120.0f, 1.3089969f, NAN}, // not from mode 0: pitch, distance and yaw stay
    };
    for (const Case& c : cases) {
        FrameSend(scene, kUiPreGameCameraMode, c.from, 0);
        UiPregameCamera* cam = const_cast<UiPregameCamera*>(UiPregameGetCamera());
        cam->yaw.target = 0.5f;
        FrameSend(scene, kUiPreGameCameraMode, c.to, 0);
        EXPECT_EQ(Cam().mode, c.to);
        EXPECT_FLOAT_EQ(Cam().pitch.target, c.pitch) << c.from << "->" << c.to;
        EXPECT_FLOAT_EQ(Cam().distance.target, c.distance) << c.from << "->" << c.to;
        EXPECT_FLOAT_EQ(Cam().fov.target, c.fov) << c.from << "->" << c.to;
        EXPECT_FLOAT_EQ(Cam().yaw.target, std::isnan(c.yaw) ? 0.5f : c.yaw) << c.from << "->" << c.to;
        // Framing: mode 0 looks past the spot, the others at a 70-unit character's middle.
        EXPECT_FLOAT_EQ(Cam().along.target, c.to == 0 ? -50.0f : 0.0f);
        EXPECT_FLOAT_EQ(Cam().height.target, c.to == 0 ? 75.0f : 35.0f);
    }
}

TEST_F(UiPregameTest, FramingHeights) {
    const struct {
        uint32_t mode;
        float h2, h3, visible, height;
    } cases[] = {
        {1, 70.0f, 70.0f, 184.0f, 35.0f},   // 0.8 x visible covers h2: its middle
        {1, 180.0f, 70.0f, 200.0f, 100.0f}, // else h2 - 0.4 x visible
        {2, 70.0f, 60.0f, 100.0f, 30.0f},
        {3, 70.0f, 150.0f, 100.0f, 100.0f}, // taller than the view: h3 - half of it
        {0, 70.0f, 70.0f, 100.0f, 75.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(UiPregameFrameHeight(c.mode, c.h2, c.h3, c.visible), c.height);
    EXPECT_NEAR(UiPregameVisibleHeight(100.0f, 1.5707964f), 200.0f, 1e-3f);
}

TEST_F(UiPregameTest, SpringsSettleOnTheClockAndTheLoginOrbitTurns) {
    UiPregameCamera c;
    UiPregameCameraInit(&c);
    c.mode = kUiPregameModeClose;
    c.distance.target = 200.0f;
    float last = c.distance.current;
    for (int i = 0; i < 20; ++i) {
        UiPregameCameraStep(&c, 0.05f);
        EXPECT_GE(c.distance.current, last); // no overshoot on the way
        EXPECT_LE(c.distance.current, 200.0f);
        last = c.distance.current;
    }
    EXPECT_GT(c.distance.current, 150.0f); // most of the way after one smoothing time
    for (int i = 0; i < 200; ++i) UiPregameCameraStep(&c, 0.05f);
    EXPECT_NEAR(c.distance.current, 200.0f, 0.01f);
    // Mode 0 orbits at 0.01 rad per second, current and target together, wrapped at pi.
    c.mode = kUiPregameModeLogin;
    c.yaw.current = c.yaw.target = 3.14f;
    for (int i = 0; i < 10; ++i) UiPregameCameraStep(&c, 0.1f);
    EXPECT_NEAR(c.yaw.current, 3.15f - 2.0f * 3.14159265f, 1e-4f);
    EXPECT_EQ(c.yaw.current, c.yaw.target);
    // The eye stands distance away from the target along the view direction.
    Vector3 target, eye;
    UiPregameCameraInit(&c);
    UiPregameCameraPoints(c, Vector3{10.0f, 20.0f, 30.0f}, false, &target, &eye);
    EXPECT_FLOAT_EQ(target.x, 10.0f);
    EXPECT_FLOAT_EQ(target.y, 20.0f - 50.0f);
    EXPECT_FLOAT_EQ(target.z, 30.0f - 75.0f);
    EXPECT_FLOAT_EQ(eye.y, target.y + 100.0f);
}

TEST_F(UiPregameTest, CameraInputFollowsTheMode) {
    Start(L"");
    const FrameId s = scene;
    auto drag = [&](uint32_t button, float dx, float dy) {
        FrameMouseMsg m{button, 0, dx, dy, 1, 1u << button, 0};
        FrameMsgSend(s, kFrameMsgMouseRelative, reinterpret_cast<intptr_t>(&m), 0);
    };
    auto wheel = [&](int32_t amount) {
        FrameMouseMsg m{uint32_t(amount), 0, 0.0f, 0.0f, 1, 0, 0};
        FrameMsgSend(s, kFrameMsgWheel, reinterpret_cast<intptr_t>(&m), 0);
    };
    // Mode 0: neither turning nor zoom.
    drag(1, 100.0f, 100.0f);
    wheel(-1200);
    EXPECT_EQ(Cam().yaw.target, 0.0f);
    EXPECT_EQ(Cam().pitch.target, 0.0f);
    EXPECT_EQ(Cam().distance.target, 100.0f);
    // Mode 1: turning, never pitch; no zoom.
    FrameSend(s, kUiPreGameCameraMode, 1, 0);
    const float pitch = Cam().pitch.target;
    drag(1, 100.0f, 300.0f);
    EXPECT_NEAR(Cam().yaw.target, 0.13962634f, 1e-6f);
    EXPECT_EQ(Cam().yaw.current, Cam().yaw.target);
    EXPECT_EQ(Cam().pitch.target, pitch);
    wheel(-1200);
    EXPECT_EQ(Cam().distance.target, 120.0f);
    // Mode 3: pitch clamped at both ends, zoom clamped to 85-250.
    FrameSend(s, kUiPreGameCameraMode, 3, 0);
    drag(1, 0.0f, -10000.0f);
    EXPECT_FLOAT_EQ(Cam().pitch.target, 0.9424779f);
    drag(1, 0.0f, 10000.0f);
    EXPECT_FLOAT_EQ(Cam().pitch.target, -0.24504423f);
    drag(1, 5000.0f, 0.0f); // a turn wraps into [-pi, pi]
    EXPECT_LE(std::fabs(Cam().yaw.target), 3.1415927f);
    wheel(-12000);
    EXPECT_EQ(Cam().distance.target, 250.0f);
    wheel(12000);
    EXPECT_EQ(Cam().distance.target, 85.0f);
    drag(2, 0.0f, -1.0f); // button 2 zooms by dy x -750
    EXPECT_EQ(Cam().distance.target, 250.0f);
    wheel(-120);
    EXPECT_FLOAT_EQ(Cam().distance.target, 250.0f);
    wheel(120);
    EXPECT_FLOAT_EQ(Cam().distance.target, 250.0f - 13.75f);
    // While the store is on show nothing moves the camera.
    rec.gameCode = kUiScreenCodeStore;
    const UiPregameCamera before = Cam();
    drag(1, 100.0f, 100.0f);
    drag(2, 0.0f, 1.0f);
    wheel(240);
    EXPECT_EQ(Cam().yaw.target, before.yaw.target);
    EXPECT_EQ(Cam().pitch.target, before.pitch.target);
    EXPECT_EQ(Cam().distance.target, before.distance.target);
}

TEST_F(UiPregameTest, SpringsRunOnTheHarnessClock) {
    Start(L"");
    FrameSend(scene, kUiPreGameCameraMode, 2, 0);
    EXPECT_EQ(Cam().distance.current, 100.0f);
    Advance(0.5f);
    const float half = Cam().distance.current;
    EXPECT_LT(half, 100.0f);
    EXPECT_GT(half, 85.0f);
    Advance(10.0f);
    EXPECT_NEAR(Cam().distance.current, 85.0f, 0.05f);
    EXPECT_NEAR(Cam().fov.current, 0.8726646f, 1e-3f);
}

TEST_F(UiPregameTest, MusicWaitsForItsFileAndSmallMessagesReachTheChildren) {
    Start(nullptr);
    wchar_t music[kFilePackedNameSize];
    FileIdToName(FileId(134812), music);
    auto played = [&] {
        size_t n = 0;
        for (const auto& s : rec.sounds) n += s.first == music && s.second == 0x43u;
        return n;
    };
    Advance(2.0f);
    EXPECT_EQ(played(), 0u); // not in the archive: timer 2 checks again every second
    PutFile(134812);
    Advance(1.1f);
    EXPECT_EQ(played(), 1u);
    Advance(2.0f);
    EXPECT_EQ(played(), 1u); // once
    // The store closed: the selection is asked to re-lay itself (73).
    FrameSend(scene, kUiPreGameStoreClosed, 0, 0);
    EXPECT_EQ(ScreenEvents(kUiScreenCharSelect, 73), 1u);
    // Disabling the scene disables every child, enabling enables them again.
    FrameEnable(scene, 0);
    EXPECT_FALSE(FrameIsEnabled(SceneChild(kUiPregameChildSelect)));
    EXPECT_FALSE(FrameIsEnabled(SceneChild(kUiPregameChildDownload)));
    FrameEnable(scene, 1);
    EXPECT_TRUE(FrameIsEnabled(SceneChild(kUiPregameChildSelect)));
    // No model being created: height 0, slot -1.
    float height = 5.0f;
    FrameSend(scene, kUiPreGameCreateHeight, 0, reinterpret_cast<intptr_t>(&height));
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(FrameSend(scene, kUiPreGameCreatingSlot, 0, 0), -1);
    // An automatic login goes to the login frame while it is there.
    FrameDestroy(scene);
    Start(L"wren@example.test");
    const UiAutoLogin login{L"wren@example.test", L"pw", L"Aldra Fenn"};
    FrameSend(scene, kUiPreGameAutoLogin, reinterpret_cast<intptr_t>(&login), 0);
    EXPECT_EQ(ScreenEvents(kUiScreenLogin, 79), 1u);
}

} // namespace ui_ui_pregame_test
