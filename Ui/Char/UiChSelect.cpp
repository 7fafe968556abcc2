// UiChSelect: see UiChSelect.h.
#include "Ui/Char/UiChSelect.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/Char/UiChInfo.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

const char kSource[] = "UiChSelect";
// Applied in OnCreate once the children exist, and again after the title or the info panel is
// created later.
const wchar_t kForm[] = L"UiCharSelect";

// UiChListCharacters lists only characters whose state has this value; the rest are skipped.
constexpr uint32_t kDeletedNone = 0;
constexpr float kFade = 0.25f;
constexpr uint32_t kDialogStyle = 48;
constexpr uint32_t kHeaderOperation = 7;

enum : TextId {
    kTextTitle = 452,
    kTextLogout = 450,
    kTextPlay = 451,
    kTextCreate = 447,
    kTextDelete = 448,
    kTextEditAccount = 449,
    kTextStore = 33141, // the store's own name, as its logo shows it
    kTextRename = 87533,
    kTextSlotCount = 41843,
    kTextSortSaved = 33901,
    kTextSortName = 33903,
    kTextSortKind = 34767,
    kTextSortLabel = 36213,
};

// The online status choices in display order: (text, value).
const uint32_t kStatusItems[4][2] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};

// Layout of the argument of OnEvent66. Answer gets code, size and data; data may be null or short,
// so it is read only after size has been checked.
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

// Tested after notifications and sends, because these can run handlers that destroy the frame. The
// callers then return without touching their members again.
bool Live(FrameId frame) { return FrameIsValid(frame) && !FrameIsDestroying(frame); }

// Compares at most 20 characters, the size of a summary name. m_selected has room for 63, but what
// follows the twentieth character does not count here.
bool SameName(const wchar_t* a, const wchar_t* b) { return std::wcsncmp(a, b, 20) == 0; }

// An empty name marks a slot without a character. UiChListCharacters drops unnamed entries, so
// only rows added by Pad look like this.
bool Empty(const UiChRow& row) { return row.summary.name[0] == 0; }

int CompareNames(const UiChRow& a, const UiChRow& b) { return StrCompareW(a.summary.name, b.summary.name); }

// Only grows the list: 3 characters and 5 slots give 5 rows, while 6 characters and 5 slots stay 6
// rows, so no character is lost when there are fewer slots than characters.
void Pad(std::vector<UiChRow>& rows, uint32_t slots) {
    while (rows.size() < slots) {
        UiChRow row;
        // The whole row is cleared because the zero first character of the name is what Empty
        // tests.
        std::memset(&row, 0, sizeof row);
        row.position = -1;
        rows.push_back(row);
    }
}

// Applies the stored order and writes it back when the stored text differs from the repaired one.
void ApplySaved(std::vector<UiChRow>& rows) {
    // The rows must be sorted by name and padded before this, because the stored text has one byte
    // per character in name order, each giving its display place. With rows Ann and Bob, the bytes
    // 2, 1 put Ann at place 1 and Bob at place 0.
    uint8_t saved[2 * kPrStringBufferChars];
    const uint32_t length = UiChSlotOrderRead(UiChCallSlotOrder(), saved, sizeof saved);
    const bool consistent = UiChSlotOrderApply(rows, saved, length);
    const std::vector<wchar_t> text = UiChSlotOrderText(rows);
    uint8_t repaired[2 * kPrStringBufferChars];
    // The repaired text is decoded in the same way as the stored one, so that two byte lists are
    // compared and nothing behind the end mark counts.
    const uint32_t written = UiChSlotOrderRead(text.data(), repaired, sizeof repaired);
    // The lengths are compared first, so memcmp covers only bytes that both buffers hold. A stored
    // list that is too short, as after a character was added, is consistent in itself but is
    // caught here.
    if (!consistent || written != length || std::memcmp(saved, repaired, length) != 0)
        UiChCallSetSlotOrder(text.data());
}

// The caller owns the returned reference and must release it; Rebuild does so after handing the
// model out.
CCharPreviewModel* PreviewOf(const GcCharacterSummary& s) {
    CCharPreviewModel* model = CCharPreviewModel::Create();
    CCharSummary summary;
    uint32_t error = 0;
    const uint32_t parsed = summary.Parse(s.appearanceLength, s.appearance, &error);
    // The look is set even when parsing failed, so a character with unreadable data still gets a
    // model. Equipment is added only after a clean parse.
    model->SetLook(summary.Look());
    if (parsed && !error) {
        for (uint32_t i = 0; i < summary.EquipmentCount(); ++i) {
            uint32_t component = 0, colour = 0, extra = 0;
            if (summary.GetEquipment(i, &component, &colour, &extra)) model->SetItem(component, colour, extra);
        }
    }
    return model;
}

} // namespace

// ---- The list's order ---------------------------------------------------------------------------

uint32_t UiChSlotOrderRead(const wchar_t* text, uint8_t* out, uint32_t max) {
    // Each unit carries two bytes, the low one first, and the first zero byte ends the list. The
    // units 0x0102, 0x0003 give the bytes 2, 1, 3. A null text gives length 0.
    uint32_t n = 0;
    if (!text) return 0;
    // The preference holds at most a few hundred units; the bound keeps a text without its
    // terminator from being read past.
    for (uint32_t i = 0; i < kPrStringBufferChars && n < max; ++i) {
        const uint16_t unit = uint16_t(text[i]);
        const uint8_t lo = uint8_t(unit & 0xFF), hi = uint8_t(unit >> 8);
        if (!lo) break;
        out[n++] = lo;
        // A zero high byte ends a list of odd length. The test of n keeps the second byte within
        // an output buffer of odd size.
        if (!hi || n >= max) break;
        out[n++] = hi;
    }
    return n;
}

