// GmNotices: see GmNotices.h.
#include "Ui/Social/GmNotices.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlMapPicture.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiApi.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Shows three kinds of timed notice: a hint, an unlock blurb and a spoken line with its speaker's
// portrait. Each starts invisible, reads its record while it is created and keeps copies of what
// it needs later. It begins on the start message once its display time is known, or when its main
// text becomes ready while it is the current notice. It then fades in, runs the kind's own
// StartStep and sets one timer, whose end fades the notice out and reports to the parent. Game
// data and images are mostly reached through s_hooks.
const char kSource[] = "GmNotices";

constexpr uint32_t kTimerShow = 0;
// Used for both the fade in and the fade out.
constexpr float kFadeSeconds = 1.0f;
constexpr uint32_t kChatServiceChannel = 10;
constexpr uint32_t kSpeechLineKind = 11;
constexpr uint32_t kSpeechSoundFile = 175322; // the cue of a line being spoken

constexpr uint32_t kSkillBarSlots = 8;
// The hint id minus this value is the slot, so id 6 reads slot 0 and id 13 reads slot 7.
constexpr uint32_t kHintSkillFirst = 6;      // hint ids 6-13 show a skill-bar slot's skill
constexpr uint32_t kDollStyleNotice = 0xD000; // backdrop, character scale, backdrop pass
constexpr uint32_t kDollStylePortrait = 0x8000;
// The same bits as kDollStylePortrait with 0x20000 added; Portrait picks it when the speaker is a
// player.
constexpr uint32_t kDollStylePlayerPortrait = 0x28000;
constexpr uint32_t kDollFitPreset = 3;
constexpr uint32_t kCodedLiteral = 8; // "%str1%"

// --- Default hooks --------------------------------------------------------------------------
HGrMaterial MaterialOf(HGrTexture texture) {
    // Takes over the texture handle: it is closed once the material has been made, so a caller
    // must neither use nor close it afterwards. A missing texture gives no material, which Picture
    // accepts.
    if (texture == HGrTexture::None) return HGrMaterial::None;
    const uint32_t operation = 7, textureFlags = 18;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &operation, &textureFlags, nullptr, nullptr, 0x3E0, 0);
    GrTextureClose(texture);
    return material;
}
HGrMaterial DefFileMaterial(uint32_t file) { return MaterialOf(GrTextureCreateFromFile(UiFileName(file), 0x30)); }
HGrMaterial DefModelMaterial(uint32_t modelFile) {
    // File 0 means there is no model picture, so nothing is loaded for it.
    return modelFile ? MaterialOf(CompositeLoadUiTexture(modelFile)) : HGrMaterial::None;
}
uint32_t DefControlledSkill(uint32_t slot) {
    // The skill stays 0 when no agent is controlled, and the hint reads 0 as "no skill here" and
    // falls back to its image file. The second value is fetched because the call asks for it, and
    // is dropped.
    uint32_t skill = 0, copy = 0;
    const uint32_t agent = CharCliGetControlledAgent();
    if (agent) CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
    return skill;
}
const wchar_t* DefSkillDescription(uint32_t skill) { return GmSkDescribeRange(skill); }
uint32_t DefIsPlayer(uint32_t agent) { return AgentViewIsPlayer(agent); }
void DefClose(uintptr_t c) { HandleCloseIfValid(reinterpret_cast<HandleRecord*>(c)); }

// The one table used by all the notices. Its entries are called without a null check, so a
// replacement table has to fill each entry that the notices shown with it will reach.
GmNoticeHooks s_hooks = GmNoticeDefaultHooks();

// A copy of a coded text (the caller's record lives only while the notice is created).
std::wstring Kept(const wchar_t* coded) { return coded ? std::wstring(coded) : std::wstring(); }

