// GmSelectMission: see GmSelectMission.h.
#include "Ui/Social/GmSelectMission.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlMapPicture.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Social/GmSocialTest.h"

#include <algorithm>
#include <cmath>

// Turns a party offer into a window of map rows and a mode panel, and the player's pick into one
// map id and one mode value. The offer is copied during creation: the window keeps the map ids it
// accepts, the mode panel keeps the options. A new selection in the list reaches the window, which
// tells the mode panel which map name to show. Accepting reads the list's selection, resolves a
// random row to a real map, asks the mode panel for a value, notifies the parent and then destroys
// the window. Control messages go to a class's own handler first and to the shared instance
// procedure after that.
static_assert(sizeof(MissionModeOption) == sizeof(PartyOptionTriple), "the service's triples are mode options");

namespace {

const char kSource[] = "GmSelectMission";

constexpr TextId kTextAccept = 31436, kTextCancel = 24;
constexpr TextId kTextModeLabel = 837, kTextRandomMode = 838, kTextRandomModeDescription = 839;
constexpr TextId kTextRandomMapDescription = 840, kTextRandomMapName = 841;
constexpr uint32_t kButtonStyle = 0x20100, kViewStyle = 0x20000, kListStyle = 0x18000, kModeStyle = 0x100;
constexpr uint32_t kNameStyle = 0x80100, kNameTextStyle = 8, kImageStyle = 0x100 | kUiMapPictureNoCaption;
// TakeMaps refuses map ids from this value up, so the highest id that can be listed is 876.
constexpr uint32_t kMapNone = 877;
// kModeHeight is both the panel's answer to a size query and the height the window's layout
// reserves for it; the two have to agree.
constexpr float kRowHeight = 100, kModeHeight = 160, kButtonMinWidth = 100;
// Asks a window for its object (see WindowOf). Only the window class answers it, so a frame of
// another kind leaves the caller's pointer null.
constexpr uint32_t kMsgReadBack = 0x7FFFFF02u;
// The view's content notifications: a row's own (6), the list's selection (8).
constexpr uint32_t kListRowNotice = 6, kListSelected = 8;
// Codes a row sends to its list. The window finds them inside the row notice, not as the view's
// own code, so 8 here does not clash with kListSelected.
constexpr uint32_t kRowPress = 7, kRowDoublePress = 8;
constexpr uint32_t kButtonClicked = 6;

float FontHeight(FrameId f) {
    const float h = FrameGetFontHeight(f);
    // A frame without a usable font height gets 16, so the insets derived from it never become
    // zero.
    return h > 0 ? h : 16.0f;
}

// Sets a scrollable view's marked-up text.
void SetViewText(FrameId view, TextId text) {
    if (const FrameId content = view ? CtlViewGetContent(view) : 0) CtlTextMlSetText(content, TextEncode(text));
}

// Places a child of a layout. A width or height of 0 asks the frame system for the child's own
// size (the drop list or the mode panel then spreads to the screen's edge), so a child left
// without room is hidden instead, and shown again once it has room.
void Place(FrameId child, FramePoint at, FrameSize size) {
    if (!child) return;
    const bool room = size.w > 0.0f && size.h > 0.0f;
    // Visibility is touched only when it changes. A size of {300, 0} hides the child and leaves
    // its old rectangle; the next layout with room shows it and then sets the new one.
    if ((FrameIsShown(child) != 0) != room) FrameShow(child, room ? 1 : 0);
    if (room) FrameSetRect(child, at, size);
}

FrameId MakeTextView(FrameId parent, uint32_t style, uint32_t childId) {
    // The definition is a local whose address is the creation argument, so it has to be read
    // before FrameCreate returns. The result is the view; the text control is its content, which
    // SetViewText looks up.
    const CtlFrameDef content{0x100, &CtlTextMlProc, 0};
    return FrameCreate(parent, style, childId, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
}

// ---- Map row ------------------------------------------------------------------------------------

class CSelectMissionRowFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to the creation value AddRow passed, the map id itself. 0, or no
        // argument at all, makes this the random row.
        m_map = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        const ConstMissionRow* row = m_map ? ConstMissionFind(m_map) : nullptr;
        if (const FrameId hl =
                FrameCreate(m_frame, 0, kGmSelMissionRowChildHighlight, &GmCtlSelectionProc, 0, nullptr)) {
            // The highlight lies at layer -1 and the map picture at -2, which keeps both apart
            // from the texts and the highlight over the picture.
            FrameSetLayer(hl, -1);
            // The highlight covers the whole row, so its mouse flags are cleared; presses and
            // hovering then belong to the row, which enables them at the end of creation.
            FrameSetMouseFlags(hl, 0, 0xFFFFFFFFu);
        }
        if (const FrameId d = MakeTextView(m_frame, 0, kGmSelMissionRowChildDescription)) {
            // Map 0 takes the random texts, a map in the table its own, and an id the table lacks
            // the empty text id rather than a null row.
            SetViewText(d, m_map ? (row ? row->description : kTextIdNone) : kTextRandomMapDescription);
            FrameSetMouseFlags(d, 0, 0xFFFFFFFFu);
        }
        const TextId name = m_map ? (row ? row->name : kTextIdNone) : kTextRandomMapName;
        if (const FrameId n = FrameCreate(m_frame, kNameStyle, kGmSelMissionRowChildName, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(name)), nullptr))
            FrameSetTextStyle(n, kNameTextStyle);
        // The picture takes the address of a map id, here a local that lives only until creation
        // ends; for the random row it reads 0.
        const uint32_t map = m_map;
        if (const FrameId image = FrameCreate(m_frame, kImageStyle, kGmSelMissionRowChildImage, &UiMapPictureProc,
                                              reinterpret_cast<intptr_t>(&map), nullptr))
            FrameSetLayer(image, -2);
        FrameSetMouseFlags(m_frame, kFrameMouseLeft | kFrameMouseHover, 0);
    }

    // Returns 1 for the two selection messages, which stops GmSelectMissionRowProc from passing
    // them on. The highlight gets both as its message 71, with 1 for selected and 0 for
    // deselected.
    intptr_t Control(uint32_t code, intptr_t) {
        if (code != kGmSelMissionRowDeselect && code != kGmSelMissionRowSelect) return 0;
        if (const FrameId hl = FrameGetChild(m_frame, kGmSelMissionRowChildHighlight))
            FrameSend(hl, 71, code == kGmSelMissionRowSelect ? 1 : 0, 0);
        return 1;
    }

    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0 || !m->pressed) return;
        // The press notification may lead to the row's destruction, so the frame id is copied
        // first and checked before the second notification. A double press sends 7 and then 8, so
        // the list hears of the press before the window is asked to accept.
        const FrameId self = m_frame;
        FrameNotify(self, kRowPress, 0, 0);
        if ((m->doubleClick & 1) && FrameIsValid(self)) FrameNotify(self, kRowDoublePress, 0, 0);
    }

    void OnMouseHover(intptr_t argument) override {
        if (const FrameId hl = FrameGetChild(m_frame, kGmSelMissionRowChildHighlight)) FrameSend(hl, 70, argument, 0);
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, kRowHeight};
    }

    void OnLayout(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        // Space is handed out from the high end of y downwards. With a font height of 16 the inset
        // is 8; in a row 100 high a name 20 high then sits at y 72, and the description fills y 16
        // to 72, a height of 56.
        const float font = FontHeight(m_frame), inset = std::ceil(font / 2);
        for (uint32_t id : {kGmSelMissionRowChildHighlight, kGmSelMissionRowChildImage})
            if (const FrameId f = FrameGetChild(m_frame, id)) FrameSetRect(f, FramePoint{0, 0}, FrameSize{w, h});
        const float inner = std::max(0.0f, w - inset);
        float top = h - inset;
        if (const FrameId n = FrameGetChild(m_frame, kGmSelMissionRowChildName)) {
            const float nh = FrameCalcSize(n, FrameSize{inner, 0}).h;
            FrameSetRect(n, FramePoint{inset, top - nh}, FrameSize{inner, nh});
            top -= nh;
        }
        if (const FrameId d = FrameGetChild(m_frame, kGmSelMissionRowChildDescription))
            FrameSetRect(d, FramePoint{inset, font}, FrameSize{inner, std::max(0.0f, top - font)});
    }

