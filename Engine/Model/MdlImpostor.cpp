// Impostors: the sheets, users, records and views, the fade, the quad, the capture of a view into
// its sheet rectangle, the interval step with its rebalance, the device change and release all.
#include "Engine/Model/MdlImpostor.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBodies.h"
#include "Engine/Model/MdlFrame.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kSheets = 14, kSheetSide = 256, kViews = 8;
constexpr uint32_t kCapsAlphaTarget = 0x100000, kCapsPixelShaders = 0x8000;
constexpr uint32_t kHashSeed = 0x325D1EAE;
constexpr float kCos15 = 0.9659258f;

// Unit vectors from the model to the camera of each view, 45 degrees apart. Their order has to
// match ModelImpostorViewIndex, which takes the opposite vector, camera to model: (0.89, 0.37)
// gives view 3, whose camera stands towards (-0.89, -0.37).
const float kDirections[kViews][2] = {
    {0.8923990f, -0.3696440f}, {0.3696440f, -0.8923990f}, {-0.3696440f, -0.8923990f}, {-0.8923990f, -0.3696440f},
    {-0.8923990f, 0.3696440f}, {-0.3696440f, 0.8923990f}, {0.3696440f, 0.8923990f},   {0.8923990f, 0.3696440f},
};

// One of a record's eight pictures. resident means it holds a rectangle of a sheet, with texture
// and uv set; Capture makes the material. usersThisClock is valid just for the clock in lastClock.
struct View {
    Vector3 camera = {0, 0, 0};
    uint32_t lastClock = 0, usersThisClock = 0, width = 0, height = 0;
    HGrMaterial material = HGrMaterial::None;
    HGrTexture texture = HGrTexture::None;
    uint32_t resident = 0;
    float uv[4] = {0, 0, 0, 0};
};

// What users with the same geometry, animation, variant and direction class share: the projection
// (frame at distance depth) and the eight views. users counts the holders; at 0 the slot goes to
// the free list and its address stays valid.
struct Record {
    uint32_t hash = 0;
    ModelGeometry* geometry = nullptr;
    ModelAnimation* animation = nullptr;
    uint32_t directionClass = 0, variant = 0, noGroups = 0, users = 0, own = 0, viewCount = 0;
    Vector3 position = {0, 0, 0}, forward = {0, 0, 0};
    float frame[4] = {0, 0, 0, 0};
    float depth = 0;
    View views[kViews];
};

// One placed impostor: its own quad and fade, and the number of the record that supplies its
// pictures. record 0 means none; alpha and fade start at -1 so that the first fade call sends a
// colour and the first update picks a fade end at once.
struct User {
    HGrModel quad = HGrModel::None;
    HGrMaterial current = HGrMaterial::None;
    uint32_t viewCount = 0;
    int32_t alpha = -1; // unset
    uint32_t record = 0;
    Vector3 position = {0, 0, 0};
    uint32_t lastClock = 0xFFFFFFFFu;
    int32_t fade = -1;
    float rollA[4] = {0, 0, 0, 1}, rollB[4] = {0, 0, 0, 1};
    uint32_t own = 0;
    bool live = false;
};

// Slot 0 of users and records is a dummy, which lets 0 mean none in handles and links. The
// elements are held by pointer so that references to them survive growth of the vectors. resident
// is the number of views holding a rectangle; dirty says that sheets were made or a rectangle
// taken since the last interval step.
struct State {
    std::vector<HGrTextureSheet> withSpace, full;
    uint32_t enabled = 0, dirty = 0;
    std::vector<std::unique_ptr<User>> users;
    std::vector<uint32_t> freeUsers;
    std::vector<std::unique_ptr<Record>> records;
    std::vector<uint32_t> freeRecords;
    std::unordered_multimap<uint32_t, uint32_t> hash;
    uint32_t resident = 0;
    HGrMaterial placeholder = HGrMaterial::None;
    uint32_t lastChange = 0, lastInterval = 0;
    State() {
        users.emplace_back(new User);
        records.emplace_back(new Record);
        records[0]->viewCount = kViews;
    }
};

State& S() {
    static State s;
    return s;
}

uint32_t Caps() {
    return GrDeviceGetProperty(HGrDevice::None, 19);
}

float SignedSquare(float v) {
    return v * std::fabs(v);
}

