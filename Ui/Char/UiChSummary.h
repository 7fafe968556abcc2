// UiChSummary: what the screens outside the world know of a character from its summary data
// (up to 64 bytes kept with every character of the account): its look, equipment and level,
// its campaign and where it last was. The "Game" frame fills a summary from the live character
// and sends the encoded bytes; the screens decode the stored bytes to show or sort characters.
// The byte layout belongs to the mission service's summary codec, reached through the UI's
// neighbour table (UiNb()).
//
// Summary data comes from the servers: a length above 64, a version the codec does not read, a
// count above 5 or a map above 876 is a failed parse (logged), never an assertion.
//
// Threads: main thread only (no lock, as every UI call).
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kCharSummaryMaxData = 64;
constexpr uint32_t kCharSummaryMaxEquipment = 5;
constexpr uint32_t kCharSummaryLastMap = 876;
constexpr uint32_t kCharSummaryNoMapValue = 0x6E657762;
// A map whose constant record carries this flag is never remembered as the last location.
constexpr uint32_t kCharSummaryMapNotRemembered = 0x400;

struct CCharSummaryItem {
    uint32_t component; // composite component id
    uint32_t colour;    // colour word
    uint32_t extra;     // extra value
};

class CCharSummary {
public:
    CCharSummary();

    // Look 0, campaign 1, level 0, the map given, no map value, secondary profession 0, no
    // location key. Equipment and the two flags stay.
    void Reset(uint32_t map);
    // 1 when the bytes were read; else 0 with the summary reset to map 0. The error word is
    // cleared.
    uint32_t Parse(uint32_t length, const uint8_t* data, uint32_t* error);
    // Appends the encoded bytes.
    void Encode(std::vector<uint8_t>* out) const;
    // Entry index of the equipment: 1 and its values, or 0 and zeros past the end.
    uint32_t GetEquipment(uint32_t index, uint32_t* component, uint32_t* colour, uint32_t* extra) const;
    // Field 3 of the look word.
    uint32_t GetProfession() const;
    uint32_t HasLocationKey() const;
    // Stores the character's values; 0 (nothing changed, nothing to send) when every value
    // equals the stored one. The location (map, map value, key) is only looked at with
    // storeLocation, and a map that is never remembered leaves the previous location.
    uint32_t Update(uint32_t pvp, uint32_t storeLocation, uint32_t map, uint32_t mapValue, const uint32_t* key,
                    uint32_t look, uint32_t campaign, uint32_t count, const uint32_t* components,
                    const uint32_t* colours, const uint32_t* extras, uint32_t secondary, uint32_t level,
                    uint32_t extraFlag);

    uint32_t Look() const { return m_look; }
    uint32_t Campaign() const { return m_campaign; }
    const uint32_t* LocationKey() const { return m_key; }
    uint32_t EquipmentCount() const { return m_equipment.Count(); }
    uint32_t Level() const { return m_level; }
    uint32_t Map() const { return m_map; }
    uint32_t MapValue() const { return m_mapValue; }
    uint32_t Pvp() const { return m_pvp; }
    uint32_t Secondary() const { return m_secondary; }
    uint32_t ExtraFlag() const { return m_extraFlag; }

private:
    uint32_t m_look = 0;
    uint32_t m_campaign = 1;
    uint32_t m_key[4] = {};
    Array<CCharSummaryItem> m_equipment;
    uint32_t m_level = 0;
    uint32_t m_map = 0;
    uint32_t m_mapValue = kCharSummaryNoMapValue;
    uint32_t m_pvp = 0;
    uint32_t m_secondary = 0;
    uint32_t m_extraFlag = 0;
};
