// The recording file: writing a game record, and the playback reader that loads and checks
// a recording and feeds it to its context.
#include "Evt/EvtInternal.h"

#include "Base/rtl/File.h"

#include <cstring>
#include <string>

namespace {

const char kSource[] = "EvtFile";

class EvtPlaybackReader final : public EvtPlaybackFile {
public:
    EvtPlaybackReader(std::wstring name, std::vector<uint8_t> data)
        : m_name(std::move(name)), m_data(std::move(data)), m_pos(8) {}

    void Attach(EvtContext* c) override {
        ED_ASSERT(m_context == nullptr, kSource, __LINE__);
        m_context = c;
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
};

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

EvtPlaybackFile* EvtPlaybackFileOpen(const wchar_t* file) {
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
    return new EvtPlaybackReader(file, std::move(data));
}
