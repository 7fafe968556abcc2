/*
 * Lists the skills named in loss notices, one row per skill, and shows the service's text notices
 * in a blurb that fades in and out. Damage passes each notice to the row already holding its
 * skill, else to a free, new or longest idle row, by numbered messages that GmDmgMonitorRowProc
 * answers. The tick ages a row, fades it and frees it by zeroing its skill. The blurb collects
 * lines through AddLine and agrees with its parent, by notifications 6 to 10, when it may appear;
 * timer 0 ends the showing and timer 1 the fade.
 */
#include "Ui/Skill/GmDmgMonitor.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmEffectFloater.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmTipSkill.h"
#include "Ui/Social/GmHelpGuide.h"
#include "Ui/UiApi.h"
#include "Ui/UiIcon.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSource = "GmDmgMonitor";
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2184;
constexpr Color32 kRowText = 0xFFFF8080u; // red 255, green 128, blue 128

// The agent view's loss notice, read as it is sent.
using DamageRecord = AvDamageNotice;
// GmDmgMonitorProc casts the notice's parameter straight to DamageRecord, so the message it
// subscribes to must be the one that carries AvDamageNotice.
static_assert(kGmDmgNotice == kAvNotifyDamage);

// State of one row, owned by its frame from attach to detach. A skill of 0 marks the row as free
// for Damage to reuse; the other fields may then still hold old values.
struct Row {
    FrameId frame = 0;
    // Time since the last SetRow, summed from the ticks. It decides both when the fade starts and
    // which row Damage replaces when the list is full.
    float idle = 0;
    uint32_t hits = 1;
    HFrameImageList list = HFrameImageList::None;
    uint32_t cell = 0;
    uint32_t total = 0, skill = 0;
    bool fading = false;
};

// Gives 1 when bit 0x10 of the health status is set. Observing, or having no controlled agent,
// counts as not dead, so rows go on fading; the zeroed report gives the same answer if nothing
// fills it.
uint32_t BoundDead() {
    if (MissionCliIsObserving()) return 0;
    const uint32_t agent = CharCliGetControlledAgent();
    if (!agent) return 0;
    AvCharBarReport r{};
    AgentViewGetHealth(agent, &r);
    return (r.status & 0x10) ? 1 : 0;
}
// The test RowTick asks before fading. It is a pointer so that GmDmgMonitorTestSetDeadTest can
// replace it; passing null there restores BoundDead.
uint32_t (*s_dead)() = &BoundDead;

// Reads the record kept in the frame's instance word. It is null before attach has stored one and
// after detach has zeroed the word, so callers test it first.
template <class T>
T* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

// Room for the 32-unit icon plus half a line of text: a font height of 16 gives 40. The row's size
// answer, the room test in Damage and the trimming in MonitorLayout all use this one formula and
// must stay in step.
float RowHeight(FrameId frame) { return FrameGetFontHeight(frame) / 2 + 32; }

// Chooses the mirrored layout when the parent's x1 plus the row's width passes three quarters of
// the screen. On a screen 1600 wide the limit is 1200: x1 = 1050 with a row of 200 gives 1250 and
// mirrors, x1 = 900 gives 1100 and does not.
bool RightSide(const Row& r) {
    const FrameRect parent = FrameGetFrameRect(FrameGetParent(r.frame));
    FrameSize size{};
    FrameGetGeometry(r.frame, nullptr, &size, nullptr, nullptr);
    return parent.x1 + size.w > FrameGetScreenSize().w * 0.75f;
}

// ---- Rows ----------------------------------------------------------------------------------------

void CountText(const Row& r) {
    // Writes the hit count only. Whether it is visible is decided elsewhere: message 73 shows it
    // from the second hit on and message 70 hides it.
    if (const FrameId t = FrameGetChild(r.frame, 2))
        CtlTextSetText(t, TextEncodeParams(kGmDmgCountText, kTextParamNum1, r.hits, kTextParamEnd));
}

