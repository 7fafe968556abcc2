// ClientMain: the client's main routine. With no event loop to start yet, it only wakes the
// platform so that the program ends cleanly.
#include "Client/Main/ClientMain.h"

#include "Exe/ExeApi.h"

void ClientMain() {
    ExeWake();
}

void ClientAfterLoop() {}