// Builds two unit quaternions about the y axis from the parts of up across f (rollA) and along f
// (rollB), which ModelImpostorPlace blends. z points down here, so up.z <= 0 is upright: an up of
// (0, 0, -1) gives d = e = 0 and both become (0, 0, 0, -1), no rotation.
void Roll(User* u, const Vector3& up, const Vector3& f) {
    const float d = SignedSquare(up.x * f.y - up.y * f.x), e = SignedSquare(up.x * f.x + up.y * f.y);
    const float nd = 1.0f / std::sqrt(d * d + 1), ne = 1.0f / std::sqrt(e * e + 1);
    if (up.z <= 0) {
        const float a[4] = {0, d * nd, 0, -1 * nd}, b[4] = {0, e * ne, 0, -1 * ne};
        std::memcpy(u->rollA, a, 16);
        std::memcpy(u->rollB, b, 16);
    } else {
        const float a[4] = {0, -1 * nd, 0, d * nd}, b[4] = {0, -1 * ne, 0, e * ne};
        std::memcpy(u->rollA, a, 16);
        std::memcpy(u->rollB, b, 16);
    }
}

HGrMaterial MakePlaceholder() {
    const Color32 white = 0xFFFFFFFFu;
    HGrTexture t = GrTextureCreateSolid(&white);
    const uint32_t op = 0, flags = 0x12;
    HGrMaterial m = GrMaterialCreate(1, &t, &op, &flags, nullptr, nullptr, 0, 0);
    GrTextureClose(t);
    return m;
}

void CreateSheets(uint32_t n, uint32_t width, uint32_t height) {
    State& s = S();
    if (!s.withSpace.empty() || !s.full.empty()) return;
    if (!(Caps() & kCapsAlphaTarget)) return;
    s.enabled = 1;
    s.dirty = 1;
    std::vector<HGrTexture> textures;
    for (uint32_t i = 0; i < n; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate({width, height});
        if (sheet == HGrTextureSheet::None) continue;
        s.withSpace.push_back(sheet);
        textures.push_back(GrTextureSheetGetTexture(sheet));
    }
    if (!textures.empty()) GrDevicePrefetchTextures(HGrDevice::None, uint32_t(textures.size()), textures.data());
    for (HGrTexture t : textures)
        if (t != HGrTexture::None) GrTextureClose(t);
    if (s.placeholder == HGrMaterial::None) s.placeholder = MakePlaceholder();
}

Vector3 Horizontal(float x, float y) {
    const float l2 = x * x + y * y;
    if (l2 <= 0) return {0, 0, 0};
    const float l = std::sqrt(l2);
    return {x / l, y / l, 0};
}

const ModelBoundsRec& Bounds(const ModelAnimation* a) {
    return a->data.bounds[0];
}

// Makes the user's quad in the xz plane, five floats a vertex. The record's frame was measured at
// distance depth; sc brings it to the viewing distance. With a distance of 1000 and a depth of
// 1200, sc is 965.9 / 1200 = 0.805, so a frame from -60 to 60 becomes 48.3 to either side. The
// user's record has to be set first.
void BuildQuad(User* u) {
    State& s = S();
    const Record& r = *s.records[u->record];
    const ModelAnimationData& a = r.animation->data;
    const float d = a.impostorDistance;
    const float sc = r.depth != 0 ? d * kCos15 / r.depth : 0;
    const float c = -(Bounds(r.animation).top + Bounds(r.animation).bottom) / 2;
    const float half = sc * (r.frame[3] - r.frame[1]) / 2;
    const float v[4][5] = {{sc * r.frame[0], 0, c - half, 1, 1},
                           {sc * r.frame[2], 0, c - half, 0, 1},
                           {sc * r.frame[0], 0, c + half, 1, 0},
                           {sc * r.frame[2], 0, c + half, 0, 0}};
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, 0x101, v, 6, indices, 0);
    HGrMaterial material = s.placeholder;
    HGrMaterial temporary = HGrMaterial::None;
    // Without a shared placeholder a temporary one serves just to create the model, and is closed
    // again below.
    if (material == HGrMaterial::None) material = temporary = MakePlaceholder();
    const uintptr_t geometry = uintptr_t(geoset);
    u->quad = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    if (temporary != HGrMaterial::None) GrMaterialClose(temporary);
    if (geoset != HGrGeoset::None) GrGeosetClose(geoset);
    // The new quad has neither picture nor colour yet; clearing both makes the next update and
    // fade send them again.
    u->current = HGrMaterial::None;
    u->alpha = -1;
    if (u->quad == HGrModel::None) {
        LogPrintfA(LogProblem, "MdlImpostor: the renderer refused an impostor quad");
        return;
    }
    GrModelSetLayer(u->quad, 3);
    GrModelSetTag(u->quad, uint32_t(FileIdFromName(r.animation->name.c_str())) | 0xC0000000u);
}

