// UiChSelector: see UiChSelector.h.
#include "Ui/Char/UiChSelector.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Const/ConstMap.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiNeighbours.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Shows one card per character slot in a child card control and paints live previews on the cards.
// A row added by message 70 owns the character's record, a model reference and a backdrop; its
// index is the same in m_rows, m_cardMaterials and the card control. On each render pass, every
// row whose card the control reports as showing is drawn into the next of a small ring of square
// render targets, and that target's material is handed to the card. Picks travel the other way:
// the card control notifies, and the row's name is passed on to the parent. If the targets can't
// be made, the cards keep the placeholder.
const char kSource[] = "UiChSelector";

constexpr uint32_t kCardsChild = 0;
constexpr uint32_t kCapRenderTargets = 0x80000;
constexpr uint32_t kBackgroundLayer = 5;
// The full angle in radians. RenderRow halves it: tan(0.105275) * 1000 gives a half extent of
// about 105.7 at kFarDepth.
constexpr float kFieldOfView = 0.21055f;
constexpr float kFarDepth = 1000.0f;

const UiCardSelectCreate kCardCreate = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};

// Vertex layout of the band in OnDraw; it must agree with the 0x101 format passed to
// GrGeosetCreate there.
struct PosTex {
    float x, y, z, u, v;
};

// The caller owns the returned handle and must close it; callers also test it for None.
HGrTexture LoadTexture(uint32_t file, uint32_t flags) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(FileId(file), name);
    return GrTextureCreateFromFile(name, flags);
}

// A None texture gives a None material, so callers can load and wrap in one go and test only the
// material.
HGrMaterial TextureMaterial(HGrTexture texture, uint32_t flags, uint32_t sortOrder) {
    if (texture == HGrTexture::None) return HGrMaterial::None;
    const uint32_t op = 0, textureFlags = 384;
    return GrMaterialCreate(1, &texture, &op, &textureFlags, nullptr, nullptr, flags, sortOrder);
}

// Compares at most 20 units, so a name that fills its array without a terminator is never read
// past its end. "Ann" and "Anna" part at index 3, where the terminator meets a letter.
bool SameName(const wchar_t* a, const wchar_t* b) {
    for (uint32_t i = 0; i < 20; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
    return true;
}

} // namespace

// Regions 11 and 24, 13 and 22, and 20 and 23 share a picture. The default serves 0, 25 and 26
// with 164400, while anything above 26 gets the same file as region 7.
uint32_t UiChSelectorBackdropFile(uint32_t region) {
    switch (region) {
    case 1: return 164406;
    case 2: return 164414;
    case 3: return 164418;
    case 4: return 164410;
    case 5: return 164402;
    case 6: return 164422;
    case 7: return 164404;
    case 8: return 164420;
    case 9: return 164408;
    case 10: return 164416;
    case 11:
    case 24: return 164412;
    case 12: return 256676;
    case 13:
    case 22: return 256674;
    case 14: return 256670;
    case 15: return 256672;
    case 16: return 256678;
    case 17: return 283980;
    case 18: return 283986;
    case 19: return 283982;
    case 20:
    case 23: return 283984;
    case 21: return 293931;
    default: return region > 26 ? 164404u : 164400u;
    }
}

// The map number is read only after a successful parse and is bounded before ConstMissionGet,
// since it comes from the character's stored data. A region above 26, such as 27, is folded into
// kUiChSelectorUnknownRegion.
uint32_t UiChSelectorRegionOf(const GcCharacterSummary& record) {
    CCharSummary summary;
    uint32_t error = 0;
    if (!summary.Parse(record.appearanceLength, record.appearance, &error) || error ||
        summary.Map() > kCharSummaryLastMap)
        return kUiChSelectorUnknownRegion;
    const uint32_t region = ConstMissionGet(summary.Map())->region;
    return region > 26 ? kUiChSelectorUnknownRegion : region;
}

