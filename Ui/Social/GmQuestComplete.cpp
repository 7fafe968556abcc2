// GmQuestComplete: see GmQuestComplete.h.
#include "Ui/Social/GmQuestComplete.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmCinematicEffects.h"
#include "Ui/Social/GmSocialTest.h"

#include <vector>

namespace {

// Shows a completion notice as an overlay: a lit, animated banner model, a title and a rewards
// text, with matching chat lines. OnControl takes the notice, Show reads the record by its code,
// GmQuestCompleteBanner picks model and sequence, and ShowBanner and ShowText replace what stood
// there. Timers then remove each part, and a repeating check destroys the frame once the model and
// both texts are gone. Game state, models and chat are reached through s_hooks, one table for all
// overlays.
const char kSource[] = "GmQuestComplete";

// One timer id per part, so a new title restarts its own time and leaves the banner and the
// rewards running.
enum : uint32_t { kTimerBanner = 0, kTimerTitle = 1, kTimerRewards = 2, kTimerCheck = 3 };
constexpr float kTextSeconds = 7.0f;
constexpr uint32_t kChatChannel = 10;
// The stride of a reward list in 32-bit words: record 2 starts at word 16. Only words 0 to 3 of a
// record are read here, the kind and three numbers.
constexpr uint32_t kRewardWords = 8;
constexpr uint32_t kValueKind = 4;

// The service line of the chat.
void DefChat(const wchar_t* coded) { CommCliShowMessage(kChatChannel, coded); }
// An unknown map gives 0xFFFFFFFF, which matches none of the kinds GmQuestCompleteBanner accepts,
// so ranked and flagged notices then get no banner. The other codes ignore the kind.
uint32_t DefCompletionKind() {
    const uint32_t map = MissionCliGetMapId();
    const ConstMissionRow* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    return row ? row->group : 0xFFFFFFFFu;
}
// The name of the map the completion happened on (the current one).
const wchar_t* DefMapName() {
    const uint32_t map = MissionCliGetMapId();
    const ConstMissionRow* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    return row ? TextEncode(row->name) : nullptr;
}
HModel DefCreate(uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    return ModelCreate(name, Vector3{0, 0, 0}, 18, nullptr);
}
void DefClose(HModel m) { HandleCloseIfValid(reinterpret_cast<HandleRecord*>(m)); }
void DefPlay(HModel m, uint32_t sequence) { ModelPlaySequence(m, sequence, 4); }
// Takes the length of the first entry in the sequence's range, or 0 when the range is empty or its
// info cannot be read. ShowBanner uses it as the banner's lifetime.
float DefSeconds(HModel m, uint32_t sequence) {
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(m, sequence, &count, &first);
    ModelSequenceInfo info{};
    return count && ModelGetSequenceInfo(m, first, &info) ? info.duration : 0.0f;
}

GmQuestCompleteHooks s_hooks = GmQuestCompleteDefaultHooks();

// The kind names of the reward records (kinds 1-3); 0 for any other kind the server sends.
uint32_t RewardKindName(uint32_t kind) { return kind >= 1 && kind <= 3 ? ConstCharGetRewardKindName(kind) : 0; }

// The reward text of the window and, unless quiet, the chat's lines; null when there is none
// (count 0) or the list is refused (logged).
CodedString RewardText(uint32_t count, const void* rewards, bool chat) {
    // Tested before the pointer, so an empty list with a null pointer is a normal case and is not
    // logged.
    if (!count) return nullptr;
    if (count > kGmQuestCompleteMaxRewards || !rewards) {
        LogReport(2, kSource, 200, "a reward list of %u records is refused", count);
        return nullptr;
    }
    const auto* w = static_cast<const uint32_t*>(rewards);
    // Kind 4 has to be handled before the loop below, because RewardKindName gives 0 for it and
    // the list would be refused. For the same reason a kind 4 record later in a list is refused.
    if (w[0] == kValueKind) {
        if (count != 1) {
            LogReport(2, kSource, 201, "a value reward comes with %u records", count);
            return nullptr;
        }
        const uint32_t a = w[1], b = w[2], c = w[3];
        CodedString text = nullptr;
        // Each number keeps its own parameter key even when another is missing: a = 500, b = 0, c
        // = 20 takes text 64899 with 20 still under key 3. When a is 0, b and c are ignored.
        if (a && b && c) text = TextEncodeParams(61803, kTextParamNum1, a, 2u, b, 3u, c, kTextParamEnd);
        else if (a && b) text = TextEncodeParams(61802, kTextParamNum1, a, 2u, b, kTextParamEnd);
        else if (a && c) text = TextEncodeParams(64899, kTextParamNum1, a, 3u, c, kTextParamEnd);
        else if (a) text = TextEncodeParams(1237, kTextParamNum1, a, kTextParamEnd);
        else text = TextEncode(3);
        if (chat) s_hooks.ChatLine(text);
        return text;
    }
    // All kinds are checked before any text is built or chat line sent, so a list with kinds 1, 9,
    // 2 is refused whole instead of leaving its first line in the chat.
    for (uint32_t i = 0; i < count; ++i) {
        if (!RewardKindName(w[i * kRewardWords])) {
            LogReport(2, kSource, 202, "reward record %u has kind %u", i, w[i * kRewardWords]);
            return nullptr;
        }
    }
    CodedString text = TextEncode(33631);
    const wchar_t* map = s_hooks.MapName();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* r = w + i * kRewardWords;
        const CodedString kind = TextEncode(RewardKindName(r[0]));
        text = TextAppendParams(text, 33630, kTextParamNum1, r[1], 2u, r[2], 3u, r[3], kTextParamCoded1, kind,
                                kTextParamEnd);
        if (chat) {
            // Without a map name the same text is used and key 11 is left out, so a null pointer
            // is not passed as a parameter.
            const CodedString line =
                map ? TextEncodeParams(33632, kTextParamNum1, r[1], 2u, r[2], 3u, r[3], kTextParamCoded1, kind, 11u,
                                       map, kTextParamEnd)
                    : TextEncodeParams(33632, kTextParamNum1, r[1], 2u, r[2], 3u, r[3], kTextParamCoded1, kind,
                                       kTextParamEnd);
            s_hooks.ChatLine(line);
        }
    }
    return text;
}

