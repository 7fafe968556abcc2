// Hv.exe: the client's entry point. For now it only starts and ends cleanly; the entry
// routine of the platform layer takes its place as the platform arrives.
#include "Os/OsWin.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}
