// DlgKey: see DlgKey.h.
#include "Ui/Dialogs/DlgKey.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Const/ConstKey.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Dialogs/DlgTest.h"
#include "Ui/UiNeighbours.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds the page's child frames on attach and drives them from one module-level record, s_page.
// Choosing an action or capturing a key changes only what is shown. Bind, Remove, Defaults and
// Revert edit the working table, refresh the controls that depend on it and, as their last step,
// hand the table to the preferences. Children are looked up by id at each use, so a missing one is
// passed over. Attach has to fill s_page before the other messages can do useful work, and detach
// resets it for the next page.
constexpr char kSource[] = "DlgKey";
constexpr uint32_t kKeys = kConstKeyCodeCount; // 117
constexpr uint32_t kFirstAction = kConstKeyActionFirst;
constexpr uint32_t kLastAction = kConstKeyActionFirst + kConstKeyActionCount - 1; // 297
constexpr Color32 kInfoColour = 0xFFB8EAFFu;

// working is the table being edited and saved; snapshot is filled once in Create and serves Revert
// and the state of its button.
struct KeyPage {
    uint32_t instances = 0;
    FrameId frame = 0;
    uint32_t working[kKeys] = {};
    uint32_t snapshot[kKeys] = {};
    uint32_t action = kFirstAction;
    // The captured key, or -1 for none: before the first capture, after a successful Bind, and
    // when the capture field reports a code that cannot be bound.
    int32_t current = -1;
};
KeyPage s_page;

// Key codes end at 116 and actions start at 128, so one table entry can hold either and this range
// test tells them apart.
bool IsAction(uint32_t value) { return value >= kFirstAction && value <= kLastAction; }

// The action a table entry names, 0 when the key is unbound.
uint32_t ActionOf(const uint32_t* table, uint32_t key) { return IsAction(table[key]) ? table[key] : 0; }

// Two tables bind the same keys to the same actions (unbound entries may differ in value).
bool SameBindings(const uint32_t* a, const uint32_t* b) {
    // Compared through ActionOf, not byte by byte: key 5 holding 5 in one table and 0 in the other
    // gives 0 on both sides and counts as equal.
    for (uint32_t k = 0; k < kKeys; ++k)
        if (ActionOf(a, k) != ActionOf(b, k)) return false;
    return true;
}

// The table in the preferences, with entries that name no action read as unbound.
void ReadPreference(uint32_t* out) {
    const uint32_t* stored = PrGetKeyBindings();
    for (uint32_t k = 0; k < kKeys; ++k) {
        // With no stored table each key gets its own code, which names no action, so the page
        // opens with nothing bound and nothing logged.
        const uint32_t v = stored ? stored[k] : k;
        if (IsAction(v) && k != kDlgKeyNoCode) out[k] = v;
        else {
            // Values 0 to 116 are ordinary unbound entries and pass without a log line. An action
            // stored for key 116 is reported here and dropped.
            if (v > kLastAction || (v >= kKeys && v < kFirstAction) || (IsAction(v) && k == kDlgKeyNoCode))
                LogPrintfA(LogProblem, "%s: key %u bound to %u, read as unbound\n", kSource, k, v);
            // A value below 117 is kept even when it is not the key's own code; the rest fall back
            // to that code. For key 40, a stored 12 stays 12 and a stored 300 becomes 40, and both
            // read as unbound.
            out[k] = v < kFirstAction && v < kKeys ? v : k;
        }
    }
}

void Write() { PrSetKeyBindings(kKeys, s_page.working); }

// Gives 0 while no page is open, which turns Enable, Place and the other users of this lookup into
// no-ops.
FrameId Child(uint32_t id) { return s_page.frame ? FrameGetChild(s_page.frame, id) : 0; }

void Enable(uint32_t id, bool on) {
    if (const FrameId f = Child(id)) FrameEnable(f, on ? 1 : 0);
}

void AddKeyRow(uint32_t key) {
    const FrameId list = Child(kDlgKeyChildKeys);
    if (!list) return;
    CtlListFieldDef f{};
    f.mask = kCtlListMaskValue | kCtlListMaskText;
    // The key code travels as the row's value, and Remove reads it back from the selected row to
    // know which entry to clear.
    f.value = key;
    f.text = const_cast<wchar_t*>(ConstKeyGetName(key));
    CtlSend70(list, reinterpret_cast<intptr_t>(&f));
}

