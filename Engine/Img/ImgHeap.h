// ImgHeap (prefix Img, internal): the image library's blocks: allocation with the source
// name and line of the caller, the usable size of a block, and resizing in place.
// Any thread may call; the functions keep no shared state beyond the heap itself.
// An allocation that cannot be satisfied is an out-of-memory assertion failure.
#pragma once

#include <cstddef>

void* ImgHeapAlloc(size_t bytes, const char* source, int line);
void ImgHeapFree(void* block);
// The usable size of a block (0 for null).
size_t ImgHeapSize(const void* block);
// Grows or shrinks a block without moving it; false when that cannot be done.
bool ImgHeapResizeInPlace(void* block, size_t bytes);
