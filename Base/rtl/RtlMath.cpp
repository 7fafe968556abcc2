// Math (RtlMath): rounding by the 1.75 x 2^23 addition, geometry and the approximation tables.
#include "Base/rtl/RtlMath.h"

#include "Ed/EdError.h"
#include "Base/rtl/RtlTest.h"

#include <cmath>
#include <cstring>

namespace {

// Converts floats to integers, solves small geometry problems and approximates 1/x, square root
// and inverse square root from tables. The rounding functions first check the range, then take the
// nearest integer from the bits of a biased sum, and the ceil and floor forms correct that by one.
// The geometry widens float inputs to double before multiplying and narrows the results.
// TriangleNormal is where the two halves meet, as it scales its cross product with
// MathFastInvSqrt. Nothing here changes shared state: the tables are constant and results go to
// the caller.
const char kSource[] = "Math";

// Mantissas of 1 / x at the middle of each of 256 intervals of [1, 2).
const uint32_t kRecipTable[256] = {
    0x7F8040, 0x7E823D, 0x7D8631, 0x7C8C16, 0x7B93E6, 0x7A9D9D, 0x79A934, 0x78B6A6,
    0x77C5EE, 0x76D705, 0x75E9E8, 0x74FE91, 0x7414FA, 0x732D1F, 0x7246FB, 0x716289,
    0x707FC4, 0x6F9EA8, 0x6EBF2F, 0x6DE156, 0x6D0518, 0x6C2A70, 0x6B515A, 0x6A79D1,
    0x69A3D2, 0x68CF59, 0x67FC60, 0x672AE4, 0x665AE2, 0x658C54, 0x64BF38, 0x63F389,
    0x632943, 0x626063, 0x6198E5, 0x60D2C6, 0x600E01, 0x5F4A93, 0x5E887A, 0x5DC7B0,
    0x5D0834, 0x5C4A01, 0x5B8D14, 0x5AD16A, 0x5A1700, 0x595DD3, 0x58A5DF, 0x57EF21,
    0x573997, 0x56853D, 0x55D210, 0x55200D, 0x546F32, 0x53BF7C, 0x5310E7, 0x526371,
    0x51B717, 0x510BD7, 0x5061AE, 0x4FB899, 0x4F1095, 0x4E69A0, 0x4DC3B8, 0x4D1ED9,
    0x4C7B02, 0x4BD830, 0x4B3660, 0x4A9590, 0x49F5BF, 0x4956E8, 0x48B90B, 0x481C24,
    0x478032, 0x46E532, 0x464B22, 0x45B201, 0x4519CB, 0x44827F, 0x43EC1A, 0x43569B,
    0x42C1FF, 0x422E45, 0x419B6A, 0x41096D, 0x40784B, 0x3FE803, 0x3F5892, 0x3EC9F8,
    0x3E3C31, 0x3DAF3C, 0x3D2318, 0x3C97C2, 0x3C0D39, 0x3B837B, 0x3AFA86, 0x3A7258,
    0x39EAF0, 0x39644D, 0x38DE6C, 0x38594B, 0x37D4EA, 0x375147, 0x36CE5F, 0x364C32,
    0x35CABE, 0x354A01, 0x34C9FA, 0x344AA7, 0x33CC07, 0x334E19, 0x32D0DA, 0x32544A,
    0x31D867, 0x315D2F, 0x30E2A2, 0x3068BE, 0x2FEF82, 0x2F76EB, 0x2EFEFA, 0x2E87AB,
    0x2E1100, 0x2D9AF5, 0x2D258A, 0x2CB0BD, 0x2C3C8D, 0x2BC8FA, 0x2B5601, 0x2AE3A1,
    0x2A71DA, 0x2A00AA, 0x299010, 0x29200B, 0x28B099, 0x2841BA, 0x27D36C, 0x2765AE,
    0x26F880, 0x268BDF, 0x261FCC, 0x25B445, 0x254948, 0x24DED5, 0x2474EB, 0x240B89,
    0x23A2AD, 0x233A57, 0x22D286, 0x226B39, 0x22046E, 0x219E25, 0x21385D, 0x20D315,
    0x206E4C, 0x200A01, 0x1FA633, 0x1F42E1, 0x1EE00A, 0x1E7DAE, 0x1E1BCB, 0x1DBA61,
    0x1D596E, 0x1CF8F3, 0x1C98ED, 0x1C395D, 0x1BDA41, 0x1B7B99, 0x1B1D63, 0x1ABF9F,
    0x1A624D, 0x1A056A, 0x19A8F7, 0x194CF3, 0x18F15D, 0x189634, 0x183B77, 0x17E126,
    0x178740, 0x172DC4, 0x16D4B2, 0x167C08, 0x1623C7, 0x15CBEC, 0x157478, 0x151D6A,
    0x14C6C2, 0x14707D, 0x141A9D, 0x13C51F, 0x137005, 0x131B4C, 0x12C6F4, 0x1272FC,
    0x121F65, 0x11CC2C, 0x117953, 0x1126D7, 0x10D4B8, 0x1082F7, 0x103191, 0x0FE087,
    0x0F8FD8, 0x0F3F83, 0x0EEF87, 0x0E9FE5, 0x0E509C, 0x0E01AA, 0x0DB310, 0x0D64CC,
    0x0D16DF, 0x0CC948, 0x0C7C05, 0x0C2F18, 0x0BE27E, 0x0B9638, 0x0B4A45, 0x0AFEA5,
    0x0AB356, 0x0A6859, 0x0A1DAC, 0x09D350, 0x098944, 0x093F88, 0x08F61A, 0x08ACFB,
    0x08642A, 0x081BA6, 0x07D36F, 0x078B84, 0x0743E6, 0x06FC93, 0x06B58B, 0x066ECD,
    0x06285A, 0x05E231, 0x059C50, 0x0556B9, 0x05116A, 0x04CC63, 0x0487A3, 0x04432A,
    0x03FEF8, 0x03BB0C, 0x037766, 0x033405, 0x02F0E9, 0x02AE12, 0x026B7F, 0x02292F,
    0x01E723, 0x01A559, 0x0163D3, 0x01228E, 0x00E18B, 0x00A0C9, 0x006048, 0x002008,
};

// Inverse square root and square root by exponent parity and the 7 highest mantissa bits,
// as float bit patterns less the exponent that the caller's arithmetic adds back.
const uint32_t kInvSqrtTable[256] = {
    0xB450FD, 0xB39F19, 0xB2EF41, 0xB2416A, 0xB19589, 0xB0EB96, 0xB04387, 0xAF9D53,
    0xAEF8F2, 0xAE565C, 0xADB587, 0xAD166C, 0xAC7904, 0xABDD46, 0xAB432A, 0xAAAAAB,
    0xAA13C0, 0xA97E62, 0xA8EA8C, 0xA85835, 0xA7C759, 0xA737F0, 0xA6A9F4, 0xA61D5F,
    0xA5922C, 0xA50855, 0xA47FD3, 0xA3F8A2, 0xA372BD, 0xA2EE1D, 0xA26ABE, 0xA1E89B,
    0xA167AF, 0xA0E7F5, 0xA06968, 0x9FEC04, 0x9F6FC4, 0x9EF4A4, 0x9E7AA0, 0x9E01B3,
    0x9D89D9, 0x9D130E, 0x9C9D4E, 0x9C2896, 0x9BB4E1, 0x9B422C, 0x9AD073, 0x9A5FB2,
    0x99EFE6, 0x99810C, 0x991320, 0x98A61F, 0x983A05, 0x97CED0, 0x97647C, 0x96FB06,
    0x96926C, 0x962AA9, 0x95C3BC, 0x955DA2, 0x94F857, 0x9493D9, 0x943026, 0x93CD3A,
    0x936B13, 0x9309AF, 0x92A90B, 0x924925, 0x91E9F9, 0x918B87, 0x912DCA, 0x90D0C3,
    0x90746D, 0x9018C6, 0x8FBDCE, 0x8F6381, 0x8F09DD, 0x8EB0E0, 0x8E5889, 0x8E00D5,
    0x8DA9C2, 0x8D534F, 0x8CFD79, 0x8CA83F, 0x8C539F, 0x8BFF97, 0x8BAC25, 0x8B5948,
    0x8B06FD, 0x8AB544, 0x8A641A, 0x8A137D, 0x89C36D, 0x8973E8, 0x8924EC, 0x88D677,
    0x888889, 0x883B1E, 0x87EE37, 0x87A1D2, 0x8755ED, 0x870A87, 0x86BF9E, 0x867532,
    0x862B40, 0x85E1C7, 0x8598C7, 0x85503E, 0x85082A, 0x84C08B, 0x84795F, 0x8432A5,
    0x83EC5C, 0x83A682, 0x836117, 0x831C1A, 0x82D788, 0x829362, 0x824FA6, 0x820C52,
    0x81C967, 0x8186E2, 0x8144C4, 0x81030A, 0x80C1B4, 0x8080C1, 0x804030, 0x800000,
    0x7F017F, 0x7E05EC, 0x7D0D3E, 0x7C1764, 0x7B2452, 0x7A33F9, 0x79464E, 0x785B42,
    0x7772CB, 0x768CDC, 0x75A969, 0x74C867, 0x73E9CB, 0x730D8A, 0x723399, 0x715BEF,
    0x708681, 0x6FB345, 0x6EE232, 0x6E133E, 0x6D4660, 0x6C7B90, 0x6BB2C5, 0x6AEBF5,
    0x6A271A, 0x69642A, 0x68A31D, 0x67E3ED, 0x672691, 0x666B02, 0x65B139, 0x64F92E,
    0x6442DB, 0x638E39, 0x62DB41, 0x6229ED, 0x617A36, 0x60CC16, 0x601F87, 0x5F7483,
    0x5ECB04, 0x5E2305, 0x5D7C7F, 0x5CD76E, 0x5C33CC, 0x5B9193, 0x5AF0BF, 0x5A514A,
    0x59B330, 0x59166B, 0x587AF7, 0x57E0CF, 0x5747EE, 0x56B051, 0x5619F2, 0x5584CD,
    0x54F0DF, 0x545E22, 0x53CC93, 0x533C2E, 0x52ACEE, 0x521ED0, 0x5191D1, 0x5105EC,
    0x507B1D, 0x4FF162, 0x4F68B6, 0x4EE116, 0x4E5A7F, 0x4DD4ED, 0x4D505E, 0x4CCCCD,
    0x4C4A38, 0x4BC89B, 0x4B47F4, 0x4AC83F, 0x4A497A, 0x49CBA2, 0x494EB3, 0x48D2AB,
    0x485787, 0x47DD45, 0x4763E2, 0x46EB5A, 0x4673AC, 0x45FCD6, 0x4586D3, 0x4511A3,
    0x449D42, 0x4429AF, 0x43B6E6, 0x4344E6, 0x42D3AD, 0x426337, 0x41F383, 0x41848F,
    0x411659, 0x40A8DE, 0x403C1C, 0x3FD012, 0x3F64BD, 0x3EFA1C, 0x3E902C, 0x3E26EB,
    0x3DBE58, 0x3D5671, 0x3CEF34, 0x3C889F, 0x3C22B1, 0x3BBD67, 0x3B58C0, 0x3AF4BA,
    0x3A9154, 0x3A2E8C, 0x39CC60, 0x396ACE, 0x3909D6, 0x38A975, 0x3849AA, 0x37EA74,
    0x378BD0, 0x372DBF, 0x36D03D, 0x36734A, 0x3616E4, 0x35BB09, 0x355FBA, 0x3504F4,
};

// Entries 0 to 127 serve even biased exponents and hold only fraction bits; entries from 128 on
// serve odd ones and have bit 23 set, which raises the exponent by one when added. Values belong
// to the upper end of each interval: entry 0 is the fraction of sqrt(2 + 1/64), about 1.4197.
const uint32_t kSqrtTable[256] = {
    0x35B99D, 0x366D96, 0x3720DD, 0x37D375, 0x388560, 0x3936A1, 0x39E738, 0x3A9728,
    0x3B4673, 0x3BF51B, 0x3CA321, 0x3D5087, 0x3DFD4E, 0x3EA979, 0x3F5509, 0x400000,
    0x40AA5F, 0x415428, 0x41FD5C, 0x42A5FE, 0x434E0D, 0x43F58D, 0x449C7E, 0x4542E1,
    0x45E8B9, 0x468E06, 0x4732CA, 0x47D706, 0x487ABC, 0x491DEC, 0x49C098, 0x4A62C2,
    0x4B046A, 0x4BA592, 0x4C463A, 0x4CE665, 0x4D8613, 0x4E2545, 0x4EC3FC, 0x4F623A,
    0x500000, 0x509D4E, 0x513A26, 0x51D689, 0x527278, 0x530DF3, 0x53A8FD, 0x544395,
    0x54DDBC, 0x557775, 0x5610BF, 0x56A99B, 0x57420B, 0x57DA10, 0x5871A9, 0x5908D9,
    0x599FA0, 0x5A35FE, 0x5ACBF5, 0x5B6186, 0x5BF6B1, 0x5C8B77, 0x5D1FD9, 0x5DB3D7,
    0x5E4773, 0x5EDAAE, 0x5F6D87, 0x600000, 0x609219, 0x6123D4, 0x61B531, 0x624630,
    0x62D6D3, 0x636719, 0x63F704, 0x648695, 0x6515CC, 0x65A4A9, 0x66332E, 0x66C15A,
    0x674F2F, 0x67DCAE, 0x6869D6, 0x68F6A9, 0x698327, 0x6A0F50, 0x6A9B26, 0x6B26A9,
    0x6BB1D9, 0x6C3CB7, 0x6CC744, 0x6D517F, 0x6DDB6B, 0x6E6507, 0x6EEE53, 0x6F7751,
    0x700000, 0x708862, 0x711076, 0x71983E, 0x721FBA, 0x72A6EA, 0x732DCF, 0x73B46A,
    0x743ABA, 0x74C0C0, 0x75467E, 0x75CBF2, 0x76511E, 0x76D603, 0x775AA0, 0x77DEF6,
    0x786305, 0x78E6CE, 0x796A52, 0x79ED91, 0x7A708B, 0x7AF340, 0x7B75B1, 0x7BF7DF,
    0x7C79CA, 0x7CFB72, 0x7D7CD8, 0x7DFDFC, 0x7E7EDE, 0x7EFF7F, 0x7F7FE0, 0x7FFFFF,
    0x807FC0, 0x80FF02, 0x817DC7, 0x81FC10, 0x8279DF, 0x82F734, 0x837413, 0x83F07B,
    0x846C6F, 0x84E7EE, 0x8562FC, 0x85DD98, 0x8657C5, 0x86D182, 0x874AD3, 0x87C3B6,
    0x883C2F, 0x88B43D, 0x892BE3, 0x89A320, 0x8A19F6, 0x8A9067, 0x8B0672, 0x8B7C1A,
    0x8BF15E, 0x8C6641, 0x8CDAC3, 0x8D4EE4, 0x8DC2A7, 0x8E360B, 0x8EA912, 0x8F1BBD,
    0x8F8E0C, 0x900000, 0x90719A, 0x90E2DC, 0x9153C4, 0x91C456, 0x923491, 0x92A476,
    0x931406, 0x938341, 0x93F229, 0x9460BE, 0x94CF01, 0x953CF2, 0x95AA92, 0x9617E3,
    0x9684E4, 0x96F196, 0x975DFA, 0x97CA11, 0x9835DC, 0x98A15A, 0x990C8C, 0x997774,
    0x99E211, 0x9A4C65, 0x9AB66F, 0x9B2032, 0x9B89AC, 0x9BF2DF, 0x9C5BCB, 0x9CC471,
    0x9D2CD1, 0x9D94EC, 0x9DFCC2, 0x9E6455, 0x9ECBA4, 0x9F32AF, 0x9F9979, 0xA00000,
    0xA06646, 0xA0CC4A, 0xA1320E, 0xA19792, 0xA1FCD7, 0xA261DC, 0xA2C6A3, 0xA32B2B,
    0xA38F75, 0xA3F383, 0xA45753, 0xA4BAE7, 0xA51E3E, 0xA5815A, 0xA5E43B, 0xA646E1,
    0xA6A94D, 0xA70B7F, 0xA76D77, 0xA7CF36, 0xA830BC, 0xA8920A, 0xA8F31F, 0xA953FD,
    0xA9B4A4, 0xAA1514, 0xAA754D, 0xAAD550, 0xAB351D, 0xAB94B5, 0xABF417, 0xAC5345,
    0xACB23E, 0xAD1104, 0xAD6F95, 0xADCDF3, 0xAE2C1E, 0xAE8A16, 0xAEE7DB, 0xAF456F,
    0xAFA2D0, 0xB00000, 0xB05CFF, 0xB0B9CC, 0xB1166A, 0xB172D6, 0xB1CF13, 0xB22B20,
    0xB286FE, 0xB2E2AC, 0xB33E2C, 0xB3997C, 0xB3F49F, 0xB44F93, 0xB4AA5A, 0xB504F3,
};

// Copying with memcpy reads the representation without breaking the aliasing rules, as a pointer
// cast would.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Each range check fails its own line: the lower bound (NaN included) first, then the upper.
void CheckRange(float f, float lo, float hi, int line) {
    // The comparison is negated because NaN compares false with everything; writing f < lo would
    // let NaN through.
    if (!(f >= lo)) EdErrorAssertFailed("", kSource, line);
    if (!(f <= hi)) EdErrorAssertFailed("", kSource, line + 1);
}

// The rounding keeps 22 bits, so the signed window ends at 2^21 - 1 and the unsigned one at 2^22 -
// 1. One step further wraps: 2097152 would come out of RoundSigned as -2097152.
constexpr float kSignedLimit = 2097151.0f;
constexpr float kUnsignedLimit = 4194303.0f;

// Nearest integer (ties to even) of a value already checked to lie in the signed window.
int32_t RoundSigned(float f) {
    // Adding 1.75 x 2^23 puts the sum between 2^23 and 2^24, where neighbouring floats are 1
    // apart, so the addition itself rounds. It relies on the default rounding mode. The volatile
    // forces the sum into a real float; extra precision kept in a register would leave the
    // fraction unrounded.
    volatile float t = f + 14680064.0f;
    // The low 22 bits hold the integer plus 0x200000. For -1.5 the sum 14680062.5 ties to
    // 14680062, the masked bits are 0x1FFFFE, and the subtraction gives -2.
    return static_cast<int32_t>(Bits(t) & 0x3FFFFF) - 0x200000;
}

// Works as RoundSigned does, but with 1.5 x 2^23, whose low 22 bits are zero, so no offset has to
// be removed. At -0.5 the sum 12582911.5 ties to the even 12582912 and gives 0; anything lower
// would wrap to 0x3FFFFF, hence the lower bound of the callers.
uint32_t RoundUnsigned(float f) {
    volatile float t = f + 12582912.0f;
    return Bits(t) & 0x3FFFFF;
}

// The z component of the 3-D cross product, positive when b lies counter-clockwise of a with y up.
// For arguments widened from float both products are exact in double.
double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

} // namespace

