// CharCreate: see CharCreate.h.
#include "Ui/Char/CharCreate.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/CrName.h"
#include "Ui/Char/CrState.h"
#include "Ui/Char/CrWizard.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiIcon.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiPregame.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace {

// Runs character creation as a row of pages, then has the new character created, selected and
// handed to the parent for entering the world. The frame owns one creation context and passes it
// to its child frames; page and ready messages make it refresh the page and the Create button.
// Create locks the pages and sends the request, whose answer arrives as a message that leads to
// Created or Refused. Created asks for the selection, and Selected ends the wait. Steps that can
// destroy the frame are followed by a Live test before members are used again.
const char kSource[] = "CharCreate";

constexpr uint32_t kPrefStringCharacterName = 2;
constexpr uint32_t kSelectRequestKind = 17;
constexpr uint32_t kPlayKindCreated = 4;
constexpr uint32_t kChooseMap = 877;
// Counts the terminating zero, so a name holds at most 19 characters.
constexpr uint32_t kNameChars = 20;

// One child of the frame; its row number is also its child id. Bit n of mask shows it on page n,
// so 0x38 (bits 3, 4 and 5) means the appearance, body and name pages.
struct Row {
    const wchar_t* name;
    FrameProc proc; // null: the pages' owners set it
    uint32_t mask;
    int32_t layer;
    bool focus;
};

// The order has to follow the child ids, which index this table. The masks make the buttons take
// turns: Cancel stands on page 0 where the others have Prev, and Create stands on page 5 where the
// others have Next.
const Row kRows[kCrChildRows] = {
    {L"Appearance", nullptr, 0x08, 0, false},
    {L"BodyScale", nullptr, 0x10, 0, false},
    {L"CameraHelp", &CrCameraHelpProc, 0x20, 0, false},
    {L"Chapter", nullptr, 0x01, 0, false},
    {L"Doll", nullptr, 0x38, 0, false},
    {L"ItemColor", nullptr, 0x10, 0, false},
    {L"Name", &CrNameProc, 0x20, 0, true},
    {L"Profession", nullptr, 0x02, 0, false},
    {L"Sex", nullptr, 0x04, 0, true},
    {L"State", &CrStateProc, 0x3F, 0, false},
    {L"StateCancel", &CrWizardBtnProc<27, kCrWizardBack>, 0x01, 2, false},
    {L"StateCreate", &CrWizardBtnProc<447, kCrWizardForward>, 0x20, 2, false},
    {L"StateNext", &CrWizardBtnProc<28, kCrWizardForward>, 0x1F, 2, false},
    {L"StatePrev", &CrWizardBtnProc<27, kCrWizardBack>, 0x3E, 2, false},
    {L"StateTitle", &CrTopBarTextProc, 0x3F, 1, false},
};

struct Page {
    const wchar_t* form;
    TextId title;
};
// Indexed by page number, in the same order as the mask bits of kRows.
const Page kPages[kCrPages] = {
    {L"CharCreate-StateChapterSelection", 362}, {L"CharCreate-StateProfession", 364},
    {L"CharCreate-StateSex", 366},              {L"CharCreate-StateAppearance", 360},
    {L"CharCreate-StateBody", 361},             {L"CharCreate-StateName", 365},
};

// Consulted just for rows whose procedure in kRows is null.
FrameProc s_pageProcs[kCrChildRows] = {};

// The shape in which OnEvent66 reads its argument; field order and sizes must agree with the
// sender's.
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

bool Live(FrameId frame) { return FrameIsValid(frame) && !FrameIsDestroying(frame); }

void Click() { UiSoundPlay(UiFileName(kCrClickSound), false); }

// An empty page for a row whose owner has not set its procedure.
intptr_t EmptyPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}

// Takes the fixed procedure first, then the one set by the page's owner, then the empty page, so
// the result is not null and a row can be created before its owner has registered.
FrameProc ProcOf(uint32_t row) {
    if (kRows[row].proc) return kRows[row].proc;
    return s_pageProcs[row] ? s_pageProcs[row] : &EmptyPageProc;
}

// The length is limited to n before copying, so text without a terminator is not read past n
// characters. Null gives an empty string.
std::wstring Bounded(const wchar_t* s, size_t n) { return s ? std::wstring(s, wcsnlen(s, n)) : std::wstring(); }

} // namespace

