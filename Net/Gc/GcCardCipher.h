// GcCardCipher (ZuvEncrypt): RSAES-OAEP encryption of two texts for the store's card payment.
// Any thread; no state.
#pragma once

#include <cstdint>

// Enciphers "first:second" (UTF-8, at most 214 bytes) under the server's public key into out
// (most significant byte first); returns the byte count (at most 256, asserted to fit
// capacity). The OAEP seed takes operating-system random bytes.
uint32_t ZuvEncrypt(uint32_t capacity, uint8_t* out, const wchar_t* first, const wchar_t* second);
