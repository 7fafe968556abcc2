// UiOutside: the interface core's calls to the platform and the connection client that tests
// may answer (Ui/UiTest.h). Internal to the Ui module.
#pragma once

#include <cstdint>

void UiOutsideAlertShow(const char* text, int pageId);
int UiOutsideAlertAsk(const char* text, const char* question, int pageId);
int32_t UiOutsideInstallTerritory();
int32_t UiOutsideLoginTerritory();
int32_t UiOutsideTerritory();
bool UiOutsideAccountConnectionUp();
void UiOutsideLogin();
void UiOutsideRequestDistrictCounts(uint32_t kind, uint32_t map, uint32_t territory);
void UiOutsideStop();
void UiOutsideEndContext();
void UiOutsideSetupTexts();
void UiOutsideUrlOpen(const char* url);
void UiOutsideUserDataDir(wchar_t* out, uint32_t size);
void UiOutsideStoreTerritory(int32_t territory);