uint32_t FindOrCreateRecord(ModelGeometry* g, ModelAnimation* a, const Vector3& position, float fx, float fy,
                            uint32_t variant, uint32_t viewCount) {
    State& s = S();
    Vector3 f = Horizontal(fx, fy);
    // A vertical direction is filed as (0, 1), which is class 2. ModelImpostorMoveUser repeats
    // this rule and has to agree, or it would replace the record on moves that change nothing.
    if (f.x == 0 && f.y == 0) f = {0, 1, 0};
    const uint32_t direction = ModelImpostorViewIndex(f.x, f.y);
    const uintptr_t key[2] = {uintptr_t(g), uintptr_t(a)};
    const uint32_t hash = HashBytes(key, sizeof key) ^ kHashSeed;
    auto range = s.hash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        Record& r = *s.records[it->second];
        // The hash covers just the two addresses and can also collide, so the full key is
        // compared.
        if (r.geometry == g && r.animation == a && r.variant == variant && r.directionClass == direction) {
            ++r.users;
            return it->second;
        }
    }
    uint32_t index;
    if (!s.freeRecords.empty()) {
        index = s.freeRecords.back();
        s.freeRecords.pop_back();
        *s.records[index] = Record();
    } else {
        index = uint32_t(s.records.size());
        s.records.emplace_back(new Record);
    }
    Record& r = *s.records[index];
    r.hash = hash;
    r.geometry = g;
    r.animation = a;
    r.directionClass = direction;
    r.variant = variant;
    r.users = 1;
    r.own = index;
    r.viewCount = viewCount ? viewCount : kViews;
    r.noGroups = g->texGroups.empty() ? 1 : 0;
    r.position = position;
    r.forward = Horizontal(fx, fy);
    const ModelBoundsRec& b = Bounds(a);
    const float d = a->data.impostorDistance;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    // The box is viewed from the height the captures use: 129.4 above the aim point at -76, which
    // is z -205.4.
    GrTransLookAt(GrStackObject, {kCos15 * d, 0, -205.4f}, {0, 0, -76}, {0, 0, -1});
    Vector3 corners[8];
    for (uint32_t i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? b.radius : -b.radius, (i & 2) ? b.radius : -b.radius, (i & 4) ? -b.bottom : -b.top};
    GrTransTransformPoints(GrStackObject, 0, 8, corners);
    GrTransPop(GrStackObject, 1);
    // depth is the farthest corner's distance along the view, and the corners are projected onto
    // the plane at that distance: x 30 at z 900 with depth 1200 becomes 40.
    float depth = -INFINITY;
    for (const Vector3& c : corners) depth = std::max(depth, c.z);
    r.depth = depth;
    float rect[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Vector3& c : corners) {
        if (c.z == 0) continue;
        const float x = c.x * depth / c.z, y = c.y * depth / c.z;
        rect[0] = std::min(rect[0], x);
        rect[1] = std::min(rect[1], y);
        rect[2] = std::max(rect[2], x);
        rect[3] = std::max(rect[3], y);
    }
    std::memcpy(r.frame, rect, sizeof rect);
    uint32_t w, h;
    ModelImpostorViewSize(b.radius, std::fabs(b.top - b.bottom), &w, &h);
    for (uint32_t k = 0; k < kViews; ++k) {
        View& v = r.views[k];
        v.camera = {position.x + d * kDirections[k][0], position.y + d * kDirections[k][1], (position.z - 76) - 129.4f};
        v.width = w;
        v.height = h;
    }
    s.hash.emplace(hash, index);
    return index;
}

// Files the sheets again by whether they are full. It has to run after rectangles are given back,
// because CanPlace and PlaceView look in withSpace alone and would miss a sheet still listed as
// full.
void SortSheets() {
    State& s = S();
    std::vector<HGrTextureSheet> space, full;
    for (HGrTextureSheet sh : s.withSpace) (GrTextureSheetIsFull(sh) ? full : space).push_back(sh);
    for (HGrTextureSheet sh : s.full) (GrTextureSheetIsFull(sh) ? full : space).push_back(sh);
    s.withSpace = space;
    s.full = full;
}

bool CanPlace(const View& v) {
    for (HGrTextureSheet sh : S().withSpace)
        if (GrTextureSheetCanFit(sh, {v.width, v.height})) return true;
    return false;
}

