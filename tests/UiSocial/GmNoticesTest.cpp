// The hint, unlock and speech notices in the UI harness under a recording queue parent that
// answers "is it current" and "does one wait" and records the finish: when a notice starts (on
// the queue's word or when its text is laid out), how long it shows on the harness clock, the
// hurry of a speech line, and the hint reaching the in-game view's record shape. What the notices
// show beside their texts (the hint's picture or skill icon, the unlock notice's names, picture,
// map and hero doll, the speaker's portrait) comes through recording composite and doll layers.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmNotices.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiNeighbours.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_notices_test {

namespace {

struct QueueState {
    uint32_t current = 1;
    uint32_t waiting = 0;
    std::vector<FrameId> finished;
};
QueueState* q = nullptr;

intptr_t QueueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgChildNotify && q) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        auto* answer = n ? reinterpret_cast<uint32_t*>(n->lparam) : nullptr;
        if (n && n->code == kGmNoticeNotifyIsCurrent && answer) *answer = q->current;
        if (n && n->code == kGmNoticeNotifyOneWaits && answer) *answer = q->waiting;
        if (n && n->code == kGmNoticeNotifyFinished) q->finished.push_back(n->sender);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The recording composite side: the part lists and agents asked for, the composites closed.
constexpr uintptr_t kPartsComposite = 0x900, kAgentComposite = 0xA00, kCopyOffset = 0x10;
constexpr HModel kPartsModel = HModel(0x980), kAgentModel = HModel(0xA80), kOwnModel = HModel(0xB80);
struct Side {
    std::vector<std::pair<uint32_t, uint32_t>> partLists;
    std::vector<uint32_t> agentsAsked;
    std::vector<uintptr_t> closed;
    std::vector<std::string> dollCalls;
    uint32_t agentHasLook = 1;
    uint32_t player = 0;
    const uint32_t* lookEntry = nullptr;
    uint32_t barSkill = 0;
    uint32_t fileMaterials = 0, modelMaterials = 0;
    uint32_t opacity = 999;
};
Side* side = nullptr;

uintptr_t PartsComposite(uint32_t a, uint32_t b) {
    side->partLists.emplace_back(a, b);
    return kPartsComposite;
}
uintptr_t AgentComposite(uint32_t agent) {
    side->agentsAsked.push_back(agent);
    return side->agentHasLook ? kAgentComposite : 0;
}
const uint32_t* LookEntry(uint32_t) { return side->lookEntry; }
uint32_t IsPlayer(uint32_t) { return side->player; }
void CloseComposite(uintptr_t c) { side->closed.push_back(c); }
uint32_t BarSkill(uint32_t slot) { return slot == 1 ? side->barSkill : 0; }
HGrMaterial FileMaterial(uint32_t) {
    ++side->fileMaterials;
    return HGrMaterial::None;
}
HGrMaterial ModelMaterial(uint32_t) {
    ++side->modelMaterials;
    return HGrMaterial::None;
}
const wchar_t* SkillDescription(uint32_t) { return TextEncode(10); }

// A doll layer that records what the notices' dolls are told.
uintptr_t DollCreate(uint32_t, uint32_t, uint32_t appearance, HModel* model) {
    side->dollCalls.push_back("create " + std::to_string(appearance));
    *model = kOwnModel;
    return 0xB00;
}
uint32_t DollLook(uintptr_t, uint32_t) { return 1; }
void DollPart(uintptr_t, uint32_t part, uint32_t second, uint32_t dye) {
    side->dollCalls.push_back("part " + std::to_string(part) + " " + std::to_string(second) + " " + std::to_string(dye));
}
void DollMasks(uintptr_t, uint32_t) {}
void DollTabard(uintptr_t, const GuildTabard*, uint32_t) {}
void DollTabardSource(uintptr_t, uint32_t) {}
void DollNoTabard(uintptr_t) {}
uintptr_t DollDuplicate(uintptr_t c) { return c + kCopyOffset; }
HModel DollModelOf(uintptr_t c) {
    if (c == kPartsComposite + kCopyOffset) return kPartsModel;
    if (c == kAgentComposite + kCopyOffset) return kAgentModel;
    return kOwnModel;
}
void DollClose(uintptr_t) {}
void DollApply(uintptr_t, HModel, const uint32_t*, const uint32_t*, uint32_t, uint32_t) {}
uint32_t DollExists(uint32_t) { return 1; }
uint32_t DollGraphics(HModel) { return 0; }
uint32_t DollPosed(HModel) { return 0; }
void DollRender(HModel, Array<HGrModel>*, float, uint32_t) {}
void DollLinks(HModel, uint32_t, Array<Vector3>*, Array<Vector3>*) {}
void DollBounds(HModel, uint32_t, float* r, float* top, float* bottom) {
    *r = 1.0f;
    *top = 70.0f;
    *bottom = 0.0f;
}
float DollHeight(HModel) { return 0.0f; }
float DollScale(HModel) { return 1.0f; }
void DollSetScale(HModel, float) {}
void DollOpacity(HModel, uint32_t opacity) { side->opacity = opacity; }
uint32_t DollLightFlag() { return 0; }

