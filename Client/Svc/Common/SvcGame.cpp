// SvcGame: the game services' start and stop in one call each (SvcTest.h; the game frame makes
// the same calls through the services' table).
#include "Client/Svc/SvcTest.h"

#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Mission/MsCliGame.h"

void SvcGameStart() {
    MissionCliStart();
    FriendStartup();
}

void SvcGameStop() {
    FriendShutdown();
    MissionCliStop();
}
