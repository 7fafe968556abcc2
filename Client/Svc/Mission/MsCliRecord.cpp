// MsCliRecord: the reconnect record's codec and storage.
#include "Client/Svc/Mission/MsCliRecord.h"

#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Os/OsProtect.h"

#include <cstring>

namespace {
// Shifting byte by byte gives the same stored layout on a host of either byte order: 0x01020304 is
// written as 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The volatile pointer makes the compiler keep the zero writes, which it could otherwise drop
// because the contents are not read again before the clear.
void Wipe(std::vector<uint8_t>& v) {
    volatile uint8_t* p = v.data();
    for (size_t i = 0; i < v.size(); ++i) p[i] = 0;
    v.clear();
}
} // namespace

void MsCliReconnectPack(const MsCliReconnect& r, uint8_t out[kMsCliReconnectSize]) {
    out[0] = uint8_t(kMsCliReconnectVersion);
    Put32(out + 1, r.build);
    Put32(out + 5, r.key);
    Put32(out + 9, r.mapId);
    Put32(out + 13, r.resume);
    std::memcpy(out + 17, r.address, 24);
    Put32(out + 41, r.value);
    Put32(out + 45, r.playFlag);
    std::memcpy(out + 49, r.character, 16);
    Put32(out + 65, r.minutes);
    // Must stay the last step, since it covers bytes 0 to 68 and a field written later would not
    // match. The reader uses the same start value 0 and the same length.
    Put32(out + 69, CrcCompute(0, out, 69));
}

const char* MsCliReconnectCheckName(MsCliReconnectCheck check) {
    switch (check) {
    case MsCliReconnectCheck::Ok: return "valid";
    case MsCliReconnectCheck::Size: return "not 73 bytes long";
    case MsCliReconnectCheck::Version: return "unknown version";
    case MsCliReconnectCheck::Build: return "written by another build";
    case MsCliReconnectCheck::Crc: return "CRC does not match";
    case MsCliReconnectCheck::Age: return "too old or from the future";
    }
    return "unknown";
}

MsCliReconnectCheck MsCliReconnectUnpack(const uint8_t* b, uint32_t size, uint32_t build, uint32_t now,
                                         MsCliReconnect* out) {
    // Fields are copied only after all checks pass, so each early return leaves this zeroed state.
    std::memset(out, 0, sizeof *out);
    // The length is checked before any byte is read; the fixed offsets below rely on it.
    if (!b || size != kMsCliReconnectSize) return MsCliReconnectCheck::Size;
    if (b[0] != kMsCliReconnectVersion) return MsCliReconnectCheck::Version;
    if (Get32(b + 1) != build) return MsCliReconnectCheck::Build;
    if (Get32(b + 69) != CrcCompute(0, b, 69)) return MsCliReconnectCheck::Crc;
    const uint32_t written = Get32(b + 65);
    // The first test also keeps the unsigned subtraction from wrapping. For a record written in
    // minute 100, minutes 100 to 110 pass, while 99 and 111 fail.
    if (now < written || now - written > kMsCliReconnectMaxAgeMinutes) return MsCliReconnectCheck::Age;
    out->build = build;
    out->key = Get32(b + 5);
    out->mapId = Get32(b + 9);
    out->resume = Get32(b + 13);
    std::memcpy(out->address, b + 17, 24);
    out->value = Get32(b + 41);
    out->playFlag = Get32(b + 45);
    std::memcpy(out->character, b + 49, 16);
    out->minutes = written;
    return MsCliReconnectCheck::Ok;
}

int MsCliReconnectStore(const uint8_t bytes[kMsCliReconnectSize]) {
    std::vector<uint8_t> blob;
    // Only the protected blob goes to the file; when protection fails, the function stops before
    // opening the file, so an earlier record stays as it was.
    if (!OsProtectForUser(bytes, kMsCliReconnectSize, &blob)) {
        LogPrintfA(LogProblem, "Reconnect record could not be protected");
        return 0;
    }
    int error = 0;
    HFile f = FileOpenId(kMsCliReconnectFile, kFileAccessWrite, &error);
    // The write is tried only with an open file, and the handle is closed below whether or not it
    // succeeded.
    const int ok = f != HFile::None && FileWriteAll(f, blob.data(), uint32_t(blob.size()));
    if (f != HFile::None) HandleClose(f);
    if (!ok) LogPrintfA(LogProblem, "Reconnect record could not be written");
    return ok;
}

bool MsCliReconnectLoadBytes(std::vector<uint8_t>* out) {
    out->clear();
    int error = 0;
    HFile f = FileOpenId(kMsCliReconnectFile, kFileAccessRead, &error);
    if (f == HFile::None) return false;
    uint32_t size = 0;
    const void* data = FileReadAll(f, &size);
    bool ok = false;
    if (data) {
        ok = OsUnprotectForUser(data, size, out);
        // The data came from this handle, so it is released before the handle is closed.
        FileReleaseData(f, data);
    }
    HandleClose(f);
    // A failed unprotect may have left part of the record in the caller's buffer, so it is zeroed
    // as well as emptied.
    if (!ok) Wipe(*out);
    return ok;
}

void MsCliReconnectDeleteFile() { FileDeleteId(HArchive::None, kMsCliReconnectFile); }
