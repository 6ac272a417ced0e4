#pragma once
// A minimal blocking socket: TCP, UDP or raw IPv4, with waiting for
// readiness, send, receive and connect. The master-server connection uses it;
// the program's own UDP traffic has its own socket. Failures come back as
// results (errno tells why); nothing throws and no signal is raised.
#include <netinet/in.h>

#include <cstddef>

class CPlainSocket {
public:
    enum Kind { Stream = 0, Datagram = 1, Raw = 2 };
    // The port value of Create that leaves the socket unbound.
    static constexpr unsigned kNoBind = 0xFFFF;

    CPlainSocket() = default;
    // Closes an open socket as Close does.
    virtual ~CPlainSocket();
    CPlainSocket(const CPlainSocket&) = delete;
    CPlainSocket& operator=(const CPlainSocket&) = delete;

    // Opens a socket of kind (Raw is IP protocol 255 and needs the privilege
    // for raw sockets). Unless port is kNoBind it is bound to bindAddress (a
    // dotted IPv4 text; any local address when null) and port (0: the system
    // chooses). False when a socket is already open, the kind is unknown, or
    // creating or binding fails (the socket is then closed again).
    bool Create(int kind, unsigned port = 0, const char* bindAddress = nullptr);
    // Connects, blocking; with timeoutMs >= 0 gives up after that long
    // (errno ETIMEDOUT). False when closed or the connection was not made.
    bool Connect(const sockaddr_in& address, int timeoutMs = -1);
    // Sends all of data; the bytes sent, 0 on error or when closed. A peer
    // that has gone gives an error (EPIPE), never a signal.
    size_t Send(const void* data, size_t length);
    // Receives at most size bytes; size becomes the count received, 0 when
    // the peer closed the connection. False on error or when closed.
    bool Receive(void* buffer, size_t& size);
    // Waits up to timeoutMs (negative: without limit) until the socket is
    // ready to read, to write, or has urgent data, as the flags choose; an
    // error or hang-up counts as ready. 1 ready, 0 timed out, -1 on error or
    // when closed.
    int Select(int timeoutMs, bool read, bool write, bool except);
    // Shuts both directions down and closes; the close result, -1 when the
    // socket was not open.
    int Close();

    int GetHandle() const { return socket_; }
    bool IsOpen() const { return socket_ != -1; }

private:
    int socket_ = -1;
};

// Suspends the calling thread.
void SleepMs(unsigned ms);
