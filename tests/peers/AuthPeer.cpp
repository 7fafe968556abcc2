// AuthPeer: the loopback account server of the connection tests (see the header).
#include "tests/peers/AuthPeer.h"

#include "Base/crypt/BigNum.h"
#include "Base/crypt/Cpt.h"

#include <windows.h>

#include <cstring>

namespace {

// The test server's key-agreement values: the 512-bit safe prime p and its private value y,
// least significant byte first; the generator is 4.
const uint8_t kPrime[64] = {
    0xD7, 0x66, 0xD3, 0x64, 0x17, 0x0A, 0x8E, 0x4F, 0x43, 0x7C, 0x4E, 0xB8,
    0x66, 0x19, 0x05, 0x61, 0x4D, 0xC1, 0x06, 0xB9, 0xA0, 0xD6, 0x15, 0x19,
    0xA8, 0x78, 0xB3, 0x19, 0xEF, 0xD0, 0x41, 0xDF, 0x57, 0x4B, 0xAC, 0x90,
    0xAD, 0x20, 0xDF, 0x7F, 0xAB, 0x9C, 0xB8, 0x2F, 0xC4, 0xD6, 0xB0, 0xA7,
    0xD2, 0x3D, 0xEE, 0x42, 0x0B, 0x1F, 0xD1, 0x0B, 0x23, 0xA8, 0xB9, 0x59,
    0x71, 0x5A, 0x05, 0xC9,
};
// ServerKeyBlob raises the generator to this value and TakeClientRecord raises the client's number
// to it. Both sides reach the same shared number only while the two methods use the same bytes.
const uint8_t kPrivate[64] = {
    0xED, 0x94, 0x1B, 0x7A, 0x3D, 0x7A, 0x94, 0x38, 0xAD, 0xE3, 0xE6, 0xF2,
    0xA8, 0x26, 0x73, 0x35, 0x22, 0xFF, 0xC1, 0x76, 0x5B, 0xDD, 0x15, 0x2D,
    0x80, 0x14, 0xA1, 0xF5, 0xB2, 0x5A, 0xA7, 0xA0, 0xAB, 0xFB, 0xDA, 0xAC,
    0x00, 0xBB, 0xF6, 0x1B, 0x19, 0xFB, 0xEF, 0x7D, 0xC4, 0xF0, 0xD1, 0xA0,
    0x05, 0x1B, 0x26, 0x56, 0x65, 0x1D, 0x84, 0x0A, 0x41, 0xEC, 0xDA, 0x28,
    0xE3, 0xE2, 0x36, 0x3B,
};
constexpr uint32_t kGenerator = 4;

// Shifting makes the byte order independent of the machine: 0x01020304 is appended as 04 03 02 01.
void PutU32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(v >> (8 * k)));
}

// Gives a field of exactly the asked size. A number with fewer bytes is padded with zeros at its
// high end, and a longer one is cut to its low bytes, which is how TakeClientRecord gets 20 bytes
// from a 64-byte result.
std::string NumberBytes(const BigNum& n, uint32_t size) {
    uint32_t count = 0;
    const uint8_t* b = n.Bytes(&count);
    std::string s(reinterpret_cast<const char*>(b), count);
    s.resize(size, '\0');
    return s;
}

} // namespace

// ---- AuthPeerKeys ----------------------------------------------------------------------------

AuthPeerKeys::AuthPeerKeys() = default;

std::string AuthPeerKeys::ServerKeyBlob() {
    BigNum g, p, y, Y;
    g.FromU32(kGenerator);
    p.FromBytes(64, kPrime);
    y.FromBytes(64, kPrivate);
    Y.ModExp(g, y, p);
    std::string blob;
    PutU32(blob, 1);
    PutU32(blob, kGenerator);
    blob.append(reinterpret_cast<const char*>(kPrime), 64);
    blob += NumberBytes(Y, 64);
    return blob;
}

