// CrAppearanceDoll: see CrAppearanceDoll.h.
#include "Ui/Char/CrAppearanceDoll.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Dn/Dn.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/Char/CharCreate.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/CrDownload.h"
#include "Ui/Char/CrTest.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiPregame.h"

#include <unordered_map>

namespace {

// Keeps the pre-game scene's preview in step with the creation context, holding back items whose
// files are still missing. Context broadcasts reach LookChanged, Evaluate, EvaluateAll or
// FlagsChanged. Evaluate either passes an item to Show or clears the slot and marks it in
// m_waiting, and Frame polls the marked slots before each draw until Show can finish them. File
// states sit in one cache shared by all callers, which the last-frame message empties.
const wchar_t kForm[] = L"CharCreate-Doll";
constexpr uint32_t kEquipSlots = 9;
constexpr uint32_t kSubscribed[] = {kCrMsgLookField, kCrMsgSex,   kCrMsgLookOther, kCrMsgSlotItem,
                                    kCrMsgFlags,     kCrMsgPage,  kFrameMsgPreDraw};

// A record moves from no handle, to an open handle that is not ready, to ready with the handle
// closed again.
struct FileRecord {
    HFile file = HFile::None;
    bool ready = false;
};

std::unordered_map<uint32_t, FileRecord>& Cache() {
    static std::unordered_map<uint32_t, FileRecord> cache;
    return cache;
}

// The first call for an id requests the file, and later calls only poll it. Id 0 stands for no
// file and counts as ready.
bool FileReady(uint32_t id) {
    if (id == 0) return true;
    auto& cache = Cache();
    auto it = cache.find(id);
    if (it == cache.end()) {
        DnRequestFiles(1, &id, kDnRequestUrgent);
        it = cache.emplace(id, FileRecord{}).first;
    }
    FileRecord& r = it->second;
    if (r.ready) return true;
    // If no handle was obtained, the record keeps None and the next call tries to open the file
    // again.
    if (r.file == HFile::None) {
        int error = 0;
        r.file = FileOpenId(FileId(id), kFileAccessRead, &error);
    }
    if (r.file != HFile::None && FileIsReady(r.file)) {
        // The handle serves only to ask whether the file is ready. Once it is, the flag carries
        // the answer and no handle stays open.
        HandleClose(r.file);
        r.file = HFile::None;
        r.ready = true;
    }
    return r.ready;
}

void SendSlot(const CCreateContext* context, uint32_t item, uint32_t slot) {
    if (!context || !context->Scene()) return;
    const UiPregameSlotItem record{item, slot};
    FrameSend(context->Scene(), kUiPreGameSetSlotItem, reinterpret_cast<intptr_t>(&record), 0);
}

} // namespace

// While the character is being selected this returns before touching the cache, so no new file is
// requested.
bool CrItemFilesReady(uint32_t item, bool selecting) {
    if (selecting) return false;
    const ItemCliLook* look = UiNb().ItemCliGetItemInfo ? UiNb().ItemCliGetItemInfo(item) : nullptr;
    // An unknown item has no files to wait for; showing it logs it.
    if (!look) return true;
    Array<uint32_t> files;
    if (look->flags & kCrDollItemComposite) {
        const uint32_t composite = look->model;
        UiNb().CompositeCollectFiles(1, &composite, &files);
    } else {
        files.Add(look->model);
    }
    bool ready = true;
    // FileReady stands left of the && so that it runs for every file. The other way round, the
    // first missing file would keep the rest from being requested.
    for (uint32_t i = 0; i < files.Count(); ++i) ready = FileReady(files[i]) && ready;
    return ready;
}

void CrItemFilesClear() {
    // The records hold plain handles, so open ones are closed before the map drops them.
    for (auto& [id, r] : Cache())
        if (r.file != HFile::None) HandleClose(r.file);
    Cache().clear();
}

uint32_t CrItemFilesCount(uint32_t* ready) {
    uint32_t n = 0;
    for (const auto& [id, r] : Cache()) n += r.ready ? 1 : 0;
    if (ready) *ready = n;
    return uint32_t(Cache().size());
}

void CCreateDoll::OnCreate(intptr_t argument) {
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    m_context = word ? reinterpret_cast<CCreateContext*>(*word) : nullptr;
    const FrameId frame = m_frame;
    FrameCreate(frame, 0, kCrDollChildDownload, &CrDownloadProc, 0, L"Download");
    for (uint32_t code : kSubscribed) FrameSubscribe(frame, code);
    GrTextureSetOperationLimit(0);
    if (m_context) {
        if (m_context->Scene()) FrameSend(m_context->Scene(), kUiPreGameSetLook, intptr_t(m_context->GetLook()), 0);
        // Set before EvaluateAll, because Show reads it to decide on the head item.
        m_showHead = m_context->TestFlags(kCrFlagShowHead) ? 1 : 0;
    }
    EvaluateAll();
    FrameSetForm(frame, kForm);
}

void CCreateDoll::OnDestroy() {
    for (uint32_t code : kSubscribed) FrameUnsubscribe(m_frame, code);
    GrTextureSetOperationLimit(1);
}

void CCreateDoll::OnShow(intptr_t argument) {
    if (m_context && m_context->Scene())
        FrameSend(m_context->Scene(), kUiPreGamePreviewCreated, argument ? 1 : 0, 0);
}

// Asks the parent frame. The reply starts at 0, so a missing parent or an unanswered query counts
// as not selecting.
bool CCreateDoll::Selecting() const {
    uint32_t reply = 0;
    if (const FrameId parent = FrameGetParent(m_frame)) FrameSend(parent, kCrQuerySelecting, 0, reinterpret_cast<intptr_t>(&reply));
    return reply == 1;
}