// The text a text child shows, decoded.
std::wstring ShownText(FrameId text) {
    Array<wchar_t> shown;
    if (text) FrameSend(text, 72, 0, reinterpret_cast<intptr_t>(&shown));
    return shown.Count() ? std::wstring(shown.Data()) : std::wstring();
}

class GmNoticesTest : public UiHarness {
public:
    // The hero, map and skill of the unlock tests name themselves with texts of this test.
    static constexpr uint32_t kHero = 5, kMap = 10, kSkill = 20;
    std::string StringSource() const override {
        std::map<uint32_t, std::string> texts{
            {1, "OK"},
            {3, "Torvelin"},
            {10, "The old road north of Brannock floods every spring and nobody mends it"},
            {1154, "Item unlocked"},
            {1155, "Map unlocked"},
            {1156, "Skill unlocked"},
            {1157, "Unlocked"},
            {55785, "Hero unlocked"}};
        texts[ConstHeroGet(kHero)->name] = "Hale Corvin";
        texts[ConstHeroGet(kHero)->text3] = "A ranger of the fens";
        texts[ConstMissionGet(kMap)->name] = "Brannock Ford";
        texts[ConstMissionGet(kMap)->description] = "Where the old road floods";
        texts[ConstSkillGet(kSkill)->name] = "Quick Step";
        std::string s = "language 0\n";
        for (const auto& [id, text] : texts) s += std::to_string(id) + " " + text + "\n";
        return s;
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        q = &m_queue;
        side = &m_side;
        GmNoticeHooks h{&PartsComposite, &AgentComposite, &LookEntry, &IsPlayer, &CloseComposite, &BarSkill,
                        &FileMaterial, &ModelMaterial, &SkillDescription};
        GmNoticeSetHooks(&h);
        GmDollHooks d{&DollCreate, &DollLook,    &DollPart,   &DollMasks,        &DollTabard, &DollTabardSource,
                      &DollNoTabard, &DollDuplicate, &DollModelOf, &DollClose,      &DollApply,  &DollExists,
                      &DollGraphics, &DollPosed,     &DollRender,  &DollLinks,      &DollBounds, &DollHeight,
                      &DollScale,    &DollSetScale,  &DollOpacity, &DollLightFlag};
        GmDollSetHooks(&d);
        m_parent = CreateAt(&QueueProc, FrameRect{0, 0, 1024, 768}, 0, 40);
    }
    void TearDown() override {
        UiHarness::TearDown();
        GmNoticeSetHooks(nullptr);
        GmDollSetHooks(nullptr);
        q = nullptr;
        side = nullptr;
    }
    static HModel DollModel(FrameId doll) {
        GmDollCamera c{};
        return GmDollGetCamera(doll, &c) ? c.model : HModel::None;
    }
    FrameId Notice(FrameProc proc, const void* record, uint32_t style = 0) {
        const FrameId f = CreateAt(proc, FrameRect{300, 300, 600, 400}, style, 1, reinterpret_cast<intptr_t>(record),
                                   nullptr, m_parent);
        return f;
    }
    // Steps the clock until the notice reports it finished; the seconds that took (or -1).
    float RunUntilFinished(FrameId f, float limit = 30.0f) {
        float t = 0.0f;
        while (t < limit) {
            Step(0.25f);
            t += 0.25f;
            for (FrameId done : m_queue.finished)
                if (done == f) return t;
        }
        return -1.0f;
    }
    QueueState m_queue;
    Side m_side;
    FrameId m_parent = 0;
};