// Turns the bytes into places: saved[k] - 1 is the place of rows[k]. Afterwards the places are a
// permutation of 0 to n - 1, whatever the bytes were. The result is false only when a byte was out
// of range or repeated; a list that is merely short still returns true.
bool UiChSlotOrderApply(std::vector<UiChRow>& rows, const uint8_t* saved, uint32_t length) {
    const uint32_t n = uint32_t(rows.size());
    std::vector<uint8_t> used(n, 0);
    bool consistent = true;
    for (UiChRow& row : rows) row.position = -1;
    const uint32_t count = std::min(length, n);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t b = saved[k];
        // Places are stored from 1 because a zero byte ends the text. With 4 rows and the bytes 3,
        // 3, 9, row 0 gets place 2, the second 3 is refused as a duplicate and the 9 as out of
        // range.
        if (b >= 1 && b - 1 < n && !used[b - 1]) {
            rows[k].position = int32_t(b - 1);
            used[b - 1] = 1;
        } else {
            consistent = false;
        }
    }
    // Rows without a place take the lowest free ones in row order. In the example of 3, 3, 9, rows
    // 1, 2 and 3 get places 0, 1 and 3. Since named rows stand before padded ones, a new character
    // gets a free place ahead of the empty slots.
    uint32_t next = 0;
    for (UiChRow& row : rows) {
        if (row.position >= 0) continue;
        while (next < n && used[next]) ++next;
        if (next >= n) break;
        row.position = int32_t(next);
        used[next] = 1;
    }
    return consistent;
}

// The inverse of UiChSlotOrderRead and UiChSlotOrderApply. The rows must still be in name order,
// with places assigned; after the sort by place in Rebuild the bytes would belong to the wrong
// characters.
std::vector<wchar_t> UiChSlotOrderText(const std::vector<UiChRow>& rows) {
    const size_t n = rows.size();
    // The byte count is made even and leaves a whole zero unit at the end: 3 rows and 4 rows both
    // take 6 bytes, two units of places and the terminator.
    const size_t bytes = n + ((n & 1) ? 3 : 2);
    std::vector<uint8_t> buffer(bytes, 0);
    // Stops at the first empty row, so only characters are stored and the places of empty slots
    // are worked out anew on each reading. A place must be below 255 to fit its byte after adding
    // 1.
    for (size_t k = 0; k < n && !Empty(rows[k]); ++k) buffer[k] = uint8_t(rows[k].position + 1);
    std::vector<wchar_t> text(bytes / 2, 0);
    for (size_t i = 0; i < text.size(); ++i) text[i] = wchar_t(buffer[2 * i] | (buffer[2 * i + 1] << 8));
    return text;
}

// Rebuild and RemoveDeleted call this before Pad, so that the empty rows stand behind the named
// ones, as the order text needs.
void UiChSortByName(std::vector<UiChRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const UiChRow& a, const UiChRow& b) { return CompareNames(a, b) < 0; });
}

void UiChSortByKind(std::vector<UiChRow>& rows) {
    // Decoded once per row: 0 player-versus-player, 1 role-playing, 2 unreadable, 3 empty.
    struct Keyed {
        uint32_t group;
        UiChRow row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (const UiChRow& row : rows) {
        // Empty rows start in the last group, so the slots without a character stay behind all
        // characters after sorting.
        uint32_t group = 3;
        if (!Empty(row)) {
            CCharSummary summary;
            uint32_t error = 0;
            const uint32_t parsed = summary.Parse(row.summary.appearanceLength, row.summary.appearance, &error);
            // Either sign of failure, no parse result or an error code, puts the row in group 2;
            // the Pvp flag is asked only of data that was read.
            group = !parsed || error ? 2u : summary.Pvp() ? 0u : 1u;
        }
        keyed.push_back(Keyed{group, row});
    }
    // Sorts by group first and by name within a group, so a player-versus-player Zoe stands before
    // a role-playing Ann.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.group != b.group) return a.group < b.group;
        return CompareNames(a.row, b.row) < 0;
    });
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].row;
}

// Reads the characters afresh on each call, in the order of the source and with no place assigned.
// Callers sort, pad and place the rows themselves.
std::vector<UiChRow> UiChListCharacters() {
    std::vector<UiChRow> rows;
    rows.reserve(40);
    GcCharacterSummary s;
    bool capped = false;
    // The index bound keeps a list that never ends from looping for ever.
    for (uint32_t i = 0; i < 0x10000; ++i) {
        // Cleared before each call so that no field of the previous character remains in this one.
        std::memset(&s, 0, sizeof s);
        if (!UiChCallCharacterAt(i, &s)) break;
        s.name[19] = 0;
        if (s.state != kDeletedNone || s.name[0] == 0) continue;
        // Further characters are skipped but the loop goes on, and the flag makes it one log line
        // after the loop rather than one for each character.
        if (rows.size() >= kUiChMaxSlots) {
            capped = true;
            continue;
        }
        // Limits the length to the array, because PreviewOf and UiChSortByKind pass it to the
        // parser together with the array.
        if (s.appearanceLength > sizeof s.appearance) s.appearanceLength = sizeof s.appearance;
        UiChRow row;
        row.position = -1;
        row.summary = s;
        rows.push_back(row);
    }
    if (capped) LogPrintfA(LogProblem, "UiChSelect: more than %u characters listed; the rest are not shown\n", kUiChMaxSlots);
    return rows;
}

uint32_t UiChSlotCount() {
    const uint32_t extra = UiChCallFeatureCount(uint16_t(kUiChSlotFeature));
    // Comparing with the difference, rather than adding first, keeps a huge count from wrapping
    // past zero and slipping under the limit.
    if (extra > kUiChMaxSlots - kUiChBaseSlots) {
        LogPrintfA(LogProblem, "UiChSelect: %u extra character slots capped at %u\n", extra, kUiChMaxSlots - kUiChBaseSlots);
        return kUiChMaxSlots;
    }
    return kUiChBaseSlots + extra;
}

// ---- The screen ---------------------------------------------------------------------------------

