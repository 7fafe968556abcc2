// GmFriendsList: see GmFriendsList.h.
#include "Ui/Social/GmFriendsList.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/Gc.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/GmName.h"
#include "Ui/Social/GmCharAction.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiReauth.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

// Shows the player's contacts in one window, which holds either the contact list or a login frame,
// depending on the account connection. The list consists of an own-status header and one group
// frame per row of this table, whose flags decide the actions and edits a group offers. Data comes
// in as friend notices: the list frame takes the contact's row out of every group and puts it into
// the group computed from its record. Input goes out the other way, from row to group to the
// friend service, and no row moves until a notice arrives. Rows keep only the contact's slot and
// look the record up again.
const FriendGroupDef kFriendGroupTable[kFriendGroupCount] = {
    {0x2D, 486, 497}, {0x0C, 487, 0}, {0x52, 488, 498}, {0x0B, 59771, 0}, {0x0B, 59772, 0},
};

namespace {

const char kSource[] = "GmFriendsList";
constexpr uint32_t kTextOwnStatus = 490, kTextNameWithCharacter = 489, kTextMap = 2067;
constexpr uint32_t kTextStatusAway = 496, kTextStatusBusy = 495; // statuses 2 and 3
// Indexed by the entry of the own-status list, in step with kStatusOfEntry: entry 1 shows text 491
// and stands for status 3, entry 3 shows text 493 and stands for status 0. Reordering one table
// means reordering the other.
constexpr uint32_t kStatusTexts[4] = {494, 491, 492, 493};
constexpr uint32_t kStatusOfEntry[4] = {1, 3, 2, 0};
constexpr uint32_t kEventLoginState = 43;
constexpr uint32_t kViewStyle = 0x20080, kRowStyle = 0x300;
constexpr uint32_t kNameStyleMarked = 4; // text style bit 2 for contacts without whisper
// Status 4 is still accepted and puts a list type 1 contact into group 1; from 5 on
// GmFriendsGroupOf leaves the contact out.
constexpr uint32_t kStatusMax = 4;

// One bit per group, bit 0 for group 0, so 0x1F has all five expanded. It lives outside the
// frames, so the choice survives closing the window or rebuilding the list.
uint32_t s_expanded = 0x1F;
uint32_t s_windows = 0;
uint32_t BoundConnected() { return GcIsAuthServerConnected(); }
// Asked when the window is created and again before each add request; GmFriendsSetConnectedQuery
// replaces it.
uint32_t (*s_connected)() = &BoundConnected;

// The record of an event the account connection posted (message 66).
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    // Bytes at data; OnEvent66 checks it before copying the flag out.
    uint32_t size;
    const void* data;
};

// The entry of a notification whose first word is an entry pointer.
const FriendEntry* EntryOf(intptr_t record) {
    // The record holds the address of an entry, hence the second read. That address may be null
    // too, so callers test the result.
    return record ? *reinterpret_cast<FriendEntry* const*>(record) : nullptr;
}

// Focus is cleared only when this edit holds it; clearing it unconditionally would take it away
// from whatever frame the player is using.
void ReleaseFocus(FrameId edit) {
    if (FrameHasFocus(edit)) FrameSetFocus(0);
}

// The message carries the address of a local, which is valid only during the send. Code 74 means a
// colour to a text control only; AddEdit sends the same code to an edit with a length.
void SetColour(FrameId text, uint32_t colour) {
    if (!text) return;
    const Color32 c = colour;
    FrameSend(text, 74, reinterpret_cast<intptr_t>(&c), 0);
}

// ---- A contact row ------------------------------------------------------------------------------

struct EntryRecord {
    uint32_t group;
    // Used only while the row is being created; afterwards the row goes by the slot.
    const FriendEntry* entry;
};

