// ClientSvcWorld: the services' neighbour entries of the agent world, the map, the terrain, the
// sound layer, the models and the composites. The services hand on values of server messages and
// of archive files as they come: every adapter checks what the module behind it would assert on
// (agents that do not exist, positions that are not finite or off the world, speeds and rates
// out of range, channels, flags, prop keys) and drops the call with a level-2 log line.
#include "App/ClientSvc.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsBase.h"
#include "Engine/Composite/CpsComponent.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndSound.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t kLogDropped = 2;
// Play flags the sound layer's 2-D and positioned plays refuse.
constexpr uint32_t kSndPlayRefused = 0xF0001F80u, kSndPlay3dRefused = 0xF0000380u;
constexpr float kPi = std::numbers::pi_v<float>;

PathPos ToPathPos(const SvcPathPos& p) { return PathPos{p.x, p.y, p.plane, p.hint}; }
SvcPathPos ToSvc(const PathPos& p) { return SvcPathPos{p.x, p.y, p.plane, p.hint}; }

bool FinitePos(const SvcPathPos* p) { return p && std::isfinite(p->x) && std::isfinite(p->y); }

// ---- Agent world ------------------------------------------------------------------------------

// The agent, when it has a record on the display timeline.
bool Agent(const char* entry, uint32_t agent) {
    if (agent != 0 && agent <= kAgentIdMax && AgentIsValid(agent)) return true;
    LogPrintfA(kLogDropped, "%s: agent %u does not exist; ignored\n", entry, agent);
    return false;
}

// The services register one creation procedure per agent type; each returns the notification
// procedure of its agent. The world's own procedures take other shapes: one trampoline per type
// calls the service's and keeps the returned procedure by agent id.
SvcAgentTypeProc s_createProcs[kAgentTypeCount] = {};
std::vector<SvcAgentNotifyProc>& NotifyProcs() {
    static std::vector<SvcAgentNotifyProc> s_procs;
    return s_procs;
}

void Notify(const AgentNotifyRecord* r, int32_t) {
    std::vector<SvcAgentNotifyProc>& procs = NotifyProcs();
    const SvcAgentNotifyProc proc = r->agent < procs.size() ? procs[r->agent] : nullptr;
    if (r->code == kAgentNotifyRemoved && r->agent < procs.size()) procs[r->agent] = nullptr;
    if (proc) proc(r->code, r->agent, r->data, r->value);
}

template <uint32_t Type>
void CreateOfType(AgentId id, uint32_t definition, uint32_t, AgentNotifyProc* notify, void** data, float*, uint32_t*) {
    const SvcAgentTypeProc create = s_createProcs[Type];
    const SvcAgentNotifyProc proc = create ? create(id, definition, data) : nullptr;
    std::vector<SvcAgentNotifyProc>& procs = NotifyProcs();
    if (procs.size() <= id) procs.resize(id + 1);
    procs[id] = proc;
    *notify = &Notify;
}

template <uint32_t... Types>
constexpr AgentTypeProc kTrampolines[] = {nullptr, &CreateOfType<Types>...};
constexpr const AgentTypeProc* kCreateOfType = kTrampolines<1, 2, 3, 4, 5, 6, 7, 8>;

void SetCreateProc(uint32_t type, SvcAgentTypeProc proc) {
    if (type < 1 || type >= kAgentTypeCount) {
        LogPrintfA(kLogDropped, "AgentSetCreateProc: agent type %u out of range; ignored\n", type);
        return;
    }
    s_createProcs[type] = proc;
    AgentRegisterType(type, kCreateOfType[type]);
}

