// ClientMain: the client's main routine and the step after the main loop (prefix Client).
//
// The entry routine calls ClientMain once on the entry thread, waits until the platform is
// woken (ExeWake), then calls ClientAfterLoop once. Only the entry thread calls them.
#pragma once

// Sets the client up and hands control to the event loop; when it ends the program without
// a running loop it wakes the platform so the entry routine's wait returns at once.
void ClientMain();
// Runs once after the loop has ended.
void ClientAfterLoop();
