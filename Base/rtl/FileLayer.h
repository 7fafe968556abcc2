// FileLayer: the table of entry points through which the file module (Base/rtl/File.h)
// reaches the layer that reads and writes disk files and content archives. The file module
// sits in the base library, below that layer: the archive layer (FileSys) fills the table
// at start-up with FileSetLayer, and a test may install a table of its own instead.
// The table is installed once, before any file is opened, and only read afterwards.
#pragma once

#include <cstdint>

class CDiskFile;
class CArchiveFile;

// Raised whenever an entry point is added, removed or changes its meaning.
constexpr uint32_t kFileLayerVersion = 1;

// Each entry behaves as the ExeFile/ExeArchive call of the same name (FileSys/ExeFile.h).
struct FileLayer {
    uint32_t version; // kFileLayerVersion

    // Disk files.
    CDiskFile* (*diskOpen)(const wchar_t* path, uint32_t flags, int* error);
    int (*diskIsReady)(CDiskFile* file);
    void* (*diskReadAll)(CDiskFile* file, uint32_t* size);
    int (*diskWriteAll)(CDiskFile* file, const void* data, uint32_t size, int ordered);
    int (*diskFinishWrites)(CDiskFile* file);
    uint64_t (*diskTime)(CDiskFile* file);
    uint64_t (*diskSize)(CDiskFile* file);
    void (*diskRelease)(CDiskFile* file);
    int (*diskExists)(const wchar_t* path, int* error);

    // Data buffers handed out by the read calls.
    // The data as UTF-16 text (consumed); null, the data released, when it has no text form.
    wchar_t* (*toText)(void* data, uint32_t bytes, uint32_t* count);
    void (*releaseData)(const void* data);

    // Archives and their streams.
    CArchiveFile* (*archiveOpen)(const wchar_t* path, uint32_t flags, int* error,
                                 void (*progress)(uint32_t done, uint32_t total));
    void (*archiveRelease)(CArchiveFile* archive);
    int (*archiveExists)(CArchiveFile* archive, uint32_t id, uint32_t stream);
    int (*archiveDelete)(CArchiveFile* archive, uint32_t id);
    int (*archiveGetLinkedIds)(CArchiveFile* archive, uint32_t id, uint32_t* smallest, uint32_t* largest);
    void (*archiveSetAutoCommit)(CArchiveFile* archive, int on);
    uint64_t (*archiveTime)(CArchiveFile* archive);
    int (*streamOpen)(CArchiveFile* archive, uint32_t id, uint32_t stream, uint32_t flags, int* held);
    int (*streamIsReady)(CArchiveFile* archive, uint32_t id, uint32_t stream);
    void* (*streamRead)(CArchiveFile* archive, uint32_t id, uint32_t stream, uint32_t* size);
    int (*streamWrite)(CArchiveFile* archive, uint32_t id, uint32_t stream, const void* data, uint32_t size,
                       uint32_t flags, int* held);
    void (*streamRelease)(CArchiveFile* archive, uint32_t id, uint32_t stream, int* held);
};

// Installs the table (copied; every entry must be set and the version must match). Installing
// another table while files are open is a programming error; installing the same one again
// does nothing.
void FileSetLayer(const FileLayer& layer);
// 1 once a table is installed.
int FileHasLayer();
