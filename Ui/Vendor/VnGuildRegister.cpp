// VnGuildRegister: see VnGuildRegister.h.
#include "Ui/Vendor/VnGuildRegister.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Social/GmGold.h"
#include "Ui/UiError.h"
#include "Ui/UiNameCreator.h"
#include "Ui/Vendor/VnPageKit.h"
#include "Ui/Vendor/VnTest.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

namespace {

const char kSource[] = "VnGuildRegister";

constexpr TextId kTextInGuild = 1032, kTextRegister = 35, kTextClose = 967, kTextName = 1025, kTextTag = 1026;
// The one error whose text takes a parameter, the name that was asked for. OnNotice therefore
// builds its message separately.
constexpr uint32_t kErrorNameTaken = 14;
constexpr Color32 kColourLabel = 0xFFFFEAB8u;
constexpr float kButtonMax = 100;
constexpr float kPageWidth = 380; // the page's own width, within what the window offers

// The form's creators copy into a buffer of `field` characters, terminator included.
void ReadField(FrameId form, uint32_t code, wchar_t* out, uint32_t field) {
    // Clearing first means that a missing form yields an empty string. The size must be at least
    // 1, because the last line writes the terminator at field - 1.
    std::fill(out, out + field, L'\0');
    if (form) FrameSend(form, code, intptr_t(field), reinterpret_cast<intptr_t>(out));
    out[field - 1] = 0;
}

// The page has two faces. A guild member gets a notice with a close button, anyone else the name
// form with fee and register button. Leaving a guild swaps the notice for the form in place, while
// joining one closes the page. In form mode the path runs from the form's notification through
// Refresh to the button, then through Register to the answer in OnNotice.
class CGuildRegisterFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnPageRecord* const*>(argument) : nullptr;
        ED_ASSERT(!record || record->kind == kVnPageGuildRegister, kSource, 10);
        // The price comes with the record and is used three times: shown in the fee line, compared
        // with the player's gold, and sent along with the request.
        m_fee = record ? record->word2 : 0;
        if (GuildCliGetMyGuildIndex()) BuildInGuild();
        else BuildForm();
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kVnGuildRegChildClose && n->code == 6) {
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
        } else if (n->childId == kVnGuildRegChildRegister && n->code == 6) {
            Register();
        } else if (n->childId == kVnGuildRegChildForm && n->code == 6) {
            // The form only says that something changed. Refresh asks it whether both fields are
            // valid now.
            Refresh();
        } else {
            return;
        }
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        const float top = vnkit::StackDown(m_frame, kVnGuildRegChildInGuild, w, h);
        float bottom = vnkit::BottomButtons(m_frame, w, kButtonMax, {kVnGuildRegChildClose, kVnGuildRegChildRegister});
        if (const FrameId fee = vnkit::Child(m_frame, kVnGuildRegChildFee)) {
            const FrameSize s = FrameCalcSize(fee, FrameSize{0, 0});
            // Places the fee against the right edge, directly above the buttons: with a page 380
            // wide and a fee 60 wide, x is 320. A fee wider than the page starts at 0 instead of
            // left of it.
            FrameSetRect(fee, FramePoint{std::max(0.0f, w - s.w), bottom}, s);
            // Raises the lower limit by the fee's height so that the form ends above it.
            bottom += s.h;
        }
        if (const FrameId form = vnkit::Child(m_frame, kVnGuildRegChildForm))
            FrameSetRect(form, FramePoint{0, bottom}, FrameSize{w, std::max(0.0f, top - bottom)});
    }

    // The page's own size: a width it reads well at (at most what is offered) and the height of
    // what it shows, stacked as OnLayout places it. The vendor window sizes itself to its page.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // The fee is measured with width 0 below, as in OnLayout, while the notice and the form
        // are measured at the page width. Both methods must keep measuring alike, or the window
        // gets a height that doesn't fit its content.
        const float w = vnkit::PageWidth(*q, kPageWidth);
        const FrameId f = m_frame;
        *q->answer = FrameSize{w, vnkit::ShownHeight(f, kVnGuildRegChildInGuild, w) + vnkit::ShownHeight(f, kVnGuildRegChildForm, w) +
                                      vnkit::ShownHeight(f, kVnGuildRegChildFee, 0) +
                                      vnkit::TallestShown(f, {kVnGuildRegChildClose, kVnGuildRegChildRegister})};
    }

    // Answers count only if word 0 names this page and a request is pending. The guild and gold
    // notices act without that condition.
    void OnNotice(uint32_t code, intptr_t wparam) {
        const uint32_t* w = vnkit::Words(wparam);
        switch (code) {
        case kUiCharDialogPair:
            if (!w || w[0] != kVnPageGuildRegister || !m_pending) return;
            // Must come before Refresh, which keeps the register button disabled as long as a
            // request is pending.
            m_pending = false;
            Refresh();
            if (w[1] == kErrorNameTaken) {
                const std::wstring text = TextEncodeParams(VnTransactionErrorText(kVnPageGuildRegister, w[1]),
                                                           uint32_t(kTextParamStr1), m_name, uint32_t(kTextParamEnd));
                // The new box uses the same child id, so one left over from an earlier attempt has
                // to go first.
                if (const FrameId old = vnkit::Child(m_frame, kVnGuildRegChildError)) FrameDestroy(old);
                UiMessageBoxCreate(m_frame, kVnGuildRegChildError, text.c_str(), false, false);
            } else {
                VnShowError(m_frame, kVnGuildRegChildError, VnTransactionErrorText(kVnPageGuildRegister, w[1]));
            }
            return;
        case kUiCharVendorValue:
            if (!w || w[0] != kVnPageGuildRegister || !m_pending) return;
            m_pending = false;
            // The registration went through, so the page has nothing left to do and asks the
            // window to close it.
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            return;
        case kUiGuildJoined: FrameNotify(m_frame, kVnPageNotifyExit, 0, 0); return;
        case kUiGuildLeft:
            // In form mode the page already shows what a player without a guild needs, and
            // rebuilding would throw away the text typed so far.
            if (m_mode != kVnGuildRegModeForm) {
                Clear();
                BuildForm();
            }
            return;
        // Gold may have crossed the fee in either direction, which changes whether the button is
        // enabled.
        case kUiItemGold: Refresh(); return;
        default: return;
        }
    }

    // Public because the page procedure reads it to answer message 90.
    uint32_t m_mode = kVnGuildRegModeNone;

