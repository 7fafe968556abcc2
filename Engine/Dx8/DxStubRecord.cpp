// DxStubRecord: the stub back end's recording mode. It walks each block record by record, logs
// it, answers from the script and runs the hooks registered for the record's code. Kept apart
// from the entry point so that a program which never records links none of it.
#include "Engine/Dx8/DxStub.h"
#include "Engine/Dx8/DxStubLocal.h"
#include "Engine/Dx8/DxTest.h"


#include <cstring>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace {

// Stands in for a device: DxStubRecordBegin installs Record, and from then on DdiStubExecute
// passes it the blocks it gets. Record splits a block into records, logs each one, takes its
// answer from the script, and lets the hooks change that answer before it is stored. All state
// lives in the one StubState behind State(). A logged record finds its payload by index into a
// shared word store, so blocks, records and words are cleared together. The getters read the same
// log, during recording or after it.
struct LoggedRecord {
    uint32_t block;
    uint32_t slot;
    uint32_t code;
    uint32_t size;
    uint32_t firstWord; // in the word store
    uint32_t wordCount;
    uint32_t answer;
};

// Waits in its code's queue. Only the front entry is used, so an entry with times 0 hides those
// added after it.
struct ScriptEntry {
    uint32_t answer;
    uint32_t times; // 0 = for ever
};

struct StubState {
    bool recording = false;
    std::vector<DxStubBlock> blocks;
    std::vector<LoggedRecord> records;
    std::vector<uint32_t> words;
    std::map<uint32_t, std::vector<ScriptEntry>> script;
    std::map<uint32_t, DxStubHook> hooks;
    // Keyed by device slot. The tables are not owned, and DxStubRecordBegin leaves this map as it
    // is, so a slot whose create record came in an earlier recording still has its table.
    std::map<uint32_t, const GrDdiCallbacks*> callbacks;
};

StubState& State() {
    static StubState state;
    return state;
}

// The scripted answer of a code: its own entries first, then the entries for every code.
uint32_t ScriptedAnswer(StubState& s, uint32_t code) {
    // An entry for the code itself wins, and the entry for every code is then not used up.
    for (uint32_t key : {code, DxStubAnyCode}) {
        auto it = s.script.find(key);
        // A queue that has run out stays in the map as an empty vector, so finding the key is not
        // enough.
        if (it == s.script.end() || it->second.empty()) continue;
        ScriptEntry& e = it->second.front();
        uint32_t answer = e.answer;
        // With times 2 the first call leaves 1, and the second reaches 0 and removes the entry. An
        // entry that starts at 0 is not counted down.
        if (e.times != 0 && --e.times == 0) it->second.erase(it->second.begin());
        return answer;
    }
    return GrDdiOk;
}

uint32_t LogRecord(StubState& s, uint32_t block, uint32_t slot, uint32_t code, uint32_t size, const uint8_t* payload,
                   uint32_t payloadBytes) {
    // The start index is taken before the store grows. A 20-byte record has 12 payload bytes, so
    // it takes 3 words.
    LoggedRecord r = {block, slot, code, size, static_cast<uint32_t>(s.words.size()), payloadBytes / 4, 0};
    s.words.resize(s.words.size() + r.wordCount);
    // Without payload, firstWord equals the store's size and must not be used as an index.
    if (r.wordCount) std::memcpy(&s.words[r.firstWord], payload, 4 * r.wordCount);
    s.records.push_back(r);
    return static_cast<uint32_t>(s.records.size() - 1);
}

uint32_t Record(uint32_t slot, uint32_t byteCount, const void* data) {
    StubState& s = State();
    uint32_t blockIndex = static_cast<uint32_t>(s.blocks.size());
    // The block is logged before its records so that they can carry its index. Its record count
    // and answer are filled in at the end.
    s.blocks.push_back({slot, byteCount, static_cast<uint32_t>(s.records.size()), 0, GrDdiOk});
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t answer = GrDdiOk;
    uint32_t at = 0;
    while (at < byteCount) {
        uint32_t left = byteCount - at;
        GrDdiCommand h = {};
        if (left >= sizeof h) std::memcpy(&h, bytes + at, sizeof h);
        // A size of 0 would keep the loop in place for ever, and one beyond the bytes left would
        // read past the block. With 24 bytes, a 16-byte record followed by a size word of 12 stops
        // here, because 8 bytes are left.
        if (left < sizeof h || h.size < sizeof h || h.size % 4 != 0 || h.size > left) {
            LogRecord(s, blockIndex, slot, DxStubMalformed, left >= 4 ? h.size : 0, bytes + at, 0);
            s.records.back().answer = answer = GrDdiInternal;
            break;
        }
        uint32_t index = LogRecord(s, blockIndex, slot, h.code, h.size, bytes + at + sizeof h, h.size - sizeof h);
        const auto* header = reinterpret_cast<const GrDdiCommand*>(bytes + at);
        // The table is noted before the hooks run, so a hook on the create record already receives
        // it. The size test keeps a short record from being read past its end.
        if (h.code == GrDdiCmdCreateDevice && h.size >= sizeof(GrDdiCreateDeviceRecord))
            s.callbacks[slot] = reinterpret_cast<const GrDdiCreateDeviceRecord*>(header)->callbacks;
        // The scripted answer is used up here even if a hook then replaces it.
        DxStubCall call = {slot, header, nullptr, ScriptedAnswer(s, h.code), index};
        auto cb = s.callbacks.find(slot);
        call.callbacks = cb == s.callbacks.end() ? nullptr : cb->second;
        // The hook of the code runs first, and the hook for every code then sees the answer it
        // left.
        for (uint32_t key : {h.code, DxStubAnyCode}) {
            auto hook = s.hooks.find(key);
            if (hook != s.hooks.end() && hook->second) {
                DxStubHook fn = hook->second; // the hook may replace itself
                fn(call);
            }
        }
        s.records[index].answer = answer = call.answer;
        // h is a copy made before the hooks ran, so a hook that writes into the record cannot
        // change the step.
        at += h.size;
    }
    s.blocks[blockIndex].recordCount = static_cast<uint32_t>(s.records.size()) - s.blocks[blockIndex].firstRecord;
    s.blocks[blockIndex].answer = answer;
    return answer;
}

} // namespace