// Pass refresh as true after the working table has changed: only then are the Defaults and Revert
// buttons compared again. A new action or captured key affects just the text and the Bind button.
void ShowCurrent(bool refresh) {
    const int32_t k = s_page.current;
    const bool valid = k >= 0 && uint32_t(k) < kKeys && uint32_t(k) != kDlgKeyNoCode;
    // Bind is offered only when it would change something; Bind itself repeats the same tests
    // before it writes.
    Enable(kDlgKeyChildBind, valid && s_page.working[k] != s_page.action);
    if (const FrameId info = Child(kDlgKeyChildCurrent)) {
        // Text 1 stands while no key is captured; a captured key shows text 164 around its
        // action's name, or text 165 when it has none.
        CodedString text = TextEncode(1);
        if (k >= 0 && uint32_t(k) < kKeys) {
            const uint32_t bound = ActionOf(s_page.working, uint32_t(k));
            text = bound ? TextEncodeParams(164, kTextParamCoded1, ConstKeyGetName(bound), kTextParamEnd) : TextEncode(165);
        }
        CtlSend76(info, reinterpret_cast<intptr_t>(text));
    }
    if (!refresh) return;
    Enable(kDlgKeyChildDefaults, !SameBindings(s_page.working, ConstKeyGetDefaults()));
    Enable(kDlgKeyChildRevert, !SameBindings(s_page.working, s_page.snapshot));
}

void ShowAction(uint32_t action) {
    // A number outside the action range leaves the previous choice and its rows untouched.
    if (!IsAction(action)) return;
    s_page.action = action;
    if (const FrameId d = Child(kDlgKeyChildDescription))
        CtlSend76(d, reinterpret_cast<intptr_t>(ConstKeyGetActionText(action)));
    if (const FrameId list = Child(kDlgKeyChildKeys)) {
        CtlCmd71(list);
        // The table maps keys to actions only, so the keys of one action are found by scanning
        // every entry, and the rows are added in key-code order.
        for (uint32_t k = 0; k < kKeys; ++k)
            if (s_page.working[k] == action) AddKeyRow(k);
    }
    // The rows are new, so Remove stays disabled until the list reports a selection.
    Enable(kDlgKeyChildRemove, false);
    // Needed because the Bind button depends on the chosen action; false is enough, as the table
    // has not changed.
    ShowCurrent(false);
}

void Bind() {
    const int32_t k = s_page.current;
    if (k < 0 || uint32_t(k) >= kKeys || uint32_t(k) == kDlgKeyNoCode) return;
    if (s_page.working[k] == s_page.action) return;
    // An entry holds a single action, so this one store both binds the key and takes it from its
    // former action. A key at 130 bound to 128 simply reads 128 afterwards.
    s_page.working[k] = s_page.action;
    // One added row is enough: the entry differed from the chosen action until now, so the key was
    // not in the list yet.
    AddKeyRow(uint32_t(k));
    if (const FrameId capture = Child(kDlgKeyChildCapture)) CtlSend78(capture, reinterpret_cast<intptr_t>(L""));
    // Cleared before ShowCurrent, which then disables Bind and returns to the text for no captured
    // key.
    s_page.current = -1;
    ShowCurrent(true);
    Write();
}

void Remove() {
    const FrameId list = Child(kDlgKeyChildKeys);
    if (!list) return;
    const int32_t selected = int32_t(CtlGet80(list));
    if (selected < 0) return; // no row selected
    CtlListFieldDef f{};
    f.mask = kCtlListMaskValue;
    f.row = selected;
    // Preset to an impossible key code, so that a query that leaves the field unfilled is caught
    // by the check below and does not clear key 0.
    f.value = kKeys;
    CtlSend76(list, reinterpret_cast<intptr_t>(&f));
    if (f.value >= kKeys) return;
    // The key's own code is below 128, so the entry now reads as unbound: key 30 gets 30.
    s_page.working[f.value] = f.value;
    CtlSend72(list, -1);
    Enable(kDlgKeyChildRemove, false);
    // The removed key may also be the captured one, so its text and the Bind button are worked out
    // again along with the other buttons.
    ShowCurrent(true);
    Write();
}

// Expects a full table of kKeys entries. ShowAction rebuilds the rows for the action already
// chosen, but leaves Defaults and Revert alone, hence the second refresh.
void Restore(const uint32_t* table) {
    std::memcpy(s_page.working, table, sizeof s_page.working);
    ShowAction(s_page.action);
    ShowCurrent(true);
    Write();
}

