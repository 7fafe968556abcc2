// Cmp: the system's compressed-data format: LZ77 matches and literals coded with per-block
// canonical Huffman codes (complemented), in a plain mode and in a delta mode that also
// copies from a reference buffer (an older version of the same data).
// Any thread may call it: every call works on its own tables and buffers; no lock.
// Compressed data comes from servers and disk: a malformed stream is logged and rejected
// with a result of 0, never an assertion and never an access outside the buffers.
#pragma once

#include <cstdint>

// Expands input into output, whose size the caller knows. Input size equal to output size
// means the data is stored uncompressed (copied). With a reference (delta streams) the
// stream may copy from it. Returns 1 on success, 0 on corrupt data (logged as
// "CmpDecompress(): corrupt data"; the output then holds whatever was decoded).
// Overlap of input or reference with the output, and a nonzero reference size without a
// reference, are assertion failures.
int CmpDecompress(void* output, uint32_t outputSize, const void* input, uint32_t inputSize,
                  const void* reference, uint32_t referenceSize);

// Compresses input into output (a buffer of the input's size) and reports the compressed
// size. When the stream would not be at least 4 bytes shorter than the input, the input
// is stored: copied into the output and its size reported. With a reference whose size is
// within a factor of two of the input's, a delta stream is written. flags must be 0.
void CmpCompress(void* output, uint32_t* compressedSize, const void* input, uint32_t inputSize,
                 const void* reference, uint32_t referenceSize, uint32_t flags);

// The most bytes that inputSize bytes of compressed data can expand to (at least inputSize:
// stored data). A size claimed beside a stream that exceeds it cannot be right, so a caller
// can refuse the claim before allocating for it. Every block of a stream starts with its
// code tables, at least 36 bits that must begin within the stream's whole words, and
// yields at most 65,536 symbols of at most 271 bytes each.
uint64_t CmpMaxExpandedSize(uint32_t inputSize);
