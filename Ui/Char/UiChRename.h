// UiChRename: the two rename dialogs of the character selection screen. Both take the new name
// from a name creator (kind 0, character names), send the request while a network-wait dialog
// shows (its cancel cancels the rename request), and tell the owner the old and the new name
// once the server accepted; a refusal shows the error dialog for the answer and leaves the
// dialog open with its inputs.
//
//   CUiChRename / UiChRenameProc           a character that must be renamed before it plays;
//                                          request GcRenameCharacter, answer event 37
//   CUiChPaidRename / UiChPaidRenameProc   a rename the player chooses: the current name must be
//                                          typed again (normalised, it must equal the old name;
//                                          a match mark and text tell whether it does) and the
//                                          rename confirmed in a message dialog; request
//                                          GcRenameCharacterPaid, answer event 203
//
// Creation argument: a pointer to a pointer to the old name (a null outer pointer is a
// programming error; the name is cut to 19 characters). Notifications to the owner: 6 with a
// UiChRenamed* after a successful rename, 7 with 0 when cancelled; the dialog then destroys
// itself. An answer whose old name differs from the dialog's, or whose new name differs from
// the one sent, is logged and ignored.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

constexpr uint32_t kUiChNameChars = 20;

// Notification 6 of both dialogs (the selection screen's message 13 and the selector's 75 take
// the same layout).
struct UiChRenamed {
    wchar_t oldName[kUiChNameChars];
    wchar_t newName[kUiChNameChars];
};
static_assert(sizeof(UiChRenamed) == 80, "two names of 20 characters");

// The answer record of events 37 and 203.
struct UiChRenameAnswer {
    int32_t result;
    wchar_t newName[kUiChNameChars];
    wchar_t oldName[kUiChNameChars];
};
static_assert(sizeof(UiChRenameAnswer) == 84, "rename answer is 84 bytes");

enum : uint32_t {
    kUiChRenameChildCancel = 0,
    kUiChRenameChildOk = 1,
    kUiChRenameChildWait = 2,
    kUiChRenameChildError = 3,
    // Rename dialog.
    kUiChRenameChildCreator = 4,
    kUiChRenameChildText = 5,
    // Paid rename dialog.
    kUiChPaidChildTyped = 4,
    kUiChPaidChildCreator = 5,
    kUiChPaidChildIntro = 6,
    kUiChPaidChildAskCurrent = 7,
    kUiChPaidChildAskNew = 8,
    kUiChPaidChildMark = 11,
    kUiChPaidChildMatch = 12,
    kUiChPaidChildConfirm = 13,
};

// The match mark: cells of the rule-line image list.
enum : uint32_t {
    kUiChPaidMarkList = 157942,
    kUiChPaidMarkMatch = 1,
    kUiChPaidMarkNoMatch = 3,
    kUiChPaidTextMatch = 87736,
    kUiChPaidTextNoMatch = 87735,
};

// The request kind of both renames (GcCancelRequests).
constexpr uint32_t kUiChRenameRequestKind = 19;

class CUiChRenameBase : public CUiFrame {
public:
    explicit CUiChRenameBase(bool paid) : m_paid(paid) {}

    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnEnable(intptr_t argument) override;
    void OnEvent66(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;

    // The OK-button rule (and, in the paid dialog, the match mark).
    void Update();
    // The size for an offered width (capped at 450).
    FrameSize Measure(float width);
    // Whether the name typed again matches the old name (paid dialog; always 1 otherwise).
    uint32_t TypedMatches() const;

    wchar_t m_old[kUiChNameChars] = {};
    wchar_t m_sent[kUiChNameChars] = {}; // the new name of the request in flight

protected:
    ~CUiChRenameBase() = default;

private:
    uint32_t CreatorId() const { return m_paid ? kUiChPaidChildCreator : kUiChRenameChildCreator; }
    void CreatorName(wchar_t (&out)[kUiChNameChars]) const;
    uint32_t CreatorValid() const;
    void Send();
    void Stack(struct FrameRect r, FrameSize* extent);

    bool m_paid;
};

class CUiChRename final : public CUiChRenameBase {
public:
    CUiChRename() : CUiChRenameBase(false) {}
};

class CUiChPaidRename final : public CUiChRenameBase {
public:
    CUiChPaidRename() : CUiChRenameBase(true) {}
};

intptr_t UiChRenameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiChPaidRenameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
