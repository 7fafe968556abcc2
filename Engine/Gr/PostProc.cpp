// PostProc: render targets, target binding, the pass cache, the passes and the direct path of
// post-processing.
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/PostProc.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"

#include <algorithm>
#include <vector>

namespace {

// Draws a frame either through a chain of render-target passes or directly onto the back buffer.
// PostProcRender reduces the effect state to a mask. DrawPasses then draws the scene, blurs it at
// quarter size and composites it, while DrawDirect handles a mask of zero. The passes share the
// target set, a cache of full-screen models and a record of the bound target. That record must
// name the back buffer whenever targets are prepared and again when a frame ends. Cached materials
// refer to target textures by handle, so releasing the targets also clears the handles the cache
// compares.
constexpr char kSource[] = "PostProc";
constexpr char kManagerSource[] = "PostProcManager";

// ---- Pass bodies ------------------------------------------------------------------------------

#include "Engine/Gr/PostProcBodies.inc"

// Describes one built-in material: its data, how many textures PassModel hands over, and which
// geometry it is drawn on. Cache slots keep a pointer to an entry, so entries are compared by
// address.
struct PassBody {
    const uint8_t* data;
    uint32_t size;
    uint32_t textureCount; // 1: the source target; 2: the scene texture and the blurred bright pass
    bool grid;             // drawn over the 40 x 40 grid instead of the unit quad
};

// Indexed by PostProcBody, so the rows must stay in the order of that enum. PostProcTestPassModel
// also turns an entry's address back into its enum value by subtracting the start of the table.
const PassBody kBodies[PostProcBodyCount] = {
    {kBody_motionblur, sizeof kBody_motionblur, 1, false},
    {kBody_downsample, sizeof kBody_downsample, 1, false},
    {kBody_blurh, sizeof kBody_blurh, 1, false},
    {kBody_blurv, sizeof kBody_blurv, 1, false},
    {kBody_copy, sizeof kBody_copy, 1, false},
    {kBody_bloom, sizeof kBody_bloom, 2, false},
    {kBody_screenbloom, sizeof kBody_screenbloom, 2, false},
    {kBody_saturation, sizeof kBody_saturation, 2, false},
    {kBody_tint, sizeof kBody_tint, 2, false},
    {kBody_distortion, sizeof kBody_distortion, 2, true},
};

// ---- Render targets ---------------------------------------------------------------------------

constexpr uint32_t kSlotCount = 5;
// Bit n stands for slot n, so 8 | 16 means slots 3 and 4. SlotSize gives every slot outside this
// mask the quarter size.
constexpr uint32_t kFullSizeBits = 8 | 16;
constexpr uint32_t kQuarterSizeBits = 2 | 4;
constexpr uint32_t kBackBuffer = 0;
constexpr uint32_t kSlotBright = 1; // bright pass, blur result (quarter size)
constexpr uint32_t kSlotBlur = 2;   // blur intermediate (quarter size)
constexpr uint32_t kSlotScene = 3;  // scene texture (full size)

// Slot 0 stands for the back buffer and its handle stays None, which is also what Bind passes to
// the device to select it. The width and height are those of the back buffer the targets were made
// for, not of any single target.
struct PostProcTargetSet {
    // Set when new or resized targets fail validation. PrepareTargets then returns false at once,
    // without trying again each frame, until PostProcRenderCreate or PostProcRenderRelease clears
    // it.
    uint32_t failed = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    HGrTexture slots[kSlotCount] = {};
    uint32_t resetCount = 0xFFFFFFFFu; // -1: never validated
    // Bit n asks for slot n. PrepareTargets makes only the slots asked for, and the others keep a
    // None handle.
    uint32_t wanted = 0;
};

// ---- Pass cache -------------------------------------------------------------------------------

constexpr uint32_t kPassSlotCount = 13;

// A cached model with the key it was built from: body, geometry kind and textures. PassModel
// reuses the model only while the whole key still matches.
struct PassSlot {
    const PassBody* body = nullptr;
    HGrModel model = HGrModel::None;
    bool grid = false;
    HGrTexture texture0 = HGrTexture::None;
    HGrTexture texture1 = HGrTexture::None;
};

struct PostProcPassCache {
    HGrGeoset quad = HGrGeoset::None;
    HGrGeoset grid = HGrGeoset::None;
    PassSlot slots[kPassSlotCount];
};

constexpr uint32_t kGridSide = 40;
constexpr uint32_t kGridVertices = kGridSide * kGridSide;
// 39 x 39 cells with two triangles each give 1,521 * 6 = 9,126 indices. The highest vertex number
// is 1,599, which fits the 16-bit indices.
constexpr uint32_t kGridIndices = (kGridSide - 1) * (kGridSide - 1) * 6; // 9,126

// The unit quad, over static data (the geometry set copies it).
const float kQuadVertices[4][3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
// Two triangles that share the edge between vertices 1 and 2. MakeGrid splits its cells along the
// same diagonal and in the same winding.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

PostProcTargetSet gTargets;
PostProcPassCache gCache;
// Bind skips the device call when the slot asked for equals this value, so any code that changes
// the target without Bind must leave the device on the slot recorded here.
uint32_t gBound = kBackBuffer;     // target slot bound now
HGrModel gFallbackQuad = HGrModel::None;
std::vector<HGrModel> gDirectList; // the scene list plus the fallback quad, reused each frame
// Keeps the message in ChooseComposite from being logged every frame. PostProcRenderRelease does
// not clear it, so the message appears once per run.
bool gAlternateTintLogged = false;

// ---- Targets ------------------------------------------------------------------------------------

void ForgetPassTextures();

// Closes the targets and empties their slots but leaves the recorded size alone. A caller must
// clear the size as well, or PrepareTargets would find it matching and accept the empty set.
void ReleaseTargets() {
    for (HGrTexture& t : gTargets.slots) {
        if (t != HGrTexture::None) GrTextureClose(t);
        t = HGrTexture::None;
    }
    // A texture made later may get a released one's handle: the pass materials are remade.
    ForgetPassTextures();
}

// Binds each existing target in turn and takes the result of ending the scene as proof that the
// device accepts it. It calls the device without Bind, so it must only run while gBound is the
// back buffer.
bool ValidateTargets() {
    bool valid = true;
    static const uint32_t kOrder[] = {3, 4, 1, 2};
    for (uint32_t slot : kOrder) {
        HGrTexture t = gTargets.slots[slot];
        if (t == HGrTexture::None) continue;
        // Ends whatever scene is open before the target changes. Only the second call, made with
        // the new target bound, decides whether that target is valid.
        GrDeviceEndScene(HGrDevice::None);
        GrDeviceSetRenderTarget(HGrDevice::None, t, 0);
        if (!GrDeviceEndScene(HGrDevice::None)) {
            valid = false;
            break;
        }
    }
    // Runs after a failure too, because the break only leaves the loop. The device is therefore
    // back on the back buffer, as gBound says.
    GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
    return valid;
}

bool FinishValidation() {
    if (ValidateTargets()) {
        GrDeviceReset(HGrDevice::None);
        // Read after the reset, so that a change of the count caused by the reset itself does not
        // make the next frame validate again.
        gTargets.resetCount = GrDeviceGetResetCount(HGrDevice::None);
        return true;
    }
    gTargets.failed = 1;
    ReleaseTargets();
    // Forget the size the released targets had, so that the next start makes new ones instead
    // of taking the empty set for prepared.
    gTargets.width = 0;
    gTargets.height = 0;
    gTargets.resetCount = 0xFFFFFFFFu;
    return false;
}

// The size is worked out from the recorded back-buffer size. For 1920 x 1080, slot 3 gets 1920 x
// 1080 and slots 1 and 2 get 480 x 270.
ImgSize SlotSize(uint32_t slot) {
    uint32_t bit = 1u << slot;
    if (bit & kFullSizeBits) return {gTargets.width, gTargets.height};
    // A back buffer less than four pixels wide or high would shift down to 0. The minimum of 1
    // keeps the texture valid and keeps SetInverseSize from dividing by zero.
    return {std::max(1u, gTargets.width >> 2), std::max(1u, gTargets.height >> 2)};
}

// Returns true when the wanted targets fit the current back buffer. An unchanged size and reset
// count costs only the property reads, a changed count alone leads to validation, and a changed
// size or failed validation leads to resizing or making the targets.
bool PrepareTargets() {
    // The validation below ends on the back buffer without updating gBound, so the record has to
    // name it already.
    ED_ASSERT(gBound == kBackBuffer, kSource, 10);
    if (gTargets.failed) return false;
    uint32_t resetCount = GrDeviceGetResetCount(HGrDevice::None);
    uint32_t width = GrDeviceGetProperty(HGrDevice::None, GrPropWidth);
    uint32_t height = GrDeviceGetProperty(HGrDevice::None, GrPropHeight);
    // The zero checks matter because a zero size is recorded further down. Without them, a second
    // frame at size zero would match the record and count as prepared.
    if (width == gTargets.width && height == gTargets.height && width != 0 && height != 0) {
        if (resetCount == gTargets.resetCount) return true;
        if (ValidateTargets()) {
            gTargets.resetCount = resetCount;
            return true;
        }
    }
    gTargets.resetCount = resetCount;
    // Recorded before the loop because SlotSize computes every target size from these fields.
    gTargets.width = width;
    gTargets.height = height;
    if (width == 0 || height == 0) return false;
    for (uint32_t slot = 1; slot < kSlotCount; ++slot) {
        uint32_t bit = 1u << slot;
        if (!(gTargets.wanted & bit)) continue;
        ImgSize size = SlotSize(slot);
        // An existing target is resized under its old handle, so materials in the pass cache that
        // refer to it need not be remade.
        if (gTargets.slots[slot] != HGrTexture::None)
            GrTextureResizeTarget(gTargets.slots[slot], size, ImgFormat::Xrgb8888);
        else
            gTargets.slots[slot] = GrTextureCreateTargetFormat(size, ImgFormat::Xrgb8888, 1);
    }
    return FinishValidation();
}

// ---- Binding ------------------------------------------------------------------------------------

// Flag 0 binds a texture for a pass, 1 the back buffer or a texture for drawing the scene.
void Bind(uint32_t slot, uint32_t flag) {
    // Already bound means nothing to do, which lets ClearSlot and DrawScene each call Bind without
    // ending the scene between the clear and the draw.
    if (slot == gBound) return;
    GrDeviceEndScene(HGrDevice::None);
    // Slot 0 holds None, which selects the back buffer, and its flag is 1 whatever the caller
    // passed.
    GrDeviceSetRenderTarget(HGrDevice::None, gTargets.slots[slot], slot == kBackBuffer ? 1 : flag);
    gBound = slot;
}

void ClearSlot(uint32_t slot, uint32_t clearFlags, const Color32* clearColor) {
    Bind(slot, 1);
    GrDeviceClear(HGrDevice::None, clearFlags, clearColor);
}

void DrawScene(uint32_t slot, const Array<HGrModel>& scene) {
    Bind(slot, 1);
    GrDeviceDrawModels(HGrDevice::None, scene.Count(), scene.Data(), 0);
}

// Object, camera view and projection stacks pushed and reset to identity for making a
// full-screen model, and popped again.
void PushIdentityStacks() {
    for (uint32_t stack : {GrStackObject, GrStackView, GrStackProjection}) {
        GrTransPush(stack);
        GrTransLoadIdentity(stack);
    }
}

void PopStacks() {
    // Popped in the reverse order of the pushes. Each stack loses exactly the one level that
    // PushIdentityStacks added.
    for (uint32_t stack : {GrStackProjection, GrStackView, GrStackObject}) GrTransPop(stack, 1);
}

// ---- Pass cache ---------------------------------------------------------------------------------

HGrGeoset MakeGrid() {
    // Neither array is freed here: the ownership flags passed to GrGeosetCreate hand both over to
    // the geometry set.
    auto* vertices = static_cast<float*>(MemAlloc(kGridVertices * 3 * sizeof(float), 0, kSource, 20));
    auto* indices = static_cast<uint16_t*>(MemAlloc(kGridIndices * sizeof(uint16_t), 0, kSource, 21));
    float* v = vertices;
    for (uint32_t j = 0; j < kGridSide; ++j) {
        for (uint32_t i = 0; i < kGridSide; ++i) {
            *v++ = static_cast<float>(i) / static_cast<float>(kGridSide - 1);
            *v++ = static_cast<float>(j) / static_cast<float>(kGridSide - 1);
            *v++ = 0.0f;
        }
    }
    uint16_t* x = indices;
    for (uint32_t j = 0; j + 1 < kGridSide; ++j) {
        for (uint32_t i = 0; i + 1 < kGridSide; ++i) {
            // The cell's first vertex, with its right neighbour at d + 1 and the next row at d +
            // 40. Cell 0 becomes 0, 1, 40 and 40, 1, 41, while the last cell starts at 38 * 40 +
            // 38 = 1,558 and ends at vertex 1,599.
            auto d = static_cast<uint16_t>(j * kGridSide + i);
            const uint16_t cell[6] = {d, static_cast<uint16_t>(d + 1), static_cast<uint16_t>(d + kGridSide),
                                      static_cast<uint16_t>(d + kGridSide), static_cast<uint16_t>(d + 1),
                                      static_cast<uint16_t>(d + kGridSide + 1)};
            x = std::copy(cell, cell + 6, x);
        }
    }
    return GrGeosetCreate(kGridVertices, GrFvfPosition, vertices, kGridIndices, indices,
                          GrGeosetOwnIndices | GrGeosetOwnVertices);
}

// Does nothing once the quad exists, so both PostProcRenderCreate and every PassModel call may ask
// for it.
void MakeQuad() {
    if (gCache.quad == HGrGeoset::None)
        gCache.quad = GrGeosetCreate(4, GrFvfPosition, kQuadVertices, 6, kQuadIndices, 0);
}

// Clears only the remembered handles and keeps the models. The next PassModel call with a real
// texture then finds a different key and gives the model a new material.
void ForgetPassTextures() {
    for (PassSlot& s : gCache.slots) {
        s.texture0 = HGrTexture::None;
        s.texture1 = HGrTexture::None;
    }
}

// Closes the models before the geometry sets they were built from. Resetting each slot to its
// defaults also clears the key, so the cache can be filled again after a restart.
void ReleasePassCache() {
    for (PassSlot& s : gCache.slots) {
        if (s.model != HGrModel::None) GrModelClose(s.model);
        s = PassSlot{};
    }
    if (gCache.grid != HGrGeoset::None) GrGeosetClose(gCache.grid);
    if (gCache.quad != HGrGeoset::None) GrGeosetClose(gCache.quad);
    gCache.quad = HGrGeoset::None;
    gCache.grid = HGrGeoset::None;
}

// The cached model of a pass slot with the body's material over the given textures; made or
// given a new material only when the body or a texture changed.
HGrModel PassModel(uint32_t slotIndex, PostProcBody bodyIndex, HGrTexture texture0, HGrTexture texture1) {
    const PassBody& body = kBodies[bodyIndex];
    ED_ASSERT(body.textureCount != 0, kSource, 30);
    MakeQuad();
    // The grid is made on the first use of a body that needs it, so a run without distortion never
    // allocates it.
    if (body.grid && gCache.grid == HGrGeoset::None) gCache.grid = MakeGrid();
    HGrGeoset geometry = body.grid ? gCache.grid : gCache.quad;
    PassSlot& s = gCache.slots[slotIndex];
    // The second texture counts only for bodies that use two, since the slot stores None for the
    // others. A slot whose model could not be made never matches, so the next call tries again.
    if (s.model != HGrModel::None && s.body == &body && s.grid == body.grid && s.texture0 == texture0 &&
        (body.textureCount < 2 || s.texture1 == texture1))
        return s.model;
    const HGrTexture textures[2] = {texture0, texture1};
    HGrMaterial material =
        GrMaterialCreateFromData(body.size, body.data, body.textureCount, textures, 0, nullptr, 0x3E0);
    if (s.model != HGrModel::None) {
        // The geometry is replaced only when the new body needs the other kind. A change between
        // two quad bodies, such as bloom to tint in the composite slot, replaces the material
        // alone.
        if (s.grid != body.grid) GrModelSetPartGeometry(s.model, 0, static_cast<uintptr_t>(geometry));
        GrModelSetMaterial(s.model, material);
    } else {
        // The transforms are captured from the stacks when the model is made. Identity on all
        // three keeps the scene's camera out of the full-screen model.
        PushIdentityStacks();
        const uintptr_t geometries[1] = {static_cast<uintptr_t>(geometry)};
        s.model = GrModelCreate(1, geometries, &material, nullptr, nullptr);
        if (s.model != HGrModel::None) {
            GrModelCaptureTransforms(s.model);
            GrModelSetTransform(s.model, 0);
        }
        PopStacks();
    }
    // The local handle is closed on both paths, so the cache keeps no material handle of its own
    // and has only models to release.
    if (material != HGrMaterial::None) GrMaterialClose(material);
    // The key is written last, after the comparisons above have used the old one.
    s.body = &body;
    s.grid = body.grid;
    s.texture0 = texture0;
    s.texture1 = body.textureCount >= 2 ? texture1 : HGrTexture::None;
    return s.model;
}

// ---- Passes -------------------------------------------------------------------------------------

void SetConstant(PostProcConstant which, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(HGrDevice::None, PostProcGetState().constantIds[which], value);
}

// Fills all four components with one value, for constants that carry a single amount.
void SetConstantAll(PostProcConstant which, float v) {
    SetConstant(which, v, v, v, v);
}

// The inverse size of a source target in "ScreenDimsInv" or "BlurParams" form.
void SetInverseSize(PostProcConstant which, uint32_t sourceSlot, float w) {
    ImgSize size = SlotSize(sourceSlot);
    SetConstant(which, 1.0f / static_cast<float>(size.width), 1.0f / static_cast<float>(size.height), 0.0f, w);
}

// Draws one full-screen model into the destination and ends the scene, so the result can be read
// by the next pass. Leaving out source1 picks slot 0, whose handle is None, which suits bodies
// with one texture. If no model could be made, the target is still bound and the scene ended.
void DrawPass(uint32_t slotIndex, PostProcBody body, uint32_t destination, uint32_t source0,
              uint32_t source1 = kBackBuffer) {
    HGrModel model = PassModel(slotIndex, body, gTargets.slots[source0], gTargets.slots[source1]);
    Bind(destination, 0);
    if (model != HGrModel::None) GrDeviceDrawModels(HGrDevice::None, 1, &model, GrDrawKeepDepths);
    GrDeviceEndScene(HGrDevice::None);
}

void MotionBlurPass() {
    const PostProcState& s = PostProcGetState();
    // Turns the zoom into an offset and a scale that keep the middle in place. A zoom of 1.1 gives
    // offset 0.05 and scale 0.9, so 0.5 maps to 0.05 + 0.9 * 0.5 = 0.5, and a zoom of 1 gives 0
    // and 1.
    float z = (s.motionBlurOut.y - 1.0f) * 0.5f;
    SetConstant(PostProcConstMotionBlur, z, 1.0f - 2.0f * z, 0.0f, s.motionBlurOut.x);
    // The program reads the scene texture's inverse size too: set it here as well, so that a
    // frame with no other pass (or the first frame after a resize) does not read a stale value.
    SetInverseSize(PostProcConstScreenDimsInv, kSlotScene, 0.0f);
    // The scene texture still holds the previous frame here, because DrawPasses copies the back
    // buffer into it only after this pass.
    DrawPass(PostProcPassMotionBlur, PostProcBodyMotionBlur, kBackBuffer, kSlotScene);
}

// Downsamples the scene into the bright slot, then blurs back and forth between the two
// quarter-size slots. Each round ends in the bright slot, which is where CompositePass reads the
// result.
void BlurPasses() {
    SetInverseSize(PostProcConstScreenDimsInv, kSlotScene, 0.0f);
    DrawPass(PostProcPassDownsample, PostProcBodyDownsample, kSlotBright, kSlotScene);
    for (int i = 0; i < 2; ++i) {
        // Set again before each draw, from the slot that draw reads. For a 480 x 270 source the
        // values are 1/480 and 1/270.
        SetInverseSize(PostProcConstBlurParams, kSlotBright, 1.0f);
        DrawPass(PostProcPassBlurH, PostProcBodyBlurH, kSlotBlur, kSlotBright);
        SetInverseSize(PostProcConstBlurParams, kSlotBlur, 1.0f);
        DrawPass(PostProcPassBlurV, PostProcBodyBlurV, kSlotBright, kSlotBlur);
    }
}

// Picks one body by priority: distortion first, then tint or saturation, then plain bloom. One
// composite is enough because CompositePass also gives the distortion body the bloom, saturation
// and tint constants.
PostProcBody ChooseComposite(uint32_t mask) {
    const PostProcState& s = PostProcGetState();
    if (s.enabledEffects & PostProcDistortion) return PostProcBodyDistortion;
    if (mask & PostProcTint) {
        // The pre-game scene, which uses the alternate composite, sets no tint; should a tint meet
        // it all the same, the tint composite (with the ordinary bloom) is drawn.
        if (s.alternateComposite && !gAlternateTintLogged) {
            gAlternateTintLogged = true;
            LogPrintfA(LogProblem, "%s: a tint with the alternate bloom composite; the tint composite is drawn.\n",
                       kManagerSource);
        }
        // The tint bit may be set for a lowered saturation alone. With no tint strength left, the
        // saturation body is drawn and needs no tint colour.
        return s.tintAmountsOut.x > 0.0f ? PostProcBodyTint : PostProcBodySaturation;
    }
    return s.alternateComposite ? PostProcBodyScreenBloom : PostProcBodyBloom;
}

void CompositePass(PostProcBody body) {
    const PostProcState& s = PostProcGetState();
    // Maps 0..1 onto 0.008..0.988, so an amount of 0.5 is sent as 0.498. The saturation below uses
    // the same mapping.
    SetConstantAll(PostProcConstBloomAmount, s.bloomOut * 0.98f + 0.008f);
    if (body == PostProcBodySaturation || body == PostProcBodyTint || body == PostProcBodyDistortion)
        SetConstantAll(PostProcConstSaturation, s.tintAmountsOut.y * 0.98f + 0.008f);
    if (body == PostProcBodyTint || body == PostProcBodyDistortion) {
        const Vector3& c = s.tintColorOut;
        float t = s.tintAmountsOut.x;
        SetConstant(PostProcConstTintColor, c.x, c.y, c.z, t);
        SetConstant(PostProcConstTintColorComp, 1.0f - c.x, 1.0f - c.y, 1.0f - c.z, t);
    }
    uint32_t slot = PostProcPassComposite;
    if (body == PostProcBodyDistortion) {
        // Only the amplitude is scaled by the fade weight, so a fade flattens the waves without
        // changing their spacing. The frequency is multiplied by pi: a value of 2 is sent as about
        // 6.283.
        SetConstant(PostProcConstDistortAFT, s.weight.value * s.distortion.value.x,
                    s.distortion.value.y * 3.1415927f, s.distortionPhase, 0.0f);
        // Distortion has a cache slot of its own, so switching to it and back leaves the quad
        // model of the composite slot as it was.
        slot = PostProcPassDistortion;
    }
    DrawPass(slot, body, kBackBuffer, kSlotScene, kSlotBright);
}

void CopyPass() {
    SetInverseSize(PostProcConstScreenDimsInv, kSlotScene, 0.0f);
    DrawPass(PostProcPassCopy, PostProcBodyCopy, kBackBuffer, kSlotScene);
}

// ---- Direct path --------------------------------------------------------------------------------

HGrModel FallbackQuad() {
    if (gFallbackQuad != HGrModel::None) return gFallbackQuad;
    Color32 white = 0xFFFFFFFFu;
    HGrTexture texture = GrTextureCreateSolid(&white);
    uint32_t op = 14, value = 26;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 0x3E0, 15);
    GrTextureClose(texture);
    const Rect unit{0.0f, 0.0f, 1.0f, 1.0f};
    PushIdentityStacks();
    // The unit rectangle is given both as the projection and as the quad, so the quad fills the
    // view. The transforms are captured before the stacks are popped, which keeps later cameras
    // from moving it.
    GrTransOrtho(GrStackProjection, unit, 1.0f);
    gFallbackQuad = GrModelCreateQuad(unit, 1, 0.0f, material);
    if (gFallbackQuad != HGrModel::None) {
        GrModelCaptureTransforms(gFallbackQuad);
        GrModelSetTransform(gFallbackQuad, 0);
    }
    PopStacks();
    if (material != HGrMaterial::None) GrMaterialClose(material);
    return gFallbackQuad;
}

void DrawDirect(const Array<HGrModel>& scene, bool debugActive, uint32_t clearFlags, const Color32* clearColor) {
    const PostProcState& s = PostProcGetState();
    const HGrModel* models = scene.Data();
    uint32_t count = scene.Count();
    if (s.bloomOut > 0.0f && !debugActive) {
        HGrModel quad = FallbackQuad();
        if (quad != HGrModel::None) {
            // With a bloom of 0.5 the ordinary form gives 0.25 * 0.5 * 255 + 128 = 159.875, cut to
            // 159, and the alternate form gives 143. Ordinary bloom reaches the limit of 255 at a
            // little under 2.
            float level = (s.alternateComposite ? 0.125f : 0.25f) * s.bloomOut * 255.0f + 128.0f;
            uint32_t grey = level >= 255.0f ? 255u : static_cast<uint32_t>(level);
            // Multiplying by 0x01010101 copies the byte into all four channels: 159, or 0x9F,
            // becomes 0x9F9F9F9F. The limit of 255 above keeps one byte from carrying into the
            // next.
            Color32 color = grey * 0x01010101u;
            GrModelSetColor(quad, &color);
            // Drawn from a list of our own: the caller's scene array stays as it was.
            gDirectList.assign(models, models + count);
            gDirectList.push_back(quad);
            models = gDirectList.data();
            count = static_cast<uint32_t>(gDirectList.size());
        }
    }
    GrDeviceClear(HGrDevice::None, clearFlags, clearColor);
    GrDeviceDrawModels(HGrDevice::None, count, models, 0);
    GrDeviceEndScene(HGrDevice::None);
}

// The frame through the passes of the mask (not 0; the targets are prepared).
void DrawPasses(uint32_t mask, const Array<HGrModel>& scene, uint32_t clearFlags, const Color32* clearColor) {
    if (GrDeviceGetProperty(HGrDevice::None, GrPropMultisample) != 0 || (mask & PostProcMotionBlur)) {
        // The scene needs the back buffer (multisampling, or the previous frame blended over it):
        // it is drawn there and copied once into the scene texture.
        ClearSlot(kBackBuffer, clearFlags, clearColor);
        DrawScene(kBackBuffer, scene);
        if (mask & PostProcMotionBlur)
            MotionBlurPass(); // ends the scene
        else
            GrDeviceEndScene(HGrDevice::None);
        // Pending settings applied during the frame may have resized the back buffer: the scene
        // then stays as drawn and the next frame remakes the targets.
        if (GrDeviceGetProperty(HGrDevice::None, GrPropWidth) != gTargets.width ||
            GrDeviceGetProperty(HGrDevice::None, GrPropHeight) != gTargets.height)
            return;
        // Makes the finished back buffer the source for the passes below, and the previous frame
        // for the next motion blur pass.
        GrDeviceCopyBackBuffer(HGrDevice::None, gTargets.slots[kSlotScene]);
    } else {
        ClearSlot(kSlotScene, clearFlags, clearColor);
        DrawScene(kSlotScene, scene);
    }
    // Tint needs the blur as well as bloom does, because every composite body takes the blurred
    // bright slot as its second texture.
    if (mask & (PostProcBloom | PostProcTint)) {
        BlurPasses();
        CompositePass(ChooseComposite(mask));
    } else if (mask & PostProcDistortion) {
        // With distortion as the only one of these bits, the scene may so far exist only in the
        // scene texture. The copy puts it on the back buffer, where PostProcRender then draws the
        // overlay.
        CopyPass();
    }
}

} // namespace

