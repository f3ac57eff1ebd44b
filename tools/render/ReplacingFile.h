// An output file that appears under its name only when it is complete: it is
// written to a temporary file in the same folder and renamed over the target
// by commit(). Without commit the temporary file is removed again, so an
// interrupted or failed run never leaves a partial file behind.
#pragma once

#include <cstdio>
#include <string>

namespace vsr {

class ReplacingFile {
public:
    // Throws std::runtime_error when the folder cannot take a new file.
    explicit ReplacingFile(std::string target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    const std::string& target() const { return target_; }
    int descriptor() const { return fd_; }
    // A stdio stream on the temporary file, for text output.
    std::FILE* stream();
    // Flushes and closes the temporary file, then renames it to the target.
    void commit();

private:
    void discard();

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

}  // namespace vsr
