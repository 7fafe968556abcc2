// ClientPrefs: the preferences' services from the connection client.
#include "Client/Main/ClientPrefs.h"

#include "Client/Core/PrApi.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Party/AtnCore.h"

void ClientPrefsConnect() {
    PrServices services{};
    services.putAccountPrefs = GcPutAccountPrefs;
    services.loginTerritory = GcGetLoginTerritory;
    services.districtLanguage = TerritoryDistrictLanguage;
    // The party order of the tournament window (number 0).
    services.valueMap = AtnPartySortValueMap;
    PrSetServices(&services);
}
