// ItCliCraft: what the crafting pages read of an item's definition: the crafting element of a
// material, the element's name and a product's material multiplier.
//
// A definition's crafting record follows its fixed words: four words per material entry
// {element kind, amount, two further words}. A material names its element in its modifier 592.
// The definition byte that comes with a product's definition index is its material multiplier.
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/SvcTest.h"

#include "Base/rtl/Log.h"
#include "Const/ConstItem.h"
#include "Text/TextApi.h"

namespace {

const char kSource[] = "ItCliCraft";

ItemCliDefSource s_source = nullptr;

} // namespace

const ConstItemDefRow* ItemCliFindDefinition(uint32_t def) {
    if (s_source) return s_source(def);
    return ConstItemFindDef(def);
}

void ItemCliSetDefinitionSource(ItemCliDefSource source) { s_source = source; }

uint32_t ItemCliGetElementKind(uint32_t itemId) {
    // The element is the A part of the material's modifier 592 (41, none, without it).
    const uint32_t element = ItemCliGetModifier592A(itemId);
    if (element > kItemCliElementNone) {
        LogReport(2, kSource, __LINE__, "material %u names element %u; taken as none", itemId, element);
        return kItemCliElementNone;
    }
    return element;
}

CodedString ItemCliGetElementName(uint32_t element) {
    const ConstItemTypeRow* row = element < kItemCliElementNone ? ConstItemGetType(element) : nullptr;
    return row ? TextEncode(row->name) : nullptr;
}

uint32_t ItemCliGetFormulaMultiplier(uint32_t itemId) {
    ItemCliContext* context = ItemCliGetContext();
    const ItemClient::CItem* item = context && itemId ? ItemCliFindItem(context, itemId) : nullptr;
    if (!item || item->defIndex == kItemCliDefNone) return 0;
    return item->defByte;
}
