// UiCtlMapPicture: see UiCtlMapPicture.h.
#include "Ui/Controls/UiCtlMapPicture.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Const/ConstMap.h"
#include "Dn/Dn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Shows one map's picture in a square control. UiMapPictureProc takes control message 70 itself
// and hands the other messages to the shared instance procedure. Creation and message 70 both end
// in SetMap, which turns the map id into a file id, the file into a texture and the texture into a
// material for child 0.
constexpr const char* kSource = "UiCtlMapPicture";
// Doubles as the upper bound of the id check below, so 877 itself is refused along with everything
// above it.
constexpr uint32_t kMapNone = 877;

} // namespace

uint32_t UiMapPictureFileId(uint32_t map) {
    if (map == 0) return kUiMapPictureDefault;
    if (map >= kMapNone) {
        LogPrintfA(LogProblem, "UiCtlMapPicture: map %u has no picture\n", map);
        return 0;
    }
    const ConstMissionRow* row = ConstMissionGet(map);
    return row ? row->image : 0;
}

void CMapPictureFrame::OnCreate(intptr_t argument) {
    const uint32_t style = FrameGetStyle(m_frame);
    // Has to exist before SetMap runs further down, because SetMap finds it again as child 0.
    const FrameId picture = FrameCreate(m_frame, 0x80, 0, &CtlImgProc, 0, nullptr);
    FrameSetLayer(picture, 1);
    if (!(style & kUiMapPictureNoBorder)) FramePushProc(picture, &UiPanelSkinProc, 1);
    if (!(style & kUiMapPictureNoCaption)) {
        const FrameId caption =
            FrameCreate(m_frame, 0xA4080, 1, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(691)), nullptr);
        FrameSetTextStyle(caption, 8);
        const Color32 colour = 0xFFE6E6E6u;
        FrameSend(caption, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    // The argument points to a word that in turn holds the pointer to the id. A null at either
    // step leaves the control without a picture.
    const auto* map = word ? reinterpret_cast<const uint32_t*>(*word) : nullptr;
    // Filtered here because SetMap would log 877 as a bad id and paint the control magenta.
    if (map && *map != kMapNone) SetMap(*map);
    FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
}

void CMapPictureFrame::OnSizeQuery(intptr_t argument) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
    if (!q || !q->answer) return;
    // The smaller side wins: 300 by 200 available gives 200 by 200.
    const float side = q->availableWidth < q->availableHeight ? q->availableWidth : q->availableHeight;
    *q->answer = FrameSize{side, side};
}

void CMapPictureFrame::SetMap(uint32_t map) {
    const uint32_t file = UiMapPictureFileId(map);
    HGrMaterial material = HGrMaterial::None;
    if (file == 0) {
        // An id out of range, a missing row or a row without an image all end here, so the former
        // map's picture does not stay up.
        const Color32 magenta = 0xFFFF00FFu;
        material = GrMaterialCreateSolid(&magenta, 0x3E0, 0);
    } else {
        // Asked for before the texture is created from the same file by name.
        DnRequestFiles(1, &file, kDnRequestUrgent);
        wchar_t name[8] = {};
        FileIdToName(file, name);
        // A picture that fails to load is the renderer's placeholder texture.
        HGrTexture texture = GrTextureCreateFromFile(name, 0);
        const uint32_t op = 7, stage = 0x192;
        material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 0x3E0, 0);
        if (texture != HGrTexture::None) GrTextureClose(texture);
    }
    const FrameId picture = FrameGetChild(m_frame, 0);
    if (picture && material != HGrMaterial::None) {
        const float window[2] = {1.0f, 1.0f}, origin[2] = {0.0f, 0.0f}, natural[2] = {256.0f, 256.0f};
        CtlImgSetImage(picture, material, window, origin, natural);
    }
    // Closes this function's own reference, also when child 0 was not found.
    if (material != HGrMaterial::None) GrMaterialClose(material);
}

intptr_t UiMapPictureProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == 70) {
        ED_ASSERT(msg->instance && *msg->instance, kSource, 100);
        if (msg->instance && *msg->instance)
            UiCtlInstanceGetHandler<CMapPictureFrame>(msg)->SetMap(static_cast<uint32_t>(wparam));
        return 0;
    }
    return UiCtlInstanceProc<CMapPictureFrame>(msg, wparam, lparam);
}
