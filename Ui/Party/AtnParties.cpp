// AtnParties: the parties page, the party list with its column header, sections and rows, and the
// party-order menu's icons (see AtnWindows.h).
#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Party/AtnCore.h"
#include "Ui/Party/AtnFrameUtil.h"
#include "Ui/Party/AtnWindows.h"
#include "Ui/Party/PtTest.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cwchar>
#include <vector>

using namespace AtnUtil;

namespace {

constexpr float kButtonWidth = 120.0f;
// Style of a text that the frame around it takes its size and layout from. The text is decoded
// after it is made (its string file may still be on its way); the size it then takes must reach
// that frame, which otherwise keeps the size it measured while the text was empty.
constexpr uint32_t kSizesParent = kFrameStyleLayoutParent | kFrameStyleSizeParent;
// Lies just past the phases 0-3 that AtnTournamentPhase gives, so the first phase read always
// counts as a change.
constexpr uint32_t kNoPhase = 4;
// Lies past the placed shades 0-4: a row that has not been filled draws no background, has no
// extra margins and sees its first real shade as a change.
constexpr uint32_t kShadeUnset = 5;
constexpr uint32_t kMsgGetShade = 0x7FFF0001; // read-out: lparam a u32 the row sets to its shade

// The record a section and a row are given for one party.
struct AtnRowRecord {
    uint32_t section;
    uint32_t phase;
    uint32_t shade;
    // Borrowed from the party list's vector for the length of the message. The row turns it into
    // texts and does not keep it; null changes the shade alone.
    const AtnParty* party;
};
struct AtnSectionSetup {
    uint32_t section;
    uint32_t phase;
};
// Both words travel together, so the list never rebuilds with the category of one tournament and
// the id of another.
struct AtnListTarget {
    uint32_t tournament;
    uint32_t category;
};

// ---- Columns shared by the header and the rows -------------------------------------------------

// The x and width of row children 0-4 (0 name, 1 position, 2 and 3 statistics, 4 status) in a
// width, inside the side insets of 4.
void Columns(float w, float x[5], float cw[5]) {
    const float left = 4, right = w - 4;
    x[1] = left, cw[1] = 40;
    x[4] = right - 100, cw[4] = 100;
    x[3] = x[4] - 2 - 80, cw[3] = 80;
    x[2] = x[3] - 2 - 80, cw[2] = 80;
    x[0] = left + 40 + 2, cw[0] = x[2] - 2 - x[0];
}

// ---- Party row ---------------------------------------------------------------------------------

class CAtnPartyEntryFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        // The child ids are the column numbers of Columns, so layout, measuring and text setting
        // share one index. The texts stay empty until message 70 brings a party.
        for (uint32_t i = 0; i < 5; ++i) FrameCreate(m_frame, kSizesParent, i, &CtlTextProc, 0, nullptr);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == 70) {
            if (const auto* r = reinterpret_cast<const AtnRowRecord*>(wparam)) Show(*r);
            return 0;
        }
        if (msg->code == kMsgGetShade) {
            // The shade goes out through lparam; AtnPartyEntryShade sends this message and relies
            // on its own starting value if nothing is written.
            if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = m_shade;
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgDrawContent) return;
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The first party of a pair paints the background and the picture for both rows, so the
        // partner (1 or 3) and a party alone (4) paint nothing.
        if (!rec || (m_shade != 0 && m_shade != 2)) return;
        const FrameRect f = rec->frame;
        if (rec->layerMask & 1) {
            const Color32 shade = m_shade == 0 ? 0x40FFFFFFu : 0x20FFFFFFu;
            // y grows upwards, so the partner's row lies below y1. With y1 = 40 and y2 = 70 the
            // fill runs from 40 - 30 = 10 to 70, which takes the partner to be as tall as this
            // row. The two strengths, 0x40 and 0x20, keep neighbouring pairs apart.
            UiSkinSolid(m_frame, FrameRect{f.x1 + 4, f.y1 - (f.y2 - f.y1), f.x2 - 4, f.y2}, shade, 0, nullptr);
        }
        if (rec->layerMask & 4)
            UiSkinTexture(m_frame, FrameRect{f.x1, f.y1 - (f.y2 - 3 - f.y1), f.x1 + 48, f.y2 - 3}, 294240, 64, 64, 7, 0, 2,
                          nullptr);
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        float x[5], cw[5];
        Columns(r->clientWidth, x, cw);
        // The 4 units left free below and above the texts are the 8 that OnSizeQuery adds to the
        // tallest one; the two must change together.
        for (uint32_t i = 0; i < 5; ++i) Place(FrameGetChild(m_frame, i), x[i], 4, cw[i], r->clientHeight - 8);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        // Each text measured at the width its column gets, as the layout places it: a name that
        // wraps only in a narrower width gives the row no empty lines.
        float x[5], cw[5];
        Columns(q->availableWidth, x, cw);
        float h = 0;
        for (uint32_t i = 0; i < 5; ++i) h = std::max(h, Height(FrameGetChild(m_frame, i), std::max(cw[i], 1.0f)));
        *q->answer = FrameSize{q->availableWidth, h + 8};
    }

    // Non-client margins by shade: 11 on the x1 side for pairs, 4 above the first and below the
    // second party of a pair.
    void Margins(FrameMargins* m) const {
        // Shades 4 and 5, alone and not yet set, keep the default margins. For shade 0 the result
        // is left 11 and top 4, for shade 1 left 11 and bottom 4, so the two rows of a pair touch
        // and the gap lies around them.
        if (m_shade > 3) return;
        m->left = 11;
        if (m_shade == 0 || m_shade == 2) m->top = 4;
        else m->bottom = 4;
    }

    uint32_t m_shade = kShadeUnset;

