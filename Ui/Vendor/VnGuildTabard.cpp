// VnGuildTabard: see VnGuildTabard.h.
#include "Ui/Vendor/VnGuildTabard.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlColorPick.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmGold.h"
#include "Ui/UiError.h"
#include "Ui/Vendor/VnPageKit.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Builds the page on which a guild's tabard is designed, previewed on a figure and bought. The
// page holds the whole design, while the colour, pattern and emblem pickers each keep their own
// part. A picker reports a change with code 6; the page has it write its part into the design,
// then updates the preview and the accept button. For a random design the page tells the pickers
// to roll and gathers their parts afterwards. Joining or leaving a guild swaps the page between
// its empty and full layouts. The emblem cells compose their pictures when drawn, into a shared
// image list.
const char kSource[] = "VnGuildTabard";

constexpr TextId kTextEmptyHelp = 1037, kTextHelp = 1027, kTextCancel = 967, kTextAccept = 35, kTextRandom = 34,
                 kTextEmblem = 1029, kTextBackground = 1030, kTextPattern = 1031, kTextPatternLabel = 1028;
constexpr uint32_t kDollZoomPreset = 6, kDollPreset = 1;
constexpr uint32_t kArrowFile = 111776, kCellArtFile = 61201;
constexpr float kCell = 64;

// The notices the full layout listens to. BuildFull subscribes to this list and leaving the guild
// unsubscribes from the same one, so a code added here is covered at both ends. The joined notice
// is absent because the empty layout alone waits for it.
const uint32_t kFullCodes[] = {kUiCharDialogPair, kUiCharVendorValue, kUiItemGold, kUiGuildRank, kUiGuildLeft};

// Looks the tabard up anew at each call and may return null, either without a guild or when the
// guild has no tabard known. Callers treat both cases alike.
const GuildTabard* GuildTabardNow() {
    const uint32_t guild = GuildCliGetMyGuildIndex();
    return guild ? GuildCliGetGuildTabard(guild) : nullptr;
}

// Compares raw bytes, so the design must stay a plain structure without padding; otherwise equal
// designs could compare as different.
bool SameDesign(const GuildTabardDesign& a, const GuildTabardDesign& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- Page -----------------------------------------------------------------------------------------

class CVnGuildTabardFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnPageRecord* const*>(argument) : nullptr;
        ED_ASSERT(!record || record->kind == kVnPageGuildTabard, kSource, 10);
        // The fee comes from the record's second word and stays fixed for the page's life.
        // UpdateAccept checks the gold against it and Accept sends it.
        m_price = record ? record->word2 : 0;
        // The guild decides the layout once here; later changes arrive as joined and left notices.
        if (GuildCliGetMyGuildIndex()) BuildFull();
        else BuildEmpty();
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnTabardChildCancel:
            // Other codes from a known child return without setting the result, so a notice counts
            // as handled only when something was done.
            if (n->code != 6) return;
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        case kVnTabardChildAccept:
            if (n->code != 6) return;
            Accept();
            break;
        case kVnTabardChildRandom:
            if (n->code != 6) return;
            Randomise();
            break;
        case kVnTabardChildZoom:
            if (n->code != 6) return;
            Zoom();
            break;
        case kVnTabardChildColor:
        case kVnTabardChildEmblem:
        case kVnTabardChildPattern:
            if (n->code != 6 || m_mode != kVnTabardModeFull) return;
            // Only the sender writes, and each picker touches just its own fields, so the other
            // parts of the design stay as they are. The write has to precede the preview and the
            // accept test, which both read the design.
            FrameSend(n->sender, kVnTabardPickerMsgWrite, 0, reinterpret_cast<intptr_t>(&m_design));
            Preview();
            UpdateAccept();
            break;
        default: return;
        }
        n->result = 1;
    }

    // Vendor answers count only for this page's kind and while a request is pending. The remaining
    // notices are filtered by the mode, so one that reaches the page in the wrong layout does
    // nothing.
    void OnNotice(uint32_t code, intptr_t wparam) {
        const uint32_t* w = vnkit::Words(wparam);
        switch (code) {
        case kUiCharVendorValue:
            if (!w || w[0] != kVnPageGuildTabard || !m_pending) return;
            m_pending = false;
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            return;
        case kUiCharDialogPair:
            if (!w || w[0] != kVnPageGuildTabard || !m_pending) return;
            m_pending = false;
            // Follows the reset of the pending flag, since the button stays disabled while that
            // flag is set. The player can then try again with the same design.
            UpdateAccept();
            VnShowError(m_frame, kVnTabardChildError, VnTransactionErrorText(kVnPageGuildTabard, w[1]));
            return;
        case kUiItemGold:
        case kUiGuildRank:
            // Gold and rank are both conditions of the accept button, and neither changes the
            // design, so the preview is left alone.
            if (m_mode == kVnTabardModeFull) UpdateAccept();
            return;
        case kUiGuildJoined:
            if (m_mode != kVnTabardModeEmpty) return;
            // The two layouts use some of the same child ids, such as the help text and the cancel
            // button, so the old children have to go before the new ones are built.
            Clear();
            FrameUnsubscribe(m_frame, kUiGuildJoined);
            BuildFull();
            return;
        case kUiGuildLeft:
            if (m_mode != kVnTabardModeFull) return;
            Clear();
            for (uint32_t c : kFullCodes) FrameUnsubscribe(m_frame, c);
            BuildEmpty();
            return;
        default: return;
        }
    }

    // Answers the mode and the zoom as the return value. The design is copied out through lparam,
    // and a null pointer there is ignored.
    intptr_t Query(uint32_t code, intptr_t lparam) const {
        if (code == kVnTabardQueryMode) return intptr_t(m_mode);
        if (code == kVnTabardQueryZoom) return intptr_t(m_zoom);
        if (auto* out = reinterpret_cast<GuildTabardDesign*>(lparam)) *out = m_design;
        return 0;
    }

