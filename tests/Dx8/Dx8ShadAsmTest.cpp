// The shader token writer: generated vertex shaders against programs written as text (read by
// the token dumper and, as a second encoder, by the Direct3D 9 tools' assembler), constant
// placement and the constant map, linked vertex and pixel programs, and the refusal of bad
// programs from callers and material files.
#include "Engine/Dx8/DxShadAsm.h"
#include "tests/Dx8/Dx8TokenDump.h"
#include "tools/dx9s/Dx9sBuild.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace IDx8;

// Builds vertex and pixel programs into token and constant-map arrays and compares them with
// expected text. A key, and for linked programs also a word list with constant names, goes into
// the writer; the result is copied into a plain record, dumped to lines and in several tests
// assembled again, so that two encoders must agree. Names that are not built in take their ids
// from a shared counter, which a test sets before it expects a particular id or register.
constexpr uint32_t kUbyte4 = 0x1000000;

// Starts from a plain key: haze 2 is off, stage i reads coordinate set i, and program 0xFFFFFFFF
// means no linked program. The tests then change single fields, so a new field whose neutral value
// is not zero has to be set here.
DxShaderKey Key(uint32_t fvf) {
    DxShaderKey k{};
    k.fvf = fvf;
    k.hazeMode = 2;
    for (uint32_t i = 0; i < 7; ++i) k.texSource[i] = i;
    k.program = 0xFFFFFFFFu;
    return k;
}

struct Built {
    std::vector<uint32_t> tokens;
    std::vector<std::pair<uint32_t, uint32_t>> map; // id, register
    uint32_t flags = 0;
    bool ok = false;
    std::vector<std::string> Lines() const { return Dx8DumpTokens(tokens.data(), tokens.size()); }
    size_t CountLines(const std::string& line) const {
        auto l = Lines();
        return static_cast<size_t>(std::count(l.begin(), l.end(), line));
    }
};

// The map arrives flat, as id, register, id, register. Stepping by two with i + 1 inside the count
// leaves out an odd last word instead of reading past the end; {99, 24, 73, 73} becomes two pairs.
Built Take(bool ok, Array<uint32_t>& t, Array<uint32_t>& m, uint32_t flags) {
    Built b;
    b.ok = ok;
    for (uint32_t i = 0; i < t.Count(); ++i) b.tokens.push_back(t[i]);
    for (uint32_t i = 0; i + 1 < m.Count(); i += 2) b.map.emplace_back(m[i], m[i + 1]);
    b.flags = flags;
    return b;
}

uint32_t g_nextId;
// Ignores the name and hands out the next number, so asking twice for one name gives two ids. The
// constant's id is 96 plus this number.
uint32_t RegisterName(const char*, uint32_t) { return g_nextId++; }

Built Vertex(const DxShaderKey& key, uint32_t textureFlag = 1, uint32_t caps = kUbyte4,
             const DxProgramSource* program = nullptr) {
    Array<uint32_t> t, m;
    uint32_t flags = 0;
    bool ok = DxShadAsmBuildVertex(caps, key, textureFlag, program, &RegisterName, &t, &m, &flags);
    return Take(ok, t, m, flags);
}

std::vector<uint32_t> Assemble(const std::vector<std::string>& lines) {
    std::vector<uint32_t> tokens;
    size_t bad = 0;
    std::string error;
    // An expectation, not an assertion, since gtest's fatal checks need a function that returns
    // void. After a failure the caller goes on with whatever tokens were written.
    EXPECT_TRUE(Dx9sAssemble(lines, &tokens, &bad, &error)) << "line " << bad << ": " << error;
    return tokens;
}

