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

#include "Fr/FrApi.h"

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
struct GmUnlockRecord {
    uint32_t kind;
    intptr_t data;
};
enum : uint32_t { kGmUnlockHero = 0, kGmUnlockItem = 1, kGmUnlockMap = 2, kGmUnlockSkill = 3 };
struct GmUnlockItemData {
    uint32_t word;
    const wchar_t* name;        // coded
    const wchar_t* description; // coded, or empty
    uint32_t modelFile;
};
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

// Seconds the notice shows before it fades out (display time + 1; 0 until it is known), for
// the windows that place things around notices and for tests.
float GmNoticeShowSeconds(FrameId notice);

intptr_t GmHintProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmUnlockBlurbProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmAgentDialogueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
