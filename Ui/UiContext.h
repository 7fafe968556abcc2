// UiContext: the interface-wide record that lives from UI start to UI shutdown (prefix
// UiContext): the 16-byte id of the account logged in and two minute stamps of the play-time
// notice. Creating it also creates the district counts (Ui/UiDistrictCountsContext.h) and the
// game view's contexts (through Ui/UiNeighbours.h); a new account id resets them.
//
// Misuse (creating it twice, asking for it when none exists) is an assertion failure (source
// "UiContext"). Threads: main thread only, no lock.
#pragma once

#include <cstdint>

class UiContext {
public:
    UiContext();
    // A different key clears the district counts, resets the game view's contexts, takes the
    // key and sets both stamps to the current minute; an equal key changes nothing.
    void SetKey(const uint8_t key[16]);
    const uint8_t* Key() const { return m_key; }
    uint32_t KeyStamp() const { return m_keyStamp; }       // minutes (TimeGetMinutes)
    uint32_t NoticeStamp() const { return m_noticeStamp; } // minutes
    void SetNoticeStamp(uint32_t minutes) { m_noticeStamp = minutes; }

private:
    uint8_t m_key[16];
    uint32_t m_keyStamp;
    uint32_t m_noticeStamp;
};

void UiContextCreate();
void UiContextDestroy();
UiContext* UiContextGet();
bool UiContextExists();
