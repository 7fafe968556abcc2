// Route search: 10,000 PathFind calls between seeded walkable points of a maze of about 5,000
// trapezoids (a walled field of jittered square blocks written with the map tool's path block,
// bloated and loaded as the client does), beside a textbook A* over the same trapezoid graph
// (std::priority_queue, edge midpoints as node positions, no straightening). Target: ours at
// most 1.5 times the yardstick's minimum.
#include "bench/support/HvBench.h"

#include "Engine/Map/PathApi.h"
#include "Engine/Services/MsChunk.h"
#include "tools/map/PathDesc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <queue>
#include <string>
#include <vector>

namespace {

// The maze gets this many point pairs even in quick mode, so a quick run routes the first 300
// pairs of the same set.
constexpr uint32_t kQueries = 10000;

// The queries routed in a run: all of them, a few hundred in quick mode.
uint32_t Queries() {
    return HvBenchPick(kQueries, 300u);
}

// The plane pointer reaches into the context's map, not into this struct, so a Maze may be copied
// or returned freely, but the pointer dies with PathDestroy. Pair q is points[2q] and points[2q +
// 1].
struct Maze {
    PathContext* context = nullptr;
    const PathPlane* plane = nullptr;
    std::vector<PathPos> points; // pairs: start, goal
    uint32_t routed = 0;
    uint64_t waypoints = 0;
};

// Dropping the low 8 bits, the weakest of such a generator, leaves a 24-bit value; dividing it by
// 16777216 gives a fraction from 0 up to but not including 1.
uint32_t Next(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Writes the maze as text, feeds it line by line to the path block and loads the finished chunk.
// Returns null if a line is refused or the block does not finish; the error text is dropped.
PathContext* Build(uint32_t side, double cell) {
    const double extent = side * cell;
    std::string text = "stamp 1\nseed 5 5\n";
    char line[256];
    std::snprintf(line, sizeof line, "rect -1024 -1024 %.0f %.0f\n", extent + 1024, extent + 1024);
    text += line;
    std::snprintf(line, sizeof line, "wall 0 0 %.0f 0 %.0f %.0f 0 %.0f\n", extent, extent, extent, extent);
    text += line;
    uint32_t state = 4242;
    for (uint32_t i = 0; i < side * side; ++i) {
        // The jitter is at most 10 each way and the half side 15 to 30. In cells of 100,
        // neighbouring blocks thus keep a gap of at least 100 - 20 - 60 = 20, and the first block
        // starts no lower than 50 - 10 - 30 = 10, clear of the seed at 5 5.
        const double cx = (i % side + 0.5) * cell + (double(Next(&state) % 2001) / 100.0 - 10.0);
        const double cy = (i / side + 0.5) * cell + (double(Next(&state) % 2001) / 100.0 - 10.0);
        const double r = 15.0 + double(Next(&state) % 1501) / 100.0;
        std::snprintf(line, sizeof line, "wall %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f\n", cx - r, cy - r, cx + r,
                      cy - r, cx + r, cy + r, cx - r, cy + r);
        text += line;
    }
    text += "checksum built\n";
    PathDescBlock block;
    std::string error;
    size_t at = 0;
    while (at < text.size()) {
        // Each line appended above must end in a newline: without one, find returns npos and the
        // loop below would run past the text.
        const size_t end = text.find('\n', at);
        std::vector<std::string> words;
        std::string word;
        for (size_t k = at; k <= end; ++k) {
            // The newline itself is visited too, so that it closes the last word of the line.
            if (k == end || text[k] == ' ') {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word.push_back(text[k]);
            }
        }
        if (!words.empty() && !block.Field(2, words, &error)) return nullptr;
        at = end + 1;
    }
    std::vector<uint8_t> chunk;
    if (!block.Finish(2, &chunk, &error)) return nullptr;
    static const uint32_t kIdentity[4] = {1, 2, 3, 4};
    return PathLoad(kIdentity, MsEncodingBloated, chunk.data(), uint32_t(chunk.size()), nullptr);
}

Maze MakeMaze() {
    Maze m;
    const uint32_t side = 41;
    const double cell = 100.0;
    m.context = Build(side, cell);
    if (!m.context) return m;
    m.plane = &m.context->map->planes[0];
    uint32_t state = 99;
    // Points inside blocks are rejected and drawn again. The fixed starting state gives the same
    // pairs on every run.
    while (m.points.size() < 2 * kQueries) {
        const float x = float(double(Next(&state)) / 16777216.0 * side * cell);
        const float y = float(double(Next(&state)) / 16777216.0 * side * cell);
        const PathPos p = {x, y, 0, 0};
        if (FindTrapezoid(m.context, p)) m.points.push_back(p);
    }
    return m;
}

void Ours(void* arg) {
    Maze* m = static_cast<Maze*>(arg);
    uint32_t routed = 0;
    uint64_t waypoints = 0;
    PathPos out[64];
    for (uint32_t q = 0, n = Queries(); q < n; ++q) {
        uint32_t count = 0;
        PathFind(m->context, m->points[2 * q], m->points[2 * q + 1], 1e9f, 64, &count, out);
        routed += count > 0;
        waypoints += count;
    }
    m->routed = routed;
    m->waypoints = waypoints;
}

// The yardstick: A* over trapezoids, a node's position the middle of the edge it was entered
// through, the straight distance to the goal as the estimate.
float Dist(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

// The arrays are indexed by trapezoid and must hold trapezoidCount entries before Route is called.
// An entry of cost or at counts only while its stamp equals now, so raising now forgets the last
// query without clearing thousands of entries.
struct Textbook {
    const Maze* maze;
    std::vector<float> cost;
    std::vector<uint32_t> stamp;
    std::vector<uint32_t> closed;
    std::vector<Vector2> at;
    uint32_t now = 0;
    uint32_t found = 0;

    uint32_t Index(const PathTrapezoid* t) const { return uint32_t(t - maze->plane->trapezoids); }

    bool Route(const PathPos& from, const PathPos& to) {
        const PathTrapezoid* s = FindTrapezoid(maze->context, from);
        const PathTrapezoid* g = FindTrapezoid(maze->context, to);
        if (!s || !g) return false;
        ++now;
        using Entry = std::pair<float, uint32_t>;
        // std::greater puts the smallest estimated total on top; equal totals go by the lower
        // index.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        const uint32_t si = Index(s), gi = Index(g);
        stamp[si] = now;
        cost[si] = 0.0f;
        at[si] = {from.x, from.y};
        open.push({Dist(to.x - from.x, to.y - from.y), si});
        while (!open.empty()) {
            const Entry e = open.top();
            open.pop();
            const uint32_t i = e.second;
            const Vector2 p = at[i];
            if (closed[i] == now) continue; // an older entry of a node already expanded
            closed[i] = now;
            // Tested when the goal is taken off the queue, not when it is first reached, so a
            // cheaper way in can still replace the first. A start and goal in one trapezoid end
            // here at once.
            if (i == gi) return true;
            const PathTrapezoid& t = maze->plane->trapezoids[i];
            for (int k = 0; k < 4; ++k) {
                const PathTrapezoid* n = k < 2 ? t.upper[k] : t.lower[k - 2];
                if (!n) continue;
                const bool up = k < 2;
                // The shared edge is the overlap of the two facing sides. If the top of t runs
                // from 0 to 100 and the bottom of n from 40 to 160, the overlap is 40 to 100 and
                // the midpoint 70.
                const float lo = std::max(up ? t.topLeftX : t.bottomLeftX, up ? n->bottomLeftX : n->topLeftX);
                const float hi = std::min(up ? t.topRightX : t.bottomRightX, up ? n->bottomRightX : n->topRightX);
                const Vector2 mid = {(lo + hi) * 0.5f, up ? t.topY : t.bottomY};
                const float c = cost[i] + Dist(mid.x - p.x, mid.y - p.y);
                const uint32_t ni = Index(n);
                // A cheaper way to an open node pushes a second entry, as the queue cannot change
                // one in place; the older entry is skipped once the node is closed.
                if (closed[ni] == now || (stamp[ni] == now && cost[ni] <= c)) continue;
                stamp[ni] = now;
                cost[ni] = c;
                at[ni] = mid;
                open.push({c + Dist(to.x - mid.x, to.y - mid.y), ni});
            }
        }
        return false;
    }
};

void Yardstick(void* arg) {
    Textbook* t = static_cast<Textbook*>(arg);
    uint32_t found = 0;
    for (uint32_t q = 0, n = Queries(); q < n; ++q) found += t->Route(t->maze->points[2 * q], t->maze->points[2 * q + 1]);
    t->found = found;
}

} // namespace

HV_BENCH(PathFind_10k, 1) {
    Maze maze = MakeMaze();
    if (!maze.context) {
        HvBenchReport("PathFind_10k", "FAILED: the maze did not build");
        return 0;
    }
    Textbook book;
    book.maze = &maze;
    const uint32_t n = maze.plane->trapezoidCount;
    book.cost.assign(n, 0.0f);
    // Zero marks nothing as visited, because Route raises now to 1 before the first query.
    book.stamp.assign(n, 0);
    book.closed.assign(n, 0);
    book.at.assign(n, Vector2{0, 0});
    double ours = 1e30, theirs = 1e30;
    // The two searches alternate, so a change in machine load tends to touch both, and each keeps
    // its fastest round.
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        ours = std::min(ours, HvBenchSeconds(&Ours, &maze));
        theirs = std::min(theirs, HvBenchSeconds(&Yardstick, &book));
    }
    // The waypoint average divides by all queries, so a query without a route counts as zero
    // waypoints.
    HvBenchReport("PathFind_10k",
                  "%u trapezoids: PathFind %.1f ms (%u routed, %.1f waypoints each), textbook A* %.1f ms (%u "
                  "found); ratio %.2f (target <= 1.5)",
                  n, ours * 1e3, maze.routed, double(maze.waypoints) / Queries(), theirs * 1e3, book.found,
                  ours / theirs);
    HvBenchAtMost("PathFind_10k", "PathFind against textbook A*", ours / theirs, 1.5);
    PathDestroy(maze.context);
    return Queries();
}
