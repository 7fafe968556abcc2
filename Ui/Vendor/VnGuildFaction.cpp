// VnGuildFaction: see VnGuildFaction.h.
#include "Ui/Vendor/VnGuildFaction.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Vendor/VnPageKit.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

const char kSource[] = "VnGuildFaction";

constexpr TextId kTextDonate = 1010, kTextClose = 967, kTextHint = 1009;
// Half of the donation of 5000. Refresh reports any balance below it as too few, so 2499 gets the
// "few" text and 2500 the "some" text.
constexpr uint32_t kFewPoints = 2500;
// Must stay outside 0 and 1, the two faction numbers, so that it can't be taken for a real side.
constexpr uint32_t kNoLean = 4;
constexpr float kButtonMax = 120;
constexpr float kPageWidth = 380; // the page's own width, within what the window offers

// The row number is the faction number, and the values fill VnFactionInfo by position: three point
// kinds, then nine text ids in the order title, enough, characterElsewhere, few, guildElsewhere,
// some, noGuild, formLabel, formDescription. Adding or moving a field in the struct means changing
// both rows here too. Row 1, for example, spends point kind 3 and shows title 1018.
constexpr VnFactionInfo kFactions[2] = {
    {1, 2, 3, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 4, 1, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};

// A negative balance becomes 0 before the change to unsigned. Without this, -1 would turn into
// 4294967295 and pass the test for 5000 points in Refresh.
uint32_t Points(uint32_t kind) {
    const int32_t p = CharCliGetPoints(kind);
    return p > 0 ? uint32_t(p) : 0;
}

// Returns a copy, and an empty string in place of a null name, so callers can pass c_str() on to
// the text encoder without a check.
std::wstring GuildName() {
    const wchar_t* name = GuildCliGetGuildName(GuildCliGetMyGuildIndex());
    return name ? name : L"";
}

// The page proper. OnCreate builds the children and hands the form the word to type, the form
// reports back through OnChildNotify, Donate sends the request, and OnNotice takes the server's
// answer. Each of these ends up in Refresh, which alone decides what is shown and enabled after
// creation, so a new condition belongs there.
class CGuildFactionFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument is the address of a slot that holds the creation pointer, hence the double
        // indirection. The form's OnCreate reads its own argument the same way.
        const auto* record = argument ? *reinterpret_cast<const VnGuildFactionRecord* const*>(argument) : nullptr;
        ED_ASSERT(!record || record->head.kind == kVnPageGuildAdjustFaction, kSource, 10);
        // The number indexes kFactions throughout the class, so a missing record or one out of
        // range falls back to faction 0 instead of reading past the table.
        m_faction = record && record->faction < 2 ? record->faction : 0;
        const VnFactionInfo& f = kFactions[m_faction];
        if (const FrameId title = vnkit::Text(m_frame, kVnFactionChildTitle, 0x8300,
                                              TextEncodeParams(f.title, uint32_t(kTextParamNum1), uint32_t(kVnFactionDonation),
                                                               uint32_t(kTextParamNum1 + 1), uint32_t(kVnFactionDonation),
                                                               uint32_t(kTextParamEnd))))
            FrameSetTextStyle(title, 3);
        // Created without text because Refresh, called further down, picks the line that fits the
        // current state.
        if (const FrameId status = vnkit::TextMl(m_frame, kVnFactionChildStatus, 0, nullptr)) FrameSetMouseFlags(status, 0, 0xFFFFFFFFu);
        // The form receives the address of this local and copies the number in its OnCreate, so it
        // keeps no pointer to it.
        const uint32_t faction = m_faction;
        FrameCreate(m_frame, 0, kVnFactionChildForm, &VnGuildFactionFormProc, reinterpret_cast<intptr_t>(&faction), nullptr);
        // Starts disabled. Refresh enables it once the form reports a match.
        if (const FrameId donate = vnkit::Button(m_frame, kVnFactionChildDonate, 0x20300, kTextDonate)) FrameEnable(donate, 0);
        vnkit::Button(m_frame, kVnFactionChildClose, 0x20300, kTextClose);
        // The confirmation word: the local character's name without its decorations.
        const wchar_t* raw = CharCliGetPlayerRawName(MissionCliGetPlayerNumber());
        // With no name the word is empty. Matches refuses an empty word, so the donate button then
        // stays disabled.
        VnFactionBaseName(raw ? raw : L"", m_word);
        if (const FrameId form = vnkit::Child(m_frame, kVnFactionChildForm)) {
            // The word goes first, then the question. Setting the word makes the form recompute
            // its match without a notification, and later it only reports changes, so this reply
            // is the page's one chance to learn the starting state.
            FrameSend(form, kVnFactionFormMsgWord, reinterpret_cast<intptr_t>(m_word), 0);
            m_match = FrameSend(form, kVnFactionFormMsgMatch, 0, 0) != 0;
        }
        Refresh();
        // Each code subscribed here also needs its case in VnGuildFactionPageProc, which routes it
        // to OnNotice. A code missing there would go to the general instance handler instead.
        for (uint32_t code : {uint32_t(kUiCharPoints), uint32_t(kUiCharDialogPair), uint32_t(kUiCharVendorValue),
                              uint32_t(kUiGuildJoined), uint32_t(kUiGuildLeft), uint32_t(kUiGuildFaction)})
            FrameSubscribe(m_frame, code);
    }

    // Handled notifications are marked with result 1 at the end. Unknown children and codes return
    // before that line and leave the record as it was.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnFactionChildClose:
            if (n->code != 6) return;
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        case kVnFactionChildDonate:
            if (n->code != 6) return;
            Donate();
            break;
        case kVnFactionChildForm:
            if (n->code == 6) {
                // The form sends its verdict in wparam, 1 for a match and 0 otherwise. Refresh
                // then turns it into the state of the donate button.
                m_match = n->wparam != 0;
                Refresh();
            } else if (n->code == 7) {
                // The form sends code 7 only while the typed text matches, but Donate still makes
                // its own checks because this path doesn't pass through the button.
                Donate();
            } else if (n->code == 8) {
                if (auto* out = reinterpret_cast<const wchar_t**>(n->wparam)) *out = m_word;
            } else {
                return;
            }
            break;
        default: return;
        }
        n->result = 1;
    }

    // Heights are counted from the bottom edge. The texts are stacked downward from clientHeight,
    // the buttons sit at the bottom, and the form gets the strip between. With top at 250 and
    // bottom at 30 the form starts at 30 and is 220 high.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, line = FrameGetFontHeight(m_frame);
        float top = rec->clientHeight;
        top = vnkit::StackDown(m_frame, kVnFactionChildStatus, w, top) - line;
        // A hidden title must not use up its line of spacing, or a gap would remain under the
        // status text.
        if (const FrameId title = vnkit::Child(m_frame, kVnFactionChildTitle); title && FrameIsShown(title))
            top = vnkit::StackDown(m_frame, kVnFactionChildTitle, w, top) - line;
        const float bottom = vnkit::BottomButtons(m_frame, w, kButtonMax, {kVnFactionChildClose, kVnFactionChildDonate});
        if (const FrameId form = vnkit::Child(m_frame, kVnFactionChildForm))
            FrameSetRect(form, FramePoint{0, bottom}, FrameSize{w, std::max(0.0f, top - bottom)});
    }

    // The page's own size: the width it reads well at (at most what is offered) and the height
    // of what it shows, stacked as OnLayout places it. The vendor window sizes itself to its
    // page, so a page that answered nothing left the window collapsed with its children spread
    // beyond it.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float w = vnkit::PageWidth(*q, kPageWidth);
        const float line = FrameGetFontHeight(m_frame);
        float h = 0;
        // Counts the same line of spacing after each visible text as OnLayout does, and none
        // around the form or the buttons. A change to the spacing in one method needs the same
        // change in the other, or the page asks for the wrong height.
        for (uint32_t id : {uint32_t(kVnFactionChildStatus), uint32_t(kVnFactionChildTitle)})
            if (const FrameId c = vnkit::Child(m_frame, id); c && FrameIsShown(c)) h += vnkit::ShownHeight(m_frame, id, w) + line;
        h += vnkit::ShownHeight(m_frame, kVnFactionChildForm, w);
        *q->answer = FrameSize{w, h + vnkit::TallestShown(m_frame, {kVnFactionChildClose, kVnFactionChildDonate})};
    }

    // Both answer codes carry the page kind in word 0, and the pending flag ties them to a request
    // this page has sent. An answer for another page, or one that comes when nothing is pending,
    // is dropped.
    void OnNotice(uint32_t code, intptr_t wparam) {
        const uint32_t* w = vnkit::Words(wparam);
        const VnFactionInfo& f = kFactions[m_faction];
        switch (code) {
        case kUiCharDialogPair:
            if (!w || w[0] != kVnPageGuildAdjustFaction || !m_pending) return;
            // Cleared before Refresh, which would otherwise leave the form and the button disabled
            // after a refused donation.
            m_pending = false;
            Refresh();
            VnShowError(m_frame, kVnFactionChildError, VnTransactionErrorText(kVnPageGuildAdjustFaction, w[1]));
            return;
        case kUiCharVendorValue:
            if (!w || w[0] != kVnPageGuildAdjustFaction || !m_pending) return;
            // The answer without an error. The page stays open, so a player with enough points
            // left can donate again.
            m_pending = false;
            Refresh();
            return;
        case kUiCharPoints:
            // For faction 0 this means kinds 1 and 3, for faction 1 kinds 3 and 1. Changes of
            // other kinds leave the page alone.
            if (uint32_t(wparam) == f.pointKind || uint32_t(wparam) == f.secondKind) Refresh();
            return;
        case kUiGuildJoined:
        case kUiGuildLeft:
        case kUiGuildFaction: Refresh(); return;
        default: return;
        }
    }

