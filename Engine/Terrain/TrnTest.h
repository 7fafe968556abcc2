// TrnTest: test-only hooks of the terrain.
#pragma once

namespace ITerrain {

// Puts the level-of-detail factor back to its start-up value, exactly 1 (TrnSetLodScale with
// scale 1 gives the fast reciprocal's approximation of 1), so that a test's detail selection
// does not depend on the scales earlier tests set.
void TrnTestResetLodFactor();

} // namespace ITerrain
