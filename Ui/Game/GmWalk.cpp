#include "Ui/Game/GmWalk.h"

namespace {
GmWalkState s_state{};
} // namespace

const GmWalkState& GmWalkGetState() { return s_state; }
void GmWalkUpdate(float) {}
void GmWalkCommandDown(uint32_t, uint32_t* handled) { if (handled) *handled = 0; }
void GmWalkCommandUp(uint32_t, uint32_t* handled) { if (handled) *handled = 0; }
void GmWalkRegisterKeys(FrameId) {}
void GmWalkSetDoubleTap(uint32_t) {}
void GmWalkCancelAuto() {}
void GmWalkBeginAuto() {}
void GmWalkSetAnalog(float, float) {}
void GmWalkClickGround(float, float) {}
void GmWalkPointerMoved(float, float) {}
void GmWalkButtons(uint32_t, uint32_t) {}
void GmWalkWorldPress() {}
void GmWalkWorldRelease() {}
void GmWalkMoveToPoint(const PathPos&) {}
void GmWalkSetPlayer(uint32_t) {}
void GmWalkShutdown() {}
void GmWalkAutorunOff() {}
void GmWalkReset() {}
void GmWalkAboutFace() {}
void GmWalkDevWarpToCursor(float, float) {}
void GmWalkDevWarpToMapPoint(uint32_t) {}
void GmWalkSteer(const Vector2&, float, float, float, uint32_t) {}
void GmWalkStop() {}
void GmWalkSetTurnRate(float) {}
uint32_t GmWalkShouldResend(uint32_t, const Vector2&) { return 0; }
