// GmNotices: the short-lived notices the in-game view's notice queues host: the hint
// (GmHintProc, CGmHintFrame), the unlock notice (GmUnlockBlurbProc, CGmUnlockBlurbFrame) and the
// speech line (GmAgentDialogueProc, CGmAgentDialogueFrame). The queue creates a notice with its
// create record and decides which one is current.
//
// Queue protocol: the notice asks its parent with notification 10 whether it is the current
// notice (lparam: uint32_t* answer, non-zero = yes); speech also asks with 11 whether another
// line waits behind it. Messages from the queue: 70 start (when the display time is known, else
// the start waits for the text), 71 hide silently, 72 hurry (speech). Notification 7: the notice
// has finished. A left press destroys a speech line or an unlock notice at once.
//
// Timing: a notice fades in over 1 s and stays for its display time plus 1 s, then fades out
// over 1 s. A display time of 0 is the main text's reading time (GmTextReadingTime) once the
// text is laid out; an unlock notice stays at least 6 s.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum GmNoticeMsg : uint32_t {
    kGmNoticeMsgStart = 70,
    kGmNoticeMsgHide = 71,
    kGmNoticeMsgHurry = 72,
};
enum GmNoticeNotify : uint32_t {
    kGmNoticeNotifyFinished = 7,
    kGmNoticeNotifyIsCurrent = 10,
    kGmNoticeNotifyOneWaits = 11,
};

// Create record of a hint: the coded text may be null; display time in milliseconds (0: from
// the text); hint ids 6-13 show the skill in the controlled character's skill-bar slot id - 6.
struct GmHintRecord {
    uint32_t key;
    const wchar_t* text;
    uint32_t imageFile;
    uint32_t milliseconds;
    uint32_t hintId;
};
constexpr uint32_t kGmHintBroadcastShown = 0x10000199; // the hint id, when a hint starts

// Create record of an unlock notice: kind 0 hero, 1 item, 2 map, 3 skill, and the kind's data.
// The notice copies what it keeps while it is created.
struct GmUnlockRecord {
    uint32_t kind;
    intptr_t data;
};
enum : uint32_t { kGmUnlockHero = 0, kGmUnlockItem = 1, kGmUnlockMap = 2, kGmUnlockSkill = 3 };
// A hero: its id and its look's two part lists (a doll shows the figure they make).
struct GmUnlockHeroData {
    uint32_t hero;
    uint32_t word;
    uint32_t partList;
    uint32_t secondPartList;
};
struct GmUnlockItemData {
    uint32_t word;
    const wchar_t* name;        // coded
    const wchar_t* description; // coded, or empty
    uint32_t modelFile;
};
// A map or a skill: the first word of the data is the map or skill id.
struct GmUnlockIdData {
    uint32_t id;
    uint32_t value;
};
// The picture sizes: an item's picture, any other unlock picture, a hint's image and skill icon,
// the speaker's portrait.
constexpr float kGmUnlockItemPicture[2] = {52.0f, 64.0f};
constexpr float kGmUnlockPicture = 64.0f;
constexpr float kGmHintImage = 96.0f;
constexpr float kGmHintSkillIcon = 64.0f;
constexpr float kGmSpeechPortrait = 70.0f;
// Children of the notices.
enum : uint32_t {
    kGmNoticeChildPicture = 0, // unlock: the item's picture
    kGmNoticeChildImage = 1,   // hint: the image; unlock: the hero's doll
    kGmNoticeChildSkill = 2,   // hint and unlock: the skill icon; speech: the portrait
    kGmNoticeChildMap = 3,     // unlock: the map picture
};
constexpr uint32_t kGmSpeechStyleRight = 0x1000; // the portrait at the right edge

// What the notices use of composites, the agent view, the skill bar and the renderer; tests
// replace them. Composite handles are uintptr_t and the caller closes those it gets.
struct GmNoticeHooks {
    uintptr_t (*PartsComposite)(uint32_t partList, uint32_t secondPartList); // 0: none
    uintptr_t (*AgentComposite)(uint32_t agent); // the agent view's look of the agent; 0: none
    // Another player's look entry: the appearance word, five parts, five dyes; null: none.
    const uint32_t* (*LookEntry)(uint32_t agent);
    uint32_t (*IsPlayer)(uint32_t agent);
    void (*CompositeClose)(uintptr_t composite);
    uint32_t (*ControlledSkill)(uint32_t slot); // the controlled character's skill in a bar slot; 0 none
    // One-texture materials of an image file and of a model file's UI picture (None: none).
    HGrMaterial (*FileMaterial)(uint32_t file);
    HGrMaterial (*ModelMaterial)(uint32_t modelFile);
    const wchar_t* (*SkillDescription)(uint32_t skill); // coded, in the text scratch buffers
};
GmNoticeHooks GmNoticeDefaultHooks();
constexpr float kGmUnlockItemSeconds = 6.0f; // an item without a description, and the least any shows

// Create record of a speech line, as the in-game view queues it; the line shows for its
// reading time. flag 0 puts it in the second speech queue (the view's choice).
struct GmSpeechRecord {
    uint32_t agent;
    const wchar_t* name; // coded
    const wchar_t* line; // coded
    uint32_t flag;
};
constexpr float kGmSpeechHurrySeconds = 4.0f;
constexpr uint32_t kGmSpeechBroadcastLine = 0x1000007F; // {11, line, name, agent, 1}

// The seconds a text takes to read: 1 + 0.075 per character.
float GmTextReadingTime(const wchar_t* text);

intptr_t GmHintProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmUnlockBlurbProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmAgentDialogueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
