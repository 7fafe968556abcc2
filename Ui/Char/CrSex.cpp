// CrSex: see CrSex.h.
#include "Ui/Char/CrSex.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrChapter.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiCharModel.h"
#include "Ui/UiNeighbours.h"

#include <cmath>

namespace {

// Shows both sexes as cards whose pictures are drawn live into two render targets shared through
// one static record. Creating a page counts it as a user and makes the targets if needed;
// destroying the last user closes them. Context messages reload the look of both previews, while
// the pre-draw message renders each preview over a background quad into its target. Before
// drawing, the device id and reset count are compared with the remembered ones, and a difference
// remakes the targets and hands the new materials to the cards. Without usable targets the cards
// get the background materials and the per-frame path returns at once.
constexpr uint32_t kCapRenderTargets = 0x80000;
constexpr uint32_t kBackgrounds[2] = {kCrSexBackground0, kCrSexBackground1};
constexpr uint32_t kLabels[2] = {421, 420};
constexpr float kFieldOfView = 0.31261f;
constexpr float kFarDepth = 1000.0f;

// The portrait targets shared by every sex page.
struct Targets {
    HGrTexture target[2] = {HGrTexture::None, HGrTexture::None};
    HGrMaterial material[2] = {HGrMaterial::None, HGrMaterial::None};
    // Pages that rely on the targets. A page whose targets could not be made takes its count back,
    // so only pages with m_targetsUsable set are counted.
    uint32_t users = 0;
    // Set only after both targets and both materials exist; a partly built set is released and
    // leaves this 0.
    uint32_t made = 0;
};
Targets& Shared() {
    static Targets t;
    return t;
}

// A missing texture gives no material, so callers need to test only the material.
HGrMaterial TextureMaterial(HGrTexture texture, uint32_t flags) {
    if (texture == HGrTexture::None) return HGrMaterial::None;
    const uint32_t op = 0, textureFlags = 384;
    return GrMaterialCreate(1, &texture, &op, &textureFlags, nullptr, nullptr, flags, 0);
}

// Can run on a partly filled set because each handle is tested and then reset to None. The user
// count is left alone, since Frame also calls this to remake targets for pages that are still
// open.
void ReleaseTargets() {
    Targets& t = Shared();
    for (uint32_t s = 0; s < 2; ++s) {
        if (t.material[s] != HGrMaterial::None) GrMaterialClose(t.material[s]);
        if (t.target[s] != HGrTexture::None) GrTextureClose(t.target[s]);
        t.material[s] = HGrMaterial::None;
        t.target[s] = HGrTexture::None;
    }
    t.made = 0;
}

// Makes both targets (when not made yet); false when the device refuses one.
bool MakeTargets() {
    Targets& t = Shared();
    if (t.made) return true;
    bool ok = true;
    // Stops at the first failure; sex 1 is not tried when sex 0 failed.
    for (uint32_t s = 0; s < 2 && ok; ++s) {
        ok = GrDeviceEndScene(HGrDevice::None) != 0;
        if (ok) t.target[s] = GrTextureCreateTarget(ImgSize{kCrSexPortraitWidth, kCrSexPortraitHeight}, 0);
        ok = ok && t.target[s] != HGrTexture::None;
        if (ok) {
            // A new target is made the render target and one scene ended on it.
            GrDeviceSetRenderTarget(HGrDevice::None, t.target[s], 1);
            ok = GrDeviceEndScene(HGrDevice::None) != 0;
        }
        if (ok) {
            t.material[s] = TextureMaterial(t.target[s], 384);
            ok = t.material[s] != HGrMaterial::None;
        }
    }
    // Reached on success and failure alike, so the device does not stay pointed at a portrait
    // target.
    GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
    if (!ok) {
        LogPrintfA(2, "CrSex: portrait targets refused; the cards show their background pictures");
        // Failure on the second target still leaves the first one made; this closes it, so the
        // result is both or neither.
        ReleaseTargets();
        return false;
    }
    t.made = 1;
    return true;
}

bool DeviceOffersTargets() {
    // The device id is tested first, so the property is not queried when there is no default
    // device.
    return GrDeviceGetDefaultId() != GrIdNone && (GrDeviceGetProperty(HGrDevice::None, 19) & kCapRenderTargets);
}

} // namespace

