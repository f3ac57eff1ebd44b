/*
 * Picks a libsndfile format for an output path and writes float samples in it. chooseOutputFormat
 * combines the path, the input's format and the user's request into the format number that the
 * writer's constructor takes. The writer then works on the descriptor of its ReplacingFile: write
 * dithers a copy of the samples where needed, and finish closes the sound file before it commits
 * the target. finish must be the last call, since write needs the open handle.
 */
#include "AudioFileWriter.h"

#include <sys/stat.h>

#include <stdexcept>

#include "TextUtil.h"

namespace vsr {

namespace {

// A dot before the last slash belongs to a folder name, so "a.b/song" has no extension, while
// "a/Song.WAV" gives "wav".
std::string fileExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

int subtypeOf(SampleFormat f) {
    switch (f) {
        case SampleFormat::Pcm16: return SF_FORMAT_PCM_16;
        case SampleFormat::Pcm24: return SF_FORMAT_PCM_24;
        case SampleFormat::Pcm32: return SF_FORMAT_PCM_32;
        case SampleFormat::Float: return SF_FORMAT_FLOAT;
    }
    return SF_FORMAT_PCM_24;
}

// libsndfile writes integers scaled by 2^(bits-1) when it clips, as set below.
std::optional<float> integerStep(int format) {
    // The result is one step on the -1 to 1 float scale. No value means the samples are not plain
    // integers, and the constructor then leaves dither off.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 1.0f / 128.0f;
        case SF_FORMAT_PCM_16: return 1.0f / 32768.0f;
        case SF_FORMAT_PCM_24: return 1.0f / 8388608.0f;
        case SF_FORMAT_PCM_32: return 1.0f / 2147483648.0f;
        default: return std::nullopt;
    }
}

bool plainSamples(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return integerStep(format).has_value() || sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// sf_format_check judges a whole SF_INFO, so a stereo 48 kHz one is filled in here. The answer
// does not cover the real channel count and rate.
bool acceptable(int format) {
    SF_INFO probe{};
    probe.format = format;
    probe.channels = 2;
    probe.samplerate = 48000;
    return sf_format_check(&probe) != 0;
}

}  // namespace

std::optional<SampleFormat> parseSampleFormat(const std::string& text) {
    if (text == "16") return SampleFormat::Pcm16;
    if (text == "24") return SampleFormat::Pcm24;
    if (text == "32") return SampleFormat::Pcm32;
    if (text == "float") return SampleFormat::Float;
    return std::nullopt;
}

std::optional<Container> parseContainer(const std::string& text) {
    std::string t = text;
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (t == "wav") return Container::Wav;
    if (t == "flac") return Container::Flac;
    if (t == "aif" || t == "aiff") return Container::Aiff;
    return std::nullopt;
}

std::optional<Container> containerOf(const std::string& path) { return parseContainer(fileExtension(path)); }

const char* extensionOf(Container c) {
    switch (c) {
        case Container::Wav: return "wav";
        case Container::Flac: return "flac";
        case Container::Aiff: return "aiff";
    }
    return "wav";
}

int chooseOutputFormat(const std::string& path, int inputFormat,
                       std::optional<SampleFormat> requested) {
    struct stat st {};
    // A failing stat is no error here, as the output need not exist yet.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot write " + path + ": it is a folder");
    const auto kind = containerOf(path);
    if (!kind)
        throw std::runtime_error("cannot write " + path +
                                 ": unknown output format (use .wav, .flac, .aif or .aiff)");
    const int container = *kind == Container::Wav    ? SF_FORMAT_WAV
                          : *kind == Container::Flac ? SF_FORMAT_FLAC
                                                     : SF_FORMAT_AIFF;
    // A request that does not fit is refused, not replaced: float into .flac throws, because FLAC
    // holds integers only.
    if (requested) {
        const int format = container | subtypeOf(*requested);
        if (!acceptable(format))
            throw std::runtime_error("cannot write " + path + ": the container does not take that sample format");
        return format;
    }
    // A compressed input's subtype may pass the format check in a container
    // that libsndfile then cannot write, so only plain samples are carried over.
    const int same = container | (inputFormat & SF_FORMAT_SUBMASK);
    // A 16-bit WAV going to .flac stays 16-bit; a float WAV going to .flac fails the check and
    // becomes 24-bit.
    if (plainSamples(inputFormat) && acceptable(same)) return same;
    return container | SF_FORMAT_PCM_24;
}

AudioFileWriter::AudioFileWriter(const std::string& path, int format, int channels, int sampleRate,
                                 DitherMode dither)
    : target_(path), channels_(channels) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    // SF_FALSE tells libsndfile not to close the descriptor in sf_close, so it stays open for
    // target_ to commit.
    file_ = sf_open_fd(target_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // Integer formats saturate instead of wrapping around.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto step = integerStep(format);
    // Auto compares step sizes: 1/128 and 1/32768 pass, the finer 24 and 32-bit steps do not. Tpdf
    // dithers those as well, but float has no step and gets none.
    const bool wanted = dither == DitherMode::Tpdf ||
                        (dither == DitherMode::Auto && step && *step >= 1.0f / 32768.0f);
    if (step && wanted) dither_ = std::make_unique<Dither>(*step);
}

AudioFileWriter::~AudioFileWriter() {
    // The handle is still open only if finish was not reached; it is then closed without a commit.
    if (file_ != nullptr) sf_close(file_);
}

void AudioFileWriter::write(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    if (dither_) {
        // The dither works in place, so it gets a copy and the caller's samples stay unchanged.
        scratch_.assign(interleaved, interleaved + frames * channels_);
        dither_->apply(scratch_.data(), static_cast<int64_t>(scratch_.size()));
        interleaved = scratch_.data();
    }
    if (sf_writef_float(file_, interleaved, frames) != frames)
        throw std::runtime_error("error while writing " + target_.target() + ": " + sf_strerror(file_));
}

void AudioFileWriter::finish() {
    // Closing can still fail while the last data is written, so its status is checked before the
    // commit. file_ is cleared ahead of the throw to keep the destructor from closing it twice,
    // and the message comes from the status because the handle is gone.
    const int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0)
        throw std::runtime_error("error while writing " + target_.target() + ": " + sf_error_number(status));
    target_.commit();
}

}  // namespace vsr
