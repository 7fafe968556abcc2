// OsGuard: runs a call into outside code (a driver, a system library) so that a processor or
// system exception raised inside it (an access violation, a fault in a driver) becomes a
// result instead of ending the process. C++ exceptions, debugger notices and informational
// codes pass through. Any thread; guards nest.
#pragma once

// Runs fn(arg); false when an exception was caught.
bool OsGuardCall(void (*fn)(void*), void* arg);