private:
    uint32_t m_mode = kVnTabardModeNone;
    uint32_t m_price = 0;
    bool m_pending = false;
    // Tells what the next press of the zoom button does: 1 means it applies the zoomed preset 6, 0
    // means it returns to preset 1.
    uint32_t m_zoom = 1;
    // The design as the player sees it. It is sent as it stands by Accept, so a picker's change
    // that was not written into it would be lost.
    GuildTabardDesign m_design{};

    // Asks for the first child again after each removal instead of walking a list that shrinks
    // meanwhile.
    void Clear() {
        while (const FrameId c = FrameGetFirstChild(m_frame)) FrameDestroy(c);
    }

    void BuildEmpty() {
        m_mode = kVnTabardModeEmpty;
        vnkit::TextMl(m_frame, kVnTabardChildHelp, 0x40000, TextEncode(kTextEmptyHelp), L"TxtHelp");
        vnkit::Button(m_frame, kVnTabardChildCancel, 0x220000, kTextCancel, L"BtnCancel");
        FrameSetForm(m_frame, L"VnGuildTabard-Empty");
        FrameSubscribe(m_frame, kUiGuildJoined);
    }

    // Creates the children, then the form, then the subscriptions, and settles the design last,
    // because Randomise and Preview talk to the pickers and the figure. It also runs when a guild
    // is joined while the page is open, so the mode and the zoom are set afresh.
    void BuildFull() {
        m_mode = kVnTabardModeFull;
        m_zoom = 1;
        if (const FrameId help = vnkit::TextMl(m_frame, kVnTabardChildHelp, 0x40000, TextEncode(kTextHelp), L"TxtHelp"))
            FrameSetTextStyle(help, 8);
        if (const FrameId doll = FrameCreate(m_frame, 0, kVnTabardChildDoll, &GmAgentDollProc, 0, L"Doll")) {
            FrameSetLayer(doll, -1);
            FrameSend(doll, kGmAgentDollMsgAgent, intptr_t(CharCliGetControlledAgent()), 0);
            const GmAgentDollPreset preset{kDollPreset, 0};
            FrameSend(doll, kGmAgentDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
        }
        if (const FrameId zoom = FrameCreate(m_frame, 0x20000, kVnTabardChildZoom, &UiCtlBtnProc, 0, L"BtnZoom")) {
            // The user value selects the arrow art: VnTabardArrowCell turns 8 into cell 8, or 9
            // while pressed. The pushed procedure reads it back at each draw.
            FrameSetUserValue(zoom, 8);
            FramePushProc(zoom, &VnTabardArrowFaceProc, 0);
        }
        // The pickers start from the guild's tabard as the pickers can show it.
        const GuildTabard* guild = GuildTabardNow();
        // A copy is clamped, so the guild's own record is left untouched. The accept test later
        // compares with that unclamped record: a design that had to be clamped already counts as
        // changed when the page opens.
        GuildTabardDesign start{};
        if (guild) {
            start = *guild;
            VnTabardClamp(&start);
        }
        // Null tells the pickers to keep their defaults. That is only a short state, as Randomise
        // below then gives them values.
        const GuildTabardDesign* arg = guild ? &start : nullptr;
        FrameCreate(m_frame, 0, kVnTabardChildColor, &VnGuildTabardColorProc, reinterpret_cast<intptr_t>(arg), L"ColorPicker");
        FrameCreate(m_frame, 0, kVnTabardChildPattern, &VnGuildTabardPatternProc, reinterpret_cast<intptr_t>(arg), L"PatternPicker");
        FrameCreate(m_frame, 0, kVnTabardChildEmblem, &VnGuildTabardEmblemProc, reinterpret_cast<intptr_t>(arg), L"EmblemPicker");
        if (const FrameId gold = FrameCreate(m_frame, 0x20000, kVnTabardChildGold, &GmGoldProc, 0, L"Gold"))
            FrameSend(gold, kGmGoldMsgSetAmount, intptr_t(m_price), 0);
        vnkit::Button(m_frame, kVnTabardChildAccept, 0x20000, kTextAccept, L"BtnAccept");
        vnkit::Button(m_frame, kVnTabardChildRandom, 0x20000, kTextRandom, L"BtnRandom");
        vnkit::Button(m_frame, kVnTabardChildCancel, 0x20000, kTextCancel, L"BtnCancel");
        FrameSetForm(m_frame, L"VnGuildTabard-Full");
        for (uint32_t c : kFullCodes) FrameSubscribe(m_frame, c);
        if (guild) {
            // The pickers were created from the same clamped copy, so the design needs no
            // gathering here.
            m_design = start;
            Preview();
        } else {
            Randomise();
        }
        UpdateAccept();
    }

    // Collects the three parts into the design. The pickers write separate fields, so their order
    // does not matter.
    void Gather() {
        for (uint32_t id : {uint32_t(kVnTabardChildColor), uint32_t(kVnTabardChildEmblem), uint32_t(kVnTabardChildPattern)})
            if (const FrameId p = vnkit::Child(m_frame, id)) FrameSend(p, kVnTabardPickerMsgWrite, 0, reinterpret_cast<intptr_t>(&m_design));
    }

    void Preview() {
        if (const FrameId doll = vnkit::Child(m_frame, kVnTabardChildDoll))
            FrameSend(doll, kGmAgentDollMsgTabard, reinterpret_cast<intptr_t>(&m_design), 0);
    }

    // The random message makes the pickers change without notifying the page, so the page has to
    // gather, preview and update by itself.
    void Randomise() {
        for (uint32_t id : {uint32_t(kVnTabardChildColor), uint32_t(kVnTabardChildEmblem), uint32_t(kVnTabardChildPattern)})
            if (const FrameId p = vnkit::Child(m_frame, id)) FrameSend(p, kVnTabardPickerMsgRandom, 0, 0);
        Gather();
        Preview();
        UpdateAccept();
    }

    // The single place that decides whether the design can be bought: no request pending, a guild,
    // enough gold, the required rank and a design that differs from the guild's. A guild without a
    // tabard counts as changed. Accept relies on the resulting button state instead of repeating
    // these tests.
    void UpdateAccept() {
        const GuildTabard* guild = GuildTabardNow();
        const bool changed = !guild || !SameDesign(*guild, m_design);
        const bool on = !m_pending && GuildCliGetMyGuildIndex() && ItemCliGetGold() >= m_price &&
                        GuildCliGetMyRank() >= kVnTabardMinRank && changed;
        vnkit::Enable(m_frame, kVnTabardChildAccept, on);
    }

    void Accept() {
        const FrameId accept = vnkit::Child(m_frame, kVnTabardChildAccept);
        if (m_pending || !accept || !FrameIsEnabled(accept)) return;
        // The request has its own order: three colours as background, pattern, symbol, then the
        // three shapes in that same order, then the trim. It differs from the colour picker's
        // order, which has the symbol second.
        const uint32_t words[7] = {m_design.backgroundColor, m_design.patternColor, m_design.symbolColor, m_design.background,
                                   m_design.pattern, m_design.symbol, m_design.trim};
        // Disabled before the request goes out, so a second click finds the button off. If the
        // request cannot be sent, UpdateAccept gives the button back.
        FrameEnable(accept, 0);
        if (CharCliGuildSetTabard(m_price, words) != 1) {
            VnShowError(m_frame, kVnTabardChildError, VnTransactionErrorText(kVnPageGuildTabard, 0));
            UpdateAccept();
            return;
        }
        // From here until the vendor's answer, UpdateAccept keeps the button disabled, even when a
        // picker or the gold changes meanwhile.
        m_pending = true;
    }

    void Zoom() {
        // The preset is chosen from the old value, before the flip. The first press after building
        // finds 1, applies preset 6 and leaves 0; the second applies preset 1 and leaves 1.
        const GmAgentDollPreset preset{m_zoom ? kDollZoomPreset : kDollPreset, 0};
        m_zoom ^= 1;
        if (const FrameId doll = vnkit::Child(m_frame, kVnTabardChildDoll))
            FrameSend(doll, kGmAgentDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
    }
};

// ---- Colour picker --------------------------------------------------------------------------------

class CVnTabardColorFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* design = argument ? *reinterpret_cast<const GuildTabardDesign* const*>(argument) : nullptr;
        vnkit::Button(m_frame, kVnTabardColorChildEmblem, 0xC0000, kTextEmblem, L"BtnEmblem");
        vnkit::Button(m_frame, kVnTabardColorChildBackground, 0x40000, kTextBackground, L"BtnBackground");
        vnkit::Button(m_frame, kVnTabardColorChildPattern, 0x40000, kTextPattern, L"BtnPattern");
        // Marks the emblem button to agree with the initial target. Without it the swatches would
        // show the emblem's colours with no button marked.
        if (const FrameId b = vnkit::Child(m_frame, kVnTabardColorChildEmblem)) FrameSend(b, 71, 1, 0);
        uint32_t values[16];
        Values(values);
        const GmCtlColorPickCreate create{values, kGmColorPickTableColours, 0, 16, 4, kGmColorPickNone};
        FrameCreate(m_frame, 0, kVnTabardColorChildPick, &GmCtlColorPickProc, reinterpret_cast<intptr_t>(&create), L"ColorPick");
        // The same 0 to 15 as the clamp in OnChildNotify and the mask of the random roll.
        const CtlSliderRange range{0, 15};
        if (const FrameId slider =
                FrameCreate(m_frame, 0, kVnTabardColorChildBrightness, &UiSliderSkinProc, 0, L"Brightness"))
            FrameSend(slider, 70, reinterpret_cast<intptr_t>(&range), 0);
        FrameSetForm(m_frame, L"VnGuildTabardColor");
        // Comes after the swatches and the slider exist, because it ends by pushing the values
        // into both.
        Read(design);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        const uint32_t id = n->childId;
        // The button's id becomes the index into the hue and brightness arrays. The ids must
        // therefore run 0, 1, 2 in the arrays' order: background, emblem, pattern.
        if (id <= kVnTabardColorChildPattern && n->code == 6) {
            m_target = id;
            // Choosing another target changes no colour, so the slider and swatches are updated
            // but the page is not notified.
            Slider();
            Refresh();
        } else if (id == kVnTabardColorChildPick && n->code == kGmColorPickChosen) {
            // The mask keeps the index within the sixteen hues: 19 would become 3.
            m_hue[m_target] = uint32_t(n->wparam) & 15;
            FrameNotify(m_frame, 6, 0, 0);
        } else if (id == kVnTabardColorChildBrightness && (n->code == 7 || n->code == 8)) {
            // Clamped while still signed, so a negative position becomes 0 and not a huge unsigned
            // number.
            const uint32_t value = uint32_t(std::clamp<intptr_t>(n->wparam, 0, 15));
            // A code 8 notice with the value already held is dropped, so the page does not rework
            // the preview for it. A code 7 notice is passed on even when the value is the same.
            if (m_brightness[m_target] == value && n->code == 8) return;
            m_brightness[m_target] = value;
            // The swatches are drawn at the current brightness, so a new brightness recolours all
            // sixteen.
            Refresh();
            FrameNotify(m_frame, 6, 0, 0);
        } else {
            return;
        }
        n->result = 1;
    }

    // Takes lparam before wparam, the reverse of a frame procedure. Write finds its target design
    // in lparam, and read finds its source in wparam.
    intptr_t Control(uint32_t code, intptr_t lparam, intptr_t wparam) {
        switch (code) {
        case kVnTabardPickerMsgRandom:
            for (uint32_t t = 0; t < 3; ++t) {
                // Keeps the low four bits, which gives 0 to 15. All three targets are rolled, not
                // just the one being edited; the target itself stays, and the controls are then
                // refreshed for it.
                m_brightness[t] = RandomGet() & 15;
                m_hue[t] = RandomGet() & 15;
            }
            Slider();
            Refresh();
            return 0;
        case kVnTabardPickerMsgWrite:
            if (auto* d = reinterpret_cast<GuildTabardDesign*>(lparam)) {
                // Index 0 is the background, 1 the emblem and 2 the pattern. Read unpacks in the
                // same order, and the two have to stay matched.
                d->backgroundColor = VnTabardPackColor(m_hue[0], m_brightness[0]);
                d->symbolColor = VnTabardPackColor(m_hue[1], m_brightness[1]);
                d->patternColor = VnTabardPackColor(m_hue[2], m_brightness[2]);
            }
            return 0;
        case kVnTabardPickerMsgRead: Read(reinterpret_cast<const GuildTabardDesign*>(wparam)); return 0;
        default: return 0;
        }
    }

