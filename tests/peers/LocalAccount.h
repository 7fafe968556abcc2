// LocalAccount: the local account server's connection script (on AuthPeer): the opening and the
// announcements as before, then a request loop. The client's account messages are read by a
// table of their layouts (kLocalAccountLayouts, checked against the client's registered formats
// by a test); a message the table does not describe, or one that breaks its layout, closes the
// connection.
//  - login (56) with a game token the portal issued and did not see used: the login data (17),
//    one character entry (7) per character, the account's friends (10, each with its status: 11;
//    the shared content's first friend online and first friend offline, tests/world/
//    WorldContent.h), the account preferences (22), the account value (20) and the result (3,
//    0); any other token: the result kLocalAccountLoginRefused;
//  - character selection (10) of a character of the account: the login data with that
//    character's key (17) and the result 0; another name: kLocalAccountNoCharacter;
//  - character creation (9) of a name the account lacks while a slot is free (the login data
//    grants one extra slot beside the two every account has): the character is recorded with
//    the summary bytes the client hands on and a key of its own, and the result 0; a name taken
//    or empty, or no free slot: kLocalAccountCreateRefused;
//  - map-server requests (37, 41) while logged in: the game server's address (8, result 0) and
//    the result 0; with no game server set, kLocalAccountNoGameServer;
//  - the preferences upload (33 with its size, then 32 chunks): the result 0 once the announced
//    bytes have arrived, and the bytes become the account preferences the next login sends (22)
//    (more than announced, or more than the client's 2,048: kLocalAccountPrefsRefused);
//  - a whisper the client hands on (17, the line as typed: a double quote, or "/whisper " or
//    "/w ", then the recipient, a comma, the text): to a character of the account or a name set
//    by SetPresentNames, the chat result kLocalAccountWhisperSent with the name and the text
//    (13), then the recipient's answer, a whisper from that name (12); to any other name, the
//    chat result kLocalAccountWhisperNotFound with the name and the text (13);
//  - the store's opening (29) and close (45): the result 0; its price requests (39, 48): the
//    local world's catalogue (tests/peers/LocalStore.h: each product's line (35), then the
//    closing values (29)); the cart's quote (43) while logged in: the payment lists (31) with
//    the one way to pay, the account's balance (kind and value), the amounts (30) and the
//    result 0; an order (54) paid from the balance that covers the cart: the balance goes down
//    by the cart's price, the order number (28), the amounts with the debit (30) and the result
//    0; a cart of unpriced products or another payment kind: kLocalAccountStoreRefused; a cart
//    the balance does not cover: kLocalAccountStoreNoFunds;
//  - keep-alives and everything else: read and dropped (each other code logged once).
// What changes the account (a character recorded, the preferences stored, an order paid) is
// handed to the keeper (SetKeeper) as the whole stored account, so that it outlives the server.
// Login and character keys are fresh random bytes per login; the character key of the current
// character is what the game server accepts (CharacterKey).
#pragma once

#include "tests/peers/AuthPeer.h"
#include "tests/peers/LocalKey.h"
#include "tests/peers/LocalStore.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class LocalPortal;

// Results of the account server's own.
constexpr uint32_t kLocalAccountLoginRefused = 21;
constexpr uint32_t kLocalAccountNoCharacter = 22;
constexpr uint32_t kLocalAccountNoGameServer = 23;
constexpr uint32_t kLocalAccountPrefsRefused = 24;
constexpr uint32_t kLocalAccountCreateRefused = 25;
constexpr uint32_t kLocalAccountStoreRefused = 26;
constexpr uint32_t kLocalAccountStoreNoFunds = 27;
// The chat results of a whisper delivered and of a whisper to a name nobody has.
constexpr uint32_t kLocalAccountWhisperSent = 2;
constexpr uint32_t kLocalAccountWhisperNotFound = 36;
// The largest preferences blob the client uploads.
constexpr uint32_t kLocalAccountPrefsMax = 2048;

