// PtObserve: the observe panel, the team switch and the team buttons; see PtObserve.h.
#include "Ui/Party/PtObserve.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Base/rtl/File.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

const char kSource[] = "PtObserve";

// Gates every look at the team table here. Under another instance type the switch reads no team
// keys and holds the menu button alone, and a team button falls back to kTeamFallback with no
// emblem.
constexpr uint32_t kInstanceCompetitive = 1;
// Private read-back codes behind PtObserveButtonGetTeam and PtObserveButtonHasEmblem.
// PtObserveButtonProc lists them by name before handing them to Control, so a new code must be
// added in both places.
constexpr uint32_t kMsgReadTeam = 0x7FFFFF30u;
constexpr uint32_t kMsgReadEmblem = 0x7FFFFF31u;
// The affiliation's emblem word (the guild cape's seven words: colours, pattern, variant, emblem).
constexpr uint32_t kEmblemWord = 5;
constexpr uint32_t kEmblemLoadFlags = 0x50; // modifiable, as the emblem is recoloured

// Acted on by the panel when its view child sends it: the panel then asks the roster whether its
// rows changed.
constexpr uint32_t kCodeRecount = 0x7FFFFFFF;
constexpr uint32_t kSwitchStyle = 0x300, kViewStyle = 0x20300, kRosterStyle = 0x300;
constexpr uint32_t kTeamFallback = 7;
constexpr TextId kTipMenu = 1234;
// The row step is one button plus one gap, 24 + 1 = 25, so rows stand as far apart as neighbours
// in a row. Change the three together.
constexpr float kButton = kPtObserveButtonSize, kButtonGap = 1, kMenuGap = 8, kRowStep = 25, kPanelGap = 8;

// Null text leaves the frame without a tooltip. The size is in bytes and counts the terminator:
// five characters with a two-byte wchar_t give (5 + 1) * 2 = 12.
void Tip(FrameId frame, const wchar_t* coded) {
    if (!coded) return;
    FrameSetTooltip(frame, 0, &UiTipTextProc, coded, uint32_t((std::wcslen(coded) + 1) * sizeof(wchar_t)));
    FrameSetTooltipPlacement(frame, 8, 1, FramePoint{0, 0});
}

// Reads index 4 of the caller's word array, which must therefore hold at least five words. A null
// pointer gives 0, which the callers take as no party.
uint32_t FifthWord(intptr_t wparam) { return wparam ? reinterpret_cast<const uint32_t*>(wparam)[4] : 0; }

// ---- Team button ----------------------------------------------------------------------------------

HFrameImageList s_buttonArt = HFrameImageList::None;
// Both image lists are shared by all buttons. PtObserveButtonProc opens them on kFrameMsgFirstUse
// and closes them on kFrameMsgLastFrame, so a single button must never close them in its own
// clean-up.
HFrameImageList s_glowArt = HFrameImageList::None;

