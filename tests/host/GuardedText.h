// A host text buffer that starts out filled with a marker byte, so a test can
// see exactly how many bytes the plug-in wrote: a text of at most N
// characters and one zero byte, never a byte more.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace vsbtest {

class GuardedText {
public:
    static constexpr size_t kSize = 256;
    static constexpr unsigned char kMarker = 0xA5;

    GuardedText() { std::memset(bytes_, kMarker, kSize); }

    char* data() { return reinterpret_cast<char*>(bytes_); }

    // The text up to its zero byte; the whole buffer when there is none.
    std::string text() const {
        const auto* p = reinterpret_cast<const char*>(bytes_);
        return std::string(p, strnlen(p, kSize));
    }

    // Number of leading bytes the plug-in touched: one past the last byte
    // that no longer holds the marker. An honest write gives text().size() + 1.
    size_t extent() const {
        size_t n = kSize;
        while (n > 0 && bytes_[n - 1] == kMarker) --n;
        return n;
    }

    bool untouched() const { return extent() == 0; }

private:
    unsigned char bytes_[kSize];
};

}  // namespace vsbtest
