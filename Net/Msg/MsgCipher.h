// MsgCipher: the cipher and key agreement of the message connections, kept in this one
// module so that they can be replaced in one place.
//
// WEAK BY PROTOCOL. The servers fix this scheme, so the wire keeps it, but it must not be
// mistaken for a secure channel:
//   - One RC4 keystream serves both directions: each side keys its send and its receive
//     cipher with the same traffic key from position 0, so the two directions are
//     enciphered with the same keystream bytes (XOR of the two streams cancels the key).
//   - RC4 itself has biased output, and nothing is discarded after the key schedule.
//   - There is no integrity check: bytes can be flipped in transit without detection.
//   - The Diffie-Hellman group is 512 bits and the server value is stored, unauthenticated
//     beyond the client holding it; no forward secrecy on the server's side.
// What this module does do: the client's private exponent comes from the operating
// system's random generator (never from seeded or predictable key material), and key
// buffers are cleared after use.
//
// Any thread may call these functions; a cipher state belongs to one connection.
#pragma once

#include "Base/crypt/Cpt.h"

#include <cstdint>

constexpr uint32_t kMsgKeySize = 20;
constexpr uint32_t kMsgServerKeyBlobSize = 136;
// Largest client value of the key agreement (512 bits).
constexpr uint32_t kMsgClientValueMax = 64;

struct MsgCipher {
    CptRc4 rc4;
};

// Keys the cipher: at most 20 key bytes (more is a programming error) are copied into a
// zeroed 20-byte block, mixed once, and run through the RC4 key schedule.
void MsgCipherInit(MsgCipher* cipher, uint32_t keyLength, const void* key);
// out = in XOR the next keystream bytes (out may equal in).
void MsgCipherApply(MsgCipher* cipher, void* out, const void* in, uint32_t length);

// The stored server key blob: u32 version 1, u32 generator g, 64-byte prime p and 64-byte
// server value Y (both least significant byte first).
const void* MsgCipherServerKeyBlob(uint32_t* length);

// Key agreement against a server key blob: draws a secret 512-bit exponent x, writes the
// client value g^x mod p (least significant byte first, 4 bytes per significant word) and
// the first 20 bytes of the shared value Y^x mod p into key. Returns the client value's
// length; 0 for a blob that is not 136 bytes of version 1 (the key is then 20 zero bytes).
uint32_t MsgCipherAgree(uint32_t blobLength, const void* blob, uint8_t clientValue[kMsgClientValueMax],
                        uint8_t key[kMsgKeySize]);
