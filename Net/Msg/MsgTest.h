// MsgTest: hooks of the message layer that only tests use. Nothing in the client calls them.
#pragma once

#include "Net/Msg/Msg.h"

#include <cstdint>

// Bytes waiting in the send buffer.
uint32_t MsgConnPendingBytes(const MsgConn* conn);

// How many references the channel holds.
uint32_t MsgChannelRefCount(uint32_t protocol, uint32_t side);

// Drives the millisecond clock of flush queues and windows (MsgNowMs); null restores the
// process clock.
using MsgClockProc = uint32_t (*)();
void MsgSetClock(MsgClockProc proc);
