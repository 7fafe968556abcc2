// UiTabard: see UiTabard.h.
#include "Ui/UiTabard.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Lets all tabard frames with equal keys share one painted material. A frame builds a key from its
// record and style, trades it for a counted id and keeps only that id. On draw it asks the cache
// for the material, and the first frame to find none paints it and stores it for the others. The
// cache finds entries by key through a hash and by id through an array, and both must list the
// same entries. Materials cross the cache boundary as duplicated handles, so each side closes its
// own.
constexpr const char* kSource = "UiTabard";

// The entry owns its material handle, which is None until the first draw stores one; id is the
// entry's index in the cache's m_ids.
struct Entry {
    TabardKey key;
    HashLink hash;
    uint32_t refs;
    HGrMaterial material;
    uint32_t id;
};

struct KeyTraits {
    using Key = TabardKey;
    // Hashing and comparing cover all 36 bytes, so a key must be zeroed before it is filled; a
    // stray byte in an unused description would make equal tabards look different.
    static uint32_t HashOf(const TabardKey& key) { return HashBytes(&key, sizeof key); }
    static bool Matches(const Entry& e, const TabardKey& key) { return std::memcmp(&e.key, &key, sizeof key) == 0; }
};

class Cache {
public:
    Cache() {
        m_entries.Init(static_cast<uint32_t>(offsetof(Entry, hash)), 8);
        m_entries.SetLimit(1024);
        m_ids.SetStep(64);
        m_free.SetStep(64);
        m_ids.Add(nullptr); // id 0 means none
    }
    // Frees entries that are still referenced; slot 0 and the slots of released ids are null.
    ~Cache() {
        for (uint32_t i = 1; i < m_ids.Count(); ++i)
            if (Entry* e = m_ids[i]) Free(e);
    }
    uint32_t Acquire(const TabardKey& key) {
        Entry* e = m_entries.Find(key);
        if (!e) {
            e = new Entry{};
            e->key = key;
            m_entries.Add(e, KeyTraits::HashOf(key));
            if (!m_free.Empty()) {
                // Released ids come back in reverse order: after releasing 3 and then 5, the next
                // two new keys get 5 and then 3.
                e->id = m_free.Last();
                m_free.RemoveLast();
                m_ids[e->id] = e;
            } else {
                // The new entry's index is its id; as slot 0 is reserved, the first tabard gets 1.
                e->id = m_ids.Add(e) - 1;
            }
            ++m_live;
        }
        ++e->refs;
        return e->id;
    }
    bool Release(uint32_t id) {
        Entry* e = At(id);
        if (!e) return false;
        ED_ASSERT(e->refs > 0, kSource, 110);
        if (--e->refs > 0) return false;
        // The slot is cleared before its id can be handed out again, so a lookup of the released
        // id finds null instead of a deleted entry.
        m_ids[id] = nullptr;
        m_free.Add(id);
        Free(e);
        --m_live;
        return true;
    }
    // Id 0, a released id or one out of range asserts and gives null, which the callers check for.
    Entry* At(uint32_t id) const {
        ED_ASSERT(id < m_ids.Count() && m_ids[id] != nullptr, kSource, 100);
        return id < m_ids.Count() ? m_ids[id] : nullptr;
    }
    uint32_t Live() const { return m_live; }

private:
    void Free(Entry* e) {
        if (e->material != HGrMaterial::None) GrMaterialClose(e->material);
        // The hash link lives inside the entry, so it must be unlinked before the delete.
        m_entries.Remove(e);
        delete e;
    }
    Hash<Entry, KeyTraits> m_entries;
    Array<Entry*> m_ids;
    Array<uint32_t> m_free;
    uint32_t m_live = 0;
};

