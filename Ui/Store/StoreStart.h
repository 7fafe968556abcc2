// StoreStart: the store's start page (part "StartPage", CStoreStartPage, StoreStartPageProc): an
// introduction, a promotion banner chosen from the promotions the store was opened with
// (CStoreBanner, with a button for the first three kinds, CStoreBannerButton) under a title
// panel (CStoreOfferTitle), and two horizontal offer lists, one per catalogue
// (CStoreOfferList), each under a heading (CStoreOfferHeading) that leads to its catalogue page.
// A banner click promotes its entry: the page broadcasts StoreMsgShowCatalog with the entry's
// catalogue and StoreMsgEntrySelected with the entry. The offer rows are the catalogue's rows
// (StoreItemProc) in the compact style.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kStoreBannerKinds = 22;
constexpr uint32_t kStoreOfferEmpty = 100; // an empty slot of an offer list

// The banner kind (0-21) for the store's offer flags and the account's feature mask.
uint32_t StoreBannerKind(uint32_t offerFlags, uint64_t features);
// The entry a banner click promotes; -1 none.
int32_t StoreBannerEntry(uint32_t offerFlags, uint64_t features);
// The entries of an offer list (0: 27, 1: six chosen by the offer flags, 100 an empty slot).
const uint8_t* StoreOfferEntries(uint32_t list, uint32_t offerFlags, uint32_t* count);

// What a banner kind shows: title and body texts (0 none), the body's text style, its colour and
// the picture file (0 none).
struct StoreBannerLook {
    uint32_t title;
    uint32_t body;
    uint32_t bodyStyle;
    uint32_t bodyColour;
    uint32_t picture;
};

// Children of the page.
enum : uint32_t {
    kStoreStartBanner = 0,
    kStoreStartTitle = 1,
    kStoreStartOffers = 2,
    kStoreStartIntro = 4,
};
// Children of the banner.
enum : uint32_t {
    kStoreBannerPicture = 0,
    kStoreBannerButton = 1,
    kStoreBannerLeft = 2,
    kStoreBannerRight = 3,
    kStoreBannerTitle = 4,
    kStoreBannerBody = 5,
};
// Control message of the banner for tests: its kind (reply).
constexpr uint32_t kStoreBannerKindQuery = 70;
// Children of an offer list.
enum : uint32_t {
    kStoreOfferHeading = 0,
    kStoreOfferRows = 1,
};

intptr_t StoreStartPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Creation argument: the catalogue (0 or 1).
intptr_t StoreOfferListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StoreOfferHeadingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StoreOfferTitleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Creation argument: the kind.
intptr_t StoreBannerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StoreBannerButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
