// QuestTest: hooks of the quest log that only tests use. Nothing in the client calls them.
#pragma once

#include <cstdint>

// The quest log's remembered group states (0 once they are freed at exit).
uint32_t QuestGroupStateCount();
