// GdCli: the gadget service's slot record, its agent-type procedures, queries, the team-colour
// texture procedure and the message unit of 266-280.
#include "Client/Svc/Gadget/GdCliApi.h"
#include "Client/Svc/SvcTest.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcDialog.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Const/ConstItem.h"
#include "Engine/Frames/FrApi.h"

#include <cstring>

namespace {

// Type 2 agents carry a GadgetCliGadget as their data, while type 3 agents carry null and an event
// procedure that does nothing. GadgetOf therefore tests for type 2 before it casts the data
// pointer.
constexpr uint32_t kAgentTypeGadget = 2;
constexpr uint32_t kAgentTypeGadgetPlain = 3;
constexpr uint32_t kInstanceCompetitive = 1;
constexpr uint32_t kNotifyCreated = 0;
constexpr uint32_t kNotifyRemoved = 1;

// Indexed by the animation number of message 273. Entries 14 and 15 hold the same value, so two
// numbers can play one sequence. Order matters: inserting an entry would shift the number of each
// later one.
const uint32_t kAnimations[kGadgetCliAnimationCount] = {
    0,          0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9, 0x311497B0,
    0x3176CDA7, 0x31D9039E, 0x36F05E31, 0xF76334BD, 0xCC893A74, 0x30141DF7, 0x6EBF21C4,
    0x3036B0EC, 0x3036B0EC, 0x303419C9, 0x4AB1F342, 0xB303D4B2, 0x8B83B5DE, 0x33DCAD77,
    0x3CAF86A8, 0x45825FD9, 0x316D40A5, 0x3A4019D6, 0x4312F307,
};

// The text that messages 270 collect: one terminated string, process-wide.
std::vector<wchar_t>& TextBuffer() {
    // Either empty, when nothing has been collected, or ending in one terminator, so the text
    // length is size() - 1. OnTextPiece, OnTextDone and GadgetCliCollectedUnits all depend on
    // this.
    static std::vector<wchar_t> s;
    return s;
}

// Null while the slot holds no record; callers test for it.
GadgetCliContext* Ctx() { return SvcGet<GadgetCliContext>(PropSlotGadget); }

// Stops at cap, so a message field filled to its last unit, without a terminator, is not read past
// its end.
size_t Units(const wchar_t* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n]) ++n;
    return n;
}

// Allocates one unit more than it counts: a full 32-unit field becomes 33 units, the last being
// the terminator.
std::unique_ptr<wchar_t[]> CopyName(const wchar_t* s, size_t cap) {
    const size_t n = Units(s, cap);
    std::unique_ptr<wchar_t[]> out(new wchar_t[n + 1]);
    std::memcpy(out.get(), s, n * sizeof(wchar_t));
    out[n] = 0;
    return out;
}

// Grows the table to cover the index; null (logged) past the cap or without a record.
GadgetCliDefinition* DefinitionFor(uint32_t index, const char* operation) {
    GadgetCliContext* ctx = Ctx();
    if (!ctx) return nullptr;
    // Tested before the resize, so an index from the server cannot grow the table past 4096
    // entries.
    if (index >= kGadgetCliMaxDefinitions) {
        SvcLogDropped(operation, index, "definition index beyond the table's cap");
        return nullptr;
    }
    // Index 9 on an empty table makes ten entries, the first nine zeroed and nameless. Growth can
    // move the entries, so a returned pointer must not be kept across another call with a higher
    // index.
    if (ctx->definitions.size() <= index) ctx->definitions.resize(size_t(index) + 1);
    return &ctx->definitions[index];
}

// The gadget record of a gadget agent, else null.
GadgetCliGadget* GadgetOf(uint32_t agent) {
    uint32_t type = 0;
    void* data = nullptr;
    if (!SvcN().AgentGetTypeAndData(agent, &type, &data) || type != kAgentTypeGadget) return nullptr;
    return static_cast<GadgetCliGadget*>(data);
}

// ---- Agent-type procedures -----------------------------------------------------------------------

void GadgetEvent(uint32_t type, uint32_t agent, void* data, uint32_t) {
    auto* g = static_cast<GadgetCliGadget*>(data);
    if (!g) {
        SvcLogDropped("GadgetEvent", agent, "gadget agent without its record");
        return;
    }
    if (type == kNotifyCreated) {
        // Creation and removal test the gadget's own copy of the options. A definition changed in
        // between by message 266 or 267 therefore cannot leave a view undestroyed, or destroy one
        // that was not made.
        if (!(g->options & kGadgetCliNoView)) SvcN().AgentViewGadgetCreate(agent, g->definition);
    } else if (type == kNotifyRemoved) {
        if (!(g->options & kGadgetCliNoView)) SvcN().AgentViewGadgetDestroy(agent);
        // Ends the ownership begun by the new in CreateGadget; pointers from GadgetOf, and the
        // gadget's own name, are invalid from here on.
        delete g;
    }
}

