// CharMsg: the character service's message unit: the formats of its outgoing and incoming
// game messages, one entry procedure per incoming row, the slot registration, and the
// handlers of the points, counters, titles, named values, feats, notices, score lists,
// preferences, requested files and professions. Rows whose state belongs to the character
// tables, quests, dialogs and agent-value units reach the handler table, which those units
// fill; until then such a row is accepted and changes nothing.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/SvcTest.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Gadget/GdCliApi.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns each incoming character-service record into a change of the CharCliContext, a UI
// broadcast, or a call into the handler table. The format arrays fix where every field sits in the
// decoded record, so the word indexes and byte offsets in the procedures hold only as long as the
// matching format stays as it is. Simple rows act directly, Later passes the raw record on, and a
// few rows repack it into an argument struct first. The row tables tie code, format and procedure
// together, and a static object at the end registers them with the service while static objects
// are constructed.
constexpr uint32_t U8 = kMsgU8;
constexpr uint32_t U16 = kMsgU16;
constexpr uint32_t U32 = kMsgU32;
// Like U32, a W32 field fills one word of the decoded record: OnFeat reads its W32 at word 1 and
// the next field at word 2.
constexpr uint32_t W32 = MsgFieldWord(kMsgFieldU32, 0, 1);
// Fills two words of the record, so fields behind it shift by one more: in row 71 the W64 takes
// words 3 and 4 and the U16 follows at word 5.
constexpr uint32_t W64 = MsgFieldWord(kMsgFieldTwoWords, 0, 1);
constexpr uint32_t W96 = MsgFieldWord(kMsgFieldThreeWords, 0, 0);
constexpr uint32_t DATA = kMsgListBlock;
// The length counts 16-bit characters, terminator included, and the record reserves all of them:
// S(8) takes 16 bytes or 4 words, S(128) takes 256 bytes or 64 words, however short the text is.
constexpr uint32_t S(uint32_t n) { return MsgString(n); }
// The element size in bytes becomes a size code: 1 gives 0, 2 gives 1, and everything else gives
// 2, the code used here for 4-byte elements. In the record a list is a count word followed by room
// for all n elements, so later fields keep a fixed place.
constexpr uint32_t L(uint32_t n, uint32_t size) { return MsgListCount(n, size == 1 ? 0 : size == 2 ? 1 : 2); }
// Starts a repeated group of at most n entries: a count word, then the groups one after another,
// each built from the fields that follow in the format.
constexpr uint32_t R(uint32_t n) { return MsgRepeat(n); }

constexpr uint32_t kLevelNoticeText = 84410;
constexpr uint32_t kLevelNoticeChannel = 10;
// The point kind whose change also writes a chat line in CharCliPointNotifyStep.
constexpr uint32_t kLevelKind = 9;
constexpr uint32_t kRequestFlags = 20;
// Highest kind that OnPointsChange accepts as an index into the points array; row 234 carries 15
// values, one for each of the kinds 0 to 14.
constexpr uint32_t kMaxKind = 14;
// A timed text (122) with this bit in its flags is logged and dropped before its text is read.
constexpr uint32_t kTimedTextBadFlag = 1u << 28;
constexpr uint32_t kProfessionMax = 10;
// Upper limit of the sorted id list in OnRequestFile, so that a server sending ever new ids cannot
// grow it without end.
constexpr uint32_t kMaxRequestedFiles = 4096;
// Once this many notices are held, new ones are dropped and logged; 172 and 187 empty the list
// again.
constexpr uint32_t kMaxNotices = 1024;
// Limit for the values that several 192 messages may pile up before a 194 or 195 consumes them.
constexpr uint32_t kMaxScoreValues = 4096;

// ---- Formats ------------------------------------------------------------------------------------

