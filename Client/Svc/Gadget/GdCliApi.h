// GdCliApi: the gadget service (prefix GadgetCli). Gadgets are the interactive objects of a
// map that the server reports as agents of type 2. The service keeps, in slot 14 of the
// property context, the gadget definitions the server sends (model, options, style, name),
// attaches a gadget record to every gadget agent the agent world creates, and applies the
// server's gadget messages 266-280: to gadget agents through the agent view, to map props
// (animations, team colours, passable parts) through the map, and three kinds of server text
// to the windows.
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Caps of what the server may make the service hold (above them the message is dropped).
constexpr uint32_t kGadgetCliMaxDefinitions = 4096; // definition indexes 0 to 4095
constexpr uint32_t kGadgetCliTextMax = 16384;       // units of the collected text (270)
constexpr uint32_t kGadgetCliAnimationCount = 26;   // entries of the prop animation table

// Options bit 0: the gadget has no agent view.
constexpr uint32_t kGadgetCliNoView = 1u << 0;
// Gadget flags: bit 0 active, bit 5 the view's option.
constexpr uint32_t kGadgetCliActive = 1u << 0;
constexpr uint32_t kGadgetCliViewOption = 1u << 5;

struct GadgetCliDefinition {
    uint32_t model;   // FileId of the gadget's model (0 none)
    uint32_t options; // copied into every gadget made from the definition
    uint32_t style;   // u8 the agent view reads
    std::unique_ptr<wchar_t[]> name; // display name or null
};

struct GadgetCliGadget {
    uint32_t agent;
    uint32_t options;    // the definition's options when the gadget was made
    uint32_t definition; // index into the definition table
    uint32_t flags;      // last value of message 280
    std::unique_ptr<wchar_t[]> name; // own name (message 278) or null
};

struct GadgetCliContext {
    std::vector<GadgetCliDefinition> definitions; // by index; new ones zero
};

// The text record of 0x100000A0.
struct GadgetCliText {
    uint32_t value;
    const wchar_t* text;
    uint32_t value2;
    uint32_t value3;
};

// Slot-14 procedures: registers the agent-type procedures of types 2 and 3 (on every
// creation), then the empty definition table.
void* GadgetCliCreate();
void GadgetCliDestroy(void* object);

// The definition of the index, or null (logged) for an index beyond the table.
const GadgetCliDefinition* GadgetCliGetDefinition(uint32_t index);
// The gadget's own name when set, else its definition's (possibly null); null (logged) for an
// agent that is not a gadget or a definition beyond the table.
const wchar_t* GadgetCliGetName(uint32_t agent);
// Broadcasts 0x100000A0 with the record (message 269 and the character service use it).
void GadgetCliShowText(const GadgetCliText* text);

// The procedure the map paints a prop's textures through for message 275: (texture, team key,
// flag).
void GadgetCliTeamColorTexture(uintptr_t texture, uintptr_t key, uint32_t flag);