uint32_t MathBitHigh(uint32_t x) {
    // __builtin_clz is undefined for 0, so bit 0 is forced on; 0 and 1 therefore both give 0. For
    // 40 there are 26 leading zeros, which gives 5.
    return 31u - static_cast<uint32_t>(__builtin_clz(x | 1));
}

uint32_t MathBitLow(uint32_t x) {
    // Forcing bit 31 on keeps __builtin_ctz defined for 0 and alters no other result. For 40 the
    // answer is 3.
    return static_cast<uint32_t>(__builtin_ctz(x | 0x80000000u));
}

int32_t MathRound(float f) {
    // A failed lower bound reports 30 and a failed upper bound 31. Each rounding function has its
    // own such pair, so a report tells which function and which bound; keep the pairs distinct.
    CheckRange(f, -kSignedLimit, kSignedLimit, 30);
    return RoundSigned(f);
}

int32_t MathCeil(float f) {
    CheckRange(f, -kSignedLimit, kSignedLimit, 40);
    int32_t r = RoundSigned(f);
    // The nearest integer is at most half a step off, so one correction is enough: 2.3 rounds to
    // 2, which is below 2.3, and becomes 3, while 2.7 is already 3. Converting r back to float is
    // exact at this size.
    return static_cast<float>(r) < f ? r + 1 : r;
}