void CCharSelectFrame::OnCreate(intptr_t argument) {
    (void)argument;
    const FrameId frame = m_frame;
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    CreateChildren();
    // With no selection to keep, the first Rebuild selects the current character if it is listed.
    m_selected[0] = 0;
    Rebuild(UiChCallSortOrder());
    if (!Live(frame)) return;
    FrameFadeAlpha(frame, kFrameFadeStartNow, 0.0f, 1.0f, kFade);
    // With no characters the create button is sent 70, the same message an activated empty slot
    // sends it. m_characters was set by Rebuild, so this has to come after it.
    if (m_characters == 0) {
        if (const FrameId create = FrameGetChild(frame, kUiChSelChildCreate)) FrameSend(create, 70, 0, 0);
        if (!Live(frame)) return;
    }
    FrameSetForm(frame, kForm);
    FrameSubscribe(frame, kUiContentMasksChanged);
    FrameSubscribe(frame, kFrameMsgUiNotice);
}

void CCharSelectFrame::OnDestroy() {
    FrameUnsubscribe(m_frame, kUiContentMasksChanged);
    FrameUnsubscribe(m_frame, kFrameMsgUiNotice);
}

void CCharSelectFrame::CreateChildren() {
    const FrameId frame = m_frame;
    // The encoded text is passed as the creation argument. Play and Create each exist twice with
    // the same text; UpdateButtons shows one pair while a character is selected and the other
    // while none is.
    auto button = [frame](uint32_t id, uint32_t style, TextId text, const wchar_t* name) {
        FrameCreate(frame, style, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    };
    FrameCreate(frame, 0x24000, kUiChSelChildTitle, &UiTitleTextProc, reinterpret_cast<intptr_t>(TextEncode(kTextTitle)),
                L"Title");
    button(kUiChSelChildPlay, 0x620000, kTextPlay, L"Play");
    button(kUiChSelChildCreate, 0x220000, kTextCreate, L"CharCreate");
    button(kUiChSelChildPlayNoChar, 0x220000, kTextPlay, L"PlayNoChar");
    button(kUiChSelChildCreateNoChar, 0x620000, kTextCreate, L"CharCreateNoChar");
    button(kUiChSelChildDelete, 0x220002, kTextDelete, L"CharDelete");
    button(kUiChSelChildLogout, 0x222000, kTextLogout, L"Logout");
    button(kUiChSelChildEditAccount, 0x220000, kTextEditAccount, L"EditAcct");
    button(kUiChSelChildStore, 0x220000, kTextStore, L"Store");
    button(kUiChSelChildRename, 0x220002, kTextRename, L"CharRename");
    if (const FrameId status = FrameCreate(frame, 0, kUiChSelChildStatus, &UiDropListSkinProc, 0, L"StatusOverride")) {
        for (const auto& item : kStatusItems) CtlDropListAddItem(status, TextEncode(item[0]), item[1]);
        // Picks the entry at index 0, so OnlineStatus returns that entry's value, 1, until the
        // player chooses another.
        FrameSend(status, 81, 0, 0);
    }
    if (const FrameId selector = FrameCreate(frame, 0, kUiChSelChildSelector, &UiChSelectorProc, 0, L"Selector"))
        FrameSetLayer(selector, -1);
    if (const FrameId sort = FrameCreate(frame, 0x300, kUiChSelChildSort, &UiChSortProc, 0, L"Sort"))
        FrameSetLayer(sort, 2);
    if (const FrameId count = FrameCreate(frame, 0x4000, kUiChSelChildSlotCount, &CtlTextProc, 0, L"SlotCount"))
        FrameSend(count, 75, 8, 0);
}

void CCharSelectFrame::SetSlotText() {
    // The parameters go in pairs of tag and value, closed by kTextParamEnd: the slot count under
    // the first number tag, the character count under the next. m_slots and m_characters must be
    // up to date before the call.
    if (const FrameId count = FrameGetChild(m_frame, kUiChSelChildSlotCount))
        CtlTextSetText(count, TextEncodeParams(kTextSlotCount, uint32_t(kTextParamNum1), m_slots,
                                               uint32_t(kTextParamNum1 + 1), m_characters, uint32_t(kTextParamEnd)));
}

void CCharSelectFrame::OnDraw(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
    // The header is added only when layer 7 is in the mask of this drawing pass.
    if (rec && (rec->layerMask & (1u << 7))) UiArtAddHeader(m_frame, rec->clientWidth, kHeaderOperation);
}

void CCharSelectFrame::OnEnable(intptr_t argument) {
    (void)argument;
    // The enabled state of each button depends on that of the screen, so it is worked out again
    // whenever the screen is enabled or disabled.
    UpdateButtons();
}

void CCharSelectFrame::OnShow(intptr_t argument) {
    if (const FrameId selector = FrameGetChild(m_frame, kUiChSelChildSelector)) FrameShow(selector, argument ? 1 : 0);
}

// Builds the list from scratch and sends every row twice, to the owner (7) and to the selector
// (70), then restores the selection. It can destroy the frame through its notifications, so
// callers test Live before going on. A mode that is neither name nor kind counts as the saved
// order.
void CCharSelectFrame::Rebuild(uint32_t mode) {
    const FrameId frame = m_frame;
    m_mode = mode;
    std::vector<UiChRow> rows = UiChListCharacters();
    m_characters = uint32_t(rows.size());
    m_slots = UiChSlotCount();
    SetSlotText();
    // Needed in every mode: the saved order is stored against the name order, and the sort by kind
    // expects the same padded rows.
    UiChSortByName(rows);
    Pad(rows, m_slots);
    if (mode == kUiChSortKind) {
        UiChSortByKind(rows);
    } else if (mode != kUiChSortName) {
        ApplySaved(rows);
        // Changes from name order to display order: Ann at place 1 and Bob at place 0 become Bob,
        // Ann. The order text must be written before this, which ApplySaved does.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const UiChRow& a, const UiChRow& b) { return a.position < b.position; });
    }
    // Goes out before the new rows, as 71 does to the selector, so that both start an empty list
    // and get the same rows in the same order.
    FrameNotify(frame, 9, 0, 0);
    if (!Live(frame)) return;
    const FrameId selector = FrameGetChild(frame, kUiChSelChildSelector);
    if (selector) FrameSend(selector, 71, 0, 0);
    m_rows = 0;
    for (const UiChRow& row : rows) {
        UiChSelectorAdd add{nullptr, nullptr};
        // An empty slot is sent with two null pointers. The summary pointer refers to a local row
        // and holds only until this function returns.
        if (!Empty(row)) add = UiChSelectorAdd{&row.summary, PreviewOf(row.summary)};
        FrameNotify(frame, 7, reinterpret_cast<intptr_t>(&add), 0);
        if (Live(frame) && selector) FrameSend(selector, 70, reinterpret_cast<intptr_t>(&add), 0);
        // Released before the Live test, so that leaving early does not leak the model.
        if (add.model) add.model->Release();
        if (!Live(frame)) return;
        // Counts the rows sent, which Refresh uses to add only those that are lacking.
        ++m_rows;
    }
    // The selection: the name kept, else the current character when it is listed, else none.
    wchar_t name[64] = {};
    if (m_selected[0] && FindCharacter(m_selected, nullptr)) {
        // Copied to a local because Select clears m_selected before it reads its argument.
        std::wcsncpy(name, m_selected, 63);
    } else {
        wchar_t current[20] = {};
        UiChCallCurrentName(current, 20);
        if (current[0] && FindCharacter(current, nullptr)) std::wcsncpy(name, current, 19);
    }
    Select(name[0] ? name : nullptr, true);
    if (!Live(frame)) return;
    // The selector reports the index of its selected slot, or a negative number for none, which is
    // kept as 0.
    const int32_t index = selector ? int32_t(FrameSend(selector, 73, 0, 0)) : -1;
    m_slotIndex = index < 0 ? 0u : uint32_t(index);
    UpdateButtons();
}

// False for a null, empty or unlisted name; out is written only on success. It searches a fresh
// list, so a character that has gone since the last Rebuild is not found. Characters beyond the
// slot limit are not found either.
bool CCharSelectFrame::FindCharacter(const wchar_t* name, GcCharacterSummary* out) const {
    if (!name || !name[0]) return false;
    for (const UiChRow& row : UiChListCharacters()) {
        if (!SameName(row.summary.name, name)) continue;
        if (out) *out = row.summary;
        return true;
    }
    return false;
}

// Sets the selection, then brings the info panel, the buttons, the owner (15, if notify is set)
// and the selector into line with it. Messages 71 and 72 pass false, so a choice made from outside
// is not reported back to the owner.
void CCharSelectFrame::Select(const wchar_t* name, bool notify) {
    const FrameId frame = m_frame;
    // The name must not point into m_selected, since it would be cleared before it is copied.
    std::memset(m_selected, 0, sizeof m_selected);
    if (name) std::wcsncpy(m_selected, name, 63);
    if (m_selected[0]) ShowInfo(m_selected);
    else FadeInfoOut();
    UpdateButtons();
    if (notify) {
        FrameNotify(frame, 15, reinterpret_cast<intptr_t>(m_selected[0] ? m_selected : nullptr), 0);
        if (!Live(frame)) return;
    }
    if (const FrameId selector = FrameGetChild(frame, kUiChSelChildSelector))
        FrameSend(selector, 72, reinterpret_cast<intptr_t>(m_selected[0] ? m_selected : nullptr), 0);
}

// The panel is created at the first selection and kept from then on; later calls give it the new
// name and fade it in again.
void CCharSelectFrame::ShowInfo(const wchar_t* name) {
    FrameId info = FrameGetChild(m_frame, kUiChSelChildInfo);
    if (info) {
        FrameSend(info, 75, reinterpret_cast<intptr_t>(name), 0);
        // Starts from the present alpha, so a panel still fading out turns back without a jump.
        FrameFadeAlpha(info, 0, FrameGetAlpha(info), 1.0f, kFade);
        return;
    }
    info = FrameCreate(m_frame, 0, kUiChSelChildInfo, &UiChInfoProc, reinterpret_cast<intptr_t>(name), L"Info");
    if (!info) return;
    FrameSetForm(m_frame, kForm);
    // The backdrop procedure is put on top of the panel's own: it sees each message first and
    // passes it on.
    FramePushProc(info, &UiChPanelBackdropProc, 0);
    FrameSetLayer(info, 1);
    FrameFadeAlpha(info, kFrameFadeStartNow, 0.0f, 1.0f, kFade);
}

void CCharSelectFrame::FadeInfoOut() {
    // The panel stays as a child with alpha 0, which lets ShowInfo use it again.
    if (const FrameId info = FrameGetChild(m_frame, kUiChSelChildInfo)) FrameFadeAlpha(info, 0, 1.0f, 0.0f, kFade);
}

// Must run after each change of the selection, the character count, the slot count or the screen's
// enabled state. With 3 characters, 5 slots and a selection, Play and Create are shown and
// enabled; without one the other pair is shown, with its Play disabled and its Create enabled.
void CCharSelectFrame::UpdateButtons() {
    const FrameId frame = m_frame;
    const uint32_t e = FrameIsEnabled(frame);
    const uint32_t s = m_selected[0] ? 1 : 0;
    const uint32_t n = m_characters;
    auto set = [frame](uint32_t id, int32_t shown, uint32_t enabled) {
        const FrameId child = FrameGetChild(frame, id);
        if (!child) return;
        // A shown value of -1 leaves the visibility alone and sets only the enabled state.
        if (shown >= 0) FrameShow(child, uint32_t(shown));
        FrameEnable(child, enabled);
    };
    set(kUiChSelChildPlay, int32_t(s), e && s);
    set(kUiChSelChildCreate, int32_t(s), e && n < m_slots);
    set(kUiChSelChildPlayNoChar, int32_t(!s), e && s);
    set(kUiChSelChildCreateNoChar, int32_t(!s), e && n < m_slots);
    set(kUiChSelChildDelete, -1, e && n > 0 && s);
    set(kUiChSelChildRename, -1, e && n > 0 && s);
    set(kUiChSelChildEditAccount, -1, e);
    set(kUiChSelChildStore, -1, e);
    set(kUiChSelChildLogout, -1, e);
    set(kUiChSelChildStatus, -1, e && s);
}

uint32_t CCharSelectFrame::OnlineStatus() const {
    const FrameId status = FrameGetChild(m_frame, kUiChSelChildStatus);
    if (!status) return 0;
    const int32_t index = CtlDropListGetSel(status);
    // The value stored with the entry is used, not its index, because the display order differs:
    // index 1 has the value 3. No selection gives 0.
    const uint32_t value = index >= 0 ? CtlDropListGetItemData(status, index) : 0;
    if (value > 3) {
        LogPrintfA(LogProblem, "UiChSelect: online status %u entered as 0\n", value);
        return 0;
    }
    return value;
}

void CCharSelectFrame::Enter(const GcCharacterSummary& summary) {
    // The record lives on the stack, so the owner must take what it needs during notification 14.
    UiChEnterGame record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.key, summary.key, sizeof record.key);
    std::wcsncpy(record.name, summary.name, 19);
    // Limits the copy to the record's own array, whatever length the summary gives.
    record.length = std::min<uint32_t>(summary.appearanceLength, sizeof record.data);
    std::memcpy(record.data, summary.appearance, record.length);
    record.status = OnlineStatus();
    UiChCallPlaying(summary.key, record.name);
    FrameNotify(m_frame, 14, reinterpret_cast<intptr_t>(&record), 0);
}

