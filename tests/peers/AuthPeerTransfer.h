// AuthPeerTransfer: the account server's chat-filter transfer as the account peer sends it, made
// from a text: the payload {u32 size, u32 CRC of the text, compressed text} cut into message-23
// chunks (u16 length, bytes), ended by an empty chunk. The client stores the text as content
// file 10 (the announcements and the server's chat filter share it). Header only: it compresses
// with the base library, which only the test programs that send a transfer link.
#pragma once

#include "tests/peers/AuthPeer.h"

#include "Base/compress/Cmp.h"
#include "Base/rtl/Crc.h"

#include <string>
#include <vector>

inline std::string AuthPeerTransferPayload(const std::string& text) {
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    if (text.empty()) return u32(0) + u32(0);
    std::vector<char> packed(text.size());
    uint32_t size = 0;
    CmpCompress(packed.data(), &size, text.data(), uint32_t(text.size()), nullptr, 0, 0);
    return u32(uint32_t(text.size())) + u32(CrcCompute(0, text.data(), text.size())) + std::string(packed.data(), size);
}

// The messages of one transfer of the text, chunks of at most `chunk` bytes (1 to 65535).
inline std::string AuthPeerTransfer(const std::string& text, uint32_t chunk = 4096) {
    if (chunk == 0 || chunk > 0xFFFF) chunk = 4096;
    const std::string payload = AuthPeerTransferPayload(text);
    std::string out;
    for (size_t at = 0; at < payload.size(); at += chunk) {
        const std::string part = payload.substr(at, chunk);
        out += AuthPeerMessage(23).U16(uint16_t(part.size())).Raw(part).Bytes();
    }
    return out + AuthPeerMessage(23).U16(0).Bytes();
}
