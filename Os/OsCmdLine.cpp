// OsCmdLine: the process command line from Win32.
#include "Os/OsCmdLine.h"

#include "Os/OsWin.h"

const wchar_t* OsCmdLineGet() {
    const wchar_t* text = GetCommandLineW();
    return text ? text : L"";
}