CUiChSelector::CUiChSelector() {
    m_rows.SetStep(64);
    m_placeholderTexture = LoadTexture(kUiChSelectorPlaceholder, 0x20);
    m_placeholder = TextureMaterial(m_placeholderTexture, 384, 0);
    CreateTargets();
}

// FreeRows may already have run from OnDestroy; the arrays are then empty and the second call does
// nothing.
CUiChSelector::~CUiChSelector() {
    FreeRows();
    if (m_placeholder != HGrMaterial::None) GrMaterialClose(m_placeholder);
    if (m_placeholderTexture != HGrTexture::None) GrTextureClose(m_placeholderTexture);
    ReleaseTargets();
}

// All or nothing: m_previews becomes 1 only when the last ring entry has both its target and its
// material. A break at any earlier step leaves it 0, and the part already built is released below.
void CUiChSelector::CreateTargets() {
    m_previews = 0;
    if (GrDeviceGetDefaultId() == GrIdNone) return;
    if (!(GrDeviceGetProperty(HGrDevice::None, 19) & kCapRenderTargets)) return;
    for (uint32_t i = 0; i < kUiChSelectorRing; ++i) {
        if (!GrDeviceEndScene(HGrDevice::None)) break;
        m_ringTargets[i] = GrTextureCreateTarget(ImgSize{kUiChSelectorTargetSize, kUiChSelectorTargetSize}, 0);
        if (m_ringTargets[i] == HGrTexture::None) break;
        GrDeviceSetRenderTarget(HGrDevice::None, m_ringTargets[i], 1);
        if (!GrDeviceEndScene(HGrDevice::None)) break;
        m_ringMaterials[i] = TextureMaterial(m_ringTargets[i], 384, 0);
        if (m_ringMaterials[i] == HGrMaterial::None) break;
        if (i + 1 == kUiChSelectorRing) m_previews = 1;
    }
    // The loop leaves its latest target bound, so the default one is put back before the targets
    // may be released. If the very first creation failed, nothing was bound and there is nothing
    // to undo.
    if (m_ringTargets[0] != HGrTexture::None) GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
    if (!m_previews) {
        LogPrintfA(2, "UiChSelector: render targets refused; cards keep their placeholder");
        ReleaseTargets();
    }
}

// Handles are reset to None, so this can run again: once after a failed CreateTargets and once
// more from the destructor. Clearing m_previews also stops RenderPreviews and RenderRowInto from
// using the freed entries.
void CUiChSelector::ReleaseTargets() {
    for (uint32_t i = 0; i < kUiChSelectorRing; ++i) {
        if (m_ringMaterials[i] != HGrMaterial::None) GrMaterialClose(m_ringMaterials[i]);
        if (m_ringTargets[i] != HGrTexture::None) GrTextureClose(m_ringTargets[i]);
        m_ringMaterials[i] = HGrMaterial::None;
        m_ringTargets[i] = HGrTexture::None;
    }
    m_previews = 0;
}

FrameId CUiChSelector::Cards() const { return m_frame ? FrameGetChild(m_frame, kCardsChild) : 0; }

void CUiChSelector::OnCreate(intptr_t) {
    FrameCreate(m_frame, 0x80, kCardsChild, &UiCardSelectProc, reinterpret_cast<intptr_t>(&kCardCreate), nullptr);
    FrameSubscribe(m_frame, kFrameMsgPreDraw);
}

// The card control goes with the frame: only the rows are freed.
void CUiChSelector::OnDestroy() { FreeRows(); }

// Both arrays are emptied together to keep their indices in step. The handles in m_cardMaterials
// are not closed here, because they are borrowed from the placeholder or the ring.
void CUiChSelector::FreeRows() {
    for (uint32_t i = 0; i < m_rows.Count(); ++i) FreeRow(i);
    m_rows.Truncate(0);
    m_cardMaterials.Truncate(0);
}

void CUiChSelector::OnShow(intptr_t argument) {
    if (argument)
        if (FrameId cards = Cards()) FrameSend(cards, 76, 0, 0);
}

