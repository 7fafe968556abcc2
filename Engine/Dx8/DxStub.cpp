// DxStub: the stub back end's entry point. It answers 7 (failure) to every block, unless the
// recording mode (DxStubRecord.cpp) has installed its recorder.
#include "Engine/Dx8/DxStub.h"
#include "Engine/Dx8/DxStubLocal.h"
#include "Engine/Dx8/DxTest.h"

namespace {

DxStubRecorder s_recorder = nullptr;

} // namespace

uint32_t DdiStubExecute(uint32_t deviceSlot, uint32_t byteCount, const void* records) {
    return s_recorder ? s_recorder(deviceSlot, byteCount, records) : GrDdiFailure;
}

void DxStubRegister() {
    GrDdiSetBackEnd(GrBackEndStub, &DdiStubExecute);
}

void DxStubSetRecorder(DxStubRecorder recorder) {
    s_recorder = recorder;
}
