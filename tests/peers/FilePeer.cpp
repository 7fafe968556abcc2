// FilePeer: the loopback file server (see the header).
#include "tests/peers/FilePeer.h"

#include <winsock2.h>

#include <chrono>
#include <cstring>

namespace {

// Ties Winsock to a static object inside the FilePeer constructor: it starts once, with the first
// peer, and is released at program exit, not when a peer goes away.
struct WsaUser {
    WsaUser() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
    ~WsaUser() { WSACleanup(); }
};

void Le32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Reads the low byte first, as Le32 writes it. The caller makes sure that four bytes are there
// from `at` on.
uint32_t Read32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(s[at + size_t(k)]);
    return v;
}

// The time is split for select: 1500 ms becomes 1 s and 500000 us. Winsock ignores the first
// argument. A connection closed by the other side also counts as readable, and recv then reports
// it with 0.
bool Readable(SOCKET s, uint32_t ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    return select(0, &set, nullptr, nullptr, &tv) == 1;
}

} // namespace

FilePeer::FilePeer(uint8_t lastOctet) : m_octet(lastOctet), m_listener(INVALID_SOCKET), m_client(INVALID_SOCKET) {
    static WsaUser wsa;
}

FilePeer::~FilePeer() {
    Stop();
}

// A CRC-32 over the content followed by the four bytes of the file id, so equal content under two
// ids gives two different checks.
uint32_t FilePeer::Check(const std::string& content, uint32_t fileId) {
    std::string all = content;
    Le32(all, fileId);
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char ch : all) {
        crc ^= ch;
        // The subtraction makes a mask of all ones when the low bit is set and of zeros when it is
        // not, which applies the polynomial without a branch.
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool FilePeer::Start(uint16_t port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    if (port != 0) {
        // The connections of the earlier listener may still wait out their close.
        const BOOL reuse = TRUE;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000000u | m_octet);
    a.sin_port = htons(port);
    int len = sizeof(a);
    // getsockname writes the bound address back into `a`, which is how the port the system picked
    // for port 0 is learned.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        listen(s, 8) != 0) {
        closesocket(s);
        return false;
    }
    m_port = ntohs(a.sin_port);
    // The listener and the cleared stop flag have to be in place before the thread starts, because
    // Run reads both at once. Clearing the flag also lets a peer start again after Stop.
    m_listener = s;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// The thread is joined before the listener is closed, since Run still polls that socket. A second
// call finds nothing to join or close, so the destructor can call this after a test already has.
void FilePeer::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != INVALID_SOCKET) closesocket(m_listener);
    m_listener = INVALID_SOCKET;
}

std::wstring FilePeer::Name() const {
    return L"127.0.0." + std::to_wstring(m_octet) + L":" + std::to_wstring(m_port);
}

// Files are keyed by id and base id together, and adding the same pair again replaces the entry.
// Size and check are announced as given and not compared with the wire bytes, so a test can
// announce values that do not match.
void FilePeer::AddFile(uint32_t fileId, uint32_t baseId, const std::string& wire, uint32_t size, uint32_t check) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_files[{fileId, baseId}] = File{wire, size, check};
}

// Removes the file for every base id. erase returns the next entry, which keeps the loop's
// iterator valid.
void FilePeer::Forget(uint32_t fileId) {
    std::lock_guard<std::mutex> g(m_mutex);
    for (auto it = m_files.begin(); it != m_files.end();)
        it = it->first.first == fileId ? m_files.erase(it) : std::next(it);
}

void FilePeer::AddStored(uint32_t fileId, const std::string& content) {
    AddFile(fileId, 0, content, uint32_t(content.size()), Check(content, fileId));
}

void FilePeer::SetInfo(uint32_t tableFileId, uint32_t exeFileId) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_tableId = tableFileId;
    m_exeId = exeFileId;
}

void FilePeer::SetHoldInfo(bool hold) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_holdInfo = hold;
}

void FilePeer::SetDataChunk(uint32_t bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    // The upper limit keeps a packet within its 16-bit size field: 32768 data bytes and 4 header
    // bytes make 32772. The lower limit of 1 keeps the loop in SendFile advancing.
    m_chunk = bytes < 1 ? 1 : bytes > 32768 ? 32768 : bytes;
}

void FilePeer::SetPace(uint32_t ms) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_pace = ms > 1000 ? 1000 : ms;
}

void FilePeer::SetCorrupt(uint32_t fileId, uint32_t times) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_corrupt[fileId] = times;
}

void FilePeer::SetDropAfterFiles(uint32_t n) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_dropAfter = n;
}

void FilePeer::SetRefuse(bool refuse) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_refuse = refuse;
}

void FilePeer::SetSilent(bool silent) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_silent = silent;
}

// The lock orders these bytes against the info packet and the kind 15 answer, which are sent under
// it too. Without a client the call returns false.
bool FilePeer::SendRaw(const std::string& bytes) {
    const uintptr_t c = m_client.load();
    if (c == INVALID_SOCKET) return false;
    std::lock_guard<std::mutex> g(m_mutex);
    return SendAll(c, bytes);
}

