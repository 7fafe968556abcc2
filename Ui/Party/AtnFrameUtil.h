// AtnFrameUtil: small frame helpers shared by the tournament window's sources: the measured
// height of a child, a child's rectangle, text colours and the tournament record by id.
// Threads: the main thread only.
#pragma once

#include "Client/Svc/Mission/MsCliTourn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Party/AtnCore.h"

namespace AtnUtil {

constexpr Color32 kTextNormal = 0xFFF0F0F0u;   // grey 240
constexpr Color32 kTextSelected = 0xFFFFEAB8u; // 255, 234, 184
constexpr Color32 kTextDimmed = 0xFFA0A0A0u;   // grey 160

// The height a child wants at the width (0 for no child or a hidden one), as the frame system
// measures it: a child that leaves its size query unanswered (a group header) is measured by its
// form size or its own children, as for any other frame.
inline float Height(FrameId child, float width) {
    if (!child || !FrameIsShown(child)) return 0.0f;
    return FrameCalcSize(child, FrameSize{width, 0.0f}).h;
}

inline void Place(FrameId child, float x, float y, float w, float h) {
    if (child) FrameSetRect(child, FramePoint{x, y}, FrameSize{w > 0 ? w : 0, h > 0 ? h : 0});
}

inline void Colour(FrameId text, Color32 colour) {
    if (text) CtlSend74(text, reinterpret_cast<intptr_t>(&colour));
}

// The tournament of an id as the service holds it now; false when it holds none.
inline bool Find(uint32_t id, AtnTournament* out) {
    const MsCliTournSlot* s = id ? MissionCliTournFindEvent(id) : nullptr;
    if (!s) return false;
    *out = AtnTournamentRead(*s);
    return true;
}

} // namespace AtnUtil