bool PlaceView(View& v) {
    State& s = S();
    if (v.resident) return true;
    for (HGrTextureSheet sh : s.withSpace) {
        ImgRect rect = {};
        HGrTexture t = GrTextureSheetAlloc(sh, {v.width, v.height}, &rect);
        if (t == HGrTexture::None) continue;
        // Pixels become sheet fractions: 64 to 128 gives 0.25 to 0.5. The divisor assumes square
        // sheets of kSheetSide.
        v.uv[0] = float(rect.left) / kSheetSide;
        v.uv[1] = float(rect.top) / kSheetSide;
        v.uv[2] = float(rect.right) / kSheetSide;
        v.uv[3] = float(rect.bottom) / kSheetSide;
        v.texture = t;
        v.resident = 1;
        ++s.resident;
        s.dirty = 1;
        return true;
    }
    return false;
}

// Gives the view's rectangle back by closing its texture. Quads of the record's users are first
// switched to the placeholder, if there is one, so that they do not hold on to the closed
// material; a user showing another view gets its picture back at a later update. Callers run
// SortSheets afterwards.
void FreeView(Record& r, View& v) {
    State& s = S();
    for (const auto& u : s.users)
        if (u->live && u->record == r.own && u->quad != HGrModel::None && u->current != s.placeholder &&
            s.placeholder != HGrMaterial::None) {
            GrModelSetMaterial(u->quad, s.placeholder);
            u->current = s.placeholder;
        }
    if (v.material != HGrMaterial::None) GrMaterialClose(v.material);
    if (v.texture != HGrTexture::None) GrTextureClose(v.texture);
    v.material = HGrMaterial::None;
    v.texture = HGrTexture::None;
    if (v.resident && s.resident) --s.resident;
    v.resident = 0;
    v.usersThisClock = 0;
}

// Renders the record's model into the view's sheet rectangle and makes the view's material.
void Capture(Record& r, View& v) {
    if (v.texture == HGrTexture::None) return;
    HModel temp = ModelCreate(r.animation->name.c_str(), r.position, 0x36 | r.variant, nullptr);
    if (temp == HModel::None) return;
    ModelSetPositionUp(temp, r.position, r.forward, {0, 0, -1});
    ModelPlaySequence(temp, 0x8985FC36u, 2);
    GrTransPush(GrStackProjection);
    GrTransPush(GrStackView);
    GrTransLoadIdentity(GrStackProjection);
    GrTransPerspective(GrStackProjection, Rect{r.frame[0], r.frame[1], r.frame[2], r.frame[3]}, r.depth);
    GrTransLoadIdentity(GrStackView);
    GrTransLookAt(GrStackView, v.camera, {r.position.x, r.position.y, r.position.z - 76}, {0, 0, -1});
    Array<HGrModel> list;
    list.SetStep(64);
    ModelRender(temp, &list, 0, 0);
    if (list.Count()) {
        GrModelCaptureTransformsList(list.Count(), list.Data());
        GrDeviceSetRenderTarget(HGrDevice::None, v.texture, 1);
        // Haze is switched off while the picture is drawn and popped afterwards; the debug mode is
        // likewise set aside and restored, unless it is 1.
        GrDevicePushHaze(HGrDevice::None);
        const Color32 black = 0;
        GrDeviceSetHaze(HGrDevice::None, &black, 0, 0);
        GrDeviceSetHazeHeight(HGrDevice::None, 0, 0);
        const uint32_t debug = GrDeviceGetDebugMode(HGrDevice::None);
        if (debug != 1) GrDeviceSetDebugMode(HGrDevice::None, 0);
        // The viewport confines the drawing to the view's own rectangle, since other views can
        // share the sheet.
        const Rect viewport = {v.uv[0], v.uv[1], v.uv[2], v.uv[3]};
        GrDeviceSetViewport(HGrDevice::None, &viewport);
        const Color32 clear = 0;
        GrDeviceClear(HGrDevice::None, 3, &clear);
        if (Caps() & kCapsPixelShaders) {
            // Two passes with pixel shaders: a plain one, skipped for geometry without texture
            // groups, then one with effect 2 added to the model. Both draw the same list.
            if (!r.noGroups) {
                GrDeviceDrawModels(HGrDevice::None, list.Count(), list.Data(), 0);
                GrDeviceEndScene(HGrDevice::None);
            }
            ModelAddEffect(temp, 2);
            GrDeviceDrawModels(HGrDevice::None, list.Count(), list.Data(), 0);
            GrDeviceEndScene(HGrDevice::None);
        } else {
            GrDeviceDrawModels(HGrDevice::None, list.Count(), list.Data(), 0);
            GrDeviceEndScene(HGrDevice::None);
        }
        GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
        const Rect whole = {0, 0, 1, 1};
        GrDeviceSetViewport(HGrDevice::None, &whole);
        GrDevicePopHaze(HGrDevice::None);
        if (debug != 1) GrDeviceSetDebugMode(HGrDevice::None, debug);
    } else {
        LogPrintfA(LogProblem, "MdlImpostor: a capture drew nothing");
    }
    GrTransPop(GrStackView, 1);
    GrTransPop(GrStackProjection, 1);
    HandleClose(reinterpret_cast<HandleRecord*>(temp));
    if (v.material != HGrMaterial::None) GrMaterialClose(v.material);
    // The picture's material: the compiled-in impostor body (hazed, premultiplied by its alpha);
    // a plain textured material where the renderer refuses it.
    uint32_t size = 0;
    const uint8_t* body = ModelBodyData(kModelBodyImpostor, &size);
    const uint32_t values[1] = {0};
    v.material = GrMaterialCreateFromData(size, body, 1, &v.texture, 1, values, 0x40);
    if (v.material == HGrMaterial::None) {
        const uint32_t op = 0, flags = 0x12;
        v.material = GrMaterialCreate(1, &v.texture, &op, &flags, nullptr, nullptr, 0x40, 0);
    }
}

