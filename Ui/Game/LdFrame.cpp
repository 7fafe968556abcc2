// LdFrame: see LdFrame.h.
#include "Ui/Game/LdFrame.h"

const uint32_t LdPictureFiles[kLdPictureCount] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497, 205495,
    205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};

uint32_t LdPictureFile(uint32_t pictureNumber) {
    return LdPictureFiles[pictureNumber < kLdPictureCount ? pictureNumber : 0];
}

namespace {
uint32_t s_idle = 0;
}

intptr_t LdFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}
intptr_t LdArtProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}
void LdSetIdle(uint32_t idle) { s_idle = idle ? 1 : 0; }