TEST(Dx8ShadAsm, SmallestProgramMatchesItsText) {
    Built b = Vertex(Key(0x102)); // position, one texture set
    const std::vector<std::string> text = {"vs_1_1",          "dp4 oPos.x, v0, c0", "dp4 oPos.y, v0, c1",
                                           "dp4 oPos.z, v0, c2", "dp4 oPos.w, v0, c3", "mov oT0.xy, v7"};
    EXPECT_EQ(b.Lines(), text);
    EXPECT_EQ(b.tokens, Assemble(text));
    EXPECT_EQ(b.map, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(b.flags, DxSetWorldViewProj);
    // Without stage data no coordinates are written.
    EXPECT_EQ(Vertex(Key(0x102), 0).CountLines("mov oT0.xy, v7"), 0u);
}

TEST(Dx8ShadAsm, LitSkinnedProgramMatchesItsText) {
    // The bits add up to 0x116. The light brings in the c18, c26 and c17 lines of the text below,
    // haze mode 0 the two lines that end in oFog.
    DxShaderKey k = Key(0x6 | 0x10 | 0x100); // position + blend index, normal, one set
    k.dirLights = 1;
    k.hazeMode = 0;
    const std::vector<std::string> text = {
        "vs_1_1",
        "mul r0.x, v2.x, c74.x",
        "mov a0.x, r0.x",
        "dp4 r0.x, v0, c[a0.x + 75]",
        "dp4 r0.y, v0, c[a0.x + 76]",
        "dp4 r0.z, v0, c[a0.x + 77]",
        "mov r0.w, c71.z",
        "dp4 oPos.x, r0, c13",
        "dp4 oPos.y, r0, c14",
        "dp4 oPos.z, r0, c15",
        "dp4 oPos.w, r0, c16",
        "dp3 r1.x, v3, c[a0.x + 75]",
        "dp3 r1.y, v3, c[a0.x + 76]",
        "dp3 r1.z, v3, c[a0.x + 77]",
        "dp3 r1.w, r1, r1",
        "rsq r1.w, r1.w",
        "mul r1.xyz, r1, r1.w",
        "dp3 r3, r1, -c18",
        "max r3, r3, c71.x",
        "mul r2, r3, c26",
        "add oD0, r2, c17",
        "dp4 r3.z, r0, c9",
        "mad oFog.x, -r3.z, c67.z, c67.w",
        "mov oT0.xy, v7",
    };
    Built b = Vertex(k);
    EXPECT_EQ(b.Lines(), text);
    EXPECT_EQ(b.tokens, Assemble(text));
    // The position goes through the bone rows first and then through c13 to c16, so
    // view-projection is asked for and the combined world matrix is not. The view bit goes with
    // the haze's c9 row.
    EXPECT_EQ(b.flags, DxSetViewProj | DxSetView);
    // Without packed blend indices the index comes from the colour's z.
    EXPECT_EQ(Vertex(k, 1, 0).Lines()[1], "mul r0.x, v2.z, c74.x");
}

// Every key of a table writes a program that the second encoder reads back to the same tokens.
TEST(Dx8ShadAsm, GeneratedProgramsRoundTripThroughTheTextAssembler) {
    struct Case {
        uint32_t fvf, dir, point, haze, second, farPlane;
    };
    const Case cases[] = {
        {0x112, 1, 0, 2, 0, 0}, {0x112, 0, 2, 0, 1, 0}, {0x212, 3, 1, 1, 1, 0}, {0x316, 2, 2, 1, 0, 1},
        {0x452, 0, 0, 0, 0, 0}, {0x146, 1, 1, 2, 1, 0}, {0x402, 0, 0, 1, 0, 1}, {0x116, 8, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        DxShaderKey k = Key(c.fvf);
        k.dirLights = c.dir;
        k.pointLights = c.point;
        k.hazeMode = c.haze;
        k.secondColor = c.second;
        k.farPlane = c.farPlane;
        // Each case also gets a reflection stage and a camera-position stage, so generated
        // coordinates are tried with every format of the table, even one without normals such as
        // 0x402.
        k.texSource[1] = DxTexReflection;
        k.texTransform[1] = 3 | 0x100;
        k.texSource[2] = DxTexCameraPosition;
        k.texTransform[0] = 2;
        Built b = Vertex(k);
        ASSERT_TRUE(b.ok);
        std::vector<uint32_t> again = Assemble(b.Lines());
        EXPECT_EQ(b.tokens, again);
        // The map is sorted by register and gives every constant a register of its own.
        for (size_t i = 1; i < b.map.size(); ++i) EXPECT_LT(b.map[i - 1].second, b.map[i].second);
    }
}

TEST(Dx8ShadAsm, HeightHazeAfterPointLightsReusesTheWorldPosition) {
    DxShaderKey k = Key(0x112);
    k.pointLights = 1;
    k.hazeMode = 1;
    Built b = Vertex(k);
    // One world-position block (the lights'); the view depth of the haze reads it (r1).
    size_t worldRows = 0;
    // A line counts only if it ends in the eight characters ", v0, c4", so c40 or another source
    // does not match. The length test has to come first: for a shorter line l.size() - 8 would
    // wrap and compare would throw.
    for (const std::string& l : b.Lines())
        if (l.rfind("dp4 ", 0) == 0 && l.size() > 8 && l.compare(l.size() - 8, 8, ", v0, c4") == 0) ++worldRows;
    EXPECT_EQ(worldRows, 1u);
    EXPECT_EQ(b.CountLines("dp4 r1.x, v0, c4"), 1u) << ::testing::PrintToString(b.Lines());
    EXPECT_EQ(b.CountLines("dp4 r3.z, r1, c9"), 1u);
    EXPECT_EQ(b.CountLines("dp4 r3.z, v0, c12"), 0u);
}

TEST(Dx8ShadAsm, StageFromTheCameraNormalFillsTheStagesBefore) {
    DxShaderKey k = Key(0x112);
    // Format 0x112 has a single coordinate set, so stages 1 and 2 have nothing to read and take
    // the constant c71.z, while stage 0 keeps v7.
    k.texSource[3] = DxTexCameraNormal;
    std::vector<std::string> outputs;
    for (const std::string& l : Vertex(k).Lines())
        if (l.rfind("mov oT", 0) == 0) outputs.push_back(l);
    EXPECT_EQ(outputs, (std::vector<std::string>{"mov oT0.xy, v7", "mov oT1.xy, c71.z", "mov oT2.xy, c71.z",
                                                 "mov oT3.xy, r0"}));
}

TEST(Dx8ShadAsm, FarPlaneWritesDepthEqualToW) {
    DxShaderKey k = Key(0x102);
    k.farPlane = 1;
    std::vector<std::string> lines = Vertex(k).Lines();
    ASSERT_GE(lines.size(), 4u);
    // One row goes into both z and w, so after the division by w the depth is 1, the far end of
    // the range. The separate w row must then be gone, or it would overwrite w.
    EXPECT_EQ(lines[3], "dp4 oPos.zw, v0, c2");
    EXPECT_EQ(Vertex(k).CountLines("dp4 oPos.w, v0, c3"), 0u);
}

// A linked vertex program: constants by name, built-in and the renderer's, and the macros.
TEST(Dx8ShadAsm, LinkedVertexProgramPlacesNamedConstants) {
    g_nextId = 3; // the renderer's next constant id: 96 + 3 = 99, register 99 % 75 = 24
    const char* names[] = {"grWorldViewProjT0", "tint", "grOne"};
    const uint32_t words[] = {
        DxTokVs11,
        DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskAll), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 0),
        DxOpMul, DxTokDst(DxRegColor, 0, DxMaskAll), DxTokSrc(DxRegConst, 1), DxTokSrc(DxRegConst, 2),
        DxMacroTexCoords, 0x1,
    };
    // The size is in bytes. Constant operands in the words are indexes into names, not registers:
    // DxTokSrc(DxRegConst, 1) means tint and is rewritten to c24.
    DxProgramSource p{sizeof words, words, 3, names};
    DxShaderKey k = Key(0x102);
    k.program = 7;
    Built b = Vertex(k, 1, kUbyte4, &p);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.Lines(), (std::vector<std::string>{"vs_1_1", "dp4 oPos, v0, c0", "mul oD0, c24, c73", "mov oT0.xy, v7"}));
    EXPECT_EQ(b.tokens.back(), DxTokEnd);
    // Sorted by register, not by id: 99 comes before 73 because register 24 is below 73.
    EXPECT_EQ(b.map, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {99, 24}, {73, 73}}));
    EXPECT_EQ(b.flags, DxSetWorldViewProj);
}