const uint32_t kIn49[] = {49, S(32), U32, U32, U32, U32, U32, U32};
// The first word of a format is the message code and the rest are its fields in order. The code
// also fills word 0 of the record, so the text here starts at byte 4, which is the offset SetName
// uses for both 49 and 50.
const uint32_t kIn50[] = {50, S(32)};
const uint32_t kIn51[] = {51, U32, U32, U32, U32, U32, U32};
const uint32_t kIn52[] = {52, S(64)};
const uint32_t kIn53[] = {53, U16, W32};
const uint32_t kIn54[] = {54, W32, U32, U32};
const uint32_t kIn55[] = {55, W32, U32};
const uint32_t kIn56[] = {56, W32, U8, U8};
const uint32_t kIn57[] = {57, W32, U8};
const uint32_t kIn58[] = {58, W32, U8};
// Record words: 0 code, 1 the W32, 2 the list count, 3 onward the values. On59 splits these values
// into three equal runs.
const uint32_t kIn59[] = {59, W32, L(48, 4), DATA};
const uint32_t kIn60[] = {60, W32, U8, U8, U8};
const uint32_t kIn61[] = {61, S(8), S(128), U8, U32};
const uint32_t kIn62[] = {62, W32};
const uint32_t kIn63[] = {63, W32, W32, U16, U32, U32};
const uint32_t kIn64[] = {64, W32, U32};
const uint32_t kIn65[] = {65, W32, W32, U16, U32, U32};
const uint32_t kIn66[] = {66, W32, U16, U32, U32, U32};
const uint32_t kIn67[] = {67, W32, U32, U32, U32};
const uint32_t kIn68[] = {68, W32, U32};
const uint32_t kIn69[] = {69, U32, U32};
const uint32_t kIn70[] = {70, U32, U32, W32};
const uint32_t kIn71[] = {71, U32, U32, W64, U16};
const uint32_t kIn72[] = {72, W32, U8};
// Three texts in a row take 4 words each, so with the two-word field before them the last U16 sits
// at word 19: 7 words up to the first text, then 12 words of text.
const uint32_t kIn73[] = {73, U32, W64, U16, U16, U32, S(8), S(8), S(8), U16};
const uint32_t kIn74[] = {74, U32};
const uint32_t kIn75[] = {75, L(64, 4), DATA};
const uint32_t kIn76[] = {76, U32, S(128), S(128)};
const uint32_t kIn77[] = {77, U32, W64, U16, U16};
const uint32_t kIn78[] = {78, U32, U32, U32};
const uint32_t kIn80[] = {80, U32, U32, S(8), S(8), S(8), U16};
const uint32_t kIn81[] = {81, U32, W64, U16, U16};
const uint32_t kIn82[] = {82, U32};
const uint32_t kIn83[] = {83, U32, W64, U16, U16};
const uint32_t kIn84[] = {84, U32, S(128)};
const uint32_t kIn86[] = {86, U32, U32, U32, U32, U32, U32, U8, U8, S(8)};
const uint32_t kIn87[] = {87, U32, L(8, 4), DATA};
const uint32_t kIn88[] = {88, U32, S(32)};
const uint32_t kIn89[] = {89, U32, W32, U32, U8, U32, U32, S(32)};
const uint32_t kIn90[] = {90, U32};
const uint32_t kIn91[] = {91, U32};
const uint32_t kIn92[] = {92, W32, W32, U32};
const uint32_t kIn93[] = {93, S(122)};
const uint32_t kIn94[] = {94, U16, U8};
const uint32_t kIn95[] = {95, W32, U8, S(8)};
const uint32_t kIn96[] = {96, U8, S(32), S(6)};
const uint32_t kIn97[] = {97, U16, U8};
const uint32_t kIn98[] = {98, W32, U32};
const uint32_t kIn99[] = {99, W32, W32};
const uint32_t kIn100[] = {100, W32, U8, U8};
const uint32_t kIn101[] = {101, W32, U8};
const uint32_t kIn102[] = {102, W32, W64, U16};
const uint32_t kIn103[] = {103, W64, U16};
const uint32_t kIn104[] = {104, W32, U16, U32};
const uint32_t kIn105[] = {105, W32};
const uint32_t kIn106[] = {106, U32};
const uint32_t kIn107[] = {107, U8, U32};
const uint32_t kIn108[] = {108, U32, U32, U32};
const uint32_t kIn109[] = {109, W32, U32, U32};
const uint32_t kIn110[] = {110, W32, U32, U32, U32, U32, U32, U32, U32, U32, U32};
const uint32_t kIn111[] = {111, W32, U32, U32};
const uint32_t kIn112[] = {112, U8};
const uint32_t kIn113[] = {113, W32};
const uint32_t kIn114[] = {114, U16, W32, U32, U32};
// The eight fields here are also the first eight of 116, which lets OnHero serve both rows with
// one copy.
const uint32_t kIn115[] = {115, U16, U8, U8, U8, U32, U32, U8, U8};
// Words 1 to 8 match 115, words 9 to 19 are the eleven further values, and the name starts at word
// 20, byte 80. A field added before the name moves the offset that OnHero reads.
const uint32_t kIn116[] = {116, U16, U8, U8, U8, U32, U32, U8, U8, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, S(32)};
const uint32_t kIn117[] = {117, W32};
const uint32_t kIn118[] = {118, U16};
const uint32_t kIn119[] = {119, U16};
// Word 1 is the U8, word 2 the number of groups, and each group then takes five words, one per
// field, even for the U8 and U16 fields. On120 steps through them with a stride of 5.
const uint32_t kIn120[] = {120, U8, R(32), U16, U8, U32, U32, U8};
const uint32_t kIn121[] = {121, U16, U32};
// The text sits between the flags and the numbers: flags at word 1, text at words 2 to 5, numbers
// at words 6 to 8.
const uint32_t kIn122[] = {122, U32, S(8), U32, U32, U32};
const uint32_t kIn123[] = {123, U32};
const uint32_t kIn124[] = {124, U32};
const uint32_t kIn125[] = {125, U32};
const uint32_t kIn126[] = {126, U8, S(128), U32, U32};
const uint32_t kIn128[] = {128, S(122)};
const uint32_t kIn129[] = {129, W32};
const uint32_t kIn130[] = {130, W32, U16};
const uint32_t kIn131[] = {131, W32, U8, U32};
const uint32_t kIn132[] = {132, L(16, 4), DATA};
const uint32_t kIn133[] = {133, U8};
const uint32_t kIn134[] = {134, U8};
const uint32_t kIn135[] = {135, U8, U32, U32, U32, U32, U32, U32, U32, U16, U16, U16, U16, U16, U8, U8, U8, U8, U8};
const uint32_t kIn136[] = {136, U8};
const uint32_t kIn137[] = {137, U8, W96, W64};
const uint32_t kIn138[] = {138, L(64, 4), DATA};
const uint32_t kIn139[] = {139, U32, U32, U32};
const uint32_t kIn140[] = {140, U32, U32};
const uint32_t kIn141[] = {141, U32, W64, U16, U8, U32, U32, S(8)};
const uint32_t kIn143[] = {143, U32};
const uint32_t kIn144[] = {144, U32, U8};
const uint32_t kIn145[] = {145, U32, U32};
const uint32_t kIn146[] = {146, U16, U32, L(16, 4), DATA};
const uint32_t kIn147[] = {147, U32, U32};
const uint32_t kIn148[] = {148, W32, U32};
// Five lists of the same shape, each one count word plus 32 value words, so list i starts at word
// 1 + 33 * i.
const uint32_t kIn149[] = {149, L(32, 4), DATA, L(32, 4), DATA, L(32, 4), DATA, L(32, 4), DATA, L(32, 4), DATA};
const uint32_t kIn150[] = {150, U16, U32};
const uint32_t kIn151[] = {151, U32, U32, U32, U32, U32};
const uint32_t kIn152[] = {152, U8, S(128)};
const uint32_t kIn153[] = {153, U8, U32, U32, U32};
const uint32_t kIn154[] = {154, U16, U8};
const uint32_t kIn155[] = {155, W32, U32};
const uint32_t kIn156[] = {156, W32, S(32)};
const uint32_t kIn157[] = {157, W32, U32};
const uint32_t kIn158[] = {158, W32, U32, U32};
const uint32_t kIn159[] = {159, W32, S(32), U8, S(122)};
const uint32_t kIn160[] = {160, U32, W32, U32};
const uint32_t kIn161[] = {161, U32, W32, W32, U32};
const uint32_t kIn162[] = {162, W64, U16, W32, U16, U8, U8};
const uint32_t kIn163[] = {163, U32, W32, U32};
const uint32_t kIn164[] = {164, U32, W32, W32, U32};
const uint32_t kIn165[] = {165, W32, W64, U16, U32, U32, U32, U8};
const uint32_t kIn166[] = {166, W32, S(122)};
const uint32_t kIn167[] = {167, W32, U8, U8};
const uint32_t kIn168[] = {168, W32, U32, U32};
const uint32_t kIn169[] = {169, W64, U16, U32};
const uint32_t kIn170[] = {170, W32, U32};
const uint32_t kIn171[] = {171, W32, U32, U32};
const uint32_t kIn172[] = {172};
const uint32_t kIn173[] = {173, W32, U8};
const uint32_t kIn174[] = {174, U32, U8};
const uint32_t kIn175[] = {175, W32, U32};
const uint32_t kIn176[] = {176, S(32)};
const uint32_t kIn177[] = {177, U16, U8};
const uint32_t kIn178[] = {178, U16, U16};
const uint32_t kIn179[] = {179, W32, W32, S(32), U32, U32, U32};
const uint32_t kIn180[] = {180, W32};
const uint32_t kIn181[] = {181, W32, S(32)};
// The only incoming list here with one-byte elements: the count is in bytes and the data is packed
// from word 2 on.
const uint32_t kIn182[] = {182, L(256, 1), DATA};
const uint32_t kIn183[] = {183, W32, U32};
const uint32_t kIn184[] = {184, W32, U8, U8, U8};
const uint32_t kIn186[] = {186, S(128), U32};
const uint32_t kIn187[] = {187};
const uint32_t kIn188[] = {188, U32, U32, S(128)};
const uint32_t kIn189[] = {189, U32};
const uint32_t kIn190[] = {190, U32, S(128)};
const uint32_t kIn191[] = {191, W32};
const uint32_t kIn192[] = {192, L(64, 4), DATA};
const uint32_t kIn193[] = {193, U32, U32, U32, S(128), S(128)};
const uint32_t kIn194[] = {194, U32, U32};
const uint32_t kIn195[] = {195, U32, U32};
const uint32_t kIn196[] = {196, U8, U32};
const uint32_t kIn197[] = {197, W32};
const uint32_t kIn198[] = {198, U8, S(122)};
const uint32_t kIn199[] = {199, U8, U32};
const uint32_t kIn200[] = {200, U8, U32, L(16, 4), DATA};
const uint32_t kIn201[] = {201, U8, U32, U32};
const uint32_t kIn202[] = {202, U8, U8};
const uint32_t kIn203[] = {203, U8, U32};
const uint32_t kIn204[] = {204, U8};
const uint32_t kIn205[] = {205, U8};
const uint32_t kIn206[] = {206, U8, U32, U8, U8};
const uint32_t kIn207[] = {207, U32, U32};
const uint32_t kIn208[] = {208, W32, U32};
const uint32_t kIn209[] = {209, W32};
const uint32_t kIn210[] = {210, W32, U16, U32, U32};
const uint32_t kIn211[] = {211, W32, U16, U32};
const uint32_t kIn212[] = {212, L(128, 4), DATA};
const uint32_t kIn213[] = {213};
const uint32_t kIn214[] = {214};
const uint32_t kIn215[] = {215, U16, U16, U32};
const uint32_t kIn216[] = {216, L(8, 4), DATA};
const uint32_t kIn217[] = {217, L(4, 4), DATA};
const uint32_t kIn218[] = {218, W32, U8, U16, U32};
const uint32_t kIn219[] = {219, W32, L(8, 4), DATA, L(8, 4), DATA, U8};
const uint32_t kIn220[] = {220, L(128, 4), DATA};
const uint32_t kIn221[] = {221, U16, U32};
const uint32_t kIn222[] = {222, U16, U32};
const uint32_t kIn223[] = {223, U16};
const uint32_t kIn224[] = {224, W32, U32};
const uint32_t kIn225[] = {225, U8, L(16, 4), DATA};
const uint32_t kIn226[] = {226, U8};
const uint32_t kIn227[] = {227, W32, U16, U32};
const uint32_t kIn228[] = {228, W32, U16, U32};
const uint32_t kIn229[] = {229, W32, U16, U32};
const uint32_t kIn230[] = {230, W32, U16, U32, U32};
const uint32_t kIn231[] = {231, W32, U16, U32};
const uint32_t kIn232[] = {232, W32, U16, U32};
const uint32_t kIn233[] = {233, W32, U16, U32, U32, U32};
// Fifteen values, one per point kind, read by OnPointsAll from word 1 on.
const uint32_t kIn234[] = {234, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32};
const uint32_t kIn235[] = {235, U32};
const uint32_t kIn236[] = {236, U32};
const uint32_t kIn237[] = {237, U32};
const uint32_t kIn238[] = {238, U32};
const uint32_t kIn239[] = {239, U32, U32};
const uint32_t kIn240[] = {240, U32, U32};
const uint32_t kIn241[] = {241, W32, U32};
const uint32_t kIn242[] = {242, W32, U32};
const uint32_t kIn243[] = {243, U32};
const uint32_t kIn244[] = {244, U32, U32, U32, S(8)};
const uint32_t kIn245[] = {245, U16, U32};
const uint32_t kIn246[] = {246, U32, U32};
// Word 1 is the track, words 2 to 9 its eight values, and the two names start at bytes 40 and 56.
const uint32_t kIn247[] = {247, U32, U32, U32, U32, U32, U32, U32, U32, U32, S(8), S(8)};
const uint32_t kIn248[] = {248, U32, U32};
const uint32_t kIn249[] = {249, W32};
const uint32_t kIn250[] = {250, L(16, 4), DATA};
const uint32_t kIn251[] = {251, L(32, 4), DATA};
const uint32_t kIn252[] = {252, U16, U32, U32};
const uint32_t kIn253[] = {253, U32, U32};
const uint32_t kIn254[] = {254, S(32), U8};
const uint32_t kOut14[] = {14, W32, U32, U32};
const uint32_t kOut15[] = {15, W32, U32, U32};
const uint32_t kOut16[] = {16, W32, L(16, 4), DATA, L(16, 4), DATA};
const uint32_t kOut18[] = {18, U32};
const uint32_t kOut19[] = {19, U32};
const uint32_t kOut20[] = {20};
const uint32_t kOut22[] = {22, U32, U8};
const uint32_t kOut23[] = {23, W32, U32};
const uint32_t kOut24[] = {24, W32, W32};
const uint32_t kOut25[] = {25, W32};
const uint32_t kOut28[] = {28, W32, U32};
const uint32_t kOut30[] = {30, W32, W64, U32};
const uint32_t kOut31[] = {31, W64, U32};
const uint32_t kOut32[] = {32, W32, U32, U32, W32};
const uint32_t kOut33[] = {33, W32, U32, U32};
const uint32_t kOut35[] = {35, U16};
const uint32_t kOut36[] = {36, U16};
const uint32_t kOut37[] = {37, U8};
const uint32_t kOut38[] = {38, W32, U32};
const uint32_t kOut39[] = {39, W32, U32};
const uint32_t kOut40[] = {40, U8, W32};
const uint32_t kOut42[] = {42, W32, U32};
const uint32_t kOut43[] = {43, W32, U32, U32};
const uint32_t kOut44[] = {44, W32, U8};
const uint32_t kOut45[] = {45, W32, U32, U32, U8};
const uint32_t kOut46[] = {46};
const uint32_t kOut47[] = {47, U32};
const uint32_t kOut49[] = {49, U32, L(16, 4), DATA};
const uint32_t kOut50[] = {50, U32, U8};
const uint32_t kOut52[] = {52};
const uint32_t kOut53[] = {53, U32};
const uint32_t kOut54[] = {54, U32};
const uint32_t kOut55[] = {55, W32, U32};
const uint32_t kOut56[] = {56, U8};
const uint32_t kOut57[] = {57, W32};
const uint32_t kOut58[] = {58, U32, U8, L(4, 4), DATA};
const uint32_t kOut59[] = {59, U32, U8, U32};
const uint32_t kOut60[] = {60, U32, S(32), S(6)};
const uint32_t kOut62[] = {62, U32, U8, U8, U8, U8, U8, U16, U8};
const uint32_t kOut63[] = {63, W32, U8};
const uint32_t kOut65[] = {65, U32};
const uint32_t kOut66[] = {66, U32};
const uint32_t kOut67[] = {67, W64, U32, W64, U32};
const uint32_t kOut68[] = {68, W64, U32};
const uint32_t kOut69[] = {69, W32, U8};
const uint32_t kOut70[] = {70, U32, U32};
const uint32_t kOut71[] = {71, W32, U8};
const uint32_t kOut72[] = {72, W32};
const uint32_t kOut73[] = {73, U8};
const uint32_t kOut74[] = {74, U32};
const uint32_t kOut75[] = {75, L(256, 1), DATA};
const uint32_t kOut76[] = {76, U32, U32, W32, U8};
const uint32_t kOut77[] = {77, W64, U32};
const uint32_t kOut78[] = {78, W64, U32};
const uint32_t kOut79[] = {79, W32};
const uint32_t kOut80[] = {80, U8, U32, L(16, 4), DATA, U32, L(16, 4), DATA};
const uint32_t kOut81[] = {81, U8};
const uint32_t kOut82[] = {82, U8, U8, U32, L(16, 4), DATA, U32, L(16, 4), DATA};
const uint32_t kOut83[] = {83, U8, U32, L(16, 4), DATA, L(16, 1), DATA, U32, L(16, 4), DATA, L(16, 1), DATA};
const uint32_t kOut84[] = {84, U8, S(122)};
const uint32_t kOut85[] = {85, U8, U16, U8};
const uint32_t kOut86[] = {86, W32, U8, U16, U8};
const uint32_t kOut87[] = {87, W32, U8};
const uint32_t kOut88[] = {88, W32, U32};
const uint32_t kOut89[] = {89, U32};
const uint32_t kOut91[] = {91, U32};
const uint32_t kOut92[] = {92, U16, U32};
const uint32_t kOut93[] = {93, U32, U32};
const uint32_t kOut94[] = {94, U32};
const uint32_t kOut95[] = {95};
const uint32_t kOut96[] = {96};
const uint32_t kOut97[] = {97, U32};
const uint32_t kOut98[] = {98, W32, U32, U32, U32};
const uint32_t kOut99[] = {99, W32, L(8, 4), DATA};
const uint32_t kOut100[] = {100, W32, U32, U32, U32, U32};
const uint32_t kOut101[] = {101, W32, U32, U32, U32};
const uint32_t kOut102[] = {102, U8, U8};
const uint32_t kOut199[] = {199, S(32), U8};
// Codes of the outgoing table that no request sends: their rows carry the code alone.
const uint32_t kOut27[] = {27};
const uint32_t kOut48[] = {48};
const uint32_t kOut61[] = {61};
const uint32_t kOut64[] = {64};
const uint32_t kOut90[] = {90};
const uint32_t kOut103[] = {103};
const uint32_t kOut104[] = {104};