// Replaces child 0 with a new floater so that the pop animation starts over on each hit. It reads
// r.skill, so SetRow must store the skill first, and the new frame has no rectangle until the next
// layout.
void PopIcon(Row& r) {
    if (const FrameId old = FrameGetChild(r.frame, 0)) FrameDestroy(old);
    UiIconSetSkill(r.list, r.cell, r.skill, 0);
    float size[2] = {0, 0}, origin[2] = {0, 0};
    const HGrMaterial material = FrameImageListGetCellTexture(r.list, r.cell, size, origin);
    const float quad[4] = {0, 0, 1, 1};
    const HGrModel model = GmCtlSkImageCreateQuadModel(quad, material, origin, size);
    // The material and, further down, the model are closed once the next object has been built
    // from them, so this function keeps no handle of its own.
    GrMaterialClose(material);
    // The key arrays are static because the create record passes pointers to them; they stay valid
    // after this function returns.
    static const GmFloaterKey kOpacity[] = {{0, kGmFloaterHold, 1.0f}};
    static const GmFloaterVecKey kPosition[] = {
        {0.0f, kGmFloaterCubic, 16, 16},  {0.05f, kGmFloaterCubic, 16, 16}, {0.10f, kGmFloaterCubic, 16, 16},
        {0.15f, kGmFloaterCubic, 16, 16}, {0.20f, kGmFloaterCubic, 16, 16}, {0.25f, kGmFloaterCubic, 16, 16},
        {0.30f, kGmFloaterCubic, 16, 16}, {0.35f, kGmFloaterCubic, 16, 16}, {0.40f, kGmFloaterCubic, 16, 16},
        {0.45f, kGmFloaterCubic, 16, 16}};
    // The icon starts at size 8, overshoots to 48 at 0.05 and settles at 32 at 0.10, the size
    // RowLayout gives it. The position keys hold it at 16, 16, the middle of that square.
    static const GmFloaterKey kScale[] = {{0, kGmFloaterHold, 8}, {0.05f, kGmFloaterCubic, 48}, {0.10f, kGmFloaterCubic, 32}};
    // The number after each key pointer is the length of that array: 1, 10 and 3. Change it
    // together with the keys.
    const GmEffectFloaterCreate c{model, 0, 0, 1, 1, 1, 1, kOpacity, 1, kPosition, 10, kScale, 3};
    const FrameId icon = FrameCreate(r.frame, 256, 0, &GmEffectFloaterProc, reinterpret_cast<intptr_t>(&c), nullptr);
    GrModelClose(model);
    const GmTipSkillData tip{r.skill, 0, kGmTipSkillModeRange, 0, 0};
    FrameSetTooltip(icon, 0, &GmTipSkillProc, &tip, sizeof tip);
    if (RightSide(r)) FrameSetTooltipPlacement(icon, 10, 12, FramePoint{0, 0});
    else FrameSetTooltipPlacement(icon, 12, 10, FramePoint{0, 0});
    FrameSetMouseFlags(icon, 16, 0xFFFFFFFFu);
}

// Puts a skill and its total on the row and makes it fresh again. It leaves hits alone, so the
// caller sends 70 before it to start a new count or 73 after it to add a hit. The total is stored
// for reading back and is not drawn.
void SetRow(Row& r, uint32_t total, uint32_t skill) {
    // Fading from 1 to 1 brings the row back to full opacity even when RowTick has already begun
    // to fade it out.
    FrameFadeAlpha(r.frame, kFrameFadeStartNow, 1.0f, 1.0f, 0.25f);
    r.fading = false;
    r.idle = 0;
    r.total = total;
    r.skill = skill;
    PopIcon(r);
    if (const FrameId name = FrameGetChild(r.frame, 1)) {
        // Named as the skill bar and the skill cards name it (the skill texts' row).
        const ConstSkillRow* row = GmSkRow(skill);
        if (row) CtlTextSetText(name, TextEncode(row->name));
    }
    CountText(r);
    // Needed because PopIcon made a new icon frame and the name may have a new width.
    FrameInvalidateLayout(r.frame);
}