HGrMaterial Duplicate(HGrMaterial m) {
    return static_cast<HGrMaterial>(
        reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(m)))));
}

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// The painted material of a key: the painter's texture (a blank one without a painter), with
// the overlay texture as a second stage for key flag 4.
HGrMaterial MakeMaterial(const TabardKey& key) {
    const UiNeighbours& nb = UiNb();
    const uint32_t variant = (key.flags & kTabardKeySmall) ? 0 : 1;
    HGrTexture painted = nb.CpsTabardTextureCreate ? nb.CpsTabardTextureCreate(variant) : HGrTexture::None;
    // The painter hooks may be absent. A key flagged blank passes a null description to the
    // painter rather than its zeroed bytes.
    if (painted != HGrTexture::None) {
        if (nb.CpsTabardTexturePaint)
            nb.CpsTabardTexturePaint(painted, variant, (key.flags & kTabardKeyBlank) ? nullptr : key.description,
                                     key.user);
        GrTextureUnpack(painted, 1);
    } else {
        const Color32 clear = 0;
        painted = GrTextureCreateSolid(&clear);
    }
    HGrMaterial material = HGrMaterial::None;
    if (key.flags & kTabardKeyOverlay) {
        wchar_t name[8] = {};
        FileIdToName(kUiTabardOverlay, name);
        HGrTexture overlay = GrTextureCreateFromFile(name, 16);
        const HGrTexture textures[2] = {painted, overlay};
        // One pass of two stages, kept when the device can draw it; else the two textures
        // combined the plain way.
        const uint32_t blend = 7, count = 2, inputs[2] = {3, 3}, stageOps[2] = {0, 13}, stages[2] = {0x800, 0x800};
        material = GrMaterialCreateStaged(1, &blend, &count, 2, inputs, textures, stageOps, stageOps, stages, nullptr,
                                          nullptr, 0x3E0, 0);
        // A staged material the device rejects is closed before the handle is reset, or it would
        // leak. The fallback below also covers a staged creation that failed outright.
        if (material != HGrMaterial::None && !GrDeviceValidateMaterial(HGrDevice::None, material)) {
            GrMaterialClose(material);
            material = HGrMaterial::None;
        }
        if (material == HGrMaterial::None) {
            const uint32_t ops[2] = {7, 13};
            material = GrMaterialCreate(2, textures, ops, stages, nullptr, nullptr, 0x3E0, 0);
        }
        if (overlay != HGrTexture::None) GrTextureClose(overlay);
    } else {
        const uint32_t op = 7, stage = 0x800;
        material = GrMaterialCreate(1, &painted, &op, &stage, nullptr, nullptr, 0x3E0, 0);
    }
    if (painted != HGrTexture::None) GrTextureClose(painted);
    return material;
}

} // namespace

uint32_t UiTabardAcquire(const TabardKey* key) {
    ED_ASSERT(key != nullptr, kSource, 120);
    return key ? TheCache().Acquire(*key) : 0;
}

bool UiTabardRelease(uint32_t id) { return TheCache().Release(id); }

const TabardKey* UiTabardGetKey(uint32_t id) {
    Entry* e = TheCache().At(id);
    return e ? &e->key : nullptr;
}

// The caller must close the handle it gets; the cache keeps its own.
HGrMaterial UiTabardGetMaterial(uint32_t id) {
    Entry* e = TheCache().At(id);
    if (!e || e->material == HGrMaterial::None) return HGrMaterial::None;
    return Duplicate(e->material);
}

void UiTabardSetMaterial(uint32_t id, HGrMaterial material) {
    ED_ASSERT(material != HGrMaterial::None, kSource, 130);
    Entry* e = TheCache().At(id);
    if (!e || material == HGrMaterial::None) return;
    HGrMaterial old = e->material;
    // The new handle is duplicated before the old one is closed, so passing in the material
    // already stored cannot drop its last reference. The caller still owns the handle it passed.
    e->material = Duplicate(material);
    if (old != HGrMaterial::None) GrMaterialClose(old);
}

uint32_t UiTabardLiveCount() { return TheCache().Live(); }

void CTabardFrame::SetTabard(const UiTabardRecord& record) {
    const uint32_t style = FrameGetStyle(m_frame);
    TabardKey key{};
    key.user = record.user;
    if (!record.description) key.flags |= kTabardKeyBlank;
    if (style & kUiTabardStyleOverlay) key.flags |= kTabardKeyOverlay;
    if (style & kUiTabardStyleSmall) key.flags |= kTabardKeySmall;
    if (record.description) std::memcpy(key.description, record.description, kUiTabardDescriptionSize);
    // The new id is acquired before the old one is released. If the key is unchanged, the count
    // goes from 1 to 2 and back to 1 and the painted material survives; the other order would free
    // it and force a repaint.
    const uint32_t id = UiTabardAcquire(&key);
    if (m_id) UiTabardRelease(m_id);
    m_id = id;
    FrameInvalidate(m_frame);
}