// Has to run before the row's child is created, because the procedure is looked up at creation and
// an existing child keeps its own.
void CharCreateSetPageProc(uint32_t row, FrameProc proc) {
    ED_ASSERT(row < kCrChildRows && kRows[row].proc == nullptr, kSource, 100);
    if (row < kCrChildRows) s_pageProcs[row] = proc;
}

FrameProc CharCreateGetPageProc(uint32_t row) { return row < kCrChildRows ? ProcOf(row) : nullptr; }

const wchar_t* CharCreatePageForm(uint32_t page) {
    ED_ASSERT(page < kCrPages, kSource, 101);
    return kPages[page < kCrPages ? page : 0].form;
}

uint32_t CharCreatePageTitle(uint32_t page) {
    ED_ASSERT(page < kCrPages, kSource, 102);
    return kPages[page < kCrPages ? page : 0].title;
}

// names must already be sorted. The new slot goes before the first greater name, so an equal name
// stays ahead of it, and that position is capped at the length of the saved order. With saved 2,
// 1, names A and C, and new name B in slot 2, the position is 1 and the result is 2, 3, 1.
std::vector<uint8_t> CharCreateInsertOrder(const std::vector<uint8_t>& saved, const std::vector<const wchar_t*>& names,
                                           const wchar_t* newName, uint32_t slotIndex) {
    size_t at = names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        if (StrCompareW(names[i], newName) > 0) {
            at = i;
            break;
        }
    }
    std::vector<uint8_t> out = saved;
    // Slots are stored plus one, which keeps slot 0 apart from the zero that ends the saved text.
    out.insert(out.begin() + std::ptrdiff_t(std::min(at, out.size())), uint8_t(slotIndex + 1));
    return out;
}

// ---- The frame ----------------------------------------------------------------------------------

void CCharCreateFrame::OnCreate(intptr_t argument) {
    // The argument points to a word that holds the pointer to the arguments; if either is null,
    // scene and pvp are taken as 0.
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    const auto* args = word ? reinterpret_cast<const CrCreateArgs*>(*word) : nullptr;
    const CrCreateArgs given = args ? *args : CrCreateArgs{0, 0};
    const FrameId frame = m_frame;
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    // The overlay list may already exist through someone else. m_ownsIcons records that it was
    // made here, and OnDestroy destroys it only then.
    if (UiIconOverlayList() == HFrameImageList::None) {
        UiIconOverlayCreate();
        m_ownsIcons = true;
    }
    // Built with placement new in MemAlloc memory, so OnDestroy must call the destructor itself
    // and return the block with MemFree; delete would not match.
    m_context = new (MemAlloc(sizeof(CCreateContext), 0, kSource, __LINE__)) CCreateContext();
    m_context->Init(FrameId(given.scene));
    for (uint32_t code : {kCrMsgPage, kCrMsgReady}) FrameSubscribe(frame, code);
    // Set before the first child is created, so the children find the choice already in the
    // context.
    m_context->SetPvp(given.pvp ? 1 : 0);
    // The doll is created ahead of the pages that show it. OpenPage then finds the child present
    // and merely shows or hides it.
    const FrameId doll = FrameCreate(frame, 0, kCrChildDoll, ProcOf(kCrChildDoll),
                                     reinterpret_cast<intptr_t>(m_context), kRows[kCrChildDoll].name);
    (void)doll;
    if (!Live(frame)) return;
    OpenPage();
    for (uint32_t code : {uint32_t(kFrameMsgUpdate), uint32_t(kUiAttribEntry), uint32_t(kUiCharProfessions),
                          uint32_t(kUiCreationValue), uint32_t(kUiCreationInfo), uint32_t(kUiItemReplacedNew),
                          uint32_t(kUiItemReplacedOld), uint32_t(kUiItemReplacedSame), uint32_t(kUiItemValueF4),
                          uint32_t(kCrQueryCancelled), uint32_t(kCrQuerySelecting)})
        FrameSubscribe(frame, code);
}

void CCharCreateFrame::OnDestroy() {
    const UiNeighbours& nb = UiNb();
    nb.CompositeSetCurrentPlayer(0);
    nb.CompositeCacheClear();
    if (m_ownsIcons) UiIconOverlayDestroy();
    m_ownsIcons = false;
    UiIconCacheClear(&UiIconItemCache());
    UiIconCacheClear(&UiIconPvpUpgradeCache());
    UiIconCacheClear(&UiIconPvpItemCache());
    UiIconCacheClear(&UiIconSkillCache());
    if (m_context) {
        m_context->~CCreateContext();
        MemFree(m_context);
        m_context = nullptr;
    }
}