// One contact's row: action button, name and status. Group and slot are set once at creation, so a
// changed contact gets a new row instead of an update. It reports to its group with notification 8
// for a whisper and 9 for an action chosen from the button.
class CFriendsEntryFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to the creation value, which is itself the address of the
        // EntryRecord, so it is read through two pointers.
        const auto* rec = argument ? *reinterpret_cast<const EntryRecord* const*>(argument) : nullptr;
        ED_ASSERT(rec != nullptr && rec->entry != nullptr, kSource, 100);
        if (!rec || !rec->entry) return;
        m_group = rec->group;
        // The same index is the row's child id in the contacts list; Remove, Act and EntryAfter
        // depend on the two being equal.
        m_slot = rec->entry->index;
        // Lives on the stack and points into the contact's record, so it is valid only while the
        // button is being created.
        const GmCharActionRecord action{kFriendGroupTable[m_group].flags & kFriendGroupActions, rec->entry->characterName};
        FrameCreate(m_frame, kRowStyle, kFriendsEntryChildAction, &GmCharActionButtonProc, reinterpret_cast<intptr_t>(&action),
                    nullptr);
        const FrameId name = FrameCreate(m_frame, kRowStyle | kCtlTextStyleOneLine, kFriendsEntryChildName, &CtlTextProc, 0, nullptr);
        FrameCreate(m_frame, kRowStyle | kCtlTextStyleOneLine, kFriendsEntryChildStatus, &CtlTextProc, 0, nullptr);
        if (name && !(kFriendGroupTable[m_group].flags & kFriendGroupWhisper)) FrameSetTextStyle(name, kNameStyleMarked);
        Refresh();
    }
    void Refresh() {
        const FriendEntry* e = FriendGet(m_slot);
        if (!e) return;
        const FrameId name = FrameGetChild(m_frame, kFriendsEntryChildName);
        const FrameId status = FrameGetChild(m_frame, kFriendsEntryChildStatus);
        // Copying 20 characters into 21 zeroed ones keeps a terminator even when a name fills its
        // whole field.
        wchar_t shown[21] = {}, character[21] = {};
        std::wmemcpy(shown, e->name, 20);
        std::wmemcpy(character, e->characterName, 20);
        // The character name is added only in groups 0, 3 and 4, and only when it says something
        // new: contact "Aa" playing "Bb" shows both in group 0 but just "Aa" in group 1, and
        // contact "Aa" playing "Aa" shows it once.
        const bool both = (m_group == 0 || m_group >= 3) && character[0] && StrCompareW(shown, character) != 0;
        Array<wchar_t> text;
        if (both)
            TextBufferEncodeParams(text, kTextNameWithCharacter, uint32_t(kTextParamStr1), shown, uint32_t(kTextParamStr1 + 1),
                                   character, uint32_t(kTextParamEnd));
        else
            TextBufferEncodeParams(text, 8, uint32_t(kTextParamStr1), shown, uint32_t(kTextParamEnd));
        // 0 means no map and is passed over silently. The range is tested before the table lookup,
        // so 877 never reaches ConstMissionGet; it leaves map null and is logged below.
        const ConstMissionRow* map = e->value != 0 && e->value <= 876 ? ConstMissionGet(e->value) : nullptr;
        if (e->value != 0 && !map) LogReport(2, kSource, __LINE__, "contact %u is at map %u, not a map; not shown", m_slot, e->value);
        // Groups 1 and 2 show no map even when the record still carries one.
        if (map && m_group != 1 && m_group != 2)
            TextBufferAppendParams(text, kTextMap, uint32_t(kTextParamStr1), L"", uint32_t(kTextParamCoded1 + 1),
                                   TextEncode(map->name), uint32_t(kTextParamEnd));
        if (name) {
            CtlTextSetText(name, text.Data());
            SetColour(name, m_hover ? kFriendsColourHover : ColourOfGroup());
        }
        if (status) {
            // Only statuses 2 and 3 have a text here. For the others the field is emptied
            // explicitly, and it then takes no room from the name beyond its measured size.
            const uint32_t id = e->status == 2 ? kTextStatusAway : e->status == 3 ? kTextStatusBusy : 0;
            if (id) CtlTextSetText(status, TextEncode(id));
            else CtlTextSetLiteral(status, L"");
            SetColour(status, kFriendsColourOther);
        }
        // The status is placed by its measured width, so new texts need a new layout.
        FrameInvalidateLayout(m_frame);
    }
    uint32_t ColourOfGroup() const {
        return m_group == 0 ? kFriendsColourOnline : m_group == 1 ? kFriendsColourOffline : kFriendsColourOther;
    }
    // Switches the highlight on; message 36, caught in GmFriendsEntryProc, switches it off.
    void OnMouseHover(intptr_t) override { SetHover(true); }
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (m && m->button == 0 && m->doubleClick && (kFriendGroupTable[m_group].flags & kFriendGroupWhisper))
            FrameNotify(m_frame, 8, kFriendActionWhisper, 0);
    }
    // Returns early when nothing changes, so repeated hover messages do not send the colour again.
    void SetHover(bool on) {
        if (m_hover == on) return;
        m_hover = on;
        SetColour(FrameGetChild(m_frame, kFriendsEntryChildName), on ? kFriendsColourHover : ColourOfGroup());
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // Passes the chosen action on unchanged in wparam; the group's Act interprets it.
        if (n && n->childId == kFriendsEntryChildAction && n->code == kGmCharActionNotifyChosen)
            FrameNotify(m_frame, 9, n->wparam, 0);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const FrameId action = FrameGetChild(m_frame, kFriendsEntryChildAction);
        const FrameId name = FrameGetChild(m_frame, kFriendsEntryChildName);
        const FrameId status = FrameGetChild(m_frame, kFriendsEntryChildStatus);
        const float h = rec->clientHeight;
        // The button is a square of the row's height, the status sits at the right edge and the
        // name gets what is left. With a 200 by 16 row and a status 40 wide, the button covers
        // 0-16, the status starts at 160 and the name runs from 18 for 160 - 18 - 2 = 140.
        float x = 0, right = rec->clientWidth;
        if (action) {
            FrameSetRect(action, FramePoint{0, 0}, FrameSize{h, h});
            x = h + 2;
        }
        if (status) {
            const FrameSize ss = FrameCalcSize(status, FrameSize{0, 0});
            // Never left of x, so a status that is too wide cannot cover the button; the name's
            // width then ends at 0 rather than below it.
            right = std::max(x, rec->clientWidth - ss.w);
            FrameSetRect(status, FramePoint{right, 0}, FrameSize{ss.w, h});
        }
        if (name) FrameSetRect(name, FramePoint{x, 0}, FrameSize{std::max(0.0f, right - x - 2), h});
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // Must agree with OnLayout. A name of 80 by 14 and a status of 40 by 12 give w = 82 + 42 =
        // 124 and h = 16 by the minimum; adding h for the square button asks for 140 by 16. An
        // answer that is already larger is kept.
        float h = 0, w = 0;
        for (uint32_t c : {uint32_t{kFriendsEntryChildName}, uint32_t{kFriendsEntryChildStatus}}) {
            if (const FrameId f = FrameGetChild(m_frame, c)) {
                const FrameSize s = FrameCalcSize(f, FrameSize{0, 0});
                h = std::max(h, s.h);
                w += s.w + 2;
            }
        }
        h = std::max(h, 16.0f);
        *q->answer = FrameSize{std::max(q->answer->w, w + h), std::max(q->answer->h, h)};
    }

    uint32_t m_group = 0;
    uint32_t m_slot = 0;
    bool m_hover = false;
};