// The second byte counts the whole record with its two header bytes, so 66 is the limit for a
// 64-byte value and 3 the least that carries a value at all. m_shared is written only when every
// check has passed; a refused record leaves it as it was.
bool AuthPeerKeys::TakeClientRecord(const std::string& record) {
    if (record.size() < 3 || record.size() > 66) return false;
    const auto* r = reinterpret_cast<const uint8_t*>(record.data());
    if (r[0] != 0 || r[1] != record.size()) return false;
    BigNum x, p, y, two, one, shared, reduced, square;
    x.FromBytes(static_cast<uint32_t>(record.size() - 2), r + 2);
    p.FromBytes(64, kPrime);
    y.FromBytes(64, kPrivate);
    two.FromU32(2);
    one.FromU32(1);
    // Accept 2 <= x <= p - 2: x below p, and x*x mod p is 1 only for x = 1 or p - 1.
    if (x.Compare(two) < 0) return false;
    // The remainder equals x only when x is already below p.
    reduced.Mod(x, p);
    if (reduced.Compare(x) != 0) return false;
    // With x = p - 1 the shared number could only be 1 or p - 1, whatever the private value is, so
    // such an agreement would hide nothing.
    square.Mul(x, x);
    reduced.Mod(square, p);
    if (reduced.Compare(one) == 0) return false;
    shared.ModExp(x, y, p);
    std::string k = NumberBytes(shared, 20);
    std::memcpy(m_shared, k.data(), 20);
    return true;
}

// Runs the standard RC4 key schedule over bytes derived from the traffic key, not over the traffic
// key itself. A client has to derive them the same way to get the same keystream.
void AuthPeerKeys::Key(Rc4* rc4, const uint8_t traffic[20]) {
    uint8_t mixed[20];
    CptDeriveKeyBytes(kCptRc4, 20, traffic, mixed);
    for (uint32_t k = 0; k < 256; ++k) rc4->s[k] = static_cast<uint8_t>(k);
    uint8_t j = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        // The 20 key bytes repeat over the 256 rounds, and the cast wraps j at 256 so that it
        // stays a valid index.
        j = static_cast<uint8_t>(j + rc4->s[k] + mixed[k % 20]);
        std::swap(rc4->s[k], rc4->s[j]);
    }
    rc4->i = rc4->j = 0;
}

// XOR with the keystream is its own inverse, so one routine both enciphers and deciphers. The
// state moves on by one step a byte: how a stream is split into calls does not matter, but a byte
// skipped or handled twice garbles all that follow.
void AuthPeerKeys::Apply(Rc4* rc4, std::string& bytes) {
    for (char& ch : bytes) {
        rc4->i = (rc4->i + 1) & 0xFF;
        rc4->j = (rc4->j + rc4->s[rc4->i]) & 0xFF;
        std::swap(rc4->s[rc4->i], rc4->s[rc4->j]);
        ch = static_cast<char>(static_cast<uint8_t>(ch) ^ rc4->s[(rc4->s[rc4->i] + rc4->s[rc4->j]) & 0xFF]);
    }
}

// Needs TakeClientRecord first, since the traffic key is sent masked with m_shared. Each call keys
// both ciphers afresh, so their keystreams start again from the beginning.
std::string AuthPeerKeys::KeyRecord(const uint8_t traffic[20]) {
    uint8_t t[20];
    // A null pointer selects the built-in pattern. It starts 0xA5, then 0xA5 ^ 29 = 0xB8, and the
    // cast keeps the low byte once k * 29 passes 255.
    if (traffic)
        std::memcpy(t, traffic, 20);
    else
        for (uint32_t k = 0; k < 20; ++k) t[k] = static_cast<uint8_t>(0xA5 ^ (k * 29));
    std::string rec;
    rec.push_back(1);
    // The length counts the two header bytes as well as the 20 key bytes.
    rec.push_back(22);
    for (uint32_t k = 0; k < 20; ++k) rec.push_back(static_cast<char>(t[k] ^ m_shared[k]));
    Key(&m_send, t);
    // This copies the whole state, so from here on each direction advances by its own byte count.
    m_receive = m_send; // one keystream for both directions
    return rec;
}

std::string AuthPeerKeys::RefusalRecord(uint32_t status) {
    std::string rec;
    rec.push_back(2);
    rec.push_back(6);
    PutU32(rec, status);
    return rec;
}

std::string AuthPeerKeys::Encipher(const std::string& plain) {
    std::string s = plain;
    Apply(&m_send, s);
    return s;
}

