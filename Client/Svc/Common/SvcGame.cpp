// SvcGame: start and stop of the services that live with the game interface.
#include "Client/Svc/Common/SvcGame.h"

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
