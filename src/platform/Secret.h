#pragma once
#include "platform/Replaceable.h"
// Protection of secrets the program must give back in clear text (account,
// proxy, RCON and server passwords): sealed with a random key of the user's
// own, kept in a file only the user can read, so that what is stored in
// settings or list files gives nothing away by itself.
//
// A protected blob is the mark "\0QVS", a version byte, a random nonce and the
// authenticated ciphertext (libsodium's secretbox). A blob without the mark
// is taken as clear text stored by an earlier version: a clear password never
// starts with a zero byte, so the two cannot be confused.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class SecretBox {
public:
    // The key file is created (mode 0600) on the first use that needs it.
    explicit SecretBox(std::filesystem::path keyFile);
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    const std::filesystem::path& KeyFile() const { return keyFile_; }

    // Seals clear into blob. False, blob empty, when the key cannot be read
    // or created.
    bool Protect(std::string_view clear, std::string& blob);

    enum class Opened {
        Protected,  // clear holds the sealed bytes
        Legacy,     // blob carries no mark: clear holds it as it is
        Failed,     // marked, but sealed with another key or damaged: clear is empty
    };
    Opened Unprotect(std::string_view blob, std::string& clear);

    // Whether blob carries the mark of a protected value.
    static bool IsProtected(std::string_view blob);

private:
    bool LoadKeyLocked();
    bool CreateKeyFileLocked();

    const std::filesystem::path keyFile_;
    std::mutex mutex_;
    unsigned char* key_ = nullptr;  // guarded memory, never swapped out
};

// UserConfigDir()/"secret.key".
std::filesystem::path DefaultSecretKeyFile();

// The program's secret box: the default key file unless a test installed
// another.
SecretBox& CurrentSecretBox();

class ScopedSecretBox : public platform::Replaceable<SecretBox>::Scope {
public:
    explicit ScopedSecretBox(SecretBox& box);
};

}  // namespace platform