private:
    uint32_t m_fee = 0;
    bool m_pending = false;
    // Kept beyond the request, since the text for a taken name needs it when the answer arrives
    // later. Register overwrites it on each attempt.
    wchar_t m_name[kVnGuildRegNameField] = {};

    // The child is a scrolling view and the form is its content, one level deeper. Messages for
    // the form must go to the frame returned here, not to the child. The result is 0 when the page
    // has no view, as in guild mode.
    FrameId Form() const {
        const FrameId view = vnkit::Child(m_frame, kVnGuildRegChildForm);
        return view ? CtlViewGetContent(view) : 0;
    }

    void Clear() {
        while (const FrameId c = FrameGetFirstChild(m_frame)) FrameDestroy(c);
        // BuildForm subscribes to this code again. It is the only one to drop, because
        // BuildInGuild subscribes to nothing else.
        FrameUnsubscribe(m_frame, kUiGuildLeft);
    }

    // Only leaving the guild matters in this state, so no other notice is subscribed. OnNotice
    // answers it by calling Clear and then BuildForm.
    void BuildInGuild() {
        m_mode = kVnGuildRegModeInGuild;
        const wchar_t* guild = GuildCliGetGuildName(GuildCliGetMyGuildIndex());
        vnkit::TextMl(m_frame, kVnGuildRegChildInGuild, 0x100,
                      TextEncodeParams(kTextInGuild, uint32_t(kTextParamStr1), guild ? guild : L"", uint32_t(kTextParamEnd)));
        vnkit::Button(m_frame, kVnGuildRegChildClose, 0x20000, kTextClose);
        FrameSubscribe(m_frame, kUiGuildLeft);
        FrameInvalidateLayout(m_frame);
    }

    void BuildForm() {
        m_mode = kVnGuildRegModeForm;
        // Codes listed here need a matching case in VnGuildRegisterPageProc to reach OnNotice.
        for (uint32_t code : {uint32_t(kUiGuildJoined), uint32_t(kUiGuildLeft), uint32_t(kUiCharDialogPair),
                              uint32_t(kUiCharVendorValue), uint32_t(kUiItemGold)})
            FrameSubscribe(m_frame, code);
        const CtlFrameDef content{0, &GuildNameFormProc, 0};
        FrameCreate(m_frame, 0x20100, kVnGuildRegChildForm, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        if (const FrameId fee = FrameCreate(m_frame, 0, kVnGuildRegChildFee, &GmGoldProc, 0, nullptr))
            FrameSend(fee, kGmGoldMsgSetAmount, intptr_t(m_fee), 0);
        vnkit::Button(m_frame, kVnGuildRegChildRegister, 0x20000, kTextRegister);
        vnkit::Button(m_frame, kVnGuildRegChildClose, 0x20000, kTextClose);
        // Comes after the form and the button have been created, as it questions the one and sets
        // the state of the other.
        Refresh();
        FrameInvalidateLayout(m_frame);
    }

    void Refresh() {
        // Stays 0 when there is no form to ask, so the button is then disabled.
        uint32_t valid = 0;
        if (const FrameId form = Form()) FrameSend(form, kVnGuildFormMsgValid, 0, reinterpret_cast<intptr_t>(&valid));
        // The fee may use up the last coin: with a fee of 100, 99 gold disables the button and 100
        // enables it. Being in a guild, a pending request or an invalid field each disable it too.
        vnkit::Enable(m_frame, kVnGuildRegChildRegister,
                      !m_pending && !GuildCliGetMyGuildIndex() && ItemCliGetGold() >= m_fee && valid);
    }

    void Register() {
        const FrameId button = vnkit::Child(m_frame, kVnGuildRegChildRegister);
        // The button's state stands for the conditions in Refresh, so they aren't tested a second
        // time here.
        if (m_pending || !button || !FrameIsEnabled(button)) return;
        // Disabled at once, because the successful path below sets m_pending without calling
        // Refresh.
        FrameEnable(button, 0);
        wchar_t tag[kVnGuildRegTagField];
        // The name goes into the member for a later error text. The tag is needed for this request
        // only and stays local.
        ReadField(Form(), kVnGuildFormMsgName, m_name, kVnGuildRegNameField);
        ReadField(Form(), kVnGuildFormMsgTag, tag, kVnGuildRegTagField);
        if (CharCliGuildRegister(m_fee, m_name, tag) != 1) {
            VnShowError(m_frame, kVnGuildRegChildError, VnTransactionErrorText(kVnPageGuildRegister, 0));
            // The request wasn't taken and m_pending is still false, so this enables the button
            // again if the conditions still hold.
            Refresh();
            return;
        }
        m_pending = true;
    }
};

} // namespace

