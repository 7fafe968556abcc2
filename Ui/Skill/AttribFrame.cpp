// AttribFrame: see AttribFrame.h.
#include "Ui/Skill/AttribFrame.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/GmCharStat.h"
#include "Ui/Skill/AttribHooks.h"
#include "Ui/Skill/AttribSummary.h"
#include "Ui/Skill/AttribTitles.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmProgress.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/UiTip.h"

#include <algorithm>

namespace {


// Builds the character window: a doll, the name and professions, an experience panel and three
// pages for factions, titles and a summary. AttribFrameProc creates and places the children and
// rewrites the profession line when the controlled agent's professions change. The experience
// panel has its own procedure and listens for points itself. Neither procedure keeps a record per
// frame; they look children up by id and read current values from the services. What outlives a
// window is s_rememberedPage, saved while the pages are being destroyed and used when the next
// window is created.
constexpr uint32_t kMaxProfession = 10;
constexpr TextId kTextProfessions = 767, kTextXpLabel = 776, kTextXpTip = 774, kTextXpTipHigh = 775;
constexpr TextId kTextFactions = 27539, kTextTitles = 27540, kTextSummary = 61659;
constexpr uint32_t kXpKind = 0, kLevelKind = 9, kHighLevel = 19;

// The page a window opens on: the one that showed when a window was last destroyed.
uint32_t s_rememberedPage = kAttribPageFactions;

// The summary page sits in a scrolled view made when the page is first shown.
const CtlFrameDef kSummaryContent{0, &AttribSummaryPageProc, 0};

// Negative points count as 0; the level bounds and the tooltip's subtraction work on unsigned
// numbers.
uint32_t Experience() { return uint32_t(std::max(CharCliGetPoints(kXpKind), 0)); }

// ---- Experience panel -------------------------------------------------------------------------------

class XpTip final : public IUiTipSource {
public:
    void Destroy(uint32_t flags) override {
        if (flags & 1) delete this;
    }
    const wchar_t* GetText() override { return AttribXpTipText(); }
    uint32_t OnMessage(uint32_t code, intptr_t argument, intptr_t) override {
        return code == kUiCharPoints && argument == intptr_t(kXpKind) ? 1u : 0u;
    }
    void GetCodes(Array<uint32_t>* codes) override { codes->Add(kUiCharPoints); }
};

IUiTipSource* MakeXpTip(const void*) { return new XpTip(); }

// The factory ignores this block because the tip always describes the player's own experience; the
// two words are just set to 0.
struct XpTipBlock {
    UiTipSourceFactory factory;
    uint32_t unused[2];
};

void XpBar(FrameId panel) {
    const FrameId bar = FrameGetChild(panel, 0);
    if (!bar) return;
    const uint32_t xp = Experience();
    // The starting values describe a full bar of 1 out of 1, so the bar never receives
    // uninitialised numbers, whatever the two calls write.
    uint32_t low = 0, high = 0, maximum = 1, value = 1;
    CharCliGetLevelBounds(xp, &low, &high);
    GmLevelProgressValues(xp, low, high, &maximum, &value);
    CtlSend74(bar, maximum);
    CtlSend72(bar, value);
    // The label states the total experience, while the fill is worked out from the bounds of the
    // current level, so the two numbers differ on purpose.
    FrameSend(bar, 76, reinterpret_cast<intptr_t>(TextEncodeParams(kTextXpLabel, kTextParamNum1, xp, kTextParamEnd)), 0);
}

void CreateXpPanel(const FrameMsg* msg) {
    if (const FrameId bar = FrameCreate(msg->frame, 0x100, 0, &UiProgressStatusProc, 0, nullptr)) {
        FrameSetMouseFlags(bar, 1u << 17, 0);
        FrameSend(bar, 84, 4, 0);
        const XpTipBlock tip{&MakeXpTip, {0, 0}};
        FrameSetTooltip(bar, 0, &UiTipObjectProc, &tip, sizeof tip);
        FrameSetTooltipPlacement(bar, 8, 1, FramePoint{0, 0});
    }
    // The two stat children receive the addresses of these locals, which are valid only until this
    // function returns.
    const uint32_t level = kGmCharStatLevel, points = kGmCharStatAttribPoints;
    FrameCreate(msg->frame, 0, 1, &GmCharStatProc, reinterpret_cast<intptr_t>(&level), nullptr);
    FrameCreate(msg->frame, 0, 2, &GmCharStatProc, reinterpret_cast<intptr_t>(&points), nullptr);
    XpBar(msg->frame);
    FrameSubscribe(msg->frame, kUiCharPoints);
}

// ---- The window -------------------------------------------------------------------------------------

void ProfessionLine(FrameId window) {
    const FrameId line = FrameGetChild(window, kAttribFrameChildProfession);
    if (!line) return;
    // Both start at 0, which counts as no profession if the lookup writes nothing.
    uint32_t primary = 0, secondary = 0;
    AttribH().Professions(CharCliGetControlledAgent(), &primary, &secondary);
    const wchar_t* text = AttribProfessionText(primary, secondary, 0);
    FrameShow(line, text ? 1 : 0);
    if (text) CtlTextSetText(line, text);
}

void CreateWindow(const FrameMsg* msg) {
    const FrameId w = msg->frame;
    FrameCreate(w, 0x100, kAttribFrameChildXp, &AttribXpPanelProc, 0, nullptr);
    if (const FrameId doll = FrameCreate(w, 0x2100, kAttribFrameChildDoll, &GmAgentDollProc, 0, nullptr)) {
        FrameSend(doll, kGmAgentDollMsgAgent, intptr_t(CharCliGetControlledAgent()), 0);
        const GmAgentDollPreset preset{0, 1};
        FrameSend(doll, kGmAgentDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
        const GmDollInteraction interaction{0, 0, 14};
        FrameSend(doll, kGmAgentDollMsgInteraction, reinterpret_cast<intptr_t>(&interaction), 0);
    }
    if (const FrameId pages = FrameCreate(w, 0x100, kAttribFrameChildPages, &UiPageSkinProc, 0, nullptr)) {
        CtlPageAddPage(pages, TextEncode(kTextFactions), 0, kAttribPageFactions, &AttribFactionsPageProc, 0);
        CtlPageAddPage(pages, TextEncode(kTextTitles), 0, kAttribPageTitles, &AttribTitlesPageProc, 0);
        // The page's content is made only when it is first shown, after this function has
        // returned. The definition is passed by address and so has to be a static object, not a
        // local.
        CtlPageAddPage(pages, TextEncode(kTextSummary), 0x20000, kAttribPageSummary, &UiViewSkinProc,
                       reinterpret_cast<intptr_t>(&kSummaryContent));
        // Selecting comes after the three additions, because the remembered page has to exist
        // before it can be chosen.
        CtlSend77(pages, intptr_t(s_rememberedPage));
    }
    // The name comes from the server: only a valid coded text is shown.
    const wchar_t* name = CharCliGetPlayerName(MissionCliGetPlayerNumber());
    // A rejected name becomes null and the label is still created, only without text. A rejected
    // name that is empty is dropped without a log entry.
    if (name && !TextIsValid(name)) {
        if (name[0]) LogPrintfA(2, "AttribFrame: the player's name is no valid text; not shown.");
        name = nullptr;
    }
    if (const FrameId n = FrameCreate(w, 0x80100, kAttribFrameChildName, &CtlTextProc, reinterpret_cast<intptr_t>(name), nullptr))
        FrameSetTextStyle(n, 8);
    if (const FrameId p = FrameCreate(w, 0x80100, kAttribFrameChildProfession, &CtlTextProc, 0, nullptr))
        FrameSetTextStyle(p, 7);
    // The line was created without text, so it is filled once here; later changes arrive through
    // the subscription that follows.
    ProfessionLine(w);
    FrameSubscribe(w, kAvNotifyProfessions);
}

// Places the header first, then the panel and the pages below it. Heights are measured downward
// from y2, the upper edge, and each placement takes its share out of r, so the order of the calls
// decides the result.
void Layout(FrameId w, const FrameLayoutRecord* rec) {
    const float h = rec->clientHeight;
    FrameRect r{0, 0, rec->clientWidth, h};
    float d = 0;
    if (const FrameId doll = FrameGetChild(w, kAttribFrameChildDoll)) {
        FramePlaceLimits limit{9, 52.0f, 52.0f, 0, 0, 0, 0};
        FramePlace(doll, 148, &r, &limit);
        // The height the doll really received, reported back through the limits; it stays 0 when
        // there is no doll.
        d = limit.resultHeight;
    }
    FrameRectInset(4, &r, 10);
    FrameRectInset(16, &r, 8);
    if (const FrameId name = FrameGetChild(w, kAttribFrameChildName)) FramePlace(name, 276, &r, nullptr);
    FrameRectInset(16, &r, 6);
    if (const FrameId line = FrameGetChild(w, kAttribFrameChildProfession); line && FrameIsShown(line))
        FramePlace(line, 276, &r, nullptr);
    // The header is as tall as the taller of doll and texts. With h = 400 and r.y2 = 350 after the
    // texts, they used 50, so a doll of 52 decides; texts using 60 would decide instead.
    const float e = std::max(d, h - r.y2);
    // Starts again from the full client area, since the doll and the left inset had narrowed r for
    // the texts.
    r = FrameRect{0, 0, rec->clientWidth, h};
    FrameRectInset(16, &r, e);
    FrameRectInset(16, &r, 2);
    if (const FrameId xp = FrameGetChild(w, kAttribFrameChildXp)) FramePlace(xp, 304, &r, nullptr);
    FrameRectInset(16, &r, 4);
    // Placed last so that the pages get what the header and the panel leave over.
    if (const FrameId pages = FrameGetChild(w, kAttribFrameChildPages)) FramePlace(pages, 96, &r, nullptr);
}

} // namespace

intptr_t AttribXpPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: CreateXpPanel(msg); return 0;
    case kFrameMsgLayout:
        if (const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam)) {
            FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
            // Indexed by child id: bar, level, attribute points. The size query uses the same
            // three values, so they have to be changed together.
            const uint32_t flags[3] = {289, 133, 137};
            for (uint32_t id = 0; id < 3; ++id)
                if (const FrameId child = FrameGetChild(msg->frame, id)) FramePlace(child, flags[id], &r, nullptr);
        }
        return 0;
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return result;
        FrameRect r{0, 0, q->availableWidth, q->availableHeight};
        FrameSize bar{0, 0}, stats{0, 0};
        if (const FrameId child = FrameGetChild(msg->frame, 0)) {
            FrameRect rb = r;
            FramePlaceStack(child, 289, &rb, &bar, nullptr);
        }
        // The two stats share one rectangle and one running size, apart from the bar's copy, so
        // they are measured as a group of their own. A bar 20 high and stats 16 high give 36,
        // while the width asked for is the bar's alone.
        FrameRect rs = r;
        if (const FrameId child = FrameGetChild(msg->frame, 1)) FramePlaceStack(child, 133, &rs, &stats, nullptr);
        if (const FrameId child = FrameGetChild(msg->frame, 2)) FramePlaceStack(child, 137, &rs, &stats, nullptr);
        q->answer->w = bar.w;
        q->answer->h = bar.h + stats.h;
        return result;
    }
    case kUiCharPoints:
        // Only a change of experience concerns the bar; other point kinds are ignored here.
        if (uint32_t(wparam) == kXpKind) XpBar(msg->frame);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t AttribFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: CreateWindow(msg); return 0;
    // The page is read while the control announces its destruction, the last moment it can still
    // be asked. The notification then goes on to the default procedure like any other.
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            n && n->childId == kAttribFrameChildPages && n->code == kFrameNotifyDestroying)
            s_rememberedPage = CtlGet73(n->sender);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgLayout:
        if (wparam) Layout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        return 0;
    case kAvNotifyProfessions:
        // {agent, primary, secondary} in pointer-sized words.
        if (const auto* w = reinterpret_cast<const uintptr_t*>(wparam); w && uint32_t(w[0]) == CharCliGetControlledAgent())
            ProfessionLine(msg->frame);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

