// BitArray2d: the chain of word layers.
#include "Engine/Services/BitArray2d.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <new>

namespace {

constexpr char kSource[] = "BitArray2d";
constexpr uint32_t kWordStep = 64;

} // namespace

BitArray2d::LayerRec::LayerRec() {
    words.SetStep(kWordStep);
}

BitArray2d::BitArray2d() = default;

BitArray2d::~BitArray2d() {
    // The embedded first layer is skipped: it is destroyed as a member, and only the chained ones
    // came from MemAlloc.
    LayerRec* layer = m_first.next;
    while (layer) {
        // The link is read first because the layer that holds it is freed next.
        LayerRec* next = layer->next;
        layer->~LayerRec();
        MemFree(layer);
        layer = next;
    }
}

uint32_t BitArray2d::LayerCount() const {
    uint32_t n = 1;
    for (const LayerRec* layer = m_first.next; layer; layer = layer->next) ++n;
    return n;
}

uint32_t* BitArray2d::Layer(uint32_t n) {
    LayerRec* layer = &m_first;
    for (uint32_t i = 0; i < n; ++i) {
        layer = layer->next;
        ED_ASSERT(layer != nullptr, kSource, 74);
    }
    return layer->words.Data();
}

void BitArray2d::EnsureLayers(uint32_t n) {
    // Fresh layers take the first layer's length, which keeps the layers equally long. On a new
    // table n = 2 links two layers, so LayerCount becomes 3.
    const uint32_t words = m_first.words.Count();
    LayerRec* layer = &m_first;
    for (uint32_t i = 0; i < n; ++i) {
        if (!layer->next) {
            LayerRec* fresh = new (MemAlloc(sizeof(LayerRec), 0, kSource, 83)) LayerRec();
            fresh->words.Extend(words, true);
            layer->next = fresh;
        }
        layer = layer->next;
    }
}

void BitArray2d::EnsureWords(uint32_t index) {
    for (LayerRec* layer = &m_first; layer; layer = layer->next) {
        // Index 5 extends a layer of 4 words to 6; a layer that already holds word 5 is left
        // alone.
        if (layer->words.Count() <= index) layer->words.Extend(index + 1, true);
    }
}