int TypeAndData(uint32_t agent, uint32_t* type, void** data) {
    uint32_t t = 0;
    void* d = nullptr;
    const uint32_t found = agent <= kAgentIdMax ? AgentGetTypeAndData(agent, &t, &d) : 0;
    if (type) *type = t;
    if (data) *data = d;
    return found ? 1 : 0;
}
int IsValid(uint32_t agent) { return agent != 0 && agent <= kAgentIdMax && AgentIsValid(agent) ? 1 : 0; }
void Position(SvcPathPos* out, uint32_t agent) {
    if (!out) return;
    *out = Agent("AgentGetPosition", agent) ? ToSvc(AgentGetPosition(agent)) : SvcNoPosition();
}
void Position2D(float* x, float* y, uint32_t agent) {
    SvcPathPos p;
    Position(&p, agent);
    if (x) *x = p.x;
    if (y) *y = p.y;
}
void Facing(float* out, uint32_t agent) {
    if (!out) return;
    const Vector2 d = Agent("AgentGetFacing", agent) ? AgentGetDirection(agent) : Vector2{0.0f, 0.0f};
    out[0] = d.x, out[1] = d.y;
}
void Velocity(float* out, uint32_t agent) {
    if (!out) return;
    const Vector2 v = Agent("AgentGetVelocity", agent) ? AgentGetVelocity(agent) : Vector2{0.0f, 0.0f};
    out[0] = v.x, out[1] = v.y;
}
uint32_t TeamCode(uint32_t agent) { return Agent("AgentGetTeamCode", agent) ? AgentGetTeamCode(agent) : 0; }

SvcTimedRecord* TimerCreate(SvcTimerFire fire, void* data) {
    return reinterpret_cast<SvcTimedRecord*>(AgentTimerCreate(fire, data));
}
void TimerSchedule(SvcTimedRecord* r, uint32_t due) {
    if (r) AgentTimerSchedule(reinterpret_cast<AgentTimedRecord*>(r), due);
}
void TimerRemove(SvcTimedRecord* r) { AgentTimerRemove(reinterpret_cast<AgentTimedRecord*>(r)); }
void TimerDestroy(SvcTimedRecord* r) { AgentTimerDestroy(reinterpret_cast<AgentTimedRecord*>(r)); }

void MoveToward(uint32_t agent, const SvcPathPos* to, float speed, uint32_t mode, uint32_t tag) {
    if (!Agent("AgentMoveToward", agent)) return;
    if (!FinitePos(to) || !AgentWorldContains(to->x, to->y)) {
        LogPrintfA(kLogDropped, "AgentMoveToward: agent %u: destination not on the world; ignored\n", agent);
        return;
    }
    if (std::isnan(speed)) {
        LogPrintfA(kLogDropped, "AgentMoveToward: agent %u: speed not a number; ignored\n", agent);
        return;
    }
    const float clamped = std::fmin(std::fmax(speed, 0.01f), 1.0f);
    if (clamped != speed)
        LogPrintfA(kLogDropped, "AgentMoveToward: agent %u: speed %g clamped to %g\n", agent, double(speed),
                   double(clamped));
    AgentMoveTo(agent, ToPathPos(*to), clamped, mode, tag);
}
void SetMoveDirection(uint32_t agent, const float* direction, uint32_t code) {
    if (!Agent("AgentSetMoveDirection", agent)) return;
    if (!direction || !std::isfinite(direction[0]) || !std::isfinite(direction[1]) || code > 15) {
        LogPrintfA(kLogDropped, "AgentSetMoveDirection: agent %u: direction or code %u out of range; ignored\n",
                   agent, code);
        return;
    }
    AgentSetFacing(agent, Vector2{direction[0], direction[1]}, code);
}
void StopLocalMove(uint32_t agent, uint32_t tag) {
    if (Agent("AgentStopLocalMove", agent)) AgentStopMove(agent, tag);
}
void TurnToward(uint32_t agent, uint32_t tag, float heading, float rate) {
    if (!Agent("AgentTurnToward", agent)) return;
    if (std::isnan(heading) || !(rate > 0.0f)) {
        LogPrintfA(kLogDropped, "AgentTurnToward: agent %u: heading %g or rate %g out of range; ignored\n", agent,
                   double(heading), double(rate));
        return;
    }
    // A finite heading is an angle: brought into -pi to pi (infinities turn on and on).
    if (std::isfinite(heading) && (heading < -kPi || heading > kPi)) {
        const float wrapped = std::fmin(std::fmax(std::remainder(heading, 2.0f * kPi), -kPi), kPi);
        LogPrintfA(kLogDropped, "AgentTurnToward: agent %u: heading %g taken as %g\n", agent, double(heading),
                   double(wrapped));
        heading = wrapped;
    }
    AgentTurnTo(agent, tag, heading, rate);
}
void StopTurn(uint32_t agent, uint32_t tag) {
    if (Agent("AgentStopTurn", agent)) AgentStopTurn(agent, tag);
}
void TrackClear(uint32_t agent) {
    if (agent != 0 && agent <= kAgentIdMax) AgentEndPrediction(agent);
}