private:
    void Text(uint32_t child, CodedString text, Color32 colour) {
        const FrameId c = FrameGetChild(m_frame, child);
        if (!c) return;
        CtlTextSetText(c, text);
        Colour(c, colour);
    }

    void Show(const AtnRowRecord& r) {
        const uint32_t old = m_shade;
        m_shade = r.shade;
        // The margins depend on the shade, so the list around the row has to lay out again. This
        // happens even when the record carries no party.
        if (old != m_shade) FrameInvalidateLayout(FrameGetParent(m_frame));
        if (!r.party) return;
        const AtnParty& p = *r.party;
        // Only phase 2 shows both sections at once, and there the second one is dimmed against the
        // first; the same section in phase 3 has the normal colour.
        const Color32 colour = r.section == 2 && r.phase == 2 ? kTextDimmed : kTextNormal;
        // The name is built in layers: the bare name or name with tag is encoded first, and the
        // result goes as a coded parameter into a second text. That one carries the number when it
        // is not 0, or is the plain variant once the phase is past 0. In phase 0 a party without a
        // number keeps the first layer.
        CodedString name = p.tag[0] ? TextEncodeParams(2654, uint32_t(kTextParamStr1), p.name, 8u, p.tag, uint32_t(kTextParamEnd))
                                    : TextEncodeParams(8, uint32_t(kTextParamStr1), p.name, uint32_t(kTextParamEnd));
        if (p.number != 0)
            name = TextEncodeParams(61757, uint32_t(kTextParamCoded1), name, uint32_t(kTextParamNum1), p.number,
                                    uint32_t(kTextParamEnd));
        else if (r.phase != 0)
            name = TextEncodeParams(64873, uint32_t(kTextParamCoded1), name, uint32_t(kTextParamEnd));
        Text(0, name, colour);
        const bool columns = r.phase != 0;
        for (uint32_t i = 1; i < 5; ++i)
            if (const FrameId c = FrameGetChild(m_frame, i)) FrameShow(c, columns ? 1 : 0);
        // In phase 0 a row is a name alone; the other columns were hidden just above and keep
        // whatever text they had.
        if (!columns) return;
        // Section 1 shows the T set of statistics and any other section the S set. With {5, 3, 1,
        // 2, 7, 12} column 2 gets 5 + 2 = 7, 3 and 1, while column 3 gets 12 and the digits "007".
        const uint32_t* x = r.section == 1 ? p.statsT : p.statsS;
        Text(1,
             p.position != 0 ? TextEncodeParams(4, uint32_t(kTextParamNum1), p.position, uint32_t(kTextParamEnd))
                             : TextEncode(63455),
             colour);
        Text(2, TextEncodeParams(59857, 1u, x[0] + x[3], 2u, x[1], 3u, x[2], uint32_t(kTextParamEnd)), colour);
        // Room for three characters and the terminator, as AtnFormatThreeDigits fills it.
        wchar_t digits[4];
        AtnFormatThreeDigits(x[4], digits);
        Text(3, TextEncodeParams(59855, 1u, x[5], uint32_t(kTextParamStr1), digits, uint32_t(kTextParamEnd)), colour);
        Text(4, TextEncode(AtnPartyStatusText(p.status)), colour);
    }
};

// ---- Column header -----------------------------------------------------------------------------

class CAtnPartyListHeaderFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameSetTextStyle(m_frame, 3);
        // The skin takes child id 0, so the headings are numbered from 1 and their ids are not the
        // column numbers; OnLayout translates between the two.
        FrameCreate(m_frame, 0, 0, &UiPanelSkinProc, 0, nullptr);
        Heading(1, 59851, 61752);
        Heading(5, 61754, 61755);
        Heading(4, 59852, 61753);
        Heading(3, 59853, 61751);
        Heading(2, 59850, 61750);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == 70) {
            const bool kindOne = wparam == 1;
            // The old name heading is destroyed before its replacement is made, because both use
            // child id 2 and lookups by that id must find the new one. The layout is then
            // invalidated, since the new child has no rectangle yet.
            if (const FrameId c = FrameGetChild(m_frame, 2)) FrameDestroy(c);
            Heading(2, kindOne ? 59849 : 59850, kindOne ? 61749 : 61750);
            FrameInvalidateLayout(m_frame);
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        float x[5], cw[5];
        Columns(r->clientWidth, x, cw);
        const float h = r->clientHeight;
        Place(FrameGetChild(m_frame, 0), 0, 0, r->clientWidth, h);
        // Heading child -> row column.
        static constexpr uint32_t kOver[6] = {0, 1, 0, 3, 2, 4};
        // Through kOver heading 1 stands over column 1, 2 over the name in column 0, 3 over column
        // 3, 4 over column 2 and 5 over the status in column 4. Taking the positions from Columns
        // keeps the headings aligned with the rows at every width.
        for (uint32_t id = 1; id < 6; ++id) Place(FrameGetChild(m_frame, id), x[kOver[id]], 0, cw[kOver[id]], h);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        // Heading 1 stands for all of them; it is measured at 40, the width of its column.
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, Height(FrameGetChild(m_frame, 1), 40) + 4};
    }

private:
    void Heading(uint32_t id, TextId text, TextId tip) {
        const FrameId c = FrameCreate(m_frame, 0, id, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(text)), nullptr);
        if (!c) return;
        FrameSetMouseFlags(c, kFrameMouseHover, 0);
        const CodedString coded = TextEncode(tip);
        // The size is in bytes and includes the terminator, so it is the character count plus one
        // times the size of a wchar_t.
        FrameSetTooltip(c, kUiTipNarrow, &UiTipTextProc, coded, uint32_t((std::wcslen(coded) + 1) * sizeof(wchar_t)));
    }
};

// ---- Section -----------------------------------------------------------------------------------

class CAtnPartyCategoryFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        // A row that grows once its texts are in grows its section, which the list then measures again.
        FrameCreate(m_frame, kSizesParent, 0, &UiGroupHeaderProc, 0, nullptr);
        if (const FrameId rows = FrameCreate(m_frame, kSizesParent, 1, &CtlFrameListProc, 0, nullptr))
            FrameSetMouseFlags(rows, 0, 0xFFFFFFFFu);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case 73:
            if (const auto* s = reinterpret_cast<const AtnSectionSetup*>(wparam)) Setup(*s);
            return 0;
        // Both codes append one row; the list sends 71.
        case 70:
        case 71:
            if (const auto* r = reinterpret_cast<const AtnRowRecord*>(wparam)) AddRow(*r);
            return 0;
        case 72:
            if (const FrameId rows = FrameGetChild(m_frame, 1)) CtlCmd70(rows);
            return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Only sections 1 and 2 have a flag. The test also keeps section 0 from wrapping around in
        // m_section - 1, and drops a notification that comes before the setup, while m_section is
        // still 3.
        if (!n || n->childId != 0 || n->code != 6 || m_section == 0 || m_section > 2) return;
        const uint32_t open = n->wparam != 0 ? 1 : 0;
        // The flag means closed, so a flag never set leaves the section open. Section 1 uses flag
        // 0 and section 2 flag 1; closing section 2 sets flag 1 to 1.
        PrSetFlag(m_section - 1, open ? 0 : 1);
        ShowRows(open);
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth;
        // Children are stacked downwards from the top edge. With a client height of 200 and a
        // header of 20, the header is placed at y 180 and the rows end below that.
        float top = r->clientHeight;
        for (uint32_t id = 0; id < 2; ++id) {
            const FrameId c = FrameGetChild(m_frame, id);
            const float h = Height(c, w);
            // A hidden child measures 0 and takes no room, so the header of section 0 and closed
            // rows leave no gap.
            if (!h) continue;
            Place(c, 0, top - h, w, h);
            top -= h;
        }
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        const float w = q->availableWidth;
        *q->answer = FrameSize{w, Height(FrameGetChild(m_frame, 0), w) + Height(FrameGetChild(m_frame, 1), w)};
    }

