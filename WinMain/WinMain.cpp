// Hv.exe: the client's entry point. The first thread runs only the entry routine; the
// client itself runs on the platform's worker threads.
#include "Client/Main/ClientMain.h"
#include "Exe/ExeEntry.h"
#include "Os/OsWin.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return ExeEntry(&ClientMain, &ClientAfterLoop);
}
