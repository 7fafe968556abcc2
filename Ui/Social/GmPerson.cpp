// GmPerson: see GmPerson.h.
#include "Ui/Social/GmPerson.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Ed/EdError.h"
#include "Text/TextApi.h"
#include "Ui/Social/GmSocialTest.h"

#include <list>
#include <string>

namespace {

const char kSource[] = "GmPerson";
constexpr uint32_t kTextOnline = 70171, kTextOffline = 70172;
constexpr uint32_t kTextCharacter = 70167, kTextWithListName = 70168, kTextWithBoth = 70169, kTextWithMemberName = 70170;
constexpr uint32_t kFriendTypeFriend = 1, kStatusOffline = 0, kStatusUnknown = 4;

// One pending line, keyed by kind and character. A name that no source has reported stays empty,
// and Print takes an empty name as absent.
struct Notice {
    uint32_t kind;
    // Counts down from the first report and is not renewed: a guild report 1.5 seconds after the
    // friend report still prints at 2 seconds, not at 3.5.
    float secondsLeft;
    std::wstring character;
    std::wstring listName;
    std::wstring memberName;
};

struct NoticeList {
    std::list<Notice> notices;
};

// Null until GmPersonListCreate and again after GmPersonDestroy, so the functions that use it test
// it first.
NoticeList* s_list = nullptr;
GmPersonPrintFn s_print = &CommCliShowMessage;

// Folds A to Z only; accented and other letters must match exactly.
wchar_t Fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c; }

bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// The returned pointer stays valid while other notices come and go, because std::list does not
// move its nodes; it ends when GmPersonUpdate or GmPersonClear erases that notice.
Notice* FindOrCreate(uint32_t kind, const wchar_t* character) {
    if (!s_list) return nullptr;
    if (!character || !character[0]) {
        LogReport(2, kSource, __LINE__, "a presence report without a character name; ignored");
        return nullptr;
    }
    // An online and an offline report about one character differ in kind, so they stay two notices
    // and print two lines.
    for (Notice& n : s_list->notices)
        if (n.kind == kind && SameName(n.character, character)) return &n;
    s_list->notices.push_back(Notice{kind, kGmPersonMergeSeconds, character, L"", L""});
    return &s_list->notices.back();
}

// The guild flag picks the field to fill, so the two sources do not overwrite each other. A
// repeated report from one source replaces its earlier name, and a null name becomes empty.
void Report(uint32_t kind, const wchar_t* character, const wchar_t* name, bool guild) {
    Notice* n = FindOrCreate(kind, character);
    if (!n) return;
    (guild ? n->memberName : n->listName) = name ? name : L"";
}

void Print(const Notice& n) {
    ED_ASSERT(n.kind <= kGmPersonOffline && !n.character.empty() && n.secondsLeft <= 0, kSource, 10);
    const wchar_t* c = n.character.c_str();
    const uint32_t s7 = kTextParamStr1, s8 = kTextParamStr1 + 1, s9 = kTextParamStr3, end = kTextParamEnd;
    CodedString body;
    // A name is worth printing only where it adds something. With character "Anna", list name
    // "anna" and member name "Annika", the list name is dropped and the line with the member name
    // is used.
    if (!n.listName.empty() && !SameName(n.listName, n.character)) {
        if (!n.memberName.empty() && !SameName(n.memberName, n.listName))
            body = TextEncodeParams(kTextWithBoth, s7, c, s8, n.listName.c_str(), s9, n.memberName.c_str(), end);
        else
            body = TextEncodeParams(kTextWithListName, s7, c, s8, n.listName.c_str(), end);
    } else if (!n.memberName.empty() && !SameName(n.memberName, n.character)) {
        body = TextEncodeParams(kTextWithMemberName, s7, c, s8, n.memberName.c_str(), end);
    } else {
        body = TextEncodeParams(kTextCharacter, s7, c, end);
    }
    // The body is itself a coded text, so it goes in as a coded parameter and not as a plain
    // string.
    const CodedString line = TextEncodeParams(n.kind == kGmPersonOnline ? kTextOnline : kTextOffline,
                                              uint32_t(kTextParamCoded1), body, end);
    if (s_print && line) s_print(kGmPersonChannel, line);
}

} // namespace

// A second call keeps the existing list and only empties it, so nothing leaks.
void GmPersonListCreate() {
    if (!s_list) s_list = new NoticeList();
    else GmPersonClear();
}