// A doll child over a panel background, set up as the notices show characters: no interaction,
// the whole figure framed at once.
FrameId NoticeDoll(FrameId parent, uint32_t id, uint32_t style) {
    const FrameId doll = FrameCreate(parent, style, id, &GmDollProc, 0, L"Doll");
    if (!doll) return 0;
    // The panel skin is pushed on top of the doll's own procedure, so one frame draws both the
    // background and the figure.
    FramePushProc(doll, &UiPanelSkinProc, 0);
    FrameSetMouseFlags(doll, 0, 0xFFFFFFFFu);
    const GmDollInteraction none{0, 0, kGmDollPresetNone};
    FrameSend(doll, kGmDollMsgInteraction, reinterpret_cast<intptr_t>(&none), 0);
    return doll;
}
// Sent after the figure has been put into the doll, so that the framing applies to what is shown.
void ShowFitted(FrameId doll) {
    const GmDollShowPreset fit{kDollFitPreset, 1};
    FrameSend(doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(&fit), 0);
}
// Takes over the composite: it is closed here after the doll has been told to show it, so the
// caller must not close it again.
void ShowOutside(FrameId doll, uintptr_t composite) {
    FrameSend(doll, kGmDollMsgShowComposite, reinterpret_cast<intptr_t>(&composite), 0);
    s_hooks.CompositeClose(composite); // the doll keeps its own duplicate
}

// An image child showing a material (the child keeps its own reference).
FrameId Picture(FrameId parent, uint32_t id, uint32_t style, HGrMaterial material, float w, float h) {
    // The record lives on the stack and is handed over by address, so the child has to read it
    // while FrameCreate runs. Without a material the argument is 0 and the child is made with no
    // image.
    const CtlImgImage image{material, {1, 1}, {0, 0}, {w, h}};
    const FrameId f = FrameCreate(parent, style, id, &CtlImgProc,
                                  material != HGrMaterial::None ? reinterpret_cast<intptr_t>(&image) : 0, nullptr);
    // Closed whether or not the child could be created, so the caller's material handle is used up
    // on both paths.
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (f) FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
    return f;
}
FrameId SkillIcon(FrameId parent, uint32_t id, uint32_t skill) {
    const FrameId f = FrameCreate(parent, 0, id, &GmCtlSkImageProc, 0, nullptr);
    if (!f) return 0;
    FrameSend(f, 87, intptr_t(skill), 0);
    FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
    return f;
}

class CNotice;
// The list of living notices, built on first use. The constructor adds a notice and the destructor
// removes it, so GmNoticeShowSeconds does not meet a deleted object.
std::vector<CNotice*>& Notices() {
    static std::vector<CNotice*> notices;
    return notices;
}

// What the three notices share: the display time, the start when it is known, the hide with
// its report, the fade.
class CNotice : public CCtlInstance {
public:
    CNotice() { Notices().push_back(this); }
    ~CNotice() override { std::erase(Notices(), this); }