private:
    // The row's map id, 0 for the random row; set once at creation.
    uint32_t m_map = 0;
};

// ---- Mode panel ---------------------------------------------------------------------------------

class CSelectMissionModeFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        m_options.SetStep(8);
        // The argument points to the window's creation value, itself a pointer to the offer's
        // options or null. The options are copied, since the offer is not kept beyond creation.
        const auto* options =
            argument ? *reinterpret_cast<const std::vector<PartyOptionTriple>* const*>(argument) : nullptr;
        if (options)
            for (const PartyOptionTriple& t : *options)
                m_options.Add(MissionModeOption{t.values[0], t.values[1], t.values[2]});
        if (const FrameId list =
                FrameCreate(m_frame, 0x2300, kGmSelMissionModeChildList, &UiDropListSkinProc, 0, nullptr)) {
            CtlDropListAddItem(list, TextEncode(kTextRandomMode), 0);
            // Item values are shifted by one because 0 is the random mode: option 0 is item 1.
            // Chosen and OnChildNotify undo the shift.
            for (uint32_t i = 0; i < m_options.Count(); ++i)
                CtlDropListAddItem(list, TextEncode(m_options[i].nameText), i + 1);
            FrameSend(list, 81, 0, 0);
        }
        SetViewText(MakeTextView(m_frame, 0, kGmSelMissionModeChildDescription), kTextRandomModeDescription);
        FrameCreate(m_frame, 0x100, kGmSelMissionModeChildLabel, &CtlTextProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextModeLabel)), nullptr);
        // Starts without text; the window supplies the name through message 71 when the list's
        // selection changes.
        if (const FrameId n = FrameCreate(m_frame, 0x100, kGmSelMissionModeChildMapName, &CtlTextProc, 0, nullptr))
            FrameSetTextStyle(n, kNameTextStyle);
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kGmSelMissionModeMsgValue:
            return 1;
        case kGmSelMissionModeMsgMap: {
            const uint32_t map = uint32_t(wparam);
            const ConstMissionRow* row = map ? ConstMissionFind(map) : nullptr;
            // Map 0 shows the random name, an id missing from the table the empty text id.
            if (const FrameId n = FrameGetChild(m_frame, kGmSelMissionModeChildMapName))
                CtlTextSetText(n, TextEncode(map ? (row ? row->name : kTextIdNone) : kTextRandomMapName));
            // The name's height decides where the label, the list and the description go, so a new
            // name needs a new layout.
            FrameInvalidateLayout(m_frame);
            return 1;
        }
        default:
            return 0;
        }
    }

    // The mode value of the drop list's item: item 0 draws one of the options.
    bool Chosen(uint32_t* value) const {
        // Without options there is nothing to draw from, and the modulo below would divide by
        // zero; the caller's value stays as it was.
        if (m_options.Count() == 0) return false;
        const FrameId list = FrameGetChild(m_frame, kGmSelMissionModeChildList);
        const int32_t item = list ? CtlDropListGetSel(list) : 0;
        uint32_t index = 0;
        // Covers the random item, a negative selection and a missing list. Each call draws anew,
        // so two queries in a row can give different modes; ask once and keep the answer.
        if (item <= 0) {
            index = RandomGet() % m_options.Count();
        } else {
            ED_ASSERT(uint32_t(item) <= m_options.Count(), kSource, 20);
            // The clamp keeps the index inside the array even when the assertion lets execution go
            // on: with 3 options item 2 gives index 1, and item 5 gives index 2.
            index = std::min(uint32_t(item), m_options.Count()) - 1;
        }
        *value = m_options[index].modeValue;
        return true;
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        // Other notifications return with the result untouched, which leaves them unhandled.
        if (!n || n->childId != kGmSelMissionModeChildList || n->code != 6) return;
        const uint32_t item = uint32_t(n->wparam);
        TextId text = kTextRandomModeDescription;
        if (item > 0) {
            ED_ASSERT(item <= m_options.Count(), kSource, 21);
            // An item beyond the options clears the description instead of reading past the array.
            text = item <= m_options.Count() ? m_options[item - 1].descriptionText : kTextIdNone;
        }
        SetViewText(FrameGetChild(m_frame, kGmSelMissionModeChildDescription), text);
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        const float inset = std::ceil(FontHeight(m_frame) / 2);
        const float inner = std::max(0.0f, w - 2 * inset);
        // From high y down: the map name, the label with the drop list, then the description in
        // what is left. At height 160 with inset 8, a name 20 high sits at y 132; a list row 24
        // high takes y 100 to 124, and the description gets y 8 to 92.
        float top = h - inset;
        if (const FrameId n = FrameGetChild(m_frame, kGmSelMissionModeChildMapName)) {
            const float nh = FrameCalcSize(n, FrameSize{inner, 0}).h;
            FrameSetRect(n, FramePoint{inset, top - nh}, FrameSize{inner, nh});
            top -= nh + inset;
        }
        const FrameId label = FrameGetChild(m_frame, kGmSelMissionModeChildLabel);
        const FrameId list = FrameGetChild(m_frame, kGmSelMissionModeChildList);
        const FrameSize ls = label ? FrameCalcSize(label, FrameSize{inner, 0}) : FrameSize{0, 0};
        // With width 300, inset 8 and a label 40 wide the list starts at x 56 and is 236 wide,
        // which leaves one inset at the right edge.
        const float listX = inset + ls.w + inset;
        const float listW = std::max(0.0f, w - inset - listX);
        const FrameSize ds = list ? FrameCalcSize(list, FrameSize{listW, 0}) : FrameSize{0, 0};
        // The taller of label and list sets the row's height and the other is centred in it: a
        // label 16 high beside a list 24 high is moved by 4.
        const float rowH = std::max(ls.h, ds.h);
        if (label) FrameSetRect(label, FramePoint{inset, top - rowH + (rowH - ls.h) / 2}, FrameSize{ls.w, ls.h});
        Place(list, FramePoint{listX, top - rowH + (rowH - ds.h) / 2}, FrameSize{listW, ds.h});
        top -= rowH + inset;
        if (const FrameId d = FrameGetChild(m_frame, kGmSelMissionModeChildDescription))
            Place(d, FramePoint{inset, inset}, FrameSize{inner, std::max(0.0f, top - inset)});
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, kModeHeight};
    }

