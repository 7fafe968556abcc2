// MsCliMsg: the mission service's message unit: the game-protocol formats of what it sends
// (142-157) and accepts (371-435), the handlers, and the registration of slot 17.
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Client/Svc/Mission/MsCliFeat.h"
#include "Client/Svc/Mission/MsCliMan.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/Mission/MsnTeam.h"

#include "Base/rtl/File.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcGame.h"

#include <cstring>

namespace {

// Field words of the formats.
constexpr uint32_t U8 = kMsgU8;
constexpr uint32_t U16 = kMsgU16;
constexpr uint32_t U32 = kMsgU32;
constexpr uint32_t W32x2 = MsgFieldWord(kMsgFieldTwoWords, 0, 1);
constexpr uint32_t PlayerWord = MsgFieldWord(kMsgFieldU32, 0, 5); // one word taken whole
constexpr uint32_t Data = kMsgListBlock;
constexpr uint32_t S(uint32_t n) { return MsgString(n); }
constexpr uint32_t B(uint32_t n) { return MsgBytes(n); }
// A List count is followed by Data in each format here that uses one: the count word says how many
// bytes of the block are filled.
constexpr uint32_t List(uint32_t n) { return MsgListCount(n, 0); }
// Rep(n) puts a count word in the record and then up to n groups of the fields after it, as the
// 417 handler reads them.
constexpr uint32_t Rep(uint32_t n) { return MsgRepeat(n); }

#define WORDS(a) uint32_t(sizeof(a) / sizeof((a)[0]))

// ---- Outgoing --------------------------------------------------------------------------------
const uint32_t kOut142[] = {142};
const uint32_t kOut143[] = {143};
const uint32_t kOut144[] = {144};
const uint32_t kOut145[] = {145, S(20), B(8)};
const uint32_t kOut146[] = {146};
const uint32_t kOut147[] = {147, U16, U8};
const uint32_t kOut148[] = {148, U32};
const uint32_t kOut150[] = {150};
const uint32_t kOut151[] = {151, B(16)};
const uint32_t kOut152[] = {152, U8, U8};
// 112 is kMsCliManifestBitmapBytes; AskNext in MsCliMan.cpp builds the record by hand as code,
// count and block, so the two have to change together.
const uint32_t kOut153[] = {153, List(112), Data};
const uint32_t kOut154[] = {154, U16};
const uint32_t kOut155[] = {155, U8};
const uint32_t kOut156[] = {156, U8};
const uint32_t kOut157[] = {157, U32, U16, U8};

#define OUT(code) {kOut##code, WORDS(kOut##code)}
// Each row pairs a format with its length in words, so a field added to a format needs no change
// here.
const MsgOutDef kOutRows[] = {OUT(142), OUT(143), OUT(144), OUT(145), OUT(146), OUT(147), OUT(148), OUT(150),
                              OUT(151), OUT(152), OUT(153), OUT(154), OUT(155), OUT(156), OUT(157)};
// Codes 142 to 157 without 149 make 15 rows, so a row dropped or added by accident stops the
// build.
static_assert(WORDS(kOutRows) == 15);

// ---- Incoming --------------------------------------------------------------------------------
#define TOURN_SLOT U32, U8, U32, U32, U32, U32, U32, U32, U8, U8, U8, U8, U8, U16, U16, U16, U16, U16, U32, U8, U8, U32, U8
// In the record a handler gets, U8, U16 and U32 fields each fill a whole 32-bit word, S(n) fills n
// two-byte units and B(n) fills n bytes. That is why OnContentMasks finds the four bytes of 385 in
// r[1] to r[4], and why struct In394 keeps its U16 in a uint32_t.
const uint32_t kIn371[] = {371, U8};
const uint32_t kIn372[] = {372};
const uint32_t kIn373[] = {373};
// 374 and 377 take their fields from one macro, so the two records share a layout and a change to
// it reaches both handlers.
const uint32_t kIn374[] = {374, TOURN_SLOT};
const uint32_t kIn375[] = {375, U32};
const uint32_t kIn376[] = {376, U32};
const uint32_t kIn377[] = {377, TOURN_SLOT};
const uint32_t kIn378[] = {378, U32, U16, U8, S(64)};
const uint32_t kIn379[] = {379, U32, U16};
const uint32_t kIn380[] = {380, U32, U16, U8, S(64)};
const uint32_t kIn381[] = {381, U16, S(64), S(6), U16, U8, U8, U8, U8, U16, U16, U8, U8, U8, U8, U16, U16, U32, U32, U32, U8};
const uint32_t kIn382[] = {382, U32, U16, U8};
const uint32_t kIn383[] = {383, U8};
const uint32_t kIn384[] = {384};
const uint32_t kIn385[] = {385, U8, U8, U8, U8};
const uint32_t kIn386[] = {386, S(20)};
const uint32_t kIn388[] = {388};
const uint32_t kIn389[] = {389, U32};
const uint32_t kIn390[] = {390, S(122), U8, U32, U32};
const uint32_t kIn391[] = {391, U32};
const uint32_t kIn392[] = {392, S(122), U8};
const uint32_t kIn393[] = {393, U32};
const uint32_t kIn394[] = {394, B(16), S(20), U16, List(1024), Data};
const uint32_t kIn395[] = {395};
const uint32_t kIn396[] = {396};
const uint32_t kIn397[] = {397, U32};
const uint32_t kIn398[] = {398, U8};
const uint32_t kIn399[] = {399, U16};
const uint32_t kIn400[] = {400};
const uint32_t kIn401[] = {401, U16, U16, U32};
const uint32_t kIn402[] = {402, U8, U32};
const uint32_t kIn403[] = {403, U16};
const uint32_t kIn404[] = {404, U16, U8, U8, U8, U32, S(64), Rep(8), S(20)};
const uint32_t kIn405[] = {405, U16, U8};
const uint32_t kIn406[] = {406, U8};
const uint32_t kIn407[] = {407, U32, W32x2, U16, U8, U8, B(8)};
const uint32_t kIn408[] = {408, List(1024), Data};
const uint32_t kIn409[] = {409, U8, U16, U32};
const uint32_t kIn410[] = {410, U8};
const uint32_t kIn411[] = {411, PlayerWord, U16, U8, U32, U8, U8};
const uint32_t kIn412[] = {412, U32};
const uint32_t kIn413[] = {413, U16};
const uint32_t kIn414[] = {414, S(122)};
const uint32_t kIn415[] = {415, U32, U16, U16, U8, U8, U8, Rep(2), U8, U8, U8, U8, U8, U8, U8, U16, U8, S(48)};
const uint32_t kIn416[] = {416};
const uint32_t kIn417[] = {417, Rep(16), U16, U32};
const uint32_t kIn418[] = {418, U8, S(122), S(122), U8, U32, U32, U32, U32};
const uint32_t kIn419[] = {419, U8};
const uint32_t kIn420[] = {420, U8, U8, U32, U32, U32, U32};
const uint32_t kIn421[] = {421, U8, S(122), S(122)};
// The fields are those of 411 followed by those of 407, with S(20) put in before the closing B(8).
const uint32_t kIn422[] = {422, PlayerWord, U16, U8, U32, U8, U8, U32, W32x2, U16, U8, U8, S(20), B(8)};
const uint32_t kIn423[] = {423, B(24), U32, U8, U16, U8, U32};
const uint32_t kIn424[] = {424, U8, U8, U32, S(122), U32, S(122), U32, U8, U8};
const uint32_t kIn425[] = {425, U8};
const uint32_t kIn426[] = {426, U8, U32};
const uint32_t kIn427[] = {427, U8, U32};
const uint32_t kIn428[] = {428, U8};
const uint32_t kIn429[] = {429, U32};
const uint32_t kIn430[] = {430, U16, U32, U32, S(20)};
const uint32_t kIn431[] = {431, U16, U32, U8, U8, U8, S(20)};
const uint32_t kIn432[] = {432, U16, U8, U8, U8, U8, U8, U16, U8, U32, U32, S(32), S(6)};
const uint32_t kIn433[] = {433, S(122)};
const uint32_t kIn434[] = {434, U32};
const uint32_t kIn435[] = {435, U16, U8, U32};
#undef TOURN_SLOT

// ---- Handlers --------------------------------------------------------------------------------

// 385: the content masks as the server has them (C, D, A, B).
int OnContentMasks(const void* record, void*) {
    const auto* r = static_cast<const uint32_t*>(record);
    MissionCliContext* ctx = MsCliCtx();
    ctx->maskC = r[1];
    ctx->maskD = r[2];
    ctx->maskA = r[3];
    ctx->maskB = r[4];
    // The broadcast carries no values, so it waits until all four masks are in the context for
    // subscribers to read there.
    FrameBroadcast(kUiContentMasksChanged, 0, 0);
    return 1;
}

// 386: the character name.
int OnCharacterName(const void* record, void*) {
    const auto* r = static_cast<const uint8_t*>(record);
    wchar_t name[kMsCliNameUnits];
    std::memcpy(name, r + 4, sizeof name);
    // The field can arrive full, without a terminator. The local copy is ended by force, at the
    // cost of whatever its last unit held, before it is handled as a string.
    name[kMsCliNameUnits - 1] = 0;
    SvcCopyText(MsCliCtx()->characterName, kMsCliNameUnits, name);
    return 1;
}

// 393: the event value the mission events show.
int OnEventValue(const void* record, void*) {
    MsCliCtx()->eventValue = static_cast<const uint32_t*>(record)[1];
    return 1;
}

// 394: what the character-creation screen starts from.
struct In394 {
    uint32_t code;
    uint8_t id[16];
    wchar_t name[20];
    uint32_t value;
    uint32_t length;
    uint8_t data[1024];
};
// The sum is 1,092 bytes. The check fails if padding or a wider wchar_t moves a field away from
// where the message layer wrote it.
static_assert(sizeof(In394) == 4 + 16 + 40 + 4 + 4 + 1024, "message 394 record");
int OnCreationInfo(const void* record, void*) {
    const auto* r = static_cast<const In394*>(record);
    // The name and data members point into the message record instead of copying it, so
    // subscribers have to take what they need during the broadcast.
    MsCliCreationInfo info{};
    std::memcpy(info.id, r->id, 16);
    info.name = r->name;
    info.value = r->value;
    info.length = r->length;
    info.data = r->data;
    FrameBroadcast(kUiCreationInfo, reinterpret_cast<intptr_t>(&info), 0);
    return 1;
}

// 396: the server asks for the creation screen; the client answers with 144.
int OnCreationStart(const void*, void*) {
    const uint32_t answer[1] = {144};
    // The answer goes out before the broadcast and does not depend on anyone having subscribed to
    // it.
    SvcSend(sizeof answer, answer);
    FrameBroadcast(kUiCreationStart, 0, 0);
    return 1;
}

// 397, 398: single values passed on as a record.
int OnCreationValue(const void* record, void*) {
    // Subscribers get the address of this one-word array on the stack, valid only until the
    // broadcast returns. OnValue96 does the same with the value of 398.
    uint32_t value[1] = {static_cast<const uint32_t*>(record)[1]};
    FrameBroadcast(kUiCreationValue, reinterpret_cast<intptr_t>(value), 0);
    return 1;
}
int OnValue96(const void* record, void*) {
    uint32_t value[1] = {static_cast<const uint32_t*>(record)[1]};
    FrameBroadcast(kUiMissionValue96, reinterpret_cast<intptr_t>(value), 0);
    return 1;
}

// 399: accepted, no effect.
int OnIgnored(const void*, void*) { return 1; }

// 401: the environment fades to the tagged one.
int OnEnvironmentFade(const void* record, void*) {
    const auto* r = static_cast<const uint32_t*>(record);
    // The third value arrives in thousandths: 2500 is handed on as 2.5.
    SvcN().MapEnvFade(r[1], r[2], float(r[3]) * 0.001f);
    return 1;
}

// 406: a switch, on when the byte is 2.
int OnSwitch97(const void* record, void*) {
    // The first word is 0 in every case; the second is 1 for a byte of 2 and 0 for all others,
    // including 1.
    uint32_t out[2] = {0, static_cast<const uint32_t*>(record)[1] == 2 ? 1u : 0u};
    FrameBroadcast(kUiMissionSwitch97, reinterpret_cast<intptr_t>(out), 0);
    return 1;
}

// 412: kept by the connection layer for the performance display.
int OnServerValue(const void* record, void*) {
    GcSetServerLoad(static_cast<const uint32_t*>(record)[1]);
    return 1;
}

// 413: the music state of the map.
constexpr uint32_t kMusicIndexCount = 23;
int OnMusic(const void* record, void*) {
    const uint32_t index = static_cast<const uint32_t*>(record)[1];
    // The 16-bit field could name up to 65,535, while 0 to 22 are accepted. A dropped index still
    // answers 1, like a handled message, and the music call is not made.
    if (index >= kMusicIndexCount) {
        SvcLogDropped("MissionMusic", index, "music index out of range");
        return 1;
    }
    SvcN().AvSetMusicByIndex(index);
    return 1;
}

// 414: a text for a message window.
int OnMessageWindowText(const void* record, void*) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(static_cast<const uint8_t*>(record) + 4);
    const wchar_t* out[1] = {text};
    FrameBroadcast(kUiMessageWindowText, reinterpret_cast<intptr_t>(out), 0);
    return 1;
}

