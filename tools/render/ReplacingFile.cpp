/*
 * Writes through a temporary file that mkstemp creates beside the target. The constructor opens
 * it, callers write through the descriptor or through stream(), and commit() closes and renames
 * it. The destructor discards whatever was not committed, including after a commit() that threw.
 */
#include "ReplacingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vsr {

namespace {

std::runtime_error fileError(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// New files get the usual permissions (mkstemp would make them private).
constexpr mode_t kFileMode = 0666;

}  // namespace

ReplacingFile::ReplacingFile(std::string target) : target_(std::move(target)) {
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) throw std::runtime_error("not a file name: " + target_);
    struct stat st {};
    if (stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot write " + target_ + ": it is a folder");
    // For "out/a.wav" the pattern is "out/.a.wav.XXXXXX". Staying in the target's folder keeps the
    // rename within one file system.
    std::string pattern = folder + "." + base + ".XXXXXX";
    // mkstemp writes the chosen name into its argument, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) throw fileError("cannot create", target_);
    temporary_ = name.data();
    // The mask can only be read by setting it, hence the second call to put it back. A mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, kFileMode & ~mask);
}

ReplacingFile::~ReplacingFile() {
    if (!committed_) discard();
}

std::FILE* ReplacingFile::stream() {
    if (stream_ == nullptr) {
        // From here the stream owns the descriptor: fclose closes both, so commit() and discard()
        // close one or the other.
        stream_ = fdopen(fd_, "w");
        if (stream_ == nullptr) throw fileError("cannot write", target_);
    }
    return stream_;
}

void ReplacingFile::commit() {
    bool ok = true;
    if (stream_ != nullptr) {
        ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        // fclose comes first in the expression so that it runs even after a failed flush.
        ok = std::fclose(stream_) == 0 && ok;
        stream_ = nullptr;
    } else if (fd_ >= 0) {
        ok = close(fd_) == 0;
    }
    fd_ = -1;
    if (!ok) throw fileError("cannot write", target_);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw fileError("cannot rename the finished file to", target_);
    committed_ = true;
}

void ReplacingFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    } else if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
}

}  // namespace vsr