void CUiChSelector::OnLayout(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    const FrameId cards = Cards();
    if (!rec || !cards) return;
    FrameRect r{rec->x1, rec->y1, rec->x2, rec->y2};
    FramePlace(cards, kFrameFillWidth | kFrameFillHeight, &r, nullptr);
}

// A null record marks an empty slot: a null row is stored, but the material entry and the card are
// still added, so later rows keep matching card indices.
void CUiChSelector::AddRow(const UiChSelectorAdd& add) {
    CUiChSelectorRow* row = nullptr;
    if (add.record) {
        // Built by placement new in MemAlloc memory, so FreeRow must run the destructor by hand
        // and then call MemFree; a plain delete would not match.
        row = new (MemAlloc(sizeof(CUiChSelectorRow), 0, kSource, __LINE__)) CUiChSelectorRow();
        row->record = *add.record;
        row->record.name[19] = 0;
        row->model = add.model;
        // The row holds its own reference, given back in FreeRow. A row without a model is still
        // drawn, showing only its backdrop.
        if (row->model) row->model->AddRef();
        row->renderList.SetStep(64);
        row->region = UiChSelectorRegionOf(row->record);
        HGrTexture texture = LoadTexture(UiChSelectorBackdropFile(row->region), 0);
        HGrMaterial material = TextureMaterial(texture, 448, 1);
        if (texture != HGrTexture::None) GrTextureClose(texture);
        if (material != HGrMaterial::None) {
            // Each handle is closed once the next object is built from it: the texture after the
            // material, the material after the quad. Only the quad stays with the row.
            row->backdrop = GrModelCreateQuad(Rect{-1.0f, -1.0f, 1.0f, 1.0f}, 1, 0.0f, material);
            GrMaterialClose(material);
        }
        if (row->backdrop != HGrModel::None) {
            // The quad's transforms are captured once under an orthographic -1 to 1 projection
            // with identity view and object, so it fills the target whatever camera RenderRow sets
            // up later.
            GrTransPush(GrStackProjection);
            GrTransPush(GrStackView);
            GrTransPush(GrStackObject);
            GrTransLoadIdentity(GrStackProjection);
            GrTransOrtho(GrStackProjection, Rect{-1.0f, -1.0f, 1.0f, 1.0f}, 1.0f);
            GrTransLoadIdentity(GrStackView);
            GrTransLoadIdentity(GrStackObject);
            GrModelSetTransform(row->backdrop, 0);
            GrModelCaptureTransforms(row->backdrop);
            GrTransPop(GrStackObject, 1);
            GrTransPop(GrStackView, 1);
            GrTransPop(GrStackProjection, 1);
        } else {
            LogPrintfA(2, "UiChSelector: no backdrop for region type %u", row->region);
        }
    }
    m_rows.Add(row);
    m_cardMaterials.Add(m_placeholder);
    if (FrameId cards = Cards()) {
        UiCardAddRecord card{1, m_placeholderTexture, 0.0f, 0.0f, 1.0f, 1.0f};
        FrameSend(cards, 70, reinterpret_cast<intptr_t>(&card), 0);
    }
}

// The slot becomes null instead of being taken out of the array, so the rows after it keep their
// indices. A slot that is already empty is left alone.
void CUiChSelector::FreeRow(uint32_t index) {
    CUiChSelectorRow* row = m_rows[index];
    if (!row) return;
    m_rows[index] = nullptr;
    if (row->backdrop != HGrModel::None) GrModelClose(row->backdrop);
    if (row->model) row->model->Release();
    row->~CUiChSelectorRow();
    MemFree(row);
}

// The cards are cleared while the rows still exist, so no card is left pointing at an index
// without a row.
void CUiChSelector::RemoveAll() {
    if (FrameId cards = Cards()) FrameSend(cards, 71, 0, 0);
    FreeRows();
}

// Returns the first match or -1; empty slots are skipped.
int32_t CUiChSelector::Find(const wchar_t* name) const {
    if (!name) return -1;
    for (uint32_t i = 0; i < m_rows.Count(); ++i)
        if (m_rows[i] && SameName(m_rows[i]->record.name, name)) return int32_t(i);
    return -1;
}