private:
    // Hue and brightness are kept apart for each target, so switching between targets loses
    // nothing. They are packed into one colour only when written or shown.
    uint32_t m_hue[3] = {};
    uint32_t m_brightness[3] = {8, 8, 8};
    uint32_t m_target = kVnTabardColorChildEmblem;

    // Fills one colour per hue, all at the brightness of the current target.
    void Values(uint32_t out[16]) const {
        for (uint32_t h = 0; h < 16; ++h) out[h] = VnTabardPackColor(h, m_brightness[m_target]);
    }

    void Read(const GuildTabardDesign* d) {
        // A null design gives the colour value 8 to all three targets.
        const uint32_t colours[3] = {d ? d->backgroundColor : 8u, d ? d->symbolColor : 8u, d ? d->patternColor : 8u};
        for (uint32_t t = 0; t < 3; ++t) {
            m_hue[t] = VnTabardHue(colours[t]);
            m_brightness[t] = VnTabardBrightness(colours[t]);
        }
        Slider();
        Refresh();
    }

    // Moves the slider to the brightness of the current target. Needed wherever the target or the
    // stored brightness changes by other means than the slider.
    void Slider() {
        if (const FrameId s = vnkit::Child(m_frame, kVnTabardColorChildBrightness)) FrameSend(s, 71, intptr_t(m_brightness[m_target]), 0);
    }

    // Sends the sixteen colours together with the current hue, so the marked swatch follows the
    // target as well.
    void Refresh() {
        uint32_t values[16];
        Values(values);
        const GmCtlColorPickValues v{values, m_hue[m_target]};
        if (const FrameId pick = vnkit::Child(m_frame, kVnTabardColorChildPick)) FrameSend(pick, 72, reinterpret_cast<intptr_t>(&v), 0);
    }
};

