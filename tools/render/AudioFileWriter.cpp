#include "AudioFileWriter.h"

#include <stdexcept>

#include "TextUtil.h"

namespace vsr {

namespace {

std::string extensionOf(const std::string& path) {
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

int chooseOutputFormat(const std::string& path, int inputFormat,
                       std::optional<SampleFormat> requested) {
    const std::string ext = extensionOf(path);
    int container = 0;
    if (ext == "wav") container = SF_FORMAT_WAV;
    else if (ext == "flac") container = SF_FORMAT_FLAC;
    else if (ext == "aif" || ext == "aiff") container = SF_FORMAT_AIFF;
    else
        throw std::runtime_error("cannot write " + path +
                                 ": unknown output format (use .wav, .flac, .aif or .aiff)");
    if (requested) {
        const int format = container | subtypeOf(*requested);
        if (!acceptable(format))
            throw std::runtime_error("cannot write " + path + ": the container does not take that sample format");
        return format;
    }
    const int same = container | (inputFormat & SF_FORMAT_SUBMASK);
    if (acceptable(same)) return same;
    return container | SF_FORMAT_PCM_24;
}

AudioFileWriter::AudioFileWriter(const std::string& path, int format, int channels, int sampleRate)
    : target_(path) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    file_ = sf_open_fd(target_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // Integer formats saturate instead of wrapping around.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter() {
    if (file_ != nullptr) sf_close(file_);
}

void AudioFileWriter::write(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    if (sf_writef_float(file_, interleaved, frames) != frames)
        throw std::runtime_error("error while writing " + target_.target() + ": " + sf_strerror(file_));
}

void AudioFileWriter::finish() {
    const int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0)
        throw std::runtime_error("error while writing " + target_.target() + ": " + sf_error_number(status));
    target_.commit();
}

}  // namespace vsr
