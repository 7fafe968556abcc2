// ScoreBox: see ScoreBox.h.
#include "Ui/Party/ScoreBox.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Const/ConstItem.h"
#include "Const/ConstKey.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"

#include <algorithm>
#include <cwchar>

namespace {

// Shows the match's scores as a list of up to six boxes and keeps each box in step with the
// mission service. The list procedure turns a score notice into either a new child box or message
// 70 to the existing one, and a removal notice destroys the child with that slot id. A box takes
// everything it shows from the notice in Update, which creates, changes or destroys its child
// controls; layout and size queries then work only from the children that exist. The icon sheet
// and the highlight procedure are shared by the boxes, and the sheet is opened before the first
// box and closed after the last.
const char kSource[] = "ScoreBox";
constexpr uint32_t kTimer = 0;
constexpr float kTimerPeriod = 0.5f;
constexpr float kGap = 4.0f;
constexpr uint32_t kTextOption = 8;
constexpr uint32_t kCtlTextColour = 74, kCtlTextEffects = 75, kCtlImgImageMsg = 72;

FrameProc s_highlight = nullptr;
HFrameImageList s_icons = HFrameImageList::None;

intptr_t HighlightStandInProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}

bool Empty(const wchar_t* text) { return !text || !text[0]; }

// Returns the existing child or creates it, so Update can call it for each notice without making
// duplicates. The effects option is sent only on creation. The result can be 0 when creation
// fails, which is why callers test it.
FrameId EnsureText(FrameId parent, uint32_t id, uint32_t style, const wchar_t* name) {
    if (const FrameId f = FrameGetChild(parent, id)) return f;
    const FrameId f = FrameCreate(parent, style, id, &CtlTextProc, 0, name);
    if (f) FrameSend(f, kCtlTextEffects, kTextOption, 0);
    return f;
}

// ---- The list ------------------------------------------------------------------------------------

class CScoreBoxListFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        FrameSubscribe(m_frame, kUiMissionScore);
        FrameSubscribe(m_frame, kUiMissionScoreRemoved);
    }

    void OnRectChanged(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(argument);
        if (!r) return;
        // The rectangle is in the parent's coordinates, so its centre is mapped to the root (frame
        // 0) before it is compared with the screen size.
        const FramePoint centre = FrameMapPoint(FrameGetParent(m_frame), FramePoint{r->x + r->width / 2, r->y + r->height / 2}, 0);
        const uint32_t flags = ScoreBoxListFlags(centre, FrameSize{r->width, r->height}, FrameGetScreenSize());
        // Moving the list matters to the boxes only when it crosses a screen middle or changes
        // between wide and tall, so other moves cost no new layout.
        if (flags == m_flags) return;
        m_flags = flags;
        FrameInvalidateLayout(m_frame);
    }

    void OnLayout(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!r) return;
        for (uint32_t slot = 0; slot < kScoreBoxSlots; ++slot) {
            // The child id is the slot number, so gaps are normal: an empty slot is skipped and
            // the others keep their places.
            const FrameId box = FrameGetChild(m_frame, slot);
            if (!box) continue;
            const FramePoint at = ScoreBoxSlotOrigin(slot, m_flags, r->clientWidth, r->clientHeight);
            const FrameSize asked = FrameCalcSize(box, FrameSize{kScoreBoxSlotWidth, kScoreBoxSlotHeight});
            // The origin is the cell's lower-left corner, so a box asking for less than 100 units
            // sits at the bottom of its cell; one asking for more is cut to 100 to stay off its
            // neighbours.
            FrameSetRect(box, at, FrameSize{kScoreBoxSlotWidth, std::min(asked.h, kScoreBoxSlotHeight)});
        }
    }

    // The two answers are the exact extents of the offsets in ScoreBoxSlotOrigin. Wide: from -233
    // to 83 + 150 is 466, and two lines of 100 with a gap of 8 are 208. Tall: two columns of 150
    // with the gap are 308, and from -158 to 58 + 100 is 316. Change them together with those
    // tables.
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        *q->answer = q->availableHeight > q->availableWidth ? FrameSize{308, 316} : FrameSize{466, 208};
    }

    void Score(const MsnScoreNotice* notice) {
        if (!notice) return;
        // The slot comes from the server and becomes a child id; OnLayout visits only ids below
        // kScoreBoxSlots, so a box beyond them would never be placed.
        if (notice->index >= kScoreBoxSlots) {
            LogPrintfA(LogProblem, "ScoreBox: score box slot %u is beyond the %u slots; dropped\n", notice->index, kScoreBoxSlots);
            return;
        }
        // An existing box gets the notice as message 70 and may highlight its label; a new one
        // gets it as its creation parameter and starts without a highlight.
        if (const FrameId box = FrameGetChild(m_frame, notice->index))
            FrameSend(box, 70, reinterpret_cast<intptr_t>(notice), 0);
        else
            FrameCreate(m_frame, 0x100, notice->index, &ScoreBoxProc, reinterpret_cast<intptr_t>(notice), nullptr);
        // Needed in both cases: a new box has no rectangle yet, and a changed one may ask for
        // another height.
        FrameInvalidateLayout(m_frame);
    }

    void Removed(const uint32_t* slot) {
        if (!slot) return;
        if (*slot >= kScoreBoxSlots) {
            LogPrintfA(LogProblem, "ScoreBox: score box slot %u is beyond the %u slots; ignored\n", *slot, kScoreBoxSlots);
            return;
        }
        // A slot that holds no box is ignored here, so a repeated removal does no harm. The
        // remaining boxes do not move up.
        ScoreDestroyChild(m_frame, *slot);
    }

    uint32_t m_flags = 0;
};

