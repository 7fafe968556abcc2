// A small deterministic map for the agent tests: circular obstacles with a clearance, a
// rectangle that is on the map, an exact sweep that answers the touching point, a probe that
// reports one point on a given plane and a path finder that answers the straight line. A
// scripted sweep answer can replace the exact one.
#pragma once

#include "Engine/Agent/Agent.h"

#include <cmath>
#include <vector>

namespace agtest {

struct FakeObstacle {
    float x, y, r, clearance;
};

struct FakeMap {
    std::vector<FakeObstacle> obstacles;
    Rect onMap{-1e9f, -1e9f, 1e9f, 1e9f};
    uint32_t probePlane = 0;
    // Scripted answers: when set, every sweep answers through it instead.
    float (*script)(FakeMap& m, const PathPos& p, Vector2 v, Vector2* touch, float* clearance) = nullptr;
    float scriptTime = 0;
    Vector2 scriptTouch{0, 0};
    float scriptClearance = 0;
    uint32_t blockedLimit = 0;
    // The path finder answers nothing when false.
    bool findsPaths = true;
    uint32_t sweeps = 0, finds = 0;

    static FakeMap*& Current() {
        static FakeMap* map = nullptr;
        return map;
    }
    void Install() {
        Current() = this;
        static const AgentMapCalls calls{&IsOnMap, &Sweep, &Probe, &Find, nullptr};
        AgentSetMapCalls(&calls);
    }
    static void Uninstall() {
        Current() = nullptr;
        AgentSetMapCalls(nullptr);
    }

    static uint32_t IsOnMap(const PathPos& p) {
        const Rect& r = Current()->onMap;
        return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
    }
    // Exact time until a circle of radius rad at p moving at v touches an obstacle.
    static float Sweep(const PathPos& p, Vector2 v, float rad, const Rect&, Vector2* touch, float* clearance) {
        FakeMap* m = Current();
        ++m->sweeps;
        if (m->script) return m->script(*m, p, v, touch, clearance);
        float best = __builtin_inff();
        for (const FakeObstacle& o : m->obstacles) {
            const float R = o.r + rad;
            const float rx = p.x - o.x, ry = p.y - o.y;
            const float c = rx * rx + ry * ry - R * R;
            float t;
            if (c <= 0) {
                // Already touching: blocked only when moving further in.
                if (rx * v.x + ry * v.y >= 0) continue;
                t = 0;
            } else {
                const float a = v.x * v.x + v.y * v.y, b = rx * v.x + ry * v.y;
                const float disc = b * b - a * c;
                if (a == 0 || b >= 0 || disc < 0) continue;
                t = (-b - std::sqrt(disc)) / a;
            }
            if (t < best) {
                best = t;
                const float cx = p.x + v.x * t - o.x, cy = p.y + v.y * t - o.y;
                const float len = std::sqrt(cx * cx + cy * cy);
                *touch = {o.x + cx / len * o.r, o.y + cy / len * o.r};
                *clearance = o.clearance;
            }
        }
        return best;
    }
    static void Probe(const PathPos& from, Vector2 d, uint32_t, uint32_t, uint32_t* count, PathPos* out) {
        out[0] = {from.x + d.x, from.y + d.y, Current()->probePlane, 0};
        *count = 1;
    }
    static void Find(const PathPos& from, const PathPos& to, float limit, uint32_t, uint32_t* count, PathPos* out) {
        FakeMap* m = Current();
        ++m->finds;
        *count = 0;
        if (!m->findsPaths || std::hypot(to.x - from.x, to.y - from.y) > limit) return;
        out[0] = to;
        *count = 1;
        (void)from;
    }
};

} // namespace agtest