// ---- Map --------------------------------------------------------------------------------------

void MapRect(float* out) {
    if (!out) return;
    Rect r{0.0f, 0.0f, 0.0f, 0.0f};
    if (MapIsLoaded()) MapGetRect(&r);
    out[0] = r.left, out[1] = r.top, out[2] = r.right, out[3] = r.bottom;
}
float Altitude(const SvcPathPos* p, float searchHeight) {
    return p && MapIsLoaded() ? MapGetAltitude(ToPathPos(*p), searchHeight) : 0.0f;
}
// The ground plane's altitude: the map's altitude query on plane 0, which checks the point
// (the map's terrain-only query asserts that it succeeds).
float TerrainAltitude(float x, float y) {
    float altitude = 0.0f;
    if (!MapIsLoaded() || !MapQueryAltitude(PathPos{x, y, 0, 0}, &altitude, 0.0f, nullptr)) return 0.0f;
    return altitude;
}
void TraceMove(const SvcPathPos* from, const float* vector, uint32_t flags, uint32_t most, uint32_t* count,
               SvcPathPos* points) {
    static_assert(sizeof(SvcPathPos) == sizeof(PathPos), "the services' positions are the map's");
    if (count) *count = 0;
    if (!from || !vector || !count || !points || !most || !MapIsLoaded()) return;
    MapWalk(ToPathPos(*from), Vector2{vector[0], vector[1]}, flags, most, count, reinterpret_cast<PathPos*>(points));
}
void FindPath(const SvcPathPos* from, const SvcPathPos* to, float limit, uint32_t most, uint32_t* count,
              SvcPathPos* points) {
    if (count) *count = 0;
    if (!from || !to || !count || !points || !most || !MapIsLoaded()) return;
    MapFindPath(ToPathPos(*from), ToPathPos(*to), limit, most, count, reinterpret_cast<PathPos*>(points));
}
float PathLength(const SvcPathPos* a, const SvcPathPos* b, float limit, uint32_t straight) {
    if (!a || !b || !MapIsLoaded()) return limit + 1.0f;
    return MapPathDistance(ToPathPos(*a), ToPathPos(*b), limit, straight);
}
int Walkable(const SvcPathPos* p) { return p && MapIsLoaded() && MapIsPositionOnMap(ToPathPos(*p)) ? 1 : 0; }
int Loaded() { return MapIsLoaded() ? 1 : 0; }
int PathInSync() { return MapIsLoaded() && MapIsPathCurrent() ? 1 : 0; }
// The environment of the tag takes the place of the value's (at once: the map's environments do
// not blend).
void EnvFade(uint32_t tag, uint32_t value, float) {
    if (MapIsLoaded()) MapFadeEnvironment(tag, value);
}
// Six names: the four rows, the sky texture and the sound; the mode is the palette.
void FireworksStart(const wchar_t* const* names, uint32_t mode) {
    if (!names || !MapIsLoaded()) return;
    MapStartFireworks(names, names[4], names[5], mode);
}
void FireworksStop() {
    if (MapIsLoaded()) MapStopFireworks();
}
// Props are keyed by 16 bits on the map.
bool PropKey(const char* entry, uint32_t prop, uint16_t* key) {
    if (prop > 0xFFFF) {
        LogPrintfA(kLogDropped, "%s: prop %u beyond the map's keys; ignored\n", entry, prop);
        return false;
    }
    *key = uint16_t(prop);
    return MapIsLoaded() != 0;
}
void PropPlaySequence(uint32_t prop, SvcSequenceId sequence, uint32_t flags) {
    uint16_t key;
    if (PropKey("MapPropPlaySequence", prop, &key)) MapPlayPropSequence(key, sequence, flags);
}
// A tint record is the five floats of a colour adjustment.
void PropSetTint(uint32_t prop, const uint32_t* tint) {
    uint16_t key;
    if (!tint || !PropKey("MapPropSetTint", prop, &key)) return;
    float values[5];
    std::memcpy(values, tint, sizeof values);
    MapSetPropColorAdjust(key, values);
}
// The tint of a layer goes with the prop texture of that blit slot.
void PropClearTint(uint32_t prop, uint32_t layer) {
    uint16_t key;
    if (PropKey("MapPropClearTint", prop, &key)) MapRestorePropTexture(key, layer);
}
// A prop part is one of the prop's path planes: passable opens it to the path search, otherwise
// it is closed. Parts are the low half of the path graph's key.
void PropPartPassable(uint32_t prop, uint32_t part, uint32_t passable) {
    uint16_t key;
    if (!PropKey("PathSetPropPartPassable", prop, &key)) return;
    if (part > 0xFFFF) {
        LogPrintfA(kLogDropped, "PathSetPropPartPassable: part %u of prop %u out of range; ignored\n", part, prop);
        return;
    }
    MapSetPropPlaneEnabled(key, part, passable ? 1 : 0);
}
// The services paint prop textures through one procedure; the map's callback hands it on.
SvcTextureProc s_propTextureProc = nullptr;
void PropTexture(HGrTexture texture, uint32_t user, uint32_t flag) {
    if (s_propTextureProc) s_propTextureProc(uintptr_t(texture), user, flag);
}
void PropSetTextureCallback(uint32_t prop, uintptr_t value, SvcTextureProc proc) {
    uint16_t key;
    if (!PropKey("MapPropSetTextureCallback", prop, &key)) return;
    if (proc) s_propTextureProc = proc;
    MapSetPropTextureCallback(key, uint32_t(value), proc ? &PropTexture : nullptr);
}
void SightPropState(uint32_t prop, uint32_t state) {
    if (MapIsLoaded()) MapSetSightState(int32_t(prop), state);
}
void TerrainUpdateMode(uint32_t mode) {
    if (MapIsLoaded()) MapSetTerrainUpdateMode(mode);
}
// Cinematic mode freezes the current map (terrain, props, zones and its sounds) and leaving it
// resumes the map; without a map nothing happens.
void CinematicMode(uint32_t on) {
    if (on)
        MapFreeze();
    else
        MapResume();
}

