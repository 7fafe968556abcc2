// DsWrap: wraps the IDirectSound8 the DirectSound device creates (through SndTestSetDsWrap) and
// every secondary buffer made through it. Calls go on to Wine's DirectSound; the wrapper
// counts them, injects errors (DSERR_NODRIVER from buffer Play, DSERR_BUFFERLOST from the next
// buffer Lock), refuses the 3-D primary buffer or the priority level, and gives the small 3-D
// hardware buffers a fake IKsPropertySet that supports the EAX level asked for and records the
// records sent to it. Threads: the device's calls come from one thread in these tests.
#pragma once

#include "Os/OsWin.h"

#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DsWrapScript {
    bool refuse3dPrimary = false;
    bool refusePriority = false;
    uint32_t eaxLevel = 0;         // 0, 2, 3, 4 or 5: the property sets the fake supports
    bool fakeHardware = false;     // LOCHARDWARE buffers are made in software and report hardware
    uint32_t fakeHardwareVoices = 8; // live fake hardware buffers at most
    HRESULT playResult = S_OK;     // from every buffer Play
    uint32_t lostLocks = 0;        // the next N buffer locks report a lost buffer
    HRESULT propertySetResult = S_OK;
    bool faultInSpeakerConfig = false; // an access violation inside GetSpeakerConfig
};

struct DsWrapRecord {
    GUID set;
    ULONG id;
    std::vector<uint8_t> data;
};

struct DsWrapState {
    DsWrapScript script;
    std::map<std::string, uint32_t> calls;
    std::vector<DsWrapRecord> records;
    uint32_t restores = 0;
    uint32_t Count(const std::string& name) const {
        auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }
};

// The state of the wraps; Reset puts the script and the counts back.
DsWrapState& DsWrap();
void DsWrapReset();
// The hook for SndTestSetDsWrap.
void* DsWrapDirectSound(void* directSound);
// DirectSound objects made through the wrap and not yet released.
uint32_t DsWrapLive();
// The volume last set on a wrapped buffer (a device sound of the DirectSound device).
LONG DsWrapLastVolume(void* buffer);