void ReleaseRecord(uint32_t index) {
    State& s = S();
    if (!index || index >= s.records.size()) return;
    Record& r = *s.records[index];
    if (!r.users) return;
    if (--r.users) return;
    // With the last user gone, the views give up their rectangles before the slot is put up for
    // reuse; FindOrCreateRecord overwrites the slot without closing handles.
    for (View& v : r.views)
        if (v.resident) FreeView(r, v);
    SortSheets();
    auto range = s.hash.equal_range(r.hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == index) {
            s.hash.erase(it);
            break;
        }
    s.freeRecords.push_back(index);
}

// Moves sheet space to the views with more users at this clock. Entries are sorted by score; with
// R views resident, the first R - 1 are given a rectangle while those from R on may lose theirs.
// With R = 3 and scores 9, 7, 5, 4, 0, the last entry is freed, then entry 0 or 1, if not
// resident, takes space from entry 3.
void Rebalance(uint32_t clock) {
    State& s = S();
    struct Entry {
        uint32_t score, record, view;
    };
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < s.records.size(); ++i) {
        const Record& r = *s.records[i];
        for (uint32_t k = 0; k < kViews; ++k) {
            const View& v = r.views[k];
            entries.push_back({v.lastClock == clock && r.users ? v.usersThisClock : 0, i, k});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.score > b.score; });
    const int64_t R = s.resident;
    int64_t c = int64_t(entries.size()) - 1;
    for (; c > R - 1 && entries[size_t(c)].score == 0; --c) {
        Record& r = *s.records[entries[size_t(c)].record];
        View& v = r.views[entries[size_t(c)].view];
        if (v.resident) FreeView(r, v);
    }
    SortSheets();
    if (c == R - 1 || R <= 1) return;
    for (int64_t j = 0; j <= R - 2; ++j) {
        const Entry& e = entries[size_t(j)];
        Record& rj = *s.records[e.record];
        View& vj = rj.views[e.view];
        if (e.record == 0 || vj.resident) continue;
        bool placed = false;
        // Evicts from the bottom until the view fits. One eviction may not do, since rectangles
        // differ in size; c carries over between turns of the outer loop, so the search does not
        // start again from the end.
        while (c > R - 1) {
            Record& rc = *s.records[entries[size_t(c)].record];
            View& vc = rc.views[entries[size_t(c)].view];
            if (vc.resident) {
                FreeView(rc, vc);
                SortSheets();
                if (PlaceView(vj)) {
                    placed = true;
                    break;
                }
            }
            --c;
        }
        if (!placed) return;
        Capture(rj, vj);
        SortSheets();
    }
}

// Closes the graphics objects but keeps users and records, so their numbers stay valid. Quads are
// built again on demand, while pictures need sheets, which enabled = 0 rules out until
// CreateSheets runs.
void ReleaseAll() {
    State& s = S();
    for (const auto& r : s.records)
        for (View& v : r->views) {
            if (v.material != HGrMaterial::None) GrMaterialClose(v.material);
            if (v.texture != HGrTexture::None) GrTextureClose(v.texture);
            v.material = HGrMaterial::None;
            v.texture = HGrTexture::None;
            v.resident = 0;
        }
    for (const auto& u : s.users) {
        if (u->quad != HGrModel::None) GrModelClose(u->quad);
        u->quad = HGrModel::None;
        u->current = HGrMaterial::None;
    }
    for (HGrTextureSheet sh : s.withSpace) GrTextureSheetClose(sh);
    for (HGrTextureSheet sh : s.full) GrTextureSheetClose(sh);
    s.withSpace.clear();
    s.full.clear();
    s.resident = 0;
    s.enabled = 0;
    if (s.placeholder != HGrMaterial::None) GrMaterialClose(s.placeholder);
    s.placeholder = HGrMaterial::None;
}