// Sorted by name, ascending; a row whose record is missing never sorts after another.
uint32_t EntryAfter(FrameId a, FrameId b) {
    // The child ids of contact rows are contact slots, so the records can be fetched from the
    // frames alone.
    const FriendEntry* ea = FriendGet(FrameGetChildId(a));
    const FriendEntry* eb = FriendGet(FrameGetChildId(b));
    if (!ea || !eb) return 0;
    wchar_t na[21] = {}, nb[21] = {};
    std::wmemcpy(na, ea->name, 20);
    std::wmemcpy(nb, eb->name, 20);
    return StrCompareW(na, nb) > 0 ? 1 : 0;
}

// ---- A group ------------------------------------------------------------------------------------

class CFriendsGroupFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // Here the creation value is the group number itself, not a pointer as for a contact row.
        m_group = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        ED_ASSERT(m_group < kFriendGroupCount, kSource, 200);
        // Falls back to group 0 so that the table lookups and the shift in Expanded stay in range.
        if (m_group >= kFriendGroupCount) m_group = 0;
        const FriendGroupDef& def = kFriendGroupTable[m_group];
        const FrameId rows = FrameCreate(m_frame, kRowStyle, 0, &CtlFrameListProc, 0, nullptr);
        if (!rows) return;
        const FrameId header = CtlFrameListAddFrame(rows, 0, kFriendsGroupRowHeader, &UiGroupHeaderProc,
                                                    reinterpret_cast<intptr_t>(TextEncode(def.header)));
        // Gives the new header the remembered state, so that it agrees with the rows
        // UpdateVisibility shows.
        if (header) FrameSend(header, 72, Expanded() ? 1 : 0, 0);
        if (def.flags & kFriendGroupAddFriend) AddEdit(rows, kFriendsGroupRowAddFriend, def.hint);
        if (def.flags & kFriendGroupAddIgnore) AddEdit(rows, kFriendsGroupRowAddIgnore, def.hint);
        const FrameId contacts = CtlFrameListAddFrame(rows, 0, kFriendsGroupRowContacts, &CtlFrameListProc, 0);
        // Set before the first contact is added, because each row is sorted in as it arrives.
        if (contacts) FrameSend(contacts, 84, reinterpret_cast<intptr_t>(static_cast<CtlFrameListCompareFn>(&EntryAfter)), 0);
        UpdateVisibility();
    }
    bool Expanded() const { return (s_expanded >> m_group) & 1; }
    FrameId Rows() const { return FrameGetChild(m_frame, 0); }
    FrameId Row(uint32_t id) const { return Rows() ? FrameGetChild(Rows(), id) : 0; }
    void AddEdit(FrameId rows, uint32_t id, uint32_t hint) {
        const FrameId edit = CtlFrameListAddFrame(rows, 0, id, &UiEditHostProc, 0);
        if (!edit) return;
        FrameSend(edit, 74, kFriendsTypedMax, 0);
        FrameSend(edit, 76, reinterpret_cast<intptr_t>(TextEncode(hint)), 0);
    }
    void Add(const FriendEntry* e) {
        const FrameId contacts = Row(kFriendsGroupRowContacts);
        if (!contacts || !e) return;
        // The slot is the child id, so a row left from an earlier Add has to go first or two
        // children would share one id.
        if (const FrameId old = FrameGetChild(contacts, e->index)) FrameDestroy(old);
        const EntryRecord rec{m_group, e};
        // The list puts the row in its sorted place.
        CtlFrameListAddFrame(contacts, 0, e->index, &GmFriendsEntryProc, reinterpret_cast<intptr_t>(&rec));
        UpdateVisibility();
    }
    // Does nothing to the rows when the slot is not in this group; RemoveEverywhere relies on
    // that.
    void Remove(uint32_t slot) {
        const FrameId contacts = Row(kFriendsGroupRowContacts);
        if (const FrameId row = contacts ? FrameGetChild(contacts, slot) : 0) FrameDestroy(row);
        UpdateVisibility();
    }
    // Enables (and empties) or disables the add edits; enabling respects the limits.
    void SetEditsEnabled(bool on, bool empty) {
        const struct {
            uint32_t row, type, limit;
        } edits[] = {{kFriendsGroupRowAddFriend, 1, kFriendsFriendLimit}, {kFriendsGroupRowAddIgnore, 2, kFriendsIgnoreLimit}};
        for (const auto& e : edits) {
            const FrameId edit = Row(e.row);
            if (!edit) continue;
            // At the limit the edit stays disabled even when on is true, and UpdateVisibility then
            // hides it, since it shows enabled rows only.
            FrameEnable(edit, on && FriendCountOfType(e.type) < e.limit);
            if (empty) {
                ReleaseFocus(edit);
                CtlEditSetText(edit, L"");
            }
        }
        UpdateVisibility();
    }
    // Decides which rows show and whether the group shows at all. An edit counts while enabled,
    // the contacts list while it also has rows; the header alone does not keep a group visible.
    // Call it after anything that changes either condition.
    void UpdateVisibility() {
        const FrameId rows = Rows();
        if (!rows) return;
        bool any = false;
        for (uint32_t id : {uint32_t{kFriendsGroupRowAddFriend}, uint32_t{kFriendsGroupRowAddIgnore},
                            uint32_t{kFriendsGroupRowContacts}}) {
            const FrameId row = Row(id);
            if (!row) continue;
            bool enabled = FrameIsEnabled(row) != 0;
            if (id == kFriendsGroupRowContacts) {
                // Starts as 1 so that a list that gives no answer counts as empty.
                uint32_t empty = 1;
                FrameSend(row, 77, 0, reinterpret_cast<intptr_t>(&empty));
                enabled = enabled && !empty;
            }
            // Expansion is left out here on purpose: a collapsed group must keep its header on
            // screen, or it could not be opened again.
            any = any || enabled;
            const CtlFrameListShow show{id, uint32_t(enabled && Expanded() ? 1 : 0)};
            FrameSend(rows, 85, reinterpret_cast<intptr_t>(&show), 0);
        }
        FrameShow(m_frame, any ? 1 : 0);
        FrameInvalidateLayout(m_frame);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->code != 6 || !n->wparam) return;
        // The frame list wraps a row's notification: its own has code 6 and the row's record in
        // wparam. Contacts sit in a second list inside the first, so theirs is unwrapped once more
        // below.
        const auto* row = reinterpret_cast<const FrameNotifyRecord*>(n->wparam);
        if (row->childId == kFriendsGroupRowHeader && row->code == 6) {
            // Sets or clears only this group's bit: collapsing group 2 from 0x1F gives 0x1F &
            // ~0x04 = 0x1B.
            s_expanded = row->wparam ? (s_expanded | (1u << m_group)) : (s_expanded & ~(1u << m_group));
            UpdateVisibility();
        } else if (row->childId == kFriendsGroupRowAddFriend || row->childId == kFriendsGroupRowAddIgnore) {
            OnEdit(row->sender, row->code);
        } else if (row->childId == kFriendsGroupRowContacts) {
            const auto* contact = reinterpret_cast<const FrameNotifyRecord*>(row->wparam);
            if (!contact) return;
            // The contact's child id is its slot, which is what Act expects.
            if (contact->code == 8 && (kFriendGroupTable[m_group].flags & kFriendGroupWhisper))
                Act(contact->childId, kFriendActionWhisper);
            else if (contact->code == 9)
                Act(contact->childId, uint32_t(contact->wparam));
        }
    }
    // Code 9 submits the typed name, 10 discards it and gives up the focus, 11 gives up the focus
    // but keeps the text.
    void OnEdit(FrameId edit, uint32_t code) {
        if (code == 9) {
            wchar_t typed[kFriendsTypedMax + 1] = {};
            CtlEditGetText(edit, kFriendsTypedMax + 1, typed);
            if (!typed[0]) return;
            if (GmNameNormalize(typed) != kGmNameOk) {
                LogReport(2, kSource, __LINE__, "a typed name is too short; nothing sent");
                return;
            }
            // The ignore edit asks for type 2 whichever group it is in; the friend edit takes the
            // type of its group, which is 1 for groups 0 and 1.
            const uint32_t type = GmFriendsTypeOfGroup(FrameGetChildId(edit) == kFriendsGroupRowAddIgnore ? 2 : m_group);
            if (!Request(typed, type)) return; // not sent: the edit stays as it was
            // Blocks a second request while this one is pending. An added, removed or changed
            // notice empties the edit and enables it again, within the limits, through SetEdits.
            FrameEnable(edit, 0);
            FrameInvalidate(edit);
        } else if (code == 10) {
            CtlEditSetText(edit, L"");
            ReleaseFocus(edit);
        } else if (code == 11) {
            ReleaseFocus(edit);
        }
    }
    // Adds the name with the type, or moves the contact of that name there: 1 when asked.
    static bool Request(const wchar_t* name, uint32_t type) {
        // Asked anew each time, because the connection can drop while the list is open.
        if (!s_connected || !s_connected()) {
            LogReport(2, kSource, __LINE__, "no account connection; the name is kept");
            return false;
        }
        // A name that is already a contact is moved to the new type rather than added a second
        // time, so typing a friend's name into the ignore edit turns the friend into an ignored
        // contact.
        if (FriendEntry* e = FriendFindByName(name)) FriendMove(e->index, type);
        else FriendAdd(name, name, type);
        // True means the request was made, not that it succeeded; the outcome arrives as a notice.
        return true;
    }
    void Act(uint32_t slot, uint32_t action) {
        // The record may have gone since the row was built, so it is looked up again by slot.
        const FriendEntry* e = FriendGet(slot);
        if (!e) {
            LogReport(2, kSource, __LINE__, "contact %u has no record; action %u ignored", slot, action);
            return;
        }
        switch (action) {
        case kFriendActionWhisper: {
            wchar_t character[21] = {};
            std::wmemcpy(character, e->characterName, 20);
            // The broadcast carries a pointer to this one-element array; both it and the name copy
            // are on the stack and end with this case.
            const wchar_t* record[1] = {character};
            FrameBroadcast(kFriendsMsgWhisper, reinterpret_cast<intptr_t>(record), 0);
            break;
        }
        // Types 1 and 2 are list types, not groups: a contact moved to type 1 lands in group 0 or
        // 1 depending on its status.
        case kFriendActionBefriend: FriendMove(slot, 1); break;
        case kFriendActionRemove:
        case kFriendActionRemoveOther: FriendRemove(slot); break;
        case kFriendActionIgnore: FriendMove(slot, 2); break;
        default: LogReport(2, kSource, __LINE__, "action %u is not one", action); break;
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (rec && Rows()) FrameSetRect(Rows(), FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (q && q->answer && Rows()) *q->answer = FrameCalcSize(Rows(), FrameSize{q->availableWidth, q->availableHeight});
    }

    uint32_t m_group = 0;
};

// ---- The own-status header ----------------------------------------------------------------------

class CFriendsStatusFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId name = FrameCreate(m_frame, kRowStyle | kCtlTextStyleOneLine, kFriendsStatusChildName, &CtlTextProc, 0, L"CharName");
        if (name) {
            // The player's display name is a coded text from the server: one that is none
            // leaves the header empty.
            const wchar_t* own = CharCliGetPlayerName(MissionCliGetPlayerNumber());
            if (own && *own && TextIsValid(own)) CtlTextSetText(name, own);
            else CtlTextSetLiteral(name, L"");
            SetColour(name, kFriendsColourOnline);
        }
        const FrameId label = FrameCreate(m_frame, kRowStyle | kCtlTextStyleOneLine, kFriendsStatusChildLabel, &CtlTextProc, 0,
                                          L"StatusLabel");
        if (label) CtlTextSetText(label, TextEncode(kTextOwnStatus));
        const FrameId list = FrameCreate(m_frame, kRowStyle, kFriendsStatusChildList, &CtlDropListProc, 0, L"StatusList");
        if (!list) return;
        for (uint32_t i = 0; i < 4; ++i) CtlDropListAddItem(list, TextEncode(kStatusTexts[i]), i);
        // Selects the entry of the current status before the player touches the list; a status
        // without an entry selects entry 3.
        FrameSend(list, 81, GmFriendsEntryOfStatus(FriendGetMyStatus()), 0);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // The unsigned comparison also rejects a negative wparam, so only the four real entries
        // set a status.
        if (n && n->childId == kFriendsStatusChildList && n->code == 6 && uint32_t(n->wparam) < 4)
            FriendSetMyStatus(GmFriendsStatusOfEntry(uint32_t(n->wparam)));
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // Two lines of equal height: child 0 takes the lower one in full width, children 1 and 2
        // share the upper one. At width 200 with child 1 measuring 60, child 2 starts at 64 and is
        // stretched to 136, or to its own width if that is larger.
        const float half = rec->clientHeight / 2;
        float x = 0;
        for (uint32_t id = 0; id < 3; ++id) {
            const FrameId c = FrameGetChild(m_frame, id);
            if (!c) continue;
            const FrameSize s = FrameCalcSize(c, FrameSize{0, 0});
            if (id == 0) FrameSetRect(c, FramePoint{0, half}, FrameSize{rec->clientWidth, half});
            else {
                FrameSetRect(c, FramePoint{x, 0}, FrameSize{id == 2 ? std::max(s.w, rec->clientWidth - x) : s.w, half});
                x += s.w + 4;
            }
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // Both lines are as high as the tallest child, at least 16: heights 14, 14 and 20 ask for
        // 2 * 20 = 40. Only children 1 and 2 add to the width, so a long name does not widen the
        // header.
        float line = 16, w = 0;
        for (uint32_t id = 0; id < 3; ++id)
            if (const FrameId c = FrameGetChild(m_frame, id)) {
                const FrameSize s = FrameCalcSize(c, FrameSize{0, 0});
                line = std::max(line, s.h);
                if (id > 0) w += s.w + 4;
            }
        *q->answer = FrameSize{std::max(q->answer->w, w), std::max(q->answer->h, 2 * line)};
    }
};