// Draws one button of the switch, either a team's or the menu's, told apart by the style bit
// kPtObserveMenuStyle. A team button has nothing but its border art until message 81 brings a
// party; Build then makes the material that OnDraw paints and OnDestroy releases. The checked and
// pressed states live in the button control underneath and are asked for each time they are
// needed.
class CObserveButtonFrame : public CUiFrame {
public:
    void OnDestroy() override { Release(); }
    void OnDraw(intptr_t argument) override {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (!d) return;
        uint32_t checked = 0, pressed = 0;
        // The button control answers both messages through the pointer; the zeros stand if it
        // writes nothing.
        FrameSend(m_frame, 72, 0, reinterpret_cast<intptr_t>(&checked));
        FrameSend(m_frame, 73, 0, reinterpret_cast<intptr_t>(&pressed));
        FrameRect r = d->client;
        // The checked button is drawn 4 units larger on each side, beyond its own client area: a
        // face 20 wide becomes 28. Select raises its layer, as the neighbours are only 1 unit
        // away.
        if (checked) r = FrameRect{r.x1 - 4, r.y1 - 4, r.x2 + 4, r.y2 + 4};
        const bool menu = (FrameGetStyle(m_frame) & kPtObserveMenuStyle) != 0;
        const bool over = FrameIsMouseOver(m_frame) != 0;
        if (menu) {
            // The menu button uses cells 4 and 5 of the list whose cells 0 to 3 are the team
            // buttons' borders.
            if (s_buttonArt != HFrameImageList::None)
                FrameAddImageListCell(m_frame, r, s_buttonArt, pressed ? 5 : 4, 0, nullptr);
        } else {
            HGrModel model = HGrModel::None;
            if (m_material != HGrMaterial::None)
                FrameAddImage(m_frame, r, m_material, FramePoint{0, 0}, FramePoint{1, 1}, 0, &model);
            if (model != HGrModel::None) {
                // The team's art lies on its side in the texture: its coordinates turn a quarter turn.
                GrTransLoadIdentity(GrStackTexture);
                // The turn is multiplied onto the identity loaded just before; without that reset
                // it would combine with whatever the texture stack held.
                GrTransMultiply(GrStackTexture, kPtObserveQuarterTurn);
                GrModelSetTextureTransform(model, 0);
                GrModelClose(model);
            }
            // Checked wins over pressed, and pressed over the mouse. Style bit 0x10000 rules out
            // the pressed cell: kPtObserveButtonStyle is 0x850000, which has that bit, so a team
            // button made by the switch goes from cell 0 or 3 straight to 1.
            const uint32_t cell = checked ? 1 : (!(FrameGetStyle(m_frame) & 0x10000) && pressed) ? 2 : over ? 3 : 0;
            if (s_buttonArt != HFrameImageList::None) FrameAddImageListCell(m_frame, r, s_buttonArt, cell, 1, nullptr);
        }
        if (over && s_glowArt != HFrameImageList::None) FrameAddImageListCell(m_frame, r, s_glowArt, 0, 2, nullptr);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kButton, kButton};
    }
    // A team button keeps 2 units around its face; pressed or checked, the face sits one unit
    // lower (top 1, bottom 3).
    void OnNonClientMargins(FrameMargins* margins) override {
        // The menu button keeps the margins the button control has already written, since
        // PtObserveButtonProc runs the default handling before this call.
        if (!margins || (FrameGetStyle(m_frame) & kPtObserveMenuStyle)) return;
        uint32_t checked = 0, pressed = 0;
        FrameSend(m_frame, 72, 0, reinterpret_cast<intptr_t>(&checked));
        FrameSend(m_frame, 73, 0, reinterpret_cast<intptr_t>(&pressed));
        // Bottom and top add up to 4 in both states (2 + 2 or 3 + 1), so the face moves by one
        // unit without changing its size.
        const bool down = checked || pressed;
        *margins = FrameMargins{2, down ? 3.0f : 2.0f, 2, down ? 1.0f : 2.0f};
    }
    intptr_t Control(uint32_t code, intptr_t wparam) {
        if (code == kPtObserveButtonMsgTeam) {
            Build(uint32_t(wparam));
            return 1;
        }
        if (code == kMsgReadTeam) {
            if (wparam) *reinterpret_cast<uint32_t*>(wparam) = m_team;
            return 1;
        }
        if (code == kMsgReadEmblem) {
            if (wparam) *reinterpret_cast<uint32_t*>(wparam) = m_emblem;
            return 1;
        }
        return 0;
    }

