// ClientPrefs: the preferences' services from the connection client.
#include "App/ClientPrefs.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDev.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Party/AtnCore.h"
#include "Ui/Skill/GmCtlSkImage.h"

#include <array>

namespace {

// The preferences load (and take their device defaults from the adapter) before the renderer is
// installed: the back ends are registered here so that the adapter answers at all. Registering
// them again later is harmless.
int QueryAdapter(uint32_t* caps, uint32_t* videoMemory) {
    Dx9DdiRegister();
    DxDdiRegister();
    return GrDeviceQueryCaps(0, 0, 0, nullptr, caps, videoMemory) ? 1 : 0;
}

// The display's modes as the renderer's automatic back end lists them on the first adapter, each
// size once (bounded, in case a back end never ends its list).
uint32_t DisplayModes(PrDisplayMode* modes, uint32_t capacity) {
    Dx9DdiRegister();
    DxDdiRegister();
    constexpr uint32_t kMostModes = 4096;
    uint32_t count = 0;
    for (uint32_t i = 0; i < kMostModes && count < capacity; ++i) {
        uint32_t w = 0, h = 0, depth = 0, refresh = 0;
        if (!GrDeviceEnumModes(0, 0, i, &w, &h, &depth, &refresh)) break;
        bool known = false;
        for (uint32_t k = 0; k < count && !known; ++k) known = modes[k].width == w && modes[k].height == h;
        if (!known) modes[count++] = PrDisplayMode{w, h};
    }
    // The mode list binds the back end to the asking thread (the one reading the preferences);
    // the device is made later on the thread that renders. Before any device exists, a
    // capability query of the same back end leaves nothing behind, as the back-end choice does.
    if (!GrDeviceExists()) GrDeviceQueryCaps(GrDeviceSelectBackEnd(), 0, 0, nullptr, nullptr, nullptr);
    return count;
}

// The character blob goes to the game server by the character service's request, which holds
// at most 256 bytes and goes only while a character is controlled.
constexpr uint32_t kCharacterPrefsMax = 256;
void PutCharacterPrefs(uint32_t size, const void* bytes) {
    if (size > kCharacterPrefsMax) {
        LogPrintfA(LogProblem, "Pref: character preferences of %u bytes exceed %u bytes; not sent", unsigned(size),
                   unsigned(kCharacterPrefsMax));
        return;
    }
    if (!CharCliSaveCharacterPrefs(bytes, size))
        LogPrintfA(LogInfo, "Pref: character preferences not sent: no character in play");
}

// The lists of the windows that own the list preferences, each value with the code the account
// blob keeps for it: the tournament window's party order (0) and the skill lists' rarity filter,
// sort method and view mode (16 to 18).
int PrefValueMap(uint32_t number, const PrValuePair** pairs, uint32_t* count) {
    if (number == kPrNumAutoTournPartySort) return AtnPartySortValueMap(number, pairs, count);
    if (number < kPrNumSkillListFilterRarity || number > kPrNumSkillListViewMode) return 0;
    constexpr uint32_t kMost = 8;
    static std::array<std::array<PrValuePair, kMost>, 3> s_maps{};
    uint32_t n = 0;
    const uint32_t* list = GmCtlSkPrefValueList(number, &n);
    if (!list || n == 0 || n > kMost) return 0;
    std::array<PrValuePair, kMost>& map = s_maps[number - kPrNumSkillListFilterRarity];
    for (uint32_t i = 0; i < n; ++i) map[i] = PrValuePair{list[2 * i], list[2 * i + 1]};
    *pairs = map.data();
    *count = n;
    return 1;
}

} // namespace

void ClientPrefsConnect() {
    PrServices services{};
    services.putAccountPrefs = GcPutAccountPrefs;
    services.putCharacterPrefs = PutCharacterPrefs;
    services.loginTerritory = GcGetLoginTerritory;
    services.districtLanguage = TerritoryDistrictLanguage;
    services.queryAdapter = QueryAdapter;
    services.valueMap = PrefValueMap;
    services.displayModes = DisplayModes;
    PrSetServices(&services);
}