void CCharSelectFrame::OpenNameDialog(uint32_t childId, FrameProc proc, const wchar_t* name) {
    // One dialog for each id: a second press while it is open does nothing.
    if (FrameGetChild(m_frame, childId)) return;
    // The dialogs expect a pointer to a pointer to the name. The outer pointer is this local, so
    // the dialog has to read it while it is being created.
    const wchar_t* word = name;
    const FrameId dialog = FrameCreate(m_frame, kDialogStyle, childId, proc, reinterpret_cast<intptr_t>(&word), nullptr);
    if (dialog && Live(dialog)) FramePushProc(dialog, &UiCtlDlgProc, 0);
}

// Takes the first case that applies: no longer listed (rebuild), must be renamed (rename dialog),
// another non-zero value (error dialog), already the current character (enter at once), entry
// pending (nothing). Otherwise it sends a select request, and Answer completes the entry.
void CCharSelectFrame::Play() {
    const FrameId frame = m_frame;
    if (!m_selected[0]) return;
    GcCharacterSummary summary;
    if (!FindCharacter(m_selected, &summary)) {
        LogPrintfA(LogProblem, "UiChSelect: the character to play is no longer listed; the list is rebuilt\n");
        m_selected[0] = 0;
        Rebuild(m_mode);
        return;
    }
    if (summary.value == kUiChStatusRename) {
        OpenNameDialog(kUiChSelChildRenameDialog, &UiChRenameProc, summary.name);
        return;
    }
    if (summary.value != 0) {
        // The old dialog goes first, because the new one takes the same child id.
        if (const FrameId old = FrameGetChild(frame, kUiChSelChildError)) FrameDestroy(old);
        UiErrorDialogForCode(frame, kUiChSelChildError, summary.value);
        return;
    }
    wchar_t current[20] = {};
    UiChCallCurrentName(current, 20);
    if (current[0] && SameName(current, summary.name)) {
        Enter(summary);
        return;
    }
    if (FrameGetChild(frame, kUiChSelChildPlayWait)) return; // an entry is pending already
    FrameEnable(frame, 0);
    // The wait dialog must exist before the request is sent, since Answer ignores an answer for
    // which it finds no wait dialog.
    DlgNetCancelCreate(frame, kUiChSelChildPlayWait);
    const uint32_t session[2] = {0, 0};
    FrameBroadcast(kUiMsgSession, reinterpret_cast<intptr_t>(session), 0);
    if (!Live(frame)) return;
    UiChCallSelect(summary.name);
}