private:
    void Setup(const AtnSectionSetup& s) {
        m_section = s.section;
        const FrameId header = FrameGetChild(m_frame, 0);
        uint32_t open = 1;
        // Section 0 is the flat list of phase 0: its header is hidden and its rows are always
        // open, because without a header nobody could open them again.
        if (s.section != 0 && header) {
            FrameShow(header, 1);
            CtlSend73(header, reinterpret_cast<intptr_t>(TextEncode(AtnPartySectionHeaderText(s.section, s.phase))));
            open = s.section <= 2 && PrGetFlag(s.section - 1) ? 0 : 1;
            CtlSend72(header, open);
        } else if (header) {
            FrameShow(header, 0);
        }
        ShowRows(open);
    }

    void ShowRows(uint32_t open) {
        if (const FrameId rows = FrameGetChild(m_frame, 1)) FrameShow(rows, open);
        // The list the section sits in lays its rows out again.
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
        if (const FrameId list = FrameGetParent(m_frame)) FrameInvalidateLayout(list);
    }

    void AddRow(const AtnRowRecord& r) {
        const FrameId rows = FrameGetChild(m_frame, 1);
        if (!rows) return;
        // Creating the row does not fill it, since its OnCreate ignores the argument; message 70
        // with the same record does.
        if (const FrameId row = CtlFrameListAddFrame(rows, 0, 0, &AtnPartyEntryProc, reinterpret_cast<intptr_t>(&r)))
            FrameSend(row, 70, reinterpret_cast<intptr_t>(&r), 0);
    }

    // Outside 1-2 until Setup runs, so that no preference flag is written for a section not yet
    // known.
    uint32_t m_section = 3;
};

// ---- Party list --------------------------------------------------------------------------------

class CAtnPartyListFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        const uint32_t style = kCtlViewStyleVertAtX2 | kCtlViewStyleBarsWhenNeeded;
        if (const FrameId view = FrameCreate(m_frame, style, kAtnPartyListChildView, &UiViewSkinProc,
                                             reinterpret_cast<intptr_t>(&content), nullptr)) {
            const CtlFrameDef header{0, &AtnPartyListHeaderProc, 0};
            CtlViewSetExtra(view, &header);
            CtlViewShowExtra(view, 0);
        }
        const CtlFrameDef text{0, &CtlTextProc, 0};
        if (const FrameId empty = FrameCreate(m_frame, style, kAtnPartyListChildEmpty, &UiViewSkinProc,
                                              reinterpret_cast<intptr_t>(&text), nullptr))
            FrameShow(empty, 0);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case 70: Rebuild(); return 0;
        case 71:
            // Setting the target empties the list and setting the order only stores it, so either
            // needs a message 70 afterwards before the rows match.
            if (const auto* t = reinterpret_cast<const AtnListTarget*>(wparam)) Set(*t);
            return 0;
        case 72: m_order = uint32_t(wparam); return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        for (uint32_t id = 0; id < 2; ++id) Place(FrameGetChild(m_frame, id), 0, 0, r->clientWidth, r->clientHeight);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    FrameId View() const { return FrameGetChild(m_frame, kAtnPartyListChildView); }
    FrameId Sections() const {
        const FrameId view = View();
        return view ? CtlViewGetContent(view) : 0;
    }

    void Set(const AtnListTarget& t) {
        m_tournament = t.tournament;
        m_category = t.category;
        // Cleared at once, so rows of the previous tournament or category do not stay under the
        // new selection until the rebuild.
        if (const FrameId list = Sections()) CtlCmd70(list);
        AtnTournament rec{};
        const FrameId view = View();
        // The kind decides the wording of the name heading. For a tournament the service does not
        // hold, the heading stays as it was.
        if (view && Find(m_tournament, &rec))
            if (const FrameId header = CtlViewGetExtra(view)) CtlSend70(header, rec.kind);
    }

    void Rebuild() {
        const FrameId list = Sections();
        if (!list) return;
        // Emptying the list removes the old sections too, so Add makes them again and sets them up
        // with the phase read below.
        CtlCmd70(list);
        AtnTournament t{};
        const bool held = Find(m_tournament, &t);
        // A tournament not held counts as one without parties, which brings up the empty text. The
        // phase is then left at its last known value, and the choice between the two empty texts
        // follows it.
        const uint32_t n = held ? MissionCliGetBracketSize(m_tournament, m_category) : 0;
        if (held) m_phase = AtnTournamentPhase(t);
        // The column header needs rows below it and a phase past 0, because phase 0 rows show
        // names only.
        if (const FrameId view = View()) CtlViewShowExtra(view, n != 0 && m_phase != 0 ? 1 : 0);
        if (n != 0) Fill(n);
        const FrameId view = View(), empty = FrameGetChild(m_frame, kAtnPartyListChildEmpty);
        if (view) FrameShow(view, n != 0 ? 1 : 0);
        if (empty) {
            FrameShow(empty, n == 0 ? 1 : 0);
            if (const FrameId text = CtlViewGetContent(empty)) CtlTextSetText(text, TextEncode(m_phase == 0 ? 61758 : 61759));
        }
        FrameInvalidateLayout(m_frame);
    }

    void Fill(uint32_t n) {
        m_parties.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const MsCliTournResult* r = MissionCliGetBracketEntry(m_tournament, m_category, i);
            // Stops instead of skipping: partner words are indices into this list, and leaving out
            // an entry in the middle would make later ones point to the wrong party. A partner
            // beyond the shortened list leaves its party alone.
            if (!r) break;
            m_parties.push_back(AtnPartyRead(*r));
        }
        AtnSectionFill fills[2];
        const uint32_t count = AtnSectionsOfPhase(m_phase, m_order, fills);
        // Each section is arranged from the same party list, so in phase 2 a party can appear in
        // both. With order 0 that phase gives section 1 in pairs, then section 2 flat. m_places is
        // used up before the next section is arranged into it.
        for (uint32_t k = 0; k < count; ++k) {
            AtnArrangeParties(m_parties.data(), uint32_t(m_parties.size()), fills[k].section, fills[k].paired, &m_places);
            for (const AtnPartyPlace& p : m_places) Add(m_parties[p.index], fills[k].section, p.shade);
        }
    }

    void Add(const AtnParty& party, uint32_t section, uint32_t shade) {
        const FrameId list = Sections();
        // A section is made when its first party arrives, so one without parties shows no header.
        // Its number serves as the key under which later parties find it.
        FrameId sec = FrameId(CtlQuery75(list, section));
        if (!sec) {
            sec = CtlFrameListAddFrame(list, 0, section, &AtnPartyCategoryProc, 0);
            const AtnSectionSetup setup{section, m_phase};
            // Sent before the first row, so the header and the open state are settled when rows
            // come in.
            if (sec) CtlSend73(sec, reinterpret_cast<intptr_t>(&setup));
        }
        // The record points into m_parties, which is complete by now; adding to that vector while
        // rows are being sent could move its elements away from the pointer.
        const AtnRowRecord row{section, m_phase, shade, &party};
        if (sec) CtlSend71(sec, reinterpret_cast<intptr_t>(&row));
    }

    uint32_t m_category = 0;
    uint32_t m_phase = kNoPhase;
    // Neither of the two order values. Until message 72 sets one, AtnSectionsOfPhase treats it
    // like any order other than 0 and gives flat sections.
    uint32_t m_order = 2;
    uint32_t m_tournament = 0;
    std::vector<AtnParty> m_parties;
    std::vector<AtnPartyPlace> m_places;
};