int32_t MathFloor(float f) {
    CheckRange(f, -kSignedLimit, kSignedLimit, 50);
    int32_t r = RoundSigned(f);
    // Mirror of the ceil correction: -1.2 rounds to -1, which lies above it, and becomes -2.
    return static_cast<float>(r) > f ? r - 1 : r;
}

float MathRoundF(float f) {
    CheckRange(f, -kSignedLimit, kSignedLimit, 60);
    // The trip through an integer loses the sign of zero: -0.3 gives +0.0, not -0.0.
    return static_cast<float>(RoundSigned(f));
}

float MathCeilF(float f) {
    CheckRange(f, -kSignedLimit, kSignedLimit, 70);
    int32_t r = RoundSigned(f);
    return static_cast<float>(static_cast<float>(r) < f ? r + 1 : r);
}

float MathFloorF(float f) {
    CheckRange(f, -kSignedLimit, kSignedLimit, 80);
    int32_t r = RoundSigned(f);
    return static_cast<float>(static_cast<float>(r) > f ? r - 1 : r);
}

uint32_t MathRoundU(float f) {
    CheckRange(f, -0.5f, kUnsignedLimit, 90);
    return RoundUnsigned(f);
}

uint32_t MathCeilU(float f) {
    CheckRange(f, -0.5f, kUnsignedLimit, 100);
    uint32_t r = RoundUnsigned(f);
    // Inputs from -0.5 up to 0 round to 0, which is not below them, so they stay 0.
    return static_cast<float>(r) < f ? r + 1 : r;
}