// Places icon, count and name from the outer edge inwards, mirrored when RightSide says so. With
// font height 16 and a row 200 by 40, unmirrored, the icon takes x 0 to 32, the count starts at 40
// and the name at 56.
void RowLayout(const Row& r, const FrameLayoutRecord* l) {
    if (!l || l->clientWidth <= 0 || l->clientHeight <= 0) return;
    const float fh = FrameGetFontHeight(r.frame);
    const bool right = RightSide(r);
    float x1 = 0, x2 = l->clientWidth;
    const float top = l->clientHeight - fh / 2;
    if (const FrameId icon = FrameGetChild(r.frame, 0))
        FrameSetRect(icon, FramePoint{right ? x2 - 32 : x1, top - 32}, FrameSize{32, 32});
    if (right) x2 -= fh / 2 + 32;
    else x1 += fh / 2 + 32;
    if (const FrameId count = FrameGetChild(r.frame, 2)) {
        const FrameSize s = FrameCalcSize(count, FrameSize{25, 0});
        FrameSetRect(count, FramePoint{right ? x2 - s.w : x1, top - s.h}, s);
    }
    // The count's column is one font height wide whatever its text measures, and it is kept even
    // while the count is hidden, so the name does not shift on the second hit.
    if (right) x2 -= fh;
    else x1 += fh;
    if (const FrameId name = FrameGetChild(r.frame, 1)) {
        // A name with less than 100 units left is hidden rather than squeezed. At font height 16
        // the columns before it take 56, so a row of 200 leaves 144 and shows it, while one of 150
        // leaves 94 and does not.
        const bool room = x2 - x1 >= 100;
        FrameShow(name, room ? 1 : 0);
        if (room) {
            const FrameSize s = FrameCalcSize(name, FrameSize{x2 - x1, 0});
            FrameSetRect(name, FramePoint{right ? x2 - s.w : x1, top - s.h}, FrameSize{std::min(s.w, x2 - x1), s.h});
        }
    }
    if (right) FrameSetTooltipPlacement(r.frame, 12, 12, FramePoint{-32, 0});
    else FrameSetTooltipPlacement(r.frame, 10, 10, FramePoint{32, 0});
}

// Ages the row and runs its fade in two stages: the start of the fade, then the release once the
// row is nearly invisible.
void RowTick(Row& r, float t) {
    r.idle += t;
    // Idle time still grows while dead, but no fade starts and no row is released, so the list
    // stays readable. Rows past the limit begin to fade on the first tick after the test turns 0.
    if (s_dead()) return;
    const FrameId icon = FrameGetChild(r.frame, 0);
    // Resting the mouse on the icon holds back the start of a fade and the release of the row; it
    // does not stop a fade already running.
    if (icon && FrameGetMouseOver() == icon) return;
    if (r.idle > kGmDmgFadeAfter && !r.fading && r.skill) {
        r.fading = true;
        FrameFadeAlpha(r.frame, 0, FrameGetAlpha(r.frame), 0.0f, 0.25f);
    }
    // Only here does the row become free. Until then a new hit of the same skill still finds it,
    // adds to its total and brings it back.
    if (r.fading && FrameGetAlpha(r.frame) < 0.05f) {
        r.skill = 0;
        r.fading = false;
    }
}

FrameId Text(FrameId row, uint32_t id, uint32_t style) {
    const FrameId t = FrameCreate(row, style, id, &CtlTextProc, 0, nullptr);
    FrameSetTextStyle(t, 7);
    FrameSend(t, 74, reinterpret_cast<intptr_t>(&kRowText), 0);
    FrameSend(t, 75, 16, 0);
    FrameSetMouseFlags(t, 0, 0xFFFFFFFFu);
    return t;
}

// ---- Monitor ----------------------------------------------------------------------------------

FrameId RowList(FrameId monitor) { return FrameGetChild(monitor, 0); }

