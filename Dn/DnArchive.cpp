// DnArchive: the content archive the downloader keeps current.
#include "Dn/DnLocal.h"

#include "FileSys/ExeFile.h"

namespace {

CArchiveFile* s_archive = nullptr;

} // namespace

void DnArchiveAttach(CArchiveFile* archive) {
    s_archive = archive;
}

CArchiveFile* DnArchiveGet() {
    return s_archive;
}

void DnArchiveSetCommit(int on) {
    if (s_archive) ExeArchiveSetAutoCommit(s_archive, on);
}