// ---- Order menu icons --------------------------------------------------------------------------

struct SortArt {
    HFrameImageList a = HFrameImageList::None; // 293024: 4 cells of 24 x 24
    HFrameImageList b = HFrameImageList::None; // 293022: 3 cells of 24 x 24
    HFrameImageList c = HFrameImageList::None; // 152636: one 32 x 32 cell
};
// Shared by all icons of the order menu; s_artUsers counts them so that the pictures are loaded
// for the first and released after the last.
SortArt s_art;
uint32_t s_artUsers = 0;

void DrawIcon(FrameId frame, const FrameDrawElementRecord* e) {
    if (!e) return;
    HFrameImageList list = HFrameImageList::None;
    uint32_t cell = 0;
    switch (e->element) {
    case 1: list = s_art.b, cell = 2; break;
    case 2: list = s_art.b, cell = 1; break;
    case 3: list = s_art.c, cell = 0; break;
    case 4:
    case 5:
        // The picture has cells for states 0 and 1 only; any other state draws nothing for these
        // two elements.
        if (e->state > 1) return;
        list = s_art.a;
        // The state picks the pair of cells and the element the cell within it. State 0 gives cell
        // 3 for element 4 and 2 for element 5; state 1 gives 1 and 0.
        cell = 2 * (e->state == 0 ? 1 : 0) + (e->element == 4 ? 1 : 0);
        break;
    default: return;
    }
    // The lists are None before the first use and after the last, and then nothing is drawn.
    if (list != HFrameImageList::None) FrameAddImageListCell(frame, e->rect, list, cell, e->layer, e->out);
}

// ---- Parties page ------------------------------------------------------------------------------

const UiDropMenuButton kOrderButton{&AtnSortMenuDrawIcon, 0};