// The bits 2, 4 and 8 ask for slots 1, 2 and 3. The result of PrepareTargets is not needed here,
// since PostProcRender calls it again for each frame that has passes.
void PostProcRenderCreate() {
    MakeQuad();
    gTargets.wanted |= 2 | 4 | 8;
    gTargets.failed = 0;
    PrepareTargets();
}

// Releases the pass models before the target textures their materials use. Every handle and
// setting goes back to its starting value, so PostProcRenderCreate can run again and a second
// release finds nothing to close.
void PostProcRenderRelease() {
    if (gFallbackQuad != HGrModel::None) GrModelClose(gFallbackQuad);
    gFallbackQuad = HGrModel::None;
    ReleasePassCache();
    ReleaseTargets();
    gTargets.width = 0;
    gTargets.height = 0;
    gTargets.wanted = 0;
    gTargets.failed = 0;
    gTargets.resetCount = 0xFFFFFFFFu;
    gBound = kBackBuffer;
    gDirectList.clear();
}

HGrModel PostProcTestFallbackQuad() {
    return gFallbackQuad;
}

// Reports what a cache slot holds without making anything. A slot that was never filled gives
// PostProcBodyCount as its body, and a null body pointer skips that output.
HGrModel PostProcTestPassModel(uint32_t slot, PostProcBody* body) {
    if (slot >= kPassSlotCount) return HGrModel::None;
    const PassSlot& s = gCache.slots[slot];
    if (body) *body = s.body ? static_cast<PostProcBody>(s.body - kBodies) : PostProcBodyCount;
    return s.model;
}

