// ActCtlLogin: see ActCtlLogin.h.
#include "Ui/Account/ActCtlLogin.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Core/PrApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcAuth.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/GmName.h"
#include "Ui/UiApi.h"

namespace {

// Collects the login credentials through three nested frame procedures: a host with a page
// control, the page with its boxes, and an account name edit that shows a suffix label behind the
// typed text. Messages travel down, as the host forwards the login range to the current page and
// the page asks the account box for its name with the suffix added. Changes travel up as
// notification 6, whose argument says whether name and password are both filled. The account box
// keeps its suffix choice in its instance word, and the label keeps the kind it shows as its user
// value.
constexpr const char* kSource = "ActCtlLogin";

constexpr uint32_t kPrefRemember = 45; // "EmailAddress"
// Has no row in kSuffixes, so its literal is null and nothing is appended for it.
constexpr uint32_t kSuffixNone = 7;
// Lies outside the 0 to 2 that kAccountEditMsgChoice accepts. ActLoginSuffixKind treats it like 0:
// language first, then territory.
constexpr uint32_t kChoiceAuto = 3;
constexpr uint32_t kWebLinkSecurityHelp = 15;

// The literals of the account-name suffixes, by kind (kinds 5 and 6 are the two partner
// services of the Simplified-Chinese regions).
struct SuffixRow {
    uint32_t kind;
    const wchar_t* literal;
};
constexpr SuffixRow kSuffixes[] = {
    {1, L"@pelmor"}, {3, L"@vqtaiwan"}, {4, L"@vqjapan"}, {5, L"@liancheng"}, {6, L"@yunhai"},
};

// ---- Account name box -----------------------------------------------------------------------

FrameId SuffixLabel(FrameId box) { return FrameGetChild(box, 0); }

// The array reference fixes the buffer size at compile time. The result is the typed text without
// the suffix, which lives in the label.
void TypedName(FrameId box, wchar_t (&name)[kLoginAccountChars]) {
    name[0] = 0;
    CtlEditGetText(box, kLoginAccountChars, name);
}

// Creates, updates or destroys the label so that it exists just while a suffix applies. Typing an
// @ means a full address and removes it. With force the text is set again even when the kind is
// unchanged.
void RefreshSuffix(FrameId box, uint32_t choice, bool force) {
    wchar_t name[kLoginAccountChars];
    TypedName(box, name);
    FrameId label = SuffixLabel(box);
    uint32_t kind = kSuffixNone;
    if (!StrFindCharW(name, L'@')) {
        uint32_t territory = 0;
        // Without a greeting the territory becomes -1, which matches no suffix.
        const int32_t connect = GcGetServerGreeting(&territory) == 0 ? int32_t(territory) : -1;
        kind = ActLoginSuffixKind(choice, TextGetLanguage(), connect);
    }
    if (kind == kSuffixNone) {
        if (label) FrameDestroy(label);
        return;
    }
    if (!label) {
        label = FrameCreate(box, 0x20100, 0, &CtlTextProc, 0, nullptr);
        // Starts as none, so the comparison below cannot match and a new label gets its text.
        FrameSetUserValue(label, kSuffixNone);
        Color32 colour = 0x60FFFFFFu;
        FrameSend(label, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    if (uint32_t(FrameGetUserValue(label)) == kind && !force) return;
    const wchar_t* literal = ActLoginSuffixLiteral(kind);
    ED_ASSERT(literal, kSource, 100);
    CtlTextSetText(label, TextEncodeParams(8, kTextParamStr1, literal ? literal : L"", 0u));
    FrameSetUserValue(label, intptr_t(kind));
}

// Marks every character an account name may not contain (edit message 73).
void MarkCharacters(FrameId box) {
    wchar_t name[kLoginAccountChars];
    TypedName(box, name);
    uint32_t flags[kLoginAccountChars] = {};
    uint32_t count = 0;
    for (; count < kLoginAccountChars && name[count]; ++count) {
        // Capitals are folded to small letters first, so A is judged as a.
        uint32_t ch = static_cast<uint16_t>(name[count]);
        if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
        flags[count] = GmNameIsEmailChar(ch, kGmNameEmailLogin) ? 0 : 1;
    }
    // The array holds one flag for each typed character, and count is the length of the text.
    CtlEditSetAttributes(box, count, flags);
}

// ---- Page ---------------------------------------------------------------------------------------

FrameId Child(FrameId page, uint32_t id) { return FrameGetChild(page, id); }

// Gives 1 when both boxes hold text, otherwise 0, also when one is missing. The security box does
// not count, and neither does the suffix.
uint32_t Complete(FrameId page) {
    const FrameId account = Child(page, kLoginChildAccount);
    const FrameId password = Child(page, kLoginChildPassword);
    return account && password && CtlEditGetTextLength(account) > 0 && CtlEditGetTextLength(password) > 0 ? 1 : 0;
}

bool Usable(FrameId f) { return f && FrameIsEnabled(f); }

// Goes to the password when the account box has text or cannot be edited, otherwise to the account
// box.
void FocusByContent(FrameId page) {
    const FrameId account = Child(page, kLoginChildAccount);
    if (account && (CtlEditGetTextLength(account) > 0 || !FrameIsEnabled(account)))
        FrameSetFocus(Child(page, kLoginChildPassword));
    else
        FrameSetFocus(account);
}

// Notifies the parent itself, so its ready state follows the emptied box.
void ClearPassword(FrameId page) {
    if (const FrameId password = Child(page, kLoginChildPassword)) CtlEditSetText(password, L"");
    FrameNotify(page, 6, Complete(page), 0);
}

// Cycles from account to password to security and back, skipping a disabled account or security
// box. From the password with both of those disabled there is no target, and the focus stays where
// it is.
void Tab(FrameId page, uint32_t from) {
    const FrameId account = Child(page, kLoginChildAccount);
    const FrameId password = Child(page, kLoginChildPassword);
    const FrameId security = Child(page, kLoginChildSecurity);
    FrameId to = 0;
    switch (from) {
    case kLoginChildAccount: to = password; break;
    case kLoginChildPassword: to = Usable(security) ? security : Usable(account) ? account : 0; break;
    case kLoginChildSecurity: to = Usable(account) ? account : password; break;
    default: return;
    }
    if (to) FrameSetFocus(to);
}

// The record is zeroed first, so a missing box leaves an empty string. The account name is fetched
// by message instead of read from the edit, because that path adds the suffix. Afterwards the
// caller's record holds the password as plain text.
void Fill(FrameId page, LoginCredentials* record) {
    ED_ASSERT(record, kSource, 200);
    if (!record) return;
    MemZero(record, sizeof *record);
    if (const FrameId account = Child(page, kLoginChildAccount))
        FrameSend(account, kAccountEditMsgName, kLoginAccountChars, reinterpret_cast<intptr_t>(record->accountName));
    if (const FrameId password = Child(page, kLoginChildPassword))
        CtlEditGetText(password, kLoginPasswordMax + 1, record->password);
    if (const FrameId security = Child(page, kLoginChildSecurity))
        CtlEditGetText(security, kLoginSecurityChars, record->securityName);
}

FrameId Label(FrameId page, uint32_t id, TextId text, const wchar_t* name) {
    const FrameId f = FrameCreate(page, 0x20000, id, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    FrameSetTextStyle(f, 8);
    return f;
}

void CreatePage(const FrameMsg* msg, intptr_t wparam) {
    const FrameId page = msg->frame;
    const uint32_t style = msg->style;
    FrameSetMouseFlags(page, 0, 0xFFFFFFFFu);
    // The argument points to a word that holds the prefill pointer, hence the two steps.
    const auto* prefill = wparam ? reinterpret_cast<const LoginPrefill*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    ED_ASSERT(prefill, kSource, 300);
    // Stands in for a missing prefill, so the code below tests the fields without testing the
    // pointer again.
    const LoginPrefill none{nullptr, nullptr};
    if (!prefill) prefill = &none;

    Label(page, kLoginChildAccountLabel, 171, L"TxtAccount");
    const FrameId account = FrameCreate(page, 0, kLoginChildAccount, &AccountNameEditProc, 0, L"EditAccount");
    const bool prefilled = prefill->accountName && prefill->accountName[0];
    if (prefilled) CtlEditSetText(account, prefill->accountName);
    // Disabled after the text is set, and PageEnabled keeps it disabled later.
    if (style & kLoginStyleAccountFixed) FrameEnable(account, 0);
    if (!(style & kLoginStyleNoRemember)) {
        const FrameId remember =
            FrameCreate(page, 0x8000, kLoginChildRemember, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(89051)), L"BtnRemember");
        FrameSend(remember, 71, PrGetFlag(kPrefRemember) ? 1 : 0, 0);
    }
    Label(page, kLoginChildPasswordLabel, 172, L"TxtPassword");
    const FrameId password =
        FrameCreate(page, kCtlEditStylePassword, kLoginChildPassword, &UiEditHostProc, 0, L"EditPassword");
    // The record keeps 100 characters: the box takes no more, so nothing typed is cut unseen
    // (the edit's maximum counts the terminator).
    FrameSend(password, 74, kLoginPasswordMax + 1, 0);
    Label(page, kLoginChildSecurityTitle, 89049, L"TxtSecurityTitle");
    const wchar_t* desc = TextEncode(89050);
    // This control takes the address of the text pointer, whereas CtlTextProc takes the text
    // pointer itself.
    FrameCreate(page, 0x20000, kLoginChildSecurityDesc, &CtlTextMlProc, reinterpret_cast<intptr_t>(&desc), L"TxtSecurityDesc");
    const FrameId security = FrameCreate(page, 0x92E000, kLoginChildSecurity, &UiEditHostProc, 0, L"EditSecurity");
    // The record keeps 20 characters with the terminator, as the edit's maximum counts them.
    FrameSend(security, 74, kLoginSecurityChars, 0);
    if (prefill->securityName && prefill->securityName[0]) CtlEditSetText(security, prefill->securityName);
    if (style & kLoginStyleSecurityFixed) FrameEnable(security, 0);
    // With a name already filled in, the password is what remains to be typed.
    FrameSetFocus(prefilled ? password : account);
    FrameSetForm(page, L"ActCtlLogin");
}

// Enabling the page must not unlock a box that its style fixes, so the style is tested again here.
// The focus is chosen after the boxes are enabled, because FocusByContent looks at the account
// box's enabled state.
void PageEnabled(FrameId page, uint32_t style, bool on) {
    if (const FrameId a = Child(page, kLoginChildAccount)) FrameEnable(a, on && !(style & kLoginStyleAccountFixed));
    if (const FrameId p = Child(page, kLoginChildPassword)) FrameEnable(p, on);
    if (const FrameId s = Child(page, kLoginChildSecurity)) FrameEnable(s, on && !(style & kLoginStyleSecurityFixed));
    if (!on) {
        FrameSetFocus(0);
        return;
    }
    FocusByContent(page);
}

} // namespace

// Gives null for a kind without a row, such as 2 or kSuffixNone; callers must test for it.
const wchar_t* ActLoginSuffixLiteral(uint32_t kind) {
    for (const SuffixRow& row : kSuffixes)
        if (row.kind == kind) return row.literal;
    return nullptr;
}

// An explicit choice wins over the language, and the language over the territory. Choice 3,
// language 6 and territory 1 give kind 3; choice 3, language 0 and territory 4 give kind 4; the
// same with territory 2 gives kSuffixNone.
uint32_t ActLoginSuffixKind(uint32_t choice, uint32_t language, int32_t territory) {
    if (choice == 2) return 6;
    if (choice == 1) return 5;
    switch (language) {
    case 1: return 1;
    case 6: return 3;
    case 8: return 4;
    default: break;
    }
    if (territory == 1 || territory == 3 || territory == 4) return uint32_t(territory);
    return kSuffixNone;
}

intptr_t AccountNameEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &UiEditHostProc;
        // Added to whatever style the creator passed, so the box refuses blanks in every use.
        if (traits->style) *traits->style |= kCtlEditStyleNoBlanks;
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach:
        *msg->instance = kChoiceAuto;
        FrameSend(frame, 74, kLoginAccountChars, 0);
        RefreshSuffix(frame, kChoiceAuto, false);
        // The suffix depends on the language, so a language change must refresh the label.
        FrameSubscribe(frame, kFrameMsgLanguage);
        return 0;
    case kFrameMsgDetach: FrameUnsubscribe(frame, kFrameMsgLanguage); break;
    case kFrameMsgSelfNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // The box listens to its own change notification, then lets it go on to the default
        // procedure. The layout is invalidated because the label's position follows the width of
        // the typed text.
        if (n && n->code == kCtlEditNotifyChanged) {
            MarkCharacters(frame);
            RefreshSuffix(frame, uint32_t(*msg->instance), false);
            FrameInvalidateLayout(frame);
        }
        break;
    }
    case kFrameMsgLanguage: RefreshSuffix(frame, uint32_t(*msg->instance), false); break;
    // The default procedure lays out the edit first, then the label goes 4 units behind the text.
    // With a client width of 200, a text 50 wide puts the label at 54 with width 146; a text 220
    // wide leaves it width 0.
    case kFrameMsgLayout: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        const FrameId label = SuffixLabel(frame);
        if (l && label) {
            wchar_t name[kLoginAccountChars];
            TypedName(frame, name);
            // The very wide rectangle keeps the box's own width from limiting the measured text.
            const FrameTextArgs args{FrameRect{0, 0, 100000.0f, l->clientHeight}, 0, -1, 0, 0, 0xFFFFFFFFu, nullptr};
            const float x = (name[0] ? FrameMeasureText(frame, name, &args).w : 0.0f) + 4.0f;
            FrameSetRect(label, FramePoint{x, 0}, FrameSize{l->clientWidth > x ? l->clientWidth - x : 0.0f, l->clientHeight});
        }
        return result;
    }
    case 78: {
        // The default procedure runs first, so the refresh reads the text as the message left it.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        RefreshSuffix(frame, uint32_t(*msg->instance), false);
        FrameInvalidateLayout(frame);
        return result;
    }
    // Takes the buffer size in characters, terminator included, and the buffer. With size 20 and
    // the 7 characters of @pelmor, a typed name of 12 gets the suffix (19 is below 20), while one
    // of 13 stays without it.
    case kAccountEditMsgName: {
        auto* buffer = reinterpret_cast<wchar_t*>(lparam);
        const uint32_t size = uint32_t(wparam);
        if (!buffer || size == 0) return 0;
        buffer[0] = 0;
        CtlEditGetText(frame, size, buffer);
        // The suffix is appended whole or not at all: a cut suffix would name another account
        // (the name without one is then refused by the name rules, before any request).
        if (const FrameId label = SuffixLabel(frame))
            if (const wchar_t* literal = ActLoginSuffixLiteral(uint32_t(FrameGetUserValue(label))))
                if (StrLenW(buffer) + StrLenW(literal) < size) StrAppendW(buffer, literal, size);
        return 0;
    }
    case kAccountEditMsgChoice:
        // A value out of range is stored as 0, so the box falls back to language and territory.
        ED_ASSERT(wparam >= 0 && wparam <= 2, kSource, 400);
        *msg->instance = uintptr_t(wparam >= 0 && wparam <= 2 ? wparam : 0);
        // Forced, so that the label's text is set again even if the new choice leads to the same
        // kind.
        RefreshSuffix(frame, uint32_t(*msg->instance), true);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t ActCtlLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId page = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: CreatePage(msg, wparam); return 0;
    // Goes on to the default procedure after the boxes have been switched.
    case kFrameMsgEnabled: PageEnabled(page, msg->style, wparam != 0); break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) break;
        switch (n->childId) {
        case kLoginChildAccount:
        case kLoginChildPassword:
        case kLoginChildSecurity:
            if (n->code == kCtlEditNotifyChanged) {
                FrameNotify(page, 6, Complete(page), 0);
                return 1;
            }
            if (n->code == kCtlEditNotifyTab) {
                Tab(page, n->childId);
                return 1;
            }
            break;
        case kLoginChildRemember:
            // Code 7 stores the preference as on and 8 as off, at the moment of the click and not
            // at login.
            if (n->code == 7 || n->code == 8) {
                PrSetFlag(kPrefRemember, n->code == 7 ? 1 : 0);
                return 1;
            }
            break;
        case kLoginChildSecurityDesc:
            if (n->code == 7 && n->wparam == 1) {
                UiWebLinkOpen(kWebLinkSecurityHelp);
                return 1;
            }
            break;
        default: break;
        }
        break;
    }
    case kLoginMsgFill: Fill(page, reinterpret_cast<LoginCredentials*>(wparam)); return 0;
    // The parent is notified twice, by ClearPassword and again once the account box is empty too.
    case kLoginMsgClearAll:
        ClearPassword(page);
        if (const FrameId account = Child(page, kLoginChildAccount)) {
            CtlEditSetText(account, L"");
            FrameSetFocus(account);
        }
        FrameNotify(page, 6, Complete(page), 0);
        return 0;
    case kLoginMsgClearPassword: ClearPassword(page); return 0;
    // The host asks for this when it has to report readiness itself.
    case kLoginMsgComplete: return Complete(page);
    case kLoginMsgFocusAccount: FrameSetFocus(Child(page, kLoginChildAccount)); return 0;
    case kLoginMsgFocus: FocusByContent(page); return 0;
    case kLoginMsgSuffix:
        if (const FrameId account = Child(page, kLoginChildAccount)) FrameSend(account, kAccountEditMsgChoice, wparam, 0);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Asks the page control for its current index (73) and then for the frame at that index (74). The