// ---- Sound ------------------------------------------------------------------------------------

bool Channel(const char* entry, uint32_t channel) {
    if (channel < kSndChannelCount) return true;
    LogPrintfA(kLogDropped, "%s: channel %u out of range; ignored\n", entry, channel);
    return false;
}
SvcSound Play(const wchar_t* name, uint32_t flags) {
    if (flags & kSndPlayRefused) {
        LogPrintfA(kLogDropped, "SndPlay: play flags 0x%X refused\n", flags);
        return 0;
    }
    return SvcSound(SndPlay(name, SndPlayFlags(flags)));
}
SvcSound Play3d(const wchar_t* name, uint32_t flags, const SvcVector3* at, float range) {
    if ((flags & kSndPlay3dRefused) || !at || !std::isfinite(at->x) || !std::isfinite(at->y) ||
        !std::isfinite(at->z) || !std::isfinite(range)) {
        LogPrintfA(kLogDropped, "SndPlay3d: play flags 0x%X or position refused\n", flags);
        return 0;
    }
    return SvcSound(SndPlay3d(name, SndPlayFlags(flags), Vector3{at->x, at->y, at->z}, range));
}
void Release(SvcSound sound, uint32_t fadeMs) {
    if (!sound) return;
    SndRelease(HSound(sound), fadeMs);
    HandleClose(HSound(sound));
}
// A sound's own level: the sound layer takes 0 to 1, what a caller hands beyond it is held there.
void SetVolume(SvcSound sound, float level) {
    if (!sound) return;
    if (std::isnan(level)) {
        LogPrintfA(kLogDropped, "SndSetVolume: level not a number; ignored\n");
        return;
    }
    SndSetVolume(HSound(sound), std::fmin(std::fmax(level, 0.0f), 1.0f));
}
float ChannelVolume(uint32_t channel) { return Channel("SndGetChannelVolume", channel) ? SndGetChannelVolume(channel) : 0; }
void SetChannelVolume(uint32_t channel, float level) {
    if (Channel("SndSetChannelVolume", channel) && !std::isnan(level)) SndSetChannelVolume(channel, level);
}
void FadeChannel(uint32_t channel, uint32_t ms, float level) {
    if (!Channel("SndFadeChannel", channel)) return;
    if (std::isnan(level)) {
        LogPrintfA(kLogDropped, "SndFadeChannel: level not a number; ignored\n");
        return;
    }
    SndFadeChannel(channel, ms, std::fmin(std::fmax(level, 0.0f), 1.0f));
}
// Sound-script variables are words; the services' values are whole numbers.
void SetVariable(uint32_t key, float value) {
    SndSetVariable(key, std::isfinite(value) && value > 0.0f ? uint32_t(std::fmin(value, 4294967040.0f)) : 0u);
}