HGrGeoset PostProcTestGeoset(uint32_t grid) {
    return grid ? gCache.grid : gCache.quad;
}

// The body must be below PostProcBodyCount and size must not be null, as neither is checked.
const void* PostProcTestBody(PostProcBody body, uint32_t* size) {
    *size = kBodies[body].size;
    return kBodies[body].data;
}

HGrTexture PostProcGetTarget(int32_t slot) {
    // Tested while still signed, so a negative slot is turned away before it is used as an index.
    // Slot 0 gives None because the back buffer has no texture here.
    if (slot <= 0 || slot >= static_cast<int32_t>(kSlotCount)) return HGrTexture::None;
    return gTargets.slots[slot];
}

void PostProcRender(const Array<HGrModel>& scene, const Array<HGrModel>* overlay, int32_t clearColorFlag,
                    const Color32* clearColor) {
    const PostProcState& s = PostProcGetState();
    uint32_t mask = s.framePasses;
    // An overlay samples the scene texture, so its presence alone asks for the passes even when no
    // effect does.
    if (overlay && !overlay->Empty()) mask |= PostProcDistortion;
    mask &= s.allowedPasses;
    uint32_t debugMode = GrDeviceGetDebugMode(HGrDevice::None);
    // Modes 0 and 1 both count as normal drawing. Any other mode forces the direct path and leaves
    // out its bloom quad.
    bool debugActive = debugMode != 0 && debugMode != 1;
    if (GrDeviceGetProperty(HGrDevice::None, GrPropShaderQuality) == 0 || debugActive)
        mask = 0;
    else if (mask != 0 && !PrepareTargets())
        mask = 0;
    // Bit 1 clears the colour and bit 2 the depth, so depth is cleared in both cases.
    uint32_t clearFlags = clearColorFlag ? 3u : 2u;
    if (mask == 0) {
        DrawDirect(scene, debugActive, clearFlags, clearColor);
        return;
    }
    DrawPasses(mask, scene, clearFlags, clearColor);
    // The next frame's PrepareTargets asserts that the back buffer is bound, and DrawDirect draws
    // to whatever is bound.
    if (gBound != kBackBuffer) Bind(kBackBuffer, 1);
    // Drawn last, over the finished composite. A frame on the direct path returns earlier and
    // draws no overlay, as the scene texture was not filled for it.
    if (overlay && !overlay->Empty()) {
        GrDeviceDrawModels(HGrDevice::None, overlay->Count(), overlay->Data(), GrDrawLastBucketOnly);
        GrDeviceEndScene(HGrDevice::None);
    }
}
