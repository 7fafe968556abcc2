// ExeFileLayer: the table that connects the file module (Base/rtl/File.h) to this layer.
// The program's start-up installs it with ExeFileInstallLayer before any file is opened.
#include "FileSys/ExeFile.h"

#include "Base/rtl/FileLayer.h"

const FileLayer& ExeFileLayer() {
    static const FileLayer layer = {
        kFileLayerVersion,
        ExeFileOpen,
        ExeFileIsReady,
        ExeFileReadAll,
        ExeFileWriteAll,
        ExeFileFinishWrites,
        ExeFileDiskTime,
        ExeFileGetSize,
        ExeFileRelease,
        ExeFileDiskExists,
        ExeFileToText,
        ExeFileReleaseData,
        ExeArchiveOpen,
        ExeArchiveRelease,
        ExeArchiveExists,
        ExeArchiveDelete,
        ExeArchiveGetLinkedIds,
        ExeArchiveSetAutoCommit,
        ExeFileArchiveTime,
        ExeArchiveStreamOpen,
        ExeArchiveStreamIsReady,
        ExeArchiveStreamRead,
        ExeArchiveStreamWrite,
        ExeArchiveStreamRelease,
    };
    return layer;
}

void ExeFileInstallLayer() {
    FileSetLayer(ExeFileLayer());
}