// Returns null when neither profession is set, a single name when there is no secondary, and a
// combined text otherwise. A number above 10 is logged and treated as 0, each on its own: 4/12
// becomes 4/0 and yields just the primary's name.
const wchar_t* AttribProfessionText(uint32_t primary, uint32_t secondary, uint32_t abbreviated) {
    if (primary > kMaxProfession || secondary > kMaxProfession) {
        LogPrintfA(2, "AttribFrame: professions %u/%u lie beyond the profession table.", primary, secondary);
        primary = primary > kMaxProfession ? 0 : primary;
        secondary = secondary > kMaxProfession ? 0 : secondary;
    }
    auto name = [abbreviated](uint32_t p) {
        return TextEncode(abbreviated ? ConstCharGetProfessionAbbrev(p) : ConstCharGetProfessionName(p));
    };
    if (!primary && !secondary) return nullptr;
    if (!secondary) return name(primary);
    return TextEncodeParams(kTextProfessions, kTextParamCoded1, name(primary), kTextParamCoded1 + 1, name(secondary),
                            kTextParamEnd);
}

const wchar_t* AttribXpTipText() {
    const uint32_t xp = Experience();
    uint32_t low = 0, high = 0;
    CharCliGetLevelBounds(xp, &low, &high);
    // The comparison is strict, so level 19 still gets the normal text and level 20 the other one.
    const TextId text = CharCliGetPoints(kLevelKind) > int32_t(kHighLevel) ? kTextXpTipHigh : kTextXpTip;
    // Experience still needed for the next level: 2500 with an upper bound of 4000 gives 1500. At
    // or beyond the bound it is 0, where a plain unsigned subtraction could wrap around.
    return TextEncodeParams(text, kTextParamNum1, high > xp ? high - xp : 0u, kTextParamEnd);
}

// While a window is open this can differ from the page on screen, because the value is updated
// only when the pages are destroyed.
uint32_t AttribFrameRememberedPage() { return s_rememberedPage; }
void AttribFrameTestResetPage() { s_rememberedPage = kAttribPageFactions; }
