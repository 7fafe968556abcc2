// ActCrEmail: see ActCrEmail.h.
#include "Ui/Account/ActCrEmail.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActCrPage.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Game/GmName.h"

#include <cwchar>

namespace {

// Builds a page of four edit boxes with labels, rule texts and rule images, and draws the picture
// behind wizard pages. A change notice from a box runs Check, which reads all four boxes, hands
// the texts to ActCrEmailRules and turns the returned bits into images and one notice to the
// parent. The handler stores nothing typed; the boxes hold it and the read message collects it
// afresh. The image list and the tinted pictures are shared between frames, so they live in file
// variables that the procedures release on their last-frame message.
const char kSource[] = "ActCrEmail";

// Opened by ActCrEmailProc on first use and closed on the last-frame message. While it is None,
// ActCrRuleShow does nothing, so a page still checks and notifies, just without ticks and crosses.
HFrameImageList s_rules = HFrameImageList::None;

struct Field {
    uint32_t childId;
    TextId text;
    const wchar_t* name;
};
const Field kLabels[] = {
    {kActCrEmailChildEmailText, 55, L"EmailText"},
    {kActCrEmailChildEmailVerifyText, 56, L"EmailVerifyText"},
    {kActCrEmailChildPasswordText, 172, L"PasswordText"},
    {kActCrEmailChildPasswordVerifyText, 57, L"PasswordVerifyText"},
};

struct Box {
    uint32_t childId;
    uint32_t style;
    uint32_t maximum;
    const wchar_t* name;
};
// Maximum lengths count the terminator, as the record's fields do; the password boxes hold what
// the record carries (100 characters), so a longer password is never cut without the player
// seeing it.
const Box kBoxes[] = {
    {kActCrEmailChildEmail, 0, kActEmailChars, L"EmailEdit"},
    {kActCrEmailChildEmailVerify, 0, kActEmailChars, L"EmailVerifyEdit"},
    {kActCrEmailChildPassword, kCtlEditStylePassword, kActPasswordChars, L"PasswordEdit"},
    {kActCrEmailChildPasswordVerify, kCtlEditStylePassword, kActPasswordChars, L"PasswordVerifyEdit"},
};

// Index r means the same rule in these names, in RuleText, in kRuleBoxes and in the bits of
// ActCrEmailRules; reordering one means reordering all.
const wchar_t* const kRuleTextNames[4] = {L"ErrorEmail", L"ErrorEmailVerify", L"ErrorPassword", L"ErrorPasswordVerify"};
const wchar_t* const kRuleImageNames[4] = {L"ErrorEmailImg", L"ErrorEmailVerifyImg", L"ErrorPasswordImg",
                                           L"ErrorPasswordVerifyImg"};
// The box each rule text puts the focus into.
const uint32_t kRuleBoxes[4] = {kActCrEmailChildEmail, kActCrEmailChildEmailVerify, kActCrEmailChildPassword,
                                kActCrEmailChildPasswordVerify};

CodedString RuleText(uint32_t rule) {
    switch (rule) {
    case 0: return TextEncode(52);
    case 1: return TextEncode(129);
    // The minimum goes in as a parameter, so the text shown and the test in ActCrEmailRules follow
    // the same constant.
    case 2: return TextEncodeParams(297, kTextParamNum1, kActPasswordMinimum, kTextParamEnd);
    default: return TextEncode(53);
    }
}

class CActCrEmail : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId page = m_frame;
        ActCrStaticText(page, kActCrEmailChildPolicy, 54, L"EmailPolicyText", 8);
        ActCrStaticText(page, kActCrEmailChildExplain, 31429, L"EmailExplain", kActCrNoTextStyle);
        ActCrBorderCreate(page, kActCrEmailChildBorder);
        for (const Field& f : kLabels) ActCrLabel(page, f.childId, f.text, f.name);
        for (const Box& b : kBoxes) ActCrEditBox(page, b.childId, b.style, b.maximum, b.name);
        // Rule r gets text child 16 + r and image child 11 + r: r = 2, the password length, gives
        // children 18 and 13.
        for (uint32_t r = 0; r < 4; ++r) {
            const FrameId text = FrameCreate(page, 0x2000, kActCrEmailChildRuleText + r, &CtlTextProc,
                                             reinterpret_cast<intptr_t>(RuleText(r)), kRuleTextNames[r]);
            // A press on a rule text leads to its box: the text takes the first button.
            if (text) FrameSetMouseFlags(text, kFrameMouseLeft, 0);
            ActCrRuleImage(page, kActCrEmailChildRuleImage + r, s_rules, kRuleImageNames[r]);
        }
        ActCrSetForm(page, L"ActCrEmail");
    }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        // The range test protects the index into kRuleBoxes: child 17 gives index 1, the e-mail
        // confirmation box.
        if (n->childId >= kActCrEmailChildRuleText && n->childId < kActCrEmailChildRuleText + 4) {
            if (n->code == kFrameNotifyMouseDown)
                if (const FrameId box = FrameGetChild(m_frame, kRuleBoxes[n->childId - kActCrEmailChildRuleText]))
                    FrameSetFocus(box);
            return;
        }
        for (const Box& b : kBoxes)
            if (b.childId == n->childId && n->code == 6) {
                Check();
                return; // the parent may have acted on the page's notice
            }
    }

    // Fills the record whether or not the rules hold. Zeroing first gives the bytes behind a short
    // text a defined value, and a missing box yields an empty string. The confirmations are not
    // part of the record; Check reads them itself.
    void Read(AccountPassword* out) const {
        MemZero(out, sizeof *out);
        ActCrEditText(m_frame, kActCrEmailChildEmail, kActEmailChars, out->email);
        ActCrEditText(m_frame, kActCrEmailChildPassword, kActPasswordChars, out->password);
    }

