// LocalPortal: see the header.
#include "tests/peers/LocalPortal.h"

#include "Base/crypt/Cpt.h"
#include "tests/peers/LoopbackPeer.h"

#include <cstring>

using namespace localportal;

namespace {

// Serves the portal's login and token exchange on one background thread, one client after another.
// Each connection runs greeting, challenge, proof and verdict in that order, then answers token
// requests until the client leaves or the service stops. Small helpers build and read the
// little-endian frames. Issued tokens go into a set guarded by a mutex, from which TakeToken
// removes them, and the stop flag is polled between short waits.
std::string Random(uint32_t n) {
    std::string s(n, '\0');
    CptRandomBytes(&s[0], n);
    return s;
}

void PutU16(std::string& s, uint16_t v) {
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}

// Lowest byte first: 10000, which is 0x2710, goes out as 10 27 00 00.
void PutU32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(char(v >> (8 * k)));
}

void PutText(std::string& s, const std::u16string& t) {
    PutU16(s, uint16_t(t.size()));
    for (char16_t c : t) PutU16(s, uint16_t(c));
}

// The length counts the code and the fields but not itself: a granted token has 2 + 16 bytes of
// fields, so the length says 20 and 22 bytes go out.
std::string Frame(uint16_t code, const std::string& fields) {
    std::string f;
    PutU16(f, uint16_t(2 + fields.size()));
    PutU16(f, code);
    return f + fields;
}

// One unit per byte, without decoding UTF-8; ASCII passes through unchanged.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A frame's fields as read: a cursor that refuses to run past the end.
struct Reader {
    // Held by reference, so the string must outlive the reader.
    const std::string& b;
    size_t at = 0;
    bool Text(std::u16string* out) {
        if (at + 2 > b.size()) return false;
        const size_t n = uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8);
        at += 2;
        // The count comes from the client, so it is checked against the bytes at hand before any
        // unit is read.
        if (at + 2 * n > b.size()) return false;
        out->clear();
        for (size_t k = 0; k < n; ++k, at += 2) out->push_back(char16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)));
        return true;
    }
    bool Bytes(size_t n, std::string* out) {
        if (at + n > b.size()) return false;
        *out = b.substr(at, n);
        at += n;
        return true;
    }
    bool End() const { return at == b.size(); }
};

// One frame: its code and fields; false on a close, a time-out or a frame out of shape.
bool ReadFrame(LoopbackPeer& peer, uint16_t* code, std::string* fields) {
    std::string head;
    if (!peer.Receive(head, 4, kLocalPortalReadMs)) return false;
    const uint32_t length = uint8_t(head[0]) | (uint8_t(head[1]) << 8);
    *code = uint16_t(uint8_t(head[2]) | (uint8_t(head[3]) << 8));
    // A length below 2 could not hold the code and would make the subtraction below wrap around.
    if (length < 2 || length > kFrameMax) return false;
    fields->clear();
    return length == 2 || peer.Receive(*fields, length - 2, kLocalPortalReadMs);
}

bool SendFrame(LoopbackPeer& peer, uint16_t code, const std::string& fields) {
    const std::string f = Frame(code, fields);
    return peer.Send(f.data(), f.size(), kLocalPortalReadMs);
}

// Equal in time that does not depend on where the bytes differ.
bool SameBytes(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    uint8_t d = 0;
    // Differences are gathered over the full length instead of stopping at the first one.
    for (size_t k = 0; k < a.size(); ++k) d |= uint8_t(a[k] ^ b[k]);
    return d == 0;
}

} // namespace

LocalPortal::LocalPortal(const LocalStoredAccount& account, std::function<void(const std::string&)> log)
    : m_account(account), m_log(std::move(log)), m_socket(new LoopbackPeer) {}

LocalPortal::~LocalPortal() {
    Stop();
    delete m_socket;
}

bool LocalPortal::Start() {
    if (!m_socket->Listen()) return false;
    // Cleared before the thread starts; a flag left set by an earlier Stop would end the serving
    // loop at once.
    m_stop = false;
    m_thread = std::thread(&LocalPortal::Serve, this);
    return true;
}

uint16_t LocalPortal::Port() const { return m_socket->Port(); }

// The thread is joined before the client is closed, since it uses the same socket until it ends.
// This can take as long as a frame read in progress. A second call finds nothing to join, so the
// destructor may call it again.
void LocalPortal::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_socket->CloseClient();
}

std::string LocalPortal::GameAccount() const {
    return m_account.email.substr(0, m_account.email.find('@'));
}

