/*
 * Opens an audio file through libsndfile and hands out its samples as floats. The constructor
 * either leaves an open handle or throws, so read and the destructor use the handle without a
 * check.
 */
#include "AudioFileReader.h"

#include <sys/stat.h>

#include <stdexcept>

namespace vsr {

AudioFileReader::AudioFileReader(const std::string& path) : path_(path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("input file not found: " + path);
    if (S_ISDIR(st.st_mode)) throw std::runtime_error("input is a folder, not a file: " + path);
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (file_ == nullptr)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    // A destructor does not run when its constructor throws, so the handle has to be closed here.
    if (info_.samplerate <= 0 || info_.channels <= 0) {
        sf_close(file_);
        throw std::runtime_error("cannot read " + path + ": no audio in the file");
    }
}

AudioFileReader::~AudioFileReader() { sf_close(file_); }

int64_t AudioFileReader::read(float* interleaved, int64_t frames) {
    const sf_count_t n = sf_readf_float(file_, interleaved, frames);
    // A short count alone is the normal end of the file.
    if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        throw std::runtime_error("error while reading " + path_ + ": " + sf_strerror(file_));
    return n;
}

}  // namespace vsr
