// The services' side of the score windows' harness (ScoreFeed.cpp, which sees the services' test
// kit; kept apart from the UI harness, whose frame types the platform headers of that kit hide).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using ScoreRule = std::function<uint32_t(uint32_t column, uint32_t row, uint32_t k)>;
// Registers the game protocol again and makes the instance competitive; false without the
// services' contexts.
bool ScoreFeedStart();
// Moves the context's clock (the harness's, which its steps drive too) on.
void ScoreFeedClock(uint32_t ms);
// The server's score chart: `rows` samples of every listed column, value rule(column, row, k).
void ScoreFeedSamples(const std::vector<uint32_t>& columns, uint32_t rows, const ScoreRule& rule);
// One more sample row of the columns.
void ScoreFeedAppend(const std::vector<uint32_t>& columns, const ScoreRule& rule);
// A score box of the mission service: slot, flags, limit, extra line and colour, label and
// colour, icon cell, team colour.
void ScoreFeedBox(uint32_t slot, uint32_t flags, uint32_t limit, const std::wstring& extra, uint32_t extraColour,
                  const std::wstring& label, uint32_t labelColour, uint32_t icon, uint32_t team);
void ScoreFeedRemoveBox(uint32_t slot);