    // The whole time from start to hide, not what is left of it. It is 0 until the notice has
    // started, and shrinks when a waiting line or a hurry message shortens a speech.
    float ShowSeconds() const { return m_started ? m_shown : 0.0f; }

protected:
    uint32_t IsCurrent() {
        // The parent writes its reply through the pointer. The value is preset to 0, so a parent
        // that does not answer counts as "not current" and the notice waits for the start message.
        uint32_t answer = 0;
        FrameNotify(m_frame, kGmNoticeNotifyIsCurrent, 0, reinterpret_cast<intptr_t>(&answer));
        return answer;
    }
    void Start() {
        FrameKillTimer(m_frame, kTimerShow);
        FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 1.0f, kFadeSeconds);
        // The timer runs one second longer than the display time, as long as the fade in takes: a
        // display time of 4 s gives 5 s. This has to be set before StartStep, because a speech may
        // lower it there.
        m_shown = m_display + 1.0f;
        m_started = 1;
        StartStep();
        // Set after StartStep so that the timer uses the value StartStep left in m_shown.
        FrameSetTimer(m_frame, kTimerShow, m_shown);
    }
    virtual void StartStep() {}
    // Killing the timer first keeps a notice that is hidden early from being hidden a second time.
    // The fade destroys the frame when it ends. With report set, the parent is told as the fade
    // begins, so the next notice need not wait for its end.
    void Hide(bool report) {
        FrameKillTimer(m_frame, kTimerShow);
        FrameFadeAlpha(m_frame, kFrameFadeDestroy, 1.0f, 0.0f, kFadeSeconds);
        if (report) FrameNotify(m_frame, kGmNoticeNotifyFinished, 0, 0);
    }
    // The main text (child id) is laid out: a display time of 0 becomes its reading time.
    void TextReady(FrameId text, float least) {
        // A display time of 0 stands for "not known yet". Once it is set, by the record or by an
        // earlier call, a further ready notification changes nothing and cannot start the notice
        // twice.
        if (m_display == 0.0f) {
            Array<wchar_t> shown;
            FrameSend(text, 72, 0, reinterpret_cast<intptr_t>(&shown));
            // The text is read back from the control, so the time depends on what is displayed and
            // not on the coded text. With 40 characters and a least time of 0 this gives 1 + 0.075
            // * 40 = 4 s.
            m_display = std::max(least, GmTextReadingTime(shown.Count() ? shown.Data() : L""));
            m_fromText = 1;
            // A notice that is not current keeps the time it has just worked out and starts later,
            // when the start message arrives.
            if (IsCurrent()) Start();
        }
    }
    // 70 starts once the display time is known; 71 hides silently.
    intptr_t Queue(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kGmNoticeMsgStart:
            // A start that comes before the text is ready is ignored here. It is not lost:
            // TextReady asks the parent whether this notice is current and then starts it itself.
            if (m_display > 0.0f) Start();
            return 0;
        case kGmNoticeMsgHide: Hide(false); return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }
    void Timer(intptr_t a) {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(a);
        if (t && t->id == kTimerShow) Hide(true);
    }
    // A marked-up text child (an empty or missing text makes an empty control), placed in the
    // column with the gap that follows it.
    FrameId Text(uint32_t id, uint32_t style, const wchar_t* coded, uint32_t textStyle, float gapAfter = 4.0f) {
        // The control receives the address of this local pointer, so it has to read the text while
        // it is being created.
        const wchar_t* text = coded;
        const intptr_t argument = coded && coded[0] ? reinterpret_cast<intptr_t>(&text) : 0;
        const FrameId f = FrameCreate(m_frame, style, id, &CtlTextMlProc, argument, nullptr);
        if (!f) return 0;
        FrameSetTextStyle(f, textStyle);
        FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
        // Rows are laid out and measured in the order in which Text is called. A child that could
        // not be created gets no row, which shifts the indexes of those after it.
        m_column.push_back(Row{f, gapAfter});
        return f;
    }
    // Without a frame the size becomes zero, so the texts take the full width. The size does not
    // depend on the image: a picture child that was made without a material still keeps its space.
    void SetPicture(FrameId f, float w, float h, bool right) {
        m_picture = f;
        m_pictureSize = FrameSize{f ? w : 0.0f, f ? h : 0.0f};
        m_pictureRight = right;
    }
    // The width taken from the texts: the picture and the gap next to it, or nothing at all when
    // there is no picture. A picture 64 wide with a gap of 4 takes 68.
    float PictureSide() const { return m_pictureSize.w > 0.0f ? m_pictureSize.w + m_pictureGap : 0.0f; }
    // The height of the column's texts at a width.
    float ColumnHeight(float width) const {
        float height = 0.0f;
        for (size_t i = 0; i < m_column.size(); ++i) {
            if (!FrameIsValid(m_column[i].frame)) continue;
            height += FrameCalcSize(m_column[i].frame, FrameSize{width, 0.0f}).h;
            // The gap after the last row is left out, so the height ends with the last text.
            if (i + 1 < m_column.size()) height += m_column[i].gapAfter;
        }
        return height;
    }

public:
    // The picture at its edge, level with the top; beside it the texts from the top edge down,
    // each as high as it wants at the width left, each followed by its gap.
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float side = PictureSide();
        // Kept at 1 or more, so that a notice narrower than its picture does not pass a zero or
        // negative width to the texts; elsewhere a width of 0 is used to ask for a text's natural
        // width.
        const float width = std::max(1.0f, r->clientWidth - side);
        const float left = m_pictureRight ? 0.0f : side;
        if (m_picture && FrameIsValid(m_picture)) {
            const float x = m_pictureRight ? r->clientWidth - m_pictureSize.w : 0.0f;
            FrameSetRect(m_picture, FramePoint{x, r->clientHeight - m_pictureSize.h}, m_pictureSize);
        }
        // Heights count upwards from the lower edge, so the column begins at the client height and
        // each row is placed by its lower left corner. In a notice 100 high, a first row of 20
        // sits at 80, and with a gap of 4 the next one ends at 76.
        float top = r->clientHeight;
        for (const Row& row : m_column) {
            if (!FrameIsValid(row.frame)) continue;
            const float h = std::max(FrameCalcSize(row.frame, FrameSize{width, 0.0f}).h, 1.0f);
            FrameSetRect(row.frame, FramePoint{left, top - h}, FrameSize{width, h});
            top -= h + row.gapAfter;
        }
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        // With no width offered, the notice is measured as if it were 300 wide.
        const float width = q->availableWidth > 0.0f ? q->availableWidth : 300.0f;
        const float text = ColumnHeight(std::max(1.0f, width - PictureSide()));
        *q->answer = FrameSize{width, std::max(text, m_pictureSize.h)};
    }

