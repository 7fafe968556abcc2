// CrBodyScale: see CrBodyScale.h.
#include "Ui/Char/CrBodyScale.h"

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/CrLook.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiPregame.h"

#include <cmath>

namespace {

constexpr uint32_t kLabelText = 418;
constexpr float kFade = 1.0f;
const wchar_t kForm[] = L"CharCreate-AppearanceBodyScale";
// OnCreate and OnDestroy both walk this list, so a code added here is subscribed and unsubscribed
// together. It also needs a case in CrBodyScaleProc, which is where these codes are handled.
constexpr uint32_t kSubscribed[] = {kFrameMsgPreDraw, kCrMsgLookField, kCrMsgSex, kCrMsgProfession, kCrMsgLookOther};

// Frame 0 is read again on each call, so positions built from this size follow a change of the
// screen size.
FrameSize RootSize() {
    const FrameRect r = FrameGetClientRect(0);
    return FrameSize{r.x2 - r.x1, r.y2 - r.y1};
}

// Extent zeroes the pair before asking, so (0, 0) stands for no answer. Otherwise the lower end
// must be at least -1 and the upper end at most 1, the range PlaceControls maps onto the parent's
// height.
bool Usable(const float e[2]) { return !(e[0] == 0.0f && e[1] == 0.0f) && e[1] <= 1.0f && e[0] >= -1.0f; }

// The thumb's unstretched right end, in units and as a texture coordinate.
constexpr float kThumbEnd = 87.0f;
// This equals 1 - 87/512: at 512 units to the full texture width, the end piece keeps its
// proportions while only the part to its left stretches.
constexpr float kThumbEndU = 0.8300781f;

// The result is a reference of its own and must be closed with GrModelClose, as KeepThumb does.
HGrModel NewReference(HGrModel model) {
    return HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(uintptr_t(model)))));
}

} // namespace

// Vertices 0 to 2 are the y1 row and 3 to 5 the y2 row, each from left to right. The first two
// triangles fill the stretched left part, the last two the end piece.
const uint16_t kCrThumbTriangles[kCrThumbIndices] = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5};

// Writes six vertices of five floats each: x, y, z, u, v. A thumb 200 wide starting at x 0 has its
// columns at 0, 113 and 200, with u 0.0025, 0.830 and 0.9975. The left part covers 113 units and
// the end piece its full 87.
void CrThumbVertices(FrameRect thumb, float out[kCrThumbVertices * 5]) {
    const float w = thumb.x2 - thumb.x1;
    // The outer columns are pulled in by half a unit of the thumb's width, and a thumb without
    // width gets no inset instead of a division by zero.
    const float e = w > 0.0f ? 0.5f / w : 0.0f;
    // A thumb narrower than the end piece keeps its middle column at the left edge.
    const float middle = w > kThumbEnd ? thumb.x1 + w - kThumbEnd : thumb.x1;
    const float xs[3] = {thumb.x1, middle, thumb.x2};
    const float us[3] = {e, kThumbEndU, 1.0f - e};
    const float ys[2] = {thumb.y1, thumb.y2};
    const float vs[2] = {1.0f / 64.0f, 63.0f / 64.0f};
    for (uint32_t row = 0; row < 2; ++row)
        for (uint32_t column = 0; column < 3; ++column) {
            float* v = out + (row * 3 + column) * 5;
            v[0] = xs[column];
            v[1] = ys[row];
            v[2] = 0.0f;
            v[3] = us[column];
            v[4] = vs[row];
        }
}

// The caller owns the returned model and must close it. None comes back when the texture,
// material, geoset or model can't be made, and whatever was made by then is closed first.
HGrModel CrThumbModelCreate(FrameRect thumb) {
    HGrTexture texture = GrTextureCreateFromFile(UiFileName(kCrBodyThumbTexture), 0);
    if (texture == HGrTexture::None) return HGrModel::None; // a missing texture draws nothing
    const uint32_t op = 7, textureFlags = 0x800;
    const int32_t transform = 0; // the model's texture slot 0 moves the texture
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &textureFlags, nullptr, &transform, 0x3E0, 0);
    GrTextureClose(texture);
    float vertices[kCrThumbVertices * 5];
    CrThumbVertices(thumb, vertices);
    HGrGeoset geoset = GrGeosetCreate(kCrThumbVertices, 0x101, vertices, kCrThumbIndices, kCrThumbTriangles, 0);
    HGrModel model = HGrModel::None;
    if (geoset != HGrGeoset::None && material != HGrMaterial::None) {
        const uintptr_t g = static_cast<uintptr_t>(geoset);
        model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    }
    if (geoset != HGrGeoset::None) GrGeosetClose(geoset);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (model == HGrModel::None) return model;
    // The model takes its transform from the top of the stack, so an identity is pushed for it and
    // popped again, leaving the stack as other drawing code had it. The texture stack below is
    // treated the same way.
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    GrModelSetTextureTransform(model, 0);
    GrTransPop(GrStackTexture, 1);
    return model;
}