uint32_t MathFloorU(float f) {
    // The bound is 0 and not -0.5 because a small negative input would round to 0, lie above f and
    // make r - 1 wrap to 0xFFFFFFFF.
    CheckRange(f, 0.0f, kUnsignedLimit, 110);
    uint32_t r = RoundUnsigned(f);
    // With f at least 0, r can exceed f only when r is 1 or more, so the subtraction cannot wrap.
    return static_cast<float>(r) > f ? r - 1 : r;
}

uint32_t Vector2::Normalize() {
    // In double the squares of floats neither overflow nor underflow, so the sum is zero only when
    // both components are zero, and even the tiniest vector is normalised.
    double len2 = static_cast<double>(x) * x + static_cast<double>(y) * y;
    if (len2 == 0.0) {
        x = y = 0.0f;
        return 0;
    }
    double inv = 1.0 / std::sqrt(len2);
    x = static_cast<float>(x * inv);
    y = static_cast<float>(y * inv);
    return 1;
}

// Same method as Vector2::Normalize, including the zero vector, which stays zero and returns 0
// instead of dividing by zero.
uint32_t Vector3::Normalize() {
    double len2 = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z;
    if (len2 == 0.0) {
        x = y = z = 0.0f;
        return 0;
    }
    double inv = 1.0 / std::sqrt(len2);
    x = static_cast<float>(x * inv);
    y = static_cast<float>(y * inv);
    z = static_cast<float>(z * inv);
    return 1;
}