protected:
    struct Row {
        FrameId frame;
        float gapAfter;
    };
    std::vector<Row> m_column;
    FrameId m_picture = 0;
    FrameSize m_pictureSize{0.0f, 0.0f};
    bool m_pictureRight = false;
    float m_pictureGap = 4.0f;

    float m_display = 0.0f;
    float m_shown = 0.0f;
    uint32_t m_started = 0;
    uint32_t m_fromText = 0;
};

// --- Hint -------------------------------------------------------------------------------------
class CGmHintFrame : public CNotice {
public:
    static void Traits(FrameProcTraits* t) {
        if (!t) return;
        if (t->baseProc) *t->baseProc = &UiCtlHintProc;
        if (t->baseFlags) *t->baseFlags |= 0x20;
    }
    void OnCreate(intptr_t argument) {
        // The argument is the address of a pointer to the record, not the record itself.
        const auto* rec = argument ? *reinterpret_cast<const GmHintRecord* const*>(argument) : nullptr;
        ED_ASSERT(rec != nullptr, kSource, 100);
        // A fade of no length to 0 hides the notice at once, so its children can be built and its
        // text made ready before Start fades it in.
        FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 0.0f, 0.0f);
        if (!rec) return;
        m_hintId = rec->hintId;
        // Milliseconds become seconds, so 5000 gives 5. A record with 0 leaves the time open for
        // TextReady to fill from the text.
        m_display = float(rec->milliseconds) / 1000.0f;
        FrameSetTextStyle(m_frame, 7);
        // Hints 6-13 show the skill in a slot of the controlled character's skill bar, when the
        // slot holds one; any other picture is the record's image file.
        const uint32_t slot = m_hintId - kHintSkillFirst;
        const uint32_t skill = slot < kSkillBarSlots ? s_hooks.ControlledSkill(slot) : 0;
        if (skill) {
            SetPicture(SkillIcon(m_frame, kGmNoticeChildSkill, skill), kGmHintSkillIcon, kGmHintSkillIcon, false);
        } else if (rec->imageFile > kFileIdLargest) {
            // The image file comes from the server: one past the file ids shows no picture.
            LogPrintfA(LogProblem, "GmHint: image file %u is no file id; the hint shows no picture\n",
                       unsigned(rec->imageFile));
        } else if (rec->imageFile) {
            SetPicture(Picture(m_frame, kGmNoticeChildImage, 0x8000, s_hooks.FileMaterial(rec->imageFile), kGmHintImage,
                               kGmHintImage),
                       kGmHintImage, kGmHintImage, false);
        }
        // The text may be ready while it is made (a text already decoded): it is known by its id.
        if (rec->text) Text(0, 0x300, rec->text, 7);
        // Without a text there is nothing to wait for: the reading time of an empty text.
        if (!rec->text && m_display == 0.0f) m_display = GmTextReadingTime(L"");
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            // Child 0 is the hint's text, and its code 9 says that the text is ready. The sender
            // is used because this can arrive inside FrameCreate, before the text's row has been
            // stored.
            if (n && n->childId == 0 && n->code == 9) TextReady(n->sender, 0.0f);
        } else if (code == kFrameMsgTimer) {
            Timer(a);
        } else if (code == kFrameMsgRectChanged) {
            // The side depends on where the notice stands on the screen, so it is checked again
            // whenever the rectangle changes.
            PlacePictureOutside();
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) { return Queue(msg, wparam, lparam); }