// Brings the children in line with the context's page. A child is created the first time its page
// comes up and afterwards only shown or hidden, so it keeps its state when the player steps back
// and forth.
void CCharCreateFrame::OpenPage() {
    const FrameId frame = m_frame;
    const uint32_t page = m_context->Page();
    if (page >= kCrPages) return;
    for (uint32_t row = 0; row < kCrChildRows; ++row) {
        const Row& r = kRows[row];
        FrameId child = FrameGetChild(frame, row);
        if (!((r.mask >> page) & 1)) {
            if (child) FrameShow(child, 0);
            continue;
        }
        if (!child) {
            child = FrameCreate(frame, 0, row, ProcOf(row), reinterpret_cast<intptr_t>(m_context), r.name);
            // Creating a child runs other procedures, which may destroy this frame and with it
            // m_context.
            if (!Live(frame)) return;
            if (!child) continue;
            if (r.focus) FramePushProc(child, &CtlDefContainerProc, 0);
            if (r.layer) FrameSetLayer(child, r.layer);
        }
        FrameShow(child, 1);
        // Rows with focus are the sex and name pages, so the other pages leave the focus where it
        // is.
        if (r.focus) FrameSetFocus(child);
        if (row == kCrChildTitle) CrTopBarTextSet(child, kPages[page].title);
        if (!Live(frame)) return;
    }
    FrameSetForm(frame, kPages[page].form);
    // The Create button may have been made in this very pass, so its enabled state has to be
    // worked out now.
    ReadyChanged();
}

// Create needs both unlocked pages and a ready context. Before the last page has been opened the
// button does not exist and nothing happens.
void CCharCreateFrame::ReadyChanged() {
    if (const FrameId create = FrameGetChild(m_frame, kCrChildCreate))
        FrameEnable(create, m_pagesEnabled && m_context->IsReady() ? 1 : 0);
}

void CCharCreateFrame::EnablePages(bool on) {
    m_pagesEnabled = on;
    for (uint32_t row = 0; row < kCrChildRows; ++row) {
        // Create also depends on the context being ready, so it is left to ReadyChanged, which
        // reads the flag stored above.
        if (row == kCrChildCreate) continue;
        if (const FrameId child = FrameGetChild(m_frame, row)) FrameEnable(child, on ? 1 : 0);
    }
    ReadyChanged();
}

void CCharCreateFrame::OnPreRender(intptr_t) {
    if (m_context) m_context->Update();
}

void CCharCreateFrame::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n || !m_context) return;
    const FrameId frame = m_frame;
    const uint32_t page = m_context->Page();
    // Buttons and pages report with code 6; the boxes also use 7. A page change only sets the page
    // in the context, and OpenPage follows on the page message.
    switch (n->childId) {
    case kCrChildChapter:
    case kCrChildProfession:
    case kCrChildSex:
    // Choosing a chapter, profession or sex moves on just as the Next button does.
    case kCrChildNext:
        if (n->code != 6) return;
        Click();
        if (page < kCrPages - 1) m_context->SetPage(page + 1);
        return;
    case kCrChildPrev:
        if (n->code != 6) return;
        Click();
        if (page > 0 && page < kCrPages) m_context->SetPage(page - 1);
        return;
    case kCrChildCancel:
        if (n->code != 6) return;
        Click();
        // Set before the notice, so that a parent asking kCrQueryCancelled while handling it
        // already reads 1.
        m_flags |= kCrFrameCancelled;
        FrameNotify(frame, 7, 0, 0);
        return;
    case kCrChildCreate:
        if (n->code != 6) return;
        // Clearing the buffer and forcing the last character to zero keep the name terminated
        // whatever the name page writes.
        std::memset(m_record.name, 0, sizeof m_record.name);
        if (const FrameId name = FrameGetChild(frame, kCrChildName))
            FrameSend(name, kCrNameGetName, kNameChars, reinterpret_cast<intptr_t>(m_record.name));
        m_record.name[kNameChars - 1] = 0;
        Create();
        return;
    case kCrChildNameError:
        // Code 7 repeats the request with the name still held in m_record; code 6 unlocks the
        // pages so the name can be changed.
        if (n->code == 7) Create();
        else if (n->code == 6) EnablePages(true);
        return;
    case kCrChildEntryError:
        // Both answers leave creation, with the same notice as a selection result of 1.
        if (n->code == 6 || n->code == 7) FrameNotify(frame, 6, 0, 0);
        return;
    case kCrChildWait:
        // The player gave up waiting for the selection: its answer (cancelled) leaves creation.
        if (n->code == 7 && (m_flags & kCrFrameSelecting)) UiChCallCancelRequests(kSelectRequestKind);
        return;
    default: return;
    }
}

