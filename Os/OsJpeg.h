// OsJpeg (prefix OsJpeg): JPEG encoding by the system's image library (GDI+), loaded on first
// use. Any thread may call; the module's lock serialises the encoder.
#pragma once

#include <cstdint>

// Receives the encoded bytes in order, in pieces.
using OsJpegSink = void (*)(void* user, const void* data, uint32_t bytes);

// Encodes a top-down image of 32-bit pixels (blue, green, red, unused; rows of width * 4
// bytes) at a quality of 0 to 100. 1 on success; 0 when the encoder is missing or failed
// (the sink may have received part of the stream).
int OsJpegEncode(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t quality, OsJpegSink sink,
                 void* user);
