// UiApiInternal: the rules of UiApi that tests reach directly. Internal to the Ui module and
// its tests.
#pragma once

#include <cstdint>

// The frame-rate cap of a request from the "fps" option, the FpsLimit preference and the
// display's refresh rate.
uint32_t UiFrameRateCapFor(uint32_t request, uint32_t fpsOption, uint32_t fpsLimit, uint32_t displayRefresh);
// The back end start-up opens instead of the automatic choice (0: none), for tests on the stub.
void UiTestSetBackEnd(uint32_t backEnd);
// Replaces the interface's copy of the start record (null: zero), for tests without start-up.
struct UiStartRecord;
void UiTestSetStartRecord(const UiStartRecord* start);