// Places the new character's slot in the saved order by its name: reads the saved bytes, sorts the
// existing characters by name, inserts the slot and writes the order back as text.
void CCharCreateFrame::StoreOrder() {
    const FrameId scene = m_context->Scene();
    uint32_t slot = 0xFFFFFFFFu;
    if (scene) FrameSend(scene, kUiPreGameCreatingSlot, 0, reinterpret_cast<intptr_t>(&slot));
    // The slot starts as 0xFFFFFFFF, so a missing scene or an unanswered message ends here. Slot
    // 0xFE is the highest that still fits one byte after adding one.
    if (slot >= 0xFF) {
        LogPrintfA(LogProblem, "CharCreate: no slot chosen for the new character; the saved order is kept\n");
        return;
    }
    uint8_t bytes[2 * kPrStringBufferChars];
    const uint32_t length = UiChSlotOrderRead(UiChCallSlotOrder(), bytes, sizeof bytes - 1);
    std::vector<UiChRow> rows = UiChListCharacters();
    UiChSortByName(rows);
    std::vector<const wchar_t*> names;
    // Only pointers are collected, so rows must stay unchanged until the order has been built.
    for (const UiChRow& row : rows) names.push_back(row.summary.name);
    const std::vector<uint8_t> order =
        CharCreateInsertOrder(std::vector<uint8_t>(bytes, bytes + length), names, m_record.name, slot);
    // Bytes into UTF-16 units, zero-terminated.
    std::vector<uint8_t> padded = order;
    // Adds a two-byte terminator and, for an odd length, one byte to fill the last unit: 3 bytes
    // and 4 bytes both grow to 6, which makes three units with the last one zero.
    padded.resize(order.size() + ((order.size() & 1) ? 3 : 2), 0);
    std::vector<wchar_t> text(padded.size() / 2, 0);
    // The first byte of a pair is the low one: bytes 3 and 1 become 0x0103.
    for (size_t i = 0; i < text.size(); ++i) text[i] = wchar_t(padded[2 * i] | (padded[2 * i + 1] << 8));
    UiChCallSetSlotOrder(text.data());
}

// Expects the name in m_record. After a successful send the pages stay locked until Created or
// Refused takes over; if nothing was sent they are unlocked here and the lost-connection box
// appears.
void CCharCreateFrame::Create() {
    const FrameId frame = m_frame;
    Click();
    const uint32_t look = m_context->GetLook();
    EnablePages(false);
    StoreOrder();
    const uint32_t words[2] = {look, 0};
    if (UiNb().MissionCliSendCreationName(m_record.name, words)) return;
    LogPrintfA(LogProblem, "CharCreate: the create request was not sent (no game connection)\n");
    EnablePages(true);
    if (!Live(frame)) return;
    // The box has a fixed child id, so an earlier one is removed before the new one is made.
    if (const FrameId old = FrameGetChild(frame, kCrChildNameError)) FrameDestroy(old);
    UiErrorDialogForCode(frame, kCrChildNameError, kCrLostConnectionCode);
}