// ---- The list -----------------------------------------------------------------------------------

class CFriendsListFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        // Tells the view to create a frame list as its content; the header and the groups become
        // rows of that list, not children of the view.
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        const FrameId view =
            FrameCreate(m_frame, kViewStyle, 0, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        const FrameId rows = view ? CtlViewGetContent(view) : 0;
        if (!rows) return;
        CtlFrameListAddFrame(rows, 0, kFriendsRowStatus, &GmFriendsStatusProc, 0);
        // All groups are created up front and stay; an empty one is hidden, not destroyed, so
        // Group can find it by its id.
        for (uint32_t g = 0; g < kFriendGroupCount; ++g) CtlFrameListAddFrame(rows, 0, kFriendsRowGroupFirst + g, &GmFriendsGroupProc, g);
        for (uint32_t code : {kUiFriendAdded, kUiFriendFailed, kUiFriendRemoved, kUiFriendChanged}) FrameSubscribe(m_frame, code);
        // Starting from 0, the cursor walks the existing contacts, since notices report only later
        // changes.
        uint32_t cursor = 0;
        for (const FriendEntry* e; (e = FriendNext(&cursor)) != nullptr;) Put(e);
        SetEdits(true, false);
    }
    // Message 70, answered in GmFriendsGroupProc, returns the address of the group's handler. The
    // frame owns it, so the pointer is fetched for each use and not stored. Null when a frame on
    // the way is missing.
    CFriendsGroupFrame* Group(uint32_t g) const {
        const FrameId view = FrameGetChild(m_frame, 0);
        const FrameId rows = view ? CtlViewGetContent(view) : 0;
        const FrameId frame = rows ? FrameGetChild(rows, kFriendsRowGroupFirst + g) : 0;
        return frame ? reinterpret_cast<CFriendsGroupFrame*>(FrameSend(frame, 70, 0, 0)) : nullptr;
    }
    void Put(const FriendEntry* e) {
        const uint32_t g = GmFriendsGroupOf(e);
        // Drops contacts that belong nowhere; this needs kFriendGroupNone to be no smaller than
        // kFriendGroupCount.
        if (g >= kFriendGroupCount) return;
        if (CFriendsGroupFrame* group = Group(g)) group->Add(e);
    }
    // The record already holds the new status when a notice arrives, so the group the row is in
    // now cannot be worked out from it; all groups are asked.
    void RemoveEverywhere(uint32_t slot) {
        for (uint32_t g = 0; g < kFriendGroupCount; ++g)
            if (CFriendsGroupFrame* group = Group(g)) group->Remove(slot);
    }
    void SetEdits(bool on, bool empty) {
        for (uint32_t g = 0; g < kFriendGroupCount; ++g)
            if (CFriendsGroupFrame* group = Group(g)) group->SetEditsEnabled(on, empty);
    }
    void OnNotice(uint32_t code, intptr_t record) {
        switch (code) {
        case kUiFriendAdded:
            if (const FriendEntry* e = EntryOf(record)) {
                RemoveEverywhere(e->index);
                Put(e);
            }
            SetEdits(true, true);
            break;
        case kUiFriendFailed: SetEdits(false, false); break;
        case kUiFriendRemoved:
            // Unlike the added and changed notices, this record starts with the slot itself, not
            // with an entry pointer.
            if (record) RemoveEverywhere(*reinterpret_cast<const uint32_t*>(record));
            SetEdits(true, true);
            break;
        case kUiFriendChanged:
            if (const FriendEntry* e = EntryOf(record)) {
                RemoveEverywhere(e->index);
                Put(e);
            }
            SetEdits(true, true);
            break;
        default: break;
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (const FrameId view = FrameGetChild(m_frame, 0); view && rec)
            FrameSetRect(view, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
    }
};

// ---- The window ---------------------------------------------------------------------------------

class CFriendsFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        // One window at a time is expected; the count goes up here and down in OnDestroy.
        ED_ASSERT(s_windows == 0, kSource, 300);
        ++s_windows;
        FrameSubscribe(m_frame, kFrameMsgUiNotice);
        Build(s_connected && s_connected());
    }
    void OnDestroy() override { --s_windows; }
    // Destroys both possible children first, so at most one exists afterwards and a repeated login
    // event cannot double the list. A new list reads the contacts afresh.
    void Build(bool connected) {
        for (uint32_t id : {uint32_t{kFriendsChildList}, uint32_t{kFriendsChildReauth}})
            if (const FrameId c = FrameGetChild(m_frame, id)) FrameDestroy(c);
        if (connected) FrameCreate(m_frame, kRowStyle, kFriendsChildList, &GmFriendsListProc, 0, nullptr);
        else FrameCreate(m_frame, kRowStyle, kFriendsChildReauth, &UiReauthProc, 0, nullptr);
        FrameInvalidateLayout(m_frame);
    }
    void OnEvent66(intptr_t argument) override {
        const auto* ev = reinterpret_cast<const PostedEvent*>(argument);
        if (!ev || ev->code != kEventLoginState) return;
        uint32_t flag = 0;
        // The flag needs four bytes; a shorter event is ignored and the current child stays.
        // Longer data is accepted and only its first four bytes count.
        if (!ev->data || ev->size < sizeof flag) {
            LogReport(2, kSource, __LINE__, "login state event of %u bytes ignored", ev ? ev->size : 0);
            return;
        }
        std::memcpy(&flag, ev->data, sizeof flag);
        Build(flag != 0);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        for (uint32_t id : {uint32_t{kFriendsChildList}, uint32_t{kFriendsChildReauth}})
            if (const FrameId c = FrameGetChild(m_frame, id)) FrameSetRect(c, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
    }
};

} // namespace