void DxStubRecordBegin() {
    StubState& s = State();
    DxStubLogClear();
    s.script.clear();
    s.hooks.clear();
    s.recording = true;
    DxStubSetRecorder(&Record);
}

void DxStubRecordEnd() {
    State().recording = false;
    DxStubSetRecorder(nullptr);
}

bool DxStubIsRecording() {
    return State().recording;
}

uint32_t DxStubBlockCount() {
    return static_cast<uint32_t>(State().blocks.size());
}

DxStubBlock DxStubGetBlock(uint32_t index) {
    StubState& s = State();
    return index < s.blocks.size() ? s.blocks[index] : DxStubBlock{};
}

uint32_t DxStubRecordCount() {
    return static_cast<uint32_t>(State().records.size());
}

DxStubRecord DxStubGetRecord(uint32_t index) {
    StubState& s = State();
    // The code is the same as for a record that broke its block, so compare the index with
    // DxStubRecordCount to tell them apart.
    if (index >= s.records.size()) return DxStubRecord{0, 0, DxStubMalformed, 0, 0, nullptr, 0};
    const LoggedRecord& r = s.records[index];
    const uint32_t* words = r.wordCount ? &s.words[r.firstWord] : nullptr;
    return {r.block, r.slot, r.code, r.size, r.wordCount, words, r.answer};
}

uint32_t DxStubWord(const DxStubRecord& record, uint32_t i) {
    return i < record.wordCount ? record.words[i] : 0;
}

const void* DxStubRecordPointer(const DxStubRecord& record, uint32_t byteOffset) {
    if (byteOffset < sizeof(GrDdiCommand) || (byteOffset - sizeof(GrDdiCommand)) % 4 != 0) return nullptr;
    uint32_t first = (byteOffset - static_cast<uint32_t>(sizeof(GrDdiCommand))) / 4;
    uint32_t count = static_cast<uint32_t>(sizeof(void*)) / 4;
    // The whole pointer must lie in the payload. Offset 16 is word 2, so a 64-bit build needs
    // words 2 and 3 and a wordCount of at least 4.
    if (first + count > record.wordCount) return nullptr;
    const void* p = nullptr;
    // The words are only 4-byte aligned, so an 8-byte pointer is copied out, not read in place.
    std::memcpy(&p, record.words + first, sizeof p);
    return p;
}

uint32_t DxStubCountCode(uint32_t code) {
    uint32_t n = 0;
    for (const LoggedRecord& r : State().records)
        if (code == DxStubAnyCode || r.code == code) ++n;
    return n;
}

int32_t DxStubFindRecord(uint32_t code, uint32_t start) {
    const auto& records = State().records;
    // A start at or past the end gives -1, so a caller can walk all matches by passing the last
    // index plus 1.
    for (size_t i = start; i < records.size(); ++i)
        if (code == DxStubAnyCode || records[i].code == code) return static_cast<int32_t>(i);
    return -1;
}

void DxStubLogClear() {
    StubState& s = State();
    s.blocks.clear();
    s.records.clear();
    s.words.clear();
}

void DxStubScriptAnswer(uint32_t code, uint32_t answer, uint32_t times) {
    // Add entries after DxStubRecordBegin, which empties the script.
    State().script[code].push_back({answer, times});
}

void DxStubOnCode(uint32_t code, DxStubHook hook) {
    StubState& s = State();
    if (hook)
        s.hooks[code] = std::move(hook);
    else
        s.hooks.erase(code);
}

const GrDdiCallbacks* DxStubCallbacks(uint32_t slot) {
    StubState& s = State();
    auto it = s.callbacks.find(slot);
    return it == s.callbacks.end() ? nullptr : it->second;
}