// ---- Pattern picker -------------------------------------------------------------------------------

class CVnTabardPatternFrame : public CUiFrame {
public:
    // Each arrow gets its picture number as user value, which the pushed arrow procedure turns
    // into art. Without a design the picker starts at pattern 0, variant 0 and trim 0.
    void OnCreate(intptr_t argument) override {
        const auto* design = argument ? *reinterpret_cast<const GuildTabardDesign* const*>(argument) : nullptr;
        vnkit::Text(m_frame, kVnTabardPatternChildText, 0x4000, TextEncode(kTextPatternLabel), L"TxtPattern");
        const struct {
            uint32_t id;
            const wchar_t* name;
            intptr_t image;
        } arrows[] = {{kVnTabardPatternChildLeftLarge, L"BtnLeftLarge", 1}, {kVnTabardPatternChildLeft, L"BtnLeft", 0},
                      {kVnTabardPatternChildRight, L"BtnRight", 2}, {kVnTabardPatternChildRightLarge, L"BtnRightLarge", 4}};
        for (const auto& a : arrows) {
            if (const FrameId b = FrameCreate(m_frame, 0x20000, a.id, &UiCtlBtnProc, 0, a.name)) {
                FrameSetUserValue(b, a.image);
                FramePushProc(b, &VnTabardArrowFaceProc, 0);
            }
        }
        FrameSetForm(m_frame, L"VnGuldTabardPattern");
        if (design) {
            // No arrow changes the trim. It is carried along from the guild's design so that
            // writing the design back does not replace it with 0.
            m_trim = design->trim;
            // The design's background field holds the pattern, and its pattern field holds the
            // variant. The limits keep both within what the arrows can reach.
            m_pattern = std::min<uint32_t>(design->background, kVnTabardPatterns - 1);
            m_variant = std::min<uint32_t>(design->pattern, kVnTabardVariants - 1);
        }
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->code != 6) return;
        int32_t step = 0;
        switch (n->childId) {
        // For the large arrows only the sign matters: VnTabardStep takes a step other than -1 and
        // 1 as one whole pattern, not as a number of variants to count through.
        case kVnTabardPatternChildLeftLarge: step = -int32_t(kVnTabardPatterns); break;
        case kVnTabardPatternChildLeft: step = -1; break;
        case kVnTabardPatternChildRight: step = 1; break;
        case kVnTabardPatternChildRightLarge: step = int32_t(kVnTabardPatterns); break;
        default: return;
        }
        VnTabardStep(&m_pattern, &m_variant, step);
        // The state is stepped first, because the page answers this notice by having the picker
        // write its fields.
        FrameNotify(m_frame, 6, 0, 0);
        n->result = 1;
    }

    intptr_t Control(uint32_t code, intptr_t lparam, intptr_t wparam) {
        switch (code) {
        case kVnTabardPickerMsgRandom:
            // The remainder keeps each roll below its count. The page is not notified; it gathers
            // the parts itself after sending this message.
            m_pattern = RandomGet() % kVnTabardPatterns;
            m_variant = RandomGet() % kVnTabardVariants;
            return 0;
        case kVnTabardPickerMsgWrite:
            if (auto* d = reinterpret_cast<GuildTabardDesign*>(lparam)) {
                d->background = m_pattern;
                d->pattern = m_variant;
                d->trim = m_trim;
            }
            return 0;
        case kVnTabardPickerMsgRead:
            if (const auto* d = reinterpret_cast<const GuildTabardDesign*>(wparam)) {
                m_pattern = std::min<uint32_t>(d->background, kVnTabardPatterns - 1);
                m_variant = std::min<uint32_t>(d->pattern, kVnTabardVariants - 1);
            }
            return 0;
        default: return 0;
        }
    }

