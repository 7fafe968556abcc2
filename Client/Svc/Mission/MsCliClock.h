// MsCliClock and MsCliProgress: the mission clock, the progress bars, the announcements and
// the team-coloured mission events. The clock and the bars are kept in the mission record for
// the windows to draw every frame; announcements and events become chat-line notifications.
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>

struct MissionCliContext;

// What 0x10000091 carries.
struct MsCliClockNotice {
    uint32_t flag0;
    uint32_t flag1;
    const wchar_t* caption;
};
// The chat line of 0x10000029.
struct MsCliChatLine {
    const wchar_t* text;
    const wchar_t* second; // null: none
    uint32_t zero;
    float value; // -1.0
    uint32_t colour; // 0xAARRGGBB
};
// What MissionCliGetProgressBar answers.
struct MsCliProgressBarInfo {
    uint32_t index;
    const wchar_t* text1;
    const wchar_t* text2;
    int32_t value;
    float rate;
    float fraction;
    uint32_t colour1;
    uint32_t colour2;
};

// Queries.
int MissionCliGetClockTime(uint32_t* out);
int MissionCliGetProgressBar(uint32_t index, MsCliProgressBarInfo* out);
// Every bar, in creation order, moves by step x rate; the fraction stays in 0..1 (not a
// number becomes 0). The game view calls it every frame.
void MissionCliAdvanceProgress(float step);

// The disconnect reset's part: clock, bars and announcement text emptied.
void MsCliClockReset(MissionCliContext* ctx);

// Message handlers of the mission unit.
int MsCliOnClockRemove(const void* record, void*);  // 388
int MsCliOnClockSet(const void* record, void*);     // 389
int MsCliOnClockCreate(const void* record, void*);  // 390
int MsCliOnClockStop(const void* record, void*);    // 391
int MsCliOnClockCaption(const void* record, void*); // 392
int MsCliOnBarCreate(const void* record, void*);    // 418
int MsCliOnBarRemove(const void* record, void*);    // 419
int MsCliOnBarValues(const void* record, void*);    // 420
int MsCliOnBarTexts(const void* record, void*);     // 421
int MsCliOnAnnouncePiece(const void* record, void*); // 433
int MsCliOnAnnounceChat(const void* record, void*);  // 383
int MsCliOnAnnounceDialog(const void* record, void*); // 384
int MsCliOnMissionEvent(const void* record, void*);  // 402