// index starts at -1, so a control that reports no page gives 0, which callers must handle.
FrameId CtlLoginPage(FrameId frame) {
    const FrameId pages = FrameGetChild(frame, 0);
    if (!pages) return 0;
    int32_t current = -1;
    FrameSend(pages, 73, 0, reinterpret_cast<intptr_t>(&current));
    if (current < 0) return 0;
    uint32_t page = 0;
    FrameSend(pages, 74, current, reinterpret_cast<intptr_t>(&page));
    return FrameId(page);
}

intptr_t CtlLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        const intptr_t prefill = wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0;
        const FrameId pages = FrameCreate(frame, 0x22300, 0, &UiPageSkinProc, 0, nullptr);
        // The mask decides which of the host's style bits reach the page. A page style outside
        // 0x17000 would have no effect when set on the host.
        CtlPageAddPage(pages, TextEncode(89218), msg->style & 0x17000, 0, &ActCtlLoginProc, prefill);
        return 0;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->childId != 0) break;
        // The password is cleared before the page is asked whether it is complete, so the parent
        // hears the state after clearing.
        if (n->code == 6) {
            const FrameId page = CtlLoginPage(frame);
            if (page) FrameSend(page, kLoginMsgClearPassword, 0, 0);
            FrameNotify(frame, 6, page ? FrameSend(page, kLoginMsgComplete, 0, 0) : 0, 0);
            return 1;
        }
        if (n->code == 7) {
            // The page control wraps a page's own notifications in this record. Codes up to 5 stop
            // here; the page's 6 goes on to the parent with its argument.
            const auto* notice = reinterpret_cast<const CtlPageNotice*>(n->wparam);
            if (notice && notice->code > 5) FrameNotify(frame, notice->code, notice->argument, 0);
            return 1;
        }
        break;
    }
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (const FrameId pages = FrameGetChild(frame, 0); pages && l)
            FrameSetRect(pages, FramePoint{0, 0}, FrameSize{l->clientWidth, l->clientHeight});
        return 0;
    }
    default:
        // The login messages are forwarded as one numeric range, so a new one must lie between
        // kLoginMsgFill and kLoginMsgSuffix. Without a current page the answer is 0, and a record
        // passed for filling stays untouched.
        if (msg->code >= kLoginMsgFill && msg->code <= kLoginMsgSuffix) {
            const FrameId page = CtlLoginPage(frame);
            return page ? FrameSend(page, msg->code, wparam, lparam) : 0;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
