// The recording file: writing a game record, and the playback reader that loads and checks
// a recording and feeds it to its context.
#include "Evt/EvtInternal.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kSrc = "EvtFile";

class EvtPlaybackReader final : public EvtPlaybackFile {
public:
    EvtPlaybackReader(std::wstring name, std::vector<uint8_t> data)
        : m_name(std::move(name)), m_data(std::move(data)), m_pos(8) {}

    void Attach(EvtContext* c) override {
        ED_ASSERT(m_context == nullptr, kSrc, __LINE__);
        m_context = c;
        EvtSetUnpacedPlayback();
    }

    int Pump(uint32_t* consumed) override {
        ED_ASSERT(m_context != nullptr, kSrc, __LINE__);
        *consumed = 0;
        if (m_done) return 0;
        uint32_t remaining = static_cast<uint32_t>(m_data.size()) - m_pos;
        uint32_t length = remaining;
        EvtPlaybackFeed(m_context, m_data.data() + m_pos, &length);
        ED_ASSERT(length <= remaining, kSrc, __LINE__);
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
};

} // namespace

int EvtGameRecordWrite(const EvtGameRecord* rec, const wchar_t* file) {
    std::FILE* f = _wfopen(file, L"wb");
    if (!f) return 0;
    uint32_t header[2] = {kEvtRecMagic, kEvtBuildId};
    bool ok = std::fwrite(header, sizeof header, 1, f) == 1;
    for (const EvtRecChunk& ch : rec->chunks) {
        if (ok && ch.used) ok = std::fwrite(ch.data.get(), ch.used, 1, f) == 1;
    }
    if (std::fclose(f) != 0) ok = false;
    return ok ? 1 : 0;
}

EvtPlaybackFile* EvtPlaybackFileOpen(const wchar_t* file) {
    const wchar_t* name = file;
    std::FILE* f = _wfopen(file, L"rb");
    if (!f) {
        EvtHostLog(2, "Failed to open playback file '%S'", name);
        return nullptr;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t got;
    bool tooBig = false;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // No recording this program writes is longer than the record limit and its header:
        // a larger file is refused before it can exhaust memory.
        if (data.size() + got > static_cast<size_t>(kEvtGameRecordLimit) + 8) {
            tooBig = true;
            break;
        }
        data.insert(data.end(), buf, buf + got);
    }
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        EvtHostLog(2, "Failed to open playback file '%S'", name);
        return nullptr;
    }
    uint32_t magic = 0, build = 0;
    if (data.size() >= 8) {
        std::memcpy(&magic, data.data(), 4);
        std::memcpy(&build, data.data() + 4, 4);
    }
    if (tooBig || data.size() < 8 || magic != kEvtRecMagic) {
        EvtHostLog(2, "Invalid playback file '%S'", name);
        return nullptr;
    }
    if (build != kEvtBuildId) {
        EvtHostLog(2, "Incorrect build id for playback file '%S': found %u, expected %u", name,
                   build, kEvtBuildId);
        return nullptr;
    }
    return new EvtPlaybackReader(file, std::move(data));
}