// ---- Models, composites and the agent view ------------------------------------------------------

void Preload(const wchar_t* name) {
    if (name) ModelPreload(name);
}

// The services' lists are arrays with a capacity: the composites' files up to it, their count.
uint32_t CopyFiles(const Array<uint32_t>& files, uint32_t* out, uint32_t capacity) {
    const uint32_t n = files.Count() < capacity ? files.Count() : capacity;
    if (out && n) std::memcpy(out, &files[0], n * sizeof(uint32_t));
    return out ? n : 0;
}
uint32_t CollectFiles(uint32_t count, const uint32_t* ids, uint32_t* out, uint32_t capacity) {
    Array<uint32_t> files;
    CompositeCollectFiles(count, ids, &files);
    return CopyFiles(files, out, capacity);
}
uint32_t CollectDefaultFiles(uint32_t* out, uint32_t capacity) {
    Array<uint32_t> files;
    CompositeCollectAllFiles(&files);
    return CopyFiles(files, out, capacity);
}
// An affiliation record is a guild emblem's seven words; the size index is the services' second
// argument.
void PaintAffiliation(uintptr_t texture, uint32_t sizeIndex, const void* affiliation, uint32_t team) {
    if (!texture || !affiliation) return;
    CompositeComposeEmblem(HGrTexture(texture), sizeIndex, team, static_cast<const GuildTabard*>(affiliation));
}

// The character record's fields the services set by their place in it: the guild (word 0 as a
// whole applies it to the view even when unchanged, its low half only a change), the team colour
// (byte 5) and the pose (byte 7).
void CharDataWord(uint32_t agent, uint32_t value) { AgentViewForceGuild(agent, value); }
void CharDataShort(uint32_t agent, uint32_t value) { AgentViewSetGuild(agent, value & 0xFFFF); }
void CharDataByte5(uint32_t agent, uint32_t value) { AgentViewSetTeamColour(agent, value & 0xFF); }
void CharDataByte7(uint32_t agent, uint32_t value) { AgentViewSetPose(agent, value & 0xFF); }
// Mode 0 plays the sequence on and on, 1 once.
void SequenceOn(uint32_t agent, SvcSequenceId sequence, uint32_t mode) { AgentViewOverlayPlay(agent, sequence, mode); }
// Quality 0 and 1 go without the shadow target; the levels run 0 to 4.
void ShadowQuality(uint32_t quality) {
    if (quality > 4) {
        LogPrintfA(kLogDropped, "AgentShadowSetQuality: quality %u taken as 4\n", quality);
        quality = 4;
    }
    if (quality <= 1)
        AgentShadowReleaseTarget();
    else
        AgentShadowCreateTarget();
    AgentShadowSetLevel(quality);
}

} // namespace