TEST_F(GmNoticesTest, AHintWithoutATimeStartsOnlyWhenItsTextIsReady) {
    // The current notice starts as soon as its text is laid out, for the text's reading time.
    const GmHintRecord fromText{1, TextEncode(3), 0, 0, 0};
    const FrameId f = Notice(&GmHintProc, &fromText);
    PumpTexts();
    Step(0.016f);
    EXPECT_NEAR(GmNoticeShowSeconds(f), GmTextReadingTime(L"Torvelin") + 1.0f, 1e-4f);

    // A known time starts on the queue's word and shows that long plus one second.
    const GmHintRecord timed{2, TextEncode(3), 0, 2000, 7};
    const FrameId g = Notice(&GmHintProc, &timed);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(g), 0.0f);
    FrameSend(g, kGmNoticeMsgStart, 0, 0);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(g), 3.0f);
    const float took = RunUntilFinished(g);
    EXPECT_GE(took, 3.0f);
    EXPECT_LE(took, 3.5f);

    // A hint whose text is ready while another notice is current waits for the queue's word.
    m_queue.current = 0;
    const GmHintRecord waiting{3, TextEncode(10), 0, 0, 0};
    const FrameId h = Notice(&GmHintProc, &waiting);
    PumpTexts();
    Step(0.016f);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(h), 0.0f);
    FrameSend(h, kGmNoticeMsgStart, 0, 0);
    EXPECT_NEAR(GmNoticeShowSeconds(h),
                GmTextReadingTime(L"The old road north of Brannock floods every spring and nobody mends it") + 1.0f,
                1e-4f);
}

TEST_F(GmNoticesTest, AnItemUnlockWithoutDescriptionShowsSixSecondsAndOneOfFade) {
    const GmUnlockItemData bare{0, TextEncode(3), L"", 0};
    const GmUnlockRecord record{kGmUnlockItem, reinterpret_cast<intptr_t>(&bare)};
    const FrameId f = Notice(&GmUnlockBlurbProc, &record);
    FrameSend(f, kGmNoticeMsgStart, 0, 0);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(f), kGmUnlockItemSeconds + 1.0f);
    const float took = RunUntilFinished(f);
    EXPECT_GE(took, 7.0f);
    EXPECT_LE(took, 7.5f);

    // A short description still shows at least six seconds.
    const GmUnlockItemData described{0, TextEncode(3), TextEncode(3), 0};
    const GmUnlockRecord second{kGmUnlockItem, reinterpret_cast<intptr_t>(&described)};
    const FrameId g = Notice(&GmUnlockBlurbProc, &second);
    PumpTexts();
    Step(0.016f);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(g), kGmUnlockItemSeconds + 1.0f);
}

TEST_F(GmNoticesTest, ASpeechLineQueuedBehindAnotherCutsTheShownOneToFourSeconds) {
    const float reading = GmTextReadingTime(L"The old road north of Brannock floods every spring and nobody mends it");
    ASSERT_GT(reading, 4.0f);
    const GmSpeechRecord line{55, TextEncode(3), TextEncode(10), 1};
    const FrameId alone = Notice(&GmAgentDialogueProc, &line);
    PumpTexts();
    Step(0.016f);
    EXPECT_NEAR(GmNoticeShowSeconds(alone), reading + 1.0f, 1e-4f);
    FrameDestroy(alone);

    m_queue.waiting = 1;
    const FrameId cut = Notice(&GmAgentDialogueProc, &line);
    PumpTexts();
    Step(0.016f);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(cut), kGmSpeechHurrySeconds);
    const float took = RunUntilFinished(cut);
    EXPECT_GE(took, 3.9f);
    EXPECT_LE(took, 4.5f);

    // A hurry one second into a long line ends it four seconds after its start.
    m_queue.waiting = 0;
    const FrameId hurried = Notice(&GmAgentDialogueProc, &line);
    PumpTexts();
    Step(0.016f);
    Step(1.0f);
    FrameSend(hurried, kGmNoticeMsgHurry, 0, 0);
    const float rest = RunUntilFinished(hurried);
    EXPECT_GE(rest, 2.75f);
    EXPECT_LE(rest, 3.25f);
}

std::vector<std::wstring> g_sounds;
uintptr_t RecordSound(const wchar_t* name, uint32_t) {
    g_sounds.emplace_back(name);
    return 1;
}

