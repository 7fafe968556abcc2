// The server's side of the quest and feat tests: messages delivered to the character and
// mission services' own handlers (built by the services' test kit, which stays out of the UI
// harness's translation units), and the requests the services send, captured as record words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace questfeed {

// Re-registers the message tables (once per test, before the first message).
void Prepare();
// 80: a quest without a place; 73: a quest at a place that becomes the active one.
void AddQuest(uint32_t id, const std::wstring& area, const std::wstring& name, uint32_t flags,
              const std::wstring& location, uint32_t map);
void AddPlacedQuest(uint32_t id, const std::wstring& area, const std::wstring& name, uint32_t map);
// 83: the active quest, at a place (x, y) or at none (infinite).
void Activate(uint32_t id, float x, float y, uint32_t map);
void RemoveQuest(uint32_t id);                                                          // 82
void Details(uint32_t id, const std::wstring& description, const std::wstring& objectives); // 76
void Objective(uint32_t id, uint32_t flags, const std::wstring& text);                   // 188
void ObjectiveDone(uint32_t id);                                                        // 189

// 404: a feat entry (detail flag non-zero: the entry has details); 405: the list is complete.
void FeatEntry(uint32_t set, uint32_t detail, uint32_t page, uint32_t position, uint32_t score,
               const std::wstring& name, const std::vector<std::wstring>& lines);
void FeatComplete(uint32_t set, uint32_t page);

// Captures what the services send (on) or lets it go to the (absent) connection (off).
void CaptureSends(bool on);
std::vector<std::vector<uint32_t>>& Sent();

} // namespace questfeed