void Vector3::Negate(Vector3* out) const {
    *out = {-x, -y, -z};
}

float Vector3::LengthSquared() const {
    return static_cast<float>(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z);
}

// Both edges start at b. With a = (0,1,0), b at the origin and c = (1,0,0) the normal points along
// +z, so a, b, c run counter-clockwise seen from its tip in right-handed axes. Swapping two
// corners flips it.
void Vector3::TriangleNormal(Vector3* out, const Vector3& a, const Vector3& b, const Vector3& c) {
    double ux = static_cast<double>(c.x) - b.x, uy = static_cast<double>(c.y) - b.y, uz = static_cast<double>(c.z) - b.z;
    double vx = static_cast<double>(a.x) - b.x, vy = static_cast<double>(a.y) - b.y, vz = static_cast<double>(a.z) - b.z;
    Vector3 n = {static_cast<float>(uy * vz - uz * vy), static_cast<float>(uz * vx - ux * vz),
                 static_cast<float>(ux * vy - uy * vx)};
    float inv = n.LengthSquared();
    // The table value makes the result slightly short: a cross product of length 1 is scaled by
    // about 0.996. For a degenerate triangle the approximation of 1/sqrt(0) is large but finite,
    // so the output is a zero vector and not NaN.
    MathFastInvSqrt(&inv);
    *out = {n.x * inv, n.y * inv, n.z * inv};
}