void CCharSelectFrame::StartDelete(const wchar_t* name) {
    const FrameId frame = m_frame;
    // A second deletion is refused while one is waiting, because m_deleting holds a single name.
    if (!name || !name[0] || FrameGetChild(frame, kUiChSelChildDeleteWait)) return;
    std::memset(m_deleting, 0, sizeof m_deleting);
    // Kept until the answer arrives, because the name passed in belongs to the dialog's
    // notification.
    std::wcsncpy(m_deleting, name, 19);
    FrameEnable(frame, 0);
    DlgNetCancelCreate(frame, kUiChSelChildDeleteWait);
    UiChCallDelete(m_deleting);
}

// Tells the owner (10) and the selector (74), rewrites the saved order without the character and
// rebuilds the list. The remaining characters keep their places.
void CCharSelectFrame::RemoveDeleted(const wchar_t* name) {
    const FrameId frame = m_frame;
    wchar_t deleted[20] = {};
    std::wcsncpy(deleted, name, 19);
    FrameNotify(frame, 10, reinterpret_cast<intptr_t>(deleted), 0);
    if (!Live(frame)) return;
    if (const FrameId selector = FrameGetChild(frame, kUiChSelChildSelector))
        FrameSend(selector, 74, reinterpret_cast<intptr_t>(deleted), 0);
    if (!Live(frame)) return;
    m_selected[0] = 0;
    UpdateButtons();
    FadeInfoOut();
    // The deleted character keeps its position while the saved order is applied; then its
    // row goes, so that its position is left free for the next rebuild.
    std::vector<UiChRow> rows;
    // Example: Ann, Bob and Cid are stored as 3, 1, 2, and Bob is deleted. With his row back in,
    // Ann keeps place 2 and Cid place 1, and 3, 2 is written. Without it, Cid would read Bob's
    // byte and move to place 0.
    UiChRow gone;
    std::memset(&gone, 0, sizeof gone);
    gone.position = -1;
    std::wcsncpy(gone.summary.name, deleted, 19);
    rows.push_back(gone);
    // Whether or not the source still lists the deleted character, skipping it here leaves exactly
    // the one row added above.
    for (const UiChRow& row : UiChListCharacters())
        if (!SameName(row.summary.name, deleted)) rows.push_back(row);
    UiChSortByName(rows);
    // Padded to the slot count because a place is valid only below the number of rows: with 3
    // rows, a character stored at place 7 would lose it.
    Pad(rows, UiChSlotCount());
    uint8_t saved[2 * kPrStringBufferChars];
    const uint32_t length = UiChSlotOrderRead(UiChCallSlotOrder(), saved, sizeof saved);
    UiChSlotOrderApply(rows, saved, length);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const UiChRow& r) { return SameName(r.summary.name, deleted); }),
               rows.end());
    UiChCallSetSlotOrder(UiChSlotOrderText(rows).data());
    // The test keeps the unsigned count from wrapping below zero.
    if (m_characters > 0) --m_characters;
    if (m_characters == 0) {
        Select(nullptr, false);
        if (!Live(frame)) return;
        // After the last character is gone the owner gets 8 with index 0, the notification the
        // create button sends.
        FrameNotify(frame, 8, 0, 0);
        if (!Live(frame)) return;
    }
    Rebuild(m_mode);
}