std::string AuthPeerKeys::Decipher(const std::string& wire) {
    std::string s = wire;
    Apply(&m_receive, s);
    return s;
}

// ---- AuthPeerMessage -------------------------------------------------------------------------

AuthPeerMessage::AuthPeerMessage(uint16_t code) { U16(code); }

AuthPeerMessage& AuthPeerMessage::U8(uint8_t v) {
    m_bytes.push_back(static_cast<char>(v));
    return *this;
}
AuthPeerMessage& AuthPeerMessage::U16(uint16_t v) {
    m_bytes.push_back(static_cast<char>(v));
    m_bytes.push_back(static_cast<char>(v >> 8));
    return *this;
}
AuthPeerMessage& AuthPeerMessage::U32(uint32_t v) {
    PutU32(m_bytes, v);
    return *this;
}
// The length is in UTF-16 units, so a character stored as a surrogate pair counts as two.
AuthPeerMessage& AuthPeerMessage::Text(const std::u16string& text) {
    U16(static_cast<uint16_t>(text.size()));
    for (char16_t ch : text) U16(static_cast<uint16_t>(ch));
    return *this;
}
AuthPeerMessage& AuthPeerMessage::Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
}

// ---- AuthPeer --------------------------------------------------------------------------------

AuthPeer::AuthPeer() = default;

// The sockets are closed before the join so that a script waiting on them can end. The join itself
// is required, because destroying a joinable std::thread terminates the program.
AuthPeer::~AuthPeer() {
    m_socket.CloseClient();
    m_socket.CloseListener();
    if (m_thread.joinable()) m_thread.join();
}

bool AuthPeer::Listen() { return m_socket.Listen(); }

// Waits for an earlier script before starting the next. m_finished is cleared before the thread
// exists, or Wait could return on the old value. The received text, the accept count, the keys and
// the error carry over, so after a failed script Wait keeps returning false until ResetError is
// called.
void AuthPeer::Run(std::vector<AuthPeerStep> steps, uint32_t timeoutMs) {
    if (m_thread.joinable()) m_thread.join();
    m_finished = false;
    m_done = 0;
    m_thread = std::thread(&AuthPeer::Script, this, std::move(steps), timeoutMs);
}

bool AuthPeer::Wait(uint32_t timeoutMs) {
    const DWORD start = GetTickCount();
    while (!m_finished.load()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (GetTickCount() - start > timeoutMs) {
            // Recorded before the close, because Fail keeps the first message and the close makes
            // the running step fail with one of its own.
            Fail("the script did not end in time");
            m_socket.CloseClient(); // ends a read in progress
            break;
        }
        Sleep(1);
    }
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> g(m_mutex);
    return m_ok && m_error.empty();
}

std::string AuthPeer::Preamble() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_preamble;
}
std::string AuthPeer::ClientRecord() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_clientRecord;
}
std::string AuthPeer::Received() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received;
}
std::string AuthPeer::Error() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_error;
}

void AuthPeer::ResetError() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_error.clear();
}

void AuthPeer::Fail(const std::string& why) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_error.empty()) m_error = why;
}

void AuthPeer::Script(std::vector<AuthPeerStep> steps, uint32_t timeoutMs) {
    bool ok = true;
    for (size_t k = 0; k < steps.size(); ++k) {
        if (!Step(steps[k], timeoutMs)) {
            Fail("step " + std::to_string(k) + " (kind " + std::to_string(steps[k].kind) + ") failed");
            ok = false;
            break;
        }
        m_done.fetch_add(1);
    }
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_ok = ok;
    }
    // Set after m_ok, since Wait and Finished take this flag as the sign that the script's result
    // is in place.
    m_finished = true;
}