void MathNormalize2(Vector2* out, const Vector2& in) {
    *out = in;
    // The return value is dropped, so a caller sees a zero input only as a zero output. Passing
    // the same vector as in and out works.
    out->Normalize();
}

void MathNormalize3(Vector3* out, const Vector3& in) {
    *out = in;
    out->Normalize();
}

// Uses the same edge order as TriangleNormal, with p0, p1, p2 as a, b, c, but normalises in full
// precision. Points (0,1,5), (0,0,5), (1,0,5) give normal (0,0,1) and d = -5. Collinear points
// give a zero normal and a zero d.
void MathPlaneFromPoints(MathPlane* plane, const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    double ux = p2.x - static_cast<double>(p1.x), uy = p2.y - static_cast<double>(p1.y),
           uz = p2.z - static_cast<double>(p1.z);
    double vx = p0.x - static_cast<double>(p1.x), vy = p0.y - static_cast<double>(p1.y),
           vz = p0.z - static_cast<double>(p1.z);
    Vector3 n = {static_cast<float>(uy * vz - uz * vy), static_cast<float>(uz * vx - ux * vz),
                 static_cast<float>(ux * vy - uy * vx)};
    n.Normalize();
    plane->x = n.x;
    plane->y = n.y;
    plane->z = n.z;
    plane->d = static_cast<float>(-(static_cast<double>(n.x) * p0.x + static_cast<double>(n.y) * p0.y +
                                    static_cast<double>(n.z) * p0.z));
}

