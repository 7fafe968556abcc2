// StoreFile: the store's image cache. The store's pictures are content files that a fresh
// installation may lack: the cache asks the downloader for each file once, opens each file once,
// remembers which files are readable and broadcasts StoreMsgFileReady (the file id) the first
// time a file is found readable, so that a picture shows as soon as its data is in. One table
// for the program, filled while the store is open and emptied when the store frame goes.
//
// A file that never becomes readable simply stays not ready (every fetch tests again, no error).
//
// Threads: the frame system's thread only (no lock); the downloader and the file layer work in
// the background and the readiness test polls them.
#pragma once

#include <cstdint>

// 1 when the file is readable, else 0 (file id 0: 0, never looked up). The first fetch of an id
// asks the downloader for it (urgent); closeWhenReady closes the file once it is found readable.
uint32_t StoreFileFetch(uint32_t fileId, int closeWhenReady);
// StoreFileFetch(id, 1): what every store picture frame calls before it draws.
uint32_t StoreFileFetchAndClose(uint32_t fileId);
// Fetches (keeping them open) the four image files of every entry of the catalogue (0 or 1)
// whose region is the current catalogue region or 0.
void StoreFilePrefetchCatalog(uint32_t catalogue);
// Closes and forgets every file of the cache (the store frame's destruction).
void StoreFileClear();
