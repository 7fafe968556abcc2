// LocalAccount: see the header.
#include "tests/peers/LocalAccount.h"

#include "Base/crypt/Cpt.h"
#include "tests/Net/GcOpening.h"
#include "tests/peers/AuthPeerTransfer.h"
#include "tests/peers/LocalPortal.h"
#include "tests/world/WorldContent.h"
#include "tests/peers/LocalStore.h"
#include "tests/peers/StorePeerScript.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const LocalAccountLayout kLocalAccountLayouts[] = {
    {0, "U"},
    {1, "T32 T32"},
    {2, "U B16"},
    {3, "U T64 B20 T26"},
    {4, "U U B20 T64 T20 T20"},
    {5, "U U B20 B20 T64"},
    {6, "U U"},
    {7, "U T20"},
    {8, "U T20"},
    {9, "U T20 L64 *"},
    {10, "U T20"},
    {11, "U U U U"},
    {12, "U U T20"},
    {13, "U"},
    {14, "U"},
    {15, "L92 * B16"},
    {16, "U"},
    {17, "T256"},
    {18, "U U B20 T64 T104 T20 T20"},
    {20, "U U T64 T64 T256"},
    {22, "U"},
    {23, "U"},
    {24, "U T64"},
    {25, "U U B20 B20"},
    {26, "U U T20 T20"},
    {27, "U T20 T20"},
    {29, "U U"},
    {31, "U U U U U U T64 T16 T256 T32 T28 T28 T32 T32 T28 T4 T32 T4 T28 T12 T20 T64"},
    {32, "U L512 *"},
    {33, "U U"},
    {34, "U"},
    {35, "U"},
    {36, "U T64 T16"},
    {37, "U U U U U B16"},
    {38, "u1"},
    {39, "U"},
    {40, "U T28 T28 T32 T32 T12 T28 T28"},
    {41, "U U U U U U"},
    {42, "U T20 T20"},
    {43, "U W128 * W128 *"},
    {44, "U U U U U U T32 T64 T64 T28 T4 T4 T12 T8 T32 T28 T64 T64 T10 T6 W128 * W128 *"},
    {45, "U"},
    {46, ""},
    {48, "U"},
    {49, "U"},
    {50, "U T10"},
    {51, "U U U U T18"},
    {52, "U U U"},
    {53, "U"},
    {54, "U U U U U U B256 T32 T64 T64 T28 T4 T4 T12 T8 T32 T28 T64 T64 T10 W128 * W128 *"},
    {55, "U T20 T20"},
    {56, "U B16 B16 T20 T20"},
};
const uint32_t kLocalAccountLayoutCount = uint32_t(sizeof kLocalAccountLayouts / sizeof kLocalAccountLayouts[0]);

namespace {

enum : uint16_t {
    kKeepAlive = 0,
    kSelect = 10,
    kPrefsChunk = 32,
    kPrefsSize = 33,
    kMapServerByValue = 37,
    kMapServerAnswer = 9,
    kMapServer = 41,
    kLogin = 56,
    kChatLine = 17,
    kWhisper = 12,
    kChatResult = 13,
    kCreateCharacter = 9,
    kStoreOpen = 29,
    kStorePrices = 39,
    kStorePricesUnlinked = 48,
    kStoreClose = 45,
    kStoreCheckout = 43,
    kStorePayment = 54,
};

// The account's character slots: the two every account has and the extra ones its feature list
// grants (feature 1), so that a character can be created beside the account's two.
constexpr uint16_t kSlotFeature = 1;
constexpr uint16_t kExtraSlots = 1;
constexpr size_t kSlots = 2 + kExtraSlots;

uint32_t Le(const std::string& b, size_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < n; ++k) v |= uint32_t(uint8_t(b[at + k])) << (8 * k);
    return v;
}

const LocalAccountLayout* Layout(const LocalAccountLayout* layouts, uint32_t count, uint16_t code) {
    for (uint32_t k = 0; k < count; ++k)
        if (layouts[k].code == code) return &layouts[k];
    return nullptr;
}