private:
    // The picture sits on the notice's outer side: left of the screen's centre at the left edge,
    // else at the right edge; a change of side lays the notice out again.
    void PlacePictureOutside() {
        if (!m_picture) return;
        const FrameRect r = FrameGetFrameRect(m_frame);
        const FramePoint centre = FrameMapPoint(m_frame, FramePoint{(r.x2 - r.x1) * 0.5f, 0.0f}, 0);
        // A centre exactly in the middle counts as right. On a screen 1600 wide, a notice centred
        // at 500 has its picture at the left and one centred at 800 at the right.
        const bool right = !(centre.x < FrameGetScreenSize().w * 0.5f);
        // The layout is invalidated on a real change of side alone, so a move within one half of
        // the screen costs no new layout.
        if (right == m_pictureRight) return;
        m_pictureRight = right;
        FrameInvalidateLayout(m_frame);
    }
    void StartStep() override {
        FrameBroadcast(kGmHintBroadcastShown, intptr_t(m_hintId), 0);
        FrameActivate(m_frame);
    }
    uint32_t m_hintId = 0;
};

// --- Unlock notice ----------------------------------------------------------------------------
constexpr uint32_t kUnlockTitles[4] = {55785, 1154, 1155, 1156};
constexpr uint32_t kUnlockChat[4] = {55786, 1157, 1158, 1159};
constexpr uint32_t kUnlockNameColour = 0xFFFFEAB8u; // {184, 234, 255, 255}
constexpr float kUnlockPictureGap = 8.0f;
constexpr float kUnlockTitleGap = 2.0f;
constexpr float kUnlockLeastTextWidth = 200.0f;

