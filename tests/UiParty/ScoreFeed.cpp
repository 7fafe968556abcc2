// The services' side of the score windows' harness (ScoreSupport.h): the server's score messages
// built with the services' test kit and delivered through their handlers.
#include "tests/Svc/SvcKit.h"
#include "tests/UiParty/ScoreFeed.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"

namespace {

void Word(std::string& bytes, uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }

uint32_t MaskOf(const std::vector<uint32_t>& columns) {
    uint32_t mask = 0;
    for (uint32_t c : columns) mask |= 1u << c;
    return mask;
}

// The values of one row of every column of the mask, in column order.
void Row(std::string& bytes, uint32_t mask, uint32_t row, const ScoreRule& rule) {
    for (uint32_t c = 0; c < 32; ++c)
        if (mask & (1u << c))
            for (uint32_t k = 0; k < 3; ++k) Word(bytes, rule(c, row, k));
}

// The values as score value messages of at most 64 values each.
void Values(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 256) svctest::SvcMsg(192).List(bytes.substr(at, 256)).Deliver();
}

} // namespace

bool ScoreFeedStart() {
    SvcTestRegisterTablesAgain();
    if (!CharCliCtx() || !MsCliCtx()) return false;
    MsCliCtx()->instanceType = 1;
    return true;
}

void ScoreFeedClock(uint32_t ms) { TimeAdvance(ms); }

void ScoreFeedSamples(const std::vector<uint32_t>& columns, uint32_t rows, const ScoreRule& rule) {
    const uint32_t mask = MaskOf(columns);
    std::string bytes;
    for (uint32_t c = 0; c < 32; ++c) {
        if (!(mask & (1u << c))) continue;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t k = 0; k < 3; ++k) Word(bytes, rule(c, r, k));
    }
    Values(bytes);
    svctest::SvcMsg(194).U(rows).U(mask).Deliver();
}

void ScoreFeedAppend(const std::vector<uint32_t>& columns, const ScoreRule& rule) {
    const uint32_t mask = MaskOf(columns);
    const uint32_t row = CharCliCtx()->scoreTables.value;
    std::string bytes;
    Row(bytes, mask, row, rule);
    Values(bytes);
    svctest::SvcMsg(195).U(row).U(mask).Deliver();
}

void ScoreFeedBox(uint32_t slot, uint32_t flags, uint32_t limit, const std::wstring& extra, uint32_t extraColour,
                  const std::wstring& label, uint32_t labelColour, uint32_t icon, uint32_t team) {
    svctest::SvcMsg(424).U(slot).U(flags).U(limit).Str(extra).U(extraColour).Str(label).U(labelColour).U(icon).U(team)
        .Deliver();
}

void ScoreFeedRemoveBox(uint32_t slot) { svctest::SvcMsg(425).U(slot).Deliver(); }
