// Hv.exe: the client's entry point. The first thread runs only the entry routine; the
// client itself runs on the platform's worker threads.
#include "App/ClientMain.h"
#include "Exe/ExeEntry.h"
#include "FileSys/ExeFile.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The program's composition: the Windows back end under the platform layer, the archive
    // layer under the file module.
    W9xInstall();
    ExeFileInstallLayer();
    return ExeEntry(&ClientMain, &ClientAfterLoop);
}
