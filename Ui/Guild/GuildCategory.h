// GuildCategory: what the roster's member categories and the alliance list's categories share:
// a collapsible group (child 0 the group header, child 2 the row list with selection, child 3 an
// optional hint, child 1 an optional invitation editor), the collapsed state kept as one bit per
// category in a word of the guild context, the stacked layout (the header at full width, the
// rest indented) and the row list's notifications turned into the category's own (7 then 9 with
// the row's child id when a row is picked, 8 when a row is double-clicked).
//
// The lists of categories share their frame (a scrolling view around a frame list with
// selection whose rows are the categories, sorted by ascending user value).
//
// Also here: FrameForwardNotification8 and UiChildZeroSend70/71.
// Threads: main thread only.
#pragma once

#include "Engine/Controls/CtlFrameList.h"
#include "Fr/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>
#include <string>

enum : uint32_t {
    kGuildGroupChildHeader = 0,
    kGuildGroupChildEditor = 1,
    kGuildGroupChildRows = 2,
    kGuildGroupChildHint = 3,
};

class CGuildCategoryFrame : public CUiFrame {
public:
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;
    // The coded caption last given to the header.
    const wchar_t* CaptionText() const { return m_caption.c_str(); }

protected:
    // Creates the header (open) and the row list with its order; closes the category when its bit
    // of the collapsed word is set.
    void CreateGroup(uint32_t bit, uint32_t* (*collapsedWord)(), CtlFrameListCompareFn order);
    // The hint (none: kTextIdNone) and the editor (row, or ~0u for none).
    void SetHintAndEditor(TextId hint, uint32_t editorRow);
    void SetCaption(CodedString caption);
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    FrameId Rows() const { return Child(kGuildGroupChildRows); }
    // The first row's child id (0 when none) after selecting it.
    uint32_t SelectFirst();

private:
    void ShowBody(bool on);

    uint32_t m_bit = 0;
    uint32_t* (*m_collapsed)() = nullptr;
    std::wstring m_caption;
};

// The row of a child id in a frame list (0 when none).
FrameId GuildListRow(FrameId list, uint32_t childId);
// A list of categories: a scrolling view with the panel art around a frame list with selection,
// ordered by the rows' user values (ascending, unsigned). Messages to the view reach the list.
FrameId GuildCategoryListCreate(FrameId parent, uint32_t childId);
// Adds a category row (child id, procedure, creation argument) with its sort value at its place.
FrameId GuildCategoryListAdd(FrameId list, uint32_t childId, FrameProc proc, intptr_t argument, uint32_t sortValue);
// Places child 0 over the whole client area.
void GuildFillWithChild0(FrameId frame, intptr_t layoutRecord);

// For a child notification whose record (a frame list's row notice) carries code 8, raises
// notification 8 from the frame and answers null; otherwise answers the record.
const CtlFrameListRowNotice* FrameForwardNotification8(FrameId frame, const CtlFrameListRowNotice* record);
// Control message 70 (71) with the value to child 0 of the frame.
intptr_t UiChildZeroSend70(FrameId frame, intptr_t value);
intptr_t UiChildZeroSend71(FrameId frame, intptr_t value);
