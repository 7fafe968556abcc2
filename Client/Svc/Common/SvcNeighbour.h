// SvcNeighbour: the entry points that the game services call in the modules around them
// (downloader and file client, post-processing and texture colours, models, the map with its
// environment, props and paths, terrain, sound, the agent world, the agent view and the
// composites), gathered in one versioned table. The client's start-up binds the table before
// the first property context is created (slot procedures register agent types through it);
// an entry whose module is not bound does nothing and answers as for an absent agent, prop
// or map. Types that those modules own travel as layout-equal records of the table's own.
// Threads: the main thread only. The table is written at start-up (and by tests between
// tests) and read by the services without a lock.
#pragma once

#include <cstdint>

// A position on the ground or on a prop's walkable plane: {x, y, plane, trapezoid hint}.
struct SvcPathPos {
    // The first two floats carry the "no position" mark: both are +infinity when there is no place
    // to name. Test with SvcIsNoPosition before doing arithmetic, since infinity spreads through
    // sums and turns into NaN when one infinite coordinate is subtracted from another.
    float x;
    float y;
    // Zero is a value that "no position" carries too, so the plane alone does not tell whether a
    // position is valid.
    uint32_t plane;
    // SvcIsNoPosition ignores this word, and SvcNoPosition sets it to 0.
    uint32_t hint;
};
// Four members of 4 bytes, 4 + 4 + 4 + 4, leave no padding. Pointers to this record cross the
// table into modules that use a layout-equal type of their own, so a member added, widened or
// moved here would make the two sides read different bytes. The assertion catches a change of
// size, but not two members of equal size changing places.
static_assert(sizeof(SvcPathPos) == 16, "path positions are 16 bytes");

// Three separate coordinates, with no plane, unlike SvcPathPos. AgentViewGetPosition writes one
// and SndPlay3d reads one; the two record types are not interchangeable behind a pointer, since
// the third word is a float here and an integer there.
struct SvcVector3 {
    float x;
    float y;
    float z;
};
// Three floats of 4 bytes make 12 with no padding. An alignment that rounded the record up to 16
// would change the stride of an array and break the match with the modules' own type.
static_assert(sizeof(SvcVector3) == 12, "vectors are 12 bytes");

// No position: x = y = +infinity, plane 0, word 0.
SvcPathPos SvcNoPosition();
// Use this instead of comparing whole records: the plane and hint do not take part, so {+infinity,
// +infinity, 3, 7} still counts as no position. Negative infinity and NaN do not match, and
// neither does a record in which just one coordinate is infinite.
bool SvcIsNoPosition(const SvcPathPos& pos);

// A playing sound (0 = none) and a model's animation sequence id.
using SvcSound = uintptr_t;
using SvcSequenceId = uint32_t;

// The agent world's notification procedure of an agent: (type, agent id, data, value).
using SvcAgentNotifyProc = void (*)(uint32_t type, uint32_t agent, void* data, uint32_t value);
// A service's per-agent creation procedure: (agent id, creation value, out data) -> the
// agent's notification procedure.
using SvcAgentTypeProc = SvcAgentNotifyProc (*)(uint32_t agent, uint32_t creation, void** data);
// A timed record of the agent world's server-clock queue; `fire` runs when it is due.
struct SvcTimedRecord;
using SvcTimerFire = void (*)(void* data);
using SvcProc = void (*)();
using SvcHookProc = void (*)(uint32_t key);
using SvcTextureProc = void (*)(uintptr_t texture, uintptr_t value, uint32_t flag);