// Changes the name in place, without a Rebuild: info panel, selection and buttons first, then the
// owner (13) and the selector (75).
void CCharSelectFrame::Renamed(const void* names) {
    const FrameId frame = m_frame;
    // Works on a copy, so that both names can be terminated and the pointers passed on do not
    // depend on the dialog's data.
    UiChRenamed renamed;
    std::memcpy(&renamed, names, sizeof renamed);
    renamed.oldName[19] = 0;
    renamed.newName[19] = 0;
    FadeInfoOut();
    ShowInfo(renamed.newName);
    std::memset(m_selected, 0, sizeof m_selected);
    std::wcsncpy(m_selected, renamed.newName, 19);
    UpdateButtons();
    FrameNotify(frame, 13, reinterpret_cast<intptr_t>(&renamed), 0);
    if (!Live(frame)) return;
    UiChSelectorRename rename;
    std::memcpy(rename.oldName, renamed.oldName, sizeof rename.oldName);
    std::memcpy(rename.newName, renamed.newName, sizeof rename.newName);
    if (const FrameId selector = FrameGetChild(frame, kUiChSelChildSelector))
        FrameSend(selector, 75, reinterpret_cast<intptr_t>(&rename), 0);
}

// Creates the title anew with freshly encoded text and adds slots that have become available,
// while the characters and the selection stay as they are.
void CCharSelectFrame::Refresh() {
    const FrameId frame = m_frame;
    if (const FrameId title = FrameGetChild(frame, kUiChSelChildTitle)) FrameDestroy(title);
    FrameCreate(frame, 0x24000, kUiChSelChildTitle, &UiTitleTextProc, reinterpret_cast<intptr_t>(TextEncode(kTextTitle)),
                L"Title");
    FrameSetForm(frame, kForm);
    const uint32_t slots = UiChSlotCount();
    const FrameId selector = FrameGetChild(frame, kUiChSelChildSelector);
    // Only adds: with 5 rows sent and 7 slots, two empty rows follow at the end. Fewer slots than
    // before remove nothing.
    while (m_rows < slots) {
        UiChSelectorAdd add{nullptr, nullptr};
        FrameNotify(frame, 7, reinterpret_cast<intptr_t>(&add), 0);
        if (!Live(frame)) return;
        if (selector) FrameSend(selector, 70, reinterpret_cast<intptr_t>(&add), 0);
        ++m_rows;
    }
    m_slots = slots;
    SetSlotText();
    UpdateButtons();
}

// Ends a pending select or delete request. The data starts with the 4-byte result, followed by a
// name of 20 characters; 0 is success, 1 ends the request without a message, and other values open
// the error dialog.
void CCharSelectFrame::Answer(uint32_t code, uint32_t size, const void* data) {
    const FrameId frame = m_frame;
    const uint32_t waitId = code == kGcEventCharacterDeleted ? kUiChSelChildDeleteWait : kUiChSelChildPlayWait;
    const FrameId wait = FrameGetChild(frame, waitId);
    // An answer without this screen's wait dialog answers another screen's request: character
    // creation makes the created character current while this screen stays hidden behind it.
    if (!wait) return;
    // Stays -1 when the data is missing or too short, so such an answer is treated as an error and
    // never as success.
    int32_t result = -1;
    if (data && size >= 4) std::memcpy(&result, data, 4);
    else LogPrintfA(LogProblem, "UiChSelect: answer %u of %u bytes\n", code, size);
    wchar_t name[20] = {};
    // 4 bytes of result and 40 bytes of name make the 44 bytes required.
    if (data && size >= 44) std::memcpy(name, static_cast<const uint8_t*>(data) + 4, sizeof name);
    name[19] = 0;
    // The wait dialog is removed and the screen enabled before the result is looked at, so each
    // outcome leaves the screen usable.
    FrameDestroy(wait);
    FrameEnable(frame, 1);
    if (result == 1) return;
    if (result != 0) {
        UiErrorRecord record;
        MemZero(&record, sizeof record);
        record.type = uint32_t(result);
        std::wcsncpy(record.name, name, kUiErrorNameChars - 1);
        // These bytes are taken only from a select answer of at least 84 bytes; otherwise the
        // field stays zero.
        if (code == kGcEventCharacterSelected && data && size >= 84)
            std::memcpy(&record.address, static_cast<const uint8_t*>(data) + 60, sizeof record.address);
        if (const FrameId old = FrameGetChild(frame, kUiChSelChildError)) FrameDestroy(old);
        const UiErrorEvent event{code, &record};
        UiErrorDialogCreate(frame, kUiChSelChildError, &event);
        return;
    }
    if (code == kGcEventCharacterDeleted) {
        // The name the request was sent with (the answer's copy may be short).
        wchar_t deleted[20];
        std::memcpy(deleted, m_deleting, sizeof deleted);
        RemoveDeleted(deleted);
        return;
    }
    GcCharacterSummary summary;
    // Looked up again because the summary Play found was not kept, and the list may have changed
    // while the request was under way.
    if (!FindCharacter(m_selected, &summary)) {
        LogPrintfA(LogProblem, "UiChSelect: the selected character is no longer listed; the list is rebuilt\n");
        m_selected[0] = 0;
        Rebuild(m_mode);
        return;
    }
    Enter(summary);
}