// ---- A box ---------------------------------------------------------------------------------------

class CScoreBoxFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        // The argument points to the creation parameter, which is itself the notice pointer, hence
        // the two steps. A box created without a notice stays empty until message 70 arrives.
        const auto* notice = argument ? reinterpret_cast<const MsnScoreNotice*>(*reinterpret_cast<const intptr_t*>(argument))
                                      : nullptr;
        if (!notice) return;
        // Set before Update, because Update may start the timer and ShowTimer asks for the time of
        // m_slot.
        m_slot = notice->index;
        Update(notice->desc, false);
    }

    void OnTimer(intptr_t) override { ShowTimer(false); }

    void OnLayout(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!r) return;
        const float w = r->clientWidth;
        float top = r->clientHeight;
        if (const FrameId extra = FrameGetChild(m_frame, kScoreBoxChildExtra)) {
            const FrameSize s = ScoreChildSize(extra, w);
            top -= s.h;
            FrameSetRect(extra, FramePoint{0, top}, FrameSize{w, s.h});
            top -= kGap;
        }
        const FrameId label = FrameGetChild(m_frame, kScoreBoxChildLabel);
        const FrameId timer = FrameGetChild(m_frame, kScoreBoxChildTimer);
        const FrameId icon = FrameGetChild(m_frame, kScoreBoxChildIcon);
        // With the tooltip layer on, a group of icon and text moves left by half an icon, 26
        // units; the group starting at x 29 then starts at 3. An icon alone stays centred.
        const float shift = m_tipLevel ? kScoreBoxIconSize / 2 : 0.0f;
        // The clamp keeps a box narrower than the icon from measuring its text at a negative
        // width.
        const float textWidth = icon ? std::max(0.0f, w - kScoreBoxIconSize) : w;
        // Missing children measure 0 x 0, so the sums below need no separate cases for them.
        const FrameSize ls = ScoreChildSize(label, textWidth), ts = ScoreChildSize(timer, textWidth);
        const float tw = std::max(ls.w, ts.w), th = ls.h + ts.h;
        const float row = std::max(icon ? kScoreBoxIconSize : 0.0f, th);
        const float bottom = top - row;
        const float groupWidth = tw + (icon ? kScoreBoxIconSize : 0.0f);
        float x = (w - groupWidth) / 2 - (icon && (label || timer) ? shift : 0.0f);
        if (icon) {
            FrameSetRect(icon, FramePoint{x, bottom + (row - kScoreBoxIconSize) / 2},
                         FrameSize{kScoreBoxIconSize, kScoreBoxIconSize});
            x += kScoreBoxIconSize;
        }
        // The top of the text block, centred in the row: with the row at 30 to 82 and 14 units of
        // text, (52 + 14) / 2 above 30 is 63.
        float y = bottom + (row + th) / 2;
        if (label) {
            y -= ls.h;
            FrameSetRect(label, FramePoint{x, y}, FrameSize{tw, ls.h});
            // The highlight takes the label's exact rectangle and so follows it through every
            // later layout.
            if (const FrameId h = FrameGetChild(m_frame, kScoreBoxChildHighlight))
                FrameSetRect(h, FramePoint{x, y}, FrameSize{tw, ls.h});
        }
        if (timer) {
            y -= ts.h;
            FrameSetRect(timer, FramePoint{x, y}, FrameSize{tw, ts.h});
        }
    }

    // Measures the same children at the same widths as OnLayout, so the two must change together.
    // The width is accepted as offered and only the height is computed.
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float w = q->availableWidth;
        float h = 0.0f;
        if (const FrameId extra = FrameGetChild(m_frame, kScoreBoxChildExtra)) h += ScoreChildSize(extra, w).h + kGap;
        const FrameId icon = FrameGetChild(m_frame, kScoreBoxChildIcon);
        const float textWidth = icon ? std::max(0.0f, w - kScoreBoxIconSize) : w;
        const float th = ScoreChildSize(FrameGetChild(m_frame, kScoreBoxChildLabel), textWidth).h +
                         ScoreChildSize(FrameGetChild(m_frame, kScoreBoxChildTimer), textWidth).h;
        if (icon || th > 0.0f) h += std::max(kScoreBoxIconSize, th);
        *q->answer = FrameSize{w, h};
    }

    void Changed(const MsnScoreNotice* notice) {
        if (!notice) return;
        m_slot = notice->index;
        Update(notice->desc, true);
    }