private:
    // May be called with no material. Resetting the handle keeps a later call from closing it
    // twice and makes OnDraw skip the face.
    void Release() {
        if (m_material != HGrMaterial::None) GrMaterialClose(m_material);
        m_material = HGrMaterial::None;
    }
    // The team's colour: a solid texture tinted with the team's colour adjustment.
    void Build(uint32_t party) {
        // The old material goes first, so a button can be given another party at any time. If the
        // colour texture can't be made, the button is left with its border art only.
        Release();
        // Zero means either that the instance has no teams or that the party has no team colour;
        // both lead to the fallback.
        uint32_t team = MissionCliGetInstanceType() == kInstanceCompetitive ? MissionCliGetPartyTeam(party) : 0;
        if (!team) {
            LogReport(LogProblem, kSource, 10, "party %u has no team colour: drawn in colour %u", party, kTeamFallback);
            team = kTeamFallback;
        }
        // Stores the colour really used: after a fallback PtObserveButtonGetTeam reports 7, not 0.
        m_team = team;
        // Opaque red, the fully saturated base that the tint turns into the team's colour. The
        // texture has to be modifiable because its pixels are adjusted next.
        const Color32 red = 0xFFFF0000u;
        const HGrTexture colour = GrTextureCreateSolidFlags(&red, kGrTexModifiable);
        if (colour == HGrTexture::None) return;
        // A team without a tint entry stays plain red. The emblem gets the same tint with other
        // brightness offsets: for a tint brightness of 0 the colour has -0.3 and the emblem 0.6, a
        // difference of 0.9 that keeps the emblem visible on it.
        if (const ConstColorAdjust* tint = ConstColorGetTeamTint(team))
            GrTextureAdjustColor(colour, tint->brightness - 0.3f, tint->contrast, tint->hue, tint->saturation,
                                 tint->value);
        // The emblem of a guild the team plays for, drawn over the colour in a lighter tint.
        const HGrTexture emblem = Emblem(party, team);
        m_emblem = emblem != HGrTexture::None ? 1 : 0;
        const HGrTexture textures[2] = {colour, emblem};
        const uint32_t ops[2] = {7, 13}, stages[2] = {0x800, 0x800};
        // The first argument is the number of layers: 1 for the colour alone, 2 with an emblem.
        // With one layer the second entries of the arrays, including the empty texture handle, are
        // not counted in.
        m_material = GrMaterialCreate(1 + m_emblem, textures, ops, stages, nullptr, nullptr, 0x3E0, 0);
        // Both handles belong to this method and are given up once the material exists. The
        // material goes on being drawn from them, so they must not be closed before it is created.
        GrTextureClose(colour);
        if (emblem != HGrTexture::None) GrTextureClose(emblem);
        FrameInvalidate(m_frame);
    }
    // The emblem texture of the party's guild, or none: a team without a guild emblem, or whose
    // emblem word names no image, has the colour alone.
    static HGrTexture Emblem(uint32_t party, uint32_t team) {
        // Each early return stands for a colour-only button and is not logged. The texture
        // returned at the end belongs to the caller, which closes it.
        if (MissionCliGetInstanceType() != kInstanceCompetitive) return HGrTexture::None;
        const uint32_t* design = MissionCliGetPartyAffiliation(party);
        if (!design) return HGrTexture::None;
        const uint32_t file = ConstEmblemGetImage(design[kEmblemWord]);
        if (!file) return HGrTexture::None;
        // The texture loader takes a name, so the image's file id is first written into this
        // buffer in packed form.
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(file, name);
        const HGrTexture t = GrTextureCreateFromFile(name, kEmblemLoadFlags);
        if (t == HGrTexture::None) return t;
        // The button is small: the two largest levels are never seen.
        GrTextureRemoveTopLevel(t, 1);
        // Each call drops what is then the largest level. A texture 128 wide would be left with 32
        // as its largest after the two calls.
        GrTextureRemoveTopLevel(t, 1);
        // Unpacked before the tint is applied to the pixels, and after the large levels are gone,
        // so no work is spent on those.
        GrTextureUnpack(t, 1);
        if (const ConstColorAdjust* tint = ConstColorGetTeamTint(team))
            GrTextureAdjustColor(t, tint->brightness + 0.6f, tint->contrast, tint->hue, tint->saturation, tint->value);
        return t;
    }

    // Owned by the button; None until Build succeeds. The switch sends its menu button no team
    // message, so that one keeps None.
    HGrMaterial m_material = HGrMaterial::None;
    uint32_t m_team = 0;
    // 0 or 1, as Build also adds it to the layer count.
    uint32_t m_emblem = 0;
};

// ---- Team switch ----------------------------------------------------------------------------------

