/*
 * Seals short secrets into self-describing blobs and opens them again with one key per box.
 * Protect and Unprotect take the mutex and then call LoadKeyLocked, which reads the key file on
 * first use, creates it when it is missing, and keeps the key in memory until the box is
 * destroyed. The functions ending in Locked rely on the caller holding that mutex. Blobs without
 * the mark pass through Unprotect unchanged and need no key.
 */
#include "platform/Secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace platform {

namespace {

// The length is given because the text starts with a zero byte, which would otherwise end it at
// once.
constexpr std::string_view kMark("\0QVS", 4);
constexpr unsigned char kVersion = 1;
// 4 bytes of mark, 1 of version and 24 of nonce make 29. With the 16-byte authenticator, a 6-byte
// password becomes a 51-byte blob.
constexpr size_t kHeaderSize = kMark.size() + 1 + crypto_secretbox_NONCEBYTES;
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;

// A read may deliver less than asked, so it repeats until size is reached; end of file before that
// is a failure.
bool ReadExactly(int fd, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

SecretBox::SecretBox(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

SecretBox::~SecretBox() {
    // sodium_free also wipes the key before it releases the memory.
    if (key_) sodium_free(key_);
}

bool SecretBox::IsProtected(std::string_view blob) { return blob.substr(0, kMark.size()) == kMark; }

// A new key appears whole or not at all: it is written to a temporary file
// and linked into place, which fails when another process was first.
bool SecretBox::CreateKeyFileLocked() {
    if (!MakeDirs(keyFile_.parent_path(), nullptr)) return false;
    std::string temp = TempFilePattern(keyFile_.string());
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Locked, so that the start's clearing of stale temporary files leaves it.
    flock(fd, LOCK_EX);
    unsigned char fresh[kKeySize];
    crypto_secretbox_keygen(fresh);
    bool ok = fchmod(fd, 0600) == 0 &&
              WriteAllToFd(fd, std::string_view(reinterpret_cast<const char*>(fresh), sizeof fresh)) == 0 &&
              fsync(fd) == 0;
    sodium_memzero(fresh, sizeof fresh);
    ok = close(fd) == 0 && ok;
    // EEXIST counts as success: LoadKeyLocked then opens the key of the process that was first,
    // and both use the same one.
    ok = ok && (link(temp.c_str(), keyFile_.c_str()) == 0 || errno == EEXIST);
    unlink(temp.c_str());
    return ok;
}

bool SecretBox::LoadKeyLocked() {
    if (key_) return true;
    // Must come before key generation and the other libsodium calls; repeated calls do no harm.
    if (sodium_init() < 0) return false;
    int fd = open(keyFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (!CreateKeyFileLocked()) return false;
        fd = open(keyFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return false;
    struct stat st {};
    // Only a key that is the user's own and that nobody else can read.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              st.st_size == static_cast<off_t>(kKeySize);
    // Mode 0644 leaves 044 here, so the file is narrowed to 0600; if that fails, the key is not
    // used.
    if (ok && (st.st_mode & 077)) ok = fchmod(fd, 0600) == 0;
    if (ok) {
        key_ = static_cast<unsigned char*>(sodium_malloc(kKeySize));
        ok = key_ && ReadExactly(fd, key_, kKeySize);
        // A non-null key_ means a complete key, so a partial one is dropped and the next call
        // tries again.
        if (!ok && key_) {
            sodium_free(key_);
            key_ = nullptr;
        }
    }
    close(fd);
    return ok;
}

bool SecretBox::Protect(std::string_view clear, std::string& blob) {
    blob.clear();
    std::lock_guard guard(mutex_);
    if (!LoadKeyLocked()) return false;
    blob.resize(kHeaderSize + crypto_secretbox_MACBYTES + clear.size());
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    std::copy(kMark.begin(), kMark.end(), out);
    out[kMark.size()] = kVersion;
    unsigned char* nonce = out + kMark.size() + 1;
    // A fresh nonce for each blob: secretbox must not see the same nonce twice under one key.
    // Equal passwords therefore give different blobs.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + kHeaderSize, reinterpret_cast<const unsigned char*>(clear.data()), clear.size(),
                          nonce, key_);
    return true;
}

SecretBox::Opened SecretBox::Unprotect(std::string_view blob, std::string& clear) {
    clear.clear();
    if (!IsProtected(blob)) {
        clear.assign(blob);
        return Opened::Legacy;
    }
    // The length is tested first, which makes the version byte readable. The shortest valid blob
    // has 45 bytes and opens to an empty text.
    if (blob.size() < kHeaderSize + crypto_secretbox_MACBYTES ||
        static_cast<unsigned char>(blob[kMark.size()]) != kVersion)
        return Opened::Failed;
    std::lock_guard guard(mutex_);
    if (!LoadKeyLocked()) return Opened::Failed;
    const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
    size_t sealedSize = blob.size() - kHeaderSize;
    clear.resize(sealedSize - crypto_secretbox_MACBYTES);
    // Fails when the authenticator does not match, be it through another key or a changed byte.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), in + kHeaderSize, sealedSize,
                                   in + kMark.size() + 1, key_) != 0) {
        clear.clear();
        return Opened::Failed;
    }
    return Opened::Protected;
}

std::filesystem::path DefaultSecretKeyFile() { return UserConfigDir() / "secret.key"; }

namespace {
Replaceable<SecretBox> g_secretBox;
}  // namespace

SecretBox& CurrentSecretBox() {
    if (SecretBox* installed = g_secretBox.Installed()) return *installed;
    static SecretBox defaultBox(DefaultSecretKeyFile());
    return defaultBox;
}

ScopedSecretBox::ScopedSecretBox(SecretBox& box) : Scope(g_secretBox, box) {}

}  // namespace platform
