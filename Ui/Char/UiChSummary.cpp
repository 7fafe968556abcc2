// UiChSummary: see UiChSummary.h.
#include "Ui/Char/UiChSummary.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Mission/MsCliSummary.h"
#include "Const/ConstMap.h"
#include "Ui/UiNeighbours.h"

#include <cstring>

namespace {

// The words of the codec's summary.
enum : uint32_t {
    // These are indices into the summary's word array. The key takes words 2 to 5, and the three
    // equipment lists take five words each (7 to 11, 12 to 16, 17 to 21), so a sixth entry would
    // run into the next list.
    kWordLook = 0,
    kWordCampaign = 1,
    kWordKey = 2,
    kWordCount = 6,
    kWordComponents = 7,
    kWordColours = 12,
    kWordExtras = 17,
    kWordLevel = 22,
    kWordMap = 23,
    kWordMapValue = 24,
    kWordPvp = 25,
    kWordSecondary = 26,
    kWordExtraFlag = 27,
};

// Whether a map's location is remembered: maps outside the table always are, maps whose
// record carries the flag never.
bool MapRemembered(uint32_t map) {
    // This test has to come first, because the table is only asked for ids up to 876; 877 returns
    // here without a lookup.
    if (map > kCharSummaryLastMap) return true;
    return (ConstMissionGet(map)->flags & kCharSummaryMapNotRemembered) == 0;
}

} // namespace

CCharSummary::CCharSummary() {
    m_equipment.SetStep(21);
    Reset(0);
}

void CCharSummary::Reset(uint32_t map) {
    m_look = 0;
    m_campaign = 1;
    m_level = 0;
    m_map = map;
    m_mapValue = kCharSummaryNoMapValue;
    m_secondary = 0;
    std::memset(m_key, 0, sizeof m_key);
}

uint32_t CCharSummary::Parse(uint32_t length, const uint8_t* data, uint32_t* error) {
    if (error) *error = 0;
    // The two short forms bypass the codec and carry a look at most. Of these eight bytes only the
    // first four are read, low byte first: 78 56 34 12 gives look 0x12345678.
    if (length == 8 && data) {
        m_look = LeLoad32(data);
        m_map = 0;
        m_mapValue = kCharSummaryNoMapValue;
        std::memset(m_key, 0, sizeof m_key);
        return 1;
    }
    if (length == 1 && data && data[0] == 0) {
        m_look = 0;
        m_map = 0;
        m_mapValue = kCharSummaryNoMapValue;
        std::memset(m_key, 0, sizeof m_key);
        return 1;
    }
    MsCliSummary s;
    // The length is checked before the codec sees the bytes. Null data is refused whatever its
    // length.
    if (length > kCharSummaryMaxData || !data) {
        LogPrintfA(2, "UiChSummary: summary data of %u bytes refused", length);
        Reset(0);
        return 0;
    }
    if (!UiNb().MissionCliReadSummary(length, data, &s, nullptr)) {
        LogPrintfA(2, "UiChSummary: summary data of %u bytes cannot be read", length);
        Reset(0);
        return 0;
    }
    const uint32_t* w = s.words;
    // Both limits are checked before a member is written, since the count bounds the loop below:
    // entry 4 reads words 11, 16 and 21, while an entry 5 would take the first colour for a
    // component.
    if (w[kWordCount] > kCharSummaryMaxEquipment || w[kWordMap] > kCharSummaryLastMap) {
        LogPrintfA(2, "UiChSummary: summary with %u entries on map %u refused", w[kWordCount], w[kWordMap]);
        Reset(0);
        return 0;
    }
    m_look = w[kWordLook];
    // The masks here are the ones Update applies to its arguments, so a parsed value and a live
    // one can be compared directly; 0x13 becomes campaign 3.
    m_campaign = w[kWordCampaign] & 0xF;
    for (uint32_t i = 0; i < 4; ++i) m_key[i] = w[kWordKey + i];
    m_equipment.Truncate(0);
    for (uint32_t i = 0; i < w[kWordCount]; ++i)
        m_equipment.Add(CCharSummaryItem{w[kWordComponents + i], w[kWordColours + i], w[kWordExtras + i]});
    m_level = w[kWordLevel] & 0x1F;
    m_map = w[kWordMap];
    m_mapValue = w[kWordMapValue];
    m_pvp = w[kWordPvp] & 1;
    m_secondary = w[kWordSecondary] & 0xF;
    m_extraFlag = w[kWordExtraFlag] & 1;
    return 1;
}

