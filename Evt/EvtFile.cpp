// The recording file: writing a game record, and the playback reader that loads and checks
// a recording and feeds it to its context.
#include "Evt/EvtInternal.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kSource[] = "EvtFile";

class EvtPlaybackReader final : public EvtPlaybackFile {
public:
    EvtPlaybackReader(std::wstring name, std::vector<uint8_t> data, uint32_t start,
                      const uint8_t secret[kEvtRunSecretSize])
        : m_name(std::move(name)), m_data(std::move(data)), m_pos(start) {
        std::memcpy(m_secret, secret, kEvtRunSecretSize);
    }
    ~EvtPlaybackReader() override { MemWipe(m_secret, kEvtRunSecretSize); }

    void Attach(EvtContext* c) override {
        ED_ASSERT(m_context == nullptr, kSource, __LINE__);
        m_context = c;
        std::memcpy(c->runSecret, m_secret, kEvtRunSecretSize);
        c->hasRunSecret = true;
        CptKeyedGenInit(&c->runDraws, c->runSecret);
        EvtSetUnpacedPlayback();
    }

    int Pump(uint32_t* consumed) override {
        ED_ASSERT(m_context != nullptr, kSource, __LINE__);
        *consumed = 0;
        if (m_done) return 0;
        uint32_t remaining = static_cast<uint32_t>(m_data.size()) - m_pos;
        uint32_t length = remaining;
        EvtPlaybackFeed(m_context, m_data.data() + m_pos, &length);
        ED_ASSERT(length <= remaining, kSource, __LINE__);
        m_pos += length;
        // What the parse left (a damaged tail, or records after the recorded shutdown) is
        // never fed again.
        if (length < remaining || length == 0) m_done = true;
        *consumed = length;
        return length != 0 ? 1 : 0;
    }

private:
    EvtContext* m_context = nullptr;
    std::wstring m_name;
    std::vector<uint8_t> m_data;
    uint32_t m_pos;
    bool m_done = false;
    uint8_t m_secret[kEvtRunSecretSize];
};

// A refusal of a recording: an error in the log and the same line on standard error, so that
// whoever started the replay sees why nothing opened.
void Refuse(const char* fmt, ...) __attribute__((format(ms_printf, 1, 2)));
void Refuse(const char* fmt, ...) {
    char text[768];
    va_list ap;
    va_start(ap, fmt);
    StrVPrintfA(text, sizeof text, fmt, ap);
    va_end(ap);
    EvtHostLog(2, "%s", text);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

void Hex16(const uint8_t* hash, char out[17]) {
    for (int i = 0; i < 8; ++i) std::snprintf(out + 2 * i, 3, "%02x", hash[i]);
}

} // namespace

int EvtGameRecordWrite(const EvtGameRecord* rec, const wchar_t* file) {
    uint32_t header[2] = {kEvtRecMagic, kEvtBuildId};
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(header),
                               reinterpret_cast<const uint8_t*>(header) + sizeof header);
    for (const EvtRecChunk& ch : rec->chunks) {
        if (ch.used) bytes.insert(bytes.end(), ch.data.get(), ch.data.get() + ch.used);
    }
    int error = kFileErrorNone;
    HFile f = FileOpen(file, kFileAccessWrite, &error);
    if (f == HFile::None) {
        EvtHostLog(2, "Failed to write recording '%S' (error %d)", file, error);
        return 0;
    }
    int ok = FileWriteAll(f, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (ok) ok = FileFinishWrites(f);
    HandleClose(f);
    if (!ok) EvtHostLog(2, "Failed to write recording '%S'", file);
    return ok;
}

EvtPlaybackFile* EvtPlaybackFileOpen(const wchar_t* file, std::string* options) {
    const wchar_t* name = file;
    // The size is looked at before anything is loaded: no recording this program writes is
    // longer than the record limit and its header, and a larger file is refused before it can
    // exhaust memory.
    HFile f = FileOpen(file, kFileAccessReadShared, nullptr);
    if (f == HFile::None) {
        EvtHostLog(2, "Failed to open playback file '%S'", name);
        return nullptr;
    }
    bool tooBig = FileGetSize(f) > static_cast<uint64_t>(kEvtGameRecordLimit) + 8;
    HandleClose(f);
    if (tooBig) {
        EvtHostLog(2, "Invalid playback file '%S'", name);
        return nullptr;
    }
    f = FileOpen(file, kFileAccessRead | kFileAccessReadShared, nullptr);
    uint32_t size = 0;
    void* content = f != HFile::None ? FileReadAll(f, &size) : nullptr;
    if (!content) {
        if (f != HFile::None) HandleClose(f);
        EvtHostLog(2, "Failed to open playback file '%S'", name);
        return nullptr;
    }
    std::vector<uint8_t> data(static_cast<uint8_t*>(content), static_cast<uint8_t*>(content) + size);
    FileReleaseData(f, content);
    HandleClose(f);
    uint32_t magic = 0, build = 0;
    if (data.size() >= 8) {
        std::memcpy(&magic, data.data(), 4);
        std::memcpy(&build, data.data() + 4, 4);
    }
    if (data.size() < 8 || magic != kEvtRecMagic) {
        EvtHostLog(2, "Invalid playback file '%S'", name);
        return nullptr;
    }
    if (build != kEvtBuildId) {
        EvtHostLog(2, "Incorrect build id for playback file '%S': found %u, expected %u", name,
                   build, kEvtBuildId);
        return nullptr;
    }
    // The recording names the build that made it: another build's handlers would replay its
    // events into something else.
    EvtRunIdentityView id;
    uint32_t status = EvtRunIdentityParse(data.data() + 8, static_cast<uint32_t>(data.size() - 8), &id);
    if (status == kEvtRunIdentityMissing) {
        Refuse("Recording '%S' has no run identity; it cannot be replayed", name);
        return nullptr;
    }
    if (status != kEvtRunIdentityOk) {
        Refuse("Recording '%S' has a damaged run identity", name);
        return nullptr;
    }
    uint8_t own[32];
    if (!EvtRunBuildIdentity(own)) {
        Refuse("Recording '%S' cannot be replayed: this build's identity cannot be read", name);
        return nullptr;
    }
    if (std::memcmp(own, id.head.build, sizeof own) != 0) {
        char theirs[17], ours[17];
        Hex16(id.head.build, theirs);
        Hex16(own, ours);
        Refuse("Recording '%S' was made by another build of the client (%s, this build %s); it cannot be replayed",
               name, theirs, ours);
        return nullptr;
    }
    if (options) options->assign(reinterpret_cast<const char*>(id.options), id.head.optionsSize);
    auto* reader = new EvtPlaybackReader(file, std::move(data), 8 + id.recordSize, id.head.secret);
    MemWipe(&id.head, sizeof id.head);
    return reader;
}
