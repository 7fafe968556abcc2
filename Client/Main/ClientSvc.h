// ClientSvc: binds the game services' table of neighbour entry points to the modules in the
// program (prefix ClientSvc). Entries of modules that are not in the program keep the answer
// of an absent module.
// Threads: the main thread, at start-up, before the first property context of the game is
// created.
#pragma once

// Installs the services' neighbour table.
void ClientSvcBind();
// Installs the agents' table of service queries (the mission service's current map).
void ClientSvcBindAgents();