void CUiChSelector::Select(const wchar_t* name) {
    // A null name selects no card (index -1); an unknown name changes nothing.
    const int32_t i = name ? Find(name) : -1;
    if (name && i < 0) {
        LogPrintfA(2, "UiChSelector: no row of the name to select");
        return;
    }
    if (FrameId cards = Cards()) FrameSend(cards, 77, intptr_t(i), 0);
}

// The selection lives in the card control alone, so it is asked each time; -1 when there is no
// control.
int32_t CUiChSelector::Selected() const {
    const FrameId cards = Cards();
    return cards ? int32_t(FrameSend(cards, 74, 0, 0)) : -1;
}

// A None material is ignored, so the card keeps the picture it has. The array entry and the card
// are updated together.
void CUiChSelector::GiveMaterial(uint32_t index, HGrMaterial material) {
    if (index >= m_cardMaterials.Count() || material == HGrMaterial::None) return;
    m_cardMaterials[index] = material;
    if (FrameId cards = Cards()) {
        UiCardMaterialRecord rec{index, material};
        FrameSend(cards, 78, reinterpret_cast<intptr_t>(&rec), 0);
    }
}

// The card stays in place as an empty slot. Removing row 1 of three leaves rows 0 and 2 where they
// were, and card 1 returns to the placeholder, since RenderPreviews skips null rows.
void CUiChSelector::Remove(const wchar_t* name) {
    const int32_t i = Find(name);
    if (i < 0) {
        LogPrintfA(2, "UiChSelector: no row of the name to remove");
        return;
    }
    FreeRow(uint32_t(i));
    GiveMaterial(uint32_t(i), m_placeholder);
}

// The old name is copied so that it can be terminated without writing to the caller's record. The
// new name is cut to 19 characters; the row keeps its index, model and backdrop.
void CUiChSelector::Rename(const UiChSelectorRename& rename) {
    wchar_t oldName[20];
    std::memcpy(oldName, rename.oldName, sizeof oldName);
    oldName[19] = 0;
    const int32_t i = Find(oldName);
    if (i < 0) {
        LogPrintfA(2, "UiChSelector: no row of the name to rename");
        return;
    }
    std::memcpy(m_rows[i]->record.name, rename.newName, sizeof m_rows[i]->record.name);
    m_rows[i]->record.name[19] = 0;
}

void CUiChSelector::OnRenderBegin(intptr_t) {
    if (m_frame && FrameIsVisible(m_frame)) RenderPreviews();
}

// Each showing card takes the next ring entry, and m_ring carries on from the previous pass. The
// ring must have at least as many entries as cards showing at once, because one more card would
// draw over a target already given out in the same pass.
void CUiChSelector::RenderPreviews() {
    if (!m_previews || m_rows.Empty()) return;
    const FrameId cards = Cards();
    if (!cards) return;
    for (uint32_t i = 0; i < m_rows.Count(); ++i) {
        CUiChSelectorRow* row = m_rows[i];
        if (!row || row->backdrop == HGrModel::None) continue;
        if (!FrameSend(cards, 75, i, 0)) continue;
        m_ring = (m_ring + 1) % kUiChSelectorRing;
        RenderRow(*row, m_ringTargets[m_ring]);
        GiveMaterial(i, m_ringMaterials[m_ring]);
    }
}

// Draws a row into a chosen ring entry without moving m_ring or touching any card. A later preview
// pass may draw over that entry.
void CUiChSelector::RenderRowInto(uint32_t index, uint32_t entry) {
    if (!m_previews || index >= m_rows.Count() || entry >= kUiChSelectorRing) return;
    CUiChSelectorRow* row = m_rows[index];
    if (row && row->backdrop != HGrModel::None) RenderRow(*row, m_ringTargets[entry]);
}