// A speech line plays its cue (UI sound 175322) once, as it starts showing.
TEST_F(GmNoticesTest, ASpeechLinePlaysItsCueAsItStarts) {
    UiNeighbours n{};
    n.version = kUiNeighboursVersion;
    n.SndPlay = &RecordSound;
    ASSERT_TRUE(UiNeighboursSet(&n));
    struct Unset {
        ~Unset() { UiNeighboursSet(nullptr); }
    } unset;
    g_sounds.clear();
    const GmSpeechRecord line{55, TextEncode(3), TextEncode(10), 1};
    const FrameId f = Notice(&GmAgentDialogueProc, &line);
    PumpTexts();
    Step(0.016f);
    Step(1.0f);
    wchar_t cue[kFilePackedNameSize] = {};
    FileIdToName(175322, cue);
    EXPECT_EQ(g_sounds, std::vector<std::wstring>{std::wstring(cue, cue + std::wcslen(cue))});
    FrameDestroy(f);
}

TEST_F(GmNoticesTest, APressClosesASpeechLineAtOnce) {
    const GmSpeechRecord line{55, TextEncode(3), TextEncode(3), 1};
    const FrameId f = Notice(&GmAgentDialogueProc, &line);
    PumpTexts();
    Step(0.016f);
    ClickOn(f);
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(f));
}