private:
    uint32_t m_pattern = 0, m_variant = 0, m_trim = 0;
};

// ---- Emblem picker --------------------------------------------------------------------------------

// The emblem cells: the first half in the top row, the second half below it.
void EmblemRows(const Array<FrameId>* rows, const FrameSize* client) {
    if (!rows || !client) return;
    const uint32_t n = rows->Count(), half = (n + 1) / 2;
    const float side = std::max(1.0f, client->h / 2);
    for (uint32_t i = 0; i < n; ++i) {
        const float x = float(i % half) * side, y = i < half ? side : 0;
        FrameSetRect((*rows)[i], FramePoint{x, y}, FrameSize{side, side});
    }
}

// Has to agree with EmblemRows: the same halves and the same square cells. Five cells in a height
// of 128 need 3 * 64 = 192 in width. When no height is given yet, cells of 64 are assumed.
void EmblemMeasure(const Array<FrameId>* rows, FrameSizeQuery* q) {
    if (!rows || !q || !q->answer) return;
    const uint32_t half = (rows->Count() + 1) / 2;
    const float side = q->availableHeight > 0 ? std::max(1.0f, q->availableHeight / 2) : kCell;
    *q->answer = FrameSize{float(half) * side, side * 2};
}

class CVnTabardEmblemFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* design = argument ? *reinterpret_cast<const GuildTabardDesign* const*>(argument) : nullptr;
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        const FrameId view = FrameCreate(m_frame, 0xA000, kVnTabardEmblemChildView, &UiViewSkinProc,
                                         reinterpret_cast<intptr_t>(&content), L"Emblems");
        if (const FrameId list = view ? CtlViewGetContent(view) : 0) {
            // The two functions are handed over as plain integers, so the compiler does not check
            // them against what the list calls. Their parameters must not change on this side
            // alone.
            FrameSend(list, 82, reinterpret_cast<intptr_t>(&EmblemRows), 0);
            FrameSend(list, 83, reinterpret_cast<intptr_t>(&EmblemMeasure), 0);
            // The emblem number is both the child id and the creation argument. Cell finds a cell
            // by this number, and the notice handler reads it back as the choice.
            for (uint32_t e = 0; e < kVnTabardEmblemCells; ++e) CtlFrameListAddFrame(list, 0, e, &VnGuildTabardEmblemCellProc, intptr_t(e));
        }
        FrameSetForm(m_frame, L"VnGuildTabardEmblem");
        // Comes after the cells are created, since it marks the chosen one. Scrolling to it is
        // left to the timer.
        if (design) Select(design->symbol);
        FrameSetTimer(m_frame, 1, 0.1f);
    }

    void OnTimer(intptr_t) override {
        const FrameId view = vnkit::Child(m_frame, kVnTabardEmblemChildView);
        CtlScrollState s{};
        if (view) CtlViewGetHorzScroll(view, &s);
        // The view knows its range once it was laid out: scroll then, else look again later.
        if (s.last != 0) ScrollTo();
        else FrameSetTimer(m_frame, 1, 0.1f);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        // A click on a cell comes as code 6 of the view, with the cell's own code 7 inside the row
        // notice. Both layers are checked before the cell's id is used.
        if (!n || n->childId != kVnTabardEmblemChildView || n->code != 6) return;
        const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
        if (!row || row->code != 7) return;
        if (row->childId >= kVnTabardEmblemCells) return;
        Select(row->childId);
        FrameNotify(m_frame, 6, 0, 0);
        n->result = 1;
    }

    intptr_t Control(uint32_t code, intptr_t lparam, intptr_t wparam) {
        switch (code) {
        case kVnTabardPickerMsgRandom:
            // Passing the current choice lets the roll avoid it, so the random button visibly
            // changes the emblem.
            Select(VnTabardRandomEmblem(m_selected, RandomGet()));
            ScrollTo();
            return 0;
        case kVnTabardPickerMsgWrite:
            // A design has no value for no choice, so that state is written as emblem 0.
            if (auto* d = reinterpret_cast<GuildTabardDesign*>(lparam)) d->symbol = m_selected == kVnTabardNoEmblem ? 0 : m_selected;
            return 0;
        case kVnTabardPickerMsgRead:
            if (const auto* d = reinterpret_cast<const GuildTabardDesign*>(wparam)) {
                Select(d->symbol);
                ScrollTo();
            }
            return 0;
        case kVnTabardEmblemQuery: return intptr_t(m_selected);
        default: return 0;
        }
    }

