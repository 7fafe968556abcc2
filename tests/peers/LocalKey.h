// LocalKey: the local account's secrets as its servers keep them. The password is never kept:
// the servers hold a random 16-byte salt, an iteration count and the PBKDF2-HMAC-SHA-256 key
// derived from the password (32 bytes); a login proves the key by HMAC-SHA-256 over a fresh
// nonce. Plain functions over SHA-256 (Base/crypt/CptSha.cpp, which links nothing else), so
// that the world tool, the local servers and the portal stand-in share them.
//
// The stored account (what 'world account' writes), one item a line, '#' starts a comment:
//   email ADDRESS
//   salt 32 HEX DIGITS
//   iterations N                          (at least 10,000)
//   key 64 HEX DIGITS
//   licence N                             (optional: the licence version the account accepted,
//                                          0 to 255, default 0)
//   character NAME MAP SUMMARY-IN-HEX     (one line per character, at most 8; the summary is
//                                          what the character list carries, 1 to 64 bytes)
//   prefs HEX                             (optional: the account preferences the client
//                                          uploaded, 1 to 2,048 bytes)
//   balance N                             (optional: the store balance in hundredths)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kLocalKeySize = 32;
constexpr uint32_t kLocalSaltSize = 16;
constexpr uint32_t kLocalTokenSize = 16;
constexpr uint32_t kLocalMinIterations = 10000;
constexpr uint32_t kLocalMaxIterations = 10000000;
constexpr uint32_t kLocalMaxCharacters = 8;
constexpr uint32_t kLocalMaxSummary = 64;
constexpr uint32_t kLocalMaxName = 19;
constexpr uint32_t kLocalMaxPrefs = 2048;

std::string LocalHmacSha256(const std::string& key, const std::string& data);
// PBKDF2 with HMAC-SHA-256 (RFC 8018), one 32-byte block.
std::string LocalPbkdf2Sha256(const std::string& password, const std::string& salt, uint32_t iterations);
// The password as the key derivation takes it: its UTF-8 bytes.
std::string LocalUtf8(const std::u16string& text);

std::string LocalHex(const std::string& bytes);
// False unless the text is an even number of hex digits.
bool LocalFromHex(const std::string& hex, std::string* bytes);

struct LocalCharacter {
    std::u16string name;
    uint32_t map = 0;
    std::string summary;
};

struct LocalStoredAccount {
    std::string email;
    std::string salt;
    uint32_t iterations = 0;
    std::string key;
    uint32_t licence = 0;
    std::vector<LocalCharacter> characters;
    std::string prefs;       // the account preferences ("" for none)
    bool hasBalance = false; // a balance line was there
    uint32_t balance = 0;
};

// Reads a stored account; false with the cause ("line N: ...") in `why`.
bool LocalParseAccount(const std::string& text, LocalStoredAccount* out, std::string* why);
// The stored account's text (parsed back by LocalParseAccount).
std::string LocalFormatAccount(const LocalStoredAccount& account);
