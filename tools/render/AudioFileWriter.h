// Writes interleaved floats into a new audio file through libsndfile. The
// file appears under its name only after finish(); see ReplacingFile.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dither.h"
#include "ReplacingFile.h"

namespace vsr {

// The sample formats a user can ask for; none keeps the input's.
enum class SampleFormat { Pcm16, Pcm24, Pcm32, Float };

std::optional<SampleFormat> parseSampleFormat(const std::string& text);

// The containers the tool writes, named by their usual extension.
enum class Container { Wav, Flac, Aiff };

// "wav", "flac", "aif" or "aiff", in any case.
std::optional<Container> parseContainer(const std::string& text);
// From the file name's extension.
std::optional<Container> containerOf(const std::string& path);
const char* extensionOf(Container c);

// Auto dithers 16-bit (and 8-bit) output only.
enum class DitherMode { Auto, None, Tpdf };

// The libsndfile format for the target file: container from the file name's
// extension, sample format as requested or else the input's when it is plain
// PCM or float that the container can hold, and 24-bit otherwise (for
// compressed inputs such as Ogg or mp3). Throws std::runtime_error when the
// path is a folder, or the extension or the combination is not supported.
int chooseOutputFormat(const std::string& path, int inputFormat,
                       std::optional<SampleFormat> requested);

class AudioFileWriter {
public:
    AudioFileWriter(const std::string& path, int format, int channels, int sampleRate,
                    DitherMode dither = DitherMode::Auto);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    bool dithered() const { return dither_ != nullptr; }

    void write(const float* interleaved, int64_t frames);
    void finish();

private:
    ReplacingFile target_;
    SNDFILE* file_ = nullptr;
    int channels_;
    std::unique_ptr<Dither> dither_;
    std::vector<float> scratch_;
};

}  // namespace vsr