// ---- Handler table of the later units ----------------------------------------------------------

CharCliHandler s_handlers[255];
// The handlers the service's table units register at start-up; an installed handler of the
// same code takes their place while it is set.
CharCliHandler s_tableHandlers[255];

// Runs the installed handler for the code, or the table handler when none is installed, never
// both; with neither, the call does nothing. What the pointer refers to depends on the row: rows
// sent through Later, and 184, 194 and 195, pass the raw record, while rows sent through Hand pass
// their own argument struct. A handler must be written for the form its code uses.
void Dispatch(uint32_t code, const void* record) {
    // Both tables have 255 entries, so 254 is the last usable code and anything above must not be
    // used as an index.
    if (code >= 255) return;
    if (s_handlers[code]) s_handlers[code](record);
    else if (s_tableHandlers[code]) s_tableHandlers[code](record);
}

// Returns null while no context exists, so the procedures test the result before using it; those
// that find none still return 1 and leave the message without effect.
CharCliContext* Ctx() { return CharCliCtx(); }
const uint32_t* Words(const void* record) { return static_cast<const uint32_t*>(record); }

// A text field of the record at a byte offset, copied terminated into `out`.
template <size_t N>
void Text(const void* record, size_t offset, wchar_t (&out)[N]) {
    // Copies the full size of `out` whatever the text's length, so N must equal the length in the
    // row's S(n). With a larger N the copy would run into the fields behind the text, or past the
    // record when the text comes last.
    std::memcpy(out, static_cast<const uint8_t*>(record) + offset, sizeof out);
    // The last character is overwritten even if the message filled the field, so an S(8) text
    // keeps at most 7 characters and later string use always finds an end.
    out[N - 1] = 0;
}

