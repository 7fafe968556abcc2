// ClientSvc: binds the game services' table of neighbour entry points to the modules in the
// program (prefix ClientSvc), and the agents' table of service queries to the services.
// Entries of modules that are not in the program keep the answer of an absent module.
// Threads: the main thread, at start-up, before the first property context of the game is
// created.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"

#include <cstdint>

struct GadgetCliDefinition;
struct SvcPathPos;

// Installs the services' neighbour table (the agent view's facade for characters, gadgets, items
// and mannequins; the agent world, the map, the terrain, the sound layer, the models, the
// composites; the downloader, the file client and the renderer). False when the services'
// table refused it (another version or size: logged, nothing installed).
bool ClientSvcBind();
// The services' entries of the agent world, the map, the terrain, the sound layer, the models
// and the composites (each adapter checks the values the module behind it would assert on).
struct SvcNeighbours;
void ClientSvcFillWorld(SvcNeighbours* table);
// Installs the agents' table of service queries (ClientSvcFillAgentCalls).
void ClientSvcBindAgents();
// The agents' table of service queries as the client binds it.
void ClientSvcFillAgentCalls(AgentClientCalls* table);

// The gadget service's definition as the gadget views read it: the model file, the options
// word as the flags (0x2 or 0x4: the gadget can be targeted) and the style byte as the scale in
// percent.
AgentGadgetInfo ClientSvcGadgetInfo(const GadgetCliDefinition& definition);
// A mannequin's placement from the character service's record: x and y of the position, the
// bits of z in the plane word, the facing's two words as float bits. False when a value is not
// finite (nothing written).
bool ClientSvcMannequinPlacement(const SvcPathPos& at, uint32_t facingX, uint32_t facingY, Vector3* position,
                                 Vector2* facing);

// The agent view's bar of a bar number the services hand on (0 the energy bar, 1 the health bar,
// as the server numbers them). False for any other number (nothing written).
bool ClientSvcAgentViewBar(uint32_t serviceBar, uint32_t* viewBar);
