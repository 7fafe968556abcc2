// The dx9s tool's source parser and assembler against damaged sources: mutated valid sources
// and a table of hostile ones are refused with a line and a cause, never with a crash, and
// whatever source is accepted builds a container the back end's checks accept.
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvPrintable.h"
#include "tools/dx9s/Dx9sBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every kind of statement: both program kinds, modifiers, relative addressing, co-issue,
// phases, declarations, definitions, named constants, samplers and a full pass.
const char kSource[] = "\xEF\xBB\xBF# every statement once\n"
                       "shader vs0\n"
                       "  vs_1_1\n"
                       "  dcl_position v0\n"
                       "  dcl_texcoord0 v7\n"
                       "  def c8, 2, -2, -1, 1\n"
                       "  m4x4 oPos, v0, c0\n"
                       "  mad r1.xy, -v7.yx, c[a0.x + 53], r0.w\n"
                       "  mov oT0.xy, v7\n"
                       "  const grWorldViewProj c0 4\n"
                       "end\n"
                       "shader ps0\n"
                       "  ps_1_1\n"
                       "  tex t0\n"
                       "  tex t1\n"
                       "  mad_sat r0, t0, t1, c1_bx2   # a mix of modifiers\n"
                       "  +mov r0.a, 1-t0.a\n"
                       "  const glow c1 1\n"
                       "end\n"
                       "shader ps4\n"
                       "  ps_1_4\n"
                       "  texld r0, t0\n"
                       "  texcrd r1.xyz, t1\n"
                       "  phase\n"
                       "  cmp_x2 r0, r1_bx2, c0, -r0\n"
                       "end\n"
                       "sampler base texture 0 MINFILTER=2 MAGFILTER=2 MIPMAPLODBIAS=0.5\n"
                       "sampler point texture 1 MIPFILTER=1\n"
                       "technique high ps 1.4 vs 1.1\n"
                       "  pass\n"
                       "    states SRCBLEND=5 DESTBLEND=6 ALPHABLENDENABLE=1 ALPHAREF=0x80\n"
                       "    samplers base point\n"
                       "    pixel ps4\n"
                       "    vertex vs0\n"
                       "    coords 0 0x108\n"
                       "    transforms 0 -1\n"
                       "    keyflags 1\n"
                       "    flags 1\n"
                       "  end\n"
                       "  pass\n"
                       "    pixel ps0\n"
                       "    vertex generated\n"
                       "  end\n"
                       "end\n";

// Counts from 1, so an empty string has one line and "a\n" has two: the text after the last
// newline is a line too, even when it is empty. 5000 newlines therefore give 5001, which is also
// the line the blank-lines row of the hostile table expects.
uint32_t LineCount(const std::string& s) {
    uint32_t n = 1;
    for (char c : s) n += c == '\n';
    return n;
}

// Builds the source: true when it was accepted, which then must give a container the back end
// reads; a refusal names a line of the source and a cause.
bool BuildChecked(const std::string& source) {
    // A false return is not a failure by itself; only the expectations inside fail the test. A
    // caller that needs the source accepted has to check the result, as the sample test does and
    // the mutation loop does not.
    std::vector<uint8_t> container;
    // Starts at 0, which is no valid line, so a refusal that leaves it unset fails the lower bound
    // below.
    uint32_t line = 0;
    std::string error;
    if (!Dx9sBuild(source, &container, &line, &error)) {
        EXPECT_FALSE(error.empty());
        EXPECT_GE(line, 1u);
        // The exact line of a random mutation is not known beforehand, so only the range is
        // checked here; the hostile table checks exact lines.
        EXPECT_LE(line, LineCount(source));
        // Only the first 80 characters are printed on failure, so an overlong message does not
        // flood the log as well.
        EXPECT_LE(error.size(), 200u) << "a message quotes a word whole: " << error.substr(0, 80);
        EXPECT_TRUE(HvPrintable(error)) << error;
        return false;
    }
    // The validator gets the pointer alone and no length, so the size has its own check.
    EXPECT_GE(container.size(), 32u);
    EXPECT_TRUE(Dx9ValidateContainer(container.data())) << "the back end refuses what the tool built";
    return true;
}

} // namespace

// Proves the starting point of the mutation test: if the untouched sample were refused, mutations
// would hardly ever reach the code that writes containers.
TEST(Dx9sSource, TheSampleBuilds) { EXPECT_TRUE(BuildChecked(kSource)); }

TEST(Dx9sSource, MutatedSourcesAreRefusedOrBuildValidContainers) {
    // The - 1 leaves out the literal's terminating zero, which would otherwise be one more byte of
    // source to mutate.
    const std::vector<uint8_t> sample(kSource, kSource + sizeof kSource - 1);
    HvFuzz fuzz(0xD95);
    uint32_t built = 0;
    for (uint32_t i = 0; i < HvFuzz::Iterations(10000); ++i) {
        // Lasts for one pass of the loop, so it is attached to the expectations that fail inside
        // BuildChecked and tells which iteration they belong to.
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> bytes = fuzz.Mutate(sample);
        // Built from the iterator range, so a zero byte in the mutated data stays inside the
        // string instead of ending it. The bool adds 1 for an accepted source and 0 for a refused
        // one.
        built += BuildChecked(std::string(bytes.begin(), bytes.end()));
        // HasFailure also sees the non-fatal EXPECT failures, so the loop stops at the first bad
        // input. An early stop can leave the count below the threshold checked afterwards; the
        // first failure reported is then the one to look into.
        if (testing::Test::HasFailure()) break;
    }
    // Enough mutations keep the source valid for the writer's side to be reached.
    EXPECT_GT(built, 50u);
}

