// StoreTest: hooks of the in-game store that only tests use (and its parts' state read back).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreStart.h"

#include <cstdint>

// The image cache's download requests go to the recorder instead of the downloader (null: the
// downloader again). Its arguments are those of DnRequestFiles.
using StoreFileRequester = void (*)(uint32_t count, const uint32_t* ids, uint32_t flags);
void StoreTestSetFileRequester(StoreFileRequester requester);
// The number of files the image cache holds.
uint32_t StoreTestFileCount();

// The store's billing requests go to the sink's functions instead of the connection client
// (null: the connection client again).
struct StoreRequestSink;
void StoreTestSetRequestSink(const StoreRequestSink* sink);
// The store frame's session requests go to the sink's functions instead of the connection
// client (null: the connection client again).
struct StoreSessionSink;
void StoreTestSetSessionSink(const StoreSessionSink* sink);
// The phone page's partner links go to the opener instead of the web browser (null: the
// browser again).
using StoreUrlOpener = void (*)(const char* address);
void StoreTestSetUrlOpener(StoreUrlOpener opener);
// The details panel's description links go to the opener instead of the web browser (null: the
// browser again).
using StoreWebLinkOpener = void (*)(uint32_t link);
void StoreTestSetWebLinkOpener(StoreWebLinkOpener opener);
// The skill list takes its skills, their flag words, name texts and icon files from the source
// instead of the compiled skill table (null: the table again). The finder answers as
// ConstSkillFindNext.
struct StoreSkillSource {
    int (*find)(uint32_t set, uint32_t profession, uint32_t* cursor, uint32_t* skill);
    uint32_t (*flags)(uint32_t skill);
    uint32_t (*name)(uint32_t skill);
    uint32_t (*icon)(uint32_t skill);
};
void StoreTestSetSkillSource(const StoreSkillSource* source);

// The catalogue part's state through kStoreCatalogQuery.
StoreCatalogState StoreCatalogRead(FrameId part);

// The ready mask of a checkout page.
uint32_t StoreCheckoutReadyMask(FrameId page);

// The store frame's part table (kStorePartCount rows).
const StorePartDef* StorePartTable();

// A store frame's state through kStoreFrameQuery.
StoreFrameState StoreFrameRead(FrameId store);

// The name colour a cart row shows now.
uint32_t StoreCartRowNameColour(FrameId row);

// The state query of a form (its country index) and of the page (its chosen kind).
constexpr uint32_t kStorePhoneQueryState = 92;
// A phone form's kind's country index (0 "GB", 1 "DE").
uint32_t StorePhoneFormCountry(FrameId form);
// A phone page's chosen kind (kStorePhoneNoKind none).
uint32_t StorePhonePageKind(FrameId page);

// What a banner kind shows.
StoreBannerLook StoreBannerLookOf(uint32_t kind);

// The two offer lists of a start page (0 when missing).
FrameId StoreStartOfferList(FrameId page, uint32_t list);