private:
    // Runs the four rules, shows them and tells the parent.
    void Check() {
        AccountPassword typed, again;
        Read(&typed);
        MemZero(&again, sizeof again);
        ActCrEditText(m_frame, kActCrEmailChildEmailVerify, kActEmailChars, again.email);
        ActCrEditText(m_frame, kActCrEmailChildPasswordVerify, kActPasswordChars, again.password);
        const uint32_t rules = ActCrEmailRules(typed.email, again.email, typed.password, again.password);
        // Both records hold a password in plain text on the stack, so they are wiped as soon as
        // the rule bits exist and before the parent gets control through FrameNotify.
        MemWipe(&typed, sizeof typed);
        MemWipe(&again, sizeof again);
        // A valid address typed twice with a six-character password gives 0b0011: the first two
        // images show the tick, the last two the cross, and the parent gets 7.
        for (uint32_t r = 0; r < 4; ++r)
            ActCrRuleShow(FrameGetChild(m_frame, kActCrEmailChildRuleImage + r), s_rules, (rules >> r) & 1);
        FrameNotify(m_frame, rules == 0xF ? 6 : 7, 0, 0);
    }
};

} // namespace

// Null texts count as empty. Each confirmation bit depends on the bit before it, so two empty
// boxes do not pass as a match. The password "secret7" typed twice adds 4 and 8; "secret" typed
// twice has only six characters and adds neither.
uint32_t ActCrEmailRules(const wchar_t* email, const wchar_t* emailAgain, const wchar_t* password,
                         const wchar_t* passwordAgain) {
    const wchar_t* e = email ? email : L"";
    const wchar_t* p = password ? password : L"";
    uint32_t rules = 0;
    wchar_t checked[kActEmailChars];
    // Only the return code matters; checked is not read afterwards, so the comparison works on the
    // text as typed.
    if (GmNameValidateEmail(checked, e, kActEmailChars, 0) == kGmNameOk) rules |= 1;
    // wcscmp compares exactly, so a confirmation that differs only in letter case fails.
    if ((rules & 1) && std::wcscmp(e, emailAgain ? emailAgain : L"") == 0) rules |= 2;
    if (std::wcslen(p) >= kActPasswordMinimum) rules |= 4;
    if ((rules & 4) && std::wcscmp(p, passwordAgain ? passwordAgain : L"") == 0) rules |= 8;
    return rules;
}