std::string Random(uint32_t n) {
    std::string s(n, '\0');
    CptRandomBytes(&s[0], n);
    return s;
}

std::u16string Utf16(const std::string& s) {
    std::u16string u;
    for (size_t k = 0; k + 1 < s.size(); k += 2) u.push_back(char16_t(Le(s, k, 2)));
    return u;
}

// Names compare without regard to the case of their ASCII letters.
bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        char16_t x = a[k], y = b[k];
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string Units(const std::string& s) {
    std::u16string u;
    for (size_t k = 0; k + 1 < s.size(); k += 2) u.push_back(char16_t(Le(s, k, 2)));
    return LocalUtf8(u);
}

// The cart of a quote or an order (product codes and quantities, u32 each): its total at the
// catalogue's prices; false for lists of different lengths, an unpriced product or a quantity
// beyond the store's 128 units.
bool CartTotal(const std::string& codes, const std::string& quantities, double* total) {
    *total = 0;
    if (codes.size() != quantities.size()) return false;
    for (size_t k = 0; k + 4 <= codes.size(); k += 4) {
        const uint32_t code = Le(codes, k, 4), quantity = Le(quantities, k, 4);
        if (localstore::Price(code) <= 0.0f || quantity > 128) return false;
        *total += double(localstore::Price(code)) * quantity;
    }
    return true;
}

// The eight words of a quote or order answer: f2 the order number, f3 the currency type, f4 the
// cart's price, f6 the amount taken from the balance as a debit, f8 the total.
std::vector<uint32_t> StoreAmounts(uint32_t order, double price, double taken) {
    auto bits = [](double v) {
        const float f = float(v);
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    return {0, order, localstore::kCurrency, bits(price), 0, bits(-taken), 0, bits(price)};
}

} // namespace

int LocalAccountParse(const std::string& b, LocalAccountMessage* out) {
    return LocalLayoutParse(b, kLocalAccountLayouts, kLocalAccountLayoutCount, out);
}

int LocalLayoutParse(const std::string& b, const LocalAccountLayout* layouts, uint32_t count,
                     LocalAccountMessage* out) {
    *out = LocalAccountMessage{};
    if (b.size() < 2) return 0;
    const uint32_t word = Le(b, 0, 2);
    if (!(word & 0x8000)) return -1;
    out->code = uint16_t(word & 0x7FFF);
    const LocalAccountLayout* layout = Layout(layouts, count, out->code);
    if (!layout) return -1;
    size_t at = 2;
    uint32_t listBytes = 0;
    const char* p = layout->fields;
    const char* group = nullptr; // the fields after a repeat count, and the copies still due
    uint32_t repeats = 0;
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) {
            if (!group || !repeats) break;
            --repeats;
            p = group;
            continue;
        }
        const char kind = *p++;
        char* end = nullptr;
        const unsigned long n = std::strtoul(p, &end, 10);
        p = end;
        std::string field;
        uint32_t number = 0;
        switch (kind) {
        case 'U':
        case 'F':
            if (b.size() < at + 4) return 0;
            number = Le(b, at, 4);
            if (kind == 'F') field = b.substr(at, 4);
            at += 4;
            break;
        case 'V':
            if (b.size() < at + 8) return 0;
            field = b.substr(at, 8);
            at += 8;
            break;
        case 'u':
            if (n != 1 && n != 2) return -1;
            if (b.size() < at + n) return 0;
            number = Le(b, at, uint32_t(n));
            at += n;
            break;
        case 'T': {
            if (b.size() < at + 2) return 0;
            const uint32_t units = Le(b, at, 2);
            if (units >= n) return -1;
            if (b.size() < at + 2 + 2 * units) return 0;
            field = b.substr(at + 2, 2 * units);
            at += 2 + 2 * units;
            break;
        }
        case 'B':
            if (b.size() < at + n) return 0;
            field = b.substr(at, n);
            at += n;
            break;
        case 'L':
        case 'H':
        case 'W':
            if (b.size() < at + 2) return 0;
            number = Le(b, at, 2);
            if (number > n) return -1;
            listBytes = number * (kind == 'W' ? 4 : kind == 'H' ? 2 : 1);
            at += 2;
            break;
        case 'R':
            // The repeat count: the fields after it follow that many times (none: the message ends).
            if (group) return -1;
            if (b.size() < at + 1) return 0;
            number = Le(b, at, 1);
            if (number > n) return -1;
            at += 1;
            group = p;
            repeats = number;
            if (!repeats) {
                out->fields.push_back(field);
                out->numbers.push_back(number);
                out->size = at;
                return 1;
            }
            --repeats;
            break;
        case '*':
            if (b.size() < at + listBytes) return 0;
            field = b.substr(at, listBytes);
            at += listBytes;
            break;
        default: return -1;
        }
        out->fields.push_back(field);
        out->numbers.push_back(number);
    }
    out->size = at;
    return 1;
}