class CObserveSwitchFrame : public CUiFrame {
public:
    // Makes one button for each team, then the menu button. The first team becomes the selection
    // without a notification, so the parent has to ask for it with message 70 once the switch
    // exists.
    void OnCreate(intptr_t) override {
        std::vector<uint32_t> keys;
        if (MissionCliGetInstanceType() == kInstanceCompetitive) MissionCliGetTeamKeys(&keys);
        for (uint32_t key : keys) {
            // The team's first member stands for the whole team. Its button's child id is the
            // party id plus 1, because child 0 is the menu button: party 4 becomes child 5.
            const uint32_t party = MissionCliGetTeamMember(key, 0);
            if (!party) {
                LogReport(LogProblem, kSource, 20, "team key %u has no first member: no button", key);
                continue;
            }
            if (FrameFindChild(m_frame, party + 1)) continue; // one button a party
            const FrameId b = FrameCreate(m_frame, kPtObserveButtonStyle, party + 1, &PtObserveButtonProc, 0, nullptr);
            FrameSend(b, kPtObserveButtonMsgTeam, party, 0);
            Tip(b, PtTeamGetName(party));
            // Keeps the order of the team keys for Place, which doesn't go by the ids of the
            // children.
            m_order.push_back(party);
            if (!m_selected) Select(party);
        }
        const FrameId menu = FrameCreate(m_frame, kPtObserveMenuStyle, kPtObserveSwitchMenu, &PtObserveButtonProc, 0,
                                         nullptr);
        // The menu button never enters m_order; Place looks it up by its child id and puts it
        // last.
        Tip(menu, TextEncode(kTipMenu));
    }
    // Two codes count here: 6 from the menu button and 7 from a team button. Anything else is
    // ignored.
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kPtObserveSwitchMenu) {
            if (n->code != 6) return;
            const FrameRect r = FrameGetFrameRect(FrameFindChild(m_frame, kPtObserveSwitchMenu));
            const FrameRect me = FrameGetFrameRect(m_frame);
            // The rectangle is relative to the switch's own corner: a menu button at x 150 in a
            // switch at x 100 gives 50. The record is a local, so a receiver must copy what it
            // wants to keep before the notification returns.
            const PtObserveMenuRecord rec{r.x1 - me.x1, r.y1 - me.y1, r.x2 - me.x1, r.y2 - me.y1, m_selected};
            FrameNotify(m_frame, 7, reinterpret_cast<intptr_t>(&rec), 0);
        } else if (n->code == 7) {
            // Undoes the offset of 1 from OnCreate.
            const uint32_t party = n->childId - 1;
            if (party == m_selected) return; // the chosen team again: nothing changes
            // The selection is stored before the parent hears of it, so message 70 sent from
            // within the notification already gives the new party.
            Select(party);
            FrameNotify(m_frame, 6, party, 0);
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // OnLayout and OnSizeQuery share Place, so the size asked for and the places given follow
        // the same wrapping rule.
        Place(rec->clientWidth, true);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = Place(q->availableWidth, false);
    }
    intptr_t Control(uint32_t code, intptr_t wparam) {
        if (code == kPtObserveSwitchMsgSelected) {
            if (wparam) *reinterpret_cast<uint32_t*>(wparam) = m_selected;
            return 1;
        }
        if (code == kPtObserveSwitchMsgSelect) {
            // A party without a button is ignored, which keeps m_selected on a team that can be
            // shown as checked. No notification follows; the sender updates the roster itself.
            if (const uint32_t party = FifthWord(wparam); party && FrameFindChild(m_frame, party + 1)) Select(party);
            return 1;
        }
        return 0;
    }

private:
    // Moves the check mark and layer 1 from the old button to the new one. It tells nobody, which
    // lets OnCreate and message 71 use it without causing a second roster change in the panel.
    void Select(uint32_t party) {
        if (party == m_selected) return;
        if (const FrameId old = m_selected ? FrameFindChild(m_frame, m_selected + 1) : 0) {
            FrameSend(old, 71, 0, 0);
            FrameSetLayer(old, 0);
        }
        if (const FrameId now = FrameFindChild(m_frame, party + 1)) {
            FrameSend(now, 71, 1, 0);
            FrameSetLayer(now, 1);
        }
        m_selected = party;
    }
    // The buttons from the bottom-left corner, left to right, the menu button last; a row is
    // full when the next place passes the width less one button. Returns the size they take.
    FrameSize Place(float width, bool move) {
        std::vector<FrameId> buttons;
        for (uint32_t party : m_order)
            if (const FrameId b = FrameFindChild(m_frame, party + 1)) buttons.push_back(b);
        // Added last, so the loop can recognise the menu button as the final entry and give it the
        // wider gap.
        if (const FrameId menu = FrameFindChild(m_frame, kPtObserveSwitchMenu)) buttons.push_back(menu);
        float x = 0, y = 0, widest = 0;
        uint32_t rows = buttons.empty() ? 0 : 1;
        for (size_t i = 0; i < buttons.size(); ++i) {
            const bool menu = i + 1 == buttons.size() && FrameGetChildId(buttons[i]) == kPtObserveSwitchMenu;
            // The step after the previous button already added a gap of 1, so 7 more makes 8.
            if (menu && i > 0) x += kMenuGap - kButtonGap;
            // In a width of 100 a button may start at 76 at most: four fit at 0, 25, 50 and 75.
            // With three teams the menu button would start at 75 + 7 = 82, so it wraps. The first
            // button of a row stays even if it is too wide, and a width of 0 means one row without
            // limit.
            if (x > 0 && width > 0 && x > width - kButton) {
                x = 0;
                y += kRowStep;
                ++rows;
            }
            if (move) FrameSetRect(buttons[i], FramePoint{x, y}, FrameSize{kButton, kButton});
            widest = std::max(widest, x + kButton);
            x += kButton + kButtonGap;
        }
        // Three rows take 2 * 25 + 24 = 74 units. The widest row is measured to the edge of its
        // last button, without the gap after it.
        return FrameSize{widest, rows ? float(rows - 1) * kRowStep + kButton : 0};
    }

    std::vector<uint32_t> m_order;
    uint32_t m_selected = 0;
};