void PlainEvent(uint32_t, uint32_t, void*, uint32_t) {}

SvcAgentNotifyProc CreateGadget(uint32_t agent, uint32_t definition, void** data) {
    // Options start at 0 and are filled in below, once the definition has been looked up.
    auto* g = new GadgetCliGadget{agent, 0, definition, 0, nullptr};
    const GadgetCliContext* ctx = Ctx();
    if (ctx && definition < ctx->definitions.size()) {
        // A snapshot: later definition messages change new gadgets only, not this one.
        g->options = ctx->definitions[definition].options;
    } else {
        // A gadget of a definition the server never sent is kept without a view.
        SvcLogDropped("GadgetCreate", definition, "unknown gadget definition");
        g->options = kGadgetCliNoView;
    }
    *data = g;
    return &GadgetEvent;
}

SvcAgentNotifyProc CreatePlain(uint32_t, uint32_t, void** data) {
    *data = nullptr;
    return &PlainEvent;
}

// ---- Messages ------------------------------------------------------------------------------------

struct In266 {
    uint32_t code;
    uint32_t index;
    uint32_t model;
    uint32_t options;
    uint32_t style;
    wchar_t name[32];
};
// Five words and 32 two-byte units. The assertion also fails on a platform whose wchar_t is four
// bytes, where the handlers would read the wrong offsets.
static_assert(sizeof(In266) == 20 + 64, "message 266 record");
struct InText {
    uint32_t code;
    uint32_t value;
    wchar_t text[122];
};
static_assert(sizeof(InText) == 8 + 244, "message 268 record");
struct In269 {
    uint32_t code;
    uint32_t value;
    wchar_t text[122];
    uint32_t value2;
    uint32_t value3;
};
static_assert(sizeof(In269) == 16 + 244, "message 269 record");
struct In270 {
    uint32_t code;
    wchar_t text[122];
};
static_assert(sizeof(In270) == 4 + 244, "message 270 record");
struct In278 {
    uint32_t code;
    uint32_t agent;
    wchar_t name[32];
};
static_assert(sizeof(In278) == 8 + 64, "message 278 record");

// For records made of words alone. Word 0 is the message code, so the first field is at index 1.
const uint32_t* Words(const void* record) { return static_cast<const uint32_t*>(record); }

// Like the other handlers it returns 1 even when it drops the message, so the caller sees no
// difference between dropped and applied.
int OnDefinition(const void* record, void*) {
    const auto* r = static_cast<const In266*>(record);
    GadgetCliDefinition* d = DefinitionFor(r->index, "GadgetDefinition");
    if (!d) return 1;
    d->model = r->model;
    d->options = r->options;
    d->style = r->style & 0xFF;
    // An empty name leaves an earlier name in place, whereas model, options and style are
    // overwritten each time.
    if (Units(r->name, 32)) d->name = CopyName(r->name, 32);
    return 1;
}

int OnDefinitionHidden(const void* record, void*) {
    GadgetCliDefinition* d = DefinitionFor(Words(record)[1], "GadgetDefinitionHidden");
    // Replaces the whole options word with the no-view bit, clearing other bits. The entry is
    // created if the index is new; model, style and name stay as they were.
    if (d) d->options = 1;
    return 1;
}

int OnText(const void* record, void*) {
    const auto* r = static_cast<const InText*>(record);
    wchar_t text[122];
    std::memcpy(text, r->text, sizeof text);
    // The field may use all 122 units without a terminator, so the last is overwritten and at most
    // 121 reach the windows.
    text[121] = 0;
    struct {
        uint32_t value;
        const wchar_t* text;
    } note{r->value, text};
    // The note and its text live on this stack frame, so a receiver must copy whatever it keeps
    // after the broadcast.
    FrameBroadcast(kUiGadgetText, reinterpret_cast<intptr_t>(&note), 0);
    return 1;
}

int OnShowText(const void* record, void*) {
    const auto* r = static_cast<const In269*>(record);
    wchar_t text[122];
    std::memcpy(text, r->text, sizeof text);
    text[121] = 0;
    // Fields follow GadgetCliText's order, not the message's, where the text precedes the last two
    // values.
    const GadgetCliText note{r->value, text, r->value2, r->value3};
    GadgetCliShowText(&note);
    return 1;
}