private:
    // The panel's own copy in the offer's order; drop list item n stands for entry n - 1.
    Array<MissionModeOption> m_options;
};

// ---- Window -------------------------------------------------------------------------------------

class CSelectMissionFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        m_maps.SetStep(64);
        // Two levels of pointer: the argument leads to the creation value, which is the address of
        // the offer pointer. Either may be null, and the window then opens empty.
        const auto* notice = argument ? *reinterpret_cast<const MissionSelectOffer* const* const*>(argument) : nullptr;
        const MissionSelectOffer* offer = notice ? *notice : nullptr;
        // Must come before the rows are made and the accept button is judged, as both depend on
        // m_maps.
        if (offer) TakeMaps(*offer);
        const uint32_t modes = offer ? uint32_t(offer->triples.size()) : 0;

        const FrameId accept = FrameCreate(m_frame, kButtonStyle, kGmSelMissionChildAccept, &UiCtlBtnProc,
                                           reinterpret_cast<intptr_t>(TextEncode(kTextAccept)), nullptr);
        FrameCreate(m_frame, kButtonStyle, kGmSelMissionChildCancel, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), nullptr);
        const CtlFrameDef content{kListStyle, &CtlFrameListSelProc, 0};
        if (const FrameId view = FrameCreate(m_frame, kViewStyle, kGmSelMissionChildMaps, &UiViewSkinProc,
                                             reinterpret_cast<intptr_t>(&content), nullptr)) {
            FramePushProc(view, &UiPanelSkinProc, kUiPanelFrame);
            // The random row is added only when there is a real map to draw, and it comes first.
            if (m_maps.Count()) {
                AddRow(0);
                for (uint32_t i = 0; i < m_maps.Count(); ++i) AddRow(m_maps[i]);
            }
        }
        // Points into the offer, not to a copy; the mode panel copies the options while it is
        // being created.
        const std::vector<PartyOptionTriple>* options = offer ? &offer->triples : nullptr;
        FrameCreate(m_frame, kModeStyle, kGmSelMissionChildModes, &GmSelectMissionModeProc,
                    reinterpret_cast<intptr_t>(options), nullptr);
        if (m_maps.Count() == 0 || modes == 0) {
            LogReport(LogProblem, kSource, 10, "mission offer with %u maps and %u modes: only cancel is possible",
                      m_maps.Count(), modes);
            if (accept) FrameEnable(accept, false);
        }
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kGmSelMissionChildAccept:
            if (n->code != kButtonClicked) return;
            // May destroy this window, as the cancel branch does; afterwards only the notification
            // record is written, no member.
            Accept();
            break;
        case kGmSelMissionChildCancel:
            if (n->code != kButtonClicked) return;
            FrameDestroy(m_frame);
            break;
        case kGmSelMissionChildMaps:
            if (n->code == kListRowNotice) {
                const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
                if (!row || row->code != kRowDoublePress) return;
                // A double press is passed to the accept button as a message instead of calling
                // Accept() from here.
                if (const FrameId accept = FrameGetChild(m_frame, kGmSelMissionChildAccept))
                    FrameSend(accept, 70, 0, 0);
            } else if (n->code == kListSelected) {
                // A row's child id is its map id, so the selection can be forwarded unchanged; 0
                // makes the panel show the random name.
                if (const FrameId modes = FrameGetChild(m_frame, kGmSelMissionChildModes))
                    FrameSend(modes, kGmSelMissionModeMsgMap, n->wparam, 0);
            } else {
                return;
            }
            break;
        default:
            return;
        }
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        const FrameId accept = FrameGetChild(m_frame, kGmSelMissionChildAccept);
        const FrameId cancel = FrameGetChild(m_frame, kGmSelMissionChildCancel);
        const FrameSize as = accept ? FrameCalcSize(accept, FrameSize{0, 0}) : FrameSize{0, 0};
        const FrameSize cs = cancel ? FrameCalcSize(cancel, FrameSize{0, 0}) : FrameSize{0, 0};
        // Both buttons are at least 100 wide and sit at the right edge with cancel outermost: in a
        // window 400 wide with minimum buttons, accept starts at x 200 and cancel at x 300.
        const float aw = std::max(kButtonMinWidth, as.w), cw = std::max(kButtonMinWidth, cs.w);
        const float bh = std::max(as.h, cs.h);
        if (cancel) FrameSetRect(cancel, FramePoint{std::max(0.0f, w - cw), 0}, FrameSize{cw, bh});
        if (accept) FrameSetRect(accept, FramePoint{std::max(0.0f, w - cw - aw), 0}, FrameSize{aw, bh});
        // The mode panel sits next to the buttons and the map view takes the rest: with height 500
        // and buttons 30 high the view starts at y 190 and is 310 high. At a height of 190 or less
        // Place hides it.
        float y = bh;
        if (const FrameId modes = FrameGetChild(m_frame, kGmSelMissionChildModes)) {
            Place(modes, FramePoint{0, y}, FrameSize{w, kModeHeight});
            y += kModeHeight;
        }
        if (const FrameId view = FrameGetChild(m_frame, kGmSelMissionChildMaps))
            Place(view, FramePoint{0, y}, FrameSize{w, std::max(0.0f, h - y)});
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        if (code != kMsgReadBack || !wparam) return 0;
        *reinterpret_cast<const CSelectMissionFrame**>(wparam) = this;
        return 1;
    }

    // The selection list is the view's content, not a direct child of the window; 0 when the view
    // does not exist.
    FrameId List() const {
        const FrameId view = FrameGetChild(m_frame, kGmSelMissionChildMaps);
        return view ? CtlViewGetContent(view) : 0;
    }

    // The listed map ids in offer order, without the random row. Each is from 1 to 876, known to
    // the map table and present once; Accept and the read functions below rely on that.
    Array<uint32_t> m_maps;

