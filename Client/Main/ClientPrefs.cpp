// ClientPrefs: the preferences' services from the connection client.
#include "Client/Main/ClientPrefs.h"

#include "Client/Core/PrApi.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDev.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Party/AtnCore.h"

namespace {

// The preferences load (and take their device defaults from the adapter) before the renderer is
// installed: the back ends are registered here so that the adapter answers at all. Registering
// them again later is harmless.
int QueryAdapter(uint32_t* caps, uint32_t* videoMemory) {
    Dx9DdiRegister();
    DxDdiRegister();
    return GrDeviceQueryCaps(0, 0, 0, nullptr, caps, videoMemory) ? 1 : 0;
}

} // namespace

void ClientPrefsConnect() {
    PrServices services{};
    services.putAccountPrefs = GcPutAccountPrefs;
    services.loginTerritory = GcGetLoginTerritory;
    services.districtLanguage = TerritoryDistrictLanguage;
    services.queryAdapter = QueryAdapter;
    // The party order of the tournament window (number 0).
    services.valueMap = AtnPartySortValueMap;
    PrSetServices(&services);
}