int OnTextPiece(const void* record, void*) {
    const auto* r = static_cast<const In270*>(record);
    std::vector<wchar_t>& b = TextBuffer();
    const size_t n = Units(r->text, 122);
    const size_t have = b.empty() ? 0 : b.size() - 1;
    // The 1 is the terminator, which counts towards the cap: with 16300 units held, a piece of 83
    // gives 16384 and fits, while 84 is dropped. A dropped piece leaves the text collected so far
    // intact.
    if (have + n + 1 > kGadgetCliTextMax) {
        SvcLogDropped("GadgetTextPiece", uint32_t(have), "collected text too long");
        return 1;
    }
    if (!b.empty()) b.pop_back(); // the piece replaces the terminator
    b.insert(b.end(), r->text, r->text + n);
    b.push_back(0);
    return 1;
}

int OnTextDone(const void* record, void*) {
    std::vector<wchar_t>& b = TextBuffer();
    // Points straight into the buffer, or is null if no piece came, so the buffer may be emptied
    // only after the broadcast.
    const SvcDialogRecord note{0, Words(record)[1], b.empty() ? nullptr : b.data()};
    FrameBroadcast(kUiGadgetCollectedText, reinterpret_cast<intptr_t>(&note), 0);
    // Swapping with an empty vector releases the storage, which clear() would keep, and lets the
    // next message 270 start a new text.
    std::vector<wchar_t>().swap(b);
    return 1;
}

int OnLaunch(const void* record, void*) {
    const uint32_t agent = Words(record)[1];
    GadgetCliGadget* g = GadgetOf(agent);
    if (!g || (g->options & kGadgetCliNoView)) return 1;
    SvcN().AgentViewGadgetLaunch(agent);
    // Keeps the stored flags in step with the launch without waiting for a message 280. Gadgets
    // without a view returned earlier and keep their flags.
    g->flags &= ~kGadgetCliActive;
    return 1;
}

int OnPropAnimation(const void* record, void*) {
    const uint32_t* r = Words(record);
    const uint32_t prop = r[1], animation = r[2], flags = r[3];
    // Guards the table read below; 25 is the highest number accepted.
    if (animation >= kGadgetCliAnimationCount) {
        SvcLogDropped("GadgetPropAnimation", animation, "animation number beyond the table");
        return 1;
    }
    // Bit 0 contributes 3 and bit 1 contributes 4, so flags 1, 2 and 3 give 3, 4 and 7, and
    // neither bit gives 0.
    uint32_t play = 0;
    if (flags & 1) play = 3;
    if (flags & 2) play |= 4;
    SvcN().MapPropPlaySequence(prop, kAnimations[animation], play);
    return 1;
}

int OnPropTeamColor(const void* record, void*) {
    const uint32_t* r = Words(record);
    const uint32_t prop = r[1], colour = r[2];
    // Colour 0 takes the tint off by clearing both 1 and 2, and skips the team tint lookup.
    if (colour == 0) {
        SvcN().MapPropClearTint(prop, 1);
        SvcN().MapPropClearTint(prop, 2);
        return 1;
    }
    uint32_t tint[5];
    static_assert(sizeof(ConstColorAdjust) == sizeof tint, "a tint record is five words");
    // Copied as raw words because the map call takes an array; the assertion above stops the build
    // if the record's size changes.
    std::memcpy(tint, ConstColorGetTeamTint(colour), sizeof tint);
    SvcN().MapPropSetTint(prop, tint);
    return 1;
}

int OnPropTeam(const void* record, void*) {
    const uint32_t* r = Words(record);
    const uint32_t prop = r[1], key = r[2];
    // The key is stored with the callback and comes back as its value argument. It is not checked
    // here, since GadgetCliTeamColorTexture checks it at each call; key 0 removes the callback.
    SvcN().MapPropSetTextureCallback(prop, key, key ? &GadgetCliTeamColorTexture : nullptr);
    return 1;
}

int OnPropParts(const void* record, void*) {
    const uint32_t* r = Words(record);
    const uint32_t prop = r[1], state = r[2], changed = r[3];
    for (uint32_t n = 0; n < 32; ++n) {
        // Only parts whose changed bit is set are touched. With changed 5 and state 1, part 0
        // becomes impassable, part 2 passable, and part 1 keeps its state.
        if (!(changed >> n & 1)) continue;
        const bool set = (state >> n & 1) != 0;
        SvcN().PathSetPropPartPassable(prop, n, set ? 0 : 1);
        SvcN().SightSetPropState(prop, set ? 2 : 1);
    }
    return 1;
}