// Entry procedure of the rows this unit does not interpret. The code comes from word 0 of the
// record, so one procedure serves them all, and the result is 1 whether or not a handler was
// found.
int Later(const void* record, void*) {
    Dispatch(Words(record)[0], record);
    return 1;
}

// ---- Points -------------------------------------------------------------------------------------

int OnPointsAll(const void* record, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    const uint32_t* w = Words(record) + 1;
    for (uint32_t i = 0; i < kCharCliPointKinds; ++i) {
        const int32_t old = c->points[i].shown;
        const int32_t v = int32_t(w[i]);
        c->points[i].current = c->points[i].shown = v;
        // A kind whose shown value was 0 is filled without a broadcast, which keeps the first
        // complete set quiet. Going from 0 to 500 is silent, from 500 to 600 is announced, and 600
        // again is silent.
        if (old != 0 && old != v) FrameBroadcast(kUiCharPoints, intptr_t(i), 0);
    }
    return 1;
}

// Applies a difference to one kind. Only current changes here; shown follows in
// CharCliPointNotifyStep, which compares the two to find out what to announce.
int OnPointsChange(const void* record, void*) {
    CharCliContext* c = Ctx();
    const uint32_t kind = Words(record)[1];
    const int32_t delta = int32_t(Words(record)[2]);
    if (!c) return 1;
    // The kind is an index from the server and must be checked before it touches the array.
    if (kind > kMaxKind) {
        SvcLogDropped("CharPointsChange", kind, "point kind above 14");
        return 1;
    }
    // The sum is made on unsigned values, where an overflow wraps in a defined way; a signed
    // overflow would be undefined behaviour. A loss works the same: 100 plus 0xFFFFFFF6 (-10)
    // gives 90.
    c->points[kind].current = int32_t(uint32_t(c->points[kind].current) + uint32_t(delta));
    // Losses show no effect on the character, and without a controlled character there is no agent
    // to show one on. The points themselves have already changed by then.
    if (c->controlledBase && delta >= 0) {
        const uint32_t agent = c->controlledBase->agent;
        if (kind == 0) {
            const uint32_t v[1] = {uint32_t(delta)};
            SvcN().AgentViewQueueCharEffect(agent, 4, v, 1);
        } else {
            // 4 stands for no match. Kinds 1, 3, 5 and 11 map to 0, 1, 3 and 2 (not in rising
            // order for the last two), and all other kinds queue no effect.
            uint32_t faction = 4;
            if (kind == 1) faction = 0;
            else if (kind == 3) faction = 1;
            else if (kind == 5) faction = 3;
            else if (kind == 11) faction = 2;
            if (faction < 4) {
                // Effect 5 takes two values, the mapped index and the gain, while effect 4 for
                // kind 0 takes the gain alone.
                const uint32_t v[2] = {faction, uint32_t(delta)};
                SvcN().AgentViewQueueCharEffect(agent, 5, v, 2);
            }
        }
    }
    // The flag lets several changes share one deferred call: only the first queues the step, and
    // the step clears the flag when it runs. Without it every message would queue a call of its
    // own.
    if (!c->pointUpdatePending) {
        c->pointUpdatePending = 1;
        SvcN().AgentViewDeferCall(&CharCliPointNotifyStep);
    }
    return 1;
}

int OnCounter(const void* record, void*) {
    CharCliContext* c = Ctx();
    const uint32_t code = Words(record)[0];
    if (!c) return 1;
    // Rows 235 to 238 share this procedure, so the code picks the counter: 235 gives 0, 238 gives
    // 3. The broadcast codes must stay consecutive from kUiCharCounter1 in the same order.
    const uint32_t i = code - 235;
    c->counters[i] = Words(record)[1];
    FrameBroadcast(kUiCharCounter1 + i, 0, 0);
    return 1;
}

int OnVisibility(const void* record, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    const uint32_t set = Words(record)[1], mask = Words(record)[2];
    // Bits in the mask are cleared first and the set bits are then added; bits outside both keep
    // their state. With 0110 before, mask 0011 and set 0001, the result is 0101.
    c->visibility = set | (c->visibility & ~mask);
    // Listeners get the mask of the message and the complete new state, not the set bits. The
    // array is local, so its address is good only during the broadcast.
    const uint32_t note[2] = {mask, c->visibility};
    FrameBroadcast(kUiCharVisibility, reinterpret_cast<intptr_t>(note), 0);
    return 1;
}

// ---- Titles -------------------------------------------------------------------------------------

int OnTitleTrack(const void* record, void*) {
    CharCliContext* c = Ctx();
    const uint32_t* w = Words(record);
    const uint32_t track = w[1];
    if (!c) return 1;
    // The id decides how far the table grows, so the cap has to be tested before the resize;
    // otherwise one large id would allocate a huge table.
    if (track >= kCharCliMaxTitleTracks) {
        SvcLogDropped("CharTitleTrack", track, "track id beyond the title track table's cap");
        return 1;
    }
    // Grows to the highest id seen. Receiving track 5 first leaves 0 to 4 as default entries with
    // empty names, which OnTitleTrackValue recognises and skips.
    if (c->titleTracks.size() <= track) c->titleTracks.resize(size_t(track) + 1);
    CharCliTitleTrack& t = c->titleTracks[track];
    // Replaces all values of the track, including the one OnTitleTrackValue may have updated,
    // starting behind the track id at word 2.
    std::memcpy(t.t, w + 2, sizeof t.t);
    wchar_t n1[8], n2[8];
    Text(record, 40, n1);
    // The second name lies 16 bytes behind the first, the size of an S(8) field.
    Text(record, 56, n2);
    t.name1 = n1;
    t.name2 = n2;
    FrameBroadcast(kUiCharTitleTrack, intptr_t(track), 0);
    return 1;
}

int OnTitleTrackValue(const void* record, void*) {
    CharCliContext* c = Ctx();
    const uint32_t track = Words(record)[1];
    // A value for a track that has not been described yet is dropped without a log entry. The
    // empty second name marks such a track, whether it lies beyond the table or is a gap left by
    // the resize.
    if (!c || track >= c->titleTracks.size() || c->titleTracks[track].name2.empty()) return 1;
    // Only the second of the track's values changes; names and the other values stay as 247 set
    // them.
    c->titleTracks[track].t[1] = Words(record)[2];
    FrameBroadcast(kUiCharTitleTrack, intptr_t(track), 0);
    return 1;
}