// X(result, name, parameter types...)
#define SVC_NEIGHBOURS(X)                                                                                   \
    /* Downloader and file client */                                                                        \
    X(void, DnRequestFiles, uint32_t, const uint32_t*, uint32_t)                                            \
    X(void, DnAddCompletionCallback, SvcProc, uint32_t)                                                     \
    X(void, DnRemoveCompletionCallback, SvcProc)                                                            \
    X(void, DnCancelRequests)                                                                               \
    X(int, DnIsUrgentBlocked)                                                                               \
    X(void, DnPauseBackground)                                                                              \
    X(void, DnResumeBackground)                                                                             \
    X(void, FcCancelRequest, uint32_t)                                                                      \
    /* Renderer: post-processing and texture colours */                                                     \
    X(void, PostProcFadeIn, float)                                                                          \
    X(void, PostProcFadeOut, float)                                                                         \
    X(void, PostProcSetLevel, float)                                                                        \
    X(void, PostProcSetMotionBlur, float, float)                                                            \
    X(void, PostProcSetTint, uint32_t, float, float)                                                        \
    X(void, GrTextureAdjustColor, uintptr_t, float, float, float, float, float)                             \
    /* Models */                                                                                            \
    X(void, ModelPreload, const wchar_t*)                                                                   \
    /* Map: positions and paths */                                                                          \
    X(void, MapGetRect, float*)                                                                             \
    X(float, MapGetAltitude, const SvcPathPos*, float)                                                      \
    X(float, MapGetTerrainAltitude, float, float)                                                           \
    X(void, MapTraceMove, const SvcPathPos*, const float*, uint32_t, uint32_t, uint32_t*, SvcPathPos*)      \
    X(void, MapFindPath, const SvcPathPos*, const SvcPathPos*, float, uint32_t, uint32_t*, SvcPathPos*)     \
    X(float, MapPathLength, const SvcPathPos*, const SvcPathPos*, float, uint32_t)                          \
    X(int, PathPosIsWalkable, const SvcPathPos*)                                                            \
    /* Map: state and environment */                                                                        \
    X(int, MapIsLoaded)                                                                                     \
    X(int, MapIsPathDataInSync)                                                                             \
    X(void, MapEnvFade, uint32_t, uint32_t, float)                                                          \
    X(void, MapFireworksStart, const wchar_t* const*, uint32_t)                                             \
    X(void, MapFireworksStop)                                                                               \
    X(void, MapSetCinematicMode, uint32_t)                                                                  \
    /* Map: props */                                                                                        \
    X(void, MapPropPlaySequence, uint32_t, SvcSequenceId, uint32_t)                                         \
    X(void, MapPropSetTint, uint32_t, const uint32_t*)                                                      \
    X(void, MapPropClearTint, uint32_t, uint32_t)                                                           \
    X(void, MapPropSetTextureCallback, uint32_t, uintptr_t, SvcTextureProc)                                 \
    X(void, PathSetPropPartPassable, uint32_t, uint32_t, uint32_t)                                          \
    X(void, SightSetPropState, uint32_t, uint32_t)                                                          \
    /* Terrain */                                                                                           \
    X(void, TerrainSetUpdateMode, uint32_t)                                                                 \
    /* Sound */                                                                                             \
    X(SvcSound, SndPlay, const wchar_t*, uint32_t)                                                          \
    X(SvcSound, SndPlay3d, const wchar_t*, uint32_t, const SvcVector3*, float)                              \
    X(void, SndRelease, SvcSound, uint32_t)                                                                 \
    X(void, SndSetVolume, SvcSound, float)                                                                  \
    X(float, SndGetChannelVolume, uint32_t)                                                                 \
    X(void, SndSetChannelVolume, uint32_t, float)                                                           \
    X(void, SndFadeChannel, uint32_t, uint32_t, float)                                                      \
    X(void, SndSetVariable, uint32_t, float)                                                                \
    X(void, SndAddEventHook, SvcHookProc, uint32_t)                                                         \
    X(void, SndRemoveEventHook, SvcHookProc, uint32_t)                                                      \
    /* Agent world */                                                                                       \
    X(void, AgentSetCreateProc, uint32_t, SvcAgentTypeProc)                                                 \
    X(int, AgentGetTypeAndData, uint32_t, uint32_t*, void**)                                                \
    X(int, AgentIsValid, uint32_t)                                                                          \
    X(void, AgentGetPosition, SvcPathPos*, uint32_t)                                                        \
    X(void, AgentGetPosition2D, float*, float*, uint32_t)                                                   \
    X(void, AgentGetFacing, float*, uint32_t)                                                               \
    X(void, AgentGetVelocity, float*, uint32_t)                                                             \
    X(uint32_t, AgentGetTeamCode, uint32_t)                                                                 \
    X(uint32_t, AgentGetServerTime)                                                                         \
    X(SvcTimedRecord*, AgentTimerCreate, SvcTimerFire, void*)                                               \
    X(void, AgentTimerSchedule, SvcTimedRecord*, uint32_t)                                                  \
    X(void, AgentTimerRemove, SvcTimedRecord*)                                                              \
    X(void, AgentTimerDestroy, SvcTimedRecord*)                                                             \
    X(void, AgentMoveToward, uint32_t, const SvcPathPos*, float, uint32_t, uint32_t)                        \
    X(void, AgentSetMoveDirection, uint32_t, const float*, uint32_t)                                        \
    X(void, AgentStopLocalMove, uint32_t, uint32_t)                                                         \
    X(void, AgentTurnToward, uint32_t, uint32_t, float, float)                                              \
    X(void, AgentStopTurn, uint32_t, uint32_t)                                                              \
    X(void, AgentTrackClear, uint32_t)                                                                      \
    X(void, AgentTrackResync)                                                                               \
    X(void, AgentWorldSetOutOfSync)                                                                         \
    X(void, AgentSetPathingMismatch)                                                                        \
    /* Agent view: characters */                                                                            \
    X(void, AgentViewCreateNpc, uint32_t, uint32_t)                                                         \
    X(void, AgentViewCreatePlayer, uint32_t, uint32_t, uint32_t)                                            \
    X(void, AgentViewRemove, uint32_t)                                                                      \
    X(void, AgentViewResetCharData, uint32_t)                                                               \
    X(void, AgentViewSetControlled, uint32_t)                                                               \
    X(void, AgentViewSetAllegiance, uint32_t, uint32_t)                                                     \
    X(void, AgentViewSetProfessions, uint32_t, uint32_t, uint32_t)                                          \
    X(void, AgentViewSetCharLevel, uint32_t, uint32_t)                                                      \
    X(void, AgentViewCharLevelUp, uint32_t, uint32_t)                                                       \
    X(void, AgentViewSetCharStatus, uint32_t, uint32_t)                                                     \
    X(void, AgentViewUpdateCharStatus, uint32_t, uint32_t)                                                  \
    X(void, AgentViewSetCharDataWord, uint32_t, uint32_t)                                                   \
    X(void, AgentViewSetCharDataShort, uint32_t, uint32_t)                                                  \
    X(void, AgentViewSetCharDataByte5, uint32_t, uint32_t)                                                  \
    X(void, AgentViewSetCharDataByte7, uint32_t, uint32_t)                                                  \
    X(void, AgentViewSetCharByte, uint32_t, uint32_t)                                                       \
    X(void, AgentViewSetCharLink, uint32_t, uint32_t)                                                       \
    X(void, AgentViewSetCharLook, uint32_t, uint32_t)                                                       \
    X(void, AgentViewClearCharLook, uint32_t)                                                               \
    X(void, AgentViewSetCharPair, uint32_t, float, float)                                                   \
    X(void, AgentViewSetBarValue, uint32_t, uint32_t, float)                                                \
    X(void, AgentViewSetBarMax, uint32_t, uint32_t, uint32_t)                                               \
    X(void, AgentViewSetBarRate, uint32_t, uint32_t, float)                                                 \
    X(void, AgentViewSetBarFractions, uint32_t, uint32_t, float, float)                                     \
    X(void, AgentViewBarChange, uint32_t, uint32_t, uint32_t, float, float, uint32_t)                       \
    X(void, AgentViewBarDrain, uint32_t, uint32_t, float)                                                   \
    X(void, AgentViewBarEffect, uint32_t, uint32_t, float, float, uint32_t)                                 \
    X(void, AgentViewQueueCharAction, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)           \
    X(void, AgentViewArmNextAction, uint32_t)                                                               \
    X(void, AgentViewQueueCharEffect, uint32_t, uint32_t, const uint32_t*, uint32_t)                        \
    X(void, AgentViewDeferCall, SvcProc)                                                                    \
    X(void, AgentViewPlaceEffect, const SvcPathPos*, uint32_t, uint32_t, uint32_t, uint32_t)                \
    X(void, AgentViewPlayCharSound, uint32_t, const wchar_t*, uint32_t)                                     \
    X(void, AgentViewPlayTableEffect, uint32_t, uint32_t)                                                   \
    X(void, AgentViewStopTableEffect, uint32_t)                                                             \
    X(void, AgentViewSetGlowColour, uint32_t, uint32_t)                                                     \
    X(void, AgentViewSetEquipment, uint32_t, uint32_t, uint32_t)                                            \
    X(void, AgentViewClearEquipment, uint32_t, uint32_t)                                                    \
    X(void, AgentViewRefreshEquipment, uint32_t)                                                            \
    X(void, AgentViewSetMannequin, uint32_t, uint32_t, uint32_t, const uint32_t*, const uint16_t*,         \
      const uint8_t*)                                                                                       \
    X(void, AgentViewRemoveMannequin, uint32_t)                                                             \
    X(void, AgentViewPlaceMannequin, uint32_t, const SvcPathPos*, uint32_t, uint32_t)                       \
    X(void, AgentViewSetSelected, uint32_t)                                                                 \
    X(uint32_t, AgentViewGetSelected)                                                                       \
    X(uint32_t, AgentViewGetSelectedOrHovered)                                                              \
    X(void, AgentViewShowMarker, uint32_t)                                                                  \
    X(int, AgentViewTestMode, uint32_t)                                                                     \
    X(void, AgentViewSetModeFlags, uint32_t)                                                                \
    X(void, AgentViewSuspendSelection)                                                                      \
    X(void, AgentViewEndCinematic)                                                                          \
    X(int, AgentViewIsValid, uint32_t)                                                                      \
    X(int, AgentViewGetPosition, uint32_t, SvcVector3*)                                                     \
    X(float, AgentViewGetHeight, uint32_t)                                                                  \
    X(void, AgentViewPlayAnimation, uint32_t, uint32_t, uint32_t, float)                                    \
    X(void, AgentViewStopAnimation, uint32_t)                                                               \
    X(void, AgentViewModelSequenceOn, uint32_t, SvcSequenceId, uint32_t)                                    \
    X(void, AgentViewModelSequenceOff, uint32_t, SvcSequenceId)                                             \
    X(void, AgentViewModelSequenceWeight, uint32_t, SvcSequenceId, float)                                   \
    X(void, AgentViewFadeAlpha, uint32_t, uint32_t, float)                                                  \
    X(void, AgentViewSetWeaponDisplay, uint32_t, uint32_t)                                                  \
    X(void, AgentViewAttachVoice, uint32_t, SvcSound)                                                       \
    X(void, AgentViewDetachVoice, uint32_t)                                                                 \
    X(void, AgentViewRefreshCharacter, uint32_t)                                                            \
    X(void, AgentViewRefreshCharacters)                                                                     \
    X(void, AgentShadowSetQuality, uint32_t)                                                                \
    /* Agent view: gadgets and items */                                                                     \
    X(void, AgentViewGadgetCreate, uint32_t, uint32_t)                                                      \
    X(void, AgentViewGadgetDestroy, uint32_t)                                                               \
    X(void, AgentViewGadgetLaunch, uint32_t)                                                                \
    X(void, AgentViewGadgetActivate, uint32_t, uint32_t)                                                    \
    X(void, AgentViewGadgetDeactivate, uint32_t, uint32_t)                                                  \
    X(void, AgentViewGadgetSetTeamColor, uint32_t, uint32_t)                                                \
    X(void, AgentViewGadgetSetTeam, uint32_t, uint32_t)                                                     \
    X(void, AgentViewGadgetSetOption, uint32_t, uint32_t)                                                   \
    X(void, AgentViewItemHandOver, uint32_t, uint32_t)                                                      \
    X(void, AgentViewItemNotice, uint32_t, uint32_t)                                                        \
    X(void, AgentViewItemSetAssignee, uint32_t, uint32_t)                                                   \
    X(void, AgentViewItemCreate, uint32_t, uint32_t)                                                        \
    X(void, AgentViewItemRefresh, uint32_t)                                                                 \
    /* Composites and music */                                                                              \
    X(uint32_t, CompositeCollectFiles, uint32_t, const uint32_t*, uint32_t*, uint32_t)                      \
    X(uint32_t, CompositeCollectDefaultFiles, uint32_t*, uint32_t)                                          \
    X(void, CompositeRefreshItem, uint32_t)                                                                 \
    X(void, CpsPaintAffiliation, uintptr_t, uint32_t, const void*, uint32_t)                                \
    X(void, AvSetMusicByIndex, uint32_t)                                                                    \
    /* Agent view: projectiles of characters and gadgets. A launch takes (agent, target, flight time */     \
    /* in seconds, effect id, projectile id), a gadget's hit (agent, projectile id, value). */              \
    X(void, AgentViewQueueLaunch, uint32_t, const SvcPathPos*, float, uint32_t, uint32_t)                   \
    X(void, AgentViewGadgetQueueLaunch, uint32_t, const SvcPathPos*, float, uint32_t, uint32_t)             \
    X(void, AgentViewGadgetQueueHit, uint32_t, uint32_t, uint32_t)

