/*
 * Validates a cloth's triangle list against its locked vertices, which are numbered from 0. A
 * first pass over the indices rejects incomplete triangles, indices out of range and locked
 * vertices that no triangle uses, so the later steps can index their arrays without checks. The
 * distinct edges are then collected with a list per vertex, and walks from the locked vertices
 * mark the edges they reach. An edge left unmarked hangs free of the locked vertices, so it is
 * logged and the result is 0.
 */
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlDecompCloth.h"

#include <unordered_map>
#include <vector>

uint32_t ClothValidateLod(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount) {
    if (!indexCount || indexCount % 3 || !lockedCount) return 0;
    std::vector<uint8_t> used(vertexCount > lockedCount ? vertexCount : lockedCount, 0);
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= used.size()) return 0;
        used[indices[i]] = 1;
    }
    for (uint32_t v = 0; v < lockedCount; ++v)
        if (!used[v]) return 0;

    // Distinct edges, each in the lists of both of its vertices (newest first).
    struct Edge {
        uint32_t a, b;
        uint32_t reached;
    };
    std::vector<Edge> edges;
    std::vector<std::vector<uint32_t>> byVertex(used.size());
    std::unordered_map<uint32_t, uint32_t> seen;
    for (uint32_t t = 0; t < indexCount / 3; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            if (a > b) std::swap(a, b);
            // Indices are 16-bit, so an ordered pair fits one 32-bit key: (2, 5) and (5, 2) both
            // give 0x20005, and a side shared by two triangles is stored once.
            if (!seen.emplace(a << 16 | b, uint32_t(edges.size())).second) continue;
            byVertex[a].insert(byVertex[a].begin(), uint32_t(edges.size()));
            if (b != a) byVertex[b].insert(byVertex[b].begin(), uint32_t(edges.size()));
            edges.push_back({a, b, 0});
        }
    }

    // Depth-first walks from the locked vertices.
    std::vector<uint8_t> visited(used.size(), 0);
    std::vector<uint32_t> stack;
    for (uint32_t l = 0; l < lockedCount; ++l) {
        stack.push_back(l);
        while (!stack.empty()) {
            uint32_t v = stack.back();
            stack.pop_back();
            if (visited[v]) continue;
            visited[v] = 1;
            for (uint32_t e : byVertex[v]) {
                if (edges[e].reached) continue;
                edges[e].reached = 1;
                stack.push_back(edges[e].a == v ? edges[e].b : edges[e].a);
            }
        }
    }
    for (const Edge& e : edges) {
        if (e.reached) continue;
        LogPrintfA(LogProblem, "Cloth edge (%u, %u) is not connected to a locked vertex.", e.a, e.b);
        return 0;
    }
    return 1;
}
