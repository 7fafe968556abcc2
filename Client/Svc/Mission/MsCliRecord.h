// MsCliRecord: the reconnect record that lets the client resume a dropped game connection:
// its 73 little-endian bytes (version 1, build, connection key, map id, resume flag, 24-byte
// game-server address, connection value, play flag, character id, minutes written, CRC of the
// first 69 bytes), the checks of a reader, and its storage in file 11 of the default archive,
// protected for the current user since it holds the connection key.
// Threads: any thread for the codec; the storage on the main thread.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kMsCliReconnectSize = 73;
constexpr uint32_t kMsCliReconnectVersion = 1;
constexpr uint32_t kMsCliReconnectFile = 11;
constexpr uint32_t kMsCliReconnectMaxAgeMinutes = 10;

struct MsCliReconnect {
    uint32_t build;
    uint32_t key;
    uint32_t mapId;
    uint32_t resume;
    uint8_t address[24];
    uint32_t value;
    uint32_t playFlag;
    uint8_t character[16];
    uint32_t minutes;
};

// Lays the record out (version 1, the CRC computed here).
void MsCliReconnectPack(const MsCliReconnect& record, uint8_t out[kMsCliReconnectSize]);

enum class MsCliReconnectCheck : uint32_t {
    Ok = 0,
    Size,    // not exactly 73 bytes
    Version, // not version 1
    Build,   // written by another build
    Crc,     // CRC does not match
    Age,     // written in a later minute than `now`, or more than 10 minutes ago
};
const char* MsCliReconnectCheckName(MsCliReconnectCheck check);

// Reads a record with the reader's checks against the running build and the minute count now.
// Anything but Ok leaves `out` zero-filled.
MsCliReconnectCheck MsCliReconnectUnpack(const uint8_t* bytes, uint32_t size, uint32_t build, uint32_t now,
                                         MsCliReconnect* out);

// File 11 of the default archive: the record protected for the current user.
// 1 when written; the bytes are wiped from the caller's copy by the caller.
int MsCliReconnectStore(const uint8_t bytes[kMsCliReconnectSize]);
// The stored bytes unprotected; false when there is no file or it does not unprotect.
bool MsCliReconnectLoadBytes(std::vector<uint8_t>* out);
void MsCliReconnectDeleteFile();
