// CiCliScript: the cinematic script loader, the character tokens, the string pool and the
// caption buffer.
#include "Client/Svc/Cine/CiCliScript.h"

#include "Client/Svc/Cine/CiCommand.h"

#include "Base/rtl/Log.h"

#include <cmath>
#include <cstring>

namespace {

// Turns the server's byte stream into a script the timelines can play. The first byte is a format
// flag; after it each event is read through the command table, its fields are converted, and it
// goes into the event list or, for a position, into the position map. Texts are kept in one string
// pool and referred to by offset, for the script's strings and the character names alike. Creating
// a script also installs the caption event hook, which destroy removes. The caption buffer is
// shared by all scripts and not part of any one of them.
constexpr uint32_t kCaptionEvent = 0x9F04894D;
constexpr uint32_t kCinematicVariable = 0x302FD00D;

std::vector<wchar_t>& Caption() {
    static std::vector<wchar_t> s_caption;
    return s_caption;
}

float Bits(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
// Lets a float travel in the 32-bit event slots as its bit pattern; Bits turns it back.
uint32_t Word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Character tokens are not cleared, though their names are offsets into the pool. This works
// because a script is loaded on creation, before tokens are defined.
void Clear(CineCliScript* s) {
    s->events.clear();
    s->segments.clear();
    s->positions.clear();
    s->pool.clear();
}

} // namespace

const char* CineCliLoadResultName(CineCliLoadResult r) {
    switch (r) {
    case CineCliLoadResult::Ok: return "loaded";
    case CineCliLoadResult::Empty: return "the stream is empty";
    case CineCliLoadResult::Truncated: return "an event is cut off by the end of the stream";
    case CineCliLoadResult::BadOpcode: return "an opcode has no description";
    case CineCliLoadResult::TooLarge: return "the script passes a size limit";
    }
    return "?";
}

// Brings an angle into the range -pi to pi, ends included: 4.0 becomes -2.283. The remainder keeps
// the sign of x, so one correction on either side is enough.
float CineCliReduceAngle(float x) {
    x = std::fmod(x, 6.2831854820251465f);
    if (x > 3.1415927f) x -= 6.2831855f;
    if (x < -3.1415927f) x += 6.2831855f;
    return x;
}

float CineCliAngle(float degrees) { return CineCliReduceAngle(degrees * 0.017453292f); }

uint32_t CineCliConvert(uint32_t destination, uint32_t raw) {
    switch (destination) {
    case kCineDestTime: return Word(float(double(raw) * 0.001));
    case kCineDestAFloat:
    case kCineDestBFloat:
    case kCineDestCFloat:
    case kCineDestDFloat: return Word(float(int32_t(raw)));
    case kCineDestAAngle8:
    case kCineDestCAngle8: return Word(CineCliAngle(float(int8_t(uint8_t(raw)))));
    case kCineDestBAngle16: return Word(CineCliAngle(float(int16_t(uint16_t(raw)))));
    default: return raw;
    }
}

// Reads one event at pos without changing the script and returns the bytes it used. Zero means
// failure, with the reason in result.
uint32_t CineCliReadRawEvent(const uint8_t* bytes, uint32_t count, uint32_t pos, uint32_t formatFlag,
                             std::vector<CineCliRawField>* fields, CineCliLoadResult* result) {
    fields->clear();
    *result = CineCliLoadResult::Ok;
    if (pos >= count) {
        *result = CineCliLoadResult::Truncated;
        return 0;
    }
    // The opcode is only peeked at here; the position moves on when the row's own fields are read.
    const CineCliCommandField* row = CineCliGetCommand(bytes[pos]);
    if (!row) {
        *result = CineCliLoadResult::BadOpcode;
        return 0;
    }
    const uint32_t start = pos;
    for (; row->destination != kCineDestEnd; ++row) {
        // With a zero format flag the group is not in the stream at all, so nothing is skipped
        // over and the event's group stays 0.
        if (row->destination == kCineDestGroup && !formatFlag) continue;
        CineCliRawField f{row->destination, row->encoding, 0, {}};
        if (row->encoding == kCineEncString) {
            for (;;) {
                // Written as a subtraction because pos never passes count, so it cannot wrap as
                // pos + 2 might.
                if (count - pos < 2) {
                    *result = CineCliLoadResult::Truncated;
                    return 0;
                }
                const char16_t u = char16_t(bytes[pos] | bytes[pos + 1] << 8);
                pos += 2;
                if (!u) break;
                f.text.push_back(u);
            }
        } else {
            const uint32_t n = CineCliEncodingBytes(row->encoding);
            if (count - pos < n) {
                *result = CineCliLoadResult::Truncated;
                return 0;
            }
            // Fields are little-endian: the bytes 34 12 give 0x1234. Narrow fields are not
            // sign-extended here; the angle conversions do that themselves.
            for (uint32_t i = 0; i < n; ++i) f.value |= uint32_t(bytes[pos + i]) << (8 * i);
            pos += n;
        }
        fields->push_back(std::move(f));
    }
    return pos - start;
}

// Fills the script from the stream. A cut-off event or an unknown opcode stops the load but keeps
// the events before it; passing a size limit drops everything. A stream with just the format byte
// loads as an empty script.
CineCliLoadResult CineCliScriptLoad(CineCliScript* s, uint32_t count, const uint8_t* bytes) {
    if (count < 1 || !bytes) {
        LogPrintfA(LogProblem, "Invalid cinematic script received");
        return CineCliLoadResult::Empty;
    }
    s->formatFlag = bytes[0];
    std::vector<CineCliRawField> fields;
    CineCliLoadResult result = CineCliLoadResult::Ok;
    uint32_t pos = 1;
    while (pos < count) {
        const uint32_t used = CineCliReadRawEvent(bytes, count, pos, s->formatFlag, &fields, &result);
        if (!used) {
            if (result == CineCliLoadResult::BadOpcode)
                LogPrintfA(LogProblem, "CineCli: opcode %u at byte %u has no description; the load stops there",
                           unsigned(bytes[pos]), pos);
            LogPrintfA(LogProblem, "Invalid cinematic script received");
            break;
        }
        pos += used;
        CineCliEvent e{};
        uint32_t* slots[4] = {&e.a, &e.b, &e.c, &e.d};
        for (const CineCliRawField& f : fields) {
            uint32_t value = f.value;
            if (f.encoding == kCineEncString) {
                // The 1 is for the terminator added below; the reader drops the one in the stream.
                if (s->pool.size() + f.text.size() + 1 > kCineCliMaxPoolUnits) {
                    result = CineCliLoadResult::TooLarge;
                    break;
                }
                value = uint32_t(s->pool.size());
                s->pool.insert(s->pool.end(), f.text.begin(), f.text.end());
                s->pool.push_back(0);
            }
            const uint32_t stored = CineCliConvert(f.destination, value);
            switch (f.destination) {
            case kCineDestOpcode: e.opcode = stored; break;
            case kCineDestGroup: e.group = stored; break;
            case kCineDestSegment: e.segment = stored; break;
            case kCineDestTime: e.time = Bits(stored); break;
            default: *slots[CineCliDestinationSlot(f.destination) & 3] = stored; break;
            }
        }
        // The break above leaves only the field loop, so the limit is tested again to end the
        // load.
        if (result == CineCliLoadResult::TooLarge) break;
        // Positions are data for other commands and never become events. Opcode 9 gives only x and
        // y and takes its height from the terrain at load time.
        if (e.opcode == 8 || e.opcode == 9) {
            const float x = Bits(e.b), y = Bits(e.c);
            const float z = e.opcode == 9 ? SvcN().MapGetTerrainAltitude(x, y) : Bits(e.d);
            // Defining a known token again replaces it and does not count towards the limit.
            if (!s->positions.count(e.a) && s->positions.size() >= kCineCliMaxTokens) {
                result = CineCliLoadResult::TooLarge;
                break;
            }
            s->positions[e.a] = {e.a, x, y, z};
            continue;
        }
        if (s->events.size() >= kCineCliMaxEvents) {
            result = CineCliLoadResult::TooLarge;
            break;
        }
        // The table grows to the highest segment number seen; numbers without events keep a count
        // of 0.
        if (e.segment >= s->segments.size()) s->segments.resize(size_t(e.segment) + 1, CineCliSegment{0, 0});
        s->events.push_back(e);
    }
    if (result == CineCliLoadResult::TooLarge) {
        LogPrintfA(LogProblem, "CineCli: the cinematic script passes a size limit and is dropped whole");
        Clear(s);
        return result;
    }
    // The segment table: each run of one segment number gives that segment's first and count.
    uint32_t current = 0, first = 0;
    // Events of segments 0, 0, 1, 1, 1 give segment 0 first 0 and count 2, and segment 1 first 2
    // and count 3. A segment's events must be contiguous, as a second run of the same number
    // replaces the first.
    for (uint32_t i = 0; i < s->events.size(); ++i) {
        const uint32_t seg = s->events[i].segment;
        if (seg != current) {
            if (current < s->segments.size()) s->segments[current].count = i - s->segments[current].first;
            s->segments[seg].first = i;
            first = i;
            current = seg;
        }
    }
    (void)first;
    // Closes the last run, which no change of number has ended; the test covers a script without
    // events.
    if (current < s->segments.size())
        s->segments[current].count = uint32_t(s->events.size()) - s->segments[current].first;
    return result;
}

// Returns a script even if the load failed, holding whatever was loaded, so the caller gets an
// object it must destroy in either case.
CineCliScript* CineCliScriptCreate(uint32_t count, const uint8_t* bytes) {
    auto* s = new CineCliScript();
    CineCliScriptLoad(s, count, bytes);
    SvcN().SndAddEventHook(&CineCliScriptCaptionEvent, kCaptionEvent);
    s->hooked = true;
    SvcN().SndSetVariable(kCinematicVariable, 1.0f);
    return s;
}

// Binds a token to an agent and a name, replacing an earlier binding. Both limits are checked
// before anything changes, so a dropped token leaves the old one intact.
void CineCliScriptDefineToken(CineCliScript* s, uint32_t token, uint32_t agent, const wchar_t* name) {
    const bool known = s->characters.count(token) != 0;
    if (!known && s->characters.size() >= kCineCliMaxTokens) {
        LogPrintfA(LogProblem, "CineCli: character token %u dropped: the script holds too many tokens", token);
        return;
    }
    if (!name) name = L"";
    const size_t n = std::wcslen(name);
    if (s->pool.size() + n + 1 > kCineCliMaxPoolUnits) {
        LogPrintfA(LogProblem, "CineCli: character token %u dropped: the string pool is full", token);
        return;
    }
    const uint32_t offset = uint32_t(s->pool.size());
    s->pool.insert(s->pool.end(), name, name + n + 1);
    // The token moves to the end of the list so that it appears there once. Its former name stays
    // in the pool, which only grows.
    if (known) {
        for (size_t i = 0; i < s->tokenIds.size(); ++i)
            if (s->tokenIds[i] == token) {
                s->tokenIds.erase(s->tokenIds.begin() + long(i));
                break;
            }
    }
    s->characters[token] = {token, agent, offset};
    s->tokenIds.push_back(token);
}

// Gives null for an offset outside the pool. Every entry ends with a zero, so a string stops
// inside it. The pointer holds only until the pool next grows, which is why offsets are stored.
const wchar_t* CineCliScriptPoolString(const CineCliScript* s, uint32_t offset) {
    return offset < s->pool.size() ? s->pool.data() + offset : nullptr;
}

const std::vector<wchar_t>& CineCliCaptionBuffer() { return Caption(); }
void CineCliCaptionClear() { Caption().clear(); }
// Stores the text with its terminator; null or empty text leaves the buffer empty. The text must
// not point into the buffer itself, which is cleared first.
void CineCliCaptionSet(const wchar_t* text) {
    std::vector<wchar_t>& c = Caption();
    c.clear();
    if (text && *text) c.assign(text, text + std::wcslen(text) + 1);
}