void CCharSelectFrame::OnEvent66(intptr_t argument) {
    const auto* ev = reinterpret_cast<const PostedEvent*>(argument);
    if (!ev) return;
    switch (ev->code) {
    case 20:
    case 26: Refresh(); break;
    case kGcEventCharacterDeleted:
    case kGcEventCharacterSelected: Answer(ev->code, ev->size, ev->data); break;
    // Picks up the new character in the present sort mode.
    case kGcEventCharacterCreated: Rebuild(m_mode); break;
    default: break;
    }
}

void CCharSelectFrame::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    const FrameId frame = m_frame;
    // Applies to every child except the title, so the dialogs and the sort list also play the
    // sound when they send 6.
    if (n->code == 6 && n->childId != kUiChSelChildTitle) UiSoundPlay(UiFileName(kUiChButtonSound), false);
    switch (n->childId) {
    case kUiChSelChildLogout:
        if (n->code == 6) FrameNotify(frame, 11, 0, 0);
        return;
    case kUiChSelChildPlay:
    case kUiChSelChildPlayNoChar:
        if (n->code == 6) Play();
        return;
    case kUiChSelChildCreate:
    case kUiChSelChildCreateNoChar: {
        if (n->code != 6) return;
        const FrameId selector = FrameGetChild(frame, kUiChSelChildSelector);
        const int32_t index = selector ? int32_t(FrameSend(selector, 73, 0, 0)) : -1;
        // Sends the slot the selector reports or, if it has none selected, the index remembered
        // from the last pick or rebuild.
        FrameNotify(frame, 8, index < 0 ? intptr_t(m_slotIndex) : intptr_t(index), 0);
        // Cleared so that the Rebuild after a creation does not return to the old selection but
        // takes the current character.
        if (Live(frame)) m_selected[0] = 0;
        return;
    }
    case kUiChSelChildDelete:
        if (n->code == 6 && m_selected[0]) OpenNameDialog(kUiChSelChildDeleteDialog, &UiChDeleteProc, m_selected);
        return;
    case kUiChSelChildEditAccount:
        if (n->code == 6) FrameNotify(frame, 6, 0, 0);
        return;
    case kUiChSelChildStore:
        if (n->code == 6) {
            // A plain opening: no opening value, no offer, not on the promotion page.
            const UiStoreOpenRecord plain{0, 0, 0};
            FrameNotify(frame, 12, reinterpret_cast<intptr_t>(&plain), 0);
        }
        return;
    case kUiChSelChildRename:
        if (n->code == 6 && m_selected[0]) OpenNameDialog(kUiChSelChildPaidRenameDialog, &UiChPaidRenameProc, m_selected);
        return;
    case kUiChSelChildDeleteDialog:
    case kUiChSelChildPaidRenameDialog:
    case kUiChSelChildRenameDialog:
        if (n->code == kFrameNotifyCreated) {
            FrameEnable(frame, 0);
        } else if (n->code == kFrameNotifyDestroying) {
            // A request the dialog started keeps the screen disabled until its answer.
            if (!FrameGetChild(frame, kUiChSelChildDeleteWait) && !FrameGetChild(frame, kUiChSelChildPlayWait))
                FrameEnable(frame, 1);
        } else if (n->code == 6 && n->wparam) {
            // Only the delete dialog sends a bare name; both rename dialogs send a UiChRenamed
            // record.
            if (n->childId == kUiChSelChildDeleteDialog) StartDelete(reinterpret_cast<const wchar_t*>(n->wparam));
            else Renamed(reinterpret_cast<const void*>(n->wparam));
        }
        return;
    case kUiChSelChildSelector: {
        if (n->code != 7 || !n->wparam) return;
        const auto* pick = reinterpret_cast<const UiChSelectorPick*>(n->wparam);
        const bool named = pick->name && pick->name[0];
        // Flag and index are read before Select, whose messages to the owner and the selector
        // could end the life of the pick record.
        const uint32_t activate = pick->flag;
        const int32_t index = int32_t(pick->index);
        Select(named ? pick->name : nullptr, true);
        if (!Live(frame)) return;
        m_slotIndex = index < 0 ? 0u : uint32_t(index);
        if (activate) {
            // Activating a slot acts like its button: Play for a character, Create for an empty
            // slot.
            if (const FrameId button = FrameGetChild(frame, named ? kUiChSelChildPlay : kUiChSelChildCreate))
                FrameSend(button, 70, 0, 0);
        }
        return;
    }
    case kUiChSelChildSort: {
        if (n->code != 6) return;
        const uint32_t mode = uint32_t(n->wparam);
        // The choice is checked before it is stored, so an index beyond the last mode never
        // reaches the preference.
        if (mode > kUiChSortKind) {
            LogPrintfA(LogProblem, "UiChSelect: sort choice %u ignored\n", mode);
            return;
        }
        UiChCallSetSortOrder(mode);
        Rebuild(mode);
        return;
    }
    case kUiChSelChildDeleteWait:
        // Only the request is cancelled; the wait dialog and the disabled screen are left for
        // Answer to clear.
        if (n->code == 7) UiChCallCancelRequests(kUiChDeleteRequestKind);
        return;
    case kUiChSelChildPlayWait:
        if (n->code == 7) UiChCallCancelRequests(kUiChSelectRequestKind);
        return;
    default: break;
    }
}