class CGmUnlockBlurbFrame : public CNotice {
public:
    static void Traits(FrameProcTraits* t) {
        if (!t) return;
        if (t->baseProc) *t->baseProc = &UiCtlTipProc;
        if (t->baseFlags) *t->baseFlags |= 0x20;
    }
    void OnCreate(intptr_t argument) {
        const auto* rec = argument ? *reinterpret_cast<const GmUnlockRecord* const*>(argument) : nullptr;
        ED_ASSERT(rec != nullptr && rec->kind <= kGmUnlockSkill && rec->data != 0, kSource, 110);
        FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 0.0f, 0.0f);
        // The assertion's conditions are tested again here, because the kind indexes the text
        // tables and the data pointer is read below. A record that fails leaves the notice
        // invisible and without children.
        if (!rec || rec->kind > kGmUnlockSkill || !rec->data) return;
        m_kind = rec->kind;
        m_pictureGap = kUnlockPictureGap;
        const wchar_t* name = nullptr;
        const wchar_t* description = nullptr;
        switch (m_kind) {
        case kGmUnlockHero: {
            const auto* hero = reinterpret_cast<const GmUnlockHeroData*>(rec->data);
            if (const ConstHeroRow* row = ConstHeroFind(hero->hero)) {
                name = TextEncode(row->name);
                // Kept in a member because StartStep puts the name into a chat line, perhaps long
                // after the record is gone.
                m_name = Kept(name);
                description = TextEncode(row->text3);
            }
            HeroDoll(hero->partList, hero->secondPartList);
            break;
        }
        case kGmUnlockItem: {
            const auto* item = reinterpret_cast<const GmUnlockItemData*>(rec->data);
            m_name = Kept(item->name);
            name = item->name;
            description = item->description;
            // An item without a description has no text to time, so its display time is fixed here
            // and the start message can begin it straight away.
            if (!(description && description[0])) m_display = kGmUnlockItemSeconds;
            SetPicture(Picture(m_frame, kGmNoticeChildPicture, 0x2000, s_hooks.ModelMaterial(item->modelFile),
                               kGmUnlockItemPicture[0], kGmUnlockItemPicture[1]),
                       kGmUnlockItemPicture[0], kGmUnlockItemPicture[1], false);
            break;
        }
        case kGmUnlockMap: {
            const uint32_t map = reinterpret_cast<const GmUnlockIdData*>(rec->data)->id;
            if (const ConstMissionRow* row = ConstMissionFind(map)) {
                name = TextEncode(row->name);
                m_name = Kept(name);
                description = TextEncode(row->description);
                const FrameId picture =
                    FrameCreate(m_frame, kUiMapPictureNoCaption, kGmNoticeChildMap, &UiMapPictureProc,
                                reinterpret_cast<intptr_t>(&map), nullptr);
                if (picture) FrameSetMouseFlags(picture, 0, 0xFFFFFFFFu);
                SetPicture(picture, kGmUnlockPicture, kGmUnlockPicture, false);
            }
            break;
        }
        case kGmUnlockSkill: {
            const uint32_t skill = reinterpret_cast<const GmUnlockIdData*>(rec->data)->id;
            if (const ConstSkillRow* row = ConstSkillFind(skill)) {
                name = TextEncode(row->name);
                m_name = Kept(name);
                // The description is copied before it is used, so the pointer handed to Text below
                // belongs to this notice.
                m_description = Kept(s_hooks.SkillDescription(skill));
                description = m_description.c_str();
                SetPicture(SkillIcon(m_frame, kGmNoticeChildSkill, skill), kGmUnlockPicture, kGmUnlockPicture, false);
            }
            break;
        }
        default: break;
        }
        // Ids outside the tables (from outside) are logged by the tables' lookups; the notice
        // then shows its title alone.
        Text(4, 0x80300, TextEncode(kUnlockTitles[m_kind]), 9, kUnlockTitleGap);
        if (const FrameId n = Text(5, 0x80300, name ? name : L"", 8, FrameGetFontHeight(m_frame))) {
            const Color32 colour = kUnlockNameColour;
            FrameSend(n, 77, reinterpret_cast<intptr_t>(&colour), 0);
        }
        Text(6, 0x300, description ? description : L"", 0);
        // Updates are needed just to pass the notice's changing opacity on to the doll.
        if (m_doll) FrameSubscribe(m_frame, kFrameMsgUpdate);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        switch (code) {
        case kFrameMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            // The description sets the time, with kGmUnlockItemSeconds as the least, so a short
            // one still stays readable.
            if (n && n->childId == 6 && n->code == 9) TextReady(n->sender, kGmUnlockItemSeconds);
            break;
        }
        case kFrameMsgTimer: Timer(a); break;
        case kFrameMsgUpdate:
            if (m_doll) FrameSend(m_doll, kGmDollMsgOpacity, GmDollFloatArg(FrameGetAlpha(m_frame)), 0);
            break;
        case kFrameMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(a);
            // A press of button 0 destroys the notice directly instead of calling Hide, so there
            // is no fade and no finished notification from here.
            if (m && m->button == 0) FrameDestroy(m_frame);
            break;
        }
        default: break;
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) { return Queue(msg, wparam, lparam); }
    // As wide as the wider of title and name, or of the description measured at least 200 wide;
    // as high as the picture or the texts (title, 2, name, one font height, description).
    void OnSizeQuery(FrameSizeQuery* q) {
        // All three texts must exist, because they are read by index below; otherwise the query is
        // left unanswered.
        if (!q || !q->answer || m_column.size() < 3) return;
        const FrameSize title = FrameCalcSize(m_column[0].frame, FrameSize{0.0f, 0.0f});
        const FrameSize name = FrameCalcSize(m_column[1].frame, FrameSize{0.0f, 0.0f});
        float w = std::max(title.w, name.w);
        // A width of 0 above asks for the natural width; the description is measured at a real
        // one. With a title 120 wide and a name 90 wide it is measured at 200. If it then needs
        // 180, the text part becomes 180 wide.
        const FrameSize description = FrameCalcSize(m_column[2].frame, FrameSize{std::max(w, kUnlockLeastTextWidth), 0.0f});
        w = std::max(w, description.w);
        const float text = title.h + name.h + kUnlockTitleGap + FrameGetFontHeight(m_frame) + description.h;
        *q->answer = FrameSize{PictureSide() + w, std::max(m_pictureSize.h, text)};
    }

private:
    // The unlocked hero as a figure made from its look's part lists, framed whole, on a white
    // backdrop that follows the notice's opacity.
    void HeroDoll(uint32_t partList, uint32_t secondPartList) {
        m_doll = NoticeDoll(m_frame, kGmNoticeChildImage, kDollStyleNotice);
        if (!m_doll) return;
        SetPicture(m_doll, kGmUnlockPicture, kGmUnlockPicture, false);
        if (const uintptr_t composite = s_hooks.PartsComposite(partList, secondPartList))
            ShowOutside(m_doll, composite);
        const GmDollTint white{{0xFF, 0xFF, 0xFF, 0xFF}, 1};
        FrameSend(m_doll, kGmDollMsgTint, reinterpret_cast<intptr_t>(&white), 0);
        ShowFitted(m_doll);
        // The doll starts as invisible as the notice; the updates raise its opacity along with the
        // fade.
        FrameSend(m_doll, kGmDollMsgOpacity, GmDollFloatArg(0.0f), 0);
    }
    void StartStep() override {
        // The chat line is posted when the notice starts, not when it is created, so notices that
        // are still waiting do not announce themselves early.
        CommCliShowMessage(kChatServiceChannel,
                           TextEncodeParams(kUnlockChat[m_kind], kTextParamCoded1, m_name.c_str(), kTextParamEnd));
        FrameActivate(m_frame);
    }
    uint32_t m_kind = 0;
    FrameId m_doll = 0;
    std::wstring m_name;
    std::wstring m_description;
};