void DeviceChange() {
    State& s = S();
    if (!(Caps() & kCapsAlphaTarget)) {
        ReleaseAll();
        return;
    }
    if (s.withSpace.empty() && s.full.empty() && s.enabled) CreateSheets(kSheets, kSheetSide, kSheetSide);
    for (const auto& r : s.records)
        for (View& v : r->views)
            if (v.resident) {
                if (v.material != HGrMaterial::None) GrMaterialClose(v.material);
                v.material = HGrMaterial::None;
                Capture(*r, v);
            }
}

// Null for 0, out-of-range and released numbers, which turns calls with them into no-ops. A number
// that was reused names the new user.
User* UserOf(uint32_t index) {
    State& s = S();
    return index && index < s.users.size() && s.users[index]->live ? s.users[index].get() : nullptr;
}

uint32_t IndexOf(void* impostor) {
    return uint32_t(reinterpret_cast<uintptr_t>(impostor));
}

} // namespace

// Picks the sector of the direction (a, b) by the signs and by which part is larger; length does
// not matter. (0.9, 0.3) gives 3, equal parts count as not wide, and (0, 0) gives 5.
uint32_t ModelImpostorViewIndex(float a, float b) {
    const bool wide = std::fabs(a) > std::fabs(b);
    if (b > 0) return a >= 0 ? (wide ? 3 : 2) : (wide ? 0 : 1);
    return a >= 0 ? (wide ? 4 : 5) : (wide ? 7 : 6);
}

// 32 by 32 up to radius 45 and height 90, else 64, with one side halved for flat or thin shapes:
// radius 50 and height 20 give 64 by 32, since 40 < 50; radius 20 and height 100 give 32 by 64,
// since 80 < 100.
void ModelImpostorViewSize(float radius, float height, uint32_t* width, uint32_t* height_) {
    *width = *height_ = 32;
    if (radius > 45 || height > 90) {
        *width = *height_ = 64;
        if (2 * height < radius)
            *height_ = 32;
        else if (4 * radius < height)
            *width = 32;
    }
}

void ModelImpostorsInitialize() {
    CreateSheets(kSheets, kSheetSide, kSheetSide);
}

void ModelImpostorsShutdown() {
    ReleaseAll();
}

uint32_t ModelImpostorCreateUser(ModelGeometry* geometry, ModelAnimation* animation, const Vector3& position,
                                 float fx, float fy, float, const Vector3& up, uint32_t viewCount, uint32_t variant) {
    State& s = S();
    uint32_t index;
    if (!s.freeUsers.empty()) {
        index = s.freeUsers.back();
        s.freeUsers.pop_back();
        *s.users[index] = User();
    } else {
        index = uint32_t(s.users.size());
        s.users.emplace_back(new User);
    }
    User* u = s.users[index].get();
    u->live = true;
    u->own = index;
    u->viewCount = viewCount;
    u->position = position;
    Roll(u, up, Horizontal(fx, fy));
    u->record = FindOrCreateRecord(geometry, animation, position, fx, fy, variant, viewCount);
    BuildQuad(u);
    return index;
}

uint32_t ModelImpostorReleaseUser(uint32_t index) {
    User* u = UserOf(index);
    if (!u) return 0;
    ReleaseRecord(u->record);
    u->record = 0;
    if (u->quad != HGrModel::None) GrModelClose(u->quad);
    u->quad = HGrModel::None;
    u->current = HGrMaterial::None;
    u->live = false;
    S().freeUsers.push_back(index);
    return 1;
}

