// ShrBuild: the models of one shore cell: a strip, a material and a wave rate per chain.
#include "Engine/Map/ShrApi.h"

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Turns the shore chains that cross one cell into a pair of drawable models. ShrCellBuild empties
// the cell, then takes each chain through its texture size, its strip, a geoset and a material,
// and keeps only the chains that pass every step. Geosets, materials and rates grow together, so
// part i means the same chain in all of them. The texture size is stored on the chain, where a
// nonzero width marks it as read, so a failed read settles on 128 by 128 and is logged once. The
// field shore->material carries the outcome of the device check from one part to the next.
void ReadTextureSize(ShoreChain* chain) {
    if (chain->width) return;
    ImgSize size{0, 0};
    if (chain->texture[0] && GrImageLoadFile(chain->texture, nullptr, nullptr, nullptr, &size, nullptr) &&
        size.width && size.height) {
        chain->width = size.width;
        chain->height = size.height;
        return;
    }
    chain->width = chain->height = 128;
    LogPrintfA(LogProblem, "Could not get texture dimensions for shore texture.\n");
}

// Returns a new material for the caller to close, or None. shore->material selects the kind: 1
// means the two-stage material is still untested, 2 that it was accepted, 0 that the single-stage
// one is used. In state 2 a failed creation gives None and the caller drops the part.
HGrMaterial PartMaterial(Shore* shore, const ShoreChain* chain, uint32_t part) {
    HGrTexture texture = chain->texture[0] ? GrTextureCreateFromFile(chain->texture, 0) : HGrTexture::None;
    if (texture == HGrTexture::None) {
        const Color32 white = 0xFFFFFFFFu;
        texture = GrTextureCreateSolid(&white);
    }
    HGrMaterial material = HGrMaterial::None;
    if (shore->material != 0) {
        const uint32_t blends[1] = {7}, counts[1] = {2};
        const uint32_t inputs[2] = {3, 3}, colorOps[2] = {13, 16}, alphaOps[2] = {13, 16};
        const HGrTexture textures[2] = {texture, HGrTexture::None};
        const uint32_t flags[2] = {0x800, 0}; // the first stage's transform slot applies
        const int32_t transforms[2] = {int32_t(part), -1};
        material = GrMaterialCreateStaged(1, blends, counts, 2, inputs, textures, colorOps, alphaOps, flags, nullptr,
                                          transforms, 64, 6);
        // Only the first part built in state 1 is tested; its result then holds for the whole
        // shore.
        if (shore->material & 1u) {
            const uint32_t usable = material != HGrMaterial::None && GrDeviceExists() &&
                                    GrDeviceValidateMaterial(HGrDevice::None, material) != 0;
            if (usable) {
                shore->material = 2;
            } else {
                if (material != HGrMaterial::None) GrMaterialClose(material);
                material = HGrMaterial::None;
                shore->material = 0;
            }
        }
    }
    // A separate test rather than an else, so a part whose two-stage material was just rejected
    // still gets the simple one.
    if (shore->material == 0) {
        const uint32_t ops[1] = {7}, flags[1] = {0x2962};
        const int32_t transforms[1] = {int32_t(part)};
        material = GrMaterialCreate(1, &texture, ops, flags, nullptr, transforms, 64, 6);
    }
    GrTextureClose(texture);
    return material;
}

} // namespace

void ShrCellRelease(ShoreCell* cell) {
    if (cell->a != HGrModel::None) GrModelClose(cell->a);
    if (cell->b != HGrModel::None) GrModelClose(cell->b);
    cell->a = cell->b = HGrModel::None;
    cell->parts = 0;
    // The build appends its rates, so old ones left here would shift every part's index.
    cell->rates.Truncate(0);
}

void ShrCellBuild(Shore* shore, ShoreCell* cell, int32_t column, int32_t row) {
    ShrCellRelease(cell);
    // Both edges come from the same formula, so a cell's right edge equals its neighbour's left
    // edge exactly, and a segment start on it belongs to one cell only.
    const float rect[4] = {shore->rect[0] + float(column) * ShoreCellSize, shore->rect[1] + float(row) * ShoreCellSize,
                           shore->rect[0] + float(column + 1) * ShoreCellSize,
                           shore->rect[1] + float(row + 1) * ShoreCellSize};
    Array<uintptr_t> geosets;
    Array<HGrMaterial> materials;
    for (uint32_t i = 0; i < shore->chains.Count(); ++i) {
        ShoreChain* chain = shore->chains[i];
        const float lox = chain->box[0] > rect[0] ? chain->box[0] : rect[0];
        const float hix = chain->box[2] < rect[2] ? chain->box[2] : rect[2];
        const float loy = chain->box[1] > rect[1] ? chain->box[1] : rect[1];
        const float hiy = chain->box[3] < rect[3] ? chain->box[3] : rect[3];
        // Touching boxes count too, so that a straight chain along an axis is not lost; the strip
        // itself keeps only the segments that start inside the cell.
        if (!(hix >= lox && hiy >= loy)) continue;
        // The strip needs the size first: it is 6/7 of the texture height wide, about 109.7 for
        // 128, and the width sets its texture step.
        ReadTextureSize(chain);
        Array<ShoreVertex> vertices;
        Array<uint16_t> indices;
        vertices.SetStep(256);
        indices.SetStep(256);
        if (!ShoreBuildStrip(*chain, rect, &vertices, &indices) || indices.Count() == 0) continue;
        HGrGeoset geoset =
            GrGeosetCreate(vertices.Count(), ShoreFvf, vertices.Data(), indices.Count(), indices.Data(), 0);
        if (geoset == HGrGeoset::None) continue;
        // The count before the increment is the part's index and also its texture transform slot.
        HGrMaterial material = PartMaterial(shore, chain, cell->parts);
        if (material == HGrMaterial::None) {
            // This geoset is not in the list yet, so the closing loop at the end would miss it.
            GrGeosetClose(geoset);
            continue;
        }
        geosets.Add(static_cast<uintptr_t>(geoset));
        materials.Add(material);
        // Stored as a period: a rate of 0.25 becomes 4. Zero stays zero and marks a wave that does
        // not move.
        cell->rates.Add(chain->rate != 0.0f ? 1.0f / chain->rate : 0.0f);
        ++cell->parts;
    }
    if (cell->parts) {
        cell->a = GrModelCreate(cell->parts, geosets.Data(), materials.Data(), nullptr, nullptr);
        if (cell->a != HGrModel::None) {
            cell->b = GrModelClone(cell->a);
            GrTransPush(2);
            GrTransLoadIdentity(2);
            GrModelSetTransform(cell->a, 0);
            if (cell->b != HGrModel::None) GrModelSetTransform(cell->b, 0);
            GrTransPop(2, 1);
        } else {
            cell->parts = 0;
            cell->rates.Truncate(0);
        }
    }
    // Runs whether or not the model was created, to give up the handles made in this call.
    for (uint32_t i = 0; i < geosets.Count(); ++i) {
        GrGeosetClose(static_cast<HGrGeoset>(geosets[i]));
        GrMaterialClose(materials[i]);
    }
}