// Only raises a flag; the peer's thread closes the connection at its next check. The next accept
// clears the flag, so a call made with no client connected has no lasting effect.
void FilePeer::Drop() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_dropNow = true;
}

uint32_t FilePeer::Connections() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_connections;
}

uint32_t FilePeer::Closes() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_closes;
}

bool FilePeer::Connected() const {
    return m_client.load() != INVALID_SOCKET;
}

std::string FilePeer::Opening() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_opening;
}

std::vector<FilePeer::Packet> FilePeer::Received() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received;
}

std::vector<uint32_t> FilePeer::Requested() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_requested;
}

uint32_t FilePeer::FilesSent() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sent;
}

// The condition runs without the lock because it may call the getters, which take the same
// non-recursive mutex.
bool FilePeer::WaitFor(const std::function<bool()>& cond, uint32_t timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (cond()) return true;
        std::unique_lock<std::mutex> g(m_mutex);
        // Each wait is capped at 5 ms, so a change made without a notification, or one notified
        // between the check and the wait, is still seen soon.
        if (m_changed.wait_until(g, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= end) {
            g.unlock();
            return cond();
        }
    }
}

// The size counts the 4 header bytes and is stored low byte first: a kind 2 packet with a 28-byte
// body starts F1 02 20 00.
std::string FilePeer::PacketBytes(uint8_t kind, const std::string& body) const {
    std::string p;
    const uint32_t size = uint32_t(body.size()) + 4;
    p.push_back(static_cast<char>(0xF1));
    p.push_back(static_cast<char>(kind));
    p.push_back(static_cast<char>(size & 0xFF));
    p.push_back(static_cast<char>(size >> 8));
    return p + body;
}

// The client socket is non-blocking, so send may take only part of the bytes or none. When it
// would block, the loop waits up to 10 ms for room and tries again, and it gives up once 10
// seconds have passed.
bool FilePeer::SendAll(uintptr_t client, const std::string& bytes) {
    size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < bytes.size()) {
        const int n = send(static_cast<SOCKET>(client), bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK || std::chrono::steady_clock::now() > end) return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(static_cast<SOCKET>(client), &set);
        timeval tv{0, 10000};
        select(0, nullptr, &set, nullptr, &tv);
    }
    return true;
}

void FilePeer::Run() {
    while (!m_stop) {
        // The short poll lets the loop notice Stop. Clients are served one at a time; another one
        // waits in the listen queue until Serve returns.
        if (!Readable(m_listener, 10)) continue;
        SOCKET c = accept(m_listener, nullptr, nullptr);
        if (c == INVALID_SOCKET) continue;
        bool refuse;
        {
            // Clears what belongs to one connection. Received packets, requested ids and the count
            // of files sent are kept across connections, so a test can follow a client that
            // reconnects.
            std::lock_guard<std::mutex> g(m_mutex);
            ++m_connections;
            refuse = m_refuse;
            m_opening.clear();
            m_infoSent = false;
            m_sentThisConnection = 0;
            m_lastSent = 0;
            m_dropNow = false;
        }
        m_changed.notify_all();
        if (refuse) {
            closesocket(c);
            std::lock_guard<std::mutex> g(m_mutex);
            ++m_closes;
            continue;
        }
        u_long nonBlocking = 1;
        // Needed by SendAll: on a blocking socket a client that stops reading could hold the
        // thread beyond the time limit.
        ioctlsocket(c, FIONBIO, &nonBlocking);
        m_client = c;
        Serve(c);
        // Cleared before the socket is closed, and the close is counted after it, so Closes goes
        // up only once the connection is really shut.
        m_client = INVALID_SOCKET;
        closesocket(c);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            ++m_closes;
        }
        m_changed.notify_all();
    }
}