private:
    uint32_t m_faction = 0;
    // The page's copy of the form's last verdict, kept so that Refresh can run on point or guild
    // changes without asking the form.
    bool m_match = false;
    // True from an accepted request until its answer arrives. Meanwhile the form is disabled and
    // Donate returns at once, so one donation can't be sent twice.
    bool m_pending = false;
    wchar_t m_word[kVnFactionNameMax + 1] = {};

    // The character's own lean: the character service keeps no faction for the character, so
    // it leans to neither side.
    static uint32_t CharacterLean() { return kNoLean; }

    // Rebuilds the visible state from the guild, the points, m_match and m_pending. It keeps no
    // result of its own, so it can be called at any time and as often as needed.
    void Refresh() {
        const VnFactionInfo& f = kFactions[m_faction];
        const uint32_t guild = GuildCliGetMyGuildIndex();
        uint32_t guildFaction = 0, guildPoints = 0;
        GuildCliGetGuildFaction(guild, &guildFaction, &guildPoints);
        const uint32_t lean = CharacterLean();
        // kNoLean needs its own test. It differs from both faction numbers, so comparing with
        // m_faction alone would count a character without a side as belonging to the other one.
        const bool characterElsewhere = lean != kNoLean && lean != m_faction;
        const bool guildElsewhere = guildFaction != m_faction;
        const uint32_t points = Points(f.pointKind);
        // The guild index is tested as well as the faction, since guildFaction starts at 0 and a
        // character without a guild could otherwise look allied with faction 0.
        const bool may = guild && !characterElsewhere && !guildElsewhere;
        const bool can = may && points > kVnFactionDonation - 1;
        // The tests run from the strongest obstacle to the weakest, and the first that holds picks
        // the text. For an allied guild only the points count: 2499 gives few, 3200 keeps some,
        // 5000 gives enough.
        TextId status = f.some;
        if (characterElsewhere) status = f.characterElsewhere;
        else if (!guild) status = f.noGuild;
        else if (guildElsewhere) status = f.guildElsewhere;
        else if (points < kFewPoints) status = f.few;
        else if (points > kVnFactionDonation - 1) status = f.enough;
        // Held in a local so that its buffer lives until the encoded text has been set below.
        const std::wstring name = GuildName();
        if (const FrameId text = vnkit::Child(m_frame, kVnFactionChildStatus))
            CtlTextMlSetText(text, TextEncodeParams(status, uint32_t(kTextParamNum1), guildPoints, uint32_t(kTextParamNum1 + 1),
                                                    points, uint32_t(kTextParamNum1 + 2), uint32_t(kVnFactionDonation),
                                                    uint32_t(kTextParamStr1), m_word, uint32_t(kTextParamStr1 + 1), name.c_str(),
                                                    uint32_t(kTextParamEnd)));
        // The title depends only on the alliance, while the form and the button also need the
        // points. A member with 3000 points sees the title but no form.
        vnkit::Show(m_frame, kVnFactionChildTitle, may);
        vnkit::Show(m_frame, kVnFactionChildForm, can);
        // The form passes this state on to its edit field through OnEnable, so the word can't be
        // changed while a request is on its way.
        vnkit::Enable(m_frame, kVnFactionChildForm, !m_pending);
        vnkit::Show(m_frame, kVnFactionChildDonate, can);
        vnkit::Enable(m_frame, kVnFactionChildDonate, m_match && !m_pending);
        // Showing or hiding children changes the stacking, so the positions must be worked out
        // again.
        FrameInvalidateLayout(m_frame);
    }

    // Reached from the button and from the form's code 7. It reads the rules back from the
    // button's state: shown means the guild and the points allow it, enabled means the word
    // matches. Both are needed, since a button hidden for lack of points may still be enabled.
    void Donate() {
        const FrameId donate = vnkit::Child(m_frame, kVnFactionChildDonate);
        if (m_pending || !donate || !FrameIsShown(donate) || !FrameIsEnabled(donate)) return;
        // Any result but 1 means that the request wasn't taken. The flag stays false, so no answer
        // is awaited and the player can try again.
        if (CharCliGuildAdjustFaction(0, m_faction, kVnFactionDonation) != 1) {
            VnShowError(m_frame, kVnFactionChildError, VnTransactionErrorText(kVnPageGuildAdjustFaction, 0));
            return;
        }
        // Set before Refresh, which uses it to disable the form and the button.
        m_pending = true;
        Refresh();
    }
};

