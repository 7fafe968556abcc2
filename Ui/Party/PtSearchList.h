// PtSearchList: the parties tab of the party search window: every party the party service
// reports as looking for members, in one collapsible group per listing kind, the parties that
// exchanged requests with the own party at the top of their group.
//
// The list (PtSearchListProc, CSearchPartyListFrame): children 0 the column header
// (PtSearchListHeaderProc) and 1 a scrolled view whose content is a frame list holding one
// group row per kind (child id = kind) in PtSearchKindAt order, each hidden while it has no
// shown row. Messages: 70 writes the selected search id to a uint32_t* (wparam); 71 own party
// size; 72 the language filter changed. It raises 7 with the selected search id when the
// selection changes and 6 when a row is activated (double click).
//
// A group (PtSearchGroupProc, CSearchPartyCategoryFrame; creation argument the kind): child 0
// the collapsible group header, child 1 a frame list with selection whose row child ids are
// the search ids. Its collapsed state is the kind's flag preference (PtSearchKindPref).
//
// A row (PtSearchRowProc, CSearchPartyFrame; creation argument the search id): children 0 the
// request-state icon, 1 the name, 3 size, 4 district, 5 description, 6 the selection
// highlight. The same procedure with frame style 0x1000 builds the row's tooltip (children 1
// to 5, 2 being the request-state text).
//
// Outside data: the entry's texts are fixed-width fields from the server and are copied
// bounded (a field without its terminator is shown cut); an entry of an unknown kind is listed
// in no group, and an entry that vanished between notifications is skipped; both are logged
// at level 2.
// Threads: the frame system's thread.
#pragma once

#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>
#include <string>

enum : uint32_t {
    kPtSearchListChildHeader = 0,
    kPtSearchListChildView = 1,
    kPtSearchListMsgSelected = 70,
    kPtSearchListMsgOwnSize = 71,
    kPtSearchListMsgRefilter = 72,
    kPtSearchNotifyActivated = 6,
    kPtSearchNotifySelected = 7,

    kPtSearchGroupChildHeader = 0,
    kPtSearchGroupChildRows = 1,

    kPtSearchRowChildIcon = 0,
    kPtSearchRowChildName = 1,
    kPtSearchRowChildRequest = 2,
    kPtSearchRowChildSize = 3,
    kPtSearchRowChildDistrict = 4,
    kPtSearchRowChildDescription = 5,
    kPtSearchRowChildHighlight = 6,
    kPtSearchRowStyleTooltip = 0x1000,

    kPtSearchKindCount = 5, // kinds 0 to 4; 5 names no kind
    kPtSearchPrefAllLanguages = 43,
    kPtSearchRequestReceived = 1,
    kPtSearchRequestSent = 2,
};

// Row colours (ARGB).
inline constexpr uint32_t kPtSearchColourOwn = 0xFFA0A0A0u;
inline constexpr uint32_t kPtSearchColourOther = 0xFFF0F0F0u;
inline constexpr uint32_t kPtSearchColourOwnSelected = 0xFFB4B4B4u;
inline constexpr uint32_t kPtSearchColourSelected = 0xFFFFEAB8u;

// A fixed-width text field of a server record, up to its terminator or its width.
std::wstring PtSearchField(const wchar_t* field, size_t width);
// The flag preference that keeps a kind's group collapsed (0 for a kind beyond 4).
uint32_t PtSearchKindPref(uint32_t kind);
// The request state the service holds for the entry (bit 0 received, bit 1 sent).
uint32_t PtSearchRequestState(uint32_t id);
// 1 when the language filter hides the entry: territory 2, no request either way, preference
// 43 clear and a district language other than the player's.
uint32_t PtSearchEntryHidden(const PartySearchEntry& e);
// Row order inside a group: 0 both requests, 1 sent only, 2 received only, 3 none.
uint32_t PtSearchRequestRank(uint32_t state);
// The size text's id for the own party's size (without henchmen) and the map's maximum.
TextId PtSearchSizeTextId(const PartySearchEntry& e, uint32_t ownSize, uint32_t maxSize, bool tooltip);
// The district text's id (the first variant for the own listing or another district).
TextId PtSearchDistrictTextId(const PartySearchEntry& e);
// The row colour.
uint32_t PtSearchRowColour(bool own, bool selected);
// The group header's text for the kind and its row counts.
CodedString PtSearchGroupTitle(uint32_t kind, uint32_t visible, uint32_t total);

intptr_t PtSearchListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtSearchListHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtSearchGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtSearchRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The rows list of a group.
FrameId PtSearchGroupRows(FrameId group);
// The row frame of a search id in a group (0 when none).
FrameId PtSearchGroupRow(FrameId group, uint32_t id);