// The erase both checks and uses up the token under one lock, so two callers cannot both succeed
// with it.
bool LocalPortal::TakeToken(const std::string& token) {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_tokens.erase(token) == 1;
}

void LocalPortal::Say(const std::string& line) {
    if (m_log) m_log(line);
}

void LocalPortal::Serve() {
    while (!m_stop.load()) {
        // The short wait lets the loop look at the stop flag about five times a second while no
        // client comes.
        if (!m_socket->Accept(200)) continue;
        m_connections.fetch_add(1);
        Connection();
        m_socket->CloseClient();
    }
}

void LocalPortal::Connection() {
    const std::string n = std::to_string(m_connections.load());
    uint16_t code = 0;
    std::string fields;
    std::u16string account;
    if (!ReadFrame(*m_socket, &code, &fields) || code != kHello || !Reader{fields}.Text(&account)) {
        Say("portal connection " + n + ": no greeting; closed");
        return;
    }
    const bool known = account == Widen(m_account.email);
    // An unknown account goes through the same steps with a made-up salt, and is refused only at
    // the verdict.
    const std::string salt = known ? m_account.salt : Random(kLocalSaltSize);
    const uint32_t iterations = known ? m_account.iterations : kLocalMinIterations;
    const std::string nonce = Random(kNonceSize);
    std::string challenge = salt;
    PutU32(challenge, iterations);
    challenge += nonce;
    if (!SendFrame(*m_socket, kChallenge, challenge)) return;
    std::string proof;
    if (!ReadFrame(*m_socket, &code, &fields) || code != kProof || !Reader{fields}.Bytes(kLocalKeySize, &proof)) {
        Say("portal connection " + n + ": no proof; closed");
        return;
    }
    // The proof is bound to this connection's nonce, so one made for an earlier challenge does not
    // match.
    const bool good = known && SameBytes(proof, LocalHmacSha256(m_account.key, nonce));
    std::string verdict;
    PutU16(verdict, good ? 0 : kWrongPassword);
    if (good) {
        verdict.append(kUserIdSize, '\0');
        // The id starts after the two error bytes and is the fixed run 0x50 to 0x5F.
        for (uint32_t k = 0; k < kUserIdSize; ++k) verdict[2 + k] = char(0x50 + k);
        PutU16(verdict, 1);
        PutText(verdict, Widen(GameAccount()));
    }
    Say("portal connection " + n + (good ? ": login accepted" : ": wrong account or password (error 7)"));
    if (!SendFrame(*m_socket, kVerdict, verdict)) return;
    // Token requests until the client closes.
    while (!m_stop.load()) {
        std::string wire;
        // Below zero ends the connection; zero means nothing has come yet, and the loop checks the
        // stop flag again.
        const int got = m_socket->ReceiveSome(wire, 200);
        if (got < 0) return;
        if (got == 0) continue;
        // Put the bytes back in front of a whole frame's read.
        std::string head = wire;
        // The short wait may return only part of a frame, so the header is first completed to its
        // four bytes, and the missing fields are fetched further down.
        if (head.size() < 4 && !m_socket->Receive(head, 4 - head.size(), kLocalPortalReadMs)) return;
        const uint32_t length = uint8_t(head[0]) | (uint8_t(head[1]) << 8);
        code = uint16_t(uint8_t(head[2]) | (uint8_t(head[3]) << 8));
        if (length < 2 || length > kFrameMax) return;
        fields = head.substr(4);
        // Bytes beyond this frame close the connection, so a client has to wait for each answer
        // before it sends the next request.
        if (fields.size() > length - 2) return;
        if (fields.size() < length - 2 && !m_socket->Receive(fields, length - 2 - fields.size(), kLocalPortalReadMs))
            return;
        std::u16string game;
        Reader r{fields};
        if (code != kTokenRequest || !r.Text(&game) || !r.End()) {
            Say("portal connection " + n + ": a frame it does not understand; closed");
            return;
        }
        std::string answer;
        // A failed login does not close the connection; its token requests are answered with the
        // error instead.
        if (!good || game != Widen(GameAccount())) {
            PutU16(answer, kWrongPassword);
            Say("portal connection " + n + ": token refused");
        } else {
            const std::string token = Random(kLocalTokenSize);
            {
                std::lock_guard<std::mutex> g(m_mutex);
                // Stored before the answer leaves, so the token is already known when the client
                // first presents it.
                m_tokens.insert(token);
            }
            m_issued.fetch_add(1);
            PutU16(answer, 0);
            answer += token;
            Say("portal connection " + n + ": game token issued");
        }
        if (!SendFrame(*m_socket, kToken, answer)) return;
    }
}
