/*
 * Builds the constant tables that describe how a chunk of 32 by 32 cells is divided, once as a
 * binary tree of right triangles and once as a quadtree of squares. TerrainTablesBuild fills them
 * a single time, each step reading what earlier ones wrote, and must run before TrnTablesGet or
 * BintreeVertexAt. Triangle tables are indexed from 1, while the triangle numbers stored as values
 * count from 0. The quadtree step ties both trees together by finding the two triangles that cover
 * each square.
 */
#include "Engine/Terrain/TrnTable.h"

#include "Ed/EdError.h"

#include <cstring>
#include <mutex>

namespace ITerrain {

namespace {
const char kSource[] = "TrnTable";

TrnTables s_tables; // zero until built; plain data, no constructor runs for it
std::once_flag s_once;
// Set as the last act of the build, so that TrnTablesGet can tell filled tables from zeroed ones.
bool s_built = false;

// Counts the nodes of all coarser levels: 0, 1, 5, 21, 85 and 341 for levels 0 to 5.
uint32_t FirstNodeOfLevel(uint32_t level) { return ((1u << (2 * level)) - 1) / 3; }

// Children of bintree triangle n (1-based): 2n + 1 and 2n + 2; first triangle of level L.
uint32_t FirstTriangleOfLevel(uint32_t level) { return (1u << (level + 1)) - 1; }

// Orientation codes of the first and second child by the parent's code.
const uint8_t kChildCodes[8][2] = {{4, 5}, {6, 7}, {7, 4}, {5, 6}, {0, 2}, {3, 0}, {1, 3}, {2, 1}};

} // namespace

// Levels start at 1, 3, 7, 15 and so on, each twice as large as the one before; triangle 7 is the
// first of level 2.
uint32_t BintreeLevel(uint32_t n) {
    ED_ASSERT(n >= 1 && n <= BintreeTriangleCount, kSource, 30);
    uint32_t level = 0;
    while (FirstTriangleOfLevel(level + 1) <= n) ++level;
    return level;
}

// The bound of 5 stops the search at the leaves, which have no further level to compare with.
uint32_t QuadtreeLevel(uint32_t node) {
    ED_ASSERT(node < QuadtreeNodeCount, kSource, 37);
    uint32_t level = 0;
    while (level < 5 && FirstNodeOfLevel(level + 1) <= node) ++level;
    return level;
}

// Finds for each triangle the one across its longest side. For a side on the chunk's border that
// is the triangle at the opposite border, as if the chunk repeated: left and right are paired, and
// so are top and bottom.
void BintreeNeighboursBuild(TrnTables* t) {
    const uint32_t first[6] = {1, 0, 4, 5, 2, 3};
    for (uint32_t n = 1; n <= 6; ++n) {
        t->baseNeighbour[n] = first[n - 1];
        t->borderFlag[n] = 1;
        t->boundSize[n] = 32;
    }
    uint32_t size = 32;
    for (uint32_t level = 2; level <= 10; ++level) {
        // Two splits halve the legs, so the bounding square shrinks on even levels only: 32 on
        // levels 0 and 1, 16 on levels 2 and 3, down to 1 on level 10.
        if ((level & 1) == 0) size /= 2;
        const bool odd = (level & 1) != 0;
        for (uint32_t n = FirstTriangleOfLevel(level); n < FirstTriangleOfLevel(level + 1); ++n) {
            // j is the number from 0; p and g are parent and grandparent, counted from 1 like n.
            // Of a grandparent's four grandchildren, the middle two face each other and the outer
            // two face grandchildren of its own neighbour. For n = 7, j is 6 and the neighbour 4 *
            // 1 + 9 = 13; j = 13 gives 4 * 0 + 6 = 6 back.
            const uint32_t j = n - 1, p = j / 2, g = (p - 1) / 2;
            if ((j & 1) == 0) {
                if (j & 2) {
                    t->baseNeighbour[n] = 4 * t->baseNeighbour[g] + 9;
                    t->borderFlag[n] = t->borderFlag[p];
                } else {
                    t->baseNeighbour[n] = j - 1;
                    t->borderFlag[n] = odd ? 0 : t->borderFlag[p];
                }
            } else {
                if (j & 2) {
                    t->baseNeighbour[n] = j + 1;
                    // The middle pair meets inside the grandparent, so on odd levels its shared
                    // side cannot lie on the border. Even levels just pass the parent's flag down
                    // to the next split.
                    t->borderFlag[n] = odd ? 0 : t->borderFlag[p];
                } else {
                    t->baseNeighbour[n] = 4 * t->baseNeighbour[g] + 6;
                    t->borderFlag[n] = t->borderFlag[p];
                }
            }
            t->boundSize[n] = size;
        }
    }
}

// Splits each triangle from the midpoint of its longest side to the opposite corner, level by
// level. The midpoint becomes corner 0 of both children, so corner 0 is the right angle
// throughout; QuadtreeBuild depends on that.
void BintreeTrianglesBuild(TrnTables* t) {
    const uint32_t corners[5][2] = {{0, 32}, {0, 0}, {32, 0}, {32, 32}, {16, 16}};
    // Index of the vertex at each grid point, 0 while none; every point gets one index, given
    // in the order in which the points first appear.
    static uint32_t indexPlusOne[33 * 33];
    std::memset(indexPlusOne, 0, sizeof(indexPlusOne));
    for (uint32_t v = 0; v < 5; ++v) {
        t->vertex[v][0] = corners[v][0];
        t->vertex[v][1] = corners[v][1];
        // Stored plus one, so that 0 can mean that the point has no vertex yet.
        indexPlusOne[corners[v][0] + 33 * corners[v][1]] = v + 1;
    }
    uint32_t next = 5;
    const uint32_t roots[6][3] = {{1, 2, 0}, {3, 0, 2}, {4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0}};
    const uint8_t rootCodes[6] = {0, 1, 4, 5, 6, 7};
    for (uint32_t n = 1; n <= 6; ++n) {
        std::memcpy(t->triangle[n], roots[n - 1], sizeof(roots[0]));
        t->orientation[n] = rootCodes[n - 1];
    }
    for (uint32_t level = 2; level <= 10; ++level) {
        const bool childOdd = (level & 1) != 0;
        const bool parentOdd = !childOdd;
        for (uint32_t n = FirstTriangleOfLevel(level); n < FirstTriangleOfLevel(level + 1); n += 2) {
            const uint32_t p = (n - 1) / 2;
            const uint32_t* pv = t->triangle[p];
            // Find the parent's hypotenuse from its coordinates alone.
            const uint32_t pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}}; // ends, then the corner
            // Parents on odd levels have their longest side along an axis, so its ends are the
            // only pair with a common coordinate. On even levels the legs follow the axes and the
            // longest side is the pair without one. Triangle 3 has (16, 16), (0, 32) and (0, 0):
            // the last two share x = 0, so the midpoint is (0, 16).
            uint32_t found = 3;
            for (uint32_t k = 0; k < 3 && found == 3; ++k) {
                const uint32_t* u = t->vertex[pv[pairs[k][0]]];
                const uint32_t* w = t->vertex[pv[pairs[k][1]]];
                const bool shares = u[0] == w[0] || u[1] == w[1];
                if (parentOdd ? shares : !shares) found = k;
            }
            if (found == 3) {
                if (parentOdd) EdErrorAssertFailed("No hypotenuse found\n", kSource, 104);
                ED_ASSERT(false, kSource, 105);
            }
            const uint32_t a = pv[pairs[found][2]], b = pv[pairs[found][0]], c = pv[pairs[found][1]];
            const uint32_t mx = (t->vertex[b][0] + t->vertex[c][0]) / 2;
            const uint32_t my = (t->vertex[b][1] + t->vertex[c][1]) / 2;
            // The triangle across the longest side has the same midpoint, so the vertex may exist
            // already and must be reused.
            uint32_t& slot = indexPlusOne[mx + 33 * my];
            if (slot == 0) {
                ED_ASSERT(next < BintreeVertexCount, kSource, 112);
                t->vertex[next][0] = mx;
                t->vertex[next][1] = my;
                // Stores the new index plus one and moves next on in a single step.
                slot = ++next;
            }
            const uint32_t m = slot - 1;
            uint32_t* first = t->triangle[n];
            uint32_t* second = t->triangle[n + 1];
            // The order of the children alternates with the level; the neighbour formulas and
            // kChildCodes rely on which child comes first.
            if (childOdd) {
                first[0] = m, first[1] = c, first[2] = a;
                second[0] = m, second[1] = a, second[2] = b;
            } else {
                first[0] = m, first[1] = a, first[2] = b;
                second[0] = m, second[1] = c, second[2] = a;
            }
            t->orientation[n] = kChildCodes[t->orientation[p]][0];
            t->orientation[n + 1] = kChildCodes[t->orientation[p]][1];
        }
    }
    // Every vertex number must have been given out, or the map built next would read entries never
    // set.
    ED_ASSERT(next == BintreeVertexCount, kSource, 131);
}

