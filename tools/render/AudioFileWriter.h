// Writes interleaved floats into a new audio file through libsndfile. The
// file appears under its name only after finish(); see ReplacingFile.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ReplacingFile.h"

namespace vsr {

// The sample formats a user can ask for; none keeps the input's.
enum class SampleFormat { Pcm16, Pcm24, Pcm32, Float };

std::optional<SampleFormat> parseSampleFormat(const std::string& text);

// The libsndfile format for the target file: container from the file name's
// extension (.wav, .flac, .aif/.aiff), sample format as requested or else the
// input's when the container can hold it. Throws std::runtime_error when the
// extension or the combination is not supported.
int chooseOutputFormat(const std::string& path, int inputFormat,
                       std::optional<SampleFormat> requested);

class AudioFileWriter {
public:
    AudioFileWriter(const std::string& path, int format, int channels, int sampleRate);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const float* interleaved, int64_t frames);
    void finish();

private:
    ReplacingFile target_;
    SNDFILE* file_ = nullptr;
};

}  // namespace vsr
