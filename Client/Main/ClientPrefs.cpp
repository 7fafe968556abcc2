// ClientPrefs: the preferences' services from the connection client.
#include "Client/Main/ClientPrefs.h"

#include "Client/Core/PrApi.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"

void ClientPrefsConnect() {
    PrServices services{};
    services.putAccountPrefs = GcPutAccountPrefs;
    services.loginTerritory = GcGetLoginTerritory;
    services.districtLanguage = TerritoryDistrictLanguage;
    PrSetServices(&services);
}