private:
    void TakeMaps(const MissionSelectOffer& offer) {
        for (uint32_t map : offer.list) {
            bool listed = false;
            for (uint32_t i = 0; i < m_maps.Count() && !listed; ++i) listed = m_maps[i] == map;
            // Map ids double as the rows' child ids, so 0 would collide with the random row and a
            // repeated id with its earlier row. From an offer of 5, 0, 5, 900 only the first 5 can
            // be kept; each of the others is logged.
            if (map == 0 || map >= kMapNone || listed || !ConstMissionFind(map)) {
                LogReport(LogProblem, kSource, 11, "offered map %u is unknown or listed already: not offered", map);
                continue;
            }
            m_maps.Add(map);
        }
    }

    void AddRow(uint32_t map) {
        // The id is passed twice: as the child id the selection reports, and as the creation value
        // the row reads its texts and picture by.
        if (const FrameId list = List()) CtlFrameListAddFrame(list, 0, map, &GmSelectMissionRowProc, intptr_t(map));
    }

    void Accept() {
        const FrameId list = List();
        const FrameId modes = FrameGetChild(m_frame, kGmSelMissionChildModes);
        // Also guards the random draw below, which takes a remainder by the map count.
        if (!list || !modes || m_maps.Count() == 0) return;
        CtlFrameListSelection sel{};
        CtlFrameListGetSelection(list, &sel);
        if (!sel.selected) {
            // Nothing chosen yet: the random row stands for "any map".
            FrameSend(list, 88, kGmSelMissionRandomRow, 0);
            // The message to the list can set off notifications that end this window, so its
            // members must not be used again before this check.
            if (!FrameIsValid(m_frame)) return;
            sel = CtlFrameListSelection{1, kGmSelMissionRandomRow};
        }
        GmSelectMissionChoice choice{sel.childId, 0};
        // The parent therefore receives a real map id, never 0. With 3 maps a draw of 7 picks
        // index 1.
        if (choice.mapId == kGmSelMissionRandomRow) choice.mapId = m_maps[RandomGet() % m_maps.Count()];
        uint32_t value = 0;
        // Without a mode nothing is sent, and the window stays open.
        if (!ModeValue(modes, &value)) return;
        choice.modeValue = value;
        // The parent may destroy the window while it handles the notification, so the id is kept
        // in a local and checked before the window destroys itself. The choice lives on the stack;
        // a parent that needs it later has to copy it.
        const FrameId self = m_frame;
        FrameNotify(self, kGmSelMissionNotifyChosen, reinterpret_cast<intptr_t>(&choice), 0);
        if (FrameIsValid(self)) FrameDestroy(self);
    }

    static bool ModeValue(FrameId modes, uint32_t* value) {
        // Starts as zeros, so a frame that does not answer counts as having no mode.
        uint32_t answer[2] = {0, 0};
        FrameSend(modes, kGmSelMissionModeMsgValue, reinterpret_cast<intptr_t>(answer), 0);
        *value = answer[1];
        return answer[0] != 0;
    }
};