// Type 1 is split by status: 1 to 3 go to group 0, 0 and 4 to group 1. Types 2, 3 and 4 are their
// own group numbers. A null entry, a status of 5 or more or another type gives kFriendGroupNone.
uint32_t GmFriendsGroupOf(const FriendEntry* e) {
    if (!e) return kFriendGroupNone;
    if (e->status > kStatusMax) {
        LogReport(2, kSource, __LINE__, "contact %u has status %u; left out", e->index, e->status);
        return kFriendGroupNone;
    }
    switch (e->listType) {
    case 1: return (e->status >= 1 && e->status <= 3) ? 0 : 1;
    case 2: case 3: case 4: return e->listType;
    default:
        LogReport(2, kSource, __LINE__, "contact %u has list type %u; left out", e->index, e->listType);
        return kFriendGroupNone;
    }
}

// Reverses the split in GmFriendsGroupOf: groups 0 and 1 are both list type 1.
uint32_t GmFriendsTypeOfGroup(uint32_t group) { return group <= 1 ? 1 : group; }

// An entry outside the table counts as status 1.
uint32_t GmFriendsStatusOfEntry(uint32_t entry) { return entry < 4 ? kStatusOfEntry[entry] : 1; }

uint32_t GmFriendsEntryOfStatus(uint32_t status) {
    // Searches the table backwards from value to index: status 3 gives entry 1, while status 4 is
    // not in the table and gives 3.
    for (uint32_t i = 0; i < 4; ++i)
        if (kStatusOfEntry[i] == status) return i;
    return 3; // offline
}