int OnTitleName(const void* record, void*) {
    CharCliContext* c = Ctx();
    const uint32_t* w = Words(record);
    const uint32_t title = w[1];
    if (!c) return 1;
    if (title >= kCharCliMaxTitleNames) {
        SvcLogDropped("CharTitleName", title, "title id beyond the title name table's cap");
        return 1;
    }
    // As with the tracks, an id beyond the end grows the table and leaves default entries for the
    // ids skipped. An id seen before is overwritten, and no broadcast is sent for names.
    if (c->titleNames.size() <= title) c->titleNames.resize(size_t(title) + 1);
    wchar_t name[8];
    Text(record, 16, name);
    c->titleNames[title] = CharCliTitleName{w[2], w[3], name};
    return 1;
}

int OnEffectPair(const void* record, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    c->effectPair[0] = Words(record)[1];
    c->effectPair[1] = Words(record)[2];
    // Passes the address of the context's own pair, so a listener reads the stored values and not
    // a copy.
    FrameBroadcast(kUiCharEffectPair, reinterpret_cast<intptr_t>(c->effectPair), 0);
    return 1;
}

// ---- Named values -------------------------------------------------------------------------------

void SetName(CharCliNamedValues* r, const void* record) {
    wchar_t name[32];
    Text(record, 4, name);
    r->name = name;
    // Must follow every assignment of the name: the string may move its characters to other
    // memory, and the old pointer would then point to freed storage.
    r->text = r->name.c_str();
}

int OnNamedCreate(const void* record, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    // There is one record per context. A second create is logged and ignored, since replacing the
    // pointer would lose the record it owns together with pointers handed out by earlier
    // broadcasts.
    if (c->namedValues) {
        SvcLogDropped("CharNamedValues", 49, "named value record exists already");
        return 1;
    }
    auto* r = new CharCliNamedValues{};
    SetName(r, record);
    // The values start behind the code word and the 16 words of the S(32) name.
    std::memcpy(r->values, Words(record) + 1 + 16, sizeof r->values);
    // The context holds the record from here on. It is stored before the broadcast so that a
    // listener asking the context already finds it.
    c->namedValues = r;
    FrameBroadcast(kUiCharNamedCreated, reinterpret_cast<intptr_t>(r), 0);
    return 1;
}

int OnNamedName(const void* record, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    if (!c->namedValues) {
        SvcLogDropped("CharNamedValues", 50, "no named value record");
        return 1;
    }
    SetName(c->namedValues, record);
    FrameBroadcast(kUiCharNamedName, reinterpret_cast<intptr_t>(c->namedValues), 0);
    return 1;
}

int OnNamedValues(const void* record, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    if (!c->namedValues) {
        SvcLogDropped("CharNamedValues", 51, "no named value record");
        return 1;
    }
    // Row 51 has no name, so its values start at word 1, unlike in 49; the stored name stays as it
    // was.
    std::memcpy(c->namedValues->values, Words(record) + 1, sizeof c->namedValues->values);
    FrameBroadcast(kUiCharNamedValues, reinterpret_cast<intptr_t>(c->namedValues), 0);
    return 1;
}

// ---- Feats, notices, scores ---------------------------------------------------------------------

int OnFeat(const void* record, void*) {
    const uint32_t a = Words(record)[1], kind = Words(record)[2], b = Words(record)[3];
    if (kind == 0) {
        // The flags are split from b but not brought to 0 or 1: the third word is 0 or 2, so
        // listeners must test it for nonzero. For b = 3 the note is {a, 1, 2}.
        const uint32_t note[3] = {a, b & 1, b & 2};
        FrameBroadcast(kUiCharFeat0, reinterpret_cast<intptr_t>(note), 0);
    } else if (kind == 1) {
        const uint32_t note[1] = {a};
        FrameBroadcast(kUiCharFeat1, reinterpret_cast<intptr_t>(note), 0);
    } else if (kind == 2) {
        const uint32_t note[2] = {a, b};
        FrameBroadcast(kUiCharFeat2, reinterpret_cast<intptr_t>(note), 0);
    } else if (kind <= 5) {
        // Needs the three broadcast codes from kUiCharFeat3 on to be consecutive: kind 5 gives
        // kUiCharFeat3 + 2.
        FrameBroadcast(kUiCharFeat3 + (kind - 3), 0, 0);
    }
    return 1;
}

int OnOwnReady(const void*, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    // The lists and the position are reset before the broadcast, so listeners that read the
    // context in response see the empty state and not the previous contents.
    c->notices.clear();
    c->objectives.clear();
    c->controlledPosition = SvcNoPosition();
    FrameBroadcast(kUiAgentInitReporting, 0, 0);
    return 1;
}

int OnNotice(const void* record, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    if (c->notices.size() >= kMaxNotices) {
        SvcLogDropped("CharNotice", uint32_t(c->notices.size()), "notice list full");
        return 1;
    }
    wchar_t text[128];
    Text(record, 4, text);
    // The number follows the text: one word for the code and 64 words for the 128 characters put
    // it at word 65.
    const uint32_t value = Words(record)[1 + 64];
    c->notices.push_back(CharCliNotice{value, text});
    struct {
        const wchar_t* text;
        uint32_t value;
    } note{c->notices.back().text.c_str(), value};
    FrameBroadcast(kUiCharNoticeAdded, reinterpret_cast<intptr_t>(&note), 0);
    return 1;
}

int OnNoticesEmpty(const void*, void*) {
    CharCliContext* c = Ctx();
    // The broadcast goes out even without a context, since it carries no data from it.
    if (c) c->notices.clear();
    FrameBroadcast(kUiCharNoticesEmptied, 0, 0);
    return 1;
}

int OnScoreValues(const void* record, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    // The count comes from the message and is held to the 64 values the record has room for, so
    // the read stays inside the list.
    const uint32_t count = std::min<uint32_t>(Words(record)[1], 64);
    // Appends and does not replace: a long list can arrive in several 192 messages, and the values
    // stay until the next 194 or 195 clears them.
    SvcAppendCapped(c->scoreValues, Words(record) + 2, count, kMaxScoreValues, "CharScoreValues", count);
    return 1;
}

int OnScoreTable(const void* record, void*) {
    CharCliContext* c = Ctx();
    if (!c) return 1;
    // The score table that takes the values comes with its own unit (handler table), which
    // broadcasts when the table changed.
    const uint32_t code = Words(record)[0];
    // With a handler present it alone decides about broadcasts; the two branches below serve only
    // when neither table has an entry for the code.
    if (s_handlers[code] || s_tableHandlers[code]) {
        Dispatch(code, record);
    } else if (Words(record)[0] == 194) {
        FrameBroadcast(kUiCharScores158, 0, 0);
    } else {
        // Row 195 sends the context's current score table value, which this procedure has not
        // changed.
        const uint32_t note[1] = {c->scoreTables.value};
        FrameBroadcast(kUiCharScores159, reinterpret_cast<intptr_t>(note), 0);
    }
    // Cleared only after the handler or broadcast, because these read the collected values.
    // Clearing also when no handler took them keeps them from mixing with the next table's values.
    c->scoreValues.clear();
    return 1;
}

int OnScoreText(const void* record, void*) {
    const uint32_t* w = Words(record);
    wchar_t t1[128], t2[128];
    Text(record, 16, t1);
    // The second text follows the first directly, 256 bytes for its 128 characters.
    Text(record, 16 + 256, t2);
    struct {
        uint32_t a;
        const wchar_t* t1;
        uint32_t b;
        const wchar_t* t2;
        uint32_t c;
    } note{w[1], t1, w[2], t2, w[3]};
    // The struct mixes numbers and text pointers in a fixed order that listeners rely on: w[1],
    // first text, w[2], second text, w[3]. It and both buffers end with this procedure.
    FrameBroadcast(kUiCharScoreText, reinterpret_cast<intptr_t>(&note), 0);
    return 1;
}

// ---- Preferences and files ----------------------------------------------------------------------