private:
    uint32_t m_selected = kVnTabardNoEmblem;

    // Gives 0 for a number outside the cells. Select and ScrollTo use this for the state with no
    // emblem chosen and simply skip the missing frame.
    FrameId Cell(uint32_t emblem) const {
        const FrameId view = vnkit::Child(m_frame, kVnTabardEmblemChildView);
        const FrameId list = view ? CtlViewGetContent(view) : 0;
        return list && emblem < kVnTabardEmblemCells ? FrameGetChild(list, emblem) : 0;
    }

    // Unmarks the old cell before the field changes and marks the new one after, so at most one
    // cell is marked. It neither scrolls nor notifies; callers add what they need.
    void Select(uint32_t emblem) {
        if (emblem == m_selected) return;
        if (const FrameId old = Cell(m_selected)) FrameSend(old, kVnTabardEmblemCellMsgSelected, 0, 0);
        m_selected = emblem;
        if (const FrameId cell = Cell(emblem)) FrameSend(cell, kVnTabardEmblemCellMsgSelected, 1, 0);
    }

    void ScrollTo() {
        const FrameId view = vnkit::Child(m_frame, kVnTabardEmblemChildView);
        const FrameId cell = Cell(m_selected);
        if (!view || !cell) return;
        const FrameRect r = FrameGetFrameRect(cell), v = FrameGetFrameRect(view);
        CtlScrollState s{};
        CtlViewGetHorzScroll(view, &s);
        // Adds the distance between the cell's left edge and the view's to the present position,
        // which brings the cell to the left edge. At position 50, a cell at 356 in a view starting
        // at 100 asks for 306.
        CtlViewSetHorzScrollPos(view, s.position + int32_t(r.x1 - v.x1));
    }
};

// ---- Shared art -----------------------------------------------------------------------------------

HFrameImageList g_arrows = HFrameImageList::None;
HFrameImageList g_cellArt = HFrameImageList::None;
// The cells' composed pictures, one cell per emblem cell.
HFrameImageList g_composed = HFrameImageList::None;

// These are cells of the shared cell art. The frame and the unselected border are the same cell 2,
// used once as the base and once on top of the emblem.
constexpr uint32_t kCellFrame = 2, kCellHighlight = 1, kCellBorderSelected = 3, kCellBorder = 2;
constexpr uint32_t kBltCopy = 0, kBltBlend = 1;
// The emblems are shown in the lightest shade of the last hue.
constexpr uint32_t kEmblemHue = 15, kEmblemBrightness = 15;

// The state of one emblem cell. It owns its tinted image and its place in the composed list, and
// the detach message gives both back.
struct EmblemCell {
    uint32_t emblem = 0;
    uint32_t selected = 0;
    // Kept for the cell's life, so a change of selection recomposes the picture without loading
    // the file again.
    HGrTexture image = HGrTexture::None; // the emblem at cell size, tinted
    uint32_t cell = 0;      // in g_composed
    // Needed because a cell number of 0 cannot stand for having none.
    bool hasCell = false;
    bool composed = false;  // the composed picture shows the current state
};

// Blends a texture over the picture (or copies it as its base).
void ComposeTexture(HGrTexture picture, HGrTexture image, uint32_t blt) {
    if (image == HGrTexture::None) return;
    GrTextureBltRect(picture, GrTexturePos{0, 0}, image, ImgRect{0, 0, uint32_t(kCell), uint32_t(kCell)}, 0, blt);
}

// The same with one cell of an image list.
void ComposeLayer(HGrTexture picture, HFrameImageList list, uint32_t cell, uint32_t blt) {
    if (list == HFrameImageList::None) return;
    float scale[2], half[2];
    // The cell's image is a handle of its own and is closed below on the way out, whatever was
    // composed.
    const HGrTexture image = FrameImageListGetCellImage(list, cell, scale, half);
    ComposeTexture(picture, image, blt);
    if (image != HGrTexture::None) GrTextureClose(image);
}

// The emblem's picture: the file's texture without its largest level (the next is the cell's
// size), converted to a cell-sized picture and tinted. Null without a file.
HGrTexture LoadEmblem(uint32_t file) {
    if (!file) return HGrTexture::None;
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    const HGrTexture loaded = GrTextureCreateFromFile(name, kGrTexModifiable);
    if (loaded == HGrTexture::None) return HGrTexture::None;
    // Changes the loaded texture itself, which is why it was created as modifiable.
    GrTextureRemoveTopLevel(loaded, 1);
    const HGrTexture emblem = GrTextureCreate(ImgFormat::Argb8888, ImgSize{uint32_t(kCell), uint32_t(kCell)}, 0,
                                              kGrTexOneLevel | kGrTexModifiable);
    if (emblem != HGrTexture::None) {
        // The tint is applied to the copy, after the copying. The loaded texture is closed on
        // either outcome, and the caller owns the returned one.
        ComposeTexture(emblem, loaded, kBltCopy);
        ConstColorAdjust tint{};
        ConstColorGetAdjust(kEmblemHue, kEmblemBrightness, &tint);
        GrTextureAdjustColor(emblem, tint.brightness, tint.contrast, tint.hue, tint.saturation, tint.value);
    }
    GrTextureClose(loaded);
    return emblem;
}

