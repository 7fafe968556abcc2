// The DirectSound device joins the program here.
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndLocal.h"

ISndDevice* SndDsDevice() {
    return nullptr;
}