// A named constant whose register a macro fragment already took gets one of its own.
TEST(Dx8ShadAsm, NamedConstantNeverSharesAFragmentsRegister) {
    g_nextId = 58; // 96 + 58 = 154, 154 % 75 = 4: the world matrix's first row
    const char* names[] = {"scale"};
    const uint32_t words[] = {
        DxTokVs11,
        DxMacroWorldPosition, 0x1, DxTokDst(DxRegTemp, 0, DxMaskAll),
        DxOpMul, DxTokDst(DxRegRast, 0, DxMaskAll), DxTokSrc(DxRegTemp, 0), DxTokSrc(DxRegConst, 0),
    };
    DxProgramSource p{sizeof words, words, 1, names};
    DxShaderKey k = Key(0x102);
    k.program = 8;
    Built b = Vertex(k, 1, kUbyte4, &p);
    ASSERT_TRUE(b.ok);
    // The macro holds c4 to c6 for its rows, so scale cannot have register 4 and moves to 0, which
    // nothing here uses.
    EXPECT_EQ(b.Lines(), (std::vector<std::string>{"vs_1_1", "dp4 r0.x, v0, c4", "dp4 r0.y, v0, c5", "dp4 r0.z, v0, c6",
                                                   "mov r0.w, c71.z", "mul oPos, r0, c0"}));
    std::vector<uint32_t> registers;
    for (auto& pair : b.map) registers.push_back(pair.second);
    std::vector<uint32_t> unique = registers;
    // std::unique drops only equal neighbours. That is enough because the map is sorted by
    // register, so two constants on one register would stand side by side.
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    EXPECT_EQ(registers, unique) << "two constants on one register";
    EXPECT_EQ(b.map.front(), (std::pair<uint32_t, uint32_t>{154, 0}));
}