void MathClosestPointOnSegment(Vector3* out, const Vector3& p, const Vector3& a, const Vector3& b) {
    double dx = b.x - static_cast<double>(a.x), dy = b.y - static_cast<double>(a.y),
           dz = b.z - static_cast<double>(a.z);
    // The projection of p on the segment, still scaled by the squared length, so both end tests
    // work without a division. For a = (0,0,0), b = (10,0,0), p = (3,4,0) it is 30 against 100, k
    // is 0.3 and the result is (3,0,0).
    double t = (p.x - static_cast<double>(a.x)) * dx + (p.y - static_cast<double>(a.y)) * dy +
               (p.z - static_cast<double>(a.z)) * dz;
    // A segment of zero length also ends here, since its t is 0; the division below therefore
    // never sees a zero len2.
    if (t <= 0) {
        *out = a;
        return;
    }
    double len2 = dx * dx + dy * dy + dz * dz;
    if (t >= len2) {
        *out = b;
        return;
    }
    double k = t / len2;
    out->x = static_cast<float>(a.x + dx * k);
    out->y = static_cast<float>(a.y + dy * k);
    out->z = static_cast<float>(a.z + dz * k);
}

float MathDistSqToSegment2Ex(const Vector2& p, const Vector2& a, const Vector2& b, float* tOut) {
    double dx = b.x - static_cast<double>(a.x), dy = b.y - static_cast<double>(a.y);
    double len2 = dx * dx + dy * dy;
    // Stays 1 when a and b coincide, and the distance is then the one to that single point.
    double t = 1.0;
    if (len2 != 0.0) {
        t = ((p.x - static_cast<double>(a.x)) * dx + (p.y - static_cast<double>(a.y)) * dy) / len2;
        if (t < 0) t = 0;
        if (t > 1) t = 1;
    }
    // Measured after clamping: for a = (0,0), b = (10,0), p = (13,4) t drops from 1.3 to 1 and the
    // result is 9 + 16 = 25.
    double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    if (tOut) *tOut = static_cast<float>(t);
    return static_cast<float>(ex * ex + ey * ey);
}

float MathDistSqToSegment2(const Vector2& p, const Vector2& a, const Vector2& b) {
    return MathDistSqToSegment2Ex(p, a, b, nullptr);
}

uint32_t MathLineIntersect2(const Vector2& a, const Vector2& aDir, const Vector2& b, const Vector2& bDir,
                            float* s, float* t) {
    double d = Cross(aDir.x, aDir.y, bDir.x, bDir.y);
    // Covers parallel and coincident lines and a zero direction; s and t are then left unwritten.
    // The test is exact, so nearly parallel lines pass and can give very large s and t.
    if (d == 0.0) return 0;
    double wx = b.x - static_cast<double>(a.x), wy = b.y - static_cast<double>(a.y);
    *s = static_cast<float>(Cross(wx, wy, bDir.x, bDir.y) / d);
    *t = static_cast<float>(Cross(wx, wy, aDir.x, aDir.y) / d);
    return 1;
}