void FilePeer::Serve(uintptr_t client) {
    const SOCKET s = static_cast<SOCKET>(client);
    std::string in;
    bool opened = false;
    while (!m_stop) {
        {
            std::unique_lock<std::mutex> g(m_mutex);
            if (m_dropNow) return;
            // The info goes out once the opening is in, unless held back.
            if (opened && !m_infoSent && !m_holdInfo && !m_silent) {
                // The offsets noted here count from the start of the packet, so 4 is the first
                // body byte. The body is 28 bytes long.
                std::string body;
                Le32(body, 0);         // 4: ignored
                Le32(body, m_tableId); // 8
                Le32(body, m_exeId);   // 12
                body.append(12, '\0'); // 16-27
                Le32(body, 0);         // 28: no later program id
                if (!SendAll(client, PacketBytes(2, body))) return;
                m_infoSent = true;
            }
        }
        // The loop comes round about every 10 ms even when the client is quiet, so a drop request
        // or an info packet released by SetHoldInfo is acted on without new input.
        if (!Readable(s, 10)) continue;
        char buf[8192];
        const int n = recv(s, buf, sizeof buf, 0);
        if (n == 0) return;
        if (n < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return;
        }
        // TCP keeps no message borders, so bytes are gathered here and taken out only when a whole
        // opening or packet is present.
        in.append(buf, size_t(n));
        if (!opened) {
            // The opening is 5 bytes followed by a 16-byte packet: its header lies at 5 to 8 and
            // its 12-byte body starts at 9, 21 bytes in all. It is recorded as the first received
            // packet of the connection.
            if (in.size() < 21) continue;
            std::lock_guard<std::mutex> g(m_mutex);
            m_opening = in.substr(0, 21);
            Packet hello{static_cast<uint8_t>(in[5]), static_cast<uint8_t>(in[6]), in.substr(9, 12)};
            m_received.push_back(hello);
            in.erase(0, 21);
            opened = true;
        }
        while (in.size() >= 4) {
            const uint32_t size = static_cast<uint8_t>(in[2]) | static_cast<uint32_t>(static_cast<uint8_t>(in[3])) << 8;
            // A smaller size would make size - 4 wrap, and a size of 0 would remove nothing and
            // loop without end.
            if (size < 4) return; // a client that breaks the framing is dropped
            if (in.size() < size) break;
            Packet p{static_cast<uint8_t>(in[0]), static_cast<uint8_t>(in[1]), in.substr(4, size - 4)};
            in.erase(0, size);
            HandlePacket(client, p);
        }
        m_changed.notify_all();
        // Looked at again because a file just sent may have reached the drop limit.
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_dropNow) return;
    }
}

// The wanted files are gathered under the lock and sent after it is released, because SendFile
// takes the same mutex. A silent peer still records the request but sends nothing.
void FilePeer::HandlePacket(uintptr_t client, const Packet& p) {
    std::vector<std::pair<uint32_t, uint32_t>> wanted;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_received.push_back(p);
        if (p.kind == 3) {
            // Each request is a file id and a base id of 4 bytes each. A body of 20 bytes gives
            // two requests, and the last 4 bytes are ignored.
            for (size_t at = 0; at + 8 <= p.body.size(); at += 8) {
                wanted.push_back({Read32(p.body, at), Read32(p.body, at + 4)});
                m_requested.push_back(Read32(p.body, at));
            }
        } else if (p.kind == 15 && !m_silent) {
            // The queue is empty whenever a packet is read (files go out at once): the cut
            // names the last file sent.
            std::string body;
            Le32(body, m_lastSent);
            SendAll(client, PacketBytes(15, body));
        }
        if (m_silent) wanted.clear();
    }
    for (const auto& w : wanted) SendFile(client, w.first, w.second);
}

void FilePeer::SendFile(uintptr_t client, uint32_t fileId, uint32_t baseId) {
    std::vector<std::string> packets;
    uint32_t pace;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_dropNow) return;
        auto it = m_files.find({fileId, baseId});
        // Without an entry for the client's base version, the one stored under base 0 is sent
        // instead.
        if (it == m_files.end()) it = m_files.find({fileId, 0});
        if (it == m_files.end()) return; // not held: nothing is sent
        std::string wire = it->second.wire;
        auto bad = m_corrupt.find(fileId);
        if (bad != m_corrupt.end() && bad->second && !wire.empty()) {
            // Only the local copy is damaged, in its middle byte, and each send uses up one of the
            // set times. The header keeps the original check, so the client can detect the damage
            // and a later request gets the intact file.
            --bad->second;
            wire[wire.size() / 2] = static_cast<char>(wire[wire.size() / 2] ^ 0x5A);
        }
        std::string header;
        Le32(header, fileId);
        Le32(header, it->second.size);
        Le32(header, uint32_t(wire.size()));
        Le32(header, it->second.check);
        pace = m_pace;
        packets.push_back(PacketBytes(5, header));
        for (size_t at = 0; at < wire.size(); at += m_chunk) {
            std::string data = PacketBytes(6, wire.substr(at, m_chunk));
            // Unpaced, the whole file goes out in one send.
            if (pace || packets.size() < 2) packets.push_back(std::move(data));
            else packets.back() += data;
        }
        // Joins the header and the data into one send. With 2500 bytes and a chunk of 1000, pacing
        // keeps four entries, the header and data of 1000, 1000 and 500; without it they end up as
        // one. An empty file is a header alone.
        if (!pace) {
            packets[0] += packets.size() > 1 ? packets[1] : std::string();
            packets.resize(1);
        }
    }
    // Paced, the lock is free between packets, so that the peer can be watched and stopped.
    for (size_t k = 0; k < packets.size(); ++k) {
        // The header and the first data packet go out without a pause; the pace applies from the
        // second data packet on.
        if (k > 1 && pace) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pace);
            while (!m_stop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> g(m_mutex);
            if (m_stop || m_dropNow) return;
        }
        if (!SendAll(client, packets[k])) return;
    }
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_sent;
    m_lastSent = fileId;
    // The connection's count moves only while a limit is set. With a limit of 2 the second file
    // raises the flag, the remaining files of the request are skipped and Serve closes the
    // connection.
    if (m_dropAfter && ++m_sentThisConnection >= m_dropAfter) m_dropNow = true;
}
