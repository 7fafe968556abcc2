// AuthPeer: a loopback account server for the connection tests, written on its own from the
// protocol descriptions (it links no client networking code; it uses the base library's
// cipher and big-number primitives, which have their own known-answer tests).
//
// It speaks the server's side: it takes the 16-byte preamble, answers the client's key
// value (type-0 record) with the type-1 record that keys the ciphers, or refuses with a
// type-2 record, then enciphers what it sends and deciphers what it receives with one RC4
// keystream per direction keyed alike. A test gives it a script of steps, which it runs on
// a thread of its own; every wait is bounded.
#pragma once

#include "tests/peers/LoopbackPeer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The server's key agreement and ciphers, usable without a socket.
class AuthPeerKeys {
public:
    AuthPeerKeys();
    // The server's stored values as a client must hold them: u32 version 1, u32 g, 64-byte
    // p and 64-byte Y = g^y mod p, least significant byte first (136 bytes).
    static std::string ServerKeyBlob();
    // Takes the client's type-0 record whole; false when it is malformed or its value is
    // outside 2 .. p - 2.
    bool TakeClientRecord(const std::string& record);
    // The type-1 record {1, 22, traffic key XOR shared key}; keys both ciphers with the
    // traffic key. An all-zero traffic key is replaced by a fixed test pattern.
    std::string KeyRecord(const uint8_t traffic[20] = nullptr);
    // A type-2 refusal record with the status.
    static std::string RefusalRecord(uint32_t status);
    std::string Encipher(const std::string& plain);
    std::string Decipher(const std::string& wire);
    const uint8_t* SharedKey() const { return m_shared; }

private:
    struct Rc4 {
        uint32_t i, j;
        uint8_t s[256];
    };
    static void Key(Rc4* rc4, const uint8_t traffic[20]);
    static void Apply(Rc4* rc4, std::string& bytes);
    uint8_t m_shared[20] = {};
    Rc4 m_send{};
    Rc4 m_receive{};
};

// Builds server messages: u16 code, then little-endian fields.
class AuthPeerMessage {
public:
    explicit AuthPeerMessage(uint16_t code);
    AuthPeerMessage& U8(uint8_t v);
    AuthPeerMessage& U16(uint16_t v);
    AuthPeerMessage& U32(uint32_t v);
    // u16 length, then the UTF-16 units (no terminator).
    AuthPeerMessage& Text(const std::u16string& text);
    AuthPeerMessage& Raw(const std::string& bytes);
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

struct AuthPeerStep {
    enum Kind {
        Accept,          // accept one client (within `value` ms when not 0)
        AcceptAndClose,  // accept one client and close it at once (a refused connection)
        Preamble,        // read the preamble: `value` bytes, 16 when 0
        ClientValue,     // read the type-0 record
        Key,             // send the type-1 record (keys the ciphers)
        KeyAndSend,      // the type-1 record and enciphered bytes in one send
        Refuse,          // send a type-2 record with `value` as the status
        Send,            // send `bytes` enciphered
        SendRaw,         // send `bytes` as they are
        Delay,           // wait `value` ms
        Expect,          // read `value` bytes and decipher them into the received text
        Close,           // close the client connection
        Drain,           // read and drop what the client sends until it closes, the peer is
                         // told to stop (StopDrain) or `value` ms have passed (0: no limit)
        Serve,           // hand the keyed connection to `serve` (ReceivePlain, SendPlain) until
                         // it returns: true finishes the step, false fails it
    };
    Kind kind;
    std::string bytes;
    uint32_t value = 0;
    std::function<bool(class AuthPeer&, uint32_t timeoutMs)> serve = nullptr;
};

class AuthPeer {
public:
    AuthPeer();
    ~AuthPeer();
    AuthPeer(const AuthPeer&) = delete;
    AuthPeer& operator=(const AuthPeer&) = delete;

    bool Listen();
    // Listens on 127.0.0.<lastOctet> at the port (0: a free one).
    bool ListenOn(uint8_t lastOctet, uint16_t port) { return m_socket.Listen(lastOctet, port); }
    uint16_t Port() const { return m_socket.Port(); }
    // Runs the steps on the peer's thread; each read waits at most `timeoutMs`.
    void Run(std::vector<AuthPeerStep> steps, uint32_t timeoutMs = 10000);
    // Waits for the script's end (bounded); true when every step succeeded.
    bool Wait(uint32_t timeoutMs = 20000);

    // What the peer saw (read after Wait).
    std::string Preamble() const;
    std::string ClientRecord() const;
    std::string Received() const; // deciphered bytes of every Expect step
    std::string Error() const;
    // Forgets the error of an earlier script (a peer that runs one script per connection).
    void ResetError();
    uint32_t Accepted() const { return m_accepted.load(); }
    // True once the script has ended (Wait then returns at once).
    bool Finished() const { return m_finished.load(); }
    // Ends a Drain step in progress (and every later one) as finished.
    void StopDrain() { m_drainStop = true; }
    // Lets later Drain and Serve steps run again after StopDrain.
    void ResumeDrain() { m_drainStop = false; }
    // Number of steps finished so far.
    uint32_t StepsDone() const { return m_done.load(); }
    bool Stopping() const { return m_drainStop.load(); }

    // For a Serve step, on the peer's thread: deciphered bytes that came within the time-out
    // (1 appended, 0 nothing yet, -1 the client closed), and enciphered sends.
    int ReceivePlain(std::string& out, uint32_t timeoutMs);
    bool SendPlain(const std::string& plain, uint32_t timeoutMs);
    // Closes the client connection (a Serve step that meets what it cannot read).
    void CloseClient() { m_socket.CloseClient(); }

    AuthPeerKeys& Keys() { return m_keys; }

private:
    void Script(std::vector<AuthPeerStep> steps, uint32_t timeoutMs);
    bool Step(const AuthPeerStep& s, uint32_t timeoutMs);
    void Fail(const std::string& why);

    LoopbackPeer m_socket;
    AuthPeerKeys m_keys;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::string m_preamble, m_clientRecord, m_received, m_error;
    std::atomic<uint32_t> m_accepted{0};
    std::atomic<uint32_t> m_done{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_drainStop{false};
    bool m_ok = false;
};