void GmPersonClear() {
    if (s_list) s_list->notices.clear();
}

void GmPersonDestroy() {
    delete s_list;
    s_list = nullptr;
}

uint32_t GmPersonPendingCount() { return s_list ? uint32_t(s_list->notices.size()) : 0; }

void GmPersonFriendOnline(const wchar_t* listName, const wchar_t* characterName) {
    Report(kGmPersonOnline, characterName, listName, false);
}
void GmPersonFriendOffline(const wchar_t* listName, const wchar_t* characterName) {
    Report(kGmPersonOffline, characterName, listName, false);
}
void GmPersonGuildOnline(const wchar_t* memberName, const wchar_t* characterName) {
    Report(kGmPersonOnline, characterName, memberName, true);
}
void GmPersonGuildOffline(const wchar_t* memberName, const wchar_t* characterName) {
    Report(kGmPersonOffline, characterName, memberName, true);
}

// Walks in order of arrival, so notices that run out in the same call print oldest first. With
// steps of 0.5 a new notice goes 1.5, 1.0, 0.5, 0 and prints on the fourth call.
void GmPersonUpdate(float seconds) {
    if (!s_list) return;
    for (auto it = s_list->notices.begin(); it != s_list->notices.end();) {
        it->secondsLeft -= seconds;
        if (it->secondsLeft > 0) {
            ++it;
            continue;
        }
        // The copy is needed because erase frees the node, and Print runs only after the notice
        // has left the list.
        const Notice done = *it;
        it = s_list->notices.erase(it);
        Print(done);
    }
}

void GmPersonFriendChanged(const FriendEntry* e, uint32_t statusBefore) {
    if (!e || e->listType != kFriendTypeFriend) return;
    // One element longer than the 20 copied, so a name that fills its whole field still ends in a
    // zero.
    wchar_t name[21] = {}, character[21] = {};
    for (uint32_t i = 0; i < 20; ++i) {
        name[i] = e->name[i];
        character[i] = e->characterName[i];
    }
    // From 1 to 0 reports offline and from 0 to 1 online. From 0 to 4 reports nothing, and neither
    // does a change between two statuses that are not offline.
    if (statusBefore != kStatusOffline && e->status == kStatusOffline) GmPersonFriendOffline(name, character);
    else if (statusBefore == kStatusOffline && e->status != kStatusOffline && e->status != kStatusUnknown)
        GmPersonFriendOnline(name, character);
}

void GmPersonGuildChanged(const wchar_t* memberName, const wchar_t* characterName, uint32_t wasOnline,
                          uint32_t isOnline, const wchar_t* ownName) {
    if (!characterName) return;
    if (ownName && ownName[0] && SameName(characterName, ownName)) return;
    if (wasOnline && !isOnline) GmPersonGuildOffline(memberName, characterName);
    else if (!wasOnline && isOnline) GmPersonGuildOnline(memberName, characterName);
}

void GmPersonNotify(uint32_t code, intptr_t record) {
    if (!record) return;
    if (code == kUiFriendChanged) {
        struct Changed {
            const FriendEntry* entry;
            uint32_t typeBefore, statusBefore;
        };
        const auto* r = reinterpret_cast<const Changed*>(record);
        GmPersonFriendChanged(r->entry, r->statusBefore);
    } else if (code == kUiGuildMemberUpdated) {
        // The record carries only the name and the old state. The present state comes from the
        // roster, so a name that is not found there reports nothing.
        struct Updated {
            const wchar_t* name;
            uint32_t stampBefore, statusBefore;
        };
        const auto* r = reinterpret_cast<const Updated*>(record);
        GuildCliContext* ctx = GuildCliCtx();
        const GuildMemberRecord* m = ctx && r->name ? GuildRosterFind(ctx, r->name) : nullptr;
        if (!m) return;
        wchar_t member[21] = {}, character[21] = {};
        for (uint32_t i = 0; i < 20; ++i) {
            member[i] = m->name[i];
            character[i] = m->displayName[i];
        }
        // A member without a display name is reported under the member name. Both names are then
        // equal, and with no differing list name Print uses the short line.
        GmPersonGuildChanged(member, character[0] ? character : member, r->statusBefore != 0, m->status != 0,
                             GuildCliGetMyName());
    }
}

// Null restores the chat printer.
void GmPersonSetPrinter(GmPersonPrintFn print) { s_print = print ? print : &CommCliShowMessage; }