// Gives the object behind a window's frame, or null for an invalid frame or one that does not
// answer kMsgReadBack. The pointer is borrowed and good only while the window exists.
const CSelectMissionFrame* WindowOf(FrameId window) {
    const CSelectMissionFrame* w = nullptr;
    if (FrameIsValid(window)) FrameSend(window, kMsgReadBack, reinterpret_cast<intptr_t>(&w), 0);
    return w;
}

} // namespace

intptr_t GmSelectMissionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The instance is tested because control messages can only be handled while the frame has an
    // object. A message Control does not take goes on to the shared procedure.
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance)
        if (UiCtlInstanceGetHandler<CSelectMissionFrame>(msg)->Control(msg->code, wparam)) return 0;
    return UiCtlInstanceProc<CSelectMissionFrame>(msg, wparam, lparam);
}

intptr_t GmSelectMissionRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance)
        if (UiCtlInstanceGetHandler<CSelectMissionRowFrame>(msg)->Control(msg->code, wparam)) return 0;
    return UiCtlInstanceProc<CSelectMissionRowFrame>(msg, wparam, lparam);
}

intptr_t GmSelectMissionModeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance) {
        auto* panel = UiCtlInstanceGetHandler<CSelectMissionModeFrame>(msg);
        // Answered here because the reply goes into the caller's two words. A null pointer is
        // ignored, but the message still counts as handled.
        if (msg->code == kGmSelMissionModeMsgValue) {
            // The reply: {1, mode value}, or {0, 0} when there is no option to choose from.
            if (auto* out = reinterpret_cast<uint32_t*>(wparam)) {
                uint32_t value = 0;
                // Has to run before the next line, since Chosen fills the value; when it fails,
                // the value is still 0.
                out[0] = panel->Chosen(&value) ? 1 : 0;
                out[1] = value;
            }
            return 0;
        }
        if (panel->Control(msg->code, wparam)) return 0;
    }
    return UiCtlInstanceProc<CSelectMissionModeFrame>(msg, wparam, lparam);
}

FrameId GmSelectMissionGetList(FrameId window) {
    const CSelectMissionFrame* w = WindowOf(window);
    return w ? w->List() : 0;
}

uint32_t GmSelectMissionGetMapCount(FrameId window) {
    const CSelectMissionFrame* w = WindowOf(window);
    return w ? w->m_maps.Count() : 0;
}

uint32_t GmSelectMissionGetMap(FrameId window, uint32_t index) {
    const CSelectMissionFrame* w = WindowOf(window);
    // An index past the end gives 0, as does a frame that is no mission window; 0 is never a
    // listed map, so it cannot be taken for one.
    return w && index < w->m_maps.Count() ? w->m_maps[index] : 0;
}
