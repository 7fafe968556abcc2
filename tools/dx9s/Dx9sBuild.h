// dx9s: precompiled shader containers ("DX9S") from a text source, with a small assembler of
// vs_1_1 and ps_1_1 .. ps_1_4 programs. No Win32; the tool and the back end's tests use it.
//
// Source (UTF-8 or ASCII, one statement per line, '#' starts a comment):
//
//   shader <name>                 a program: its version line, then one instruction a line
//     vs_1_1 | ps_1_1 .. ps_1_4    (mov, add, sub, mad, mul, rcp, rsq, dp3, dp4, min, max, slt,
//     <instructions>               sge, exp, log, lit, dst, lrp, frc, m4x4, m4x3, m3x4, m3x3,
//     const <name> c<n> [<count>]  m3x2, expp, logp, dcl_<usage>[<n>], def, and in pixel
//   end                            shaders tex, texcoord, texkill, texbem, cnd, cmp, bem ...;
//                                  registers r, v, c, c[a0.x + n], a0, t, oPos, oFog, oPts,
//                                  oD, oT; masks and swizzles; -, 1-, _bias, _bx2, _x2 on
//                                  sources; _sat, _x2, _x4, _d2 on results; '+' co-issue)
//   sampler <name> texture <index> [<state>=<value> ...]
//   technique <name> [ps <major.minor>] [vs <major.minor>]
//     pass
//       states <state>=<value> ...            render states 0-63 that the back end manages
//       samplers <sampler> ...                 texture stages 0, 1, ... (at most 7)
//       pixel <shader>
//       vertex <shader> | generated
//       coords <word> ...                      texture-coordinate words (at most 7)
//       transforms <reference> ...             one per coordinate, -1 for none
//       keyflags <n>
//       flags <n>
//     end
//   end
//
// Numbers are decimal, 0x hexadecimal or (for def) floating point; states are named
// (CULLMODE, SRCBLEND, MINFILTER ...) or numbered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Assembles one program (its version line first). False with the index of the bad line and
// the cause.
bool Dx9sAssemble(const std::vector<std::string>& lines, std::vector<uint32_t>* tokens, size_t* badLine,
                  std::string* error);

// Builds the container of a whole source. False with the 1-based line and the cause.
bool Dx9sBuild(const std::string& source, std::vector<uint8_t>* container, uint32_t* line, std::string* error);