// Routes one loss notice to a row. A notice without a skill is dropped, since 0 is the mark of a
// free row.
void Damage(DamageMonitorState& m, const DamageRecord* d) {
    if (!d || d->skill == 0) return;
    GmHelpGuideAddRecent(d->skill);
    const FrameId list = RowList(m.frame);
    if (!list) return;
    FrameId free = 0;
    uint32_t rows = 0;
    for (FrameId r = FrameGetFirstChild(list); r; r = FrameGetNextChild(r), ++rows) {
        DamageMonitorRowInfo info = GmDmgMonitorRowRead(r);
        if (info.skill == d->skill) {
            // The row keeps the running total, so the sum is made here: 120 on the row and 30 in
            // the notice send 150. Message 74 comes first and redraws with the old count, then 73
            // raises the count and shows it.
            const uint32_t set[2] = {info.total + d->points, d->skill};
            FrameSend(r, 74, reinterpret_cast<intptr_t>(set), 0);
            FrameSend(r, 73, 0, 0);
            return;
        }
        // Remembers the first free row but keeps searching, as a later row may already hold the
        // skill.
        if (!free && info.skill == 0) free = r;
    }
    const uint32_t set[2] = {d->points, d->skill};
    // A row is added only if it fits whole. With height 100 and rows of 40, a second row needs 80
    // and is created; a third needs 120, so an existing row is taken over instead.
    if (!free && m.height >= RowHeight(m.frame) * float(rows + 1)) {
        // The row reads the notice through this pointer while it attaches, which spares a separate
        // message 74. The counter gives each row its own child id, by which MonitorLayout removes
        // it.
        const CtlFrameListRowDef def{0, m.rowCounter++, &GmDmgMonitorRowProc, reinterpret_cast<intptr_t>(d)};
        FrameSend(list, 71, reinterpret_cast<intptr_t>(&def), 0);
        return;
    }
    if (!free) {
        // Starting below zero lets a row with idle 0 qualify; on a tie the earlier row in the list
        // wins.
        float longest = -1;
        for (FrameId r = FrameGetFirstChild(list); r; r = FrameGetNextChild(r)) {
            const float idle = GmDmgMonitorRowRead(r).idle;
            if (idle > longest) {
                longest = idle;
                free = r;
            }
        }
    }
    // Nothing to take over: the list is empty and the height too small for one row, as before the
    // first layout, when the stored height is not yet set. The notice then appears in no row.
    if (!free) return;
    // Message 70 must precede 74: it resets the count to 1, which SetRow then writes, and hides
    // the previous skill's count.
    FrameSend(free, 70, 0, 0);
    FrameSend(free, 74, reinterpret_cast<intptr_t>(set), 0);
}

// Stores the size that Damage tests for room, stretches the list over the window and removes
// surplus rows from the end.
void MonitorLayout(DamageMonitorState& m, const FrameLayoutRecord* l) {
    if (!l || l->clientWidth <= 0 || l->clientHeight <= 0) return;
    m.width = l->clientWidth;
    m.height = l->clientHeight;
    const FrameId list = RowList(m.frame);
    if (!list) return;
    FrameSetRect(list, FramePoint{0, 0}, FrameSize{m.width, m.height});
    const uint32_t k = uint32_t(std::floor(m.height / RowHeight(m.frame)));
    // Rows are collected before any is removed, so the walk over siblings does not run through a
    // list that is changing.
    std::vector<FrameId> rows;
    for (FrameId r = FrameGetFirstChild(list); r; r = FrameGetNextChild(r)) rows.push_back(r);
    // Trims to one row more than fits whole: height 100 with rows of 40 gives k = 2 and leaves up
    // to three rows.
    while (rows.size() > size_t(k) + 1) {
        FrameSend(list, 72, intptr_t(FrameGetChildId(rows.back())), 0);
        rows.pop_back();
    }
}

// ---- Blurb ------------------------------------------------------------------------------------------

struct Blurb {
    FrameId frame;
    uint32_t flags; // 1 clear before the next line, 2 play the arrival sound when shown
};
constexpr uint32_t kBlurbClear = 1, kBlurbSound = 2;
constexpr Color32 kHeaderColour = 0xFFFFEAB8u; // red 255, green 234, blue 184

// One notice line: text as child 0 and an optional bullet as child 1. Layout and size query must
// apply the same shown-bullet test, or the text is measured for one width and placed in another.
intptr_t BlurbRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 2, 0, 2};
        return 1;
    case 70:
        if (const FrameId bullet = FrameGetChild(msg->frame, 1)) FrameShow(bullet, wparam ? 1 : 0);
        return 0;
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!l) return 0;
        float x = 0;
        const FrameId bullet = FrameGetChild(msg->frame, 1);
        if (bullet && FrameIsShown(bullet)) {
            const FrameSize s = FrameCalcSize(bullet, FrameSize{0, 0});
            FrameSetRect(bullet, FramePoint{0, l->clientHeight - s.h}, s);
            x = s.w;
        }
        if (const FrameId text = FrameGetChild(msg->frame, 0))
            FrameSetRect(text, FramePoint{x, 0}, FrameSize{std::max(l->clientWidth - x, 0.0f), l->clientHeight});
        return 0;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        float x = 0, h = 0;
        const FrameId bullet = FrameGetChild(msg->frame, 1);
        if (bullet && FrameIsShown(bullet)) {
            const FrameSize s = FrameCalcSize(bullet, FrameSize{0, 0});
            x = s.w;
            h = s.h;
        }
        // The text is measured in the width left beside the bullet, never less than 1: with 10
        // available and a bullet of 12 it is asked for 1, not -2. The row is then as tall as the
        // taller of the two.
        FrameSize t{0, 0};
        if (const FrameId text = FrameGetChild(msg->frame, 0))
            t = FrameCalcSize(text, FrameSize{std::max(q->availableWidth - x, 1.0f), 0});
        *q->answer = FrameSize{x + t.w, std::max(h, t.h)};
        return 1;
    }
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