// A change of sex, profession or variant takes every item off first, then sends the new look, then
// evaluates the items again. In that order the former items are not left on the new body. Other
// look changes send the look word alone.
void CCreateDoll::LookChanged() {
    if (!m_context) return;
    const uint32_t sex = m_context->Sex(), profession = m_context->Profession(), variant = m_context->Variant();
    const bool other = sex != m_sentSex || profession != m_sentProfession || variant != m_sentVariant;
    if (other) {
        m_sentSex = sex;
        m_sentProfession = profession;
        m_sentVariant = variant;
        for (uint32_t e = 0; e < kEquipSlots; ++e) SendSlot(m_context, 0, e);
    }
    if (m_context->Scene()) FrameSend(m_context->Scene(), kUiPreGameSetLook, intptr_t(m_context->GetLook()), 0);
    if (other) EvaluateAll();
}

void CCreateDoll::EvaluateAll() {
    for (uint32_t i = 0; i < kCrDollSlots; ++i) Evaluate(i);
}

// Works on a doll slot and maps it to the equipment slot the scene uses. A busy slot is left as it
// is.
void CCreateDoll::Evaluate(uint32_t dollSlot) {
    if (!m_context || dollSlot >= kCrDollSlots) return;
    const uint32_t equip = CrDollEquipSlot(dollSlot);
    if (equip >= kCrEquipNone || m_context->IsSlotBusy(dollSlot)) return;
    const uint32_t item = m_context->GetSlotItem(dollSlot);
    // The slot is shown empty while its files are missing, and its bit makes Frame try again. Item
    // 0 needs no files and goes straight to Show.
    if (item && !CrItemFilesReady(item, Selecting())) {
        SendSlot(m_context, 0, equip);
        m_waiting |= 1u << equip;
        if (const FrameId panel = FrameGetChild(m_frame, kCrDollChildDownload))
            FrameSend(panel, kCrDownloadMsgWaiting, intptr_t(equip), 0);
        return;
    }
    Show(item, equip);
}

// A hidden or unknown item becomes 0 instead of ending the call, so the scene's slot is still
// cleared and a pending wait is still closed.
void CCreateDoll::Show(uint32_t item, uint32_t equip) {
    if (!m_context || equip >= kEquipSlots) return;
    const uint32_t page = m_context->Page();
    if ((equip == 0 || equip == 1) && page != 4) item = 0;
    if (equip == 4 && !(page == 4 && m_showHead)) item = 0;
    if (item && !UiNb().ItemCliItemExists(item)) {
        LogPrintfA(LogProblem, "Invalid item id %u set on slot %u\n", item, equip);
        item = 0;
    }
    // The panel hears of the end of a wait only if one was open. Equipment slot 4, for example,
    // uses the bit 0x10.
    if (m_waiting & (1u << equip)) {
        m_waiting &= ~(1u << equip);
        if (const FrameId panel = FrameGetChild(m_frame, kCrDollChildDownload))
            FrameSend(panel, kCrDownloadMsgDone, intptr_t(equip), 0);
    }
    SendSlot(m_context, item, equip);
}

// Other flags share this broadcast, so the show-head option is compared with its last value and
// doll slot 0 is evaluated only on a real change.
void CCreateDoll::FlagsChanged() {
    if (!m_context) return;
    const uint32_t showHead = m_context->TestFlags(kCrFlagShowHead) ? 1 : 0;
    if (showHead == m_showHead) return;
    m_showHead = showHead;
    Evaluate(0);
}

void CCreateDoll::Frame(float dt) {
    // During the selection the waiting bits stay set and nothing is polled.
    if (m_context && !Selecting()) {
        for (uint32_t e = 0; e < kEquipSlots; ++e) {
            if (!(m_waiting & (1u << e))) continue;
            const uint32_t dollSlot = CrEquipDollSlot(e);
            // The item is read afresh from the context, since the choice may have changed during
            // the wait. An equipment slot without a doll slot gives item 0, which Show uses to
            // clear the slot and end the wait.
            const uint32_t item = dollSlot < kCrDollSlots ? m_context->GetSlotItem(dollSlot) : 0;
            if (!item || CrItemFilesReady(item, false)) Show(item, e);
        }
    }
    // The time of composites and models advances on every frame, also without a context or during
    // the selection.
    UiNb().CompositeAdvanceTime(dt);
    UiNb().ModelAdvanceTime(dt);
}

intptr_t CrAppearanceDollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    switch (msg->code) {
    case kFrameMsgLastFrame:
        // The last doll went: its files are forgotten.
        CrItemFilesClear();
        return 0;
    case kCrMsgLookField:
    case kCrMsgSex:
    case kCrMsgLookOther:
        if (bound) UiCtlInstanceGetHandler<CCreateDoll>(msg)->LookChanged();
        return 0;
    case kCrMsgSlotItem:
        if (bound) UiCtlInstanceGetHandler<CCreateDoll>(msg)->Evaluate(uint32_t(wparam));
        return 0;
    // What Show lets through depends on the page, so a page change evaluates all slots again.
    case kCrMsgPage:
        if (bound) UiCtlInstanceGetHandler<CCreateDoll>(msg)->EvaluateAll();
        return 0;
    case kCrMsgFlags:
        if (bound) UiCtlInstanceGetHandler<CCreateDoll>(msg)->FlagsChanged();
        return 0;
    case kFrameMsgPreDraw:
        if (bound) UiCtlInstanceGetHandler<CCreateDoll>(msg)->Frame(wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
        return FrameDefaultProc(msg, wparam, lparam);
    default: return UiCtlInstanceProc<CCreateDoll>(msg, wparam, lparam);
    }
}