// The page for one tournament: details on top, a line with the state, the category choice and the
// order menu, the party list, and two buttons at the bottom. The page does not act on its own
// controls; it reports them to the window, which answers with messages. A new selection arrives as
// tournament (75), category (72) and order (73), then 74 rereads the tournament's words and 71
// redraws the list and the state line.
class CAtnViewPartiesFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        if (const FrameId state = FrameCreate(m_frame, kFrameStyleLayoutParent, kAtnPartiesChildState, &CtlTextProc, 0, nullptr))
            FrameSetTextStyle(state, 8);
        // The category list and the order menu stay hidden until a tournament with categories is
        // set; the order menu also needs a phase past 0.
        if (const FrameId cats = FrameCreate(m_frame, 0, kAtnPartiesChildCategories, &UiDropListSkinProc, 0, nullptr))
            FrameShow(cats, 0);
        if (const FrameId order = FrameCreate(m_frame, 0, kAtnPartiesChildOrder, &UiDropMenuProc,
                                              reinterpret_cast<intptr_t>(&kOrderButton), nullptr))
            FrameShow(order, 0);
        FrameCreate(m_frame, 0, kAtnPartiesChildBack, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(27)), nullptr);
        FrameCreate(m_frame, 0, kAtnPartiesChildClose, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(40)), nullptr);
        FrameCreate(m_frame, 0, kAtnPartiesChildList, &AtnPartyListProc, 0, nullptr);
        // The pane's height is its texts', which may come after the first layout: the page lays
        // itself out again as they do, and so does it for the state line.
        FrameCreate(m_frame, kFrameStyleLayoutParent, kAtnPartiesChildDetails, &AtnTournamentDetailProc, 0, nullptr);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case 70:
            if (const FrameId back = FrameGetChild(m_frame, kAtnPartiesChildBack)) FrameShow(back, wparam ? 1 : 0);
            FrameInvalidateLayout(m_frame);
            return 0;
        case 71: Refresh(); return 0;
        case 72: SetCategory(uint32_t(wparam)); return 0;
        case 73: SetOrder(uint32_t(wparam)); return 0;
        case 74: ReRead(); return 0;
        case 75: SetTournament(uint32_t(wparam)); return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        switch (n->childId) {
        case kAtnPartiesChildBack:
            if (n->code == 6) FrameNotify(m_frame, 6, 0, 0);
            break;
        case kAtnPartiesChildClose:
            if (n->code == 6) FrameNotify(m_frame, 7, 0, 0);
            break;
        case kAtnPartiesChildCategories:
            // The drop list counts from 0 and categories from 1, so picking the third entry, index
            // 2, reports category 3. A negative index reports nothing.
            if (n->code == 6 && n->wparam >= 0) FrameNotify(m_frame, 8, n->wparam + 1, 0);
            break;
        case kAtnPartiesChildOrder:
            // The menu asks for its entries with code 6 and gets them through its own frame, the
            // sender. Code 7 carries the chosen order value up to the window, which sends it back
            // as message 73.
            if (n->code == 6) FillOrderMenu(n->sender);
            else if (n->code == 7) FrameNotify(m_frame, 9, n->wparam, 0);
            break;
        default: break;
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        const FrameId details = FrameGetChild(m_frame, kAtnPartiesChildDetails);
        // The details are measured first because everything below depends on their height. With h
        // = 600, a pane of 100, a line of 24 and buttons of 30, the pane starts at 500, the line
        // at 476, and the list gets 476 - 30 - 8 = 438 units from y 34, with a gap of 4 on both
        // sides.
        const float pane = Height(details, w);
        Place(details, 0, h - pane, w, pane);
        float top = h - pane;
        const FrameId state = FrameGetChild(m_frame, kAtnPartiesChildState);
        const FrameId cats = FrameGetChild(m_frame, kAtnPartiesChildCategories);
        const FrameId order = FrameGetChild(m_frame, kAtnPartiesChildOrder);
        // Hidden controls measure 0, so the 24 keeps the line tall enough for the order icon
        // whatever else is shown.
        const float line = std::max({Height(state, w / 2), Height(cats, 160), 24.0f});
        top -= line;
        // The line is filled from the right and the state text gets the rest. At w = 500 with both
        // controls shown the menu starts at 476, the categories at 312, and the state is 308 wide;
        // a hidden control gives its room to the state.
        float right = w;
        if (order && FrameIsShown(order)) {
            right -= 24;
            Place(order, right, top, 24, 24);
            right -= 4;
        }
        if (cats && FrameIsShown(cats)) {
            right -= 160;
            Place(cats, right, top, 160, line);
            right -= 4;
        }
        Place(state, 0, top, right, line);
        const FrameId close = FrameGetChild(m_frame, kAtnPartiesChildClose);
        const float button = Height(close, kButtonWidth);
        Place(close, 0, 0, kButtonWidth, button);
        Place(FrameGetChild(m_frame, kAtnPartiesChildBack), kButtonWidth, 0, kButtonWidth, button);
        Place(FrameGetChild(m_frame, kAtnPartiesChildList), 0, button + 4, w, top - button - 8);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    bool BackShown() const {
        const FrameId back = Child(kAtnPartiesChildBack);
        return back && FrameIsShown(back);
    }

    // The page's tournament as the service holds it; when it is gone the page goes back to the
    // list (back button shown) or closes the window.
    bool Check(AtnTournament* t) {
        if (Find(m_tournament, t)) return true;
        FrameNotify(m_frame, BackShown() ? 6 : 7, 0, 0);
        return false;
    }

    void SetTournament(uint32_t id) {
        m_tournament = id;
        if (const FrameId details = Child(kAtnPartiesChildDetails)) CtlSend71(details, id);
        AtnTournament t{};
        // A tournament not held has no categories, which hides both controls. Count and phase are
        // set before the two calls below, as both read them; m_category still belongs to the
        // previous selection until message 72 follows.
        m_categoryCount = Find(id, &t) ? t.categoryCount : 0;
        if (Find(id, &t)) m_phase = AtnTournamentPhase(t);
        FillCategories();
        UpdateOrderMenu();
    }

    void FillCategories() {
        const FrameId cats = Child(kAtnPartiesChildCategories);
        if (!cats) return;
        CtlCmd72(cats);
        FrameShow(cats, m_categoryCount != 0 ? 1 : 0);
        // The registered category gets its own wording, but only past phase 0, as the phase is
        // tested first. With registration 2 of 3 categories, entry 2 uses 63060 and entries 1 and
        // 3 use 63059.
        const uint32_t registered = MissionCliTournGetRegistration(m_tournament);
        for (uint32_t i = 1; i <= m_categoryCount; ++i) {
            const TextId text = m_phase == 0 ? 63454 : (i == registered ? 63060 : 63059);
            const CtlDropListAdd add{TextEncodeParams(text, uint32_t(kTextParamNum1), i, uint32_t(kTextParamEnd)), 0};
            CtlSend70(cats, reinterpret_cast<intptr_t>(&add));
        }
        // Clearing the entries loses the selection, so it is set again, from the 1-based category
        // to the 0-based index, if the category still exists.
        if (m_category >= 1 && m_category <= m_categoryCount) CtlSend81(cats, m_category - 1);
        FrameInvalidateLayout(m_frame);
    }

    void UpdateOrderMenu() {
        // There is an order to choose only past phase 0, where rows can be paired, and not while
        // the phase is still unknown.
        if (const FrameId order = Child(kAtnPartiesChildOrder)) FrameShow(order, m_phase != 0 && m_phase != kNoPhase && m_categoryCount != 0);
        FrameInvalidateLayout(m_frame);
    }

    void SetCategory(uint32_t c) {
        m_category = c;
        if (const FrameId cats = Child(kAtnPartiesChildCategories))
            if (c >= 1 && c - 1 < CtlGet74(cats)) CtlSend81(cats, c - 1);
        const AtnListTarget target{m_tournament, c};
        if (const FrameId list = Child(kAtnPartiesChildList)) CtlSend71(list, reinterpret_cast<intptr_t>(&target));
    }

    void SetOrder(uint32_t v) {
        // The preference is the lasting copy of the order: the window reads it and sends it here
        // again each time it shows a tournament.
        PrSetNumber(kPrNumAutoTournPartySort, v);
        if (const FrameId order = Child(kAtnPartiesChildOrder)) {
            CtlSend75(order, v);
            FrameId button = 0;
            // The menu writes its button's frame through lparam; button stays 0 when it gives
            // none, and then there is no tip to set. The tip has to be renewed with each order
            // because its text depends on it.
            FrameSend(order, 73, 0, reinterpret_cast<intptr_t>(&button));
            if (button) {
                const CodedString tip = TextEncode(v == 0 ? 64052 : 64054);
                FrameSetTooltip(button, 0, &UiTipTextProc, tip, uint32_t((std::wcslen(tip) + 1) * sizeof(wchar_t)));
            }
        }
        if (const FrameId list = Child(kAtnPartiesChildList)) CtlSend72(list, v);
    }

    void ReRead() {
        AtnTournament t{};
        // With no tournament set there is nothing to lose, so Check is not asked and the window
        // stays open. After a false answer the page may already be destroyed, so nothing of it is
        // used.
        if (!m_tournament || !Check(&t)) return;
        if (const FrameId details = Child(kAtnPartiesChildDetails)) CtlCmd70(details);
        // The drop list is rebuilt only when the count or the phase changed, so an ordinary update
        // does not clear and refill it.
        bool changed = false;
        if (t.categoryCount != m_categoryCount) {
            m_categoryCount = t.categoryCount;
            changed = true;
        }
        const uint32_t phase = AtnTournamentPhase(t);
        if (phase != m_phase) {
            m_phase = phase;
            UpdateOrderMenu();
            changed = true;
        }
        // Runs after both values are stored, because the entry texts depend on the phase and their
        // number on the count.
        if (changed) FillCategories();
    }

    void Refresh() {
        AtnTournament t{};
        // Needs a category as well, since the party list is read by the pair. As in ReRead, a
        // false Check ends the call before any member is used again.
        if (!m_tournament || !m_category || !Check(&t)) return;
        if (const FrameId list = Child(kAtnPartiesChildList)) CtlCmd70(list);
        if (const FrameId details = Child(kAtnPartiesChildDetails)) CtlCmd70(details);
        CodedString line;
        // States 0 and 5 share one text and state 1 has its own. The others show the format line,
        // built from the two counts and the format kind and nested as a coded parameter.
        if (t.state == 0 || t.state == 5) line = TextEncode(59860);
        else if (t.state == 1) line = TextEncode(59858);
        else {
            const ConstTournamentRecord format{t.countA, t.formatKind, t.countB};
            line = TextEncodeParams(73505, uint32_t(kTextParamCoded1), ConstTournamentFormatLine(format), uint32_t(kTextParamEnd));
        }
        if (const FrameId state = Child(kAtnPartiesChildState)) CtlTextSetText(state, line);
        FrameInvalidateLayout(m_frame);
    }

    // Sends the two choices, flat first and then paired. The entries live in the page and their
    // values in static storage, so the addresses handed to the menu stay valid after this returns.
    void FillOrderMenu(FrameId menu) {
        const TextId labels[2] = {64053, 64051};
        // The icon is a toggle button: it takes the address of its value, which must outlive it.
        static constexpr uint32_t kValues[2] = {kAtnOrderFlat, kAtnOrderPaired};
        for (uint32_t i = 0; i < 2; ++i) {
            m_entries[i] = UiDropMenuEntry{kValues[i], nullptr, &AtnSortMenuDrawIcon, reinterpret_cast<intptr_t>(&kValues[i]),
                                           TextEncode(labels[i])};
            FrameSend(menu, 70, reinterpret_cast<intptr_t>(&m_entries[i]), 0);
        }
    }

    uint32_t m_categoryCount = 0;
    uint32_t m_category = 0;
    uint32_t m_phase = kNoPhase;
    uint32_t m_tournament = 0;
    UiDropMenuEntry m_entries[2]{};
};

} // namespace