// ---- Observe panel --------------------------------------------------------------------------------

class CObservePanelFrame : public CUiFrame {
public:
    // The switch chooses its first team while it is being created and sends no notification for
    // it, so the panel asks for that party here. With no team the answer stays 0 and Show only
    // logs.
    void OnCreate(intptr_t) override {
        const FrameId sw = FrameCreate(m_frame, kSwitchStyle, kPtObserveChildSwitch, &PtObserveSwitchProc, 0, nullptr);
        uint32_t party = 0;
        FrameSend(sw, kPtObserveSwitchMsgSelected, reinterpret_cast<intptr_t>(&party), 0);
        Show(party);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kPtObserveChildSwitch) {
            if (n->code == 6) Show(uint32_t(n->wparam));
            else if (n->code == 7) FrameNotify(m_frame, kPtObserveNotifyMenu, n->wparam, 0);
        } else if (n->childId == kPtObserveChildView && n->code == kCodeRecount) {
            // Reading this also clears the roster's flag, so a change is passed on to the parent
            // once, however many notices the view sends.
            uint32_t changed = 0;
            if (const FrameId roster = Roster())
                FrameSend(roster, kPtRosterMsgChanged, reinterpret_cast<intptr_t>(&changed), 0);
            if (changed) FrameNotify(m_frame, kPtObserveNotifyResized, 0, 0);
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const FrameId sw = FrameFindChild(m_frame, kPtObserveChildSwitch);
        // Heights run from the bottom, so the switch sits at the top and the view fills the rest
        // below. In a panel 300 high, a switch of two rows (49) starts at 251 and the view gets
        // 300 - 49 - 8 = 243, never less than 0.
        const float h = sw ? FrameCalcSize(sw, FrameSize{rec->clientWidth, 0}).h : 0;
        if (sw) FrameSetRect(sw, FramePoint{0, rec->clientHeight - h}, FrameSize{rec->clientWidth, h});
        if (const FrameId view = FrameFindChild(m_frame, kPtObserveChildView))
            FrameSetRect(view, FramePoint{0, 0},
                         FrameSize{rec->clientWidth, std::max(0.0f, rec->clientHeight - h - kPanelGap)});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // Must add up the parts that OnLayout places: a switch of 49, the gap of 8 and a roster of
        // 120 ask for 177.
        const FrameId sw = FrameFindChild(m_frame, kPtObserveChildSwitch);
        const FrameSize s = sw ? FrameCalcSize(sw, FrameSize{q->availableWidth, 0}) : FrameSize{0, 0};
        *q->answer = FrameSize{std::max(q->availableWidth, s.w), s.h + kPanelGap + RosterHeight()};
    }
    intptr_t Control(uint32_t code, intptr_t wparam) {
        if (code == kPtObserveMsgHeight) {
            if (auto* v = reinterpret_cast<float*>(wparam)) *v = RosterHeight();
            return 1;
        }
        if (code == kPtObserveMsgSelect) {
            const uint32_t party = FifthWord(wparam);
            // The switch reads the fifth word itself, so it gets the caller's array unchanged. It
            // doesn't notify for this message, hence the direct call to Show after it.
            FrameSend(FrameFindChild(m_frame, kPtObserveChildSwitch), kPtObserveSwitchMsgSelect, wparam, 0);
            Show(party);
            return 1;
        }
        return 0;
    }

private:
    FrameId Roster() const {
        const FrameId view = FrameFindChild(m_frame, kPtObserveChildView);
        return view ? CtlViewGetContent(view) : 0;
    }
    // Measures the roster itself, not the scrolling view around it, so the answer is the height at
    // which nothing needs to scroll; 0 while no roster exists.
    float RosterHeight() const {
        const FrameId roster = Roster();
        return roster ? FrameCalcSize(roster, FrameSize{0, 0}).h : 0;
    }
    // Replaces the roster by building a new view, as a roster keeps the party it was created with.
    // Party 0 leaves the present view alone.
    void Show(uint32_t party) {
        if (!party) {
            LogReport(LogProblem, kSource, 30, "no team to show");
            return;
        }
        // The new view takes the same child id, so the old one has to go first.
        if (const FrameId old = FrameFindChild(m_frame, kPtObserveChildView)) FrameDestroy(old);
        // The roster reads the party through this member's address in its OnCreate, so it must be
        // set before the view is created.
        m_party = party;
        const CtlFrameDef content{kRosterStyle, &PtRosterProc, reinterpret_cast<intptr_t>(&m_party)};
        FrameCreate(m_frame, kViewStyle, kPtObserveChildView, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content),
                    nullptr);
        // The new view has no place until the next layout.
        FrameInvalidateLayout(m_frame);
        FrameNotify(m_frame, kPtObserveNotifyShown, party, 0);
    }

    uint32_t m_party = 0;
};

