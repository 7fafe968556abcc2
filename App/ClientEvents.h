// ClientEvents: binds the modules below the event loop to it (prefix ClientEvents). The
// connection client posts its results, keeps its timers and listens for its own events
// through a table of the loop's entry points; this fills it.
// Threads: the main thread, at start-up, before those modules start.
#pragma once

// Fills the connection client's table with the event loop's entry points.
void ClientEventsBind();