// The confirmation form inside the page. It holds its own copy of the word, compares it with the
// edit field, and tells the page when the verdict flips (code 6) or when the player confirms a
// matching text (code 7). It never sends the request itself.
class CGuildFactionFormFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* faction = argument ? *reinterpret_cast<const uint32_t* const*>(argument) : nullptr;
        ED_ASSERT(!faction || *faction < 2, kSource, 20);
        m_faction = faction && *faction < 2 ? *faction : 0;
        const VnFactionInfo& f = kFactions[m_faction];
        if (const FrameId label = vnkit::TextMl(m_frame, kVnFactionFormChildLabel, 0, TextEncode(f.formLabel)))
            FrameSetTextStyle(label, 8);
        vnkit::TextMl(m_frame, kVnFactionFormChildDescription, 0, nullptr);
        if (const FrameId edit = FrameCreate(m_frame, 0x92E300, kVnFactionFormChildEdit, &UiEditHostProc, 0, nullptr)) {
            FrameSend(edit, 74, kVnFactionNameMax, 0);
            FrameSend(edit, 76, reinterpret_cast<intptr_t>(TextEncode(kTextHint)), 0);
        }
        // The word is still empty at this point. The description is written again when the page
        // sends kVnFactionFormMsgWord.
        Describe();
    }

    void OnEnable(intptr_t argument) override { vnkit::Enable(m_frame, kVnFactionFormChildEdit, argument != 0); }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kVnFactionFormChildEdit) return;
        if (n->code == 6) {
            const bool match = Matches();
            // Notifies on a flip only, not on each keystroke. For the word "Ann", typing A, n, n
            // sends a single 1 at the last letter, and one more letter sends a single 0.
            if (match != m_match) {
                m_match = match;
                FrameNotify(m_frame, 6, match ? 1 : 0, 0);
            }
        } else if (n->code == 9) {
            // Compares afresh instead of relying on m_match, and stays silent towards the page
            // when the text is wrong, though the notification still counts as handled.
            if (Matches()) FrameNotify(m_frame, 7, 0, 0);
        } else {
            return;
        }
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, line = FrameGetFontHeight(m_frame);
        float top = rec->clientHeight;
        top = vnkit::StackDown(m_frame, kVnFactionFormChildLabel, w, top) - line;
        top = vnkit::StackDown(m_frame, kVnFactionFormChildDescription, w, top) - line;
        vnkit::StackDown(m_frame, kVnFactionFormChildEdit, w, top);
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // Two of the 2.5 lines are the gaps OnLayout leaves between the three children. The other
        // half is spare room at the bottom.
        float h = FrameGetFontHeight(m_frame) * 2.5f;
        for (uint32_t id : {uint32_t(kVnFactionFormChildLabel), uint32_t(kVnFactionFormChildDescription),
                            uint32_t(kVnFactionFormChildEdit)})
            if (const FrameId c = vnkit::Child(m_frame, id)) h += FrameCalcSize(c, FrameSize{q->availableWidth, 0}).h;
        *q->answer = FrameSize{q->availableWidth, h};
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        if (code == kVnFactionFormMsgMatch) return Matches() ? 1 : 0;
        if (code == kVnFactionFormMsgWord) {
            VnFactionBaseName(reinterpret_cast<const wchar_t*>(wparam), m_word);
            // Updates the verdict without notifying the page, so a sender that changes the word
            // has to ask with kVnFactionFormMsgMatch afterwards.
            m_match = Matches();
            Describe();
        }
        return 0;
    }

