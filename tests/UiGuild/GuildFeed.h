// The server's side of the guild window's tests: messages delivered to the guild service's own
// handlers (built by the services' test kit, which stays out of the UI harness's translation
// units), and the requests the services send, captured as record words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace guildfeed {

// A fresh guild service, the message tables registered again and sends captured (or not).
void Prepare();
void Finish();
void CaptureSends(bool on);
std::vector<std::vector<uint32_t>>& Sent();

// The guild id of a test guild: sixteen bytes of `letter`.
std::string Id(char letter);
// 292: a described guild.
void Describe(uint32_t index, char id, const std::wstring& name, const std::wstring& tag, uint32_t value,
              uint32_t region = 1, uint32_t figure1 = 0, uint32_t figure2 = 0, uint32_t figure3 = 0, uint32_t flags = 0);
void InfoReady();                               // 287
void Join(uint32_t index, char id, uint32_t rank); // 283
void Leave();                                   // 284
void Rank(uint32_t rank);                       // 288
// 294: an invitation (elapsed minutes at arrival, packed date, kind); its slot.
uint32_t Invite(char id, const std::wstring& guild, const std::wstring& tag, const std::wstring& inviter,
                uint32_t elapsed, uint32_t kind);
void Uninvite(char id, uint32_t kind);          // 295
// The player's own inventory (a fresh item service) carrying `gold`.
void CarryGold(uint32_t gold);
void DropItems();
// The own guild heads an alliance of its own.
void LeadAlliance(uint32_t index, char id);

// 298: a member (identity name, character name, second name, note, offline minutes, packed join
// date, status, rank); its member id.
uint32_t Member(const std::wstring& name, const std::wstring& character, uint32_t rank, uint32_t status,
                uint32_t offlineMinutes = 0, const std::wstring& second = L"", const std::wstring& note = L"",
                uint32_t joined = 0x1F4B2A30);
void Unmember(const std::wstring& name);                                   // 299
void MemberStatus(const std::wstring& name, uint32_t offlineMinutes, uint32_t status); // 303, 301
void MemberRank(const std::wstring& name, uint32_t rank);                   // 304, 301
void Motd(const std::wstring& text, const std::wstring& author);            // 306
void Event(uint32_t packedTime, const std::wstring& text);                  // 290
void Result(uint32_t context, uint32_t code);                               // 309
void Faction(uint32_t index, uint32_t faction, uint32_t points);            // 293
// 281: a guild (described already) joins the alliance with the alliance rank and join date.
void Ally(uint32_t index, char id, uint32_t kind, uint32_t joined = 0x1F4B2A30);
void Unally(char id);                                                       // 282

} // namespace guildfeed
