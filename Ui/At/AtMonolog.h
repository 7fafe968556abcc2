// AtMonolog: the cleaning of a speech bubble's text, shared with its tests. The procedure is in
// AtApi.h.
// Threads: any (pure functions).
#pragma once

#include <cstdint>

// Link arguments ("[name;id]" becomes "[name]") and paragraph marks ("<p>") removed in place,
// each scan stopping at its first incomplete form (the rest stays as it is).
void AtMonologCleanMarkup(wchar_t* text);
// Where the tail starts, from the bubble's left edge: toward the anchor, at least 4 units in and
// 12 units short of the right edge.
float AtMonologTailOffset(float anchorX, float posX, float tagWidth, float frameWidth);
// Cuts a short bubble's text: more than 31 characters keep 28 and "...". capacity counts the
// terminator (at least 32).
void AtMonologShorten(wchar_t* text, uint32_t capacity);
