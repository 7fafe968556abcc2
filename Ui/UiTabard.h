// UiTabard: guild tabards. The process-wide tabard cache gives every distinct TabardKey one id
// (from 1; freed ids reused last-freed first), one painted material made on first draw, and a
// reference count; the tabard control (window class CTabardFrame, procedure UiTabardProc)
// holds one reference while it shows a tabard.
//
// Control message 70 and the creation argument: a UiTabardRecord (null creation argument: no
// tabard). Styles: 0x1000 the player's own guild's tabard, following kUiMsgOwnTabardChanged;
// 0x2000 the small variant (key flag 2); 0x4000 with the overlay texture (key flag 4).
//
// Threads: the main thread (the frame system's), no lock.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

inline constexpr uint32_t kUiTabardDescriptionSize = 28;
inline constexpr uint32_t kUiTabardOverlay = 107270;
// Broadcast by the guild service when the player's guild tabard changed.
inline constexpr uint32_t kUiMsgOwnTabardChanged = 0x100000DD;

enum : uint32_t {
    kTabardKeyBlank = 1,
    kTabardKeySmall = 2,
    kTabardKeyOverlay = 4,
};

enum : uint32_t {
    kUiTabardStyleOwnGuild = 0x1000,
    kUiTabardStyleSmall = 0x2000,
    kUiTabardStyleOverlay = 0x4000,
};

struct TabardKey {
    uint32_t user;  // passed on to the painter
    uint32_t flags; // kTabardKey*
    uint8_t description[kUiTabardDescriptionSize];
};
static_assert(sizeof(TabardKey) == 36, "a tabard key is 36 bytes");

// The record of message 70 and of creation.
struct UiTabardRecord {
    uint32_t user;
    const uint8_t* description; // 28 bytes, or null
};

uint32_t UiTabardAcquire(const TabardKey* key);
// True when that was the last reference (the id is free again).
bool UiTabardRelease(uint32_t id);
const TabardKey* UiTabardGetKey(uint32_t id);
// A new reference, or None before the first draw.
HGrMaterial UiTabardGetMaterial(uint32_t id);
void UiTabardSetMaterial(uint32_t id, HGrMaterial material);

class CTabardFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnDraw(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;
    void SetTabard(const UiTabardRecord& record);
    void ShowOwnGuild();
    uint32_t Id() const { return m_id; }

private:
    uint32_t m_id = 0;
};

intptr_t UiTabardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
