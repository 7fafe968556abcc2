// SvcGame: the game services' share of the game interface's start and stop (prefix Svc). The
// game frame calls SvcGameStart when it is created and SvcGameStop when it is destroyed, on
// the main thread with its event context current; the services whose handlers live with the
// game interface start and stop here, in this order.
#pragma once

// The mission service's start (its handler of posted server events), then the friends list's
// (the table cleared, its notice handler registered).
void SvcGameStart();
// The friends list's shutdown (own status 0 to the account server, handler gone, table
// cleared), then the mission service's stop (handler gone, disconnect reset, reconnect record
// deleted).
void SvcGameStop();
