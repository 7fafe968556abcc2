// The account peer's opening exchange with the connection client (the keying, the client's
// greeting messages, the server's greeting), for every test program that runs the client
// against the account peer. Free of <windows.h>, so that user-interface tests can use it.
#pragma once

#include "Net/Gc/GcAuth.h"
#include "Os/OsCmd.h"
#include "tests/peers/AuthPeer.h"

#include <cstdint>
#include <vector>

namespace nettest {

// The challenge the opening's greeting carries.
constexpr uint32_t kGcTestChallenge = 0xABCD;

// Bytes of the two greeting messages the client sends once keyed (user and computer name,
// then the build and the machine identity).
inline uint32_t GcHelloSize() {
    wchar_t user[32], computer[32];
    const uint32_t u = OsGetUserName(32, user), c = OsGetComputerName(32, computer);
    return (2 + 2 + 2 * u + 2 + 2 * c) + (2 + 4 + 16);
}

// Accept, key, the client's greeting messages, the server's greeting (with `value` as its
// second word), then the keep-alive and chat-filter CRC the client answers with.
inline std::vector<AuthPeerStep> GcOpening(uint32_t value) {
    return {{AuthPeerStep::Accept},
            {AuthPeerStep::Preamble},
            {AuthPeerStep::ClientValue},
            {AuthPeerStep::Key},
            {AuthPeerStep::Expect, "", GcHelloSize()},
            {AuthPeerStep::Send, AuthPeerMessage(1).U32(kGcTestChallenge).U32(value).U32(0).U32(0).Bytes()},
            {AuthPeerStep::Expect, "", 12}};
}

// The system information the first login exchange sends is gathered once per process, on the
// spot. The gathering probes the graphics adapter, the video memory and the processor's speed,
// which under Wine on a busy machine takes seconds; done inside an exchange it would count
// against the peer's bounded reads. Fixtures gather it before any peer starts.
inline void GcGatherSystemInfoBeforePeers() { (void)GcSystemInfo(); }

} // namespace nettest