// 428: the map's fireworks.
const uint32_t kFireworkFiles[6] = {158346, 277110, 33265, 277110, 277110, 158358};
// Modes 0 and 1 start the show with the six files and pass the mode along, 2 stops it, and a
// different mode is accepted without effect.
int OnFireworks(const void* record, void*) {
    const uint32_t mode = static_cast<const uint32_t*>(record)[1];
    if (mode == 0 || mode == 1) {
        wchar_t names[6][8];
        const wchar_t* list[6];
        // The start call takes packed names, not ids, so each id is converted first. Both arrays
        // are on the stack and last until the block ends, shortly after the call.
        for (uint32_t i = 0; i < 6; ++i) {
            FileIdToName(kFireworkFiles[i], names[i]);
            list[i] = names[i];
        }
        SvcN().MapFireworksStart(list, mode);
    } else if (mode == 2) {
        SvcN().MapFireworksStop();
    }
    return 1;
}

// 429: file notifications go through from now on; the value is kept for the summary.
int OnMapValue(const void* record, void*) {
    SvcLinksItemEnableFileNotify();
    MsCliCtx()->mapValue = static_cast<const uint32_t*>(record)[1];
    return 1;
}

// 434: the district number, broadcast as the first argument itself.
int OnDistrict(const void* record, void*) {
    const uint32_t district = static_cast<const uint32_t*>(record)[1];
    MsCliCtx()->district = int32_t(district);
    // Going through int32_t keeps the sign when intptr_t is 64 bits wide: 0xFFFFFFFF becomes -1
    // rather than 4294967295. Unlike the record broadcasts above, the argument is the number and
    // must not be read as an address.
    FrameBroadcast(kUiDistrictChanged, intptr_t(int32_t(district)), 0);
    return 1;
}