// --- Speech -----------------------------------------------------------------------------------
class CGmAgentDialogueFrame : public CNotice {
public:
    static void Traits(FrameProcTraits* t) {
        if (t && t->baseProc) *t->baseProc = &UiCtlTipProc;
    }
    void OnCreate(intptr_t argument) {
        const auto* rec = argument ? *reinterpret_cast<const GmSpeechRecord* const*>(argument) : nullptr;
        ED_ASSERT(rec != nullptr, kSource, 120);
        FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 0.0f, 0.0f);
        if (!rec) return;
        m_speaker = rec->agent;
        // The name and line are copied before the text children are made, because the line's text
        // may become ready during its creation and StartStep broadcasts both strings.
        m_name = Kept(rec->name);
        m_line = Kept(rec->line);
        Text(0, 0x300, rec->name ? rec->name : L"", 8, FrameGetFontHeight(m_frame));
        Text(1, 0x300, rec->line ? rec->line : L"", 7);
        Portrait();
    }
    void OnMessage(uint32_t code, intptr_t a) {
        switch (code) {
        case kFrameMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            if (n && n->childId == 1 && n->code == 9) TextReady(n->sender, 0.0f);
            break;
        }
        case kFrameMsgTimer: Timer(a); break;
        case kFrameMsgUpdate:
            // The update carries the seconds passed since the last one. The sum is what the hurry
            // message measures against.
            if (a) m_clock += *reinterpret_cast<const float*>(a);
            if (m_portrait) FrameSend(m_portrait, kGmDollMsgOpacity, GmDollFloatArg(FrameGetAlpha(m_frame)), 0);
            break;
        case kFrameMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(a);
            if (m && m->button == 0) FrameDestroy(m_frame);
            break;
        }
        default: break;
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code != kGmNoticeMsgHurry) return Queue(msg, wparam, lparam);
        // A speech that has not started, or is not the current one, has no running time to
        // shorten.
        if (!m_started || !IsCurrent()) return 0;
        const float since = m_clock;
        if (since >= kGmSpeechHurrySeconds) {
            Hide(true);
        } else if (m_display > kGmSpeechHurrySeconds) {
            m_shown = kGmSpeechHurrySeconds;
            FrameKillTimer(m_frame, kTimerShow);
            FrameSetTimer(m_frame, kTimerShow, kGmSpeechHurrySeconds - since);
        }
        return 0;
    }
