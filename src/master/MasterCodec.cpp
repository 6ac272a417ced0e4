#include "master/MasterCodec.h"

#include <chrono>
#include <mutex>
#include <random>

namespace master {

uint8_t DefaultRandomByte() {
    static std::mutex mutex;
    static std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(
        std::random_device{}() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
    std::lock_guard lock(mutex);
    return static_cast<uint8_t>(generator());
}

bool ScrambleMessage(std::string& m, const RandomByteSource& randomByte) {
    if (m.size() < 2) return false;
    // The first two bytes move to the end, their places take 01 and the
    // random byte, and from the third on each byte is chained to the
    // scrambled one before it.
    m.push_back(m[0]);
    m.push_back(m[1]);
    m[0] = '\x01';
    m[1] = static_cast<char>(randomByte());
    for (size_t i = 2; i < m.size(); ++i) m[i] = static_cast<char>(m[i - 1] ^ m[i]);
    return true;
}

bool UnscrambleMessage(std::string& s) {
    const size_t length = s.size();
    if (length < 2 || s[0] != '\x01') return false;
    // Downwards, so each s[i] is still the scrambled byte when it is used.
    for (size_t i = length - 2; i >= 1; --i) s[i + 1] = static_cast<char>(s[i + 1] ^ s[i]);
    s[1] = s[length - 1];
    s[0] = s[length - 2];
    s.resize(length - 2);
    return true;
}

std::string FrameMessage(std::string_view scrambled) {
    const auto length = static_cast<uint32_t>(scrambled.size() + kFrameHeaderBytes);
    std::string frame;
    frame.reserve(length);
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((length >> shift) & 0xff));
    frame.append(scrambled);
    return frame;
}

}  // namespace master
