// The agent tests' surroundings: a property context of the test's own holding a fresh
// world with bounds, a recording type procedure for type 1, and unpacked agent messages
// handed straight to their handlers.
#pragma once

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/agint.h"
#include "Net/Msg/Msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace agtest {

struct Seen {
    uint32_t code, agent, type, other, value;
    int32_t offset;
};

inline std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}
// Called for every delivered notification (after it is logged); tests may post from it.
inline void (*&OnSeen())(const AgentNotifyRecord*) {
    static void (*hook)(const AgentNotifyRecord*) = nullptr;
    return hook;
}

inline void Notify(const AgentNotifyRecord* r, int32_t offset) {
    Log().push_back({r->code, r->agent, r->type, r->other, r->value, offset});
    if (OnSeen()) OnSeen()(r);
}

inline int s_typeData = 0;
inline void TypeProc(AgentId, uint32_t, uint32_t, AgentNotifyProc* notify, void** data, float*, uint32_t*) {
    *notify = &Notify;
    *data = &s_typeData;
}

inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Message 33's fields, defaults for a still agent at (x, y).
struct Create {
    uint32_t id = 1, definition = 0x77, type = 1, flags = 0x01;
    float x = 0, y = 0;
    uint32_t plane = 0;
    float dirX = 1, dirY = 0;
    uint32_t mode = 1;
    float baseSpeed = 300, factor = 1, radius = 20;
    uint32_t team = 0;
    float teamRadius = 10;
    uint32_t moveEnd = 0, turnEnd = 0, stateTime = 0, sidesteps = 0;
    float velX = 0, velY = 0, finalX = 0, finalY = 0;
    uint32_t finalPlane = 0, target = 0;
    float legX = 0, legY = 0;
    uint32_t legPlane = 0;

    // The unpacked record {code, words}.
    std::vector<uint32_t> Record() const {
        return {33,         id,          definition,  type,        flags,      Bits(x),      Bits(y),
                plane,      Bits(dirX),  Bits(dirY),  mode,        Bits(baseSpeed), Bits(factor), Bits(radius),
                team,       Bits(teamRadius), moveEnd, turnEnd,    stateTime,  sidesteps,    Bits(velX),
                Bits(velY), Bits(finalX), Bits(finalY), finalPlane, target,   Bits(legX),   Bits(legY),
                legPlane};
    }
    // The message as the server writes it.
    std::string Wire() const {
        std::vector<uint32_t> r = Record();
        std::string out;
        auto put = [&](uint32_t v, int n) {
            for (int k = 0; k < n; ++k) out.push_back(char(v >> (8 * k)));
        };
        // Field sizes of message 33 on the wire, word by word of the record.
        static const int kSizes[] = {2, 4, 4, 1, 1, 4, 4, 2, 4, 4, 1, 4, 4, 4, 4,
                                     4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 4, 4, 4, 2};
        for (size_t k = 0; k < r.size(); ++k) put(r[k], kSizes[k]);
        return out;
    }
};

// Hands an unpacked record to its handler; the handler's result.
inline int Deliver(const std::vector<uint32_t>& record) {
    uint32_t count = 0;
    const MsgInDef* rows = AgentInRowsForTest(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].format[0] == record[0]) return rows[i].handler(record.data(), nullptr);
    ADD_FAILURE() << "no row for " << record[0];
    return 0;
}

class AgentWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        AgentWorldInit();
        m_ctx = PropContextCreate(0);
        PropSetCurrent(m_ctx);
        AgentWorldSetBounds({-10000, -10000, 10000, 10000});
        AgentRegisterType(1, &TypeProc);
        Log().clear();
        OnSeen() = nullptr;
    }
    void TearDown() override {
        OnSeen() = nullptr;
        AgentWorldClear(1);
        PropSetCurrent(nullptr);
        PropContextDestroy(m_ctx);
    }
    static size_t CountCode(uint32_t code) {
        size_t n = 0;
        for (const Seen& s : Log()) n += s.code == code;
        return n;
    }
    PropContext* m_ctx = nullptr;
};

} // namespace agtest