// Raise when an entry is added, removed or changes its parameters.
constexpr uint32_t kSvcNeighboursVersion = 3;

// The members come from SVC_NEIGHBOURS, the same list that makes the index enumeration, the name
// strings, the generic absent answers and the filling of null entries, so an entry added to the
// list reaches all of these at once. An entry whose outputs or meaning go beyond a zero result
// also needs its own function assigned in SvcNeighboursInitAbsent. The struct is a plain
// aggregate: SvcNeighbours t{} sets the pointers to null, and it can be copied whole by
// assignment, which is how SvcNeighboursSet installs it.
struct SvcNeighbours {
    // It stands ahead of the entries, so it is found at the same offset however many entries a
    // table has. The comparison is for equality: a table of version 2 or 4 is refused by a program
    // at 3, with no attempt to use the part they share. It has to catch what the size cannot, such
    // as a parameter changed from float to uint32_t or two entries changing places, since the
    // pointers then still take the same room.
    uint32_t version; // kSvcNeighboursVersion
    // A second check beside the version: if an entry is added and the version is not raised, the
    // struct grows by one pointer and the table is still refused. It also differs between 32-bit
    // and 64-bit builds, because the entries are pointers. A binding that starts from
    // SvcNeighboursInitAbsent gets both words filled in; one that starts from an empty table must
    // set them itself.
    uint32_t size;    // sizeof(SvcNeighbours)
// Each list line becomes one function pointer. X(float, MapGetAltitude, const SvcPathPos*, float)
// turns into float (*MapGetAltitude)(const SvcPathPos*, float), and X(void, DnCancelRequests),
// which has no parameters, into void (*DnCancelRequests)(). They are plain pointers, so a binding
// must supply free functions, static member functions or lambdas without captures; an object's
// state cannot travel with them.
#define SVC_NEIGHBOUR_MEMBER(result, name, ...) result (*name)(__VA_ARGS__);
    // Members follow the list's order, so moving a line moves the offsets of the entries between
    // its old and new place, and a binding built before the move would call the wrong functions.
    // In the installed table no entry is null, so services call through SvcN() without testing the
    // pointer. They do have to cope with the absent answers: mostly 0, such as MapIsLoaded,
    // AgentIsValid or a sound handle from SndPlay, but infinite coordinates from AgentGetPosition,
    // more than the limit from MapPathLength, and a call run at once by AgentViewDeferCall.
    SVC_NEIGHBOURS(SVC_NEIGHBOUR_MEMBER)
#undef SVC_NEIGHBOUR_MEMBER
};