LocalAccount::LocalAccount(const LocalStoredAccount& account, LocalPortal* portal, std::string announcements,
                           std::function<void(const std::string&)> log)
    : m_account(account), m_portal(portal), m_announcements(std::move(announcements)), m_log(std::move(log)),
      m_balance(account.hasBalance ? account.balance : localstore::kBalance) {}

void LocalAccount::SetKeeper(std::function<void(const LocalStoredAccount&)> keeper) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_keeper = std::move(keeper);
}

LocalStoredAccount LocalAccount::Kept() const {
    LocalStoredAccount a = m_account;
    a.hasBalance = true;
    a.balance = m_balance;
    return a;
}

void LocalAccount::Keep(const LocalStoredAccount& account) {
    std::function<void(const LocalStoredAccount&)> keeper;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        keeper = m_keeper;
    }
    if (keeper) keeper(account);
}

std::vector<AuthPeerStep> LocalAccount::Script() {
    std::vector<AuthPeerStep> script = nettest::GcOpening(0);
    script[0].value = 200; // the accept waits briefly, so that the caller's loop looks around often
    script.push_back({AuthPeerStep::Send, AuthPeerTransfer(m_announcements)});
    AuthPeerStep serve{AuthPeerStep::Serve};
    serve.serve = [this](AuthPeer& peer, uint32_t timeoutMs) { return Serve(peer, timeoutMs); };
    script.push_back(serve);
    return script;
}

uint32_t LocalAccount::AnnouncedStep() const { return uint32_t(nettest::GcOpening(0).size()); }

void LocalAccount::SetGameServer(uint32_t ip, uint16_t port, uint32_t mapId) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_gameIp = ip;
    m_gamePort = port;
    m_mapId = mapId;
}

std::string LocalAccount::CharacterKey() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_characterKey;
}

std::string LocalAccount::LoginKey() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_loginKey;
}

std::u16string LocalAccount::CharacterName() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_characterName;
}

void LocalAccount::SetPresentNames(std::vector<std::u16string> names) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_present = std::move(names);
}

std::vector<std::u16string> LocalAccount::CharacterNames() const {
    std::lock_guard<std::mutex> g(m_mutex);
    std::vector<std::u16string> names;
    for (const LocalCharacter& c : m_account.characters) names.push_back(c.name);
    return names;
}

std::string LocalAccount::FirstSummary() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_account.characters.empty() ? std::string() : m_account.characters[0].summary;
}

uint32_t LocalAccount::StoreBalance() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_balance;
}

uint32_t LocalAccount::Logins() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_logins;
}

void LocalAccount::Say(const std::string& line) {
    if (m_log) m_log(line);
}