intptr_t ActCrEmailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: return 0;
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_rules, UiSkinListLoad(0, 7, 26, 32, 32, 64, 64, kActCrRuleList, 4));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_rules); return 0;
    case kFrameMsgCreated:
        // Flags 4 choose the first picture with hue -3.0 and saturation 1.0. The message then goes
        // on to UiCtlInstanceProc rather than ending here.
        ActCrPushSkins(msg->frame, 4);
        break;
    case kActCrMsgRead: {
        auto* out = reinterpret_cast<AccountPassword*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 100);
        if (out) UiCtlInstanceGetHandler<CActCrEmail>(msg)->Read(out);
        return 1;
    }
    default: break;
    }
    return UiCtlInstanceProc<CActCrEmail>(msg, wparam, lparam);
}

// ---- Wizard background ----------------------------------------------------------------------

namespace {

// One picture with one tint: made the first time a page draws it, kept until the toolkit stops.
struct WizardArt {
    HGrTexture texture = HGrTexture::None;
    HGrMaterial material = HGrMaterial::None;
    bool tried = false;
};
// The first index is flag bit 0, the second comes from TintIndex. Each of the six slots has its
// own texture because the tint is applied to the texture, not to the material.
WizardArt s_art[2][3];

// Must choose in the same order as ActWizardBackgroundTint, since a slot keeps the tint of the
// flags that first filled it. With flags 12 bit 2 wins in both: index 1 here, hue -3.0 there.
uint32_t TintIndex(uint32_t flags) { return (flags & 4) ? 1 : (flags & 8) ? 2 : 0; }

HGrMaterial WizardMaterial(uint32_t flags) {
    WizardArt& art = s_art[flags & 1][TintIndex(flags)];
    // A failed attempt is answered here too, with None, so a missing picture is looked up and
    // logged once per slot instead of at every draw.
    if (art.tried) return art.material;
    art.tried = true;
    const uint32_t file = ActWizardBackgroundPicture(flags);
    if (!FileExistsId(HArchive::None, FileId(file), 0)) {
        LogPrintfA(LogProblem, "ActCrEmail: wizard picture %u is missing; nothing drawn\n", unsigned(file));
        return HGrMaterial::None;
    }
    art.texture = GrTextureCreateFromFile(UiFileName(file), 112);
    if (art.texture == HGrTexture::None) return HGrMaterial::None;
    const ActWizardTint tint = ActWizardBackgroundTint(flags);
    // Neutral brightness and contrast, the tint's hue and saturation, full value.
    GrTextureAdjustColor(art.texture, 0.0f, 1.0f, tint.hue, tint.saturation, 1.0f);
    const uint32_t op = 7, second = 410;
    art.material = GrMaterialCreate(1, &art.texture, &op, &second, nullptr, nullptr, 0x3E0, 0);
    return art.material;
}

void WizardRelease() {
    for (auto& row : s_art)
        for (WizardArt& art : row) {
            // The material was made from the texture, so it is closed first.
            if (art.material != HGrMaterial::None) GrMaterialClose(art.material);
            if (art.texture != HGrTexture::None) GrTextureClose(art.texture);
            // Also clears tried, so a page opened later loads its picture again.
            art = WizardArt{};
        }
}

} // namespace

uint32_t ActWizardBackgroundPicture(uint32_t flags) {
    return (flags & 1) ? kActWizardPictureSecond : kActWizardPictureFirst;
}

ActWizardTint ActWizardBackgroundTint(uint32_t flags) {
    if (flags & 4) return {-3.0f, 1.0f};
    // The bit 3 tint depends on the picture: flags 8 give -1.6 and 0.46, flags 9 give -2.5 and
    // 1.0.
    if (flags & 8) return (flags & 1) ? ActWizardTint{-2.5f, 1.0f} : ActWizardTint{-1.6f, 0.46f};
    return {0.0f, 1.0f};
}

intptr_t ActWizardBackgroundProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: return 0;
    case kFrameMsgLastFrame: WizardRelease(); return 0;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (!rec || !(rec->layerMask & 0x2)) break;
        const HGrMaterial material = WizardMaterial(msg->flags);
        if (material == HGrMaterial::None) break;
        const FrameRect r = rec->frame;
        // y2 is the top edge, so the picture hangs from the top with a fixed height and a width
        // that follows the frame. A frame from 0,0 to 800,600 gets a picture from 0,220 to
        // 792,600.
        const FrameRect picture{r.x1, r.y2 - float(kActWizardPictureHeight), r.x2 - 8.0f, r.y2};
        FrameAddImage(msg->frame, picture, material, FramePoint{0, 0}, FramePoint{1, 1}, 1, nullptr);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