// The preferences hide the character placement without saving it, then read the blob.
int OnPrefs(const void* record, void*) {
    const uint32_t count = std::min<uint32_t>(Words(record)[1], 256);
    // The count word sits at word 1 and the bytes start at word 2; the count is cut to the 256
    // bytes the format reserves.
    PrLoadCharacterBlob(count, Words(record) + 2);
    return 1;
}

int OnRequestFile(const void* record, void*) {
    CharCliContext* c = Ctx();
    const uint32_t id = Words(record)[1];
    if (!c) return 1;
    // The list is kept sorted and free of duplicates, so a binary search finds either the id or
    // the place where it belongs.
    auto it = std::lower_bound(c->requestedFiles.begin(), c->requestedFiles.end(), id);
    // Each id is requested once as long as it stays in the list; a repeated message ends here.
    if (it != c->requestedFiles.end() && *it == id) return 1;
    if (c->requestedFiles.size() >= kMaxRequestedFiles) {
        SvcLogDropped("CharRequestFile", id, "requested file list full");
        return 1;
    }
    // Inserted at the position found by the search, which keeps the order that the next
    // lower_bound depends on. Appending at the end would make later searches miss ids.
    c->requestedFiles.insert(it, id);
    SvcN().DnRequestFiles(1, &id, kRequestFlags);
    return 1;
}

// ---- Plain notifications ------------------------------------------------------------------------

int On69(const void* record, void*) {
    const uint32_t note[2] = {Words(record)[1], Words(record)[2]};
    FrameBroadcast(kUiCineEffect70, reinterpret_cast<intptr_t>(note), 0);
    return 1;
}

int On70(const void* record, void*) {
    const uint32_t note[3] = {Words(record)[1], Words(record)[2], Words(record)[3]};
    FrameBroadcast(kUiCharTriple72, reinterpret_cast<intptr_t>(note), 0);
    return 1;
}

int On71(const void* record, void*) {
    const uint32_t* w = Words(record);
    // The message fills five words; the sixth goes out as 0 so that the note has the full size.
    const uint32_t note[6] = {w[1], w[2], w[3], w[4], w[5], 0};
    FrameBroadcast(kUiCharPlace73, reinterpret_cast<intptr_t>(note), 0);
    return 1;
}

int On107(const void* record, void*) {
    const uint32_t a = Words(record)[1];
    struct {
        uint32_t b;
        float scaled;
        // Sends the raw number along with its scaled form: 5 becomes 1.0 and 2 becomes 0.4.
        uint32_t a;
    } note{Words(record)[2], float(a) * 0.2f, a};
    FrameBroadcast(kUiCharPair34, reinterpret_cast<intptr_t>(&note), 0);
    return 1;
}

int On108(const void* record, void*) {
    const uint32_t* w = Words(record);
    // The last two words change places: the entry takes w[3] before w[2].
    const CharCliValueEntry entry{4, w[1], w[3], w[2]};
    // The count is 0 when all three words are 0, which tells listeners the list is empty. The
    // entry pointer is set even then, so they must go by the count and not by the pointer.
    const CharCliValueList list{0, (w[1] | w[2] | w[3]) ? 1u : 0u, &entry};
    FrameBroadcast(kUiCharValueList, reinterpret_cast<intptr_t>(&list), 0);
    return 1;
}

int On122(const void* record, void*) {
    const uint32_t* w = Words(record);
    if (w[1] & kTimedTextBadFlag) {
        SvcLogDropped("CharTimedText", w[1], "flags with bit 28 set");
        return 1;
    }
    wchar_t text[8];
    Text(record, 8, text);
    // The index adds the 4 words of the S(8) text between the flags and the numbers, so the
    // seconds are at word 6.
    const uint32_t seconds = w[2 + 4], b = w[3 + 4], c = w[4 + 4];
    struct {
        uint32_t flags;
        const wchar_t* text;
        uint32_t b;
        uint32_t ms;
        // The duration is changed to milliseconds with half a second added: 3 seconds give 3500.
        uint32_t c;
    } note{w[1], text, b, seconds * 1000 + 500, c};
    FrameBroadcast(kUiCharTimedText, reinterpret_cast<intptr_t>(&note), 0);
    return 1;
}

int On123(const void* record, void*) {
    const uint32_t note[1] = {Words(record)[1]};
    FrameBroadcast(kUiCharValueDF, reinterpret_cast<intptr_t>(note), 0);
    return 1;
}

int On126(const void* record, void*) {
    const uint32_t* w = Words(record);
    wchar_t text[128];
    Text(record, 8, text);
    // The two numbers lie behind the 64 words of text, at words 66 and 67.
    const GadgetCliText note{w[1], text, w[2 + 64], w[3 + 64]};
    GadgetCliShowText(&note);
    return 1;
}

// ---- Professions --------------------------------------------------------------------------------

int On183(const void* record, void*) {
    OnProfessionSecondaryBits(Words(record)[1], Words(record)[2]);
    return 1;
}

int On184(const void* record, void*) {
    const uint32_t* w = Words(record);
    // Both professions are checked together, so a message with one bad value changes neither. 0
    // passes.
    if (w[2] > kProfessionMax || w[3] > kProfessionMax) {
        SvcLogDropped("CharProfessionSet", w[1], "profession above 10");
        return 1;
    }
    // Runs before the dispatch, so that a handler registered for 184 already works with the new
    // professions.
    CharCliProfessionSet(w[1], w[2], w[3], w[4]);
    Dispatch(184, record); // the attribute table's part
    return 1;
}

// Used instead of Later where the handler expects an argument struct. These structs are locals of
// the caller, so a handler must copy what it wants to keep.
void Hand(uint32_t code, const void* args) { Dispatch(code, args); }

// 87: the at most 8 values are handed on in a block of 8.
int On87(const void* record, void*) {
    const uint32_t* w = Words(record);
    CharCliNpcValuesArgs a{};
    a.code = w[0];
    a.index = w[1];
    a.count = std::min<uint32_t>(w[2], 8);
    // Entries beyond the count stay 0 from the initialisation of the struct, so a handler may read
    // all 8 without meeting leftovers.
    std::memcpy(a.values, w + 3, 4 * a.count);
    Hand(87, &a);
    return 1;
}

int On59(const void* record, void*) {
    const uint32_t* w = Words(record);
    // The list holds three runs of equal length one after another, so the run length is a third of
    // the count, rounded down. A count of 12 gives 4 and runs at words 3, 7 and 11; with 13 the
    // last value is ignored.
    const uint32_t n = std::min<uint32_t>(w[2], 48) / 3;
    const CharCliRunsArgs a{w[0], w[1], n, {w + 3, w + 3 + n, w + 3 + 2 * n}};
    Hand(59, &a);
    return 1;
}

int On86(const void* record, void*) {
    const uint32_t* w = Words(record);
    wchar_t name[8];
    Text(record, 36, name);
    // The record has seven values here but the argument block eight: a 0 is put in before the last
    // one, so w[8] ends up at index 7.
    const CharCliNpcArgs a{w[0], w[1], {w[2], w[3], w[4], w[5], w[6], w[7], 0, w[8]}, name};
    Hand(86, &a);
    return 1;
}

int On89(const void* record, void*) {
    const uint32_t* w = Words(record);
    wchar_t name[32];
    // The name follows seven words, the code and six fields, hence byte 28.
    Text(record, 28, name);
    const uint32_t appearance = w[3];
    const CharCliPlayerArgs a{w[0], w[1], w[2],
                              CharCliPlayerData{0, 0, 0, appearance, w[5], CharCliUnpackAppearanceField(3, appearance),
                                                w[4], 0},
                              name};
    Hand(89, &a);
    return 1;
}

int OnHero(const void* record, void*) {
    const uint32_t* w = Words(record);
    CharCliHeroArgs a{};
    a.code = w[0];
    std::memcpy(a.fields, w + 1, sizeof a.fields);
    // Declared outside the branch because a.name points to it and it must still exist when Hand
    // runs. For 115 the name stays null from the initialisation.
    wchar_t name[32];
    // Only 116 carries the look values and the name. Reading them for 115 would go past the end of
    // that shorter record.
    if (a.code == 116) {
        std::memcpy(a.look, w + 9, sizeof a.look);
        Text(record, 80, name);
        a.name = name;
    }
    Hand(a.code, &a);
    return 1;
}