// Each kind of unlock names what was unlocked under its title, beside its picture at the left
// edge: the hero as a doll of its look's part lists, the map's picture, the skill's icon, the
// item's picture. Ids outside the tables leave the title alone.
TEST_F(GmNoticesTest, UnlockNoticesNameWhatWasUnlockedBesideItsPicture) {
    const wchar_t* const kRoad = L"The old road north of Brannock floods every spring and nobody mends it";
    const GmUnlockHeroData hero{kHero, 0, 0x00080004u, 0x00000001u};
    const GmUnlockIdData map{kMap, 1};
    const GmUnlockIdData skill{kSkill, 0};
    const GmUnlockItemData item{0, TextEncode(3), TextEncode(10), 4242};
    const struct {
        uint32_t kind;
        const void* data;
        uint32_t pictureChild;
        float pictureWidth;
        const wchar_t *title, *name, *description;
    } cases[] = {
        {kGmUnlockHero, &hero, kGmNoticeChildImage, kGmUnlockPicture, L"Hero unlocked", L"Hale Corvin",
         L"A ranger of the fens"},
        {kGmUnlockItem, &item, kGmNoticeChildPicture, kGmUnlockItemPicture[0], L"Item unlocked", L"Torvelin", kRoad},
        {kGmUnlockMap, &map, kGmNoticeChildMap, kGmUnlockPicture, L"Map unlocked", L"Brannock Ford",
         L"Where the old road floods"},
        {kGmUnlockSkill, &skill, kGmNoticeChildSkill, kGmUnlockPicture, L"Skill unlocked", L"Quick Step", kRoad},
    };
    for (const auto& k : cases) {
        const GmUnlockRecord record{k.kind, reinterpret_cast<intptr_t>(k.data)};
        const FrameId f = Notice(&GmUnlockBlurbProc, &record);
        PumpTexts();
        Step(0.016f);
        EXPECT_EQ(ShownText(FrameGetChild(f, 4)), k.title) << k.kind;
        EXPECT_EQ(ShownText(FrameGetChild(f, 5)), k.name) << k.kind;
        EXPECT_EQ(ShownText(FrameGetChild(f, 6)), k.description) << k.kind;
        const FrameId picture = FrameGetChild(f, k.pictureChild);
        ASSERT_NE(picture, 0u) << k.kind;
        FramePoint pos{}, textPos{};
        FrameSize size{};
        FrameGetGeometry(picture, &pos, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.x, 0.0f) << k.kind;
        EXPECT_FLOAT_EQ(size.w, k.pictureWidth) << k.kind;
        FrameGetGeometry(FrameGetChild(f, 4), &textPos, nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ(textPos.x, k.pictureWidth + 8.0f) << k.kind;
        FrameDestroy(f);
    }
    EXPECT_EQ(ShownText(0), L"");
    // The hero's doll shows the figure of the part lists; the notice's own reference is closed.
    ASSERT_EQ(m_side.partLists.size(), 1u);
    EXPECT_EQ(m_side.partLists[0], std::make_pair(0x00080004u, 0x00000001u));
    EXPECT_EQ(m_side.closed, std::vector<uintptr_t>{kPartsComposite});
    EXPECT_EQ(m_side.modelMaterials, 1u);

    HvLogLines log;
    const GmUnlockHeroData noHero{99, 0, 0, 0};
    const GmUnlockIdData noMap{5000, 1}, noSkill{99999, 0};
    const struct {
        uint32_t kind;
        const void* data;
    } outside[] = {{kGmUnlockHero, &noHero}, {kGmUnlockMap, &noMap}, {kGmUnlockSkill, &noSkill}};
    for (const auto& k : outside) {
        const GmUnlockRecord record{k.kind, reinterpret_cast<intptr_t>(k.data)};
        const FrameId f = Notice(&GmUnlockBlurbProc, &record);
        PumpTexts();
        Step(0.016f);
        EXPECT_NE(ShownText(FrameGetChild(f, 4)), L"") << k.kind;
        EXPECT_EQ(ShownText(FrameGetChild(f, 5)), L"") << k.kind;
        FrameDestroy(f);
    }
    EXPECT_GE(log.Lines().size(), 3u);
}

TEST_F(GmNoticesTest, TheHeroDollFollowsTheNoticesOpacity) {
    const GmUnlockHeroData hero{kHero, 0, 0x00080004u, 0};
    const GmUnlockRecord record{kGmUnlockHero, reinterpret_cast<intptr_t>(&hero)};
    // Another notice is current: this one waits, with its texts laid out, for the queue's word.
    m_queue.current = 0;
    const FrameId f = Notice(&GmUnlockBlurbProc, &record);
    PumpTexts();
    const FrameId doll = FrameGetChild(f, kGmNoticeChildImage);
    ASSERT_NE(doll, 0u);
    EXPECT_EQ(DollModel(doll), kPartsModel);
    GmDollCamera c{};
    ASSERT_EQ(GmDollGetCamera(doll, &c), 1u);
    EXPECT_EQ(c.interactivePreset, kGmDollPresetNone);
    EXPECT_FLOAT_EQ(c.tint[0], 1.0f); // the white backdrop, snapped
    EXPECT_EQ(m_side.opacity, 0u); // hidden with the notice until it starts
    m_queue.current = 1;
    FrameSend(f, kGmNoticeMsgStart, 0, 0);
    Step(0.5f);
    Step(0.016f);
    EXPECT_GT(m_side.opacity, 0u);
    EXPECT_LT(m_side.opacity, 255u);
    Step(1.0f);
    Step(0.016f);
    Step(0.016f);
    EXPECT_EQ(m_side.opacity, 255u);
}

// The speaker's portrait: the agent view's look of the speaker, or another player's look entry
// dressing the doll's own figure; no look, no portrait. With style 0x1000 it stands at the right.
TEST_F(GmNoticesTest, TheSpeakersPortraitShowsItsLookAtTheChosenEdge) {
    const GmSpeechRecord line{55, TextEncode(3), TextEncode(3), 1};
    const FrameId plain = Notice(&GmAgentDialogueProc, &line, kGmSpeechStyleRight);
    PumpTexts();
    Step(0.016f);
    const FrameId portrait = FrameGetChild(plain, kGmNoticeChildSkill);
    ASSERT_NE(portrait, 0u);
    EXPECT_EQ(DollModel(portrait), kAgentModel);
    EXPECT_EQ(m_side.closed, std::vector<uintptr_t>{kAgentComposite});
    EXPECT_EQ(FrameGetStyle(portrait) & 0x28000u, 0x8000u);
    FramePoint pos{};
    FrameSize size{};
    FrameGetGeometry(portrait, &pos, &size, nullptr, nullptr);
    const FrameRect client = FrameGetClientRect(plain);
    EXPECT_FLOAT_EQ(pos.x, client.x2 - client.x1 - kGmSpeechPortrait);
    EXPECT_FLOAT_EQ(size.w, kGmSpeechPortrait);

    // Another player: the look entry's appearance and parts; the view's composite is closed.
    const uint32_t look[11] = {77, 0x00030005u, 0, 0, 0, 0, 9, 0, 0, 0, 0};
    m_side.lookEntry = look;
    m_side.player = 1;
    const FrameId player = Notice(&GmAgentDialogueProc, &line);
    const FrameId dressed = FrameGetChild(player, kGmNoticeChildSkill);
    ASSERT_NE(dressed, 0u);
    EXPECT_EQ(FrameGetStyle(dressed) & 0x28000u, 0x28000u);
    EXPECT_EQ(DollModel(dressed), kOwnModel);
    EXPECT_EQ(m_side.dollCalls, (std::vector<std::string>{"create 77", "part 5 3 9"}));
    EXPECT_EQ(m_side.closed.size(), 2u);
    Step(0.016f);
    FrameGetGeometry(dressed, &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 0.0f);

    m_side.agentHasLook = 0;
    const FrameId none = Notice(&GmAgentDialogueProc, &line);
    EXPECT_EQ(FrameGetChild(none, kGmNoticeChildSkill), 0u);
    EXPECT_EQ(m_side.agentsAsked, (std::vector<uint32_t>{55, 55, 55}));
}

// Hints 6-13 show the skill of a bar slot when it holds one, else the image file; the picture
// keeps to the notice's outer side and moves when the notice crosses the screen's centre.
TEST_F(GmNoticesTest, AHintsPictureIsTheSlotsSkillOrItsImageOnTheOuterSide) {
    m_side.barSkill = 55;
    const GmHintRecord skillHint{1, TextEncode(3), 123, 2000, 7};
    const FrameId a = Notice(&GmHintProc, &skillHint);
    EXPECT_NE(FrameGetChild(a, kGmNoticeChildSkill), 0u);
    EXPECT_EQ(FrameGetChild(a, kGmNoticeChildImage), 0u);
    EXPECT_EQ(m_side.fileMaterials, 0u);
    FrameDestroy(a);

    m_side.barSkill = 0;
    const FrameId b = Notice(&GmHintProc, &skillHint);
    EXPECT_EQ(FrameGetChild(b, kGmNoticeChildSkill), 0u);
    const FrameId image = FrameGetChild(b, kGmNoticeChildImage);
    ASSERT_NE(image, 0u);
    EXPECT_EQ(m_side.fileMaterials, 1u);
    PumpTexts();
    Step(0.016f);
    FramePoint pos{};
    FrameGetGeometry(image, &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 0.0f); // left of the centre: the left edge
    FrameSetRect(b, FramePoint{700, 300}, FrameSize{300, 100});
    Step(0.016f);
    Step(0.016f);
    FrameGetGeometry(image, &pos, nullptr, nullptr, nullptr);
    const FrameRect client = FrameGetClientRect(b);
    EXPECT_FLOAT_EQ(pos.x, client.x2 - client.x1 - kGmHintImage);
}

// The hint's image file comes from the server: one past the file ids is logged and the hint
// shows its text without a picture (its name could not be made).
TEST_F(GmNoticesTest, AHintWhoseImageIsNoFileIdShowsNoPicture) {
    m_side.barSkill = 0;
    const struct {
        uint32_t file;
        bool picture;
    } cases[] = {{kFileIdLargest + 1, false}, {0xFFFFFFFFu, false}, {kFileIdLargest, true}, {1, true}};
    for (const auto& c : cases) {
        HvLogLines log;
        const uint32_t before = m_side.fileMaterials;
        const GmHintRecord hint{1, TextEncode(3), c.file, 2000, 0};
        const FrameId f = Notice(&GmHintProc, &hint);
        ASSERT_NE(f, 0u) << c.file;
        EXPECT_EQ(FrameGetChild(f, kGmNoticeChildImage) != 0, c.picture) << c.file;
        EXPECT_EQ(m_side.fileMaterials - before, c.picture ? 1u : 0u) << c.file;
        EXPECT_EQ(log.Count(L"is no file id") != 0, !c.picture) << c.file;
        FrameDestroy(f);
    }
}

// The queue's record lives only while the notice is made: a speech line keeps its own copies, so
// the line it reports when it starts is the one it was given, whatever became of the record.
std::wstring g_heardLine, g_heardName;
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kGmSpeechBroadcastLine && wparam) {
        const auto* words = reinterpret_cast<const uintptr_t*>(wparam);
        g_heardLine = reinterpret_cast<const wchar_t*>(words[1]);
        g_heardName = reinterpret_cast<const wchar_t*>(words[2]);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(GmNoticesTest, ASpeechLineKeepsItsTextsAfterItsRecordIsGone) {
    wchar_t name[32] = {}, line[32] = {};
    std::wcscpy(name, TextEncode(3));
    std::wcscpy(line, TextEncode(1));
    const std::wstring codedName = name, codedLine = line;
    const FrameId listener = CreateAt(&ListenerProc, FrameRect{0, 0, 10, 10}, 0, 41);
    FrameSubscribe(listener, kGmSpeechBroadcastLine);
    const GmSpeechRecord record{55, name, line, 1};
    m_queue.current = 0;
    const FrameId f = Notice(&GmAgentDialogueProc, &record);
    std::wmemset(name, L'x', 31);
    std::wmemset(line, L'y', 31);
    PumpTexts();
    m_queue.current = 1;
    FrameSend(f, kGmNoticeMsgStart, 0, 0);
    EXPECT_EQ(g_heardLine, codedLine);
    EXPECT_EQ(g_heardName, codedName);
}

} // namespace

} // namespace uisocial_gm_notices_test