private:
    // The speaker's portrait: another player's look entry dresses the doll's own figure, any
    // other speaker shows the agent view's look of it; without a look there is no portrait.
    void Portrait() {
        const uintptr_t composite = m_speaker ? s_hooks.AgentComposite(m_speaker) : 0;
        // The composite also decides whether there is a portrait at all, even when the look entry
        // is used instead. It belongs to this method from here on, and each path below closes it
        // exactly once.
        if (!composite) return;
        const uint32_t style = s_hooks.IsPlayer(m_speaker) ? kDollStylePlayerPortrait : kDollStylePortrait;
        m_portrait = NoticeDoll(m_frame, kGmNoticeChildSkill, style);
        if (!m_portrait) {
            s_hooks.CompositeClose(composite);
            return;
        }
        // The entry is read as eleven words: the appearance, five parts, then one more value for
        // each part in the same order.
        if (const uint32_t* look = s_hooks.LookEntry(m_speaker)) {
            s_hooks.CompositeClose(composite);
            // A composite of 0 is sent first, and the appearance and parts are then applied to the
            // doll's own figure.
            FrameSend(m_portrait, kGmDollMsgShowComposite, 0, 0);
            FrameSend(m_portrait, kGmDollMsgAppearance, intptr_t(look[0]), 0);
            for (uint32_t i = 0; i < 5; ++i) {
                const uint32_t part = look[1 + i];
                if (!part) continue;
                // One word holds two numbers: 0x00020145 splits into 0x0145 from the low half and
                // 2 from the high half. Its partner value is five words further on.
                const GmDollPart p{part & 0xFFFF, part >> 16, look[6 + i]};
                FrameSend(m_portrait, kGmDollMsgPart, reinterpret_cast<intptr_t>(&p), 0);
            }
        } else {
            ShowOutside(m_portrait, composite);
        }
        ShowFitted(m_portrait);
        FrameSend(m_portrait, kGmDollMsgOpacity, GmDollFloatArg(0.0f), 0);
        SetPicture(m_portrait, kGmSpeechPortrait, kGmSpeechPortrait,
                   (FrameGetStyle(m_frame) & kGmSpeechStyleRight) != 0);
        FrameSubscribe(m_frame, kFrameMsgUpdate);
    }
    void StartStep() override {
        uint32_t waits = 0;
        FrameNotify(m_frame, kGmNoticeNotifyOneWaits, 0, reinterpret_cast<intptr_t>(&waits));
        // A line waiting behind this one cuts it short.
        if (waits && m_display > kGmSpeechHurrySeconds) m_shown = kGmSpeechHurrySeconds;
        wchar_t sound[kFilePackedNameSize] = {};
        FileIdToName(kSpeechSoundFile, sound);
        UiSoundPlay(sound, false);
        // Receivers get this record by address and read it by position, so the order and types of
        // its fields are an agreement with them. Its strings belong to this notice.
        const struct {
            uint32_t kind;
            const wchar_t* line;
            const wchar_t* name;
            uint32_t agent;
            uint32_t toLog;
        } speech{kSpeechLineKind, m_line.c_str(), m_name.c_str(), m_speaker, 1};
        FrameBroadcast(kGmSpeechBroadcastLine, reinterpret_cast<intptr_t>(&speech), 0);
        // With a portrait, updates have been arriving since creation, so the clock is set back to
        // count from the start. Without one, the subscription below is what first makes it run.
        m_clock = 0.0f;
        FrameSubscribe(m_frame, kFrameMsgUpdate);
    }
    uint32_t m_speaker = 0;
    FrameId m_portrait = 0;
    std::wstring m_name;
    std::wstring m_line;
    float m_clock = 0.0f;
};

} // namespace

// Also used to initialise s_hooks and to restore it. A new field in the table needs its default
// here, since the empty initialiser would leave it null.
GmNoticeHooks GmNoticeDefaultHooks() {
    GmNoticeHooks h{};
    h.PartsComposite = &GmDollPartsComposite;
    h.AgentComposite = &GmDollAgentViewComposite;
    h.LookEntry = &CharCliGetCompositeData;
    h.IsPlayer = &DefIsPlayer;
    h.CompositeClose = &DefClose;
    h.ControlledSkill = &DefControlledSkill;
    h.FileMaterial = &DefFileMaterial;
    h.ModelMaterial = &DefModelMaterial;
    h.SkillDescription = &DefSkillDescription;
    return h;
}

// The table is copied, so the caller's may go away afterwards. Null brings the defaults back. Open
// notices use the new table from their next call on.
void GmNoticeSetHooks(const GmNoticeHooks* hooks) { s_hooks = hooks ? *hooks : GmNoticeDefaultHooks(); }

// One second plus 0.075 s for each wide character up to the terminator. A null text counts as
// empty and gives 1 s.
float GmTextReadingTime(const wchar_t* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return 1.0f + 0.075f * float(n);
}

// Answers 0 both for a frame that is no notice and for a notice that has not started, so a caller
// cannot tell these two apart.
float GmNoticeShowSeconds(FrameId notice) {
    for (const CNotice* n : Notices())
        if (n->m_frame == notice) return n->ShowSeconds();
    return 0.0f;
}

// This procedure and the two below differ in the class they name, which holds the state and
// handlers of that kind of notice.
intptr_t GmHintProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmHintFrame>(msg, wparam, lparam);
}

intptr_t GmUnlockBlurbProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmUnlockBlurbFrame>(msg, wparam, lparam);
}

intptr_t GmAgentDialogueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmAgentDialogueFrame>(msg, wparam, lparam);
}
