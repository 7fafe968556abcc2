// The map's place sounds: the name pool, the channels and the per-frame mix.
#include "Engine/Map/SoundApi.h"

#include "Ed/EdError.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Map/MapTest.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>

namespace {

// Plays the sounds of places on the map according to a listener's position. MapSoundsUpdate
// advances both channel stamps, gives weights to the sounds that apply at that point, and then
// mixes each channel. The ambient channel blends all regions in reach, while the zone channel
// follows a single winning region. An entry that was not given the new stamp is stale and fades
// out in the mix. Names come from a counted pool and entries only borrow them, so a name must stay
// pooled while an entry uses it.
const char kSource[] = "SoundApi";

// Held by pointer in the pool, because callers keep the address of the text and it must not move.
struct PooledName {
    std::wstring text;
    uint32_t count;
};

std::map<std::wstring, PooledName*>& Pool() {
    static std::map<std::wstring, PooledName*> pool;
    return pool;
}

// Names that differ only in case share one entry, which keeps the spelling it was first given.
std::wstring Key(const wchar_t* name) {
    std::wstring k(name);
    for (wchar_t& c : k) c = wchar_t(std::towlower(c));
    return k;
}

void Stop(MapSoundEntry* e, uint32_t fadeMs) {
    if (e->sound) MapSndRelease(e->sound, fadeMs);
    e->sound = nullptr;
}

} // namespace

// Equal names return the same pointer, and each call needs its own MapSoundNameRelease. The text
// lives until the count falls to zero.
const wchar_t* MapSoundNameIntern(const wchar_t* name) {
    if (!name) return nullptr;
    auto& pool = Pool();
    const std::wstring k = Key(name);
    auto it = pool.find(k);
    if (it == pool.end()) it = pool.emplace(k, new PooledName{name, 0}).first;
    ++it->second->count;
    return it->second->text.c_str();
}

// Takes the pointer that MapSoundNameIntern returned; another copy of the same text fails the
// check.
void MapSoundNameRelease(const wchar_t* name) {
    if (!name) return;
    auto& pool = Pool();
    auto it = pool.find(Key(name));
    ED_ASSERT(it != pool.end() && it->second->text.c_str() == name, kSource, 50);
    if (--it->second->count == 0) {
        delete it->second;
        // Erases by iterator because name pointed into the text that was just deleted.
        pool.erase(it);
    }
}

uint32_t MapSoundNameRefCount(const wchar_t* name) {
    if (!name) return 0;
    auto it = Pool().find(Key(name));
    return it == Pool().end() ? 0u : it->second->count;
}

MapSounds* MapSoundsCreate() { return new MapSounds(); }

void MapSoundsDestroy(MapSounds* sounds) {
    if (!sounds) return;
    MapSoundNameRelease(sounds->base.ambient);
    MapSoundNameRelease(sounds->base.zone);
    for (uint32_t i = 0; i < sounds->regions.Count(); ++i) {
        MapSoundNameRelease(sounds->regions[i].ambient);
        MapSoundNameRelease(sounds->regions[i].zone);
    }
    for (MapSoundChannel* c : {&sounds->ambient, &sounds->zone})
        for (uint32_t i = 0; i < c->entries.Count(); ++i) Stop(&c->entries[i], 0);
    delete sounds;
}

// Switching off fades the sounds over 500 ms and forgets the entries. Switching on plays nothing
// by itself; the next update fills the channel again.
void MapSoundChannelSetEnabled(MapSoundChannel* channel, uint32_t on) {
    ED_ASSERT(channel != nullptr, kSource, 90);
    channel->enabled = on;
    if (on) return;
    for (uint32_t i = 0; i < channel->entries.Count(); ++i) Stop(&channel->entries[i], 500);
    channel->entries.Truncate(0);
}

void MapSoundsSetEnabled(MapSounds* sounds, uint32_t zoneOn, uint32_t ambientOn) {
    ED_ASSERT(sounds != nullptr, kSource, 98);
    MapSoundChannelSetEnabled(&sounds->zone, zoneOn);
    MapSoundChannelSetEnabled(&sounds->ambient, ambientOn);
}

// The key is the region's index, or -1 for the base sound. Repeated adds within one update sum
// their weights, while the first add of a new update replaces the old weight and keeps the playing
// sound.
void MapSoundChannelAdd(MapSoundChannel* channel, int32_t key, const wchar_t* name, float weight) {
    ED_ASSERT(channel != nullptr, kSource, 104);
    if (!channel->enabled) return;
    for (uint32_t i = 0; i < channel->entries.Count(); ++i) {
        MapSoundEntry& e = channel->entries[i];
        if (e.key != key) continue;
        if (e.stamp == channel->stamp) {
            e.weight += weight;
        } else {
            e.stamp = channel->stamp;
            e.weight = weight;
        }
        return;
    }
    channel->entries.Add(MapSoundEntry{0, channel->stamp, key, name, nullptr, weight});
}