private:
    uint32_t m_faction = 0;
    bool m_match = false;
    wchar_t m_word[kVnFactionNameMax + 1] = {};

    bool Matches() const {
        wchar_t typed[kVnFactionNameMax + 1] = {};
        if (const FrameId edit = vnkit::Child(m_frame, kVnFactionFormChildEdit)) CtlEditGetText(edit, kVnFactionNameMax + 1, typed);
        typed[kVnFactionNameMax] = 0;
        // The comparison is exact and minds case: for "Ann" both "ann" and "Anna" fail. Neither
        // string exceeds 20 characters, so the limit cuts nothing off. The test of m_word[0] keeps
        // an empty field from matching an empty word.
        return m_word[0] && std::wcsncmp(typed, m_word, kVnFactionNameMax) == 0;
    }

    void Describe() {
        const std::wstring guild = GuildName();
        if (const FrameId d = vnkit::Child(m_frame, kVnFactionFormChildDescription))
            CtlTextMlSetText(d, TextEncodeParams(kFactions[m_faction].formDescription, uint32_t(kTextParamStr1), m_word,
                                                 uint32_t(kTextParamStr1 + 1), guild.c_str(), uint32_t(kTextParamEnd)));
    }
};

} // namespace

// The pointer leads into the constant table, so it stays valid and must not be freed. Callers have
// to check for null, the answer to any faction above 1.
const VnFactionInfo* VnFactionGetInfo(uint32_t faction) { return faction < 2 ? &kFactions[faction] : nullptr; }

