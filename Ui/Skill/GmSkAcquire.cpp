/*
 * Binds the skill-acquiring windows to the account, character, mission and item services, and
 * holds two helpers those windows share. Services are reached through GmSkAcquireL, which reads a
 * table pointer that starts at the bound functions and that a test can swap. A reference taken
 * before a swap still names the old table.
 */
#include "Ui/Skill/GmSkAcquire.h"

#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctCliContext.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ui/Skill/GmCtlSkListEntry.h"
#include "Ui/Skill/GmCtlTest.h"

#include <algorithm>

namespace {

uint32_t BoundUnlocked(uint32_t skill) {
    // Unlocked bits are packed 32 to a word: skill 70 is bit 6 of word 2. A skill past the last
    // word counts as locked.
    const AcctBits& bits = AcctCliGetSkillBits();
    const uint32_t word = skill / 32;
    return word < bits.size() ? (bits[word] >> (skill % 32)) & 1u : 0u;
}
uint32_t BoundBarSlot(uint32_t agent, uint32_t slot) {
    uint32_t skill = 0, copy = 0;
    CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
    return skill;
}
void BoundProfessions(uint32_t agent, uint32_t* primary, uint32_t* secondary) {
    *primary = CharCliProfessionGetPrimary(agent);
    *secondary = CharCliProfessionGetSecondary(agent);
}

constexpr GmSkAcquireLinks kBound{
    &CharCliGetControlledAgent, &CharCliGetSkillCopies, &BoundUnlocked,  &MissionCliGetContentMask,
    &BoundBarSlot,              &CharCliGetAgentName,   &BoundProfessions, &ItemCliUseTome,
    &CharCliPlaceSkill,         &CharCliSkillCapture,   &CharCliSkillCaptureCancel,
};
const GmSkAcquireLinks* g_links = &kBound;

} // namespace

void GmSkAcquireTestSetLinks(const GmSkAcquireLinks* links) { g_links = links ? links : &kBound; }
const GmSkAcquireLinks& GmSkAcquireL() { return *g_links; }

void GmSkListSelected(FrameId list, SkListEntry* out) {
    *out = SkListEntry{0, 0};
    if (list) FrameSend(list, 74, reinterpret_cast<intptr_t>(out), 0);
}

float GmSkPlaceButtonStrip(FrameId first, FrameId second, FrameRect rect, float maxWidth) {
    float height = 0;
    // A zero id is skipped, so with no button at all the height stays 0.
    for (FrameId b : {first, second})
        if (b) {
            FramePlaceLimits lim{2, maxWidth, 0, 0, 0, 0, 0};
            FramePlace(b, 0x89, &rect, &lim);
            height = std::max(height, lim.resultHeight);
        }
    return height;
}