void CCharCreateFrame::Created(const void* record) {
    const auto* info = static_cast<const MsCliCreationInfo*>(record);
    if (!info) return;
    // The length is checked before the copy into the fixed data array, and a length without data
    // is turned away too.
    if (info->length > kCrDataMax || (info->length && !info->data)) {
        LogPrintfA(LogProblem, "CharCreate: a created character with %u bytes of data is ignored\n", info->length);
        // The answer cannot be used: shown as a refusal without a code of the server's (the error
        // box's default text), the pages usable again.
        const uint32_t none[1] = {kCrNoServerCode};
        Refused(none);
        return;
    }
    const FrameId frame = m_frame;
    // Filled as a local and copied to m_record only after the broadcast, which may destroy the
    // frame. A refused answer thus leaves the typed name there for another try.
    CrCreatedRecord r{};
    std::memcpy(r.key, info->id, sizeof r.key);
    const std::wstring name = Bounded(info->name, kNameChars - 1);
    // Copies no terminator; the zeroed record supplies it, as at most 19 characters are taken.
    std::memcpy(r.name, name.c_str(), name.size() * sizeof(wchar_t));
    r.value = info->value;
    r.length = info->length;
    if (info->length) std::memcpy(r.data, info->data, info->length);
    PrSetString(kPrefStringCharacterName, r.name);
    EnablePages(false);
    m_context->Suspend();
    if (!FrameGetChild(frame, kCrChildWait)) DlgNetCancelCreate(frame, kCrChildWait);
    const uint32_t session[2] = {0, 0};
    FrameBroadcast(kUiMsgSession, reinterpret_cast<intptr_t>(session), 0);
    if (!Live(frame)) return;
    m_record = r;
    // Subscription and flag come before the select call, because OnEvent66 drops the selection
    // event while the flag is clear.
    FrameSubscribe(frame, kFrameMsgUiNotice);
    m_flags |= kCrFrameSelecting;
    // The account server learns of the new character before it is made current, so that the
    // selection finds it and the account's list holds it from now on.
    UiChCallCreate(m_record.name, reinterpret_cast<const uint8_t*>(m_record.key), m_record.length, m_record.data);
    UiChCallSelect(m_record.name);
}

// Unlocks the pages and shows the error box with the name read back from the name page. A null
// record counts as code 0, and without a name page the name stays empty.
void CCharCreateFrame::Refused(const uint32_t* record) {
    const uint32_t code = record ? record[0] : 0;
    const FrameId frame = m_frame;
    EnablePages(true);
    wchar_t name[kNameChars] = {};
    if (const FrameId page = FrameGetChild(frame, kCrChildName))
        FrameSend(page, kCrNameGetName, kNameChars, reinterpret_cast<intptr_t>(name));
    name[kNameChars - 1] = 0;
    if (!Live(frame)) return;
    if (const FrameId old = FrameGetChild(frame, kCrChildNameError)) FrameDestroy(old);
    UiErrorBoxCreate(frame, kCrChildNameError, code, name);
}

void CCharCreateFrame::OnEvent66(intptr_t argument) {
    const auto* ev = reinterpret_cast<const PostedEvent*>(argument);
    // An answer that comes when no selection is pending is dropped.
    if (!ev || ev->code != kGcEventCharacterSelected || !(m_flags & kCrFrameSelecting)) return;
    Selected(ev->size, ev->data);
}

void CCharCreateFrame::Selected(uint32_t size, const void* data) {
    const FrameId frame = m_frame;
    // Waiting ends before the result is looked at, so a second answer finds the flag clear and has
    // no effect.
    m_flags &= ~kCrFrameSelecting;
    FrameUnsubscribe(frame, kFrameMsgUiNotice);
    if (const FrameId wait = FrameGetChild(frame, kCrChildWait)) FrameDestroy(wait);
    // An answer too short to hold a result keeps -1 and so ends in the error box, like other
    // values than 0 and 1.
    int32_t result = -1;
    if (data && size >= 4) std::memcpy(&result, data, 4);
    else LogPrintfA(LogProblem, "CharCreate: selection answer of %u bytes\n", size);
    if (result == 0) {
        // Lives on this stack and uses m_record's data, so the parent has to read it while
        // handling the notice.
        UiEnterWorld enter{kChooseMap, {m_record.key[0], m_record.key[1], m_record.key[2], m_record.key[3]},
                           kPlayKindCreated, m_record.length, m_record.data};
        FrameNotify(frame, 8, reinterpret_cast<intptr_t>(&enter), 0);
        return;
    }
    if (result == 1) {
        FrameNotify(frame, 6, 0, 0);
        return;
    }
    UiErrorRecord record;
    MemZero(&record, sizeof record);
    record.type = uint32_t(result);
    // One character less than the array is copied, so the zeroed record keeps its terminator.
    std::wcsncpy(record.name, m_record.name, kUiErrorNameChars - 1);
    // The address starts at byte 60 and is read only from answers of 84 bytes or more; otherwise
    // it stays zero.
    if (data && size >= 84) std::memcpy(&record.address, static_cast<const uint8_t*>(data) + 60, sizeof record.address);
    if (const FrameId old = FrameGetChild(frame, kCrChildEntryError)) FrameDestroy(old);
    const UiErrorEvent event{kGcEventCharacterSelected, &record};
    UiErrorDialogCreate(frame, kCrChildEntryError, &event);
}

