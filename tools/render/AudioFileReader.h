// Reads WAV, FLAC, AIFF and whatever else libsndfile understands, as
// interleaved floats at the file's own rate and channel count.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace vsr {

class AudioFileReader {
public:
    // Throws std::runtime_error for a missing or unreadable file.
    explicit AudioFileReader(const std::string& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }
    int64_t frames() const { return info_.frames; }
    int format() const { return info_.format; }

    // Reads up to `frames` interleaved frames; returns how many were read
    // (fewer only at the end of the file). Throws on a read error.
    int64_t read(float* interleaved, int64_t frames);

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};

}  // namespace vsr