class CQuestComplete;
// The open overlays, not owned. OnCreate adds and OnDestroy removes each one, which keeps dead
// pointers out of the search in GmQuestCompleteShown.
std::vector<CQuestComplete*>& Overlays() {
    static std::vector<CQuestComplete*> all;
    return all;
}

// One overlay with at most one banner. m_model is the test for a banner being shown: Shown, Draw
// and the check timer all go by it, so it must be None whenever there is nothing to draw.
class CQuestComplete : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* t) {
        if (t && t->style) *t->style |= kFrameStyleClip;
    }
    void OnCreate(intptr_t) {
        Overlays().push_back(this);
        m_draw.SetStep(16);
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        // Relies on the notice codes being consecutive; OnControl filters by the same two bounds.
        for (uint32_t code = kGmQuestCompleteFirst; code <= kGmQuestCompleteLast; ++code) FrameSubscribe(m_frame, code);
        FrameSubscribe(m_frame, kFrameMsgUpdate);
        // The first check comes a second after creation, so an overlay that has received nothing
        // to show by then destroys itself.
        FrameSetTimer(m_frame, kTimerCheck, 1.0f);
        FrameSetCustomDraw(m_frame, 1);
    }
    void OnDestroy() {
        // The handles are plain values that nothing releases by itself, so the banner has to be
        // dropped here.
        std::erase(Overlays(), this);
        DropBanner();
    }
    void OnMessage(uint32_t code, intptr_t a) {
        switch (code) {
        case kFrameMsgUpdate: m_lastRecord = 0; break; // a new frame: a record may come again
        case kFrameMsgTimer: {
            const auto* t = reinterpret_cast<const FrameTimerRecord*>(a);
            if (t) Timer(t->id);
            break;
        }
        case kFrameMsgCustomDraw: Draw(a ? reinterpret_cast<const FrameCustomDrawRecord*>(a)->step : 0.0f); break;
        default: break;
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code < kGmQuestCompleteFirst || msg->code > kGmQuestCompleteLast)
            return FrameDefaultProc(msg, wparam, lparam);
        // The view's forward and the broadcast bring the same record in one frame: once.
        if (wparam && wparam == m_lastRecord && msg->code == m_lastCode) return 0;
        m_lastRecord = wparam;
        m_lastCode = msg->code;
        Show(msg->code, wparam);
        return 0;
    }
    void OnLayout(const FrameLayoutRecord*) { Layout(); }
    // m_banner keeps its last value after the banner is dropped, hence the test of the model.
    GmQuestBanner Shown() const { return m_model != HModel::None ? m_banner : GmQuestBanner{0, 0}; }