// 435: three values passed on as a record.
int OnTriple98(const void* record, void*) {
    const auto* r = static_cast<const uint32_t*>(record);
    // The three words are copied without the message code in front, so subscribers see the first
    // value at index 0.
    uint32_t out[3] = {r[1], r[2], r[3]};
    FrameBroadcast(kUiMissionTriple98, reinterpret_cast<intptr_t>(out), 0);
    return 1;
}

// The code picks the format by name pasting, but the handler is written out by hand; a mismatched
// pair compiles and makes a handler read fields at wrong places.
#define IN(code, handler) {kIn##code, WORDS(kIn##code), &handler}
const MsgInDef kInRows[] = {
    IN(371, MsCliOnFlags),          IN(372, MsCliOnTournListBegin),          IN(373, MsCliOnTournListEnd),        IN(374, MsCliOnTournSlot),
    IN(375, MsCliOnTournSlotRemove),          IN(376, MsCliOnTournBracketsClear),          IN(377, MsCliOnTournSlotReplace),        IN(378, MsCliOnTournRegister),
    IN(379, MsCliOnTournUnregister),          IN(380, MsCliOnTournRegUpdate),          IN(381, MsCliOnTournResult),        IN(382, MsCliOnTournBracket),
    IN(383, MsCliOnAnnounceChat),          IN(384, MsCliOnAnnounceDialog),          IN(385, OnContentMasks), IN(386, OnCharacterName),
    IN(388, MsCliOnClockRemove),          IN(389, MsCliOnClockSet),          IN(390, MsCliOnClockCreate),        IN(391, MsCliOnClockStop),
    IN(392, MsCliOnClockCaption),          IN(393, OnEventValue),     IN(394, OnCreationInfo), IN(395, MsCliOnSpecialMode),
    IN(396, OnCreationStart),  IN(397, OnCreationValue),  IN(398, OnValue96),      IN(399, OnIgnored),
    IN(400, MsCliOnWorldEntered),          IN(401, OnEnvironmentFade), IN(402, MsCliOnMissionEvent),       IN(403, MsCliOnErrorRedirect),
    IN(404, MsCliOnFeatEntry),          IN(405, MsCliOnFeatComplete),          IN(406, OnSwitch97),     IN(407, MsCliOnMapEntryShort),
    IN(408, MsCliOnManifestData),          IN(409, MsCliOnManifestComplete),          IN(410, MsCliOnManifestPhase),        IN(411, MsCliOnInstanceInfo),
    IN(412, OnServerValue),    IN(413, OnMusic),          IN(414, OnMessageWindowText), IN(415, MsCliOnMatch),
    IN(416, MsCliOnMatchPublish),          IN(417, MsCliOnManifestVersions),          IN(418, MsCliOnBarCreate),        IN(419, MsCliOnBarRemove),
    IN(420, MsCliOnBarValues),          IN(421, MsCliOnBarTexts),          IN(422, MsCliOnMapEntry),        IN(423, MsCliOnRedirect),
    IN(424, MsnOnScore),          IN(425, MsnOnScoreRemove),          IN(426, MsnOnScoreResume),        IN(427, MsnOnScoreStop),
    IN(428, OnFireworks),      IN(429, OnMapValue),       IN(430, MsnOnTeamPlayer),        IN(431, MsnOnTeamEntry),
    IN(432, MsnOnTeamGuild),          IN(433, MsCliOnAnnouncePiece),          IN(434, OnDistrict),     IN(435, OnTriple98),
};
// 371 to 435 is 65 codes, and 387 has no row, which leaves 64.
static_assert(WORDS(kInRows) == 64);

// Constructing this object during static initialisation registers the unit, so no function here
// calls for it. It hands over the slot with its create and destroy functions and both message
// tables, and stands below them because objects in one source file are initialised in the order
// they are defined.
const SvcUnit s_unit({PropSlotMission, &MissionCliContextCreate, &MissionCliContextDestroy, kOutRows,
                      WORDS(kOutRows), kInRows, WORDS(kInRows)});

} // namespace
