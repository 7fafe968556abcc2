// ClientPrefs: connects the preferences to the services above them (the account server's
// preference upload, the login's territory and the district languages).
#pragma once

// Installs the services; the start-up calls it before PrLoad.
void ClientPrefsConnect();
