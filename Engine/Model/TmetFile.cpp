// Reading model-effects files.
#include "Engine/Model/TmetFile.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlConvert.h"
#include "Engine/Model/Tmet.h"

#include <string>

// *header points into table->bytes, so the table must outlive it and its bytes must not be resized
// while it is in use.
int TmetRead(const wchar_t* name, ModelEffectTable* table, uint8_t** header) {
    // Clearing *header ahead of the other checks gives the caller null on each failure below.
    if (!header) return 0;
    *header = nullptr;
    if (!name || !table) return 0;
    table->bytes.clear();
    int error = 0;
    HFile f = FileOpen(name, kFileAccessRead | kFileAccessReadShared, &error);
    if (f == HFile::None) return 0;
    uint32_t size = 0;
    void* data = FileReadAll(f, &size);
    if (data) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // The table gets its own copy, so the loader's buffer and the file handle can both be
        // released before the bytes are checked.
        table->bytes.assign(p, p + size);
        FileReleaseData(f, data);
    }
    HandleClose(f);
    if (!data) return 0;
    std::string why;
    if (!TmetValidate(table->bytes.data(), table->bytes.size(), &why)) {
        LogPrintfA(LogDetail, "Tmet: %s", why.c_str());
        table->bytes.clear();
        return 0;
    }
    *header = table->bytes.data();
    return 1;
}

// The stored values are overwritten, so a second run would translate values that are already
// translated.
void ModelConvertEffectsEntries(uint8_t* header) {
    for (uint32_t i = 0; i < TmetKeyCount(header); ++i) {
        const uint32_t e = TmetEntry(header, i);
        for (uint32_t s = 0; s < TmetStageCount(header, e); ++s) {
            // Word 0 of a stage is the operation, word 3 the texture flags and word 4 the
            // coordinate index.
            const uint32_t opAt = TmetStageWordAt(header, e, 0, s), flagsAt = TmetStageWordAt(header, e, 3, s),
                           coordAt = TmetStageWordAt(header, e, 4, s);
            uint32_t op = TmetU32(header, opAt), flags = TmetU32(header, flagsAt);
            int32_t coord = int32_t(TmetU32(header, coordAt));
            // The coordinate indices were checked with the file; a stage that still refuses is
            // left as stored.
            if (!ModelConvertEffectStage(&op, &flags, &coord)) continue;
            TmetSetU32(header, opAt, op);
            TmetSetU32(header, flagsAt, flags);
            TmetSetU32(header, coordAt, uint32_t(coord));
        }
    }
}
