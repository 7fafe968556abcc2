// ClientView: the client's own view until the game's windows take over the screen. The start
// handler opens the graphics device (the automatic back-end choice) in a window and every
// frame clears it to the client's background colour and shows the product's name in the
// built-in font.
//
// A developer aid: when the environment names a file in HV_SCREENSHOT, the fifth frame is read
// back and written there as a BMP (scripts/run.sh uses it).
#pragma once

// Registers the back ends, opens the default device and the frame handler. Without a device
// the client goes on without a window (logged).
void ClientViewStart();
// Closes the device (the shutdown handler).
void ClientViewStop();