private:
    // Brings the children in line with the box data. It can run any number of times: each part is
    // created when first needed, reused afterwards and destroyed once its flag or text is gone.
    // The caller must have set m_slot. `highlight` is false on creation, so a new box does not
    // flash.
    void Update(const MsnScoreDesc* d, bool highlight) {
        if (!d) return;
        // The tooltip layer.
        if (d->flags & kScoreBoxTooltip) {
            // m_tipLevel is both the mark that the layer is on and the handle needed to pop it.
            // Without this test each notice would push another layer and lose the handle of the
            // one before.
            if (!m_tipLevel) {
                m_tipLevel = FramePushProc(m_frame, &UiCtlTipProc, 0);
                FrameSetMouseFlags(m_frame, kFrameMouseHover, 0);
            }
        } else if (m_tipLevel) {
            FramePopProc(m_frame, m_tipLevel);
            m_tipLevel = 0;
            // Without the tooltip layer the box goes back to the mouse flags it had after
            // OnCreate.
            FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        }
        FrameInvalidateLayout(m_frame);
        // The timer.
        FrameKillTimer(m_frame, kTimer);
        // The old timer has been stopped at this point, so a box that loses the flag gets no more
        // ticks; ShowTimer starts it again for one that keeps it.
        if (d->flags & kScoreBoxTimer) {
            m_seconds = 0;
            if (const FrameId t = EnsureText(m_frame, kScoreBoxChildTimer, 0, nullptr)) FrameSetTextStyle(t, 8);
            // Forced, because m_seconds was just set to 0 and a time of 0 seconds would otherwise
            // look unchanged and leave a new control without text.
            ShowTimer(true);
        } else {
            ScoreDestroyChild(m_frame, kScoreBoxChildTimer);
        }
        // The label.
        if (!Empty(d->text2)) {
            // A label that did not exist counts as changed. For an existing one the shown text has
            // to be read before CtlTextSetLiteral replaces it.
            bool changed = true;
            FrameId label = FrameGetChild(m_frame, kScoreBoxChildLabel);
            if (label) {
                Array<wchar_t> shown;
                CtlTextGetText(label, &shown);
                // The count is tested first, so wcscmp never runs on an empty array.
                changed = !shown.Count() || std::wcscmp(shown.Data(), d->text2) != 0;
            } else {
                label = EnsureText(m_frame, kScoreBoxChildLabel, 0, nullptr);
            }
            if (label) {
                CtlTextSetLiteral(label, d->text2);
                ScoreSetTextColour(label, d->value2);
                FrameSetTextStyle(label, (d->flags & kScoreBoxLabelStyle10) ? 10 : 0);
            }
            // Comes after the label is created and filled, since Highlight measures the label and
            // does nothing without one. A change of colour or style alone does not trigger it.
            if (highlight && changed) Highlight();
        } else {
            ScoreDestroyChild(m_frame, kScoreBoxChildLabel);
        }
        // The icon.
        SetIcon(d->value3, d->value4);
        // The extra line.
        if (!Empty(d->text1)) {
            if (const FrameId extra = EnsureText(m_frame, kScoreBoxChildExtra, 0x4300, nullptr)) {
                FrameSetTextStyle(extra, 8);
                CtlTextSetLiteral(extra, d->text1);
                ScoreSetTextColour(extra, d->value1);
            }
        } else {
            ScoreDestroyChild(m_frame, kScoreBoxChildExtra);
        }
    }

    // Rebuilds the icon's material for every notice. Each way to fail (cell not shown, sheet not
    // open, no cell image, no material) leaves the material at None, and the icon child is then
    // destroyed, so layout gives its room to the text.
    void SetIcon(uint32_t cell, uint32_t team) {
        HGrMaterial material = HGrMaterial::None;
        float scale[2] = {1.0f, 1.0f}, half[2] = {0.0f, 0.0f};
        // The cell number comes from the server, so it is tested before it is used as an index
        // into the image list.
        if (ScoreBoxIconShown(cell) && s_icons != HFrameImageList::None) {
            const HGrTexture image = FrameImageListGetCellImage(s_icons, cell, scale, half);
            if (image != HGrTexture::None) {
                if (team != 0) {
                    const ConstColorAdjust* t = ConstColorGetTeamTint(team);
                    GrTextureAdjustColor(image, t->brightness, t->contrast, t->hue, t->saturation, t->value);
                }
                const uint32_t op = 7;
                material = GrMaterialCreate(1, &image, &op, nullptr, nullptr, nullptr, 992, 0);
                // The texture handle is needed only to build the material and is closed whether or
                // not that succeeded.
                GrTextureClose(image);
            }
        }
        if (material == HGrMaterial::None) {
            ScoreDestroyChild(m_frame, kScoreBoxChildIcon);
            return;
        }
        FrameId icon = FrameGetChild(m_frame, kScoreBoxChildIcon);
        if (!icon) icon = FrameCreate(m_frame, 0x300, kScoreBoxChildIcon, &CtlImgProc, 0, nullptr);
        if (icon) {
            // A scale of 0 or less is replaced by 1 on its own axis. The record is a local, valid
            // only while the message is being sent.
            const CtlImgImage img{material,
                                  {scale[0] > 0.0f ? scale[0] : 1.0f, scale[1] > 0.0f ? scale[1] : 1.0f},
                                  {half[0], half[1]},
                                  {kScoreBoxIconSize, kScoreBoxIconSize}};
            FrameSend(icon, kCtlImgImageMsg, reinterpret_cast<intptr_t>(&img), 0);
        }
        // Reached with and without an icon frame, so the material handle is released on both
        // paths.
        GrMaterialClose(material);
    }

    // Shows the slot's time in whole seconds and starts the next half-second wait. The text is
    // rewritten only when the second changes: 61400 ms and 61900 ms both give 61, and 62400 ms
    // gives 62. Without a timer child it returns before setting the timer, which ends the cycle.
    void ShowTimer(bool forced) {
        const FrameId t = FrameGetChild(m_frame, kScoreBoxChildTimer);
        if (!t) return;
        const uint32_t s = MissionCliGetScoreTime(m_slot) / 1000;
        if (forced || s != m_seconds) {
            m_seconds = s;
            CtlTextSetText(t, ConstTimeFormatHms(s));
        }
        FrameSetTimer(m_frame, kTimer, kTimerPeriod);
    }

    void Highlight() {
        const FrameId label = FrameGetChild(m_frame, kScoreBoxChildLabel);
        if (!label) return;
        // An earlier highlight may still exist under the same child id; removing it lets the new
        // one start from the beginning.
        ScoreDestroyChild(m_frame, kScoreBoxChildHighlight);
        // Twice the label's height, so 28 for a label 14 high. The procedure gets the address of
        // this local and must read it during creation.
        const float size = 2.0f * ScoreChildSize(label, 0.0f).h;
        const FrameId h = FrameCreate(m_frame, 0x100, kScoreBoxChildHighlight, ScoreGetHighlightProc(),
                                      reinterpret_cast<intptr_t>(&size), nullptr);
        // No rectangle is set here: Update has already invalidated the layout, and OnLayout places
        // the highlight over the label.
        if (h) FrameSetLayer(h, 1);
    }

    uint32_t m_tipLevel = 0;
    uint32_t m_slot = 0;
    uint32_t m_seconds = 0;
};

} // namespace