intptr_t AtnViewPartiesProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAtnViewPartiesFrame>(msg, wparam, lparam);
}
intptr_t AtnPartyListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAtnPartyListFrame>(msg, wparam, lparam);
}
intptr_t AtnPartyListHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAtnPartyListHeaderFrame>(msg, wparam, lparam);
}
intptr_t AtnPartyCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAtnPartyCategoryFrame>(msg, wparam, lparam);
}
intptr_t AtnPartyEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The margins are answered ahead of the instance dispatch, and only once a row object exists
    // to ask. The default handler runs first, so the row changes just the sides its shade needs
    // and the others keep their default.
    if (msg->frame != 0 && msg->code == kFrameMsgNonclientMargins && msg->instance && *msg->instance) {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam))
            CtlInstanceGetInstance<CAtnPartyEntryFrame>(msg)->Margins(m);
        return result;
    }
    return CtlInstanceProc<CAtnPartyEntryFrame>(msg, wparam, lparam);
}

// Gives a row's shade from outside its class. The proc test keeps the private message from going
// to another kind of frame; for that, or for frame 0, the answer is kShadeUnset.
uint32_t AtnPartyEntryShade(FrameId row) {
    if (!row || !FrameHasProc(row, &AtnPartyEntryProc)) return kShadeUnset;
    uint32_t shade = kShadeUnset;
    FrameSend(row, kMsgGetShade, 0, reinterpret_cast<intptr_t>(&shade));
    return shade;
}