private:
    void Show(uint32_t code, intptr_t record) {
        if (!record) {
            LogReport(2, kSource, 100, "completion notice %08X without a record", code);
            return;
        }
        // Only the ranked record has a title. For the other codes the null title makes ShowText
        // remove a title left by an earlier notice.
        const CodedString title = code == 0x10000151 ? reinterpret_cast<const GmQuestCompleteRanked*>(record)->title
                                                     : nullptr;
        uint32_t count = 0, rank = 0, a = 0, b = 0;
        const void* rewards = nullptr;
        if (code == 0x10000151) {
            const auto* r = reinterpret_cast<const GmQuestCompleteRanked*>(record);
            count = r->count;
            rewards = r->rewards;
            rank = r->rank;
        } else if (code == 0x10000152) {
            const auto* r = reinterpret_cast<const GmQuestCompleteFlagged*>(record);
            count = r->list.count;
            rewards = r->list.entries;
            a = r->a;
            b = r->b;
        } else {
            const auto* r = reinterpret_cast<const CharCliValueList*>(record);
            count = r->count;
            rewards = r->entries;
        }
        const GmQuestBanner banner =
            GmQuestCompleteBanner(code, rank, a, b, s_hooks.ModeFlag(), s_hooks.CompletionKind());
        // Runs even for a {0, 0} banner: a ranked notice with rank 4 takes down the old banner,
        // and its texts still appear.
        ShowBanner(banner);
        ShowText(kGmQuestCompleteChildTitle, kTimerTitle, title, 0x80100);
        if (title) s_hooks.ChatLine(title);
        if (code == 0x10000152) {
            // Both bits may be set: b = 3 writes both lines. The bits of a affect only the choice
            // of banner.
            if (b & 1) s_hooks.ChatLine(TextEncode(1235));
            if (b & 2) s_hooks.ChatLine(TextEncode(1236));
        }
        // A count of 0 leaves an earlier rewards text to run out its own time, while a refused
        // list gives null and removes it. Code 0x1000014F shows its rewards without chat lines.
        if (count) ShowText(kGmQuestCompleteChildRewards, kTimerRewards, RewardText(count, rewards, code != 0x1000014F), 0x100);
    }

    // Can be called at any time and repeatedly, since each handle is reset to None once closed.
    // The timer is killed first so that the old banner's expiry cannot take down its successor.
    void DropBanner() {
        FrameKillTimer(m_frame, kTimerBanner);
        if (m_model != HModel::None) s_hooks.ModelClose(m_model);
        m_model = HModel::None;
        if (m_light != HGrLight::None) GrLightClose(m_light);
        m_light = HGrLight::None;
        if (m_zone != HGrLightZone::None) GrLightZoneClose(m_zone);
        m_zone = HGrLightZone::None;
    }
    void ShowBanner(const GmQuestBanner& banner) {
        DropBanner();
        if (!banner.file) return;
        m_banner = banner;
        m_model = s_hooks.ModelCreate(banner.file);
        // With no model there is no light, zone or timer to set up, and Shown reports {0, 0}
        // although m_banner is already set.
        if (m_model == HModel::None) return;
        s_hooks.ModelPlay(m_model, banner.sequence);
        m_zone = GrLightZoneCreate(0);
        const Color32 white = 0xFFFFFFFFu;
        m_light = GrLightCreateInZone(m_zone, 0, &white, 1.0f);
        if (m_light != HGrLight::None) {
            Vector3 dir{1.0f, -1.0f, 1.0f};
            dir.Normalize();
            GrLightSetDirection(m_light, &dir, 0);
            GrLightSetAmbient(m_light, &white, 0.5f);
            // The light stays off between frames; Draw turns it on just around its own draw call.
            GrLightDisable(m_light);
        }
        FrameSetTimer(m_frame, kTimerBanner, s_hooks.SequenceSeconds(m_model, banner.sequence));
    }
    // Replaces the child instead of updating it. The old timer is killed so that it cannot fade
    // the new text early, and the old child goes first because both use the same id. Null text
    // only removes.
    void ShowText(uint32_t child, uint32_t timer, CodedString text, uint32_t style) {
        FrameKillTimer(m_frame, timer);
        if (const FrameId old = FrameGetChild(m_frame, child)) FrameDestroy(old);
        if (!text) return;
        // The control gets the address of this local, which is gone once the function returns, so
        // it has to read the text during creation.
        const wchar_t* coded = text;
        const FrameId f = FrameCreate(m_frame, style, child, &CtlTextMlProc, reinterpret_cast<intptr_t>(&coded), nullptr);
        if (!f) return;
        FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
        FrameFadeAlpha(f, kFrameFadeStartNow, 0.0f, 1.0f, 1.0f);
        // The seven seconds run from creation and include the fade-in; on expiry Timer starts the
        // fade-out.
        FrameSetTimer(m_frame, timer, kTextSeconds);
        // The new child has no place until its text is measured, and the frame itself may not be
        // laid out again.
        Layout();
    }
    void Timer(uint32_t id) {
        switch (id) {
        case kTimerBanner: DropBanner(); break;
        case kTimerTitle:
        case kTimerRewards: {
            const uint32_t child = id == kTimerTitle ? kGmQuestCompleteChildTitle : kGmQuestCompleteChildRewards;
            if (const FrameId f = FrameGetChild(m_frame, child)) FrameFadeAlpha(f, kFrameFadeDestroy, 1.0f, 0.0f, 1.0f);
            break;
        }
        case kTimerCheck:
            if (m_model == HModel::None && !FrameGetChild(m_frame, kGmQuestCompleteChildTitle) &&
                !FrameGetChild(m_frame, kGmQuestCompleteChildRewards)) {
                // Destroying the frame may end this object, so return at once without touching
                // members or setting the timer again.
                FrameDestroy(m_frame);
                return;
            }
            FrameSetTimer(m_frame, kTimerCheck, 1.0f);
            break;
        default: break;
        }
    }
    // Centred: the title 70 units below the upper cinematic band, the rewards 60 above the
    // lower one (the bands as high as the in-game view's letterbox for this size).
    void Layout() {
        const FrameRect c = FrameGetClientRect(m_frame);
        const float w = c.x2 - c.x1, h = c.y2 - c.y1;
        // A frame without a size yet is skipped; OnLayout places the texts later.
        if (w <= 0.0f || h <= 0.0f) return;
        const float band = GmLetterbox(w, h);
        if (const FrameId t = FrameGetChild(m_frame, kGmQuestCompleteChildTitle)) {
            const FrameSize s = FrameCalcSize(t, FrameSize{w, 0.0f});
            // Heights count upwards from the bottom edge. With h = 1000, a band of 100, a drop of
            // 70 and a text 40 high, the title's lower edge is at 790. With w = 800 and a text 300
            // wide, x is 250.
            FrameSetRect(t, FramePoint{(w - s.w) / 2.0f, h - band - kGmQuestCompleteTitleDrop - s.h}, s);
        }
        if (const FrameId r = FrameGetChild(m_frame, kGmQuestCompleteChildRewards)) {
            const FrameSize s = FrameCalcSize(r, FrameSize{w, 0.0f});
            FrameSetRect(r, FramePoint{(w - s.w) / 2.0f, band + kGmQuestCompleteRewardsRise}, s);
        }
    }
    void Draw(float dt) {
        if (m_model == HModel::None) return;
        // Emptied each frame so that models collected for the last frame are not drawn again.
        m_draw.Truncate(0);
        s_hooks.ModelRender(m_model, &m_draw, dt, 0);
        // Both matrix stacks are pushed here and popped at the end, so whatever is drawn next
        // finds its own matrices. An early return in between would leave them unbalanced.
        GrTransPush(GrStackProjection);
        GrTransPush(GrStackView);
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        // Up is negative z, so the eye, 250 units out along y, stands 35 units above the point it
        // looks at.
        GrTransLookAt(GrStackView, Vector3{0.0f, 250.0f, -35.0f}, Vector3{0, 0, 0}, Vector3{0.0f, 0.0f, -1.0f});
        FrameSetPerspective(m_frame, 0, 1.3089969f, 1000.0f);
        const Color32 clear = 0;
        // Depths left by what was drawn before could otherwise hide parts of the banner.
        GrDeviceClear(HGrDevice::None, 2, &clear); // the depth buffer only
        // The haze in force is put aside and replaced by an empty one, so it does not tint the
        // model; the pop below restores it.
        GrDevicePushHaze(HGrDevice::None);
        GrDeviceSetHaze(HGrDevice::None, &clear, 0.0f, 0.0f);
        GrDeviceSetHazeHeight(HGrDevice::None, 0.0f, 0.0f);
        if (m_draw.Count()) {
            GrModelCaptureTransformsList(m_draw.Count(), m_draw.Data());
            if (m_zone != HGrLightZone::None) GrModelSetLightZone(m_draw.Count(), m_draw.Data(), m_zone);
            if (m_light != HGrLight::None) GrLightEnable(m_light);
            GrDeviceDrawModels(HGrDevice::None, m_draw.Count(), m_draw.Data(), 0);
            if (m_light != HGrLight::None) GrLightDisable(m_light);
        }
        GrDevicePopHaze(HGrDevice::None);
        GrTransPop(GrStackProjection, 1);
        GrTransPop(GrStackView, 1);
    }

    GmQuestBanner m_banner{0, 0};
    HModel m_model = HModel::None;
    HGrLightZone m_zone = HGrLightZone::None;
    HGrLight m_light = HGrLight::None;
    Array<HGrModel> m_draw;
    // Kept only for comparison and never dereferenced, because the record may no longer exist.
    intptr_t m_lastRecord = 0;
    uint32_t m_lastCode = 0;
};

} // namespace

