// FilePeer: a loopback file server for the file client's tests, written from the file-server
// protocol on its own (it shares no code with the client). It listens on 127.0.0.N (one
// address per instance, so that several run at once as different servers), answers the
// client's opening with its server info, and serves the files it holds: for each requested
// {file id, base id} a kind-5 header and kind-6 data packets. Knobs make it slow to answer,
// hold its info back, drop the connection, send a file damaged, or send raw bytes.
//
// Wire format (little-endian): the client opens with u8 1, u32 0, then packets
// {u8 sequence, u8 kind, u16 size with the header, body} in both directions.
//
// The peer runs one thread that serves one connection at a time; every wait is bounded.
// Its public calls may come from any thread (one lock).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FilePeer {
public:
    // What the client sent, packet by packet (the opening's hello included).
    struct Packet {
        uint8_t sequence;
        uint8_t kind;
        std::string body;
    };

    explicit FilePeer(uint8_t lastOctet);
    ~FilePeer();
    FilePeer(const FilePeer&) = delete;
    FilePeer& operator=(const FilePeer&) = delete;

    // Listens on 127.0.0.<lastOctet> at the port (0: a free one) and starts serving. A stopped
    // peer started again at its Port() is a server back at its address.
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return m_port; }
    // "127.0.0.N:port", the name the client looks up.
    std::wstring Name() const;

    // CRC-32 of the content continued over the file id (4 bytes, little-endian): the check
    // value of a file.
    static uint32_t Check(const std::string& content, uint32_t fileId);

    // Serves the file as given: the bytes on the wire, the size they expand to, the check.
    // baseId 0: asked without base; another base: the delta for that base.
    void AddFile(uint32_t fileId, uint32_t baseId, const std::string& wire, uint32_t size, uint32_t check);
    // The file is no longer held: a request for it gets no answer.
    void Forget(uint32_t fileId);
    // Serves the content stored (wire bytes = content), with its true check value.
    void AddStored(uint32_t fileId, const std::string& content);
    // The server info: dependency-table file id and program file id.
    void SetInfo(uint32_t tableFileId, uint32_t exeFileId);

    // Knobs.
    void SetHoldInfo(bool hold);          // the info waits until released
    void SetDataChunk(uint32_t bytes);    // data bytes per kind-6 packet (1 .. 32768)
    void SetPace(uint32_t ms);            // a pause between data packets (0 .. 1000 ms; 0: none)
    void SetCorrupt(uint32_t fileId, uint32_t times); // the next n sends of the file are damaged
    void SetDropAfterFiles(uint32_t n);   // closes the connection after n files (0: never)
    void SetRefuse(bool refuse);          // closes every new connection at once
    void SetSilent(bool silent);          // sends nothing at all (not even the info)
    // Sends raw bytes on the current connection (false without one).
    bool SendRaw(const std::string& bytes);
    // Closes the current connection.
    void Drop();

    // Observation.
    uint32_t Connections() const;            // connections accepted
    uint32_t Closes() const;                 // connections that ended
    bool Connected() const;
    std::string Opening() const;             // the first 21 bytes of the last connection
    std::vector<Packet> Received() const;    // every packet after the opening
    std::vector<uint32_t> Requested() const; // file ids asked for, in order
    uint32_t FilesSent() const;
    // Waits (bounded) until the condition holds; false on time-out.
    bool WaitFor(const std::function<bool()>& cond, uint32_t timeoutMs = 10000) const;

private:
    void Run();
    void Serve(uintptr_t client);
    bool SendAll(uintptr_t client, const std::string& bytes);
    std::string PacketBytes(uint8_t kind, const std::string& body) const;
    void HandlePacket(uintptr_t client, const Packet& p);
    void SendFile(uintptr_t client, uint32_t fileId, uint32_t baseId);

    struct File {
        std::string wire;
        uint32_t size;
        uint32_t check;
    };

    uint8_t m_octet;
    uint16_t m_port = 0;
    uintptr_t m_listener;
    std::atomic<uintptr_t> m_client;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::pair<uint32_t, uint32_t>, File> m_files;
    uint32_t m_tableId = 0;
    uint32_t m_exeId = 0;
    bool m_holdInfo = false;
    bool m_infoSent = false;
    uint32_t m_chunk = 1460 - 4;
    uint32_t m_pace = 0;
    std::map<uint32_t, uint32_t> m_corrupt;
    uint32_t m_dropAfter = 0;
    bool m_refuse = false;
    bool m_silent = false;
    uint32_t m_connections = 0;
    uint32_t m_closes = 0;
    std::string m_opening;
    std::vector<Packet> m_received;
    std::vector<uint32_t> m_requested;
    uint32_t m_sent = 0;
    uint32_t m_sentThisConnection = 0;
    uint32_t m_lastSent = 0;
    bool m_dropNow = false;
};