void ModelImpostorMoveUser(uint32_t index, const Vector3& position, float fx, float fy, float, const Vector3& up) {
    User* u = UserOf(index);
    if (!u || !u->record) return;
    u->position = position;
    Vector3 f = Horizontal(fx, fy);
    if (f.x == 0 && f.y == 0) f = {0, 1, 0};
    Record& r = *S().records[u->record];
    if (ModelImpostorViewIndex(f.x, f.y) == r.directionClass) return;
    // Copied out before the release: the slot can be freed there and handed out again by
    // FindOrCreateRecord, which would overwrite what r refers to.
    ModelGeometry* g = r.geometry;
    ModelAnimation* a = r.animation;
    const uint32_t variant = r.variant;
    ReleaseRecord(u->record);
    u->record = FindOrCreateRecord(g, a, position, fx, fy, variant, u->viewCount);
    Roll(u, up, Horizontal(fx, fy));
    // The quad's size follows the new record.
    if (u->quad != HGrModel::None) GrModelClose(u->quad);
    u->quad = HGrModel::None;
}

uint32_t ModelImpostorRecordOf(uint32_t index) {
    User* u = UserOf(index);
    return u ? u->record : 0;
}

uint32_t ModelImpostorLiveRecords() {
    uint32_t n = 0;
    for (const auto& r : S().records) n += r->users ? 1 : 0;
    return n;
}

uint32_t ModelImpostorResidentCount() {
    return S().resident;
}

// ---- The instance's calls ----------------------------------------------------------------------

void* ModelImpostorCreate(ModelInstance* m, uint32_t viewCount, uint32_t flags) {
    // The number travels as a pointer and must not be dereferenced. Flag 0x40 becomes the variant,
    // so it separates records and reaches the capture model's create flags.
    const uint32_t index = ModelImpostorCreateUser(m->geometry, m->animation, m->position, m->forward.x, m->forward.y,
                                                   m->forward.z, m->up, viewCount, flags & 0x40);
    return reinterpret_cast<void*>(uintptr_t(index));
}

void ModelImpostorMove(ModelInstance* m) {
    ModelImpostorMoveUser(IndexOf(m->impostor), m->position, m->forward.x, m->forward.y, m->forward.z, m->up);
}

void ModelImpostorRelease(void* impostor) {
    ModelImpostorReleaseUser(IndexOf(impostor));
}

uint32_t ModelImpostorsEnabled() {
    return S().enabled;
}

void ModelImpostorsAdvance(uint32_t clock) {
    State& s = S();
    const uint32_t change = GrDeviceExists() ? GrDeviceGetResetCount(HGrDevice::None) : 0;
    if (change != s.lastChange) {
        s.lastChange = change;
        DeviceChange();
    }
    // The interval step runs at most once in 50000 clock units, and its work is skipped while
    // dirty is 0.
    if (clock > s.lastInterval + 50000) {
        s.lastInterval = clock;
        if (!s.dirty) return;
        SortSheets();
        bool room = false;
        // 32 by 32 is the smallest view size; while a sheet can take one, there is no need to move
        // views.
        for (HGrTextureSheet sh : s.withSpace) room = room || GrTextureSheetCanFit(sh, {32, 32});
        if (!room) Rebalance(clock);
        // Cleared last, because PlaceView inside Rebalance sets it again.
        s.dirty = 0;
    }
}