// Picks the model file and sequence for a notice; file 0 means no banner. Only the ranked and
// flagged codes look at the other arguments.
GmQuestBanner GmQuestCompleteBanner(uint32_t code, uint32_t rank, uint32_t a, uint32_t b, uint32_t modeFlag,
                                    uint32_t kind) {
    switch (code) {
    case 0x1000014F: return {301094, 0x35E6AE29};
    case 0x10000150: return {301107, 0x35E6AE29};
    case 0x10000153: return {293044, 0xD08981E2};
    case 0x10000151: {
        // Also guards the tables below, which are indexed by rank - 1.
        if (rank < 1 || rank > 3) {
            LogReport(2, kSource, 210, "completion rank %u is outside 1-3", rank);
            return {0, 0};
        }
        if (kind != 2 && kind != 4 && kind != 5) {
            LogReport(2, kSource, 211, "completion kind %u has no ranked banner", kind);
            return {0, 0};
        }
        // The tables differ only for rank 1. Rank 2 with kind 4 and no mode flag gives file 229493
        // with sequence 0x36375250.
        static const uint32_t kParty[3] = {0xEED59343, 0x36375250, 0x3000A470};
        static const uint32_t kAlone[3] = {0x31E4DA33, 0x36375250, 0x3000A470};
        if (modeFlag) return {293044, kParty[rank - 1]};
        return {kind == 2 ? 175190u : 229493u, kAlone[rank - 1]};
    }
    case 0x10000152: {
        if (kind != 0 && kind != 1) {
            LogReport(2, kSource, 212, "completion kind %u has no flagged banner", kind);
            return {0, 0};
        }
        if (modeFlag) {
            // With the mode flag the bits of a and b count together: a = 2, b = 1 gives
            // 0x36375250, and a = 2, b = 0 gives 0xEFFC3528.
            const uint32_t w = a | b;
            if (w & 1) return {293044, (w & 2) ? 0x36375250u : 0xEED59343u};
            if (w & 2) return {293044, 0xEFFC3528};
        } else if (b & 3) {
            if (b & 1) return {9179, (a & 2) ? 0xCB8A2E7Fu : 0xEED59343u};
            return {9179, (a & 1) ? 0xB23844D1u : 0xEFFC3528u};
        }
        LogReport(2, kSource, 213, "completion flags %u and %u carry neither bit", a, b);
        return {0, 0};
    }
    default: return {0, 0};
    }
}