// "Ann Lee [Tag]" stops at the bracket with "Ann Lee " and ends as "Ann Lee". A name that opens
// with a bracket gives an empty result. Running it on its own output changes nothing, so the page
// and the form, which both apply it, hold the same word.
void VnFactionBaseName(const wchar_t* name, wchar_t out[kVnFactionNameMax + 1]) {
    // Clears all 21 places, which also supplies the terminator, as the loop writes 20 at most. The
    // name must not lie in the same buffer, since it would be wiped here before being read.
    std::fill(out, out + kVnFactionNameMax + 1, L'\0');
    if (!name) return;
    uint32_t n = 0;
    bool wordStart = true;
    for (const wchar_t* p = name; *p && n < kVnFactionNameMax; ++p) {
        // Only a bracket at the start of a word cuts the name. "Ann(x)" is kept whole because its
        // bracket follows a letter.
        if (wordStart && (*p == L'(' || *p == L'[')) break;
        wordStart = *p == L' ';
        out[n++] = *p;
    }
    while (n > 0 && out[n - 1] == L' ') out[--n] = 0;
}

// The faction lies behind the common head, so the record passed in must be a complete
// VnGuildFactionRecord. A null record is refused without a log entry.
bool VnGuildFactionAcceptRecord(const VnPageRecord* record) {
    const auto* r = reinterpret_cast<const VnGuildFactionRecord*>(record);
    if (!r) return false;
    if (r->faction > 1) {
        LogReport(2, kSource, __LINE__, "faction page for faction %u refused", r->faction);
        return false;
    }
    return true;
}

intptr_t VnGuildFactionPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Notices need the handler object, so they are routed to OnNotice only while the frame has
    // one. Before that they take the general path below.
    if (msg->instance && *msg->instance) {
        switch (msg->code) {
        case kUiCharPoints:
        case kUiCharDialogPair:
        case kUiCharVendorValue:
        case kUiGuildJoined:
        case kUiGuildLeft:
        case kUiGuildFaction:
            UiCtlInstanceGetHandler<CGuildFactionFrame>(msg)->OnNotice(msg->code, wparam);
            return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CGuildFactionFrame>(msg, wparam, lparam);
}

intptr_t VnGuildFactionFormProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The page's two private messages go to Control, whose return value is the reply. They too
    // need an existing handler object.
    if ((msg->code == kVnFactionFormMsgMatch || msg->code == kVnFactionFormMsgWord) && msg->instance && *msg->instance)
        return UiCtlInstanceGetHandler<CGuildFactionFormFrame>(msg)->Control(msg->code, wparam);
    return UiCtlInstanceProc<CGuildFactionFormFrame>(msg, wparam, lparam);
}