// Steps the fade, counts the use and readies the quad for one user; returns 1 when the quad
// carries the picture for this camera direction. The view is chosen first because the fade depends
// on whether it has a picture or room for one, and a rectangle is taken only past the early
// returns.
uint32_t ModelImpostorUpdate(void* impostor, const Vector3& camera, float distance2, uint32_t clock,
                             uint32_t renderFlags, uint32_t* counted) {
    User* u = UserOf(IndexOf(impostor));
    if (!u || !u->record) return 0;
    State& s = S();
    Record& r = *s.records[u->record];
    const float dx = u->position.x - camera.x, dy = u->position.y - camera.y, dz = u->position.z - camera.z;
    const float dist2 = dx * dx + dy * dy + dz * dz;
    float a = dx, b = dy, n = dx * dx + dy * dy;
    if (n > 0) {
        // Replaces n by about 1 / sqrt(n). The view choice depends on signs and relative size, so
        // an approximation is enough.
        MathFastInvSqrt(&n);
        a *= n;
        b *= n;
    }
    View& v = r.views[ModelImpostorViewIndex(a, b)];
    const bool canPlace = s.enabled && CanPlace(v);
    // Distance alone is not enough: without a picture or room for one, the user counts as near and
    // fades back to the model.
    const bool far = dist2 >= distance2 && (canPlace || v.resident);
    // The first update jumps to the end of the fade that suits the distance instead of fading in.
    if (u->fade == -1) {
        u->lastClock = clock;
        u->fade = far ? kModelImpostorFadeFull : 0;
    }
    if (!(renderFlags & 0x2)) {
        // Signed and 64 bits wide, so a clock that steps back does not wrap. The fade moves by one
        // per clock unit, 30000 units adding or taking 30000, and is clamped to its range.
        const int64_t step = int64_t(clock) - int64_t(u->lastClock);
        const int64_t f = int64_t(u->fade) + (far ? step : -step);
        u->fade = int32_t(std::clamp<int64_t>(f, 0, kModelImpostorFadeFull));
        u->lastClock = clock;
    }
    if ((renderFlags & 0x1) && dist2 < distance2) return 0;
    if (!(renderFlags & 0x2) && (far || u->fade != 0)) {
        if (v.lastClock != clock) {
            v.lastClock = clock;
            v.usersThisClock = 0;
        }
        ++v.usersThisClock;
    }
    *counted = 1;
    if (!v.resident && !canPlace) return 0;
    if (u->quad == HGrModel::None) BuildQuad(u);
    if (u->quad == HGrModel::None) return 0;
    if (!v.resident && PlaceView(v)) Capture(r, v);
    if (!v.resident || v.material == HGrMaterial::None) return 0;
    if (v.material == u->current) return 1;
    GrModelSetPartMaterial(u->quad, 0, v.material);
    u->current = v.material;
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    // The quad's 0 to 1 coordinates are mapped into the rectangle, v flipped, with an inset of
    // 0.006, about 1.5 texels of 256, that keeps neighbouring pictures out. A u range of 0 to 0.25
    // becomes 0.006 to 0.244.
    GrTransTranslate(GrStackTexture, {v.uv[0] + 0.006f, 1 - (v.uv[1] + 0.006f), 0});
    const float scale[3] = {v.uv[2] - v.uv[0] - 0.012f, -(v.uv[3] - v.uv[1] - 0.012f), 1};
    GrTransScale3(GrStackTexture, scale);
    GrModelSetTextureTransform(u->quad, 0);
    GrTransPop(GrStackTexture, 1);
    return 1;
}

int32_t ModelImpostorGetFade(void* impostor) {
    User* u = UserOf(IndexOf(impostor));
    return u ? u->fade : 0;
}

HGrModel ModelImpostorGetModel(void* impostor) {
    User* u = UserOf(IndexOf(impostor));
    return u ? u->quad : HGrModel::None;
}

void ModelImpostorPlace(void* impostor, float rows[3][4], const float direction[2], float scale) {
    User* u = UserOf(IndexOf(impostor));
    if (!u) return;
    GrTransLoadIdentity(GrStackObject);
    // The translation is written into the caller's rows for the multiply and zeroed afterwards, so
    // rows come back without one.
    rows[0][3] = u->position.x;
    rows[1][3] = u->position.y;
    rows[2][3] = u->position.z;
    GrTransMultiply(GrStackObject, rows);
    rows[0][3] = rows[1][3] = rows[2][3] = 0;
    float a[4];
    std::memcpy(a, u->rollA, sizeof a);
    if (direction[1] > 0) a[1] = -a[1];
    float roll[3][4];
    // The blend weight is direction[1] squared, so its sign is lost there; negating the y part of
    // a above carries it.
    ModelBlendRotationMatrix(u->rollB, a, direction[1] * direction[1], roll);
    GrTransMultiply(GrStackObject, roll);
    if (scale != 1.0f) GrTransScale(GrStackObject, scale);
    if (u->quad == HGrModel::None) BuildQuad(u);
    if (u->quad != HGrModel::None) GrModelSetTransform(u->quad, 0);
}

// Splits the requested opacity between picture and model. At fade 75000 a request of 255 gives the
// picture 127 and leaves 128 for the model; at 150000 it is 254 and 1.
uint32_t ModelImpostorFade(void* impostor, uint8_t* opacity, float requested) {
    User* u = UserOf(IndexOf(impostor));
    if (!u) {
        *opacity = uint8_t(requested);
        return 0;
    }
    // The product is kept at double precision before the truncation: in single precision
    // 255 x 150000 x the constant rounds up to 255, and a fully shown picture must stay at 254.
    const uint8_t a = uint8_t(int32_t(double(requested) * double(u->fade) * double(6.6666666e-6f)));
    *opacity = uint8_t(int32_t(requested - float(a)));
    // The colour is sent when it changes; without a quad the value is just stored, and BuildQuad
    // resets it so that a later call sends it.
    if (int32_t(a) != u->alpha) {
        u->alpha = a;
        if (u->quad != HGrModel::None) {
            const Color32 c = uint32_t(a) << 24 | 0xFFFFFFu;
            GrModelSetPartColor(u->quad, 0, &c);
        }
    }
    return u->fade > 149999 ? 1 : 0;
}
