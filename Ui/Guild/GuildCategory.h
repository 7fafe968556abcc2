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
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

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

// How a list of categories talks to its categories: their procedure (creation argument: the
// rank), their order, their control messages (remove a row by child id, replying 1 when it was
// listed; empty, replying 1; select the first row, replying its child id) and the ranks whose
// categories stay while the list's keep flag is set (bit n = rank n).
struct GuildCategoryProtocol {
    FrameProc proc;
    uint32_t (*sortValue)(uint32_t rank);
    uint32_t msgRemove;
    uint32_t msgIsEmpty;
    uint32_t msgSelectFirst;
    uint32_t keptRanks;
};

// A list of categories (child 0: a scrolling view with the panel art around a frame list with
// selection whose rows are the categories, child id = rank, ordered by ascending sort value). It
// keeps the selected row's child id and raises notification 7 with it (0 when it goes), and 6
// for a double-clicked row.
class CGuildCategoryListFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;

protected:
    virtual const GuildCategoryProtocol& Protocol() const = 0;
    FrameId List() const { return FrameGetChild(m_frame, 0); }
    std::vector<FrameId> Categories() const;
    // The category of a rank, created when asked and missing.
    FrameId Category(uint32_t rank, bool create);
    // Removes a row from the category that lists it; an emptied category goes unless kept.
    void RemoveRow(uint32_t childId);
    // Selects the first row of the first shown category that has one; its child id.
    uint32_t SelectFirst();
    void Clear();
    // Keeps (creates) or releases (removes when empty) the kept ranks' categories.
    void SetKeep(bool on);

    uint32_t m_selected = 0;
    bool m_keep = false;
};

// The row of a child id in a frame list (0 when none).
FrameId GuildListRow(FrameId list, uint32_t childId);
// Places child 0 over the whole client area.
void GuildFillWithChild0(FrameId frame, intptr_t layoutRecord);
// Places the shown buttons of `ids` side by side along the lower edge of `r`, from the right,
// each at most `maxWidth` wide, and moves the lower edge of `r` above them.
void GuildPlaceButtonRow(FrameId frame, std::initializer_list<uint32_t> ids, struct FrameRect* r, float maxWidth);
// A question box (child `childId`, style word `style`) with the buttons 25 (confirm,
// notification 11) and 26 (cancel, notification 9).
FrameId GuildConfirmCreate(FrameId parent, uint32_t childId, uint32_t style, CodedString question);

// For a child notification whose record (a frame list's row notice) carries code 8, raises
// notification 8 from the frame and answers null; otherwise answers the record.
const CtlFrameListRowNotice* FrameForwardNotification8(FrameId frame, const CtlFrameListRowNotice* record);
// Control message 70 (71) with the value to child 0 of the frame.
intptr_t UiChildZeroSend70(FrameId frame, intptr_t value);
intptr_t UiChildZeroSend71(FrameId frame, intptr_t value);
