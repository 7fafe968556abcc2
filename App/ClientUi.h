// ClientUi: binds the user interface to the modules around it (prefix ClientUi): fills the
// interface's neighbour table (Ui/UiNeighbours.h) with the entry points of the models, map,
// sound, post-processing, agent view and mission service modules the program links. Entries of
// modules the program does not have yet stay empty.
// Threads: the main thread, at start-up, before the interface starts.
#pragma once

void ClientUiBind();