TEST(Dx9sSource, HostileSourcesAreRefusedWithTheLine) {
    const std::string pixel = "shader p\n  ps_1_1\n  tex t0\nend\n";
    const std::string pass = "technique t\n  pass\n    pixel p\n";
    // The source is a std::string so that a row can hold a zero byte, given with an explicit
    // length, or a repeated run of characters.
    struct Case {
        const char* name;
        std::string source;
        uint32_t line;
    };
    const Case cases[] = {
        {"empty", "", 1},
        {"a byte-order mark only", "\xEF\xBB\xBF", 1},
        {"blank lines only", std::string(5000, '\n'), 5001},
        {"bytes that are not text", std::string("\xFF\xFE\x00\x01\x80\x81", 6), 1},
        {"a terminal escape in a word", "\x1B]0;title\x07\x1B[2J\n", 1},
        {"a very long word", std::string(100000, 'x') + "\n", 1},
        {"a very long register", "shader a\n  vs_1_1\n  mov r0, " + std::string(100000, 'r') + "\nend\n", 3},
        {"a name of 64 characters", "shader " + std::string(64, 'n') + "\n", 1},
        {"a declaration index past the name", "shader a\n  vs_1_1\n  dcl_texcoord1x v1\nend\n", 3},
        {"a declaration index that overflows", "shader a\n  vs_1_1\n  dcl_texcoord99999999999999999999 v1\nend\n", 3},
        {"a declaration index of 16", "shader a\n  vs_1_1\n  dcl_color16 v1\nend\n", 3},
        {"a register number past its bank", "shader a\n  vs_1_1\n  mov r0, c256\nend\n", 3},
        {"a register number of many digits", "shader a\n  vs_1_1\n  mov r0, c000000001\nend\n", 3},
        {"a relative offset past the bank", "shader a\n  vs_1_1\n  mov r0, c[a0.x + 256]\nend\n", 3},
        {"a texture index past 32 bits", "sampler s texture 4294967296\n", 1},
        {"a constant count past 16 bits", "shader a\n  vs_1_1\n  const k c0 65536\nend\n", 3},
        {"a negative key flag", pixel + pass + "    keyflags -2\n  end\nend\n", 8},
        {"a coordinate word the back end refuses", pixel + pass + "    coords 0 0x1108\n  end\nend\n", 8},
        {"a generated coordinate in a space past 3", pixel + pass + "    coords 0x48\n  end\nend\n", 8},
        {"eight texture coordinates", pixel + pass + "    coords 0 1 2 3 4 5 6 7\n  end\nend\n", 8},
        {"eight samplers", pixel + pass + "    samplers a b c d e f g h\n  end\nend\n", 8},
        {"a state number past the managed ones", pixel + pass + "    states 4294967295=1\n  end\nend\n", 8},
        {"a state value that is no number", pixel + pass + "    states CULLMODE=1e\n  end\nend\n", 8},
        {"a version past 3", pixel + "technique t ps 4.0\n", 5},
        {"a version without its number", pixel + "technique t ps\n", 5},
        {"a shader without end", "shader a\n  vs_1_1\n  mov r0, v0\n", 1},
        {"a pass without end", pixel + pass, 6},
        {"a technique without end", pixel + "technique t\n  pass\n    pixel p\n  end\n", 5},
        {"a technique inside a pass", pixel + pass + "    technique u\n", 8},
        {"a shader inside a shader", "shader a\n  vs_1_1\n  shader b\nend\n", 3},
        {"a comment that hides the end", pixel + pass + "  # end\nend\n", 5},
        {"a program of only its version", "shader a\n  ps_1_1\n", 1},
        {"a co-issue in a vertex shader", "shader a\n  vs_1_1\n  +mov r0, v0\nend\n", 3},
        {"a result modifier without a name", "shader a\n  ps_1_1\n  mov_ r0, t0\nend\n", 3},
        {"an empty operand", "shader a\n  ps_1_1\n  mov r0, \nend\n", 3},
        {"a bracket never closed", "shader a\n  vs_1_1\n  mov r0, c[a0.x + 1\nend\n", 3},
    };
    for (const Case& c : cases) {
        // Names the row in each failure below, as the rows share the same expectations.
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        // Fresh for each row, so a line or message left by the previous row cannot satisfy this
        // one.
        uint32_t line = 0;
        std::string error;
        EXPECT_FALSE(Dx9sBuild(c.source, &out, &line, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(line, c.line) << error;
        // Matters for the rows with 100000-character words, which a message must not repeat in
        // full.
        EXPECT_LE(error.size(), 200u) << error.substr(0, 80);
        // Matters for the rows with escape and other control bytes, which must not reach the
        // message as they are.
        EXPECT_TRUE(HvPrintable(error)) << error;
    }
}