void BintreeVertexMapBuild(TrnTables* t) {
    // The reverse of vertex: grid point (16, 16) is at 16 + 33 * 16 = 544, which holds vertex 4.
    for (uint32_t v = 0; v < BintreeVertexCount; ++v) t->vertexMap[t->vertex[v][0] + 33 * t->vertex[v][1]] = v;
}

void QuadtreeBuild(TrnTables* t) {
    t->side[0] = 32;
    t->origin[0][0] = t->origin[0][1] = 0;
    for (uint32_t i = 0; 4 * i + 4 < QuadtreeNodeCount; ++i) {
        const uint32_t half = t->side[i] / 2;
        // Bit 0 of k moves right and bit 1 moves down, so the children run upper left, upper
        // right, lower left, lower right.
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t c = 4 * i + 1 + k;
            t->side[c] = half;
            t->origin[c][0] = t->origin[i][0] + (k & 1) * half;
            t->origin[c][1] = t->origin[i][1] + (k >> 1) * half;
        }
    }
    // Node of each level by origin, for the same-size neighbours.
    static uint32_t byOrigin[QuadtreeNodeCount];
    // Node numbers follow the tree, while this index goes row by row within a level. Node 9 has
    // origin (16, 0) and side 8, so it is found at 5 + 0 * 4 + 2 = 7.
    for (uint32_t i = 0; i < QuadtreeNodeCount; ++i) {
        const uint32_t level = QuadtreeLevel(i), s = t->side[i], across = 32 / s;
        byOrigin[FirstNodeOfLevel(level) + t->origin[i][1] / s * across + t->origin[i][0] / s] = i;
    }
    for (uint32_t i = 0; i < QuadtreeNodeCount; ++i) {
        const uint32_t s = t->side[i], x = t->origin[i][0], y = t->origin[i][1];
        const uint32_t level = QuadtreeLevel(i), across = 32 / s, base = FirstNodeOfLevel(level);
        t->borderLeft[i] = x == 0;
        t->borderRight[i] = x + s == 32;
        t->borderTop[i] = y == 0;
        t->borderBottom[i] = y + s == 32;
        t->borderMask[i] = t->borderLeft[i] | t->borderRight[i] << 1 | t->borderTop[i] << 2 | t->borderBottom[i] << 3;
        // Wraps at 32, so a border node's neighbour is the one at the opposite border. Callers add
        // 32 before they subtract s to keep the unsigned value from going below zero.
        auto at = [&](uint32_t nx, uint32_t ny) { return byOrigin[base + (ny % 32) / s * across + (nx % 32) / s]; };
        t->neighbourLeft[i] = at(x + 32 - s, y);
        t->neighbourRight[i] = at(x + s, y);
        t->neighbourTop[i] = at(x, y + 32 - s);
        t->neighbourBottom[i] = at(x, y + s);
        // Offsets restart at 0 on each level, and a level always spans 4096: node 3 is the third
        // of side 16 and starts at 2 * 4 * 256 = 2048.
        t->triangleBitOffset[i] = (i - base) * 4 * s * s;
    }
    // Covering pairs and the node origin of each triangle.
    for (uint32_t n = 1; n <= BintreeTriangleCount; ++n) {
        const uint32_t level = BintreeLevel(n);
        // A triangle on an odd level does not match a quadtree square, so it takes the corner of
        // its parent's bounding square.
        const uint32_t owner = (level & 1) ? (n - 1) / 2 : n;
        const uint32_t* v = t->triangle[owner];
        uint32_t mx = 32, my = 32;
        for (uint32_t k = 0; k < 3; ++k) {
            mx = t->vertex[v[k]][0] < mx ? t->vertex[v[k]][0] : mx;
            my = t->vertex[v[k]][1] < my ? t->vertex[v[k]][1] : my;
        }
        t->triangleNodeOrigin[n][0] = mx;
        t->triangleNodeOrigin[n][1] = my;
    }
    // Only even levels are visited: two of their triangles fill one square of quadtree level / 2.
    for (uint32_t level = 0; level <= 10; level += 2) {
        const uint32_t s = 32u >> (level / 2), across = 32 / s, base = FirstNodeOfLevel(level / 2);
        for (uint32_t n = FirstTriangleOfLevel(level); n < FirstTriangleOfLevel(level + 1); ++n) {
            const uint32_t node = byOrigin[base + t->triangleNodeOrigin[n][1] / s * across + t->triangleNodeOrigin[n][0] / s];
            const uint32_t ax = t->vertex[t->triangle[n][0]][0] - t->origin[node][0];
            const uint32_t ay = t->vertex[t->triangle[n][0]][1] - t->origin[node][1];
            // Right angle at top-left or bottom-left goes first, the other second.
            const uint32_t slot = ax == 0 ? 0 : 1;
            (void)ay;
            t->coverPair[node][slot] = n - 1;
        }
    }
}