// Offers control messages to the handler's Control first; 1 from there ends the message, 0 passes
// it on to the common instance procedure. The instance is tested because a message can arrive
// while no handler exists.
template <class T> intptr_t Bound(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance)
        if (UiCtlInstanceGetHandler<T>(msg)->Control(msg->code, wparam)) return 0;
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

} // namespace

intptr_t PtObserveProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return Bound<CObservePanelFrame>(msg, wparam, lparam);
}

intptr_t PtObserveSwitchProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return Bound<CObserveSwitchFrame>(msg, wparam, lparam);
}

intptr_t PtObserveButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    // Puts the button on top of the button control, which thereby supplies clicking, the checked
    // state and the pressed state.
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            *t->baseProc = &CtlBtnProc;
            if (t->baseArgument) *t->baseArgument = 0;
        }
        return 0;
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_buttonArt, UiSkinListLoad(19, 7, 18, 32, 32, 128, 64, 158269, 6));
        UiSkinListOpen(&s_glowArt, UiSkinListLoad(19, 7, 18, 32, 32, 32, 32, 152636, 1));
        return 0;
    case kFrameMsgLastFrame:
        UiSkinListClose(&s_buttonArt);
        UiSkinListClose(&s_glowArt);
        return 0;
    case kFrameMsgNonclientMargins:
        // The button control's own margins first; a team button then sets its own.
        FrameDefaultProc(msg, wparam, lparam);
        // The margins come in lparam here, while the control messages below carry their data in
        // wparam.
        if (msg->frame && msg->instance && *msg->instance)
            UiCtlInstanceGetHandler<CObserveButtonFrame>(msg)->OnNonClientMargins(reinterpret_cast<FrameMargins*>(lparam));
        return 0;
    default:
        // The button control answers its checked (71, 72) and pressed (73) messages itself.
        if (msg->frame && (msg->code == kPtObserveButtonMsgTeam || msg->code == kMsgReadTeam || msg->code == kMsgReadEmblem) &&
            msg->instance &&
            *msg->instance) {
            // The result can be dropped, since Control answers each of the three codes let through
            // by the test above.
            UiCtlInstanceGetHandler<CObserveButtonFrame>(msg)->Control(msg->code, wparam);
            return 0;
        }
        return UiCtlInstanceProc<CObserveButtonFrame>(msg, wparam, lparam);
    }
}

// Gives 0 for an invalid frame and for a button that has not been given a party yet.
uint32_t PtObserveButtonGetTeam(FrameId button) {
    uint32_t team = 0;
    if (FrameIsValid(button)) FrameSend(button, kMsgReadTeam, reinterpret_cast<intptr_t>(&team), 0);
    return team;
}

// Gives 1 only if the last material was built with an emblem layer.
uint32_t PtObserveButtonHasEmblem(FrameId button) {
    uint32_t emblem = 0;
    if (FrameIsValid(button)) FrameSend(button, kMsgReadEmblem, reinterpret_cast<intptr_t>(&emblem), 0);
    return emblem;
}
