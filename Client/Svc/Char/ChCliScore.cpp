// ChCliScore: the match's score chart, columns of rows of three values filled from the score
// value list by the server's score messages and read by the score chart windows.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRecord.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"

namespace {

// Keeps the score chart as columns of rows with three numbers each. Message 194 rebuilds the whole
// chart from the context's scoreValues list, and message 195 appends one row from the same list.
// Both compare the list's length with the column mask before touching the chart, so a refused
// message leaves it unchanged. An accepted one ends in a broadcast, and readers then enumerate the
// filled columns or copy one value per row.
const char kSource[] = "ChCliScore";

// Each pass clears the lowest set bit, so 0b1011 takes three passes.
uint32_t BitCount(uint32_t mask) {
    uint32_t n = 0;
    for (; mask; mask &= mask - 1) ++n;
    return n;
}

void On194(const void* m) { CharCliScoreReset(ChCliRecord::W(m)[1], ChCliRecord::W(m)[2]); }
void On195(const void* m) { CharCliScoreAddRow(ChCliRecord::W(m)[1], ChCliRecord::W(m)[2]); }

struct Registrar {
    Registrar() {
        CharCliSetTableHandler(194, &On194);
        CharCliSetTableHandler(195, &On195);
    }
} s_registrar;

} // namespace

void CharCliScoreReset(uint32_t rows, uint32_t mask) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const std::vector<uint32_t>& list = c->scoreValues;
    if (rows > kCharCliMaxScoreRows) {
        SvcLogDropped("CharCliScoreReset", rows, "more score rows than the chart holds");
        return;
    }
    // Mask 0b101 with 2 rows needs 2 * 3 * 2 = 12 values; the 64-bit product cannot wrap.
    if (uint64_t(BitCount(mask)) * 3 * rows != list.size()) {
        SvcLogDropped("CharCliScoreReset", uint32_t(list.size()), "score values do not match the columns and rows");
        return;
    }
    CharCliScoreTables& t = c->scoreTables;
    t.columns.clear();
    t.columns.shrink_to_fit();
    size_t next = 0;
    for (uint32_t col = 0; col < kCharCliScoreColumns; ++col) {
        if (!(mask & (1u << col))) continue;
        // Columns missing from the mask stay empty, so an index remains the column number. The
        // list runs column by column: in the 12-value case column 0 takes values 0 to 5 and column
        // 2 takes 6 to 11.
        t.columns.resize(size_t(col) + 1);
        std::vector<CharCliScoreRow>& rowsOf = t.columns[col];
        rowsOf.resize(rows);
        for (CharCliScoreRow& r : rowsOf)
            for (uint32_t& v : r.v) v = list[next++];
    }
    t.value = rows;
    FrameBroadcast(kUiCharScores158, 0, 0);
}

void CharCliScoreAddRow(uint32_t row, uint32_t mask) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const std::vector<uint32_t>& list = c->scoreValues;
    CharCliScoreTables& t = c->scoreTables;
    // Rows must arrive in order, so the new index has to equal the current row count.
    if (row != t.value) {
        SvcLogDropped("CharCliScoreAddRow", row, "row index is not the row count");
        return;
    }
    if (row >= kCharCliMaxScoreRows) {
        SvcLogDropped("CharCliScoreAddRow", row, "score chart full");
        return;
    }
    if (uint64_t(BitCount(mask)) * 3 != list.size()) {
        SvcLogDropped("CharCliScoreAddRow", uint32_t(list.size()), "score values do not match the columns");
        return;
    }
    size_t next = 0;
    for (uint32_t col = 0; col < kCharCliScoreColumns; ++col) {
        if (!(mask & (1u << col))) continue;
        if (t.columns.size() <= col) t.columns.resize(size_t(col) + 1);
        std::vector<CharCliScoreRow>& rowsOf = t.columns[col];
        // A column first seen now gets zero rows for the earlier indices, which keeps row numbers
        // aligned between columns.
        if (rowsOf.size() <= row) rowsOf.resize(size_t(row) + 1, CharCliScoreRow{{0, 0, 0}});
        for (uint32_t& v : rowsOf[row].v) v = list[next++];
    }
    ++t.value;
    const uint32_t note[1] = {t.value};
    FrameBroadcast(kUiCharScores159, reinterpret_cast<intptr_t>(note), 0);
}

// Start with the cursor at 0. After a hit, the cursor minus one is the column number.
const std::vector<CharCliScoreRow>* CharCliEnumScoreColumns(uint32_t* cursor) {
    CharCliContext* c = CharCliCtx();
    if (!c || !cursor) return nullptr;
    const auto& cols = c->scoreTables.columns;
    for (uint32_t i = *cursor; i < cols.size(); ++i)
        if (!cols[i].empty()) {
            *cursor = i + 1;
            return &cols[i];
        }
    *cursor = uint32_t(cols.size());
    return nullptr;
}

void CharCliGetScoreColumn(uint32_t column, uint32_t index, std::vector<uint32_t>* out) {
    ED_ASSERT(column < kCharCliScoreColumns && index < 3 && out, kSource, 1);
    CharCliContext* c = CharCliCtx();
    if (!c || column >= c->scoreTables.columns.size()) return;
    // Appends to the caller's vector without clearing it.
    for (const CharCliScoreRow& r : c->scoreTables.columns[column]) out->push_back(r.v[index]);
}