int On120(const void* record, void*) {
    const uint32_t* w = Words(record);
    CharCliOffer offers[32] = {};
    const uint32_t count = std::min<uint32_t>(w[2], 32);
    for (uint32_t i = 0; i < count; ++i) {
        // Stride of five words per group: the first starts at word 3, the second at word 8.
        const uint32_t* g = w + 3 + 5 * i; // {u16 a, u8 b, u32 c, u32 d, u8 e}
        uint32_t* o = offers[i].words;
        // Spreads the five received words over the larger offer block; the words not set here
        // remain 0 from the initialisation of the array.
        o[0] = g[0];
        o[2] = 20;
        o[3] = g[1];
        o[5] = g[2];
        o[6] = g[3];
        // The U8 serves as a yes or no: every nonzero value becomes 2.
        o[8] = g[4] ? 2u : 0u;
    }
    // Passes the limited count, so the handler must not take the group count from elsewhere; only
    // that many offers are filled.
    const CharCliOffersArgs a{w[0], w[1], count, offers};
    Hand(120, &a);
    return 1;
}

int On146(const void* record, void*) {
    const uint32_t* w = Words(record);
    CharCliPointsArgs a{};
    a.code = w[0];
    a.a = w[1];
    a.b = w[2];
    a.count = std::min<uint32_t>(w[3], 16);
    // Every point arrives packed in one word and is unpacked here, so handlers get signed
    // coordinates.
    for (uint32_t i = 0; i < a.count; ++i) a.points[i] = CharCliUnpackPoint(w[4 + i]);
    Hand(146, &a);
    return 1;
}

int On147(const void* record, void*) {
    const uint32_t* w = Words(record);
    const CharCliPointValueArgs a{w[0], CharCliUnpackPoint(w[1]), w[2]};
    Hand(147, &a);
    return 1;
}

int On149(const void* record, void*) {
    const uint32_t* w = Words(record);
    CharCliSetsArgs a{};
    a.code = w[0];
    for (uint32_t i = 0; i < 5; ++i) {
        // Each list takes 33 words, one for the count and 32 for the values, even when it is
        // short: the lists start at words 1, 34, 67, 100 and 133.
        const uint32_t* block = w + 1 + 33 * i;
        // Sizes are given to the handler in bytes, not elements: 3 values make 12. The limit of 32
        // keeps a block from reaching into the next one.
        a.bytes[i] = std::min<uint32_t>(block[0], 32) * 4;
        // The pointers lead into the message record itself, without a copy, so they hold only as
        // long as that record does.
        a.words[i] = block + 1;
    }
    Hand(149, &a);
    return 1;
}

int On200(const void* record, void*) {
    const uint32_t* w = Words(record);
    CharCliValuesArgs a{};
    a.code = w[0];
    a.kind = w[1];
    a.value = w[2];
    a.count = std::min<uint32_t>(w[3], 16);
    // The values begin behind the count at word 3; unused places in the block stay 0.
    std::memcpy(a.values, w + 4, 4 * a.count);
    Hand(200, &a);
    return 1;
}

// Counts array elements, not only words. It needs the array itself: given a pointer it would
// compile and return a wrong number.
#define WORDS(a) uint32_t(sizeof(a) / sizeof((a)[0]))
// Builds a row from the code alone, so the format, its length and the code cannot be mixed up. The
// message code as such is the first word of the format, which must therefore match the number in
// the array's name.
#define IN(code, handler) {kIn##code, WORDS(kIn##code), &handler}
#define OUT(code) {kOut##code, WORDS(kOut##code)}
const MsgInDef kInRows[] = {
    IN(49, OnNamedCreate),
    IN(50, OnNamedName),
    IN(51, OnNamedValues),
    IN(52, Later),
    IN(53, Later),
    IN(54, Later),
    IN(55, Later),
    IN(56, Later),
    IN(57, Later),
    IN(58, Later),
    IN(59, On59),
    IN(60, Later),
    IN(61, Later),
    IN(62, Later),
    IN(63, Later),
    IN(64, Later),
    IN(65, Later),
    IN(66, Later),
    IN(67, Later),
    IN(68, Later),
    IN(69, On69),
    IN(70, On70),
    IN(71, On71),
    IN(72, Later),
    IN(73, Later),
    IN(74, Later),
    IN(75, Later),
    IN(76, Later),
    IN(77, Later),
    IN(78, Later),
    IN(80, Later),
    IN(81, Later),
    IN(82, Later),
    IN(83, Later),
    IN(84, Later),
    IN(86, On86),
    IN(87, On87),
    IN(88, Later),
    IN(89, On89),
    IN(90, Later),
    IN(91, Later),
    IN(92, Later),
    IN(93, Later),
    IN(94, Later),
    IN(95, Later),
    IN(96, Later),
    IN(97, Later),
    IN(98, Later),
    IN(99, Later),
    IN(100, Later),
    IN(101, Later),
    IN(102, Later),
    IN(103, Later),
    IN(104, Later),
    IN(105, Later),
    IN(106, OnRequestFile),
    IN(107, On107),
    IN(108, On108),
    IN(109, Later),
    IN(110, Later),
    IN(111, Later),
    IN(112, Later),
    IN(113, Later),
    IN(114, Later),
    IN(115, OnHero),
    IN(116, OnHero),
    IN(117, Later),
    IN(118, Later),
    IN(119, Later),
    IN(120, On120),
    IN(121, Later),
    IN(122, On122),
    IN(123, On123),
    IN(124, Later),
    IN(125, Later),
    IN(126, On126),
    IN(128, Later),
    IN(129, Later),
    IN(130, Later),
    IN(131, OnFeat),
    IN(132, Later),
    IN(133, Later),
    IN(134, Later),
    IN(135, Later),
    IN(136, Later),
    IN(137, Later),
    IN(138, Later),
    IN(139, Later),
    IN(140, Later),
    IN(141, Later),
    IN(143, Later),
    IN(144, Later),
    IN(145, Later),
    IN(146, On146),
    IN(147, On147),
    IN(148, Later),
    IN(149, On149),
    IN(150, Later),
    IN(151, Later),
    IN(152, Later),
    IN(153, Later),
    IN(154, Later),
    IN(155, Later),
    IN(156, Later),
    IN(157, Later),
    IN(158, Later),
    IN(159, Later),
    IN(160, Later),
    IN(161, Later),
    IN(162, Later),
    IN(163, Later),
    IN(164, Later),
    IN(165, Later),
    IN(166, Later),
    IN(167, Later),
    IN(168, Later),
    IN(169, Later),
    IN(170, Later),
    IN(171, Later),
    IN(172, OnOwnReady),
    IN(173, Later),
    IN(174, Later),
    IN(175, Later),
    IN(176, Later),
    IN(177, Later),
    IN(178, Later),
    IN(179, Later),
    IN(180, Later),
    IN(181, Later),
    IN(182, OnPrefs),
    IN(183, On183),
    IN(184, On184),
    IN(186, OnNotice),
    IN(187, OnNoticesEmpty),
    IN(188, Later),
    IN(189, Later),
    IN(190, Later),
    IN(191, Later),
    IN(192, OnScoreValues),
    IN(193, OnScoreText),
    IN(194, OnScoreTable),
    IN(195, OnScoreTable),
    IN(196, Later),
    IN(197, Later),
    IN(198, Later),
    IN(199, Later),
    IN(200, On200),
    IN(201, Later),
    IN(202, Later),
    IN(203, Later),
    IN(204, Later),
    IN(205, Later),
    IN(206, Later),
    IN(207, Later),
    IN(208, Later),
    IN(209, Later),
    IN(210, Later),
    IN(211, Later),
    IN(212, Later),
    IN(213, Later),
    IN(214, Later),
    IN(215, Later),
    IN(216, Later),
    IN(217, Later),
    IN(218, Later),
    IN(219, Later),
    IN(220, Later),
    IN(221, Later),
    IN(222, Later),
    IN(223, Later),
    IN(224, Later),
    IN(225, Later),
    IN(226, Later),
    IN(227, Later),
    IN(228, Later),
    IN(229, Later),
    IN(230, Later),
    IN(231, Later),
    IN(232, Later),
    IN(233, Later),
    IN(234, OnPointsAll),
    IN(235, OnCounter),
    IN(236, OnCounter),
    IN(237, OnCounter),
    IN(238, OnCounter),
    IN(239, OnPointsChange),
    IN(240, OnVisibility),
    IN(241, Later),
    IN(242, Later),
    IN(243, Later),
    IN(244, OnTitleName),
    IN(245, Later),
    IN(246, OnTitleTrackValue),
    IN(247, OnTitleTrack),
    IN(248, Later),
    IN(249, Later),
    IN(250, Later),
    IN(251, Later),
    IN(252, Later),
    IN(253, OnEffectPair),
    IN(254, Later)
};
// Catches a row lost or added by accident. Codes 49 to 254 are 206 numbers, and 79, 85, 127, 142
// and 185 have no row, which leaves 201. Change the number together with the table.
static_assert(WORDS(kInRows) == 201, "the character service's incoming table");