// The answer goes through reply, and the return value is 0 either way. Codes other than
// kCrQueryCancelled are answered as the selecting query, so the caller must pass just these two.
intptr_t CCharCreateFrame::Query(uint32_t code, intptr_t reply) const {
    auto* word = reinterpret_cast<uint32_t*>(reply);
    if (!word) return 0;
    if (code == kCrQueryCancelled) *word = (m_flags & kCrFrameCancelled) ? 1 : 0;
    else *word = (m_flags & kCrFrameSelecting) ? 1 : 0;
    return 0;
}

intptr_t CharCreateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Interface messages to a frame with an instance are handled here and end with 0; the rest,
    // including creation and destruction, go to the instance procedure.
    if (msg->code >= kUiMsgBase && msg->instance && *msg->instance) {
        auto* f = UiCtlInstanceGetHandler<CCharCreateFrame>(msg);
        CCreateContext* c = f->m_context;
        // The handlers below use the context without testing it.
        if (!c) return 0;
        switch (msg->code) {
        case kCrMsgPage: f->OpenPage(); return 0;
        case kCrMsgReady: f->ReadyChanged(); return 0;
        case kUiCharProfessions: c->OnProfessions(reinterpret_cast<const uint32_t*>(wparam)); return 0;
        case kUiItemReplacedNew:
            if (wparam) c->OnItemAdded(*reinterpret_cast<const uint32_t*>(wparam));
            return 0;
        case kUiItemReplacedOld:
            if (wparam) c->OnItemRemoved(*reinterpret_cast<const uint32_t*>(wparam));
            return 0;
        case kUiItemReplacedSame:
        case kUiItemValueF4:
            if (wparam) {
                const uint32_t item = *reinterpret_cast<const uint32_t*>(wparam);
                // Removed first and then added, so that the context ends up holding the item.
                c->OnItemRemoved(item);
                c->OnItemAdded(item);
            }
            return 0;
        case kUiCreationInfo: f->Created(reinterpret_cast<const void*>(wparam)); return 0;
        case kUiCreationValue: f->Refused(reinterpret_cast<const uint32_t*>(wparam)); return 0;
        case kCrQueryCancelled:
        case kCrQuerySelecting: return f->Query(msg->code, lparam);
        default: return 0;
        }
    }
    return UiCtlInstanceProc<CCharCreateFrame>(msg, wparam, lparam);
}

// ---- The camera help panel ----------------------------------------------------------------------

intptr_t CrCameraHelpProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Attach builds the panel once, text as child 0 and picture as child 1, and sets the form when
    // both have been created. The message then still goes to the default procedure.
    if (msg->code == kFrameMsgAttach) {
        const FrameId frame = msg->frame;
        if (const FrameId text = FrameCreate(frame, 256, 0, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(438)),
                                             L"TxtHelp")) {
            const Color32 white = 0xFFFFFFFFu;
            FrameSend(text, 74, reinterpret_cast<intptr_t>(&white), 0);
            FrameSend(text, 75, 16, 0);
        }
        HGrTexture texture = GrTextureCreateFromFile(UiFileName(175120), 0);
        const uint32_t op = 7, textureFlags = 18;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &textureFlags, nullptr, nullptr, 0x3E0, 0);
        if (texture != HGrTexture::None) GrTextureClose(texture);
        CtlImgImage image{material, {1, 1}, {0, 0}, {64, 128}};
        if (const FrameId picture = FrameCreate(frame, 0, 1, &CtlImgProc, 0, L"ImgHelp"))
            FrameSend(picture, 72, reinterpret_cast<intptr_t>(&image), 0);
        // Closed only after the picture child has been sent the image that names it.
        if (material != HGrMaterial::None) GrMaterialClose(material);
        FramePushProc(frame, &UiPanelProc, 0);
        FrameSetForm(frame, L"CharCreate-CameraHelp");
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