// One full sway takes 2 pi / 5.737337, about 1.1 seconds, and moves the texture at most 0.011 of
// its width to either side.
float CrThumbWobble(float elapsed) { return std::sin(elapsed * 5.737337f) * 0.011021f; }

// Reads the low four bits as a signed number: 7 stays 7, 8 becomes -8 and 13 becomes -3.
// OnChildNotify packs the other way with a mask of 15, so -3 is stored as 13.
int32_t CrBodyScaleOf(uint32_t fieldValue) {
    const int32_t v = int32_t(fieldValue & 15u);
    return v >= 8 ? v - 16 : v;
}

// The argument points to a word holding the context pointer. Without one the page is still built,
// but SyncSlider and OnChildNotify then do nothing.
void CCreateBodyScalePage::OnCreate(intptr_t argument) {
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    m_context = word ? reinterpret_cast<CCreateContext*>(*word) : nullptr;
    const FrameId frame = m_frame;
    if (const FrameId label = FrameCreate(frame, 0x24000, kCrBodyChildLabel, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(kLabelText)), L"Label")) {
        FrameSetTextStyle(label, 8);
        const Color32 colour = 0xFFFFEAB8u;
        FrameSend(label, 74, reinterpret_cast<intptr_t>(&colour), 0);
        FrameSend(label, 75, 16, 0);
        FrameSetMouseFlags(label, 0, 0xFFFFFFFFu);
    }
    // The range is exactly what four signed bits hold, matching CrBodyScaleOf and the check in
    // OnChildNotify.
    const CtlSliderRange range{-8, 7};
    FrameCreate(frame, 0, kCrBodyChildSlider, &CrScaleSliderProc, reinterpret_cast<intptr_t>(&range), L"ScaleSlider");
    if (const FrameId marker = FrameCreate(frame, 0, kCrBodyChildMarker, &CrSliderMarkerProc, 0, L"SliderMarker"))
        FrameSetMouseFlags(marker, 0, 0xFFFFFFFFu);
    SyncSlider();
    FrameSetForm(frame, kForm);
    for (uint32_t code : kSubscribed) FrameSubscribe(frame, code);
}

void CCreateBodyScalePage::OnDestroy() {
    for (uint32_t code : kSubscribed) FrameUnsubscribe(m_frame, code);
    KeepThumb(HGrModel::None);
    if (m_strip != HGrMaterial::None) GrMaterialClose(m_strip);
    m_strip = HGrMaterial::None;
}

void CCreateBodyScalePage::OnDraw(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
    if (!rec || !(rec->layerMask & 1)) return;
    // The material is made on the first draw that needs it and kept until OnDestroy. After a
    // failure m_strip stays None, so the next draw tries again.
    if (m_strip == HGrMaterial::None) {
        HGrTexture texture = GrTextureCreateFromFile(UiFileName(kCrBodyStripTexture), 0);
        if (texture == HGrTexture::None) return; // a missing texture draws nothing
        const uint32_t op = 7, flags = 0;
        m_strip = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
        GrTextureClose(texture);
        if (m_strip == HGrMaterial::None) return;
    }
    // A strip along the page's right edge over the screen's height.
    const float w = rec->clientWidth;
    const FrameRect strip{w - 16.0f, 0.0f, w, RootSize().h};
    FrameAddImage(m_frame, strip, m_strip, FramePoint{0.0f, 0.0f}, FramePoint{1.0f, 0.6933594f}, 0, nullptr);
}

// The page holds one reference of its own to the current thumb, so Frame can go on swaying it
// whatever the slider does with its handle. The old reference is closed before the new one is
// taken, and None just releases it.
void CCreateBodyScalePage::KeepThumb(HGrModel thumb) {
    if (thumb == m_thumb) return;
    if (m_thumb != HGrModel::None) GrModelClose(m_thumb);
    m_thumb = thumb != HGrModel::None ? NewReference(thumb) : HGrModel::None;
}