// The overlay calls its hooks without a null test, so every hook it uses must be set here and in
// any replacement table.
GmQuestCompleteHooks GmQuestCompleteDefaultHooks() {
    GmQuestCompleteHooks h{};
    h.ModeFlag = &PartyCliGetModeFlag;
    h.CompletionKind = &DefCompletionKind;
    h.MapName = &DefMapName;
    h.ModelCreate = &DefCreate;
    h.ModelClose = &DefClose;
    h.ModelPlay = &DefPlay;
    h.SequenceSeconds = &DefSeconds;
    h.ModelRender = &ModelRender;
    h.ChatLine = &DefChat;
    return h;
}

// The table is copied, and null restores the defaults. Open overlays use the new hooks at once, so
// swap them while no banner is up: a model should be closed by the set that created it.
void GmQuestCompleteSetHooks(const GmQuestCompleteHooks* hooks) {
    s_hooks = hooks ? *hooks : GmQuestCompleteDefaultHooks();
}

// A frame that is not an open overlay gives {0, 0}, the same answer as an overlay without a
// banner.
GmQuestBanner GmQuestCompleteShown(FrameId overlay) {
    for (const CQuestComplete* o : Overlays())
        if (o->m_frame == overlay) return o->Shown();
    return {0, 0};
}

intptr_t GmQuestCompleteProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CQuestComplete>(msg, wparam, lparam);
}