FramePoint ScoreBoxSlotOrigin(uint32_t slot, uint32_t flags, float w, float h) {
    // The table lookups below also reduce the slot modulo 6, so they stay inside the tables even
    // if execution goes on after a failed assertion.
    ED_ASSERT(slot < kScoreBoxSlots, kSource, 10);
    // Offsets along the line from its centre; slot 3 alone on the second line.
    static constexpr float kAcross[kScoreBoxSlots] = {-75, -233, 83, -75, -154, 4};
    // Slots 1, 0 and 2 stand side by side with gaps of 8, slot 0 in the middle. Slots 4 and 5 form
    // a centred pair on the same line and overlap the cells of those three.
    static constexpr float kDown[kScoreBoxSlots] = {-50, -158, 58, -50, -104, 4};
    const bool second = slot == 3;
    if (!(flags & kScoreBoxListTall)) {
        // The first line lies on the list's outer edge: y 0 for a low list, the top otherwise. In
        // a 466 x 208 list that is not low, slot 0 is at (158, 108) and slot 3 at (158, 0), 108
        // being a cell and the gap.
        const float first = (flags & kScoreBoxListLow) ? 0.0f : h - kScoreBoxSlotHeight;
        const float inward = (flags & kScoreBoxListLow) ? 108.0f : -108.0f;
        return FramePoint{w / 2 + kAcross[slot % kScoreBoxSlots], first + (second ? inward : 0.0f)};
    }
    // The tall form is the same with columns: for a right-hand list of 308 x 316, slot 0 is at
    // (158, 108) and slot 3 at (0, 108). The low flag plays no part here.
    const float first = (flags & kScoreBoxListRight) ? w - kScoreBoxSlotWidth : 0.0f;
    const float inward = (flags & kScoreBoxListRight) ? -158.0f : 158.0f;
    return FramePoint{first + (second ? inward : 0.0f), h / 2 + kDown[slot % kScoreBoxSlots]};
}