CCreateSexPage::CCreateSexPage() {
    // Taken in the constructor and given back in the destructor, with m_lights recording that this
    // page holds them.
    UiCharModelLightsAcquire();
    m_lights = true;
}

CCreateSexPage::~CCreateSexPage() {
    for (uint32_t s = 0; s < 2; ++s) {
        if (m_quads[s] != HGrModel::None) GrModelClose(m_quads[s]);
        if (m_quadMaterials[s] != HGrMaterial::None) GrMaterialClose(m_quadMaterials[s]);
        if (m_previews[s]) m_previews[s]->Release();
    }
    Targets& t = Shared();
    // Only a counted page lowers the count. With two pages open the first goes from 2 to 1 and
    // keeps the targets; the second reaches 0 and closes them.
    if (m_targetsUsable && t.users && --t.users == 0) ReleaseTargets();
    if (m_lights) UiCharModelLightsRelease();
}

bool CCreateSexPage::Portraits() const { return m_targetsUsable && Shared().made; }

HGrMaterial CCreateSexPage::CardMaterial(uint32_t sex) const {
    if (sex > 1) return HGrMaterial::None;
    // Portraits() also requires the shared set to be made, so the background material is used
    // whenever there is no finished target to show.
    return Portraits() ? Shared().material[sex] : m_quadMaterials[sex];
}

void CCreateSexPage::OnCreate(intptr_t argument) {
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    m_context = word ? reinterpret_cast<CCreateContext*>(*word) : nullptr;
    m_handles.SetStep(64);
    m_targetsUsable = DeviceOffersTargets();
    if (m_targetsUsable) {
        // Counted before making the targets and taken back on failure, which keeps the destructor
        // from lowering the count a second time.
        ++Shared().users;
        if (!MakeTargets()) {
            --Shared().users;
            m_targetsUsable = false;
        }
    }
    // The baseline for Frame: a different device id or reset count later means the targets must be
    // remade.
    m_deviceId = GrDeviceGetDefaultId();
    m_resets = m_deviceId != GrIdNone ? GrDeviceGetResetCount(HGrDevice::None) : 0;
    for (uint32_t s = 0; s < 2; ++s) {
        m_previews[s] = CCharPreviewModel::Create();
        HGrTexture texture = GrTextureCreateFromFile(UiFileName(kBackgrounds[s]), 0);
        m_quadMaterials[s] = TextureMaterial(texture, 448);
        // The material was created from this texture first; the page's own handle is closed here
        // whether or not the material could be made.
        if (texture != HGrTexture::None) GrTextureClose(texture);
        if (m_quadMaterials[s] == HGrMaterial::None) continue;
        m_quads[s] = GrModelCreateQuad(Rect{-1.0f, -1.0f, 1.0f, 1.0f}, 1, 0.0f, m_quadMaterials[s]);
        if (m_quads[s] == HGrModel::None) continue;
        // The three stacks are pushed, set to a -1 to 1 orthographic view and captured into the
        // quad, then popped. The quad thus carries transforms of its own and fills the portrait
        // whatever perspective Render sets up later.
        GrTransPush(GrStackProjection);
        GrTransPush(GrStackView);
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{-1.0f, -1.0f, 1.0f, 1.0f}, 1.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLoadIdentity(GrStackObject);
        GrModelSetTransform(m_quads[s], 0);
        GrModelCaptureTransforms(m_quads[s]);
        GrTransPop(GrStackObject, 1);
        GrTransPop(GrStackView, 1);
        GrTransPop(GrStackProjection, 1);
    }
    const UiCardSelectCreate record{0.4f, 0.8f, -0.2f, 0.0f, 1.0f, 4};
    const FrameId cards =
        FrameCreate(m_frame, 0x80, kCrCardsChild, &UiCardSelectProc, reinterpret_cast<intptr_t>(&record), nullptr);
    if (cards) {
        FrameSetTextStyle(cards, 9);
        for (uint32_t s = 0; s < 2; ++s) {
            const UiCardAddRecord add{1, HGrTexture::None, 0.0f, 0.0f, 1.0f, 1.0f};
            FrameSend(cards, 70, reinterpret_cast<intptr_t>(&add), 0);
            // The card is added without an icon, and its picture is supplied as a material: the
            // live portrait or the background.
            const UiCardMaterialRecord material{s, CardMaterial(s)};
            FrameSend(cards, 78, reinterpret_cast<intptr_t>(&material), 0);
            const UiCardNameRecord name{s, 0, 0, TextEncode(kLabels[s])};
            FrameSend(cards, 79, reinterpret_cast<intptr_t>(&name), 0);
        }
        if (m_context) FrameSend(cards, 77, intptr_t(m_context->Sex()), 0);
    }
    // The previews have no look until this runs; it also needs the card child created above to
    // send it message 73.
    RefreshPreviews();
    FrameSubscribe(m_frame, kFrameMsgPreDraw);
    FrameSubscribe(m_frame, kCrMsgChapter);
    FrameSubscribe(m_frame, kCrMsgProfession);
    FrameSubscribe(m_frame, kCrMsgLookOther);
    FrameSubscribe(m_frame, kCrMsgSex);
}