void Create(FrameId page) {
    ED_ASSERT(s_page.instances == 0, kSource, 100); // one page at a time
    ++s_page.instances;
    s_page.frame = page;
    ReadPreference(s_page.working);
    // Taken after ReadPreference has replaced the bad entries, so Revert brings back the cleaned
    // table and not the raw stored one.
    std::memcpy(s_page.snapshot, s_page.working, sizeof s_page.snapshot);
    s_page.current = -1;
    s_page.action = kFirstAction;

    const FrameId header = FrameCreate(page, 0x100, kDlgKeyChildHeader, &CtlTextProc, intptr_t(TextEncode(38703)), nullptr);
    if (header) FrameSetTextStyle(header, 8);
    const Color32 colour = kInfoColour;
    auto info = [&](uint32_t style, uint32_t id, CodedString text) {
        const FrameId f = FrameCreate(page, style, id, &CtlTextProc, intptr_t(text), nullptr);
        if (f) CtlSend74(f, reinterpret_cast<intptr_t>(&colour));
        return f;
    };
    // Children 1, 4 and 6 are plain labels without a name in the header's enum; Layout refers to
    // them by the same numbers.
    info(0x100, 1, TextEncode(167));
    // The view builds its row list from this definition, so the list is reached through
    // CtlViewGetContent and not by a child id of the page.
    const CtlFrameDef content{0, &CtlFrameListSelProc, 0};
    // The actions are far more than the page's height: the list scrolls vertically (bar along
    // its right edge, which also makes it take the wheel).
    const FrameId view =
        FrameCreate(page, kCtlViewStyleVertAtX2, kDlgKeyChildActions, &UiViewSkinProc, intptr_t(&content), L"Actions");
    if (view) FramePushProc(view, &UiPanelSkinProc, 0);
    info(0x40100, kDlgKeyChildDescription, nullptr);
    const FrameId capture = FrameCreate(page, 0, kDlgKeyChildCapture, UiNb().GmKeyCaptureProc, 0, L"KeyCapture");
    (void)capture;
    info(0x100, 6, TextEncode(168));
    info(0x40100, kDlgKeyChildCurrent, nullptr);
    info(0x100, 4, TextEncode(169));
    const FrameId keys = FrameCreate(page, 0, kDlgKeyChildKeys, &UiListSkinProc, 0, L"Keys");
    if (keys) FramePushProc(keys, &UiPanelSkinProc, 0);
    FrameCreate(page, 0x224102, kDlgKeyChildBind, &UiCtlBtnProc, intptr_t(TextEncode(20)), nullptr);
    FrameCreate(page, 0x220102, kDlgKeyChildRemove, &UiCtlBtnProc, intptr_t(TextEncode(21)), nullptr);
    FrameCreate(page, 0x220100, kDlgKeyChildDefaults, &UiCtlBtnProc, intptr_t(TextEncode(41930)), nullptr);
    FrameCreate(page, 0x220100, kDlgKeyChildRevert, &UiCtlBtnProc, intptr_t(TextEncode(41982)), nullptr);
    Enable(kDlgKeyChildRevert, false);

    if (const FrameId list = view ? CtlViewGetContent(view) : 0) {
        // The comparison is installed before the first row is added. Each row's child id is its
        // action number, which lets Notify pass a selection straight to ShowAction.
        CtlSend84(list, reinterpret_cast<intptr_t>(&CtlTextSelectableCompare));
        for (uint32_t a = kFirstAction; a <= kLastAction; ++a)
            CtlFrameListAddFrame(list, 0x4000, a, &OptionsRowProc, intptr_t(ConstKeyGetName(a)));
        CtlSend88(list, kFirstAction);
    }
    // Called outside the block above, so the description and the keys are filled even when there
    // is no action list.
    ShowAction(kFirstAction);
    // The two tables are still equal here, so Revert stays disabled, while Defaults depends on
    // what was read.
    ShowCurrent(true);
}

void Destroy() {
    ED_ASSERT(s_page.instances == 1, kSource, 101);
    // Resets the counter and the frame together: the next Create passes its assertion, and
    // DlgKeyGetTable returns null in between.
    s_page = KeyPage{};
}

void Notify(const FrameNotifyRecord& n) {
    switch (n.childId) {
    case kDlgKeyChildActions:
        if (n.code == 8) ShowAction(uint32_t(n.wparam));
        else if (n.code == 6) {
            // A row's text arrived: the row moves to its sorted place.
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n.wparam);
            const FrameId view = Child(kDlgKeyChildActions);
            if (row && row->code == 9 && row->a == 0 && view)
                if (const FrameId list = CtlViewGetContent(view)) CtlSend81(list, intptr_t(row->childId));
        }
        return;
    case kDlgKeyChildKeys:
        if (n.code == 17) {
            const int32_t selected = int32_t(CtlGet80(n.sender));
            Enable(kDlgKeyChildRemove, selected != -1);
        }
        return;
    case kDlgKeyChildCapture:
        if (n.code == 12) {
            const int32_t key = int32_t(n.wparam);
            // Code 40 is kept as 40, but 116 and codes out of range become -1, so such a press
            // looks as if no key had been captured.
            s_page.current = key >= 0 && uint32_t(key) < kKeys && uint32_t(key) != kDlgKeyNoCode ? key : -1;
            ShowCurrent(false);
        }
        return;
    case kDlgKeyChildBind:
        if (n.code == 6) Bind();
        return;
    case kDlgKeyChildRemove:
        if (n.code == 6) Remove();
        return;
    case kDlgKeyChildDefaults:
        if (n.code == 6) {
            uint32_t table[kKeys];
            const uint32_t* defaults = ConstKeyGetDefaults();
            for (uint32_t k = 0; k < kKeys; ++k) table[k] = defaults[k];
            Restore(table);
        }
        return;
    case kDlgKeyChildRevert:
        if (n.code == 6) {
            uint32_t table[kKeys];
            // The snapshot itself is left as it is, so Revert can be used again after further
            // edits.
            std::memcpy(table, s_page.snapshot, sizeof table);
            Restore(table);
        }
        return;
    default: return;
    }
}

