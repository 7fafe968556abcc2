// UiChInfo: the info panel of the character selection screen: the selected character's name,
// professions, kind, campaign, level and location, each a static text line stacked below the
// previous one. The window class CCharInfoFrame is bound by the UiCtlInstance template; its
// procedure UiChInfoProc answers the control messages itself. The creation argument is the
// character's name.
//
// Control messages: 70 campaign (-1 when nothing is shown), 71 player-versus-player (0/1),
// 72 primary and 73 secondary profession (11 = none), 74 whether a character is shown, 75 show
// the character of the name given (wparam).
//
// The character's record comes from the connection client's list (GcGetCharacterSummary); a
// name the list does not hold is logged and ignored, and summary data that cannot be read shows
// the unreadable line instead of the others.
//
// Threads: main thread only (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

// Child ids of the lines.
enum : uint32_t {
    kUiChInfoCampaign = 0,
    kUiChInfoLevel = 1,
    kUiChInfoLocation = 2,
    kUiChInfoName = 3,
    kUiChInfoProfessions = 4,
    kUiChInfoUnreadable = 5,
    kUiChInfoKind = 6,
};

constexpr uint32_t kUiChInfoNoProfession = 11;

// Where the panel finds a character's record: 1 and the record, or 0 when the list holds no
// character of that name.
using UiChRecordProc = uint32_t (*)(const wchar_t* name, GcCharacterSummary* out);
// The record of a name through the source in force.
uint32_t UiChFindRecord(const wchar_t* name, GcCharacterSummary* out);

class CCharInfoFrame final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;

    // Shows the character of that name (a name the list does not hold is logged and ignored).
    void Show(const wchar_t* name);
    // Stacks the shown lines from the top of r (extent: measuring only, the stacked size).
    void Stack(struct FrameRect r, FrameSize* extent);

    wchar_t m_name[20] = {};
    int32_t m_campaign = -1;
    uint32_t m_flags = 0; // bit 0 player-versus-player, bit 1 shown, bit 2 the summary's extra flag
    uint32_t m_primary = kUiChInfoNoProfession;
    uint32_t m_secondary = kUiChInfoNoProfession;
};

intptr_t UiChInfoProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