int OnGadgetTeamColor(const void* record, void*) {
    const uint32_t* r = Words(record);
    GadgetCliGadget* g = GadgetOf(r[1]);
    if (g && !(g->options & kGadgetCliNoView)) SvcN().AgentViewGadgetSetTeamColor(r[1], r[2]);
    return 1;
}

int OnGadgetName(const void* record, void*) {
    const auto* r = static_cast<const In278*>(record);
    GadgetCliGadget* g = GadgetOf(r->agent);
    // An empty name does not remove an earlier one. A new name frees the old, which invalidates a
    // pointer that GadgetCliGetName returned before.
    if (g && Units(r->name, 32)) g->name = CopyName(r->name, 32);
    return 1;
}

int OnGadgetTeam(const void* record, void*) {
    const uint32_t* r = Words(record);
    GadgetCliGadget* g = GadgetOf(r[1]);
    if (!g) return 1;
    // Tested before the view option, so an unknown key is logged even for a gadget without a view.
    if (!MissionCliIsTeamKey(r[2])) {
        SvcLogDropped("GadgetTeam", r[2], "unknown team key");
        return 1;
    }
    if (!(g->options & kGadgetCliNoView)) SvcN().AgentViewGadgetSetTeam(r[1], r[2]);
    return 1;
}

int OnGadgetFlags(const void* record, void*) {
    const uint32_t* r = Words(record);
    const uint32_t agent = r[1], flags = r[2];
    GadgetCliGadget* g = GadgetOf(agent);
    if (!g) return 1;
    const uint32_t before = g->flags;
    // Stored before the view test, so gadgets without a view also hold the latest flags; the old
    // value is kept for the comparison below.
    g->flags = flags;
    if (g->options & kGadgetCliNoView) return 1;
    if (flags & kGadgetCliActive)
        SvcN().AgentViewGadgetActivate(agent, flags);
    else
        SvcN().AgentViewGadgetDeactivate(agent, flags);
    // The XOR finds a change in bit 5: going from 0x01 to 0x21 sets the option to 1, and a second
    // 0x21 makes no call. Activation, by contrast, is sent again each time.
    if ((before ^ flags) & kGadgetCliViewOption) SvcN().AgentViewGadgetSetOption(agent, (flags >> 5) & 1);
    return 1;
}

constexpr uint32_t U8 = kMsgU8;
constexpr uint32_t U16 = kMsgU16;
constexpr uint32_t U32 = kMsgU32;
constexpr uint32_t W32 = MsgFieldWord(kMsgFieldU32, 0, 1); // one word taken whole
constexpr uint32_t S(uint32_t n) { return MsgString(n); }

// Each layout is the message number, then one entry per field in the order of the record its
// handler reads. Here index, model, options, style and name follow 266. Narrow fields still occupy
// a full word in the record, so a layout and its struct must change together.
const uint32_t kIn266[] = {266, W32, U32, U32, U8, S(32)};
const uint32_t kIn267[] = {267, W32};
const uint32_t kIn268[] = {268, U32, S(122)};
const uint32_t kIn269[] = {269, U8, S(122), U32, U16};
const uint32_t kIn270[] = {270, S(122)};
const uint32_t kIn271[] = {271, U32};
const uint32_t kIn272[] = {272, U32};
const uint32_t kIn273[] = {273, U16, U8, U32};
const uint32_t kIn274[] = {274, U16, U8};
const uint32_t kIn275[] = {275, U16, U32};
const uint32_t kIn276[] = {276, U16, U32, U32};
const uint32_t kIn277[] = {277, U32, U8};
const uint32_t kIn278[] = {278, U32, S(32)};
const uint32_t kIn279[] = {279, U32, U32};
const uint32_t kIn280[] = {280, U32, U32};

// Counts elements of a true array; given a pointer it would yield a wrong number.
#define WORDS(a) uint32_t(sizeof(a) / sizeof((a)[0]))
// Pastes the number into the layout's name, so a row cannot pair one message's layout with
// another's length.
#define IN(code, handler) {kIn##code, WORDS(kIn##code), &handler}
const MsgInDef kInRows[] = {
    IN(266, OnDefinition),      IN(267, OnDefinitionHidden), IN(268, OnText),           IN(269, OnShowText),
    IN(270, OnTextPiece),       IN(271, OnTextDone),         IN(272, OnLaunch),         IN(273, OnPropAnimation),
    IN(274, OnPropTeamColor),   IN(275, OnPropTeam),         IN(276, OnPropParts),      IN(277, OnGadgetTeamColor),
    IN(278, OnGadgetName),      IN(279, OnGadgetTeam),       IN(280, OnGadgetFlags),
};
static_assert(WORDS(kInRows) == 15);