// The comparisons are strict, so a list exactly in the middle counts as left and not low, and a
// square one as wide. On a 1920 x 1080 screen a 308 x 316 list centred at (1800, 200) gets all
// three flags, 7.
uint32_t ScoreBoxListFlags(FramePoint centre, FrameSize list, FrameSize screen) {
    uint32_t flags = 0;
    if (centre.x > screen.w / 2) flags |= kScoreBoxListRight;
    if (centre.y < screen.h / 2) flags |= kScoreBoxListLow;
    if (list.h > list.w) flags |= kScoreBoxListTall;
    return flags;
}

void ScoreDestroyChild(FrameId parent, uint32_t id) {
    if (const FrameId f = FrameGetChild(parent, id)) FrameDestroy(f);
}

// Sends the address of the by-value parameter, which is valid only during the call.
void ScoreSetTextColour(FrameId text, Color32 colour) {
    FrameSend(text, kCtlTextColour, reinterpret_cast<intptr_t>(&colour), 0);
}

FrameSize ScoreChildSize(FrameId child, float width) {
    return child ? FrameCalcSize(child, FrameSize{width, 0.0f}) : FrameSize{0, 0};
}

// Every accepted cell is below kScoreBoxIconCells, so SetIcon needs no further range test.
uint32_t ScoreBoxIconShown(uint32_t cell) { return cell <= 10 || cell == 14 || cell == 16 || cell == 17 ? 1 : 0; }

void ScoreSetHighlightProc(FrameProc proc) { s_highlight = proc; }
// Never answers null, so Highlight can hand the result straight to FrameCreate. A newly set
// procedure applies from the next highlight on.
FrameProc ScoreGetHighlightProc() { return s_highlight ? s_highlight : &HighlightStandInProc; }

intptr_t ScoreBoxListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiMissionScore:
        // A frame whose handler does not exist has nothing to update, so the notice is dropped
        // instead of reaching a null handler.
        if (msg->instance && *msg->instance)
            UiCtlInstanceGetHandler<CScoreBoxListFrame>(msg)->Score(reinterpret_cast<const MsnScoreNotice*>(wparam));
        return 0;
    case kUiMissionScoreRemoved:
        if (msg->instance && *msg->instance)
            UiCtlInstanceGetHandler<CScoreBoxListFrame>(msg)->Removed(reinterpret_cast<const uint32_t*>(wparam));
        return 0;
    default: return UiCtlInstanceProc<CScoreBoxListFrame>(msg, wparam, lparam);
    }
}

intptr_t ScoreBoxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        // The sheet must not be open yet: opening it twice would overwrite the handle that the
        // last frame's message closes.
        ED_ASSERT(s_icons == HFrameImageList::None, kSource, 20);
        UiSkinListOpen(&s_icons, UiSkinListLoad(0, 7, 18, 52, 52, 512, 128, kScoreBoxIconFile, kScoreBoxIconCells));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_icons); return 0;
    // Sent by the list's Score for a slot that already has its box.
    case 70:
        if (msg->instance && *msg->instance)
            UiCtlInstanceGetHandler<CScoreBoxFrame>(msg)->Changed(reinterpret_cast<const MsnScoreNotice*>(wparam));
        return 0;
    default: return UiCtlInstanceProc<CScoreBoxFrame>(msg, wparam, lparam);
    }
}
