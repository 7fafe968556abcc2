// What the text store engine reports, turned into the same records as the IMM engine's and
// posted to the game window as the private messages 0x8004 to 0x800A. Nothing is posted
// once the layer has shut down.
#include "ImeInput/ImeLocal.h"

#include "Base/rtl/Mem.h"
#include "Ctf/CtfApi.h"

#include <cstring>

namespace {

// Crash reports name a failed check by its source name and this file's line: these checks
// have no fixed number of their own.
const char kSource[] = "ImeInput";

} // namespace

namespace ime {

namespace {

uint32_t KindOfLanguage(uint32_t lang) {
    const uint32_t primary = lang & 0x3FF;
    const uint32_t sub = (lang >> 10) & 0x3F;
    if (primary == 18) return kImeKindKorean;
    if (primary == 17) return kImeKindJapanese;
    if (primary == 4) {
        if (sub == 1) return kImeKindTraditionalChinese;
        if (sub == 2) return kImeKindSimplifiedChinese;
    }
    return kImeKindNone;
}

void PostRecord(const OsInputRecord& r) {
    void* block = MemAllocCopy(&r, sizeof r, 0, kSource, __LINE__);
    PostBlock(kOsMsgImeRecord, block);
}

void HostComposition(const CtfComposition* c) {
    if (!St().started) return;
    Composition comp;
    comp.start = c->start;
    comp.end = c->end;
    comp.caret = c->caret;
    comp.composing = c->composing;
    comp.interim = c->interim;
    comp.text.assign(c->text, c->text + c->length);
    comp.text.push_back(0);
    for (uint32_t i = 0; i < c->runCount && i < kRunMax; ++i) {
        comp.runs.push_back(OsImeRun{c->runs[i].start, c->runs[i].end, c->runs[i].attribute});
    }
    PostBlock(kOsMsgImeComposition, NewCompositionRecord(comp));
}

void HostCandidates(uint32_t opened, const CtfCandidates* c) {
    if (!St().started) return;
    auto* block = static_cast<uint8_t*>(MemAlloc(kOsImeCandidateBlockSize, MemAllocZero, kSource, __LINE__));
    OsImeCandidateHeader h{c->layout, c->count, c->numbering, c->selection, c->first, c->pageSize, 0, 0};
    wchar_t* out = reinterpret_cast<wchar_t*>(block + sizeof h);
    uint32_t units = 0;
    for (uint32_t i = 0; i < c->stringCount && i < kOsImeCandidateMax; ++i) {
        units += CopyCandidate(c->strings[i], c->lengths[i], out + units) + 1;
        ++h.strings;
    }
    h.stringBytes = 2 * units;
    std::memcpy(block, &h, sizeof h);
    PostBlock(opened ? kOsMsgImeCandidateOpen : kOsMsgImeCandidateChange, block);
}

void HostPlain(uint32_t message) {
    OsMessageRecord m{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(St().window)), message, 0, 0, 0};
    OsInputPostRecord(&m);
}

void HostCandidateClose() {
    if (St().started) HostPlain(kOsMsgImeCandidateClose);
}

void HostReadingClose() {
    if (St().started) HostPlain(kOsMsgImeReadingClose);
}

void HostReading(uint32_t layout, const wchar_t* text, uint32_t length, int32_t errorPos) {
    if (St().started) PostBlock(kOsMsgImeReadingShow, NewReadingRecord(layout, text, length, errorPos));
}

void HostState(uint32_t open, uint32_t language) {
    if (!St().started) return;
    PostRecord(OsInputRecord{kOsInputImeState, 1, 0, open, KindOfLanguage(language), 0});
}

void HostSelection(uint32_t caret, uint32_t start, uint32_t end) {
    if (!St().started) return;
    PostRecord(OsInputRecord{kOsInputImeNotice, static_cast<int32_t>(caret), 0, start, end, 0});
}

} // namespace

const CtfHost* TextStoreHost() {
    static constexpr CtfHost kHost = {&HostComposition, &HostCandidates, &HostCandidateClose, &HostReading,
                                      &HostReadingClose, &HostState, &HostSelection};
    return &kHost;
}

} // namespace ime