uint32_t GmFriendsExpanded() { return s_expanded; }
void GmFriendsExpandedReset() { s_expanded = 0x1F; }

// Null restores the built-in query instead of leaving none.
void GmFriendsSetConnectedQuery(uint32_t (*query)()) { s_connected = query ? query : &BoundConnected; }

intptr_t GmFriendsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CFriendsFrame>(msg, wparam, lparam);
}

intptr_t GmFriendsListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Friend notices go straight to OnNotice and stop here. Without a live instance there is no
    // handler to call, so they take the ordinary path.
    if (msg->frame != 0 && msg->instance && *msg->instance &&
        (msg->code == kUiFriendAdded || msg->code == kUiFriendFailed || msg->code == kUiFriendRemoved ||
         msg->code == kUiFriendChanged)) {
        UiCtlInstanceGetHandler<CFriendsListFrame>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CFriendsListFrame>(msg, wparam, lparam);
}

intptr_t GmFriendsStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CFriendsStatusFrame>(msg, wparam, lparam);
}

intptr_t GmFriendsGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Serves CFriendsListFrame::Group, which casts the answer back; the class named here and there
    // must stay the same.
    if (msg->code == 70 && msg->frame != 0 && msg->instance && *msg->instance)
        return reinterpret_cast<intptr_t>(UiCtlInstanceGetHandler<CFriendsGroupFrame>(msg));
    return UiCtlInstanceProc<CFriendsGroupFrame>(msg, wparam, lparam);
}

intptr_t GmFriendsEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Ends the highlight and then still passes the message on to the common handling.
    if (msg->code == 36 && msg->frame != 0 && msg->instance && *msg->instance)
        UiCtlInstanceGetHandler<CFriendsEntryFrame>(msg)->SetHover(false);
    return UiCtlInstanceProc<CFriendsEntryFrame>(msg, wparam, lparam);
}
