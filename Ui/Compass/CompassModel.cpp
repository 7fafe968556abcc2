#include "Ui/Compass/CompassModel.h"

#include "Base/rtl/File.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrApi.h"

namespace {

constexpr uint32_t kFaceFiles[3] = {143016, 143015, 143017};

// Texture rows (a, b, 0, 0.5), (c, d, 0, 0.5), (0, 0, 1, 0), then a uniform scale of 0.5.
void SetTextureSlot(HGrModel model, uint32_t slot, float a, float b, float c, float d) {
    const float rows[3][4] = {{a, b, 0.0f, 0.5f}, {c, d, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    GrTransMultiply(GrStackTexture, rows);
    GrTransScale(GrStackTexture, 0.5f);
    GrModelSetTextureTransform(model, slot);
    GrTransPop(GrStackTexture, 1);
}

} // namespace

CompassModel::CompassModel() {
    HGrTexture textures[3];
    for (int i = 0; i < 3; ++i) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(kFaceFiles[i], name);
        textures[i] = GrTextureCreateFromFile(name, 16);
    }
    const uint32_t ops[3] = {7, 7, 14};
    const uint32_t values[3] = {2432, 2432, 1051008};
    const int32_t slots[3] = {1, 0, 1}; // texture transform slots: the second layer turns
    const HGrMaterial material = GrMaterialCreate(3, textures, ops, values, nullptr, slots, 992, 15);
    for (HGrTexture t : textures)
        if (t != HGrTexture::None) GrTextureClose(t);
    m_model = GrModelCreateQuad(Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0, 0.0f, material);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (m_model == HGrModel::None) return;
    GrModelSetLayer(m_model, 6);
    SetTextureSlot(m_model, 1, 1.0f, 0.0f, 0.0f, -1.0f);
    Update(Vector2{0.0f, 1.0f});
}

CompassModel::~CompassModel() {
    if (m_model != HGrModel::None) GrModelClose(m_model);
}

void CompassModel::SetRect(const Rect& face) {
    if (m_model == HGrModel::None) return;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, Vector3{face.left, face.top, 0.0f});
    GrTransScale(GrStackObject, face.right - face.left);
    GrModelSetTransform(m_model, 0);
    GrTransPop(GrStackObject, 1);
}

void CompassModel::Update(const Vector2& up) {
    if (m_model != HGrModel::None) SetTextureSlot(m_model, 0, up.y, up.x, up.x, -up.y);
}

void CompassModel::AddContent(uint32_t frame) {
    if (m_model != HGrModel::None) FrameAddModels(frame, 1, &m_model, 5);
}
