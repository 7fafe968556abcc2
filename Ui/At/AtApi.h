// AtApi: the agent tags, the small frames that hang over agents in the 3-D view. Name tags
// (AtNameProc), party tags (AtPartyProc) and speech bubbles (AtMonologProc) are children of the
// in-game view with one child id per agent (Ui/Game/GmView.h, ranges 2 to 4); they project their
// agent's anchor every frame and are kept apart from each other (AtAvoid.h). The in-game view
// starts the module when it is created (AtInitialize), steps it once a frame after the camera
// (AtUpdate) and stops it when it goes (AtShutdown).
//
// Records come from the services and the agent view: an agent id of 0x1000000 or more (it would
// leave its child-id range), a name tag without a name and a bubble without text are logged at
// level 2 and no tag is built. Texts are shown as marked-up or plain text, never as live links.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Creation record of a name tag (notification 0x10000019) and its update (0x1000001C).
struct AtNameInfo {
    AgentId agent;
    uint32_t background;  // non-zero: the solid background
    uint32_t interactive; // non-zero: hit test, click and hover
    const wchar_t* name;  // marked-up; required
    int32_t layer;        // the tag's frame layer; -2 or more selects the darker background
    Color32 nameColor;    // applied when its alpha is non-zero
    uint32_t nameStyle;   // text style of the name
    uint32_t nameOptions; // option word of the name control (0x10 is added)
    const wchar_t* desc;  // second line; none when null or empty
    Color32 descColor;
    uint32_t descStyle;
};

// Creation record of a party tag.
struct AtPartyInfo {
    uint32_t player;
    uint32_t partySize;
    Color32 color;
};

// Creation record of a speech bubble.
struct AtMonologInfo {
    AgentId agent;
    const wchar_t* text; // coded text of the line
    uint32_t durationMs; // 0: from the text's length
    uint32_t isShort;    // non-zero: cut to 31 characters
};

// Creation record of a floating text (notification 0x1000000D).
struct AtFloatInfo {
    AgentId agent;
    uint32_t kindWord;    // kept in the tag's second word
    const wchar_t* text;  // coded text; required
    Color32 textColor;
    uint32_t textStyle;
    uint32_t fast;        // non-zero: the quick motion (1.25 s), zero: the slow one (2 s)
};

// Creation record of a health number (notification 0x1000000F).
struct AtModelNumberInfo {
    AgentId agent;
    uint32_t numberKind;        // 0, 1 or 2: the digit colours
    const wchar_t* skillName;   // coded skill name (label mode 2)
    uint32_t unused0;
    uint32_t labelStyle;        // text style of the skill name
    uint32_t unused1;
    uint32_t skill;             // 0: none
    uint32_t labelMode;         // 1: the skill's icon beside the number, 2: its name above
    AgentId source;             // the agent that caused the change, 0: none
    int32_t value;
};

// Creation record of a model text (notification 0x10000011); the layout of the number's record
// up to the source.
struct AtModelTextInfo {
    AgentId agent;
    uint32_t kindWord;
    const wchar_t* text; // coded text; required
    Color32 textColor;
    uint32_t textStyle;
    uint32_t unused[3];
    AgentId source;
};

// The module: two background materials, the overlap registry, the party icon list.
void AtInitialize();
void AtShutdown();
void AtUpdate(uint32_t unused);

intptr_t AtNameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtPartyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtMonologProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The floating tags (view child 0x1000000 + agent): they rise over the agent, fade and destroy
// their own frame; each steps aside once from the floating tags already shown (AtFloat.h).
intptr_t AtFloatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtModelNumberProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtModelTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The tag procedure the in-game view creates for a notification code (0x1000000D floating
// texts, 0x1000000F health numbers, 0x10000011 model texts, 0x10000017 bubbles, 0x10000019 name
// tags); null for other codes. Party tags are made by AtPartyTagRule.
FrameProc AtProcForCode(uint32_t code);

// The agent view's tag record (eleven words: agent, background, interactive, name, layer, name
// colour, name style, name options, description, its colour, its style) as a name-tag record.
void AtNameInfoFromAgentView(const uintptr_t* words, AtNameInfo* out);

// The party-tag rule for one player: on maps that show party tags (world index not 1, instance
// type 0, map type neither 19 nor 13, no map flag 0x10 or 0x80000) the player's agent's party
// tag (view child 0x4000000 + agent) is destroyed and made again from the player's party
// record, unless the agent has no view, the record names another player or the player is the
// local one. An agent id outside the child-id range is logged and skipped.
void AtPartyTagRule(FrameId view, uint32_t player);