bool LocalAccount::Serve(AuthPeer& peer, uint32_t timeoutMs) {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_loggedIn = false;
        m_prefs = PrefsUpload{};
    }
    std::string bytes;
    while (!peer.Stopping()) {
        const int got = peer.ReceivePlain(bytes, 100);
        if (got < 0) return true; // the client closed
        for (;;) {
            LocalAccountMessage m;
            const int r = LocalAccountParse(bytes, &m);
            if (r == 0) break;
            if (r < 0) {
                Say("account connection: a message it cannot read (code word " + std::to_string(Le(bytes, 0, 2)) +
                    "); closing");
                peer.CloseClient();
                return false;
            }
            bytes.erase(0, m.size);
            if (!Answer(peer, m, timeoutMs)) return false;
        }
    }
    return true;
}

std::string LocalAccount::Friends(uint32_t serial) {
    // The shared content's first friend online and first offline: each listed for the login's
    // request (10: its list type, its name), then its status and character name (11).
    std::string b;
    bool online = false, offline = false;
    for (const worldcontent::Contact& c : worldcontent::kContacts) {
        if (c.type != 1 || (c.status ? online : offline)) continue;
        (c.status ? online : offline) = true;
        std::u16string name, character;
        for (const wchar_t* p = c.name; *p; ++p) name.push_back(char16_t(*p));
        for (const wchar_t* p = c.character; *p; ++p) character.push_back(char16_t(*p));
        b += AuthPeerMessage(10).U32(serial).U32(c.type).Text(name).Bytes();
        b += AuthPeerMessage(11).U32(c.status).Text(name).Text(character).Bytes();
    }
    return b;
}

std::string LocalAccount::LoginData(uint32_t serial) const {
    // serial, territory, second word, chapter and feature masks (u64), login key, character key,
    // account type, feature counts (the extra character slots), the accepted licence version,
    // rename count.
    return AuthPeerMessage(17).U32(serial).U32(0).U32(0).U32(1).U32(0).U32(0).U32(0).Raw(m_loginKey)
        .Raw(m_characterKey.empty() ? std::string(16, '\0') : m_characterKey).U32(0)
        .U16(4).U16(kSlotFeature).U16(kExtraSlots)
        .U8(uint8_t(m_account.licence)).U32(0).Bytes();
}