// Appends one notice. The line's flags are a different set from Blurb::flags: here 1 means a
// header without a bullet and 2 means empty the list first.
void AddLine(Blurb& b, const wchar_t* text, uint32_t flags) {
    const FrameId list = FrameGetChild(b.frame, 0);
    if (!list) return;
    // A clear asked for by kUiCharNoticesEmptied is carried out only now, so the old lines stay in
    // place while the blurb fades out.
    if ((b.flags & kBlurbClear) || (flags & 2)) {
        b.flags &= ~kBlurbClear;
        FrameSend(list, 70, 0, 0);
    }
    // Must be read after the clearing above, so that the first line of a fresh list arms the
    // arrival sound.
    const bool wasEmpty = FrameGetFirstChild(list) == 0;
    if (wasEmpty) b.flags |= kBlurbSound;
    const CtlFrameListRowDef def{0, 0, &BlurbRowProc, 0};
    uint32_t row = 0;
    FrameSend(list, 71, reinterpret_cast<intptr_t>(&def), reinterpret_cast<intptr_t>(&row));
    if (!row) return;
    const FrameId t = FrameCreate(row, 512, 0, &CtlTextMlProc, 0, nullptr);
    // A text that fails the check is logged and its row stays, without text; the notice still
    // counts as a line.
    if (text && *text && TextIsValid(text)) CtlTextMlSetText(t, text);
    else if (text && *text) LogPrintfA(LogProblem, "GmBlurb: a notice line is not a coded text; shown empty\n");
    if (flags & 1) {
        FrameSetTextStyle(t, 8);
        FrameSend(t, 74, reinterpret_cast<intptr_t>(&kHeaderColour), 0);
    } else {
        FrameSetTextStyle(t, 7);
        const FrameId bullet = FrameCreate(row, 768, 1, &UiBulletProc, 0, nullptr);
        FrameSend(bullet, 74, 0, 0);
    }
    // A single line shows no bullet; the first line gets its bullet back once a second one joins
    // it. This runs after the bullet is made because the new row may itself be the first.
    if (const FrameId first = FrameGetFirstChild(list)) FrameSend(first, 70, wasEmpty ? 0 : 1, 0);
    FrameInvalidateSize(b.frame);
}

// Fades in and starts the display time. Both timers are stopped first, or one left from an earlier
// showing could end this one early or report a finished fade to the parent.
void Show(Blurb& b) {
    FrameKillTimer(b.frame, 0);
    FrameKillTimer(b.frame, 1);
    FrameFadeAlpha(b.frame, kFrameFadeStartNow, 0.0f, 1.0f, 1.0f);
    FrameSetTimer(b.frame, 0, kGmBlurbShowSeconds);
    // Clearing the flag makes the sound play once per arming, not on each showing.
    if (b.flags & kBlurbSound) {
        b.flags &= ~kBlurbSound;
        UiSoundPlay(UiFileName(kGmBlurbArrivalSound), false);
    }
    FrameActivate(b.frame);
}

// Fades out. With notify the parent hears 7 at the start and 8 from timer 1 at the end; message 71
// passes false, so its sender gets neither.
void FadeOut(Blurb& b, bool notify) {
    FrameKillTimer(b.frame, 0);
    FrameKillTimer(b.frame, 1);
    FrameFadeAlpha(b.frame, kFrameFadeStartNow, 1.0f, 0.0f, 1.0f);
    if (!notify) return;
    // Matches the fade's length of 1.0; change both together, or notification 8 no longer falls at
    // the end of the fade.
    FrameSetTimer(b.frame, 1, 1.0f);
    FrameNotify(b.frame, 7, 0, 0);
}

// Hides the blurb at once, without a fade, and tells the parent with 6, the same notification
// attach sends when there are no lines.
void Transparent(Blurb& b) {
    FrameKillTimer(b.frame, 0);
    FrameKillTimer(b.frame, 1);
    FrameSetAlpha(b.frame, 0.0f);
    FrameNotify(b.frame, 6, 0, 0);
}

} // namespace

