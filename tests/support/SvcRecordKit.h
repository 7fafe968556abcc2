// Builds the unpacked record of any registered incoming game-protocol message from field values
// (by its registered format) and hands it to the registered handler, as the connection does once
// it has unpacked a message. Free of any test framework, so that benchmarks and tools can build
// state through the services' own handlers too: a value that does not fit its field is reported
// through the owner's `Fault(const std::string&)` (the services' test kit fails the test there).
//
// Threads: the thread that owns the services (a test's or benchmark's main thread).
#pragma once

#include "Net/Msg/Msg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace svcrecord {

// The registered incoming row of a game-protocol code, or null.
inline const MsgInDef* SvcInRow(uint32_t code) {
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    if (!ch) return nullptr;
    const MsgInDef* row = MsgChannelGetInDef(ch, code);
    MsgChannelRelease(ch);
    return row;
}

// Field values given in format order (a repeated group's fields given once per repeat). `Owner`
// derives from it and gives `static void Fault(const std::string& what)`.
template <class Owner>
class SvcRecordMsg {
public:
    explicit SvcRecordMsg(uint32_t code) : m_code(code) {}
    Owner& U(uint32_t v) { return Add({kNumber, v, {}, {}}); }
    Owner& I(int32_t v) { return U(uint32_t(v)); }
    Owner& F(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return U(w);
    }
    Owner& Str(const std::wstring& s) { return Add({kText, 0, s, {}}); }
    Owner& Bytes(const std::string& b) { return Add({kBytes, 0, {}, b}); }
    // A counted list: its count is the data's size in elements.
    Owner& List(const std::string& data) { return Bytes(data); }
    Owner& Repeat(uint32_t n) { return U(n); }

    // The unpacked record; a value that does not fit its field is reported.
    std::vector<uint8_t> Record() const {
        std::vector<uint8_t> out;
        const MsgInDef* row = SvcInRow(m_code);
        if (!row) {
            Bad() << "code " << m_code << " has no incoming row";
            return out;
        }
        out.assign(MsgFormatSize(row->format, row->wordCount, kMsgFieldLimitLarge), 0);
        std::memcpy(out.data(), &m_code, 4);
        size_t pos = 4, next = 0;
        uint32_t pendingBytes = 0, groupStart = 0, repeats = 0;
        size_t groupPos = 0, groupSize = 0;
        auto take = [&]() -> const Value* {
            if (next >= m_values.size()) {
                Bad() << "code " << m_code << ": too few field values";
                return nullptr;
            }
            return &m_values[next++];
        };
        auto u = [&](const Value* v) {
            if (v && v->kind != kNumber) Bad() << "code " << m_code << ": a number was expected";
            return v ? v->number : 0u;
        };
        auto bytes = [&](const Value* v) {
            if (v && v->kind != kBytes) Bad() << "code " << m_code << ": bytes were expected";
            return v ? v->bytes : std::string();
        };
        for (uint32_t i = 1; i < row->wordCount; ++i) {
            const uint32_t w = row->format[i];
            const uint32_t type = MsgFieldType(w), n = MsgFieldN(w), shift = MsgFieldShift(w);
            switch (type) {
            case 0: case 1: { const uint32_t x = u(take()); std::memcpy(&out[pos], &x, 4); pos += 4; break; }
            case 2: case 3:
                for (uint32_t k = 0; k < type; ++k) { const uint32_t x = u(take()); std::memcpy(&out[pos], &x, 4); pos += 4; }
                break;
            case 4: case 8: {
                uint32_t x = u(take());
                if (n < 4 && x >> (8 * n)) Bad() << "code " << m_code << ": value " << x << " exceeds its field";
                if (n < 4) x &= (1u << (8 * n)) - 1;
                std::memcpy(&out[pos], &x, 4);
                pos += 4;
                break;
            }
            case 5: case 9: {
                const Value* v = take();
                const std::string b = bytes(v);
                if (b.size() > n) Bad() << "code " << m_code << ": " << b.size() << " bytes in a field of " << n;
                std::memcpy(&out[pos], b.data(), std::min<size_t>(b.size(), n));
                pos += n;
                break;
            }
            case 7: {
                const Value* v = take();
                if (v && v->kind != kText) Bad() << "code " << m_code << ": a text was expected";
                const std::wstring s = v ? v->text : std::wstring();
                if (s.size() >= n) Bad() << "code " << m_code << ": text of " << s.size() << " in a field of " << n;
                std::memcpy(&out[pos], s.data(), 2 * std::min<size_t>(s.size(), n - 1));
                pos += 2 * n;
                break;
            }
            case 11: {
                const Value* v = take();
                const std::string b = bytes(v);
                const uint32_t count = uint32_t(b.size() >> shift);
                if (count > n) Bad() << "code " << m_code << ": " << count << " elements in a list of " << n;
                std::memcpy(&out[pos], &count, 4);
                pos += 4;
                m_block = b.substr(0, size_t(std::min(count, n)) << shift);
                pendingBytes = n << shift;
                break;
            }
            case 6: case 10:
                std::memcpy(&out[pos], m_block.data(), m_block.size());
                pos += pendingBytes;
                break;
            case 12: {
                repeats = u(take());
                if (repeats > n) Bad() << "code " << m_code << ": " << repeats << " repeats of " << n;
                std::memcpy(&out[pos], &repeats, 4);
                pos += 4;
                groupStart = i + 1;
                groupPos = pos;
                if (repeats == 0) i = row->wordCount; // nothing follows
                break;
            }
            default: Bad() << "field type " << type;
            }
            if (groupStart && i + 1 == row->wordCount && repeats > 1) {
                if (!groupSize) groupSize = pos - groupPos;
                --repeats;
                i = groupStart - 1;
            }
        }
        if (next != m_values.size()) Bad() << "code " << m_code << ": too many field values";
        return out;
    }
    // Calls the handler with the record; its result (1 keeps the connection, -1: no such code).
    int Deliver() const {
        const MsgInDef* row = SvcInRow(m_code);
        if (!row) return -1;
        std::vector<uint8_t> r = Record();
        return row->handler(r.data(), nullptr);
    }

private:
    // Collects one fault's text and hands it to the owner when the statement ends.
    class FaultLine {
    public:
        ~FaultLine() { Owner::Fault(m_text.str()); }
        template <class T>
        FaultLine& operator<<(const T& v) {
            m_text << v;
            return *this;
        }

    private:
        std::ostringstream m_text;
    };
    static FaultLine Bad() { return FaultLine(); }

    enum Kind { kNumber, kText, kBytes };
    struct Value {
        Kind kind;
        uint32_t number;
        std::wstring text;
        std::string bytes;
    };
    Owner& Add(Value v) {
        m_values.push_back(std::move(v));
        return static_cast<Owner&>(*this);
    }
    uint32_t m_code;
    std::vector<Value> m_values;
    mutable std::string m_block;
};

} // namespace svcrecord
