// GmCinematicEffects: see GmCinematicEffects.h.
#include "Ui/Game/GmCinematicEffects.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Cine/CiCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmTest.h"

#include <algorithm>
#include <cstring>

namespace {

enum : uint32_t {
    kMsgVotes = 0x10000074,
    kMsgStart = 0x10000075,
    kMsgSubtitle = 0x10000076,
    kMsgCaption = 0x10000077,
    kMsgBars = 0x10000078,
    kMsgEnd = 0x10000079,
    kMsgSkipping = 0x1000007A,
    kMsgFadeOut = 0x1000007B,
    kMsgFadeTo = 0x1000007C,
    kMsgSessionFlags = 0x10000089,
};
constexpr uint32_t kCodes[] = {kMsgVotes,   kMsgStart,    kMsgSubtitle, kMsgCaption,  kMsgBars,
                               kMsgEnd,     kMsgSkipping, kMsgFadeOut,  kMsgFadeTo,   kMsgSessionFlags};

constexpr uint32_t kDevKey = 66, kDevKeyMods = 41;
constexpr uint32_t kSkipText = 755, kVotesText = 756, kNoRecordTitle = 47340, kNoRecordSubtitle = 47341;
constexpr Color32 kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kTimerSubtitle = 0;
constexpr uint32_t kTextureOps = 16;

uint32_t BoundFlag2() { return MissionCliGetPlayFlag2(); }
const GmCinematicLinks kBound = {&BoundFlag2, &CineCliRequestSkip};
const GmCinematicLinks* s_links = &kBound;
const GmCinematicLinks& L() { return *s_links; }
// A table without this entry counts as the flag being off.
uint32_t Flag2() { return L().SessionFlag2 ? L().SessionFlag2() : 0; }

// A full-texture image of a material (the control keeps its own reference).
FrameId Image(FrameId parent, uint32_t style, uint32_t id, HGrMaterial material) {
    const CtlImgImage image{material, {1, 1}, {0, 0}, {1, 1}};
    return FrameCreate(parent, style, id, &CtlImgProc, reinterpret_cast<intptr_t>(&image), nullptr);
}

// The child frames are the state: whether a child with a given id exists tells whether that effect
// is on, and m_hasRecord is the one field beside them. Service messages arrive in OnControl and
// create, change or destroy children; OnLayout then places whichever exist. Fade is on layer -1,
// captions on 0, bars on 1, and the skip button, votes and subtitle on 2.
class CGmCinematicEffects : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        RegisterKey();
        // With this style bit the frame starts fully black, since a fade of 0 seconds sets the
        // cover opaque at once.
        if (FrameGetStyle(m_frame) & 0x1000) FadeTo(0.0f, kBlack, 7);
        // A new message needs an entry in kCodes as well as a case in OnControl.
        for (uint32_t code : kCodes) FrameSubscribe(m_frame, code);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight, e = GmLetterbox(w, h);
        // From the lower-left corner: the top bar ends at the top edge, the bottom bar starts at 0.
        if (const FrameId top = Child(kGmCineBarTop)) FrameSetRect(top, FramePoint{0, h - e}, FrameSize{w, e});
        if (const FrameId bottom = Child(kGmCineBarBottom)) FrameSetRect(bottom, FramePoint{0, 0}, FrameSize{w, e});
        if (const FrameId fade = Child(kGmCineFade)) FrameSetRect(fade, FramePoint{0, 0}, FrameSize{w, h});
        if (const FrameId caption = Child(kGmCineCaption)) FrameSetRect(caption, FramePoint{0, 0}, FrameSize{w, h});
        if (const FrameId skip = Child(kGmCineSkip)) {
            // Placed in the upper right corner, as y grows upward here. The size is limited to the
            // bar's height e, so the button does not reach below the top bar.
            FrameSize s = FrameCalcSize(skip, FrameSize{w, e});
            s.w = std::min(s.w, w);
            s.h = std::min(s.h, e);
            FrameSetRect(skip, FramePoint{w - s.w, h - s.h}, s);
        }
        if (const FrameId votes = Child(kGmCineVotes)) {
            // Centred in the bottom bar, which spans y from 0 to e.
            const FrameSize s = FrameCalcSize(votes, FrameSize{w, e});
            FrameSetRect(votes, FramePoint{(w - s.w) / 2, (e - s.h) / 2}, s);
        }
        if (const FrameId sub = Child(kGmCineSubtitle)) {
            // Centred in the top bar at no more than 80% of the width, leaving at least a tenth
            // free on either side. With h = 1200, e = 168 and a text 48 high, y is 1032 + 60 =
            // 1092.
            const FrameSize s = FrameCalcSize(sub, FrameSize{0.8f * w, e});
            const float sw = std::min(s.w, 0.8f * w), sh = std::min(s.h, e);
            FrameSetRect(sub, FramePoint{(w - sw) / 2, h - e + (e - sh) / 2}, FrameSize{sw, sh});
        }
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgKeyDown) {
            const auto* k = reinterpret_cast<const FrameKeyMsg*>(a);
            // The flag is asked again at the key press, so a hot key registered earlier does
            // nothing once the flag is off. The top bar's presence decides which way the toggle
            // goes.
            if (k && k->code == kDevKey && Flag2()) Bars(!Child(kGmCineBarTop));
        } else if (code == kFrameMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            if (n && n->childId == kGmCineSkip && n->code == 6) {
                // The button is disabled before the request goes out, so that one skip is asked
                // for once. Nothing is removed here: the effects stay until kMsgEnd.
                FrameEnable(n->sender, 0);
                if (L().RequestSkip) L().RequestSkip();
            }
        } else if (code == kFrameMsgTimer) {
            const auto* t = reinterpret_cast<const FrameTimerRecord*>(a);
            if (t && t->id == kTimerSubtitle) RemoveSubtitle();
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        (void)lparam;
        switch (msg->code) {
        case kMsgVotes: Votes(reinterpret_cast<const uint32_t*>(wparam)); return 0;
        case kMsgStart: Start(wparam != 0); return 0;
        case kMsgSubtitle:
            // The record is two pointer-sized words: the text and its duration in milliseconds.
            // Without a text the message is ignored and a subtitle already shown stays.
            if (const auto* rec = reinterpret_cast<const uintptr_t*>(wparam); rec && rec[0])
                Subtitle(reinterpret_cast<const wchar_t*>(rec[0]), uint32_t(rec[1]));
            return 0;
        case kMsgCaption:
            // Three pointer-sized words: title, subtitle and milliseconds, so 2500 becomes 2.5
            // seconds. Only the title is required here.
            if (const auto* rec = reinterpret_cast<const uintptr_t*>(wparam); rec && rec[0])
                Caption(reinterpret_cast<const wchar_t*>(rec[0]), reinterpret_cast<const wchar_t*>(rec[1]),
                        float(uint32_t(rec[2])) * 0.001f);
            return 0;
        case kMsgBars:
            if (const auto* rec = reinterpret_cast<const uint32_t*>(wparam)) Bars(rec[0] != 0);
            return 0;
        case kMsgEnd: End(); return 0;
        case kMsgSkipping:
            if (const FrameId skip = Child(kGmCineSkip)) FrameEnable(skip, 0);
            return 0;
        case kMsgFadeOut:
            // This fade always starts from full opacity, unlike the one in End, and its flag
            // destroys the cover when it is done. A negative time counts as 0.
            if (const auto* rec = reinterpret_cast<const float*>(wparam); rec && Child(kGmCineFade))
                FrameFadeAlpha(Child(kGmCineFade), kFrameFadeDestroy, 1.0f, 0.0f, std::max(rec[0], 0.0f));
            return 0;
        case kMsgFadeTo:
            if (const auto* rec = reinterpret_cast<const uint32_t*>(wparam)) {
                float seconds = 0.0f;
                // The first word holds the bits of a float, so they are copied; a cast from the
                // integer would convert the value instead. Colour and operation are plain
                // integers.
                std::memcpy(&seconds, &rec[0], sizeof seconds);
                FadeTo(seconds, rec[1], rec[2]);
            }
            return 0;
        case kMsgSessionFlags:
            // Removing first keeps the key from being registered twice when the flag is still on,
            // and drops it when the flag has gone off.
            FrameHotKeyRemove(m_frame, kDevKey, kDevKeyMods);
            RegisterKey();
            return 0;
        default: return 0;
        }
    }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    void RegisterKey() {
        if (Flag2()) FrameHotKeyAdd(m_frame, kDevKey, kDevKeyMods);
    }
    void Bars(bool on) {
        if (on) {
            // Both bars are made and destroyed together, so the top one stands for the pair.
            if (Child(kGmCineBarTop)) return;
            const HGrMaterial black = GrMaterialCreateSolid(&kBlack, 0, 0);
            for (uint32_t id : {kGmCineBarTop, kGmCineBarBottom})
                if (const FrameId bar = Image(m_frame, 0x100, id, black)) FrameSetLayer(bar, 1);
            // The handle is released after the loop because both bars are built from it.
            if (black != HGrMaterial::None) GrMaterialClose(black);
        } else {
            for (uint32_t id : {kGmCineBarTop, kGmCineBarBottom})
                if (const FrameId bar = Child(id)) FrameDestroy(bar);
        }
        FrameInvalidateLayout(m_frame);
    }
    void Start(bool withRecord) {
        // Either child still being there means End has not run since the last start. Just these
        // two are replaced: the bars stay, as Bars(true) returns early, and a running subtitle
        // keeps its timer.
        if (Child(kGmCineSkip) || Child(kGmCineVotes)) {
            // The server's cinematics come in pairs; a second start restarts the effects.
            LogPrintfA(LogProblem, "GmCinematicEffects: a cinematic started while one runs; restarted\n");
            for (uint32_t id : {kGmCineSkip, kGmCineVotes})
                if (const FrameId f = Child(id)) FrameDestroy(f);
        }
        if (const FrameId skip = FrameCreate(m_frame, 0x222100, kGmCineSkip, &UiCtlBtnProc,
                                             reinterpret_cast<intptr_t>(TextEncode(kSkipText)), nullptr))
            FrameSetLayer(skip, 2);
        if (const FrameId votes = FrameCreate(m_frame, 0x101, kGmCineVotes, &CtlTextProc, 0, nullptr))
            FrameSetLayer(votes, 2);
        Bars(true);
        m_hasRecord = withRecord;
        // Without a record nothing else supplies a picture or title here, so the screen goes black
        // at once and a stock label is shown. Its time is in seconds, as in Caption, so 5000 is
        // about 83 minutes and End is what normally takes it down.
        if (!withRecord) {
            FadeTo(0.0f, kBlack, 7);
            const GmLabelRequest r{TextEncode(kNoRecordTitle), TextEncode(kNoRecordSubtitle), 0, 5000.0f, kWhite};
            if (const FrameId caption = GmLabelShow(m_frame, kGmCineCaption, r)) FrameSetLayer(caption, 0);
        }
        FrameInvalidateLayout(m_frame);
    }
    void End() {
        // A missing button is only logged. The cleanup still runs, and each step copes with a
        // child that is not there.
        if (!Child(kGmCineSkip)) LogPrintfA(LogProblem, "GmCinematicEffects: a cinematic ended that never started\n");
        for (uint32_t id : {kGmCineSkip, kGmCineVotes})
            if (const FrameId f = Child(id)) FrameDestroy(f);
        Bars(false);
        RemoveSubtitle();
        // Starting from the present alpha avoids a jump when a fade to colour is only half done.
        if (const FrameId fade = Child(kGmCineFade)) FrameFadeAlpha(fade, kFrameFadeDestroy, FrameGetAlpha(fade), 0.0f, 0.5f);
        // Only the stock label from Start is removed. A caption sent by the service is left to its
        // own duration.
        if (!m_hasRecord)
            if (const FrameId caption = Child(kGmCineCaption)) FrameDestroy(caption);
        m_hasRecord = true;
    }
    void Votes(const uint32_t* rec) {
        const FrameId votes = Child(kGmCineVotes);
        if (!votes || !rec) return;
        // With a count of 0 the line is hidden and its old text kept. The layout is redone below
        // because a new text can have another width and must be centred again.
        FrameShow(votes, rec[0] != 0 ? 1 : 0);
        if (rec[0])
            CtlTextSetText(votes, TextEncodeParams(kVotesText, kTextParamNum1, rec[0], uint32_t(kTextParamNum1) + 1, rec[1],
                                                   kTextParamEnd));
        FrameInvalidateLayout(m_frame);
    }
    void RemoveSubtitle() {
        // The timer is stopped along with the text; otherwise the one set for an old subtitle
        // could remove its successor early.
        FrameKillTimer(m_frame, kTimerSubtitle);
        if (const FrameId sub = Child(kGmCineSubtitle)) FrameDestroy(sub);
    }
    void Subtitle(const wchar_t* text, uint32_t ms) {
        RemoveSubtitle();
        const wchar_t* coded = text;
        // The control is given the address of the local pointer, not the text itself, and that
        // address is valid only until this method returns.
        if (const FrameId sub = FrameCreate(m_frame, 0x100, kGmCineSubtitle, &CtlTextMlProc,
                                            reinterpret_cast<intptr_t>(&coded), nullptr)) {
            FrameSetLayer(sub, 2);
            FrameSetTextStyle(sub, 11);
            FrameSend(sub, 79, 16, 0);
        }
        FrameSetTimer(m_frame, kTimerSubtitle, float(ms) * 0.001f);
        FrameInvalidateLayout(m_frame);
    }
    void Caption(const wchar_t* title, const wchar_t* subtitle, float seconds) {
        const GmLabelRequest r{title, subtitle, 0, seconds, kWhite};
        if (const FrameId caption = GmLabelShow(m_frame, kGmCineCaption, r)) FrameSetLayer(caption, 0);
    }
    // Covers the frame with a colour, creating the fade child on first use and otherwise giving
    // the existing one a new material. A positive time runs alpha from 0 to 1, even if the old
    // cover was already opaque; 0 or less makes it opaque at once.
    void FadeTo(float seconds, Color32 colour, uint32_t operation) {
        FrameId fade = Child(kGmCineFade);
        // The texture operation comes with the cinematic's script: one the renderer has not is
        // replaced by the plain blend.
        if (operation >= kTextureOps) {
            LogPrintfA(LogProblem, "GmCinematicEffects: fade with texture operation %u; blended instead\n",
                       unsigned(operation));
            operation = 7;
        }
        const HGrTexture texture = GrTextureCreateSolidFlags(&colour, 18);
        const HGrMaterial material = GrMaterialCreate(1, &texture, &operation, nullptr, nullptr, nullptr, 992, 0);
        // Each handle made here is closed once the next object has been built from it: the texture
        // after the material, the material after the image has received it.
        if (texture != HGrTexture::None) GrTextureClose(texture);
        if (!fade) {
            fade = Image(m_frame, 0x80, kGmCineFade, material);
            if (fade) {
                // A new cover starts invisible, so it does not flash at full strength before the
                // fade begins.
                FrameSetAlpha(fade, 0.0f);
                FrameSetLayer(fade, -1);
            }
        } else {
            const CtlImgImage image{material, {1, 1}, {0, 0}, {1, 1}};
            FrameSend(fade, 72, reinterpret_cast<intptr_t>(&image), 0);
        }
        if (material != HGrMaterial::None) GrMaterialClose(material);
        // The material is already closed at this point, so a failed creation leaves no handle
        // open.
        if (!fade) return;
        if (seconds > 0.0f) FrameFadeAlpha(fade, 0, 0.0f, 1.0f, seconds);
        else FrameFadeAlpha(fade, kFrameFadeStartNow, 1.0f, 1.0f, 0.0f);
        FrameInvalidateLayout(m_frame);
    }

    bool m_hasRecord = true;
};

} // namespace

// Gives the height of one bar. The picture takes 0.5405405 of the width, and the rest of the
// height, held between an eighth and a half, is split over two bars. At 1024 x 768 the rest is
// about 214.5, so a bar is about 107.2. At 1920 x 1080 it is only about 42.2, so the lower limit
// of 135 applies and a bar is 67.5.
float GmLetterbox(float width, float height) {
    const float c = std::clamp(height - 0.5405405f * width, height / 8.0f, height / 2.0f);
    return c / 2.0f;
}

// Only the pointer is kept, so the table must outlive its use; null restores the bound one.
void GmCinematicSetLinks(const GmCinematicLinks* links) { s_links = links ? links : &kBound; }

intptr_t GmCinematicEffectsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmCinematicEffects>(msg, wparam, lparam);
}
