// Checks of ids that came from outside the program.
#include "Const/ConstLocal.h"

#include "Base/rtl/Log.h"

// Logs values from outside that cannot be used and lets the program go on; a false result tells
// the caller not to index its table with the id.
bool ConstCheckOutsideId(uint32_t id, uint32_t count, const char* source, int line, const char* what) {
    if (id < count) return true;
    LogReport(LogProblem, source, line, "%s: %s %u is out of range (below %u expected); ignored", source, what, id,
              count);
    return false;
}

void ConstReportOutside(const char* source, int line, const char* what, uint32_t value) {
    LogReport(LogProblem, source, line, "%s: %s %u is not known; ignored", source, what, value);
}
