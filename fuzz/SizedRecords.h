#pragma once
// Records of any size from a short input, so a target reaches the caps of
// what it feeds (a line's cut, a frame's limit, a chat's bytes) and goes
// past them without inputs of that size. A record is
//   u8 choice, u8 n, n bytes (its start),
//   u8 m, m bytes (a pattern), u16 fill (little-endian),
//   u8 k, k bytes (its end),
// and its bytes are the start, the pattern repeated over fill bytes (a
// fill below 0xF000 as it is, else (fill - 0xF000) * 512: up to 2 MiB) and
// the end, so one field of a message may be long and the fields after it
// still follow. An empty pattern adds nothing; the input's end cuts a
// record short. A target may bound the fill by the record's choice: large
// records are slow to make and to read, so they are kept to the kinds whose
// caps need them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class SizedRecords {
public:
    // At most maxTotal bytes in all, so one input stays quick.
    SizedRecords(const uint8_t* data, size_t size, size_t maxTotal = size_t(4) << 20)
        : in_(reinterpret_cast<const char*>(data), size), left_(maxTotal) {}

    // False at the input's end or once maxTotal bytes were made.
    bool Next(uint8_t& choice, std::string& bytes) {
        return Next(choice, bytes, [](uint8_t) { return SIZE_MAX; });
    }

    // The same, the fill bounded to maxFill(choice) bytes.
    template <class MaxFill>
    bool Next(uint8_t& choice, std::string& bytes, MaxFill maxFill) {
        if (in_.empty() || left_ == 0) return false;
        choice = uint8_t(in_[0]);
        in_.remove_prefix(1);
        bytes = std::string(Counted());
        const std::string_view pattern = Counted();
        size_t fill = Byte() | size_t(Byte()) << 8;
        if (fill >= 0xF000) fill = (fill - 0xF000) * 512;
        const size_t room = std::min<size_t>(maxFill(choice), left_ - std::min(left_, bytes.size()));
        fill = pattern.empty() ? 0 : std::min(fill, room);
        const size_t start = bytes.size();
        bytes.reserve(start + fill + 255);
        bytes.append(pattern.substr(0, fill));
        // Doubling what is there: a megabyte in a few copies.
        while (bytes.size() < start + fill) bytes.append(bytes, start, std::min(bytes.size() - start, start + fill - bytes.size()));
        bytes += Counted();
        left_ -= std::min(left_, bytes.size());
        return true;
    }

private:
    uint8_t Byte() {
        if (in_.empty()) return 0;
        const uint8_t b = uint8_t(in_[0]);
        in_.remove_prefix(1);
        return b;
    }
    std::string_view Counted() {
        const size_t n = std::min<size_t>(Byte(), in_.size());
        const std::string_view bytes = in_.substr(0, n);
        in_.remove_prefix(n);
        return bytes;
    }

    std::string_view in_;
    size_t left_;
};