// The cell's picture: the frame, the tinted emblem, the highlight when selected and the border,
// composed into one image (drawn as separate quads, the layers of one texture page would be
// drawn together, under the emblem), then turned a quarter turn: the cells show their art on
// its side.
void Compose(EmblemCell* c) {
    // The early returns leave the composed flag unset, so the next draw tries again.
    if (!c->hasCell || g_composed == HFrameImageList::None) return;
    const HGrTexture picture = GrTextureCreate(ImgFormat::Argb8888, ImgSize{uint32_t(kCell), uint32_t(kCell)}, 0, kGrTexOneLevel);
    if (picture == HGrTexture::None) return;
    // The base is copied and the later layers are blended over it, so this order is the order of
    // depth. Swapping the emblem and the border would let the emblem cover the border.
    ComposeLayer(picture, g_cellArt, kCellFrame, kBltCopy);
    ComposeTexture(picture, c->image, kBltBlend);
    if (c->selected) ComposeLayer(picture, g_cellArt, kCellHighlight, kBltBlend);
    ComposeLayer(picture, g_cellArt, c->selected ? kCellBorderSelected : kCellBorder, kBltBlend);
    GrTextureTurnQuarter(picture);
    const uint32_t origin[2] = {0, 0};
    FrameImageListSetCell(g_composed, c->cell, picture, origin, 0, 0);
    GrTextureClose(picture);
    // Set only once the picture is in the list. A change of selection clears it again.
    c->composed = true;
}

} // namespace

// ---- Pure rules -----------------------------------------------------------------------------------

void VnTabardStep(uint32_t* pattern, uint32_t* variant, int32_t step) {
    // Both values are limited first, so the wrap tests below, which compare for equality, cannot
    // be missed by a value beyond the end.
    uint32_t& p = *pattern;
    uint32_t& v = *variant;
    p = std::min<uint32_t>(p, kVnTabardPatterns - 1);
    v = std::min<uint32_t>(v, kVnTabardVariants - 1);
    auto back = [&p] { p = p == 0 ? kVnTabardPatterns - 1 : p - 1; };
    auto forward = [&p] { p = p == kVnTabardPatterns - 1 ? 0 : p + 1; };
    if (step == -1) {
        // A small step back from variant 0 goes to the last variant of the previous pattern. From
        // pattern 0 and variant 0 it reaches the last pattern and its last variant, and a small
        // step forward from there returns to 0 and 0.
        if (v == 0) {
            v = kVnTabardVariants - 1;
            back();
        } else {
            --v;
        }
    } else if (step == 1) {
        if (v == kVnTabardVariants - 1) {
            v = 0;
            forward();
        } else {
            ++v;
        }
    } else if (step < 0) {
        back();
    } else {
        forward();
    }
}

uint32_t VnTabardRandomEmblem(uint32_t current, uint32_t random) {
    const uint32_t e = random % kVnTabardEmblemCells;
    // On a repeat the next cell is taken instead of rolling again, so one random number is enough.
    // The last cell is followed by 0.
    return e == current ? (e + 1) % kVnTabardEmblemCells : e;
}

// Brings the fields into the range the pickers offer and logs each change. It returns true if
// anything was altered; null gives false. The trim is left as it is.
bool VnTabardClamp(GuildTabardDesign* d) {
    if (!d) return false;
    bool clamped = false;
    if (d->background >= kVnTabardPatterns) {
        LogReport(2, kSource, __LINE__, "tabard pattern %u shown as %u", d->background, kVnTabardPatterns - 1);
        d->background = kVnTabardPatterns - 1;
        clamped = true;
    }
    if (d->pattern >= kVnTabardVariants) {
        LogReport(2, kSource, __LINE__, "tabard variant %u shown as %u", d->pattern, kVnTabardVariants - 1);
        d->pattern = kVnTabardVariants - 1;
        clamped = true;
    }
    if (d->symbol >= kVnTabardEmblemCells) {
        LogReport(2, kSource, __LINE__, "tabard emblem %u has no cell: shown as %u", d->symbol, kVnTabardEmblemCells - 1);
        d->symbol = kVnTabardEmblemCells - 1;
        clamped = true;
    }
    // A colour too large is cut to its low byte and not lowered to the maximum: 0x1A8 becomes
    // 0xA8.
    for (uint32_t* c : {&d->backgroundColor, &d->patternColor, &d->symbolColor}) {
        if (*c > 0xFF) {
            LogReport(2, kSource, __LINE__, "tabard colour %u is not a colour byte", *c);
            *c &= 0xFF;
            clamped = true;
        }
    }
    return clamped;
}

// The art holds pairs, the idle cell first and the pressed one after it. Argument 1 gives 0 or 1,
// 2 gives 4 or 5, 4 gives 6 or 7 and 8 gives 8 or 9. Argument 0, like other unlisted values, gives
// 2 or 3.
uint32_t VnTabardArrowCell(uint32_t argument, bool pressed) {
    uint32_t cell = 3;
    switch (argument) {
    case 1: cell = 1; break;
    case 2: cell = 5; break;
    case 4: cell = 7; break;
    case 8: cell = 9; break;
    default: break;
    }
    return pressed ? cell : cell - 1;
}

// ---- Procedures -----------------------------------------------------------------------------------

