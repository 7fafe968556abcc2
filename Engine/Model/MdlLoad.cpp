// Opening the expanded stream of a model file.
#include "Engine/Model/MdlLoad.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"

#include <algorithm>

namespace {

// Expands a packed file id from its stored stream; the result of MdlBloat, or nothing written
// when the stored stream is missing or empty.
MdlBloatResult Rebuild(FileId id) {
    int err = 0;
    HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_STORED_MODEL, kFileAccessRead, &err);
    if (f == HFile::None) return kMdlBloatNothingWritten;
    uint32_t size = 0;
    void* data = FileReadAll(f, &size);
    MdlBloatResult r = kMdlBloatNothingWritten;
    if (data && size) r = MdlBloat(id, size, data, nullptr);
    if (data) FileReleaseData(f, data);
    HandleClose(f);
    return r;
}

} // namespace

HFile ModelFileOpenBloated(const wchar_t* name, uint32_t flags) {
    const uint32_t access = flags & ~kModelOpenNoRebuild;
    int err = 0;
    HFile f = HFile::None;
    if (FileId id = FileIdFromName(name)) {
        f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_BLOATED_MODEL, access, &err);
        if (f != HFile::None) return f;
        if (flags & kModelOpenNoRebuild) return HFile::None;
        // Streams 2 and 11 are written only by a complete expansion: a file that failed to
        // expand before is expanded again here.
        if (Rebuild(id) == kMdlBloatFailed)
            LogPrintfA(LogProblem, "Model: file '%S' did not expand", MdlShownName(name).c_str());
        f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_BLOATED_MODEL, access, &err);
    } else {
        f = FileOpen(name, access, &err);
        if (f == HFile::None && (flags & kModelOpenNoRebuild)) return HFile::None;
    }
    if (f == HFile::None)
        LogPrintfA(LogProblem, "Model: file '%S' could not be opened (%u)", MdlShownName(name).c_str(), unsigned(err));
    return f;
}

void ModelLogLoadFailure(const wchar_t* name, uint32_t code) {
    LogPrintfA(LogProblem, "Model: load failed on '%S' (%u)", MdlShownName(name).c_str(), unsigned(code));
}

uint32_t IMdlDecompUnpackUiImpostor(FileId id) {
    int err = 0;
    HFile f = FileOpenId(id, kFileAccessRead, &err);
    if (f == HFile::None) return 0;
    uint32_t size = 0;
    void* data = FileReadAll(f, &size);
    uint32_t r = 0;
    if (!data || !size) {
        LogPrintfA(LogProblem, "IMdlDecompUnpackUiImpostor: unable to lock file %x", unsigned(id));
    } else if (HRiff riff = RiffOpen(0, size, data); riff != HRiff::None) {
        r = UnpackUiImages(id, riff);
        RiffClose(riff);
    }
    if (data) FileReleaseData(f, data);
    HandleClose(f);
    return r;
}

float ModelImpostorDistance(float radius, float top) {
    const float d = std::max(2.0f * radius, top) * 5.2083335f * 1.3032253f;
    if (!(d >= 3000.0f)) return 3000.0f; // also a bounds record that is not a number
    return d > 16000.0f ? 16000.0f : d;
}