// The entries in table order (names for logs and tests).
enum SvcNeighbourIndex : uint32_t {
// Numbering starts at 0 with the first list line: kSvcN_DnRequestFiles is 0,
// kSvcN_DnAddCompletionCallback is 1 and kSvcN_DnRemoveCompletionCallback is 2. The version and
// size words are not counted, so an index is a position among the entries and not an offset into
// SvcNeighbours. Inserting a line shifts the numbers after it, so they should not be stored or
// compared across builds.
#define SVC_NEIGHBOUR_INDEX(result, name, ...) kSvcN_##name,
    // The expansion ends with a comma, which lets kSvcNeighbourCount follow as the last enumerator
    // and take the number of entries as its value. SvcNeighbourName uses it as its bound: an index
    // equal to the count or above gives "?", and the largest valid index is one less.
    SVC_NEIGHBOURS(SVC_NEIGHBOUR_INDEX)
#undef SVC_NEIGHBOUR_INDEX
    kSvcNeighbourCount
};

// Fills every entry with the answer of an absent module (the version and size too): the
// start of every binding.
void SvcNeighboursInitAbsent(SvcNeighbours* table);
// Installs a table; its null entries get the absent answer. A table of another version or size
// (a binding built against another header) is refused with a log line naming the table: false,
// the installed table unchanged.
bool SvcNeighboursSet(const SvcNeighbours* table);
// The installed table (the absent one until a binding installs its own).
const SvcNeighbours& SvcN();
