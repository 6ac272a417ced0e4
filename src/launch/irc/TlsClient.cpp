/*
 * Runs the client side of TLS without touching a socket, using two memory buffers. Begin sets up
 * verification and starts the handshake; Receive takes bytes from the network and returns
 * decrypted text. Since handshake steps and Write leave their encrypted bytes in the out buffer,
 * the caller must send what TakeOutput returns after each of these calls. Write works only once
 * the handshake is complete.
 */
#include "launch/irc/TlsClient.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

std::string LastSslError(std::string_view what) {
    std::string text(what);
    if (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    // Errors left in the OpenSSL queue could mislead a later SSL_get_error on this thread.
    ERR_clear_error();
    return text;
}

}  // namespace

struct CTlsClient::Session {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* in = nullptr;   // socket -> TLS; owned by ssl
    BIO* out = nullptr;  // TLS -> socket; owned by ssl
    ~Session() {
        if (ssl) SSL_free(ssl);
        if (context) SSL_CTX_free(context);
    }
};

CTlsClient::CTlsClient() = default;
// Defined here, where Session is a complete type, as deleting it requires.
CTlsClient::~CTlsClient() = default;

// A failure before the session is stored frees the new one through its destructor and leaves
// session_ as it was, though established_ is already false.
bool CTlsClient::Begin(const std::string& host, const std::string& caFile, std::string& error) {
    established_ = false;
    auto session = std::make_unique<Session>();
    ERR_clear_error();
    session->context = SSL_CTX_new(TLS_client_method());
    if (!session->context) {
        error = LastSslError("TLS unavailable");
        return false;
    }
    SSL_CTX_set_min_proto_version(session->context, TLS1_2_VERSION);
    // On a client this makes the handshake fail when the certificate does not verify.
    SSL_CTX_set_verify(session->context, SSL_VERIFY_PEER, nullptr);
    // A given caFile is used in place of the system's store, not in addition to it.
    const bool trusted = caFile.empty() ? SSL_CTX_set_default_verify_paths(session->context) == 1
                                        : SSL_CTX_load_verify_locations(session->context, caFile.c_str(), nullptr) == 1;
    if (!trusted) {
        error = LastSslError(caFile.empty() ? "cannot load the system's certificates" : "cannot load " + caFile);
        return false;
    }
    session->ssl = SSL_new(session->context);
    session->in = BIO_new(BIO_s_mem());
    session->out = BIO_new(BIO_s_mem());
    if (!session->ssl || !session->in || !session->out) {
        // Until SSL_set_bio hands them over, ssl does not own the buffers, so Session's destructor
        // would not free them.
        if (session->in) BIO_free(session->in);
        if (session->out) BIO_free(session->out);
        error = LastSslError("TLS unavailable");
        return false;
    }
    SSL_set_bio(session->ssl, session->in, session->out);
    SSL_set_connect_state(session->ssl);
    // The name or address the certificate must carry; a name is also sent
    // to the server (an address may not be).
    in_addr literal{};
    const bool isAddress = inet_pton(AF_INET, host.c_str(), &literal) == 1;
    const bool named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl), host.c_str()) == 1
                                 : SSL_set1_host(session->ssl, host.c_str()) == 1 &&
                                       SSL_set_tlsext_host_name(session->ssl, host.c_str()) == 1;
    if (!named) {
        error = LastSslError("bad host name for TLS");
        return false;
    }
    session_ = std::move(session);
    std::string none;
    // With no input yet, this writes the client's first handshake message to the out buffer and
    // returns true, waiting for the server.
    return Step(none, error);
}

bool CTlsClient::Step(std::string& plain, std::string& error) {
    SSL* ssl = session_->ssl;
    if (!established_) {
        const int result = SSL_do_handshake(ssl);
        if (result != 1) {
            const int why = SSL_get_error(ssl, result);
            // Wanting more data is the normal pause between network reads, so true means "carry
            // on", not "established".
            if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return true;
            const long verify = SSL_get_verify_result(ssl);
            error = verify != X509_V_OK ? std::string("certificate not accepted: ") +
                                              X509_verify_cert_error_string(verify)
                                        : LastSslError("TLS handshake failed");
            return false;
        }
        // Goes on to read at once, since the bytes that finished the handshake may also carry
        // application data.
        established_ = true;
    }
    char buffer[4096];
    // Reads until the in buffer has no complete record left. Text decrypted before a close or an
    // error stays in plain even though the result is false.
    for (;;) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0) {
            plain.append(buffer, static_cast<size_t>(n));
            continue;
        }
        const int why = SSL_get_error(ssl, n);
        if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return true;
        if (why == SSL_ERROR_ZERO_RETURN) {
            error = "the server closed the TLS session";
            return false;
        }
        error = LastSslError("TLS read failed");
        return false;
    }
}

bool CTlsClient::Receive(std::string_view cipher, std::string& plain, std::string& error) {
    if (!session_) {
        error = "no TLS session";
        return false;
    }
    if (!cipher.empty() && BIO_write(session_->in, cipher.data(), static_cast<int>(cipher.size())) <= 0) {
        error = LastSslError("TLS buffer failed");
        return false;
    }
    return Step(plain, error);
}

bool CTlsClient::Write(std::string_view text, std::string& error) {
    if (!session_ || !established_) {
        error = "TLS session not established";
        return false;
    }
    if (text.empty()) return true;
    const int n = SSL_write(session_->ssl, text.data(), static_cast<int>(text.size()));
    // The out buffer grows in memory, so a successful write takes the whole text at once; a
    // shorter count is treated as failure.
    if (n != static_cast<int>(text.size())) {
        error = LastSslError("TLS write failed");
        return false;
    }
    return true;
}

// Reading removes the bytes from the buffer, so the caller must keep whatever the socket does not
// accept.
std::string CTlsClient::TakeOutput() {
    std::string bytes;
    if (!session_) return bytes;
    char buffer[4096];
    int n;
    while ((n = BIO_read(session_->out, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}
