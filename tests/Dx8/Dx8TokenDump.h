// Dx8 tests: a token stream printed as instructions, one line each ("vs_1_1", "dp4 oPos.x, v0,
// c0", "mov oT0.xy, v7", "dp4 r0.x, v0, c[a0.x + 75]"), in the text form that the Direct3D 9
// tools' assembler reads. Covers the instructions and registers the Direct3D 8 back end writes;
// anything else prints as "?" with the word in hexadecimal. Stops after the end token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<std::string> Dx8DumpTokens(const uint32_t* tokens, size_t count);