// Links the nodes of each level into a closed path on which each step goes to an adjacent node.
// Each path is refined from the one above by replacing a node with its four children in a suitable
// order.
void QuadtreeNeighboursBuild(TrnTables* t) {
    // Two buffers take turns, as the next path is written while the current one is read; 1024 is
    // the node count of the last level.
    static uint32_t curve[2][1024];
    uint32_t count = 4;
    const uint32_t level1[4] = {1, 2, 4, 3};
    std::memcpy(curve[0], level1, sizeof(level1));
    t->curveNext[0] = 0;
    t->curveCode[0] = 0;
    for (uint32_t level = 1;; ++level) {
        const uint32_t* cur = curve[(level - 1) & 1];
        for (uint32_t k = 0; k < count; ++k) t->curveNext[cur[k]] = cur[(k + 1) % count];
        if (level == 5) break;
        uint32_t* out = curve[level & 1];
        auto step = [&](uint32_t from, uint32_t to, int32_t* dx, int32_t* dy) {
            *dx = int32_t(t->origin[to][0]) - int32_t(t->origin[from][0]);
            *dy = int32_t(t->origin[to][1]) - int32_t(t->origin[from][1]);
        };
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t node = cur[k];
            int32_t inX, inY, outX, outY;
            step(cur[(k + count - 1) % count], node, &inX, &inY);
            step(node, cur[(k + 1) % count], &outX, &outY);
            // e is the child where the path enters and x the one where it leaves, picked by the
            // directions of the steps in and out. Node 1 is entered from below and left to the
            // right, so e = 2 and x = 3; then a = 0 and o = 1, giving children 7, 5, 6, 8.
            const uint32_t e = (inY < 0 || inX > 0) ? 2 : 1;
            const uint32_t x = (outX > 0 || outY > 0) ? 3 : 0;
            const uint32_t o = e ^ 3;
            ED_ASSERT(x != e && x != o, kSource, 214);
            // Takes the one child that is left, which also touches both e and o, so the path makes
            // no diagonal step.
            const uint32_t a = (e ^ 1) == x ? e ^ 2 : e ^ 1;
            t->curveCode[node] = uint8_t(e);
            const uint32_t order[4] = {e, a, o, x};
            for (uint32_t q = 0; q < 4; ++q) out[4 * k + q] = 4 * node + 1 + order[q];
        }
        count *= 4;
    }
}