void CUiChSelector::RenderRow(CUiChSelectorRow& row, HGrTexture target) {
    // Emptied first, so that a model which yields no link falls back to the fixed focus below and
    // not to a point left from the last pass.
    row.links.Truncate(0);
    row.directions.Truncate(0);
    if (row.model) row.model->GetLinkPositions(kUiChSelectorFocusLink, &row.links, &row.directions);
    const Vector3 focus = row.links.Count() ? row.links[0] : Vector3{0.0f, 0.0f, -60.0f};
    // The eye keeps a fixed offset about 81.9 units from the focus. With the fallback focus it
    // stands at (0, 77.08, -32.27); up is negative z, so it looks slightly upwards.
    const Vector3 eye{focus.x, focus.y + 77.07708f, focus.z + 27.72773f};

    GrTransPush(GrStackProjection);
    GrTransPush(GrStackView);
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackView);
    GrTransLookAt(GrStackView, eye, focus, Vector3{0.0f, 0.0f, -1.0f});
    // Half the view's width at kFarDepth. At the focus, 81.9 units away, the picture spans about
    // 17.3 units.
    const float half = std::tan(kFieldOfView / 2.0f) * kFarDepth;
    const float aspect = 1.0f; // a square target
    GrTransLoadIdentity(GrStackProjection);
    GrTransPerspective(GrStackProjection, Rect{-half, -half / aspect, half, half / aspect}, kFarDepth);
    // Turned into a unit vector before it is passed on: with the fixed offset, roughly (0, -0.94,
    // -0.34).
    Vector3 d{focus.x - eye.x, focus.y - eye.y, focus.z - eye.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0f) d = Vector3{d.x / len, d.y / len, d.z / len};
    UiNb().ModelViewChanged(eye.x, eye.y, eye.z, d.x, d.y, d.z);
    GrTransLoadIdentity(GrStackObject);
    row.renderList.Truncate(0);
    if (row.model) row.model->AppendRenderList(&row.renderList);
    // Captured before the backdrop joins the list; otherwise the backdrop would take this
    // perspective camera in place of the flat transforms stored in AddRow.
    if (row.renderList.Count()) GrModelCaptureTransformsList(row.renderList.Count(), row.renderList.Data());
    row.renderList.Add(row.backdrop);

    GrDeviceEndScene(HGrDevice::None);
    GrDeviceSetRenderTarget(HGrDevice::None, target, 1);
    const Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetViewport(HGrDevice::None, &whole);
    const Color32 black = 0;
    GrDeviceClear(HGrDevice::None, 2, &black);
    GrDeviceDrawModels(HGrDevice::None, row.renderList.Count(), row.renderList.Data(), 0);
    GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
    GrDeviceEndScene(HGrDevice::None);

    // One pop for each push above, in reverse order, so the caller's transforms come back
    // unchanged.
    GrTransPop(GrStackObject, 1);
    GrTransPop(GrStackView, 1);
    GrTransPop(GrStackProjection, 1);
}

