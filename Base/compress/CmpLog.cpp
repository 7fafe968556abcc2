// Cmp: the module's one log line.
#include "Base/compress/Cmp.h"

void CmpLogCorrupt();

void CmpLogCorrupt() {
}