// Whole-number quotients, rounded down: 3 gives 85 and 21845. Slot 0 holds 0 in place of a
// division by zero.
void ReciprocalTablesBuild(TrnTables* t) {
    t->reciprocal256[0] = t->reciprocal65536[0] = 0;
    for (uint32_t i = 1; i < 256; ++i) {
        t->reciprocal256[i] = 256 / i;
        t->reciprocal65536[i] = 65536 / i;
    }
}

void TerrainTablesBuild() {
    // The order matters: the vertex map and the quadtree need the finished triangles, and the
    // curve needs the node origins.
    std::call_once(s_once, [] {
        BintreeNeighboursBuild(&s_tables);
        BintreeTrianglesBuild(&s_tables);
        BintreeVertexMapBuild(&s_tables);
        QuadtreeBuild(&s_tables);
        QuadtreeNeighboursBuild(&s_tables);
        ReciprocalTablesBuild(&s_tables);
        s_built = true;
    });
}

const TrnTables& TrnTablesGet() {
    ED_ASSERT(s_built, kSource, 245);
    return s_tables;
}

// Scales a chunk vertex down to a node of side 32 >> shift and moves it there: (16, 16) with shift
// 2 becomes (4, 4) plus the origin. Odd remainders are cut off.
TrnPoint BintreeVertexAt(uint32_t vertex, uint32_t shift, TrnPoint origin) {
    ED_ASSERT(vertex < BintreeVertexCount && shift <= 5, kSource, 250);
    const TrnTables& t = TrnTablesGet();
    return {(t.vertex[vertex][0] >> shift) + origin.x, (t.vertex[vertex][1] >> shift) + origin.y};
}

// The table needs room for 1024 * 6 entries. Each quad has four vertices and two triangles that
// share the edge between its second and third: quad 1 gives 4, 5, 6 and 6, 5, 7.
void QuadIndexTableFill(uint16_t* table) {
    ED_ASSERT(table != nullptr, kSource, 256);
    for (uint32_t q = 0; q < 1024; ++q) {
        uint16_t* p = table + 6 * q;
        p[0] = uint16_t(4 * q), p[1] = uint16_t(4 * q + 1), p[2] = uint16_t(4 * q + 2);
        p[3] = uint16_t(4 * q + 2), p[4] = uint16_t(4 * q + 1), p[5] = uint16_t(4 * q + 3);
    }
}

} // namespace ITerrain