// Copies the look's body scale into the slider. It runs at creation, layout and show and on the
// subscribed look messages, so the thumb follows changes made elsewhere.
void CCreateBodyScalePage::SyncSlider() {
    const FrameId slider = FrameGetChild(m_frame, kCrBodyChildSlider);
    if (!slider || !m_context) return;
    FrameSend(slider, 71, intptr_t(CrBodyScaleOf(m_context->GetLookField(kCrFieldBodyScale))), 0);
}

void CCreateBodyScalePage::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n || n->childId != kCrBodyChildSlider || (n->code != 7 && n->code != 8) || !m_context) return;
    const int32_t value = int32_t(n->wparam);
    // The slider keeps its value within its range; anything else is not a body scale.
    if (value < -8 || value > 7) return;
    // The frame id is copied first because setting the look may end with this page destroyed.
    // After that call only the local copy is used, and the sound plays only if the frame still
    // exists.
    const FrameId frame = m_frame;
    m_context->SetLookField(kCrFieldBodyScale, uint32_t(value) & 15u);
    if (FrameIsValid(frame)) UiSoundPlay(UiFileName(kCrBodySound), false);
}

void CCreateBodyScalePage::OnLayout(intptr_t) {
    // Drops the extent of the last placement, so Frame measures the next one against 1. An upper
    // end of 0.5 then counts as a change of -0.5 and places the controls again.
    m_extent[0] = m_extent[1] = 1.0f;
    const FrameSize root = RootSize();
    FrameSetRect(m_frame, FramePoint{root.w / 2.0f, 0.0f}, FrameSize{root.w / 2.0f, root.h});
    SyncSlider();
}

void CCreateBodyScalePage::OnShow(intptr_t argument) {
    if (!argument) return;
    FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 1.0f, kFade);
    SyncSlider();
}

// Asks the scene for the lower and upper ends of the character's extent. The result is false
// without a context or scene, or when the pair fails Usable.
bool CCreateBodyScalePage::Extent(float out[2]) const {
    out[0] = out[1] = 0.0f;
    if (m_context && m_context->Scene())
        FrameSend(m_context->Scene(), kUiPreGameCreateExtent, 0, reinterpret_cast<intptr_t>(out));
    return Usable(out);
}

void CCreateBodyScalePage::Frame(float seconds) {
    float e[2];
    const FrameId slider = FrameGetChild(m_frame, kCrBodyChildSlider);
    if (Extent(e)) {
        // The upper end is compared with the one at the last placement, not the last frame, so
        // slow drift adds up until it passes a tenth. From 0.5 to 0.54 is 0.08 and leaves the
        // controls alone; 0.56 is 0.12 and moves them. A slider that is nearly faded out is placed
        // regardless, which brings it back.
        const float change = m_extent[1] != 0.0f ? (e[1] - m_extent[1]) / m_extent[1] : 1.0f;
        if (change > 0.1f || change < -0.1f || (slider && FrameGetAlpha(slider) < 0.2f)) {
            m_extent[0] = e[0];
            m_extent[1] = e[1];
            PlaceControls();
        }
    } else {
        SyncSlider();
        PlaceControls();
    }
    m_elapsed += seconds;
    if (m_thumb != HGrModel::None) {
        // The thumb's texture sways a little along u.
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        GrTransTranslate(GrStackTexture, Vector3{CrThumbWobble(m_elapsed), 0.0f, 0.0f});
        GrModelSetTextureTransform(m_thumb, 0);
        GrTransPop(GrStackTexture, 1);
    }
}