const MsgOutDef kOutRows[] = {
    OUT(14),
    OUT(15),
    OUT(16),
    OUT(18),
    OUT(19),
    OUT(20),
    OUT(22),
    OUT(23),
    OUT(24),
    OUT(25),
    OUT(27),
    OUT(28),
    OUT(30),
    OUT(31),
    OUT(32),
    OUT(33),
    OUT(35),
    OUT(36),
    OUT(37),
    OUT(38),
    OUT(39),
    OUT(40),
    OUT(42),
    OUT(43),
    OUT(44),
    OUT(45),
    OUT(46),
    OUT(47),
    OUT(48),
    OUT(49),
    OUT(50),
    OUT(52),
    OUT(53),
    OUT(54),
    OUT(55),
    OUT(56),
    OUT(57),
    OUT(58),
    OUT(59),
    OUT(60),
    OUT(61),
    OUT(62),
    OUT(63),
    OUT(64),
    OUT(65),
    OUT(66),
    OUT(67),
    OUT(68),
    OUT(69),
    OUT(70),
    OUT(71),
    OUT(72),
    OUT(73),
    OUT(74),
    OUT(75),
    OUT(76),
    OUT(77),
    OUT(78),
    OUT(79),
    OUT(80),
    OUT(81),
    OUT(82),
    OUT(83),
    OUT(84),
    OUT(85),
    OUT(86),
    OUT(87),
    OUT(88),
    OUT(89),
    OUT(90),
    OUT(91),
    OUT(92),
    OUT(93),
    OUT(94),
    OUT(95),
    OUT(96),
    OUT(97),
    OUT(98),
    OUT(99),
    OUT(100),
    OUT(101),
    OUT(102),
    OUT(103),
    OUT(104),
    OUT(199)
};
// Codes 14 to 104 are 91 numbers; 17, 21, 26, 29, 34, 41 and 51 have no row, which leaves 84, and
// 199 makes 85.
static_assert(WORDS(kOutRows) == 85, "the character service's outgoing table");

} // namespace

// The deferred half of OnPointsChange: announces once each kind whose current value differs from
// the shown one, however many messages changed it in between.
void CharCliPointNotifyStep() {
    CharCliContext* c = Ctx();
    if (!c) return;
    // Cleared before any broadcast, so a point change that happens while listeners run can queue a
    // new step. Cleared at the end, it would lose that request.
    c->pointUpdatePending = 0;
    uint32_t changed[kCharCliPointKinds];
    uint32_t n = 0;
    for (uint32_t i = 0; i < kCharCliPointKinds; ++i) {
        // Compares end states only: a gain of 5 and a loss of 5 before the step cancel out and
        // nothing is announced.
        if (c->points[i].current == c->points[i].shown) continue;
        c->points[i].shown = c->points[i].current;
        changed[n++] = i;
    }
    // Broadcasts start only after all shown values are up to date, so a listener for one kind that
    // also reads another finds the new value there too.
    for (uint32_t k = 0; k < n; ++k) {
        FrameBroadcast(kUiCharPoints, intptr_t(changed[k]), 0);
        if (changed[k] != kLevelKind) continue;
        const int32_t level = c->points[kLevelKind].shown;
        // Levels up to 10 give 5, 11 to 15 give 10, and 16 and above give 15.
        const uint32_t band = level >= 16 ? 15 : level < 11 ? 5 : 10;
        // Reached only when the level changed through OnPointsChange; a full set by OnPointsAll
        // leaves nothing for this step and so writes no chat line. The parameters are pairs of tag
        // and value, closed by the end tag.
        CommCliShowMessage(kLevelNoticeChannel, TextEncodeParams(kLevelNoticeText, uint32_t(kTextParamNum1),
                                                                 uint32_t(level), uint32_t(kTextParamNum1 + 1), band,
                                                                 uint32_t(kTextParamEnd)));
    }
}

// Splits a word into two signed 16-bit coordinates. The low half needs the cast to int16_t to get
// its sign, the high half gets it from the arithmetic right shift: 0xFFFE0003 gives 3 and -2.
CharCliPoint CharCliUnpackPoint(uint32_t v) {
    return CharCliPoint{int32_t(int16_t(uint16_t(v & 0xFFFF))), int32_t(v) >> 16};
}

// Takes priority over the table handler of the same code. Setting null removes it and lets the
// table handler run again; a code of 255 or more is ignored.
void CharCliSetHandler(uint32_t code, CharCliHandler handler) {
    if (code < 255) s_handlers[code] = handler;
}

// Fills the second table, which Dispatch asks only if no installed handler exists for the code.
// One handler per code: a later call replaces the earlier entry.
void CharCliSetTableHandler(uint32_t code, CharCliHandler handler) {
    if (code < 255) s_tableHandlers[code] = handler;
}

namespace {
// The coded name for texts that name a player: the display name (the own name is plain text,
// which a coded argument cannot carry), null when the player has none.
const wchar_t* ResolvePlayerName(uint32_t player) {
    // The player number is checked against the table, so unknown players give null just like those
    // without a display name. The pointer returned belongs to the context's string and ends when
    // that name changes or the context goes, so callers should not store it.
    const CharCliContext* c = CharCliCtx();
    if (!c || player >= c->players.size() || c->players[player].displayName.empty()) return nullptr;
    return c->players[player].displayName.c_str();
}
} // namespace

// Ties creation and destruction of the context to its property slot, and sets two links through
// which other services reach this one without including it.
void CharCliRegisterSlot() {
    PropSetCreateProc(PropSlotCharacter, &CharCliContextCreate);
    PropSetDestroyProc(PropSlotCharacter, &CharCliContextDestroy);
    SvcLinks& links = SvcLinksGet();
    links.characterReset = &CharCliReset;
    links.resolvePlayerName = &ResolvePlayerName;
}

// Hands over both tables with their row counts; the rows and formats are static, so they outlive
// the registration.
void CharCliRegisterMessages() {
    SvcRegisterUnit({PropSlotCharacter, nullptr, nullptr, kOutRows, WORDS(kOutRows),
                     kInRows, WORDS(kInRows)});
}

namespace {
// Its constructor registers the unit during static initialisation. It stands behind the row tables
// because objects in one source file are initialised in order of definition. The order between
// source files is not fixed, so the registration functions called here must work before other
// static objects exist.
struct CharCliUnit {
    CharCliUnit() {
        CharCliRegisterSlot();
        CharCliRegisterMessages();
    }
} s_charUnit;
} // namespace