// The handlers are reached only through this table, and nothing else here names s_unit, so it must
// stay although it looks unreferenced.
const SvcUnit s_unit({PropSlotGadget, &GadgetCliCreate, &GadgetCliDestroy, nullptr, 0, kInRows, WORDS(kInRows)});

} // namespace

void* GadgetCliCreate() {
    // If an agent is created before the slot holds the new record, CreateGadget finds no context
    // and makes a gadget without a view.
    SvcN().AgentSetCreateProc(kAgentTypeGadget, &CreateGadget);
    SvcN().AgentSetCreateProc(kAgentTypeGadgetPlain, &CreatePlain);
    return new GadgetCliContext{};
}

// Frees the definitions and their names. Gadget records are not owned by the context; GadgetEvent
// deletes each when its agent is removed.
void GadgetCliDestroy(void* object) { delete static_cast<GadgetCliContext*>(object); }

// Unlike DefinitionFor it never grows the table. The pointer is borrowed and lasts until a
// definition message enlarges the table or the context is destroyed.
const GadgetCliDefinition* GadgetCliGetDefinition(uint32_t index) {
    const GadgetCliContext* ctx = Ctx();
    if (!ctx || index >= ctx->definitions.size()) {
        SvcLogDropped("GadgetCliGetDefinition", index, "definition index beyond the table");
        return nullptr;
    }
    return &ctx->definitions[index];
}

const wchar_t* GadgetCliGetName(uint32_t agent) {
    const GadgetCliGadget* g = GadgetOf(agent);
    if (!g) {
        SvcLogDropped("GadgetCliGetName", agent, "not a gadget agent");
        return nullptr;
    }
    // The result is borrowed from the gadget or its definition, so callers must neither free it
    // nor hold it across later messages.
    if (g->name) return g->name.get();
    const GadgetCliDefinition* d = GadgetCliGetDefinition(g->definition);
    return d ? d->name.get() : nullptr;
}

void GadgetCliShowText(const GadgetCliText* text) {
    FrameBroadcast(kUiScreenText, reinterpret_cast<intptr_t>(text), 0);
}

// A result of 0 is ambiguous: entry 0 holds it, and numbers beyond the table give it too.
uint32_t GadgetCliAnimationSequence(uint32_t animation) {
    return animation < kGadgetCliAnimationCount ? kAnimations[animation] : 0;
}

void GadgetCliTeamColorTexture(uintptr_t texture, uintptr_t value, uint32_t flag) {
    const uint32_t key = uint32_t(value);
    const MissionCliContext* mission = SvcGet<MissionCliContext>(PropSlotMission);
    // The key is resolved at paint time against the current mission, so outside a competitive
    // instance the texture is left unpainted.
    if (!mission || mission->instanceType != kInstanceCompetitive || !MissionCliIsTeamKey(key)) {
        SvcLogDropped("GadgetTeamColor", key, "unknown team key");
        return;
    }
    // The team key leads to its member 0, that party to its colour and affiliation; member 0 thus
    // decides the look for the whole key.
    const uint32_t party = MissionCliGetTeamMember(key, 0);
    const uint32_t team = MissionCliGetPartyTeam(party);
    const uint32_t* affiliation = MissionCliGetPartyAffiliation(party);
    // Comes before the test for colour 0, so a party without a team colour can still show its
    // affiliation. With the flag set but no affiliation, the plain tint below applies.
    if (flag && affiliation) {
        SvcN().CpsPaintAffiliation(texture, 0, affiliation, team);
        return;
    }
    if (team == 0) return; // a party without a team colour keeps the texture's own colours
    const ConstColorAdjust* t = ConstColorGetTeamTint(team);
    SvcN().GrTextureAdjustColor(texture, t->brightness, t->contrast, t->hue, t->saturation, t->value);
}

size_t GadgetCliCollectedUnits() {
    const std::vector<wchar_t>& b = TextBuffer();
    // Leaves out the terminator, and returns to 0 once message 271 has handed the text over.
    return b.empty() ? 0 : b.size() - 1;
}