void GmDmgMonitorTestSetDeadTest(uint32_t (*dead)()) { s_dead = dead ? dead : &BoundDead; }

// Writes at most max rows but returns the full number: five rows with max 3 fill three entries and
// return 5, so a caller must not index by the result alone.
uint32_t GmDmgMonitorRows(FrameId monitor, FrameId* rows, uint32_t max) {
    uint32_t n = 0;
    const FrameId list = monitor ? RowList(monitor) : 0;
    for (FrameId r = list ? FrameGetFirstChild(list) : 0; r; r = FrameGetNextChild(r)) {
        if (n < max) rows[n] = r;
        ++n;
    }
    return n;
}

// Asks the row for a copy of its values. A null frame or one with another procedure gives all
// zeros, which Damage reads as a free row.
DamageMonitorRowInfo GmDmgMonitorRowRead(FrameId row) {
    DamageMonitorRowInfo out{};
    if (row && FrameHasProc(row, &GmDmgMonitorRowProc)) FrameSend(row, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

intptr_t GmDmgMonitorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 10);
        *msg->instance = reinterpret_cast<uintptr_t>(new DamageMonitorState{msg->frame, 1, 0, 0});
        FrameSubscribe(msg->frame, kGmDmgNotice);
        const FrameId list = FrameCreate(msg->frame, 0, 0, &CtlFrameListProc, 0, nullptr);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        FrameSetMouseFlags(list, 0, 0xFFFFFFFFu);
        return 0;
    }
    auto* m = Of<DamageMonitorState>(msg);
    if (msg->code == kFrameMsgDetach) {
        delete m;
        *msg->instance = 0;
        return 0;
    }
    if (!m) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgLayout: MonitorLayout(*m, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const FrameId list = RowList(msg->frame);
        if (!q || !q->answer || !list) return 0;
        const FrameSize s = FrameCalcSize(list, FrameSize{q->availableWidth, q->availableHeight});
        // An empty list measures 0 by 0; the query is then left unanswered instead of asking for
        // no space.
        if (s.w == 0 && s.h == 0) return 0;
        *q->answer = s;
        return 1;
    }
    case kGmDmgNotice: Damage(*m, reinterpret_cast<const DamageRecord*>(wparam)); return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t GmDmgMonitorRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 20);
        auto* r = new Row;
        r->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(r);
        // The image cell and both texts must exist before SetRow at the end of attach, which draws
        // into the cell and fills the texts.
        r->list = UiIconImageListCreate(10, 0);
        r->cell = FrameImageListAllocCell(r->list);
        Text(msg->frame, 1, 256);
        FrameShow(Text(msg->frame, 2, 0x8101), 0);
        FrameSubscribe(msg->frame, kFrameMsgTimeTick);
        // The parameter points to a word that holds the creation value, here the address of the
        // notice Damage is handling. Without one the row starts with skill 0, that is, free.
        const auto* word = reinterpret_cast<const intptr_t*>(wparam);
        if (const auto* d = word ? reinterpret_cast<const DamageRecord*>(*word) : nullptr) SetRow(*r, d->points, d->skill);
        return 0;
    }
    auto* r = Of<Row>(msg);
    if (msg->code == kFrameMsgDetach) {
        // The image list is the row's own and is closed before the record that holds its handle is
        // deleted.
        if (r && r->list != HFrameImageList::None) FrameImageListClose(r->list);
        delete r;
        *msg->instance = 0;
        return 0;
    }
    if (!r) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case 70:
        r->hits = 1;
        if (const FrameId t = FrameGetChild(msg->frame, 2)) FrameShow(t, 0);
        return 0;
    case 71:
        if (lparam) *reinterpret_cast<float*>(lparam) = r->idle;
        return 0;
    case 72:
        if (lparam) {
            // Writes two words, total then skill, so the caller's buffer must hold both.
            auto* out = reinterpret_cast<uint32_t*>(lparam);
            out[0] = r->total;
            out[1] = r->skill;
        }
        return 0;
    case 73:
        // Counts a further hit on the same skill. The count is laid out again because its text may
        // have become wider.
        ++r->hits;
        CountText(*r);
        if (const FrameId t = FrameGetChild(msg->frame, 2)) FrameShow(t, 1);
        FrameInvalidateLayout(msg->frame);
        return 0;
    case 74:
        if (const auto* w = reinterpret_cast<const uint32_t*>(wparam)) SetRow(*r, w[0], w[1]);
        return 0;
    case kFrameMsgChildNotify:
        // The icon's pop has run out: it stays at its last key.
        return 0;
    case kFrameMsgTimeTick: RowTick(*r, wparam ? reinterpret_cast<const float*>(wparam)[0] : 0.0f); return 0;
    case kFrameMsgLayout: RowLayout(*r, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = FrameSize{q->availableWidth, RowHeight(msg->frame)};
            return 1;
        }
        return 0;
    case kMsgRead:
        if (wparam) *reinterpret_cast<DamageMonitorRowInfo*>(wparam) = DamageMonitorRowInfo{r->total, r->skill, r->hits, r->idle};
        return 1;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t GmBlurbProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 30);
        auto* b = new Blurb{msg->frame, 0};
        *msg->instance = reinterpret_cast<uintptr_t>(b);
        // The list must be created before the stored notices are read, since AddLine drops a line
        // when child 0 is missing.
        const FrameId list = FrameCreate(msg->frame, 0x4280, 0, &CtlFrameListProc, 0, nullptr);
        FrameSetMouseFlags(list, 0, 0xFFFFFFFFu);
        FramePushProc(msg->frame, &UiCtlTipProc, 0);
        FrameSubscribe(msg->frame, kUiCharNoticeAdded);
        FrameSubscribe(msg->frame, kUiCharNoticesEmptied);
        uint32_t cursor = 0, lines = 0;
        CharCliNoticeInfo line{};
        // Notices that arrived before this window existed are taken in here; later ones come
        // through kUiCharNoticeAdded.
        while (CharCliEnumNotices(&cursor, &line)) {
            AddLine(*b, line.text, line.value);
            ++lines;
        }
        if (!lines) FrameNotify(msg->frame, 6, 0, 0);
        // Even with lines the blurb starts invisible; it appears when the parent sends 70 or
        // grants a new notice.
        FrameSetAlpha(msg->frame, 0.0f);
        return 0;
    }
    auto* b = Of<Blurb>(msg);
    if (msg->code == kFrameMsgDetach) {
        delete b;
        *msg->instance = 0;
        return 0;
    }
    if (!b) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case 70: Show(*b); return 0;
    case 71: FadeOut(*b, false); return 0;
    case kUiCharNoticeAdded: {
        // The record has the shape of the service's notice read-back: {text, value}.
        const auto* n = reinterpret_cast<const CharCliNoticeInfo*>(wparam);
        if (!n) return 0;
        // The line is added whether or not the blurb may show now, so a refusal delays the notice
        // but does not lose it.
        AddLine(*b, n->text, n->value);
        uint32_t answer = 0;
        FrameNotify(msg->frame, 10, 0, reinterpret_cast<intptr_t>(&answer)); // the queue answers through lparam
        if (answer) {
            Show(*b);
        } else {
            // Refused for now: the sound is armed even if the list already had lines, so it plays
            // at the later showing, and 9 tells the parent that the blurb is waiting.
            b->flags |= kBlurbSound;
            FrameNotify(msg->frame, 9, 0, 0);
        }
        return 0;
    }
    case kUiCharNoticesEmptied:
        // Only marks the lines for removal; AddLine empties the list when the next notice comes.
        b->flags |= kBlurbClear;
        FadeOut(*b, true);
        return 0;
    case kFrameMsgTimer: {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
        if (!t) return 0;
        if (t->id == 0) FadeOut(*b, true);
        else if (t->id == 1) FrameNotify(msg->frame, 8, 0, 0);
        return 0;
    }
    case kFrameMsgCloseQuery:
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = 1;
        Transparent(*b);
        return 1;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (m && m->button == 0 && (m->modifiers & 1)) Transparent(*b);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const FrameId list = FrameGetChild(msg->frame, 0);
        // The width is capped at 500, and 500 is also used when none is given: 800 becomes 500,
        // 300 stays 300 and 0 becomes 500. The height follows from the list's wrapped lines.
        if (!q || !q->answer || !list) return 0;
        *q->answer = FrameCalcSize(list, FrameSize{std::min(q->availableWidth > 0 ? q->availableWidth : 500.0f, 500.0f), 0});
        return 1;
    }
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam))
            if (const FrameId list = FrameGetChild(msg->frame, 0))
                FrameSetRect(list, FramePoint{0, 0}, FrameSize{l->clientWidth, l->clientHeight});
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