bool LocalAccount::Answer(AuthPeer& peer, const LocalAccountMessage& m, uint32_t timeoutMs) {
    const uint32_t serial = m.numbers.empty() ? 0 : m.numbers[0];
    auto result = [&](uint32_t code) { return AuthPeerMessage(3).U32(serial).U32(code).Bytes(); };
    std::string answer;
    std::unique_lock<std::mutex> g(m_mutex);
    switch (m.code) {
    case kKeepAlive: return true;
    case kLogin: {
        const std::string& token = m.fields[2];
        if (!m_portal || !m_portal->TakeToken(token)) {
            g.unlock();
            Say("account login refused: a game token the portal did not issue");
            return peer.SendPlain(result(kLocalAccountLoginRefused), timeoutMs);
        }
        ++m_logins;
        m_loggedIn = true;
        m_loginKey = Random(16);
        m_keys.clear();
        for (size_t k = 0; k < m_account.characters.size(); ++k) m_keys.push_back(Random(16));
        m_characterKey.clear();
        m_characterName.clear();
        // The character the login names, or the first one when it names none the account has
        // (the client then makes the first listed character its current one).
        const std::string wanted = Units(m.fields[3]);
        size_t chosen = 0;
        for (size_t k = 0; k < m_account.characters.size(); ++k)
            if (LocalUtf8(m_account.characters[k].name) == wanted) chosen = k;
        if (chosen < m_account.characters.size()) {
            m_characterKey = m_keys[chosen];
            m_characterName = m_account.characters[chosen].name;
        }
        answer = LoginData(serial);
        for (size_t k = 0; k < m_account.characters.size(); ++k) {
            const LocalCharacter& c = m_account.characters[k];
            answer += AuthPeerMessage(7).U32(serial).Raw(m_keys[k]).U32(0).Text(c.name)
                .U16(uint16_t(c.summary.size())).Raw(c.summary).Bytes();
        }
        answer += Friends(serial);
        answer += AuthPeerMessage(22).U32(serial).U16(uint16_t(m_account.prefs.size())).Raw(m_account.prefs).Bytes();
        answer += AuthPeerMessage(20).U32(serial).U32(0).Bytes();
        answer += result(0);
        g.unlock();
        Say("account login " + std::to_string(m_logins) + ": " + std::to_string(m_account.characters.size()) +
            " characters listed");
        return peer.SendPlain(answer, timeoutMs);
    }
    case kSelect: {
        const std::string wanted = Units(m.fields[1]);
        size_t k = 0;
        while (k < m_account.characters.size() && LocalUtf8(m_account.characters[k].name) != wanted) ++k;
        if (!m_loggedIn || k == m_account.characters.size()) {
            g.unlock();
            Say("account: selection of a character the account lacks refused");
            return peer.SendPlain(result(kLocalAccountNoCharacter), timeoutMs);
        }
        m_characterKey = m_keys[k];
        m_characterName = m_account.characters[k].name;
        answer = LoginData(serial) + result(0);
        g.unlock();
        Say("account: character " + wanted + " selected");
        return peer.SendPlain(answer, timeoutMs);
    }
    case kCreateCharacter: {
        // A character the game server created: recorded under its name with the summary the
        // client hands on, and a key of its own, so that it can be selected and played; a name
        // the account has already, an empty one, or no free slot: kLocalAccountCreateRefused.
        const std::u16string name = Utf16(m.fields[1]);
        bool taken = name.empty() || name.size() > kLocalMaxName;
        for (const LocalCharacter& c : m_account.characters) taken = taken || SameName(c.name, name);
        const bool full = m_account.characters.size() >= std::min<size_t>(kSlots, kLocalMaxCharacters);
        if (!m_loggedIn || taken || full || m.fields[3].size() > kLocalMaxSummary) {
            g.unlock();
            Say(std::string("account: character creation refused (") +
                (!m_loggedIn ? "no login" : taken ? "name empty or taken" : full ? "no free slot" : "summary too long") + ")");
            return peer.SendPlain(result(kLocalAccountCreateRefused), timeoutMs);
        }
        m_account.characters.push_back(LocalCharacter{name, m_mapId, m.fields[3]});
        m_keys.push_back(Random(16));
        const LocalStoredAccount kept = Kept();
        g.unlock();
        Say("account: character " + LocalUtf8(name) + " recorded (" + std::to_string(m.fields[3].size()) +
            " summary bytes)");
        Keep(kept);
        return peer.SendPlain(result(0), timeoutMs);
    }
    case kMapServerByValue:
    case kMapServer: {
        if (!m_loggedIn || !m_gamePort) {
            g.unlock();
            Say("account: map-server request refused (no login or no game server)");
            return peer.SendPlain(result(kLocalAccountNoGameServer), timeoutMs);
        }
        // A request by value names the character to enter by its key: it becomes the session's.
        if (m.code == kMapServerByValue)
            for (size_t k = 0; k < m_keys.size(); ++k)
                if (m.fields[5] == m_keys[k]) {
                    m_characterKey = m_keys[k];
                    m_characterName = m_account.characters[k].name;
                }
        // The socket address: family 2, port and address in network order, eight zero bytes,
        // then eight more to the record's 24 bytes.
        std::string address = AuthPeerMessage(0).U16(2).Bytes().substr(2);
        address.push_back(char(m_gamePort >> 8));
        address.push_back(char(m_gamePort));
        for (int s = 24; s >= 0; s -= 8) address.push_back(char(m_gameIp >> s));
        address.append(16, '\0');
        // The answer that names the map as well (9 {serial, kind, map, address, extra}): a request
        // to play where the character last was names no map, and the client makes its loading
        // screen for the map the answer gives.
        const uint32_t kind = m.numbers.size() > 1 ? m.numbers[1] : 0;
        answer = AuthPeerMessage(kMapServerAnswer).U32(serial).U32(kind).U32(m_mapId).Raw(address).U32(0).Bytes() +
                 result(0);
        g.unlock();
        Say("account: map-server request answered with the game server and map " + std::to_string(m_mapId));
        return peer.SendPlain(answer, timeoutMs);
    }
    case kPrefsSize: {
        // The preferences upload: its size, then its chunks. The client's requests run one at a
        // time, so the upload must be answered: left unanswered, every request queued after it
        // (the map-server request, the game connection) would wait for ever.
        m_prefs = PrefsUpload{true, serial, m.numbers[1], {}};
        if (m.numbers[1] > kLocalAccountPrefsMax) {
            m_prefs.open = false;
            g.unlock();
            Say("account: preferences upload of " + std::to_string(m.numbers[1]) + " bytes refused");
            return peer.SendPlain(result(kLocalAccountPrefsRefused), timeoutMs);
        }
        return true;
    }
    case kPrefsChunk: {
        if (!m_prefs.open || serial != m_prefs.serial) {
            g.unlock();
            Say("account: a preferences chunk without its upload dropped");
            return true;
        }
        m_prefs.bytes += m.fields[2]; // at most one chunk past the announced size, itself at most 2,048
        if (m_prefs.bytes.size() < m_prefs.size) return true; // more chunks follow
        const bool whole = m_prefs.bytes.size() == m_prefs.size;
        const uint32_t size = m_prefs.size;
        m_prefs.open = false;
        if (whole) m_account.prefs = m_prefs.bytes;
        m_prefs.bytes.clear();
        const LocalStoredAccount kept = Kept();
        g.unlock();
        Say(whole ? "account: preferences of " + std::to_string(size) + " bytes stored"
                  : "account: preferences upload longer than announced refused");
        if (whole) Keep(kept);
        return peer.SendPlain(result(whole ? 0 : kLocalAccountPrefsRefused), timeoutMs);
    }
    case kStoreOpen:
    case kStoreClose: {
        // The store's opening (the account counts as linked) and its close: the result 0.
        const bool open = m.code == kStoreOpen;
        g.unlock();
        Say(open ? "account: store opened" : "account: store closed");
        return peer.SendPlain(result(0), timeoutMs);
    }
    case kStorePrices:
    case kStorePricesUnlinked: {
        // The price answer: the local world's catalogue (tests/peers/LocalStore.h).
        g.unlock();
        Say("account: store prices answered (" + std::to_string(localstore::Catalogue().size()) + " products priced)");
        return peer.SendPlain(storepeer::PriceAnswer(serial, localstore::kCurrency, localstore::kOfferState,
                                                     localstore::Catalogue()),
                              timeoutMs);
    }
    case kStoreCheckout: {
        // The cart's quote: its price, and the one way to pay, the account's balance (its value).
        double total = 0;
        if (!m_loggedIn || !CartTotal(m.fields[2], m.fields[4], &total)) {
            g.unlock();
            Say("account: store quote refused (no login, or a cart of unpriced products)");
            return peer.SendPlain(storepeer::Result(serial, kLocalAccountStoreRefused), timeoutMs);
        }
        answer = storepeer::PaymentLists(serial, {m_balance}, {localstore::kBalanceKind}) +
                 storepeer::QuoteValues(serial, StoreAmounts(0, total, 0).data()) + storepeer::Result(serial, 0);
        const uint32_t balance = m_balance;
        g.unlock();
        Say("account: store quote of " + std::to_string(localstore::Hundredths(total)) + " hundredths, balance " +
            std::to_string(balance));
        return peer.SendPlain(answer, timeoutMs);
    }
    case kStorePayment: {
        // The order: paid from the balance (its payment kind) when the balance covers the cart;
        // the order number, and the amount taken from the balance as a debit (negative).
        double total = 0;
        const bool cart = m.numbers[20] == m.numbers[22] && CartTotal(m.fields[21], m.fields[23], &total);
        const uint32_t cost = localstore::Hundredths(total);
        uint32_t refused = 0;
        if (!m_loggedIn || !cart || m.numbers[2] != localstore::kBalanceKind || cost == 0) refused = kLocalAccountStoreRefused;
        else if (cost > m_balance) refused = kLocalAccountStoreNoFunds;
        if (refused) {
            g.unlock();
            Say(refused == kLocalAccountStoreNoFunds ? "account: store order refused (the balance does not cover it)"
                                                     : "account: store order refused (no login, another payment kind or "
                                                       "a cart of unpriced products)");
            return peer.SendPlain(storepeer::Result(serial, refused), timeoutMs);
        }
        m_balance -= cost;
        const uint32_t order = ++m_orders, balance = m_balance;
        answer = storepeer::StoreValue(serial, order) +
                 storepeer::QuoteValues(serial, StoreAmounts(order, total, total).data()) + storepeer::Result(serial, 0);
        const LocalStoredAccount kept = Kept();
        g.unlock();
        Say("account: store order " + std::to_string(order) + " of " + std::to_string(cost) +
            " hundredths paid from the balance, " + std::to_string(balance) + " left");
        Keep(kept);
        return peer.SendPlain(answer, timeoutMs);
    }
    case kChatLine: {
        // A whisper the game server had the client hand on: the double quote (or the whisper
        // command and a blank), the recipient's name, a comma, the text.
        const std::u16string line = Utf16(m.fields[0]);
        size_t from = 0;
        if (!line.empty() && line[0] == u'"') from = 1;
        for (const std::u16string command : {u"/whisper ", u"/w "})
            if (!from && line.size() > command.size() && SameName(line.substr(0, command.size()), command))
                from = command.size();
        const size_t comma = line.find(u',', from);
        if (!from || comma == std::u16string::npos) {
            g.unlock();
            Say("account: a chat line that is no whisper dropped");
            return true;
        }
        const size_t blank = line.find_first_not_of(u' ', from);
        const size_t toEnd = line.find_last_not_of(u' ', comma - 1);
        const std::u16string to = blank < comma ? line.substr(blank, toEnd + 1 - blank) : u"";
        std::u16string text = line.substr(comma + 1, 255);
        if (from > 1) text.erase(0, std::min(text.find_first_not_of(u' '), text.size()));
        std::u16string hearer;
        for (const LocalCharacter& c : m_account.characters)
            if (hearer.empty() && SameName(c.name, to)) hearer = c.name;
        for (const std::u16string& n : m_present)
            if (hearer.empty() && SameName(n, to)) hearer = n;
        // A known recipient: the whisper's result names it, and it answers the sender; an unknown
        // one: the result that names nobody by that name.
        if (!hearer.empty()) {
            const std::u16string reply = u"Hello, " + m_characterName.substr(0, 19) + u"! You said: " + text;
            answer = AuthPeerMessage(kChatResult).U32(kLocalAccountWhisperSent).U32(0).Text(hearer.substr(0, 255))
                         .Text(text).Bytes() +
                     AuthPeerMessage(kWhisper).U32(0).Text(hearer.substr(0, 19)).Text(reply.substr(0, 255)).Bytes();
        } else {
            answer = AuthPeerMessage(kChatResult).U32(kLocalAccountWhisperNotFound).U32(0)
                         .Text(to.substr(0, 255)).Text(text).Bytes();
        }
        g.unlock();
        Say(!hearer.empty() ? "account: a whisper to a character of the world delivered and answered"
                            : "account: a whisper to a name nobody has answered 'not found'");
        return peer.SendPlain(answer, timeoutMs);
    }
    default:
        if (m_dropped.insert(m.code).second) {
            g.unlock();
            Say("account: message " + std::to_string(m.code) + " read and dropped");
        }
        return true;
    }
}