void CTabardFrame::ShowOwnGuild() {
    const uint8_t* description = UiNb().GuildCliGetGuildTabard ? UiNb().GuildCliGetGuildTabard(0) : nullptr;
    if (description) SetTabard(UiTabardRecord{0, description});
}

void CTabardFrame::OnCreate(intptr_t argument) {
    if (FrameGetStyle(m_frame) & kUiTabardStyleOwnGuild) {
        FrameSubscribe(m_frame, kUiMsgOwnTabardChanged);
        ShowOwnGuild();
    } else {
        // The argument points to a word that holds the record's address, and either may be null,
        // which leaves the frame without a tabard.
        const auto* word = reinterpret_cast<const intptr_t*>(argument);
        const auto* record = word ? reinterpret_cast<const UiTabardRecord*>(*word) : nullptr;
        if (record) SetTabard(*record);
    }
    FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
}

void CTabardFrame::OnDestroy() {
    if (m_id) UiTabardRelease(m_id);
    m_id = 0;
}

void CTabardFrame::OnSizeQuery(intptr_t argument) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
    if (!q || !q->answer) return;
    // Keeps the tabard twice as high as wide and at most 64 wide. With 200 x 100 available, 64 x
    // 128 is too high, so the answer becomes 50 x 100.
    float w = std::min(q->availableWidth, 64.0f), h = 2.0f * w;
    if (h > q->availableHeight) {
        h = q->availableHeight;
        w = h / 2.0f;
    }
    *q->answer = FrameSize{w, h};
}

void CTabardFrame::OnDraw(intptr_t argument) {
    const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
    if (!d || !m_id || !(d->layerMask & 0x20) || d->clientWidth <= 0 || d->clientHeight <= 0) return;
    HGrMaterial material = UiTabardGetMaterial(m_id);
    if (material == HGrMaterial::None) {
        const TabardKey* key = UiTabardGetKey(m_id);
        if (!key) return;
        // Painting waits until a frame with this key is drawn. The cache takes its own duplicate,
        // so the close at the end of this method fits a fresh material and a cached one alike.
        HGrMaterial made = MakeMaterial(*key);
        if (made == HGrMaterial::None) return;
        UiTabardSetMaterial(m_id, made);
        material = made;
    }
    const float W = d->clientWidth, H = d->clientHeight, aspect = W / H;
    // Fits a centred 1:2 image into the client area. At 100 x 100 the aspect is 1, so sx is 0.5
    // and the image spans x 25 to 75 at full height; at 40 x 160 it spans y 40 to 120 at full
    // width.
    const float sx = aspect > 0.5f ? 0.5f / aspect : 1.0f, sy = aspect > 0.5f ? 1.0f : 2.0f * aspect;
    const float x1 = W / 2.0f * (1.0f - sx), y1 = H / 2.0f * (1.0f - sy);
    HGrModel model = HGrModel::None;
    FrameAddImage(m_frame, FrameRect{x1, y1, x1 + W * sx, y1 + H * sy}, material, FramePoint{0, 0},
                  FramePoint{1, 1}, 5, &model);
    if (model != HGrModel::None) {
        // A quarter turn of the texture coordinates; loading the identity first keeps an earlier
        // transform out of it.
        const float rows[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
        GrTransLoadIdentity(GrStackTexture);
        GrTransMultiply(GrStackTexture, rows);
        GrModelSetTextureTransform(model, 0);
        GrModelClose(model);
    }
    GrMaterialClose(material);
}

intptr_t UiTabardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case 70: {
        ED_ASSERT(msg->instance && *msg->instance, kSource, 200);
        const auto* record = reinterpret_cast<const UiTabardRecord*>(wparam);
        if (msg->instance && *msg->instance && record)
            UiCtlInstanceGetHandler<CTabardFrame>(msg)->SetTabard(*record);
        return 0;
    }
    // Frames subscribe to this in OnCreate only with the own-guild style.
    case kUiMsgOwnTabardChanged:
        if (msg->instance && *msg->instance) UiCtlInstanceGetHandler<CTabardFrame>(msg)->ShowOwnGuild();
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CTabardFrame>(msg, wparam, lparam);
}