float HeightOf(FrameId f, float width) { return f ? FrameCalcSize(f, FrameSize{width, 0}).h : 0.0f; }

void Place(uint32_t id, float x, float y, float w, float h) {
    // Negative sizes become 0, which the callers rely on when a short page leaves no room for the
    // keys list.
    if (const FrameId f = Child(id)) FrameSetRect(f, FramePoint{x, y}, FrameSize{std::max(w, 0.0f), std::max(h, 0.0f)});
}

// y grows upward: the header at the top, the right column built from the bottom up.
void Layout(const FrameLayoutRecord& l) {
    const float W = l.clientWidth, H = l.clientHeight;
    if (W <= 0.0f || H <= 0.0f) return;
    const float F = FrameGetFontHeight(s_page.frame);
    const float gap = F / 2.0f;
    const float headerH = HeightOf(Child(kDlgKeyChildHeader), W);
    Place(kDlgKeyChildHeader, 0, H - headerH, W, headerH);
    const float top = std::max(H - headerH - gap, 0.0f);

    // The right column is at least 162 wide, grows to its widest text and never exceeds the page.
    // With W 600, a widest text of 180 and gap 8, it starts at 420 and the left column is 412
    // wide.
    float right = 162.0f;
    for (uint32_t id : {4u, 6u, 7u})
        if (const FrameId f = Child(id)) right = std::max(right, FrameCalcSize(f, FrameSize{0, 0}).w);
    right = std::min(right, W);
    const float rx = W - right;
    float y = 0.0f;
    // Buttons keep a fixed width of 130 at the page's right edge. Each call raises y, so the order
    // of the calls is the order from bottom to top.
    auto button = [&](uint32_t id) {
        const float h = HeightOf(Child(id), 130.0f);
        Place(id, W - 130.0f, y, 130.0f, h);
        y += h;
    };
    auto stack = [&](uint32_t id, float h) {
        Place(id, rx, y, right, h);
        y += h;
    };
    button(kDlgKeyChildRevert);
    button(kDlgKeyChildDefaults);
    y += gap;
    button(kDlgKeyChildRemove);
    button(kDlgKeyChildBind);
    y += gap;
    // A height fixed in font heights keeps the controls above from moving when the text changes
    // length.
    stack(kDlgKeyChildCurrent, 2.5f * F);
    y += gap;
    stack(kDlgKeyChildCapture, std::max(HeightOf(Child(kDlgKeyChildCapture), right), F + 4.0f));
    stack(6, HeightOf(Child(6), right));
    y += gap;
    // The keys' label at the top of the column, their list filling the rest below it.
    const float h4 = HeightOf(Child(4), right);
    // On a short page the label stops at the top of the stack instead of sliding under it.
    Place(4, rx, std::max(top - h4, y), right, h4);
    Place(kDlgKeyChildKeys, rx, y, right, top - h4 - y);

    const float left = std::max(rx - gap, 0.0f);
    // Here the column is built downwards, and ly drops before each Place because a rectangle is
    // given by its lower edge. With top 400, h1 20 and F 16, the label sits at 380, the
    // description at 308, and the list fills 0 to 300.
    float ly = top;
    const float h1 = HeightOf(Child(1), left);
    ly -= h1;
    Place(1, 0, ly, left, h1);
    ly -= 4.5f * F;
    Place(kDlgKeyChildDescription, 0, ly, left, 4.5f * F);
    ly -= gap;
    Place(kDlgKeyChildActions, 0, 0, left, std::max(ly, 0.0f));
}

} // namespace

intptr_t DlgKeyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg->frame); return 0;
    // Detach goes on to the default procedure after the reset, unlike attach and layout, which end
    // here.
    case kFrameMsgDetach: Destroy(); break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(*l);
        return 0;
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam)) Notify(*n);
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// A pointer to the live table, not a copy: later edits show through it, and Destroy resets the
// entries behind it.
const uint32_t* DlgKeyGetTable() { return s_page.frame ? s_page.working : nullptr; }
uint32_t DlgKeyGetAction() { return s_page.action; }
int32_t DlgKeyGetCurrentKey() { return s_page.current; }
