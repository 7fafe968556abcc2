// ActMotd: the message-of-the-day panel of the login screen: a titled list of announcements,
// each a header that expands to show its text. Entries come, in this order, from the content
// file of announcements (a profile: every section but "ChatFilter" is one entry, shown when its
// "exact" flag tokens are all in the player's mask and, when it has "partial" tokens, one of
// them is), from the seasonal calendar and from the two weekly rotations. The panel fades in
// only when an entry applies; it is rebuilt when the language changes and when the connection
// territory becomes known.
//
// CMotdPanel / ActMotdPanelProc: no creation argument. Children 0 "Announce" (title), 1 "List"
//     (a scrolling view whose content is a frame list of entries, child ids 0, 1, 2 ... in order
//     of addition).
// CMotdEntry / ActMotdEntryProc: creation argument a pointer to an ActMotdEntryRecord. Children
//     0 the expand button, 1 the header, 2 the body (marked-up texts). Links of the body are
//     opened as web addresses (http and https only). Control message 70: expanded (reply).
// The panel's control message 71 builds the list again (the announcements file changed); 72
// fills an ActMotdPanelState (reply) with what the last build put in the list.
//
// The frame system's thread only (no lock).
#pragma once

#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

enum : uint32_t {
    kMotdChildAnnounce = 0,
    kMotdChildList = 1,
    kMotdEntryChildExpand = 0,
    kMotdEntryChildHeader = 1,
    kMotdEntryChildBody = 2,
    kMotdEntryMsgExpanded = 70,
    kMotdPanelMsgRebuild = 71,
    kMotdPanelMsgState = 72,
    kMotdFile = 10,            // content file of the announcements
    kMotdNoText = 100298,      // a text id of none: the literal is shown
    kMotdSound = 175330,       // expand and collapse
    kMotdCalendarCount = 14,
    kMotdTokenMost = 255,      // characters of one flag token
    kMotdRotationA = 0,
    kMotdRotationB = 1,
};

struct ActMotdEntryRecord {
    const wchar_t* header; // literal, used when headerText is kMotdNoText
    const wchar_t* body;   // literal (marked-up), used when bodyText is kMotdNoText
    uint32_t headerText;
    uint32_t bodyText;
    uint32_t first; // the first entry of the list: starts expanded
};

// What the panel's last build put in its list.
struct ActMotdPanelState {
    uint32_t rows;          // entries in the list
    uint32_t fileRows;      // of them, entries of the announcements file
    uint32_t afterTransfer; // 1 when the build came after the account server's transfer ended
};

struct ActMotdTexts {
    uint32_t header, body;
};

// The player's mask: the bit of the text language and the bit of the territory (-1 counts as 0;
// values without a bit give none).
uint32_t ActMotdMask(uint32_t language, int32_t territory);
// The bits of a list of flag tokens (blank or tab separated, optionally double-quoted). False
// at the first unknown token, which is copied (cut to kMotdTokenMost characters) into unknown.
bool ActMotdParseFlags(const wchar_t* text, uint32_t* bits, wchar_t unknown[kMotdTokenMost + 1]);
// Whether an entry with these conditions applies to the mask.
inline bool ActMotdPasses(uint32_t mask, uint32_t exact, uint32_t partial) {
    return (mask & exact) == exact && (partial == 0 || (mask & partial) != 0);
}
// The calendar entries that apply at the file time (UTC; both ends excluded), in table order.
uint32_t ActMotdCalendar(uint64_t fileTime, ActMotdTexts out[kMotdCalendarCount]);
// This week's value of a rotation at minutes since 2001-01-01 00:00 UTC; its texts when the
// value has them.
uint32_t ActMotdRotationValue(uint32_t rotation, uint32_t minutes);
bool ActMotdRotation(uint32_t rotation, uint32_t minutes, ActMotdTexts* out);

class CMotdPanel : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnDraw(intptr_t argument) override;
    void OnNonClientMargins(FrameMargins* margins) override;
    void OnLanguage(intptr_t argument) override;
    void OnEvent66(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void Build();

    ActMotdPanelState m_state{0, 0, 0};

private:
    bool m_waiting = false; // subscribed to the connection client's events for the territory
};

class CMotdEntry : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;
    void Toggle();
    uint32_t m_expanded = 0;
};

intptr_t ActMotdPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ActMotdEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
