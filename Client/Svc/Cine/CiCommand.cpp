// CiCommand: the field descriptions of opcodes 0..94.
#include "Client/Svc/Cine/CiCommand.h"

namespace {

using F = CineCliCommandField;

// Code that walks the rows stops only at this destination, so every table must end with it.
#define END {99, kCineDestEnd, kCineEncEnd}
// The common head of an event: seven bytes with the group, six when the format flag is 0 and the
// group is absent.
#define PREFIX {0, kCineDestOpcode, kCineEncU8}, {1, kCineDestGroup, kCineEncU8}, {2, kCineDestSegment, kCineEncU8}, \
               {3, kCineDestTime, kCineEncU32}

const F kEndMarker[] = {PREFIX, {4, kCineDestA, kCineEncU32}, END};
// Position tokens have no group, segment or time: the id follows the opcode directly. This form
// takes 1 + 1 + 3 * 4 = 14 bytes, and the one below, without D, takes 10.
const F kPosHeight[] = {{0, kCineDestOpcode, kCineEncU8}, {1, kCineDestA, kCineEncU8}, {2, kCineDestBFloat, kCineEncU32},
                        {3, kCineDestCFloat, kCineEncU32}, {4, kCineDestDFloat, kCineEncU32}, END};
const F kPosGround[] = {{0, kCineDestOpcode, kCineEncU8}, {1, kCineDestA, kCineEncU8}, {2, kCineDestBFloat, kCineEncU32},
                        {3, kCineDestCFloat, kCineEncU32}, END};
const F kMs16[] = {PREFIX, {4, kCineDestA, kCineEncU16}, END};                                     // 10, 11, 82, 85
const F kFadePreset[] = {PREFIX, {4, kCineDestA, kCineEncU16}, {5, kCineDestB, kCineEncU8}, END};  // 12
const F kChannel[] = {PREFIX, {4, kCineDestA, kCineEncU8}, {5, kCineDestB, kCineEncU8}, {6, kCineDestC, kCineEncU16}, END};
const F kSound[] = {PREFIX, {4, kCineDestA, kCineEncU32}, {5, kCineDestB, kCineEncU8}, END};       // 14, 16, 18, 44
const F kSoundAt[] = {PREFIX, {4, kCineDestA, kCineEncU32}, {5, kCineDestB, kCineEncU32}, {6, kCineDestC, kCineEncU8}, END};
const F kEnvFade[] = {PREFIX, {4, kCineDestA, kCineEncU16}, {5, kCineDestB, kCineEncU16}, {6, kCineDestC, kCineEncU16}, END};
const F kEffect70[] = {PREFIX, {4, kCineDestA, kCineEncU8}, {5, kCineDestB, kCineEncU32}, END};
const F kEffect71[] = {PREFIX, {4, kCineDestA, kCineEncU8}, {5, kCineDestB, kCineEncU8}, {6, kCineDestC, kCineEncU32}, END};
// Widths here are narrower than the 32-bit slots, so signed values must be extended from the width
// in the stream: C=-20 travels as the single byte EC. After the prefix the event takes 2 + 2 + 1 +
// 1 = 6 bytes.
const F kOrbit[] = {PREFIX, {4, kCineDestAFloat, kCineEncU16}, {5, kCineDestBAngle16, kCineEncU16},
                    {6, kCineDestCAngle8, kCineEncU8}, {7, kCineDestD, kCineEncU8}, END};
// The only field lands in D, the slot the last byte of kOrbit uses, and not in A.
const F kOrbitStart[] = {PREFIX, {4, kCineDestD, kCineEncU8}, END};
const F kFov[] = {PREFIX, {4, kCineDestAAngle8, kCineEncU8}, {5, kCineDestB, kCineEncU8}, END};
// The single field goes to B, so the text form expects B= here and not A=.
const F kFlagsB[] = {PREFIX, {4, kCineDestB, kCineEncU8}, END};                                    // 26, 32
const F kToken32[] = {PREFIX, {4, kCineDestA, kCineEncU32}, END};                                  // 27, 54
const F kPrefixOnly[] = {PREFIX, END};                                                             // 28
const F kLook[] = {PREFIX, {4, kCineDestA, kCineEncU8}, {5, kCineDestB, kCineEncU8}, END};         // 29, 30, 84
const F kLookAt[] = {PREFIX, {4, kCineDestA, kCineEncU8}, {5, kCineDestB, kCineEncU8}, {6, kCineDestC, kCineEncU8}, END};
const F kToken8[] = {PREFIX, {4, kCineDestA, kCineEncU8}, END};                                    // 33, 83, 89, 90
// A string has no fixed length, so the place of B is known only after the terminator of A has been
// read. The same holds for the other tables with strings.
const F kCaption[] = {PREFIX, {4, kCineDestA, kCineEncString}, {5, kCineDestB, kCineEncU8}, END};
const F kCharFade[] = {PREFIX, {4, kCineDestA, kCineEncU32}, {5, kCineDestB, kCineEncU8}, {6, kCineDestC, kCineEncU16}, END};
const F kLine[] = {PREFIX, {4, kCineDestA, kCineEncU32}, {5, kCineDestB, kCineEncString}, END};
const F kLine2[] = {PREFIX, {4, kCineDestA, kCineEncU32}, {5, kCineDestB, kCineEncString},
                    {6, kCineDestC, kCineEncString}, END};
const F kAnim[] = {PREFIX, {4, kCineDestA, kCineEncU32}, {5, kCineDestB, kCineEncU32}, END};      // 50, 51, 55, 56, 58
const F kAnimOffset[] = {PREFIX, {4, kCineDestA, kCineEncU32}, {5, kCineDestB, kCineEncU32}, {6, kCineDestC, kCineEncU32}, END};
const F kSeqWeight[] = {PREFIX, {4, kCineDestA, kCineEncU32}, {5, kCineDestB, kCineEncU32}, {6, kCineDestC, kCineEncU8}, END};
const F kTitle[] = {PREFIX, {4, kCineDestA, kCineEncString}, {5, kCineDestB, kCineEncString}, {6, kCineDestC, kCineEncU16}, END};
const F kTint[] = {PREFIX, {4, kCineDestA, kCineEncU8}, {5, kCineDestB, kCineEncU8}, {6, kCineDestC, kCineEncU8}, END};

#undef PREFIX
#undef END

// Indexed by opcode. Entries not assigned below stay null, which marks an opcode without
// description. Opcodes with the same layout share one array, so changing a row changes the stream
// format of all of them.
struct Table {
    const F* rows[kCineCliOpcodeCount] = {};
    constexpr Table() {
        rows[1] = kEndMarker;
        rows[8] = kPosHeight;
        rows[9] = kPosGround;
        rows[10] = rows[11] = kMs16;
        rows[12] = kFadePreset;
        rows[13] = kChannel;
        rows[14] = rows[16] = rows[18] = kSound;
        rows[15] = rows[17] = rows[19] = kSoundAt;
        rows[20] = kEnvFade;
        rows[21] = kEffect70;
        rows[22] = kEffect71;
        rows[23] = kOrbit;
        rows[24] = kOrbitStart;
        rows[25] = kFov;
        rows[26] = rows[32] = kFlagsB;
        rows[27] = rows[54] = kToken32;
        rows[28] = kPrefixOnly;
        rows[29] = rows[30] = kLook;
        rows[31] = kLookAt;
        rows[33] = kToken8;
        rows[34] = kCaption;
        rows[37] = kCharFade;
        rows[40] = kLine;
        rows[41] = kLine2;
        rows[44] = kSound;
        rows[50] = rows[51] = rows[55] = rows[56] = rows[58] = kAnim;
        rows[52] = rows[53] = kAnimOffset;
        rows[57] = kSeqWeight;
        rows[76] = kTitle;
        rows[82] = rows[85] = kMs16;
        rows[83] = rows[89] = rows[90] = kToken8;
        rows[84] = kLook;
        rows[86] = kTint;
    }
};
// Built at compile time, so lookups need no start-up step and do not depend on the order in which
// static objects are initialised.
constexpr Table kTable;

} // namespace

// The range test comes before the index, so any 32-bit value may be passed. Callers must test for
// null, since gaps such as 2 to 7 lie inside the range.
const CineCliCommandField* CineCliGetCommand(uint32_t opcode) {
    return opcode < kCineCliOpcodeCount ? kTable.rows[opcode] : nullptr;
}

// The numbers are the kCineDest values. Those in one case differ in how the value is converted but
// share a slot: 7, 11 and 14 are a float, an angle and a plain number, all stored in A. A new
// destination must be added here, or it counts as having no slot.
uint32_t CineCliDestinationSlot(uint32_t d) {
    switch (d) {
    case 7: case 11: case 14: case 16: case 19: return 0;
    case 8: case 12: case 13: case 17: case 20: return 1;
    case 9: case 15: case 18: case 21: return 2;
    case 10: case 22: return 3;
    default: return 4;
    }
}

// Strings give 0 because their length is known only from the data. Callers must handle them first,
// as code that shifts by the width cannot work with 0.
uint32_t CineCliEncodingBytes(uint32_t e) {
    switch (e) {
    case kCineEncU8: return 1;
    case kCineEncU16: return 2;
    case kCineEncU32: case kCineEncU32b: return 4;
    default: return 0;
    }
}