void CCreateSexPage::OnDestroy() {
    FrameUnsubscribe(m_frame, kFrameMsgPreDraw);
    FrameUnsubscribe(m_frame, kCrMsgChapter);
    FrameUnsubscribe(m_frame, kCrMsgProfession);
    FrameUnsubscribe(m_frame, kCrMsgLookOther);
    FrameUnsubscribe(m_frame, kCrMsgSex);
}

void CCreateSexPage::RefreshPreviews() {
    if (!m_context) return;
    const CrContextData& d = m_context->Data();
    // Campaigns start at 1 here. With the PvP flag variant 0 becomes 1 and variant 2 becomes 3;
    // otherwise the chapter is used directly and chapter 0 is raised to 1.
    uint32_t campaign = (d.flags & kCrFlagPvp) ? d.variant + 1 : d.chapter;
    if (campaign == 0) campaign = 1;
    const FrameId cards = FrameGetChild(m_frame, kCrCardsChild);
    for (uint32_t s = 0; s < 2; ++s) {
        if (m_previews[s]) {
            // Each preview gets the look the context gives for that sex, not only for the sex
            // currently chosen, so both cards follow every change.
            m_previews[s]->SetLook(m_context->GetLookFor(s));
            m_previews[s]->SetDefaultEquipment(campaign, m_context->GetSlotColour(0));
        }
        // Sent for each card even if its preview is missing.
        if (cards) FrameSend(cards, 73, intptr_t(s), 0);
    }
}

void CCreateSexPage::Frame(float dt) {
    // A hidden page skips the device check as well; a reset that happens meanwhile is noticed on
    // the first visible frame.
    if (!m_targetsUsable || !FrameIsVisible(m_frame)) return;
    const uint32_t device = GrDeviceGetDefaultId();
    const uint32_t resets = device != GrIdNone ? GrDeviceGetResetCount(HGrDevice::None) : 0;
    if (device != m_deviceId || resets != m_resets || !Shared().made) {
        // The device was replaced or reset: new targets for the cards.
        m_deviceId = device;
        m_resets = resets;
        ReleaseTargets();
        // On failure made stays 0, so the condition above holds again and the next visible frame
        // retries.
        if (!MakeTargets()) return;
        if (const FrameId cards = FrameGetChild(m_frame, kCrCardsChild))
            for (uint32_t s = 0; s < 2; ++s) {
                // The cards still hold the old materials, so each one must be given its new one.
                const UiCardMaterialRecord material{s, Shared().material[s]};
                FrameSend(cards, 78, reinterpret_cast<intptr_t>(&material), 0);
            }
    }
    for (uint32_t s = 0; s < 2; ++s) Render(s, dt);
}