intptr_t AtnSortMenuDrawIcon(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    // Makes the icon a toggle button by naming that proc as its base; messages not handled here go
    // on through FrameDefaultProc.
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            UseShyTextTooltip(t);
            *t->baseProc = &UiToggleButtonProc;
        }
        return 0;
    case kFrameMsgFirstUse:
        // Only the step from 0 to 1 loads, so further users share the same three lists.
        if (s_artUsers++ == 0) {
            UiSkinListOpen(&s_art.a, UiSkinListLoad(0, 7, 26, 24, 24, 128, 32, 293024, 4));
            UiSkinListOpen(&s_art.b, UiSkinListLoad(0, 7, 26, 24, 24, 64, 64, 293022, 3));
            UiSkinListOpen(&s_art.c, UiSkinListLoad(0, 7, 26, 32, 32, 32, 32, 152636, 1));
        }
        return 0;
    case kFrameMsgLastFrame:
        // The test for more than 0 comes first, so an unmatched last-frame message cannot wrap the
        // unsigned count; the step to 0 releases the lists.
        if (s_artUsers > 0 && --s_artUsers == 0) {
            UiSkinListClose(&s_art.a);
            UiSkinListClose(&s_art.b);
            UiSkinListClose(&s_art.c);
        }
        return 0;
    case kFrameMsgDrawElement: DrawIcon(msg->frame, reinterpret_cast<const FrameDrawElementRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer) *q->answer = FrameSize{24, 24};
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