// One client message's layout: fields separated by spaces: "U" u32, "u1"/"u2" u8/u16, "F" a float
// (4 bytes), "V" a pair of floats (8 bytes), "Tn" a text of at most n - 1 units (u16 count,
// units), "Bn" n bytes, "Ln"/"Hn"/"Wn" a count (u16, at most n) of 1-, 2- or 4-byte elements, "*"
// the elements of the count before it, "Rn" a repeat count (u8, at most n) after which the rest of
// the fields follow that many times (a count of 0 ends the message). The game server reads its
// client messages by the same notation.
struct LocalAccountLayout {
    uint16_t code;
    const char* fields;
};
extern const LocalAccountLayout kLocalAccountLayouts[];
extern const uint32_t kLocalAccountLayoutCount;

// Reads one client message (u16 code with bit 15 set, then its fields) at the front of `bytes`:
// 1 with its code, fields and size, 0 when more bytes are needed, -1 when it breaks its layout or
// no layout describes it.
struct LocalAccountMessage {
    uint16_t code = 0;
    std::vector<std::string> fields; // each field's bytes (a text's units, a list's elements)
    std::vector<uint32_t> numbers;   // each field's number (u32, u8, u16, counts), 0 otherwise
    size_t size = 0;
};
int LocalAccountParse(const std::string& bytes, LocalAccountMessage* out);
// The same by another table of layouts.
int LocalLayoutParse(const std::string& bytes, const LocalAccountLayout* layouts, uint32_t count,
                     LocalAccountMessage* out);

class LocalAccount {
public:
    LocalAccount(const LocalStoredAccount& account, LocalPortal* portal, std::string announcements,
                 std::function<void(const std::string&)> log = nullptr);

    // One connection's script: the opening (nettest::GcOpening), the announcements, the loop.
    std::vector<AuthPeerStep> Script();
    // The step of the script after which the announcements have left.
    uint32_t AnnouncedStep() const;
    // The game server and the map the map-server answers name (0.0.0.0:0 and map 0 until set).
    void SetGameServer(uint32_t ipHostOrder, uint16_t port, uint32_t mapId);
    // The character key issued for the current character ("" before a login).
    std::string CharacterKey() const;
    std::string LoginKey() const;
    // The name of the character whose key CharacterKey gives ("" before a login).
    std::u16string CharacterName() const;
    // The names of the account's characters, and the summary of the first ("" without one).
    std::vector<std::u16string> CharacterNames() const;
    std::string FirstSummary() const;
    uint32_t Logins() const;
    // The names of the characters in the world besides the account's (a whisper reaches them).
    void SetPresentNames(std::vector<std::u16string> names);
    // The account's store balance in hundredths of the store's currency (the stored account's
    // balance line, else the catalogue's starting balance).
    uint32_t StoreBalance() const;
    // Called, outside the account's lock, with the account as it stands after each change.
    void SetKeeper(std::function<void(const LocalStoredAccount&)> keeper);

private:
    bool Serve(AuthPeer& peer, uint32_t timeoutMs);
    bool Answer(AuthPeer& peer, const LocalAccountMessage& m, uint32_t timeoutMs);
    std::string LoginData(uint32_t serial) const;
    // The account's friends as the login lists them (10 and 11 each).
    static std::string Friends(uint32_t serial);
    void Say(const std::string& line);
    // The account as it stands, for the keeper (under the lock).
    LocalStoredAccount Kept() const;
    void Keep(const LocalStoredAccount& account);

    LocalStoredAccount m_account;
    LocalPortal* m_portal;
    std::string m_announcements;
    std::function<void(const std::string&)> m_log;
    std::function<void(const LocalStoredAccount&)> m_keeper;
    mutable std::mutex m_mutex;
    uint32_t m_gameIp = 0;
    uint32_t m_mapId = 0;
    uint16_t m_gamePort = 0;
    bool m_loggedIn = false;
    uint32_t m_logins = 0;
    std::string m_loginKey, m_characterKey;
    std::u16string m_characterName;
    std::vector<std::string> m_keys; // one per character, fresh per login
    std::vector<std::u16string> m_present;
    std::set<uint16_t> m_dropped;
    uint32_t m_balance = localstore::kBalance;
    uint32_t m_orders = 0;
    struct PrefsUpload {
        bool open = false;
        uint32_t serial = 0, size = 0;
        std::string bytes;
    } m_prefs;
};