void CCharSummary::Encode(std::vector<uint8_t>* out) const {
    if (!out) return;
    MsCliSummary s;
    // Clearing the words first leaves zeros in the list places past the count.
    std::memset(&s, 0, sizeof s);
    uint32_t* w = s.words;
    w[kWordLook] = m_look;
    w[kWordCampaign] = m_campaign;
    for (uint32_t i = 0; i < 4; ++i) w[kWordKey + i] = m_key[i];
    uint32_t n = m_equipment.Count() < kCharSummaryMaxEquipment ? m_equipment.Count() : kCharSummaryMaxEquipment;
    w[kWordCount] = n;
    for (uint32_t i = 0; i < n; ++i) {
        w[kWordComponents + i] = m_equipment[i].component;
        w[kWordColours + i] = m_equipment[i].colour;
        w[kWordExtras + i] = m_equipment[i].extra;
    }
    w[kWordLevel] = m_level;
    w[kWordMap] = m_map;
    w[kWordMapValue] = m_mapValue;
    w[kWordPvp] = m_pvp;
    w[kWordSecondary] = m_secondary;
    w[kWordExtraFlag] = m_extraFlag;
    UiNb().MissionCliWriteSummary(&s, out);
}

uint32_t CCharSummary::GetEquipment(uint32_t index, uint32_t* component, uint32_t* colour, uint32_t* extra) const {
    const bool have = index < m_equipment.Count();
    if (component) *component = have ? m_equipment[index].component : 0;
    if (colour) *colour = have ? m_equipment[index].colour : 0;
    if (extra) *extra = have ? m_equipment[index].extra : 0;
    return have ? 1 : 0;
}

uint32_t CCharSummary::GetProfession() const { return UiNb().CharCliUnpackAppearanceField(3, m_look); }

// Reset and an Update without a key store four zero words, which read as no key; a single nonzero
// word is enough to count as one.
uint32_t CCharSummary::HasLocationKey() const { return (m_key[0] | m_key[1] | m_key[2] | m_key[3]) != 0 ? 1 : 0; }

uint32_t CCharSummary::Update(uint32_t pvp, uint32_t storeLocation, uint32_t map, uint32_t mapValue,
                              const uint32_t* key, uint32_t look, uint32_t campaign, uint32_t count,
                              const uint32_t* components, const uint32_t* colours, const uint32_t* extras,
                              uint32_t secondary, uint32_t level, uint32_t extraFlag) {
    static const uint32_t kNoKey[4] = {};
    if (!key) key = kNoKey;
    if (count > kCharSummaryMaxEquipment) count = kCharSummaryMaxEquipment;
    // The three lists are read in step, so when one is missing the equipment counts as empty.
    if (!components || !colours || !extras) count = 0;
    // Arguments are brought to their stored form before the comparison. Otherwise a
    // player-versus-player character passed with campaign 1 but stored with 0 would be reported as
    // changed on every call.
    pvp &= 1;
    extraFlag &= 1;
    campaign &= 0xF;
    level &= 0x1F;
    secondary &= 0xF;
    // The map is cut to 16 bits before it is looked up, so the id tested is the id stored: 0x10005
    // becomes 5.
    map &= 0xFFFF;
    // The values as they would be stored: a player-versus-player character of campaign 1 is
    // kept with campaign 0, and a map that is never remembered leaves the location as it is.
    if (pvp && campaign == 1) campaign = 0;
    const bool location = storeLocation && MapRemembered(map);

    bool same = pvp == m_pvp && look == m_look && level == m_level && campaign == m_campaign &&
                secondary == m_secondary && extraFlag == m_extraFlag;
    // A location that would not be stored must not count as a difference: with storeLocation 0, a
    // new map alone still returns 0.
    if (same && location)
        same = std::memcmp(key, m_key, sizeof m_key) == 0 && map == m_map && mapValue == m_mapValue;
    // Equal counts are required before the loop, which keeps index i inside the stored list. Order
    // matters: the same items in another order count as a change.
    if (same && count == m_equipment.Count()) {
        for (uint32_t i = 0; i < count && same; ++i) {
            const CCharSummaryItem& e = m_equipment[i];
            same = e.component == components[i] && e.colour == colours[i] && e.extra == extras[i];
        }
    } else {
        same = false;
    }
    if (same) return 0;

    if (location) {
        m_map = map;
        m_mapValue = mapValue;
        std::memcpy(m_key, key, sizeof m_key);
    }
    m_look = look;
    m_level = level;
    m_campaign = campaign;
    m_secondary = secondary;
    m_pvp = pvp;
    m_extraFlag = extraFlag;
    m_equipment.Truncate(0);
    for (uint32_t i = 0; i < count; ++i) m_equipment.Add(CCharSummaryItem{components[i], colours[i], extras[i]});
    return 1;
}