// Handles the messages sent from outside: 70 asks for the slot index, 71 selects and plays, 72
// only selects, and a content mask change refreshes. The others go to the handler's virtual
// methods through UiCtlInstanceProc.
intptr_t UiChSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case 70:
    case 71:
    case 72:
    case kUiContentMasksChanged: {
        // These messages can come while no handler object exists; they then return 0.
        if (!msg->instance || !*msg->instance) return 0;
        CCharSelectFrame* p = UiCtlInstanceGetHandler<CCharSelectFrame>(msg);
        switch (msg->code) {
        case 70:
            // The index is both returned and written through lparam, which may be null.
            if (lparam) *reinterpret_cast<uint32_t*>(lparam) = p->m_slotIndex;
            return intptr_t(p->m_slotIndex);
        case 71: {
            // The frame is kept in a local because Select may destroy it, and p must not be used
            // for Play after that.
            const FrameId frame = msg->frame;
            p->Select(reinterpret_cast<const wchar_t*>(wparam), false);
            if (Live(frame)) p->Play();
            return 0;
        }
        case 72: p->Select(reinterpret_cast<const wchar_t*>(wparam), false); return 0;
        default: p->Refresh(); return 0;
        }
    }
    default: break;
    }
    return UiCtlInstanceProc<CCharSelectFrame>(msg, wparam, lparam);
}

// ---- Sort container and panel backdrop -------------------------------------------------------------

namespace {

constexpr uint32_t kSortList = 0;
constexpr uint32_t kSortLabel = 1;

void SortCreate(FrameId frame) {
    if (const FrameId list = FrameCreate(frame, 0x300, kSortList, &UiDropListSkinProc, 0, nullptr)) {
        // The index of the chosen entry is used as the sort mode, so the entries must stay in the
        // order of the kUiChSort values; their item data is 0 and unused.
        for (TextId text : {kTextSortSaved, kTextSortName, kTextSortKind}) CtlDropListAddItem(list, TextEncode(text), 0);
        uint32_t mode = UiChCallSortOrder();
        // An unknown stored mode shows as the saved order, which is also how Rebuild treats it.
        if (mode > kUiChSortKind) mode = kUiChSortSaved;
        FrameSend(list, 81, intptr_t(mode), 0);
    }
    if (const FrameId label = FrameCreate(frame, 0x8300, kSortLabel, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(kTextSortLabel)), nullptr))
        FrameSetTextStyle(label, 8);
}

// Places (or, with extent, measures) the label and the list side by side.
void SortPlace(FrameId frame, FrameRect r, FrameSize* extent) {
    // Layout and size query share these steps, so the measured size matches the placement. The
    // label is placed first and the list gets what remains of r.
    const FrameId label = FrameGetChild(frame, kSortLabel);
    const FrameId list = FrameGetChild(frame, kSortList);
    FrameSize local{0, 0};
    FrameSize* e = extent ? extent : &local;
    if (label) {
        FramePlaceLimits limits{0, 0, 0, 0, 0, 0, 0};
        if (extent) FramePlaceStack(label, 134, &r, e, &limits);
        else FramePlace(label, 134, &r, &limits);
    }
    // The gap between label and list is half the font height, for example 8 at a height of 16.
    const float inset = FrameGetFontHeight(frame) / 2.0f;
    if (extent) FrameRectInsetTrack(kFrameAlignLeft, &r, inset, e);
    else FrameRectInset(kFrameAlignLeft, &r, inset);
    if (list) {
        FramePlaceLimits limits{0, 0, 0, 0, 0, 0, 0};
        if (extent) FramePlaceStack(list, 148, &r, e, &limits);
        else FramePlace(list, 148, &r, &limits);
    }
}

} // namespace

// Needs no object of its own: the choice lives in the drop list and the stored mode.
intptr_t UiChSortProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: SortCreate(frame); return 0;
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        // A rectangle with its ends reversed is skipped, and the children keep their last
        // placement.
        if (l && l->x2 >= l->x1 && l->y2 >= l->y1) SortPlace(frame, FrameRect{l->x1, l->y1, l->x2, l->y2}, nullptr);
        return 0;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) break;
        FrameSize extent{0, 0};
        // Negative available sizes are raised to 0, so that measuring starts from a valid
        // rectangle.
        SortPlace(frame, FrameRect{0, 0, std::max(q->availableWidth, 0.0f), std::max(q->availableHeight, 0.0f)},
                  &extent);
        *q->answer = extent;
        return 0;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Codes above 5 are passed on as the container's own, so the screen gets the list's 6
        // under kUiChSelChildSort. Lower codes take the default path.
        if (n && n->code > 5) {
            FrameNotify(frame, n->code, n->wparam, n->lparam);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiChPanelBackdropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgDrawContent) {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Added with the panel's own content layer 7 (the toolkit takes models only for the
        // layers it rebuilds).
        if (rec && (rec->layerMask & (1u << 7))) {
            FrameRect r = rec->frame;
            // Extends only the copy used for the texture: a panel whose y1 is 100 gets a backdrop
            // starting at 64, while the panel itself keeps its place.
            r.y1 -= 36.0f;
            const uint32_t size[2] = {128, 128};
            const FrameTextureArgs args{0, 0, 128, 128, 1, 18};
            FrameAddTexture(msg->frame, r, UiFileName(kUiChPanelBackdrop), size, &args, 7, nullptr);
        }
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