// Draws a band 256 units high, from y = h to h - 256, as three quads: the left part, a middle that
// repeats a single texture column, and the left part mirrored on the right.
void CUiChSelector::OnDraw(intptr_t argument) {
    const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
    if (!d || !(d->layerMask & (1u << kBackgroundLayer)) || d->clientWidth <= 0 || d->clientHeight <= 0) return;
    const float w = d->clientWidth, h = d->clientHeight;
    float c, b, r;
    // c and b are the inner edges of the left and right parts. At w = 1200 they are 502 and 698,
    // so the middle covers 196 units; at w = 800 both are 400 and the middle has no width.
    if (w - 502.0f >= 502.0f) {
        c = 502.0f;
        b = w - 502.0f;
        r = 502.0f / 512.0f;
    } else {
        c = b = w / 2.0f;
        r = c / 502.0f;
    }
    const float top = h, bottom = h - 256.0f;
    const float vTop = 1.0f / 512.0f, vBottom = 511.0f / 512.0f;
    const float u0 = 1.0f / 1024.0f;
    const PosTex v[8] = {
        {0.0f, top, 0, u0, vTop}, {0.0f, bottom, 0, u0, vBottom}, {c, top, 0, r, vTop}, {c, bottom, 0, r, vBottom},
        {b, top, 0, r, vTop},     {b, bottom, 0, r, vBottom},     {w, top, 0, 0, vTop}, {w, bottom, 0, 0, vBottom},
    };
    // Vertices come in pairs, one at each height, for the four x positions. Each neighbouring pair
    // of pairs makes a quad of two triangles, so three quads need 18 indices.
    static const uint16_t kIndices[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
    HGrTexture texture = LoadTexture(kUiChSelectorBand, 48);
    const uint32_t op = 7, textureFlags = 402;
    HGrMaterial material = texture != HGrTexture::None
                               ? GrMaterialCreate(1, &texture, &op, &textureFlags, nullptr, nullptr, 0x3E0, 0)
                               : HGrMaterial::None;
    if (texture != HGrTexture::None) GrTextureClose(texture);
    HGrGeoset geoset = GrGeosetCreate(8, 0x101, v, 18, kIndices, 0);
    // Either of the two may have failed alone, so the one that exists is closed before leaving.
    if (geoset == HGrGeoset::None || material == HGrMaterial::None) {
        if (geoset != HGrGeoset::None) GrGeosetClose(geoset);
        if (material != HGrMaterial::None) GrMaterialClose(material);
        return;
    }
    const uintptr_t g = static_cast<uintptr_t>(geoset);
    HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    GrGeosetClose(geoset);
    GrMaterialClose(material);
    if (model == HGrModel::None) return;
    // The vertices are already in client units, so the model is added under an identity object
    // transform.
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    FrameAddModels(m_frame, 1, &model, kBackgroundLayer);
    GrTransPop(GrStackObject, 1);
    GrModelClose(model);
}

// Only code 7 from the card control with a record is passed on. Picking an empty slot still
// notifies, with a null name and the card's index. The name points into the row, so a receiver
// that keeps it must copy it before the row is freed.
void CUiChSelector::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n || n->childId != kCardsChild || n->code != 7 || !n->wparam) return;
    const auto* card = reinterpret_cast<const UiCardNotify*>(n->wparam);
    // The index comes from the card control, so it is checked before it is used on m_rows.
    if (card->index >= m_rows.Count()) {
        LogPrintfA(2, "UiChSelector: card %u picked beyond the rows", card->index);
        return;
    }
    const CUiChSelectorRow* row = m_rows[card->index];
    UiChSelectorPick pick{row ? row->record.name : nullptr, card->value, card->index};
    FrameNotify(m_frame, 7, reinterpret_cast<intptr_t>(&pick), 0);
}

// Messages 70 to 75 are the selector's own and need a live instance; the rest, apart from the two
// answered at once, go to the UiCtlInstance template.
intptr_t UiChSelectorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
    case 75: {
        ED_ASSERT(msg->instance && *msg->instance, kSource, 300);
        if (!msg->instance || !*msg->instance) return 0;
        CUiChSelector* p = UiCtlInstanceGetHandler<CUiChSelector>(msg);
        switch (msg->code) {
        case 70:
            if (wparam) p->AddRow(*reinterpret_cast<const UiChSelectorAdd*>(wparam));
            return 0;
        case 71: p->RemoveAll(); return 0;
        // Null is let through here, unlike in 70 and 75, because Select takes it as a request to
        // clear the selection.
        case 72: p->Select(reinterpret_cast<const wchar_t*>(wparam)); return 0;
        case 73: return p->Selected();
        case 74: p->Remove(reinterpret_cast<const wchar_t*>(wparam)); return 0;
        // Only 75 can arrive here, as the outer cases admit nothing else; a new message needs a
        // case in both switches.
        default:
            if (wparam) p->Rename(*reinterpret_cast<const UiChSelectorRename*>(wparam));
            return 0;
        }
    }
    default: break;
    }
    return UiCtlInstanceProc<CUiChSelector>(msg, wparam, lparam);
}
