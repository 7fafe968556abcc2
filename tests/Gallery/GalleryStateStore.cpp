// The store's catalogue in the gallery: the rows its product list shows (each an entry's picture
// and name), the frame that clips them, and the colour the gallery's art gives each listed
// entry's picture (tests/Gallery/data/GalleryArt.txt), so that a row is read by its own entry.
#include "tests/Gallery/Gallery.h"

#include "Const/ConstStore.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreShopCart.h"

namespace gallerystate {

namespace {

// The pictures of the entries listed in the first catalogue: file id, colour.
struct StorePicture {
    uint32_t file, colour;
};
constexpr StorePicture kStorePictures[] = {
    {302285, 0xFFE05050}, {312537, 0xFFE0A040}, {369746, 0xFFD0D040}, {392571, 0xFF50C060}, {373782, 0xFF40A0A0},
    {350712, 0xFF5060E0}, {331812, 0xFF9050D0}, {371887, 0xFFD060B0}, {393693, 0xFF806040},
};

} // namespace

uint32_t StorePictureColour(uint32_t entry) {
    if (entry >= kStoreEntryCount) return 0;
    const uint32_t file = ConstStoreGet(entry)->image;
    for (const StorePicture& p : kStorePictures)
        if (p.file == file) return p.colour;
    return 0;
}

std::vector<GalleryStoreRow> StoreListRows(FrameId store, FrameId* clip) {
    std::vector<GalleryStoreRow> out;
    if (clip) *clip = 0;
    const FrameId part = store && FrameIsValid(store) ? FrameGetChild(store, kStorePartStore) : 0;
    const FrameId list = part ? FrameGetChild(part, kStoreCatalogList) : 0;
    const auto rows = list ? FrameId(FrameSend(list, kStoreProductListRows, 0, 0)) : FrameId(0);
    if (!rows) return out;
    // The list's rows scroll inside the view's client frame, which clips them.
    if (clip) *clip = FrameGetParent(rows);
    for (FrameId c = FrameGetFirstChild(rows); c; c = FrameGetNextChild(c)) {
        if (!FrameHasProc(c, &StoreItemProc) || !FrameIsShown(c)) continue;
        const auto entry = uint32_t(FrameSend(c, kStoreItemEntry, 0, 0));
        out.push_back({c, FrameGetChild(c, kStoreItemPicture), FrameGetChild(c, kStoreItemName), entry});
    }
    return out;
}

} // namespace gallerystate
