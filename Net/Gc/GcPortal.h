// GcPortal: the binding of the portal login library "HvLoginClient.dll". The library's bytes
// are archive file 376457; they are written beside the executable (or, when that folder is
// not writable, to a temporary "HvA" file), the written file is held open against writes,
// its code signature is checked against the publisher, and only then is it loaded from that
// same path and its twelve entry points looked up. Main thread only; no lock.
#pragma once

#include <cstdint>

constexpr uint32_t kGcPortalFileId = 376457;
#define HV_PORTAL_DLL L"HvLoginClient.dll"
constexpr uint32_t kGcPortalDefaultPort = 6112;
constexpr uint16_t kGcPortalAddressPort = 6600;

// Loads and initialises the library (with the "portal" address text, or none). True when it
// is ready for logins. *fatal is set when the executable's folder refused the library for
// lack of rights and the process may not write the installation (the rights check arranged
// an elevated restart or told the player): the start-up then stops. Windows before 5.1 has
// no portal.
bool GcPortalLoad(const wchar_t* address, bool* fatal);
// A replay loads no library, but reads its bytes as the recorded run did: the read may fetch
// the file, and the replay's file requests (and their completion markers) must be the
// recorded run's.
void GcPortalReadForReplay();
void GcPortalStartCleanup();
// Destroys and unloads the library; an exception escaping its unload is caught and logged.
void GcPortalUnload();
bool GcPortalWindowsSupported(uint32_t major, uint32_t minor);