// Asks the page through message 90, which writes the mode to the address in lparam. An invalid
// frame or an unanswered message leaves kVnGuildRegModeNone.
uint32_t VnGuildRegisterGetMode(FrameId page) {
    uint32_t mode = kVnGuildRegModeNone;
    if (page && FrameIsValid(page)) FrameSend(page, 90, 0, reinterpret_cast<intptr_t>(&mode));
    return mode;
}

// Goes from page to view to content, as Form does inside the class. It returns 0 for a null page
// and for one without the form.
FrameId VnGuildRegisterGetForm(FrameId page) {
    const FrameId view = page ? FrameGetChild(page, kVnGuildRegChildForm) : 0;
    return view ? CtlViewGetContent(view) : 0;
}

intptr_t VnGuildRegisterPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Both the notices and message 90 reach into the handler object, so they are handled only
    // while it exists.
    if (msg->instance && *msg->instance) {
        switch (msg->code) {
        case kUiCharDialogPair:
        case kUiCharVendorValue:
        case kUiGuildJoined:
        case kUiGuildLeft:
        case kUiItemGold:
            UiCtlInstanceGetHandler<CGuildRegisterFrame>(msg)->OnNotice(msg->code, wparam);
            return 0;
        case 90:
            if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = UiCtlInstanceGetHandler<CGuildRegisterFrame>(msg)->m_mode;
            return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CGuildRegisterFrame>(msg, wparam, lparam);
}

// A procedure without an object of its own: the typed name and tag live in the two creator
// children and are fetched from them on request. Cases that end in break also run the default
// procedure, those that return have finished the message.
intptr_t GuildNameFormProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (!msg->frame) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId f = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: {
        for (auto [id, text] : {std::pair{uint32_t(kVnGuildFormChildNameLabel), kTextName},
                                std::pair{uint32_t(kVnGuildFormChildTagLabel), kTextTag}}) {
            if (const FrameId label = vnkit::Text(f, id, 0, TextEncode(text))) {
                FrameSetTextStyle(label, 7);
                vnkit::Colour(label, kColourLabel);
            }
        }
        // The name field takes the focus, so the player can start typing as soon as the form
        // opens.
        if (const FrameId name = FrameCreate(f, 0x300, kVnGuildFormChildName, &UiNameCreatorProc, intptr_t(kUiNameKindGuild), nullptr))
            FrameSetFocus(name);
        FrameCreate(f, 0x300, kVnGuildFormChildTag, &UiNameCreatorProc, intptr_t(kUiNameKindGuildTag), nullptr);
        break;
    }
    case kFrameMsgChildNotify: {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(wparam);
        if (n && (n->childId == kVnGuildFormChildName || n->childId == kVnGuildFormChildTag) && n->code == 6) {
            // A change in either field is passed up under the same code. It carries no verdict, so
            // the page follows with kVnGuildFormMsgValid.
            FrameNotify(f, 6, 0, 0);
            n->result = 1;
            return 0;
        }
        break;
    }
    case kVnGuildFormMsgName:
    case kVnGuildFormMsgTag: {
        const FrameId creator = FrameGetChild(f, msg->code == kVnGuildFormMsgName ? kVnGuildFormChildName : kVnGuildFormChildTag);
        auto* buffer = reinterpret_cast<wchar_t*>(lparam);
        // wparam is the buffer size in characters, terminator included. Without a buffer or with a
        // size below 1 there is no room even for the terminator, so nothing is written.
        if (!buffer || wparam <= 0) return 0;
        // Gives an empty string if the creator is missing. The terminator set after the call
        // covers a text that fills the whole buffer.
        buffer[0] = 0;
        if (creator) FrameSend(creator, 70, wparam, lparam);
        buffer[wparam - 1] = 0;
        return 0;
    }
    case kVnGuildFormMsgValid: {
        // Both start as invalid, so a missing creator makes the whole form invalid. The reply is 1
        // only if name and tag both pass.
        uint32_t name = 0, tag = 0;
        if (const FrameId c = FrameGetChild(f, kVnGuildFormChildName)) FrameSend(c, 72, 0, reinterpret_cast<intptr_t>(&name));
        if (const FrameId c = FrameGetChild(f, kVnGuildFormChildTag)) FrameSend(c, 72, 0, reinterpret_cast<intptr_t>(&tag));
        if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = name && tag ? 1 : 0;
        return 0;
    }
    case kFrameMsgSizeQuery: {
        // The default procedure runs first so that the answer written below is the one that
        // stands.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) {
            float h = 0;
            const float font = FrameGetFontHeight(f);
            for (uint32_t id : {uint32_t(kVnGuildFormChildNameLabel), uint32_t(kVnGuildFormChildName),
                                uint32_t(kVnGuildFormChildTagLabel), uint32_t(kVnGuildFormChildTag)})
                if (const FrameId c = FrameGetChild(f, id)) h += FrameCalcSize(c, FrameSize{q->availableWidth, 0}).h;
            *q->answer = FrameSize{q->availableWidth, h + font * 3};
        }
        return r;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!rec) break;
        const float w = rec->clientWidth, font = FrameGetFontHeight(f);
        float top = rec->clientHeight;
        // Each label keeps half a font height to its field, and the larger gap of two separates
        // the name pair from the tag pair. Changing a gap here means changing the total in the
        // size query as well.
        top = vnkit::StackDown(f, kVnGuildFormChildNameLabel, w, top) - font / 2;
        top = vnkit::StackDown(f, kVnGuildFormChildName, w, top) - font * 2;
        top = vnkit::StackDown(f, kVnGuildFormChildTagLabel, w, top) - font / 2;
        vnkit::StackDown(f, kVnGuildFormChildTag, w, top);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