void CCreateBodyScalePage::PlaceControls() {
    const FrameId slider = FrameGetChild(m_frame, kCrBodyChildSlider);
    float e[2];
    if (!Extent(e)) {
        if (slider) FrameFadeAlpha(slider, 0, 1.0f, 0.0f, kFade);
        return;
    }
    // The fade starts from the present alpha, so a slider caught halfway through fading doesn't
    // jump.
    if (slider && FrameGetAlpha(slider) != 1.0f) FrameFadeAlpha(slider, 0, FrameGetAlpha(slider), 1.0f, kFade);
    const FrameId parent = FrameGetParent(m_frame);
    const FrameRect pr = FrameGetClientRect(parent);
    const float ph = pr.y2 - pr.y1;
    // Maps -1 to 1 onto 0 to the parent's height. With a height of 800 and ends of -0.5 and 0.5,
    // low is 200 and top 600: the slider starts at 152 and is 432 high, the marker starts at 168
    // and is 400 high.
    const float low = ph * (e[0] + 1.0f) / 2.0f, top = ph * (e[1] + 1.0f) / 2.0f;
    // Half the screen width is also the page's own width, set in OnLayout, so offsets from c are
    // measured from the page's right edge.
    const float c = RootSize().w / 2.0f;
    if (slider) FrameSetRect(slider, FramePoint{0.0f, low - 48.0f}, FrameSize{c, top - low + 32.0f});
    if (const FrameId marker = FrameGetChild(m_frame, kCrBodyChildMarker))
        FrameSetRect(marker, FramePoint{c - 32.0f, low - 32.0f}, FrameSize{32.0f, top - low});
    if (const FrameId label = FrameGetChild(m_frame, kCrBodyChildLabel)) {
        const FrameSize size = FrameCalcSize(label, FrameSize{0, 0});
        FrameSetRect(label, FramePoint{c - 144.0f, low + 82.0f}, size);
    }
}

// Handles the per-frame step, the look messages and the slider's thumb, and leaves the rest to the
// instance procedure, which calls the page's On methods. These cases check for a bound instance,
// as the handler can't be fetched without one.
intptr_t CrBodyScaleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    switch (msg->code) {
    case kFrameMsgPreDraw:
        if (bound)
            UiCtlInstanceGetHandler<CCreateBodyScalePage>(msg)->Frame(wparam ? *reinterpret_cast<const float*>(wparam)
                                                                             : 0.0f);
        return FrameDefaultProc(msg, wparam, lparam);
    case kCrMsgLookField:
    case kCrMsgSex:
    case kCrMsgProfession:
    case kCrMsgLookOther:
        if (bound) UiCtlInstanceGetHandler<CCreateBodyScalePage>(msg)->SyncSlider();
        return 0;
    case kCrBodyMsgThumb:
        if (bound) UiCtlInstanceGetHandler<CCreateBodyScalePage>(msg)->KeepThumb(HGrModel(lparam));
        return 0;
    default: return UiCtlInstanceProc<CCreateBodyScalePage>(msg, wparam, lparam);
    }
}

intptr_t CrScaleSliderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        // Makes the standard slider the base procedure, so messages not handled here get its
        // behaviour, and adds the vertical style to those already set.
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam)) {
            *traits->baseProc = &CtlSliderProc;
            if (traits->style) *traits->style |= kCtlSliderStyleVertical;
        }
        return 0;
    case 73:
        if (auto* m = reinterpret_cast<SliderMetrics*>(lparam)) {
            *m = SliderMetrics{16.0f, 32.0f, RootSize().w / 2.0f};
            return 0;
        }
        break;
    case kFrameMsgDrawElement: {
        const auto* element = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (element && element->element == 1) return 0; // no track
        if (element && element->element == 2) {
            // The thumb model: drawn on the element's layer, given to the slider and shown to
            // the page, which sways its texture (the page takes a reference of its own).
            const FrameId frame = msg->frame;
            HGrModel thumb = CrThumbModelCreate(element->rect);
            // Returning 0 here leaves the slider without a thumb rather than falling back to the
            // base slider's drawing.
            if (thumb == HGrModel::None) return 0;
            FrameAddModels(frame, 1, &thumb, element->layer);
            if (const FrameId parent = FrameGetParent(frame))
                FrameSend(parent, kCrBodyMsgThumb, 0, static_cast<intptr_t>(thumb));
            // Ownership ends here: the handle goes to the slider through out, or is closed. This
            // has to come after the send to the page, which needs a live handle to duplicate.
            if (element->out) *element->out = thumb;
            else GrModelClose(thumb);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t CrSliderMarkerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The image goes on layer 7, so it is added only when the draw pass includes that layer's
        // bit.
        if (rec && (rec->layerMask & (1u << 7))) {
            const uint32_t size[2] = {32, 32};
            const FrameTextureArgs args{0, 0, 32, 32, 1, 0};
            FrameAddNineSliceThirds(msg->frame, rec->frame, UiFileName(kCrBodyMarkerTexture), size, &args, 7, nullptr);
        }
        break;
    }
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) {
            *m = FrameMargins{1.0f, 3.0f, 1.0f, 3.0f};
            return 0;
        }
        break;
    // Answering 0 without asking the default procedure keeps the marker from claiming hits, as it
    // lies over the slider's right end.
    case kFrameMsgFrameHit: return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