TEST(Dx8ShadAsm, LinkedPixelProgram) {
    g_nextId = 10;
    const char* names[] = {"glow", "grConstColor"};
    const uint32_t words[] = {
        DxTokPs11,
        DxOpMul, DxTokDst(DxRegTemp, 0, DxMaskAll), DxTokSrc(DxRegConst, 1), DxTokSrc(DxRegConst, 0),
        DxOpAdd, DxTokDst(DxRegTemp, 0, DxMaskAll), DxTokSrc(DxRegTemp, 0), DxTokSrc(3, 0),
    };
    DxProgramSource p{sizeof words, words, 2, names};
    Array<uint32_t> t, m;
    ASSERT_TRUE(DxShadAsmLinkPixel(p, &RegisterName, &t, &m));
    Built b = Take(true, t, m, 0);
    // Operand 1 is grConstColor and becomes c6, operand 0 is glow and becomes c2. Register type 3
    // is the texture register in a pixel program, hence t0.
    EXPECT_EQ(b.Lines(), (std::vector<std::string>{"ps_1_1", "mul r0, c6, c2", "add r0, r0, t0"}));
    // Sorted by register: 106 % 8 = 2, 70 % 8 = 6.
    EXPECT_EQ(b.map, (std::vector<std::pair<uint32_t, uint32_t>>{{106, 2}, {70, 6}}));
}

// Programs reach the linkers from callers and material files: bad ones are refused with a log
// line, never an assertion.
TEST(Dx8ShadAsm, BadProgramsAreRefused) {
    const char* names[] = {"a"};
    struct Case {
        const char* what;
        bool vertex;
        std::vector<uint32_t> words;
    };
    // One name is passed with each case, so constant index 1 is already beyond the list. The
    // register cases take the first number past the bank: r12 and v16 in vs_1_1, r2 in ps_1_1.
    const Case cases[] = {
        {"pixel version in a vertex program", true, {DxTokPs11}},
        {"vertex version in a pixel program", false, {DxTokVs11}},
        {"no words", true, {}},
        {"name index beyond the list", true,
         {DxTokVs11, DxOpMov, DxTokDst(DxRegRast, 0, DxMaskAll), DxTokSrc(DxRegConst, 1)}},
        {"macro in a pixel program", false, {DxTokPs11, DxMacroFog, 0, DxTokDst(DxRegTemp, 0, DxMaskAll)}},
        {"temporary beyond its bank", true, {DxTokVs11, DxOpMov, DxTokDst(DxRegTemp, 12, DxMaskAll), DxTokSrc(DxRegInput, 0)}},
        {"input beyond its bank", true, {DxTokVs11, DxOpMov, DxTokDst(DxRegTemp, 0, DxMaskAll), DxTokSrc(DxRegInput, 16)}},
        {"pixel temporary beyond its bank", false, {DxTokPs11, DxOpMov, DxTokDst(DxRegTemp, 2, DxMaskAll), DxTokSrc(3, 0)}},
        {"macro operand past the end", true, {DxTokVs11, DxMacroWorldNormal, 0x1}},
        {"macro mask past the end", true, {DxTokVs11, DxMacroTexCoords}},
        {"macro target not a register", true, {DxTokVs11, DxMacroFog, 0x1, 0x5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the one expected line belongs to this case and is not a sum
        // over those before.
        HvLogLines log;
        // For the case without words the size is 0 and the data pointer may be null, so the size
        // has to be looked at before the first word is read.
        DxProgramSource p{static_cast<uint32_t>(c.words.size() * 4), c.words.data(), 1, names};
        Array<uint32_t> t, m;
        bool ok;
        if (c.vertex) {
            DxShaderKey k = Key(0x102);
            k.program = 1;
            uint32_t flags;
            ok = DxShadAsmBuildVertex(kUbyte4, k, 1, &p, &RegisterName, &t, &m, &flags);
        } else {
            ok = DxShadAsmLinkPixel(p, &RegisterName, &t, &m);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(HvLogLines::Count(L"program refused"), 1u);
    }
}

TEST(Dx8ShadAsm, ConstantNames) {
    EXPECT_EQ(DxShadAsmFindConstant("grWorldViewProjT0", nullptr), 0u);
    EXPECT_EQ(DxShadAsmFindConstant("grTexTrans3T3", nullptr), 65u);
    EXPECT_EQ(DxShadAsmFindConstant("grZhot", nullptr), 71u);
    EXPECT_EQ(DxShadAsmFindConstant("grCamera", nullptr), 69u);
    // The lookup goes by the whole name: grUnknown has the prefix but is not built in, and
    // WorldViewProjT0 lacks the prefix, so both go to the counter and get 96 + 5 and 96 + 6.
    g_nextId = 5;
    EXPECT_EQ(DxShadAsmFindConstant("grUnknown", &RegisterName), 101u);
    EXPECT_EQ(DxShadAsmFindConstant("WorldViewProjT0", &RegisterName), 102u);
}

} // namespace
