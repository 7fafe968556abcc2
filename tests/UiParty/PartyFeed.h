// The server's side of the party roster's tests (PartyFeed.cpp sees the services' test kit; it
// stays out of the UI harness's units): the party, character and mission services filled through
// their own message handlers, and the requests they send captured as record words.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace partyfeed {

inline constexpr uint32_t kOwnPlayer = 5;

// Fresh party and character records, the game protocol registered again, the local player's
// number, an outpost (instance 0) on the map; sends captured. Finish drops what Start made.
void Start(uint32_t mapId);
void Finish();
void SetInstance(uint32_t type);
void SetMap(uint32_t mapId);
// The first map of the table with that type whose flags have none of `without` and all of
// `with` (877 when none).
uint32_t FindMap(uint32_t type, uint32_t with = 0, uint32_t without = 0);

std::vector<std::vector<uint32_t>>& Sent();
void ClearSent();

// Party messages (ids 16 bits).
void BuildParty(uint32_t party, const std::vector<uint32_t>& players, bool own);
void SetLeader(bool leader);                                                 // 460
void OfferRedirect();                                                        // 474
void AddPlayer(uint32_t party, uint32_t player, uint32_t flags = 1);         // 461
void RemovePlayer(uint32_t party, uint32_t player);                          // 466
void AddHenchman(uint32_t party, uint32_t agent);                            // 449
void RemoveHenchman(uint32_t party, uint32_t agent);                         // 450
void ClearHenchmen(uint32_t party);                                          // 451
void AddHero(uint32_t party, uint32_t owner, uint32_t agent, uint32_t hero); // 452
void RemoveHero(uint32_t party, uint32_t owner, uint32_t agent);             // 453
void MemberFlag0(uint32_t party, uint32_t player, bool on);                  // 464 / 465
void MemberFlag1(uint32_t party, uint32_t player, bool on);                  // 467
void Unlisted(uint32_t party, uint32_t count);                               // 476
void LinkIncoming(uint32_t party);                                           // 455
void LinkOutgoing(uint32_t party);                                           // 454
void UnlinkIncoming(uint32_t party, bool declined);                          // 457 (reason 0) / 458 (2)
void Designate(uint32_t player, uint32_t agent);                             // from the character service
void AddAlly(uint32_t party, uint32_t agent);
// Character agents whose NPC definitions carry the given flags word ({agent, flags}), made
// in the agent table of a stand-in neighbour table that stays until Finish.
void FlaggedAgents(const std::vector<std::pair<uint32_t, uint32_t>>& agents);

// Party search messages (ids 16 bits).
struct SearchListing {
    uint32_t id;
    uint32_t kind;
    uint32_t flags = 0;
    uint32_t district = 1;
    uint32_t language = 0;
    uint32_t members = 1;
    uint32_t second = 0;
    std::wstring description;
    std::wstring leader = L"Orla Venn";
    uint32_t primary = 1, secondary = 0, level = 20;
    uint32_t sortKey = 0;
};
void SearchEntry(const SearchListing& l);                     // 479 (added or changed)
// 479 with the description and the leader's name filling their fields (no terminator), as a
// server may send them.
void SearchEntryFullWidth(SearchListing l, wchar_t description, wchar_t leader);
void SearchOwn(uint32_t id);                                  // 480
void SearchLink(uint32_t from, uint32_t to);                  // 477
void SearchUnlink(uint32_t from, uint32_t to);                // 478
void SearchRemove(uint32_t id);                               // 481
void SearchCounts(uint32_t id, uint32_t members, uint32_t second); // 482
void SearchKind(uint32_t id, uint32_t kind, uint32_t flags);  // 484
void SetDistrict(int32_t number, uint32_t language);

// Character messages.
void HeroRoster(uint32_t hero, uint32_t primary, uint32_t level = 20, bool disabled = false); // 115
void HeroActive(uint32_t hero, uint32_t agent);                                               // 114
void HeroInactive(uint32_t agent);                                                            // 117
void Hireable(uint32_t agent);                                                                // 113
void Pet(uint32_t pet, uint32_t owner);                                                       // 179

} // namespace partyfeed
