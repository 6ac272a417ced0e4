#pragma once
// A text of one machine word, for fields of many records that are mostly
// empty or short: empty is all zero bits, up to seven bytes stand in the word
// itself, and a longer text costs one allocation. It reads as a
// std::string_view; there is no terminating zero.
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

class CCompactString {
public:
    static constexpr size_t kInline = 7;

    CCompactString() = default;
    CCompactString(std::string_view text) { Set(text); }
    CCompactString(const char* text) { Set(text); }
    CCompactString(const std::string& text) { Set(text); }
    CCompactString(const CCompactString& other) { Set(other.view()); }
    CCompactString(CCompactString&& other) noexcept : word_(other.word_) { other.word_ = 0; }
    ~CCompactString() { Release(); }

    CCompactString& operator=(const CCompactString& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    CCompactString& operator=(CCompactString&& other) noexcept {
        if (this != &other) {
            Release();
            word_ = other.word_;
            other.word_ = 0;
        }
        return *this;
    }
    CCompactString& operator=(std::string_view text) { return assign(text); }
    CCompactString& operator=(const char* text) { return assign(text); }
    CCompactString& operator=(const std::string& text) { return assign(text); }

    CCompactString& assign(std::string_view text);
    CCompactString& append(std::string_view text);
    CCompactString& operator+=(std::string_view text) { return append(text); }
    CCompactString& operator+=(char c) { return append(std::string_view(&c, 1)); }
    void clear() {
        Release();
        word_ = 0;
    }

    bool empty() const { return word_ == 0; }
    size_t size() const { return view().size(); }
    size_t length() const { return size(); }
    std::string_view view() const {
        if (!IsBlock()) return {InlineBytes() + 1, size_t((word_ & 0xFF) >> 1)};
        const char* block = Block();
        uint32_t n;
        std::memcpy(&n, block, sizeof n);
        return {block + sizeof n, n};
    }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    char operator[](size_t i) const { return view()[i]; }
    auto begin() const { return view().begin(); }
    auto end() const { return view().end(); }

    friend bool operator==(const CCompactString& a, const CCompactString& b) { return a.view() == b.view(); }
    friend bool operator==(const CCompactString& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const CCompactString& a, const char* b) { return a.view() == std::string_view(b); }
    friend bool operator==(const CCompactString& a, const std::string& b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const CCompactString& a, const CCompactString& b) {
        return a.view() <=> b.view();
    }
    friend std::string operator+(std::string a, const CCompactString& b) { return a.append(b.view()); }
    friend std::string operator+(const CCompactString& a, std::string_view b) {
        std::string s(a.view());
        return s.append(b);
    }

private:
    static_assert(std::endian::native == std::endian::little && sizeof(uintptr_t) == 8,
                  "the tag bit is the lowest bit of the first byte");

    // Inline (the lowest bit clear): the first byte holds the length times
    // two, the text follows; empty is the zero word. Otherwise the word is a
    // pointer plus one to a block of a 32-bit length and the text. Releasing
    // the usual inline or empty text is then one bit test.
    bool IsBlock() const { return (word_ & 1) != 0; }
    const char* InlineBytes() const { return reinterpret_cast<const char*>(&word_); }
    const char* Block() const { return reinterpret_cast<const char*>(word_ - 1); }
    // The word for text, built before the old one is let go so that text
    // may point into it.
    static uintptr_t Make(std::string_view text);
    void Set(std::string_view text) { word_ = Make(text); }
    void Release() {
        if (IsBlock()) delete[] Block();
    }

    uintptr_t word_ = 0;
};

std::ostream& operator<<(std::ostream& out, const CCompactString& text);