void ClientSvcFillWorld(SvcNeighbours* t) {
    // Agent world.
    t->AgentSetCreateProc = &SetCreateProc;
    t->AgentGetTypeAndData = &TypeAndData;
    t->AgentIsValid = &IsValid;
    t->AgentGetPosition = &Position;
    t->AgentGetPosition2D = &Position2D;
    t->AgentGetFacing = &Facing;
    t->AgentGetVelocity = &Velocity;
    t->AgentGetTeamCode = &TeamCode;
    t->AgentGetServerTime = &AgentGetServerTime;
    t->AgentTimerCreate = &TimerCreate;
    t->AgentTimerSchedule = &TimerSchedule;
    t->AgentTimerRemove = &TimerRemove;
    t->AgentTimerDestroy = &TimerDestroy;
    t->AgentMoveToward = &MoveToward;
    t->AgentSetMoveDirection = &SetMoveDirection;
    t->AgentStopLocalMove = &StopLocalMove;
    t->AgentTurnToward = &TurnToward;
    t->AgentStopTurn = &StopTurn;
    t->AgentTrackClear = &TrackClear;
    t->AgentTrackResync = &AgentResyncAll;
    t->AgentWorldSetOutOfSync = &AgentSetPathingMismatch;
    t->AgentSetPathingMismatch = &AgentSetPathingMismatch;
    // Map, terrain and models.
    t->ModelPreload = &Preload;
    t->MapGetRect = &MapRect;
    t->MapGetAltitude = &Altitude;
    t->MapGetTerrainAltitude = &TerrainAltitude;
    t->MapTraceMove = &TraceMove;
    t->MapFindPath = &FindPath;
    t->MapPathLength = &PathLength;
    t->PathPosIsWalkable = &Walkable;
    t->MapIsLoaded = &Loaded;
    t->MapIsPathDataInSync = &PathInSync;
    t->MapEnvFade = &EnvFade;
    t->MapFireworksStart = &FireworksStart;
    t->MapFireworksStop = &FireworksStop;
    t->MapPropPlaySequence = &PropPlaySequence;
    t->MapPropSetTint = &PropSetTint;
    t->MapPropClearTint = &PropClearTint;
    t->MapPropSetTextureCallback = &PropSetTextureCallback;
    t->SightSetPropState = &SightPropState;
    t->TerrainSetUpdateMode = &TerrainUpdateMode;
    t->MapSetCinematicMode = &CinematicMode;
    t->PathSetPropPartPassable = &PropPartPassable;
    // Sound.
    t->SndPlay = &Play;
    t->SndPlay3d = &Play3d;
    t->SndRelease = &Release;
    t->SndSetVolume = &SetVolume;
    t->SndGetChannelVolume = &ChannelVolume;
    t->SndSetChannelVolume = &SetChannelVolume;
    t->SndFadeChannel = &FadeChannel;
    t->SndSetVariable = &SetVariable;
    t->SndAddEventHook = &SndAddEventHook;
    t->SndRemoveEventHook = &SndRemoveEventHook;
    // Agent view and composites.
    t->AgentViewSetCharDataWord = &CharDataWord;
    t->AgentViewSetCharDataShort = &CharDataShort;
    t->AgentViewSetCharDataByte5 = &CharDataByte5;
    t->AgentViewSetCharDataByte7 = &CharDataByte7;
    t->AgentViewPlayTableEffect = &AgentViewSetMarker;
    t->AgentViewStopTableEffect = &AgentViewClearMarker;
    t->AgentViewModelSequenceOn = &SequenceOn;
    t->AgentShadowSetQuality = &ShadowQuality;
    t->AvSetMusicByIndex = &AgentViewSetMusicEntry;
    t->CompositeCollectFiles = &CollectFiles;
    t->CompositeCollectDefaultFiles = &CollectDefaultFiles;
    t->CompositeRefreshItem = &CompositeItemRedefined;
    t->CpsPaintAffiliation = &PaintAffiliation;
}
