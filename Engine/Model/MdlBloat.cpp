// Rebuilding the expanded streams of a model file id.
#include "Engine/Model/MdlBloat.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Dn/Dn.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"

#include <new>

struct MdlBloatState {
    uint32_t type = 0;   // stored file type (2 or 5)
    uint32_t failed = 0; // an expansion of some chunk failed
    uint32_t written = 0;
};

namespace {

// Writes bytes to a stream of the file id: 1 when the stream opened and took them.
int WriteStream(FileId id, uint32_t stream, const void* data, uint32_t size) {
    int err = 0;
    HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err);
    if (f == HFile::None) return 0;
    static const uint8_t kNothing = 0;
    int ok = FileWriteAll(f, size ? data : &kNothing, size);
    HandleClose(f);
    return ok;
}

// Expands the stored chunk file and writes streams 2 and 11 when every chunk expanded.
MdlBloatResult ExpandStreams(FileId id, HRiff stored, uint32_t type) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    HRiff bloated = RiffCreate(type), collision = RiffCreate(2);
    MdlBloatResult result = kMdlBloatFailed;
    if (ModelDecompress(name, stored, bloated, collision)) {
        Array<uint8_t> b, c;
        RiffSave(bloated, &b);
        RiffSave(collision, &c);
        // Both streams must open before either is written: the loader takes stream 2 as the
        // sign of a finished expansion.
        int err = 0;
        HFile f2 = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_BLOATED_MODEL, kFileAccessWrite, &err);
        HFile f11 = f2 == HFile::None ? HFile::None
                                      : FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_COLLISION,
                                                            kFileAccessWrite, &err);
        if (f2 == HFile::None || f11 == HFile::None) {
            LogPrintfA(LogProblem, "MdlBloat: unable to open #%x for writing its expanded streams", unsigned(id));
            result = kMdlBloatNothingWritten;
        } else if (FileWriteAll(f11, c.Data(), c.Count()) && FileWriteAll(f2, b.Data(), b.Count())) {
            result = kMdlBloatDone;
        } else {
            LogPrintfA(LogProblem, "MdlBloat: unable to write the expanded streams of #%x", unsigned(id));
            result = kMdlBloatNothingWritten;
        }
        if (f11 != HFile::None) HandleClose(f11);
        if (f2 != HFile::None) HandleClose(f2);
    } else {
        LogPrintfA(LogProblem, "MdlBloat: #%x did not expand; its expanded streams are not written", unsigned(id));
    }
    RiffClose(bloated);
    RiffClose(collision);
    return result;
}

int DownloadHook(uint32_t fileId, uint32_t size, const uint8_t* data, Array<uint8_t>*, void** resume) {
    MdlBloatState** state = resume ? reinterpret_cast<MdlBloatState**>(resume) : nullptr;
    MdlBloatResult r = MdlBloat(fileId, size, data, state);
    // A failed expansion is fetched again. When nothing could be written the stored file is
    // kept and the loader expands it when it is first used.
    return r == kMdlBloatFailed ? 0 : 1;
}

} // namespace

uint32_t UnpackUiImages(FileId id, HRiff stored) {
    uint32_t size = 0;
    const void* image = RiffGetChunk(stored, MdlChunkUiImage, &size);
    if (!image) return 0;
    WriteStream(id, MDL_STREAM_UI_IMAGE, image, size);
    RiffReleaseChunk(stored, MdlChunkUiImage);
    if (const void* second = RiffGetChunk(stored, MdlChunkUiImage2, &size)) {
        WriteStream(id, MDL_STREAM_UI_IMAGE2, second, size);
        RiffReleaseChunk(stored, MdlChunkUiImage2);
    }
    return 1;
}

MdlBloatResult MdlBloat(FileId id, uint32_t size, const void* data, MdlBloatState** state) {
    MdlBloatState* s = state ? *state : nullptr;
    HRiff stored = RiffOpen(0, size, data);
    const uint32_t type = stored == HRiff::None ? 0 : RiffGetType(size, data);
    if (type != 2 && type != 5) {
        if (stored != HRiff::None) RiffClose(stored);
        delete s;
        if (state) *state = nullptr;
        return kMdlBloatNothingWritten;
    }
    MdlBloatResult result;
    if (!s || !s->written) {
        result = ExpandStreams(id, stored, type);
        if (state && type == 5 && result != kMdlBloatNothingWritten) {
            if (!s) s = new (std::nothrow) MdlBloatState;
            if (s) {
                s->type = type;
                s->failed = result == kMdlBloatFailed;
                s->written = 1;
                *state = s;
                RiffClose(stored);
                return result;
            }
        }
    } else {
        result = s->failed ? kMdlBloatFailed : kMdlBloatDone;
    }
    if (type == 5 && result == kMdlBloatDone) UnpackUiImages(id, stored);
    RiffClose(stored);
    delete s;
    if (state) *state = nullptr;
    return result;
}

void ModelRegisterBloat() {
    DnBloatSetHook(kDnBloatModel, &DownloadHook);
    DnBloatSetHook(kDnBloatModelB, &DownloadHook);
}