void MapSoundChannelMix(MapSoundChannel* channel, uint32_t playFlags) {
    ED_ASSERT(channel != nullptr, kSource, 120);
    if (!channel->enabled) return;
    MapSoundEntry* begin = channel->entries.Data();
    const uint32_t stamp = channel->stamp;
    // Current entries first, strongest first: a stale entry never takes the place of a current one.
    std::stable_sort(begin, begin + channel->entries.Count(), [stamp](const MapSoundEntry& a, const MapSoundEntry& b) {
        const bool ca = a.stamp == stamp, cb = b.stamp == stamp;
        if (ca != cb) return ca;
        return a.weight > b.weight;
    });
    float sum = 0.0f;
    uint32_t i = 0;
    while (i < channel->entries.Count()) {
        MapSoundEntry& e = channel->entries[i];
        // After the sort, everything from the first entry refused here is refused too, so filling
        // the gap with the last entry cannot disturb those that stay. The index stands still to
        // look at the entry moved in.
        if (e.stamp != stamp || i >= MapSoundMixLimit) {
            Stop(&e, 1000);
            const uint32_t last = channel->entries.Count() - 1;
            if (i != last) e = channel->entries[last];
            channel->entries.Truncate(last);
            continue;
        }
        sum += e.weight;
        if (!e.sound && !e.failed) {
            e.sound = MapSndPlay(e.name, playFlags);
            // Remembered so that a sound that cannot start is not tried again on every update.
            if (!e.sound) e.failed = 1;
        }
        ++i;
    }
    // Only sums above 1 are scaled down: 0.6 and 0.9 become 0.4 and 0.6, but a lone 0.3 stays at
    // 0.3.
    if (sum < 1.0f) sum = 1.0f;
    for (uint32_t k = 0; k < channel->entries.Count(); ++k)
        if (channel->entries[k].sound) MapSndSetVolume(channel->entries[k].sound, channel->entries[k].weight / sum);
}

void MapSoundsUpdate(MapSounds* sounds, const Vector2& p) {
    ED_ASSERT(sounds != nullptr, kSource, 160);
    ++sounds->ambient.stamp;
    ++sounds->zone.stamp;
    float total = 0.0f;
    int32_t best = -1;
    float b2 = 0.0f;
    for (uint32_t i = 0; i < sounds->regions.Count(); ++i) {
        const MapSoundRegion& r = sounds->regions[i];
        const float dx = p.x - r.x, dy = p.y - r.y, d2 = dx * dx + dy * dy;
        if (d2 > r.outer2) continue;
        // Falls off evenly in squared distance: with inner2 100 and outer2 400, a d2 of 250 gives
        // 0.5. The second test avoids dividing by zero when the radii are equal.
        const float w = d2 < r.inner2 || r.outer2 <= r.inner2 ? 1.0f : (r.outer2 - d2) / (r.outer2 - r.inner2);
        if (r.ambient) {
            MapSoundChannelAdd(&sounds->ambient, int32_t(i), r.ambient, w);
            total += w;
        }
        if (!r.zone) continue;
        bool wins;
        if (best < 0) {
            wins = true;
        } else {
            const MapSoundRegion& b = sounds->regions[uint32_t(best)];
            // The better the current best is placed, the harder it is to replace. Inside its inner
            // radius it yields only to a region whose inner radius also holds the point and that
            // is no farther away. Outside its middle radius it yields to any region that holds the
            // point within its middle radius or is no farther. Equal distances go to the later
            // region.
            if (b2 <= b.middle2) {
                if (b2 <= b.inner2)
                    wins = d2 <= r.inner2 && d2 <= b2;
                else
                    wins = d2 <= r.inner2 || (d2 <= r.middle2 && d2 <= b2);
            } else {
                wins = !(d2 > r.middle2 && d2 > b2);
            }
        }
        if (wins) {
            best = int32_t(i);
            b2 = d2;
        }
    }
    // The base sound fills what the regions leave: a total of 0.3 gives it 0.7.
    if (total < 1.0f && sounds->base.ambient) MapSoundChannelAdd(&sounds->ambient, -1, sounds->base.ambient, 1.0f - total);
    if (best < 0) {
        if (sounds->base.zone) MapSoundChannelAdd(&sounds->zone, -1, sounds->base.zone, 1.0f);
    } else {
        const MapSoundRegion& b = sounds->regions[uint32_t(best)];
        if (b2 <= b.middle2) {
            const float w = b2 <= b.inner2 ? 1.0f : (b.middle2 - b2) / (b.middle2 - b.inner2);
            MapSoundChannelAdd(&sounds->zone, best, b.zone, w);
        } else if (sounds->base.zone) {
            // The region is already silent at its middle radius, and from there the base sound
            // rises to full at the outer one. With middle2 200 and outer2 400, a b2 of 250 gives
            // 0.25. The divisor is positive, since b2 lies above middle2 and not above outer2.
            MapSoundChannelAdd(&sounds->zone, -1, sounds->base.zone, (b2 - b.middle2) / (b.outer2 - b.middle2));
        }
    }
    MapSoundChannelMix(&sounds->ambient, 0);
    MapSoundChannelMix(&sounds->zone, 3);
}