uint32_t MathSegmentsCross2(const Vector2& a, const Vector2& aDir, const Vector2& b, const Vector2& bDir) {
    float s, t;
    if (!MathLineIntersect2(a, aDir, b, bDir, &s, &t)) return 0;
    // Each direction spans its whole segment, so 0 to 1 is start to end, and touching at an end
    // counts. Collinear segments that overlap give 0, because the line test above rejects
    // parallels.
    return s >= 0 && s <= 1 && t >= 0 && t <= 1 ? 1 : 0;
}

namespace {

// Roots t1 <= t2 of |start + t dir - centre| = radius; false when dir is zero or the
// line misses.
bool CircleRoots(const MathCircle& c, const Vector2& start, const Vector2& dir, float* t1, float* t2) {
    double a = static_cast<double>(dir.x) * dir.x + static_cast<double>(dir.y) * dir.y;
    if (a == 0.0) return false;
    double fx = start.x - static_cast<double>(c.x), fy = start.y - static_cast<double>(c.y);
    // Coefficients of a t^2 + b t + cc = 0, with t in units of dir. A circle of radius 1 at the
    // origin, start (-2,0) and dir (4,0) give a = 16, b = -16, cc = 3, discriminant 64 and roots
    // 0.25 and 0.75.
    double b = 2 * (fx * dir.x + fy * dir.y);
    double cc = fx * fx + fy * fy - static_cast<double>(c.radius) * c.radius;
    double disc = b * b - 4 * a * cc;
    // A tangent line has discriminant 0 and passes, with both roots equal. On a miss the outputs
    // stay unwritten.
    if (disc < 0) return false;
    double root = std::sqrt(disc);
    *t1 = static_cast<float>((-b - root) / (2 * a));
    *t2 = static_cast<float>((-b + root) / (2 * a));
    return true;
}

} // namespace

uint32_t MathSegmentCircle2(const MathCircle& circle, const Vector2& start, const Vector2& dir, float* t1,
                            float* t2) {
    if (!CircleRoots(circle, start, dir, t1, t2)) return 0;
    bool in1 = *t1 >= 0 && *t1 <= 1;
    bool in2 = *t2 >= 0 && *t2 <= 1;
    // The last case is a segment wholly inside the circle, which crosses no edge but still counts
    // as a hit. The roots are not clamped, so on a hit either may lie outside 0 to 1.
    return in1 || in2 || (*t1 < 0 && *t2 > 1) ? 1 : 0;
}

uint32_t MathLineCircle2(const MathCircle& circle, const Vector2& start, const Vector2& dir, float* t1,
                         float* t2) {
    return CircleRoots(circle, start, dir, t1, t2) ? 1 : 0;
}

// The top 8 mantissa bits pick the entry, and the subtraction negates the exponent while keeping
// the sign. For 2.0 the result is 0x3EFF8041, about 0.499. Inputs must be normal and below 2^126
// in magnitude, or the result's exponent runs out; zero gives a large finite number, not infinity.
void MathFastRecip(float* x) {
    uint32_t b = Bits(*x);
    *x = FromBits(kRecipTable[(b & 0x7FFFFF) >> 15] - ((b & 0xFF800000u) + 0x817FFFFFu));
}

// The index joins the lowest exponent bit to 7 mantissa bits, and b >> 24 is the remaining
// exponent, already halved. For 4.0 the index is 128, the shifted value 64 and the result
// 0x3EFF017F, about 0.498. A negative input would bring its sign bit into the exponent.
void MathFastInvSqrt(float* x) {
    uint32_t b = Bits(*x);
    *x = FromBits(kInvSqrtTable[(b >> 16) & 0xFF] - (b >> 24) * 0x800000u + 0x5E800000u);
}

// Indexes as MathFastInvSqrt does; adding 63 restores the bias that halving the exponent removed.
// For 4.0 the result is 0x40007FC0, about 2.008. Zero gives a tiny positive number, about 7.7e-20,
// so do not test the result against 0.
void MathFastSqrt(float* x) {
    uint32_t b = Bits(*x);
    *x = FromBits(kSqrtTable[(b >> 16) & 0xFF] + (((b >> 24) + 63) << 23));
}

// These hand out the very tables the MathFast functions read, each with 256 entries and valid for
// the life of the program.
const uint32_t* MathRecipTable() { return kRecipTable; }
const uint32_t* MathInvSqrtTable() { return kInvSqrtTable; }
const uint32_t* MathSqrtTable() { return kSqrtTable; }
