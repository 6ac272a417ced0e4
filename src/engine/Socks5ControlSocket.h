#pragma once
// The TCP control connection to a SOCKS5 proxy: negotiates a UDP association
// without blocking the loop (host-name lookup on a worker, non-blocking
// connect, replies read as they come, one time-out over the whole set-up),
// then only watches for the proxy closing it, which ends the association.
// Belongs to the loop thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Socks5.h"
#include "foundation/net/Endpoint.h"
#include "platform/EventLoop.h"

class HostNameLookup;

class CSocks5ControlSocket {
public:
    // ok: associated. Otherwise GetErrorText says why and the connection is
    // closed again.
    using Done = std::function<void(bool ok)>;
    static constexpr int kDefaultTimeoutMs = 10000;

    explicit CSocks5ControlSocket(platform::EventLoop& loop);
    // Closes as Close does.
    ~CSocks5ControlSocket();
    CSocks5ControlSocket(const CSocks5ControlSocket&) = delete;
    CSocks5ControlSocket& operator=(const CSocks5ControlSocket&) = delete;

    // Starts negotiating with proxy ("host[:port]", port 1080 when absent).
    // The outcome reaches done on the loop thread, never before this call
    // returns. False, with the reason in GetErrorText and done never called,
    // when no negotiation could start: one runs or is established already,
    // the address or the credentials are unusable, or no socket was made.
    bool Connect(std::string_view proxy, bool useAuth, std::string_view user, std::string_view password,
                 Done done);
    // Ends a negotiation (done is not called) or an association.
    void Close();

    bool IsAssociated() const { return associated_; }
    bool IsNegotiating() const { return negotiating_; }
    const std::string& GetErrorText() const { return errorText_; }
    // Where relayed datagrams go; the proxy's own address when it named
    // 0.0.0.0. Unset (kIpNone, 0) until associated.
    const CEndpoint& GetRelay() const { return relay_; }
    const CEndpoint& GetProxy() const { return proxy_; }

    // How long the whole set-up may take, lookup and connect included.
    void SetTimeoutMs(int ms) { timeoutMs_ = ms; }

private:
    bool StartConnect(std::string& error);
    void OnReady(unsigned ready);
    void OnConnected();
    void OnReadable();
    void OnTimeout();
    void SendOutput();
    void Succeed();
    void Fail(std::string text);
    void Release();

    platform::EventLoop& loop_;
    std::unique_ptr<HostNameLookup> lookup_;
    CSocks5Handshake handshake_;
    Done done_;
    std::string errorText_;
    CEndpoint proxy_;
    CEndpoint relay_;
    int fd_ = -1;
    platform::EventLoop::Id watch_ = 0;
    platform::EventLoop::Id timer_ = 0;
    int timeoutMs_ = kDefaultTimeoutMs;
    bool negotiating_ = false;
    bool connected_ = false;
    bool associated_ = false;
};