// Draws one portrait into Shared().target[sex]; Frame makes sure the targets exist before calling.
// The order is camera, preview models, lights, quad, then the scene on the target.
void CCreateSexPage::Render(uint32_t sex, float dt) {
    CCharPreviewModel* preview = m_previews[sex];
    Array<Vector3> links, directions;
    if (preview) preview->GetLinkPositions(kCrSexHeadLink, &links, &directions);
    // The head link aims the camera. Without a link position the point falls back to the origin
    // and the preview's models are dropped below, leaving just the background.
    const bool head = links.Count() != 0;
    const Vector3 point = head ? links[0] : Vector3{0.0f, 0.0f, 0.0f};
    // The camera stands off along y and looks slightly along z: for a head at the origin the eye
    // is at (0, 67.06707, 1.401402) and the focus at (0, 0, 0.700701).
    const Vector3 eye{point.x, point.y + 67.06707f, point.z + 1.401402f};
    const Vector3 focus{point.x, point.y, point.z + 0.700701f};

    GrTransPush(GrStackProjection);
    GrTransPush(GrStackView);
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackView);
    // The up vector is -z, so larger z values lie lower in the picture.
    GrTransLookAt(GrStackView, eye, focus, Vector3{0.0f, 0.0f, -1.0f});
    // Half the view's height at the far depth: tan(0.156305) * 1000 is about 157.6. The 256 x 512
    // target has aspect 0.5, so half the width is about 78.8.
    const float half = std::tan(kFieldOfView / 2.0f) * kFarDepth;
    const float aspect = float(kCrSexPortraitWidth) / float(kCrSexPortraitHeight);
    GrTransLoadIdentity(GrStackProjection);
    GrTransPerspective(GrStackProjection, Rect{-half * aspect, -half, half * aspect, half}, kFarDepth);
    Vector3 d{focus.x - eye.x, focus.y - eye.y, focus.z - eye.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Normalised because a direction is passed on; the length test avoids a division by zero.
    if (len > 0.0f) d = Vector3{d.x / len, d.y / len, d.z / len};
    UiNb().ModelViewChanged(eye.x, eye.y, eye.z, d.x, d.y, d.z);
    GrTransLoadIdentity(GrStackObject);
    // The list is a member reused for both portraits, so the previous one's handles must go first.
    m_handles.Truncate(0);
    if (preview) preview->Render(dt, &m_handles);
    if (head && m_handles.Count()) {
        // Captures the camera set above into the preview's models; this has to happen before the
        // stacks are popped.
        GrModelCaptureTransformsList(m_handles.Count(), m_handles.Data());
        UiCharModelLightsApply(m_handles.Data(), m_handles.Count());
    } else {
        m_handles.Truncate(0);
    }
    // Added after the capture and the lights, so the quad keeps its own orthographic transforms
    // and is not lit with the preview.
    if (m_quads[sex] != HGrModel::None) m_handles.Add(m_quads[sex]);

    // The current scene is ended before the target is switched, and the portrait's scene is ended
    // after switching back.
    GrDeviceEndScene(HGrDevice::None);
    GrDeviceSetRenderTarget(HGrDevice::None, Shared().target[sex], 1);
    const Color32 black = 0;
    GrDeviceClear(HGrDevice::None, 2, &black);
    GrDeviceDrawModels(HGrDevice::None, m_handles.Count(), m_handles.Data(), 0);
    GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
    GrDeviceEndScene(HGrDevice::None);
    ++m_drawn;

    // Undoes the three pushes in reverse order, so the caller's transforms are back for whatever
    // is drawn next.
    GrTransPop(GrStackObject, 1);
    GrTransPop(GrStackView, 1);
    GrTransPop(GrStackProjection, 1);
}

void CCreateSexPage::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n || n->childId != kCrCardsChild || n->code != 7) return;
    const auto* card = reinterpret_cast<const UiCardNotify*>(n->wparam);
    // Sexes are 0 and 1 and match the card positions, so the index is passed on unchanged once
    // larger values are refused.
    if (!card || card->index > 1 || !m_context) return;
    m_context->SetSex(card->index);
    if (card->value && FrameIsValid(m_frame) && !FrameIsDestroying(m_frame)) FrameNotify(m_frame, 6, 0, 0);
}

intptr_t CrSexProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgPreDraw:
        // A missing time value counts as 0 seconds. This message goes on to the default procedure
        // afterwards, while the context messages below end with 0.
        if (msg->instance && *msg->instance)
            UiCtlInstanceGetHandler<CCreateSexPage>(msg)->Frame(wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
        return FrameDefaultProc(msg, wparam, lparam);
    case kCrMsgChapter:
    case kCrMsgProfession:
    case kCrMsgLookOther:
    case kCrMsgSex:
        if (msg->instance && *msg->instance) UiCtlInstanceGetHandler<CCreateSexPage>(msg)->RefreshPreviews();
        return 0;
    default: return UiCtlInstanceProc<CCreateSexPage>(msg, wparam, lparam);
    }
}