intptr_t VnGuildTabardPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->instance && *msg->instance) {
        auto* page = UiCtlInstanceGetHandler<CVnGuildTabardFrame>(msg);
        switch (msg->code) {
        case kUiCharDialogPair:
        case kUiCharVendorValue:
        case kUiItemGold:
        case kUiGuildRank:
        case kUiGuildJoined:
        case kUiGuildLeft: page->OnNotice(msg->code, wparam); return 0;
        case kVnTabardQueryMode:
        case kVnTabardQueryDesign:
        case kVnTabardQueryZoom: return page->Query(msg->code, lparam);
        default: break;
        }
    }
    return UiCtlInstanceProc<CVnGuildTabardFrame>(msg, wparam, lparam);
}

template <class T>
intptr_t PickerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam, uint32_t last) {
    // Messages from the random code up to last go to the picker, provided it exists. The emblem
    // picker passes a higher end so that its query gets through; the others leave that code to the
    // general procedure. This relies on the codes lying next to each other.
    if (msg->code >= kVnTabardPickerMsgRandom && msg->code <= last && msg->instance && *msg->instance)
        return UiCtlInstanceGetHandler<T>(msg)->Control(msg->code, lparam, wparam);
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

intptr_t VnGuildTabardColorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return PickerProc<CVnTabardColorFrame>(msg, wparam, lparam, kVnTabardPickerMsgRead);
}

intptr_t VnGuildTabardPatternProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return PickerProc<CVnTabardPatternFrame>(msg, wparam, lparam, kVnTabardPickerMsgRead);
}

intptr_t VnGuildTabardEmblemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return PickerProc<CVnTabardEmblemFrame>(msg, wparam, lparam, kVnTabardEmblemQuery);
}

intptr_t VnGuildTabardEmblemCellProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: {
        // Opened for all the cells together, before the frame test below. The cell art is the
        // source for composing and the composed list is the target.
        UiSkinListOpen(&g_cellArt, UiSkinListLoad(17, 7, 26, 64, 64, 256, 64, kCellArtFile, 4));
        const uint32_t cell[2] = {uint32_t(kCell), uint32_t(kCell)};
        g_composed = FrameImageListCreate(ImgFormat::Argb8888, 7, 402, cell);
        return 0;
    }
    case kFrameMsgLastFrame:
        UiSkinListClose(&g_cellArt);
        if (g_composed != HFrameImageList::None) FrameImageListClose(g_composed);
        g_composed = HFrameImageList::None;
        return 0;
    default: break;
    }
    if (!msg->frame || !msg->instance) return FrameDefaultProc(msg, wparam, lparam);
    auto* c = reinterpret_cast<EmblemCell*>(*msg->instance);
    switch (msg->code) {
    case kFrameMsgAttach: {
        c = new (MemAlloc(sizeof(EmblemCell), 0, kSource, 40)) EmblemCell();
        *msg->instance = reinterpret_cast<uintptr_t>(c);
        // The argument is the emblem number itself and not a pointer to a structure, so one step
        // of indirection is enough.
        c->emblem = uint32_t(wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0);
        ED_ASSERT(c->emblem < kVnTabardEmblems, kSource, 41);
        // An emblem beyond the image table gets file 0. LoadEmblem answers that with no texture,
        // and the cell then shows its frame and border without an emblem.
        const uint32_t file = c->emblem < ConstEmblemImageCount() ? ConstEmblemGetImage(c->emblem) : 0;
        c->image = LoadEmblem(file);
        if (g_composed != HFrameImageList::None) {
            c->cell = FrameImageListAllocCell(g_composed);
            c->hasCell = true;
        }
        return 0;
    }
    case kFrameMsgDetach:
        if (c) {
            // The image and the list cell have to be given back while the state still exists, so
            // this comes before the instance is deleted.
            if (c->image != HGrTexture::None) GrTextureClose(c->image);
            if (c->hasCell && g_composed != HFrameImageList::None) FrameImageListReleaseCell(g_composed, c->cell);
        }
        FrameInstanceDelete<EmblemCell>(msg);
        return 0;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (m && m->button == 0) FrameNotify(msg->frame, 7, 0, 0);
        return 0;
    }
    case kVnTabardEmblemCellMsgSelected:
        // Both sides are reduced to 0 or 1, so a repeated message costs neither a new composition
        // nor a redraw.
        if (c && c->selected != (wparam ? 1u : 0u)) {
            c->selected = wparam ? 1 : 0;
            c->composed = false;
            FrameInvalidate(msg->frame);
        }
        return 0;
    case 71: return c ? intptr_t(c->selected) : 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e || !c || !c->hasCell) return 0;
        // Composing waits until the cell is drawn, so several changes between two draws cost one
        // composition.
        if (!c->composed) Compose(c);
        FrameAddImageListCell(msg->frame, e->rect, g_composed, c->cell, e->layer, e->out);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t VnTabardArrowFaceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgLastFrame: UiSkinListClose(&g_arrows); return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e || !msg->frame) break;
        // The arrow art is opened at the first draw of an arrow, and the later arrows reuse it.
        if (g_arrows == HFrameImageList::None) UiSkinListOpen(&g_arrows, UiSkinListLoad(17, 7, 26, 21, 21, 128, 64, kArrowFile, 10));
        uint32_t pressed = 0;
        // The button reports its pressed state through the pointer. The variable starts at 0, so
        // without an answer the idle cell is drawn.
        FrameSend(msg->frame, 73, 0, reinterpret_cast<intptr_t>(&pressed));
        FrameAddImageListCell(msg->frame, e->rect, g_arrows, VnTabardArrowCell(uint32_t(FrameGetUserValue(msg->frame)), pressed != 0),
                              e->layer, e->out);
        // Returns without the default procedure, so the arrow takes the place of the button's
        // usual face.
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
