// Cmp: the module's one log line.
#include "Base/compress/Cmp.h"

#include "Base/rtl/Log.h"

void CmpLogCorrupt();

void CmpLogCorrupt() { LogPrintfA(LogProblem, "CmpDecompress(): corrupt data"); }