bool AuthPeer::Step(const AuthPeerStep& s, uint32_t timeoutMs) {
    switch (s.kind) {
    case AuthPeerStep::Accept:
        if (!m_socket.Accept(s.value ? s.value : timeoutMs)) return false;
        m_accepted.fetch_add(1);
        return true;
    case AuthPeerStep::AcceptAndClose:
        if (!m_socket.Accept(timeoutMs)) return false;
        m_accepted.fetch_add(1);
        m_socket.CloseClient();
        return true;
    case AuthPeerStep::Preamble: {
        std::string p;
        // The read happens before the lock is taken, so a test calling the getters is not held up
        // while the peer waits for bytes.
        if (!m_socket.Receive(p, s.value ? s.value : 16, timeoutMs)) return false;
        std::lock_guard<std::mutex> g(m_mutex);
        m_preamble = p;
        return true;
    }
    case AuthPeerStep::ClientValue: {
        std::string head, body;
        if (!m_socket.Receive(head, 2, timeoutMs)) return false;
        // The second byte is the total length, header included, so total - 2 bytes are still to
        // come; a total of 2 has no body to read.
        const uint32_t total = static_cast<uint8_t>(head[1]);
        if (head[0] != 0 || total < 2) return false;
        if (total > 2 && !m_socket.Receive(body, total - 2, timeoutMs)) return false;
        {
            // Stored before it is judged, so a test can look at a record that TakeClientRecord
            // then refuses.
            std::lock_guard<std::mutex> g(m_mutex);
            m_clientRecord = head + body;
        }
        return m_keys.TakeClientRecord(head + body);
    }
    case AuthPeerStep::Key: {
        // Only a string of exactly 20 bytes serves as the traffic key; any other length selects
        // the built-in pattern.
        std::string rec = m_keys.KeyRecord(s.bytes.size() == 20 ? reinterpret_cast<const uint8_t*>(s.bytes.data()) : nullptr);
        return m_socket.Send(rec.data(), rec.size(), timeoutMs);
    }
    case AuthPeerStep::KeyAndSend: {
        // KeyRecord has to come before Encipher, because it resets the sending cipher. The record
        // itself goes out in the clear.
        std::string rec = m_keys.KeyRecord();
        rec += m_keys.Encipher(s.bytes);
        return m_socket.Send(rec.data(), rec.size(), timeoutMs);
    }
    case AuthPeerStep::Refuse: {
        std::string rec = AuthPeerKeys::RefusalRecord(s.value);
        return m_socket.Send(rec.data(), rec.size(), timeoutMs);
    }
    case AuthPeerStep::Send: {
        std::string wire = m_keys.Encipher(s.bytes);
        return m_socket.Send(wire.data(), wire.size(), timeoutMs);
    }
    case AuthPeerStep::SendRaw: return m_socket.Send(s.bytes.data(), s.bytes.size(), timeoutMs);
    case AuthPeerStep::Delay: Sleep(s.value); return true;
    case AuthPeerStep::Expect: {
        std::string wire;
        if (!m_socket.Receive(wire, s.value, timeoutMs)) return false;
        std::string plain = m_keys.Decipher(wire);
        std::lock_guard<std::mutex> g(m_mutex);
        m_received += plain;
        return true;
    }
    case AuthPeerStep::Close: m_socket.CloseClient(); return true;
    case AuthPeerStep::Drain: {
        const DWORD start = GetTickCount();
        while (!m_drainStop.load()) {
            if (s.value && GetTickCount() - start >= s.value) return true;
            std::string wire;
            // The short wait bounds how late StopDrain or the time limit is noticed: a value of
            // 250 ends the step at the first check from 250 ms on, up to about 100 ms late.
            const int got = m_socket.ReceiveSome(wire, 100);
            if (got < 0) return true; // the client closed
            if (got > 0) m_keys.Decipher(wire); // keeps the keystream in step; the bytes are dropped
        }
        return true;
    }
    case AuthPeerStep::Serve: return s.serve && s.serve(*this, timeoutMs);
    }
    return false;
}

// Text is appended only when bytes came, and all of them pass through the receiving cipher, which
// keeps it level with the client's.
int AuthPeer::ReceivePlain(std::string& out, uint32_t timeoutMs) {
    std::string wire;
    const int got = m_socket.ReceiveSome(wire, timeoutMs);
    if (got > 0) out += m_keys.Decipher(wire);
    return got;
}

bool AuthPeer::SendPlain(const std::string& plain, uint32_t timeoutMs) {
    const std::string wire = m_keys.Encipher(plain);
    return m_socket.Send(wire.data(), wire.size(), timeoutMs);
}
