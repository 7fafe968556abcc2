// ClientStage: the stage screenshots and the run-until aid (prefix Client), developer aids
// read from the environment. With HV_SCREENSHOTS naming a folder, the client writes the UI
// device's back buffer there as "2-login.bmp" once the login screen's frame has been shown
// for two seconds with no text decode pending (the update splash writes "1-update.bmp" itself,
// DnSplash.h); with HV_RUN_UNTIL=login it then asks the event system to quit. Files are only
// written inside the named folder.
// Threads: ClientStageInit on the entry thread before the loop; the rest on the main thread.
#pragma once

#include "Fr/FrApi.h"

#include <cstdint>
#include <string>

// Reads the environment (ClientMain, once) and hands the update splash its paint hook when
// screenshots are asked for.
void ClientStageInit();
// Takes the hook back (the shutdown handler).
void ClientStageStop();
// The login screen frame's procedure: the login screen's own, watched for the stage.
intptr_t ClientStageLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The path of `name` inside `folder` (a relative folder is taken from the current folder, the
// executable's), or "" when the folder is empty or the name is not a plain file name (no
// separators, no drive, no "..").
std::wstring ClientStagePath(const std::wstring& folder, const wchar_t* name);
