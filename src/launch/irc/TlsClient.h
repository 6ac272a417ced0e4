#pragma once
// A TLS client over memory buffers: the caller moves the bytes between the
// socket and this object, so the event loop never waits on a handshake. The
// server's certificate chain and host name are verified; a failed check is
// an error, never a fallback to plain text.
#include <memory>
#include <string>
#include <string_view>

class CTlsClient {
public:
    CTlsClient();
    ~CTlsClient();
    CTlsClient(const CTlsClient&) = delete;
    CTlsClient& operator=(const CTlsClient&) = delete;

    // Starts a session for host; caFile empty: the system's trust store,
    // else only the certificates of that file.
    bool Begin(const std::string& host, const std::string& caFile, std::string& error);
    // Takes bytes received from the socket; the decrypted text is appended to
    // plain. Drives the handshake while it runs. False on a TLS failure.
    bool Receive(std::string_view cipher, std::string& plain, std::string& error);
    // Encrypts text for sending (after the handshake). False on failure.
    bool Write(std::string_view text, std::string& error);
    // The bytes to send to the socket now (handshake or records); moved out.
    std::string TakeOutput();
    bool Established() const { return established_; }

private:
    bool Step(std::string& plain, std::string& error);

    struct Session;
    std::unique_ptr<Session> session_;
    bool established_ = false;
};
