// Tests of both Direct3D back ends: the recorder behind a recording wrapper of the Direct3D
// objects (Dx9Wrap.h, tests/Dx8/Dx8Wrap.h). It counts each call by method, can answer chosen
// calls itself (device lost, driver internal error, out of video memory) without reaching
// Direct3D, lets a test look at and rewrite the presentation parameters of device creations
// and resets, and keeps the last value of the setters so that it can count calls that repeat
// what is already set. Call is the wrapper's enum of methods (with a Count member);
// PresentParams the presentation-parameter record of its Direct3D version.
#pragma once

#include "Os/OsWin.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

template <class Call, class PresentParams>
class DxRecorder {
public:
    // Calls made so far, per method (injected answers included).
    uint32_t Calls(Call call) const { return m_calls[static_cast<uint32_t>(call)]; }
    // Calls of the setters whose value equals the one already set.
    uint32_t Redundant() const { return m_redundant; }
    void ResetCounts() {
        std::memset(m_calls, 0, sizeof m_calls);
        m_redundant = 0;
    }

    // The next `times` calls of the method answer hr without reaching Direct3D
    // (kForever: every call until Clear).
    static constexpr uint32_t kForever = 0xFFFFFFFFu;
    void Inject(Call call, HRESULT hr, uint32_t times = 1) { m_plans[static_cast<uint32_t>(call)] = Plan{hr, times}; }
    // Forgets the injections, hooks and logs (the counts stay).
    void Clear() {
        m_plans.clear();
        onCreate = nullptr;
        onReset = nullptr;
        logStates = false;
        renderStates.clear();
        stageStates.clear();
    }

    // Seen before a device creation or reset reaches Direct3D: a failure code is answered in
    // its place; S_OK lets the call go on with the parameters as the hook left them.
    std::function<HRESULT(PresentParams* pp, DWORD behaviour)> onCreate;
    std::function<HRESULT(PresentParams* pp)> onReset;

    // Log of the render states set, in order (kept while logStates is set).
    bool logStates = false;
    std::vector<std::pair<uint32_t, uint32_t>> renderStates;
    // Log of the texture-stage states set {stage, state, value}, in order (wrappers that log them).
    std::vector<std::array<uint32_t, 3>> stageStates;

    // Used by the wrapper.
    bool Enter(Call call, HRESULT* answer) { // counts, then Injected
        Count(call);
        return Injected(call, answer);
    }
    bool Injected(Call call, HRESULT* answer) {
        auto it = m_plans.find(static_cast<uint32_t>(call));
        if (it == m_plans.end() || it->second.times == 0) return false;
        *answer = it->second.hr;
        if (it->second.times != kForever) --it->second.times;
        return true;
    }
    void Count(Call call) { ++m_calls[static_cast<uint32_t>(call)]; }
    // Counts a setter call and notes whether it repeats the value already set under key.
    void Setter(Call call, uint64_t key, const void* value, uint32_t bytes) {
        Count(call);
        auto full = std::make_pair(static_cast<uint32_t>(call), key);
        const auto* p = static_cast<const uint8_t*>(value);
        std::vector<uint8_t> now(p, p + bytes);
        auto it = m_values.find(full);
        if (it != m_values.end() && it->second == now) {
            ++m_redundant;
            return;
        }
        m_values[full] = std::move(now);
    }
    void ForgetValues() { m_values.clear(); }

private:
    struct Plan {
        HRESULT hr;
        uint32_t times;
    };
    uint32_t m_calls[static_cast<uint32_t>(Call::Count)] = {};
    std::map<uint32_t, Plan> m_plans;
    std::map<std::pair<uint32_t, uint64_t>, std::vector<uint8_t>> m_values;
    uint32_t m_redundant = 0;
};
