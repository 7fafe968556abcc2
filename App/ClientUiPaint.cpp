// ClientUiPaint: see ClientUiPaint.h.
#include "App/ClientUiPaint.h"

#include "Client/Svc/Item/ItCliContext.h"
#include "Const/ConstGameTypes.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsTex.h"

#include <cstring>

namespace {

// Tabards are painted as guild emblems: the large variant at full size, the small one at half.
uint32_t EmblemSize(uint32_t variant) { return variant == 1 ? 0 : 1; }

} // namespace

HGrTexture ClientUiItemIcon(const ItemCliLook* look) {
    if (!look) return LoadUiTexture(0, 0, 0, 0); // logged; the white texture
    // The look block is the agent's item definition: model, type, dye, colour, value, flags.
    return LoadUiTexture(look->model, look->flags, look->lookWord, look->lookByte);
}

HGrTexture ClientUiPvpUpgradeIcon(const ConstItemPvpUpgradeRow* row, uint32_t variant) {
    if (!row) return LoadUiTexture(0, 0, 0, 0); // logged; the white texture
    // The 340-row table: the icon's model file first, its flag word in the second value; the
    // variant colours it as an item's colour word would.
    return LoadUiTexture(row->key, row->values[1], variant, 0);
}

HGrTexture ClientUiPvpItemIcon(const ConstItemPvpItemRow* row, uint32_t textureFlags) {
    if (!row) return LoadUiTexture(0, 0, 0, 0); // logged; the white texture
    // The 390-row table: the icon's model file first, its flag word in the first value.
    return LoadUiTexture(row->key, row->values[0] | textureFlags, 0, 0);
}

HGrTexture ClientUiTabardTexture(uint32_t variant) { return CompositeCreateEmblemTexture(EmblemSize(variant)); }

void ClientUiTabardPaint(HGrTexture texture, uint32_t variant, const uint8_t* description, uint32_t) {
    GuildTabard tabard{};
    if (description) std::memcpy(&tabard, description, sizeof tabard);
    CompositeComposeEmblem(texture, EmblemSize(variant), 0, description ? &tabard : nullptr);
}
