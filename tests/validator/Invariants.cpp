/*
 * Judges a running plug-in instance from the host's side and hands what it finds to report(), so a
 * violation is recorded and the run goes on. processCheckedBlock renders one block and then runs
 * the guard, buffer, output and value checks on it. CeilingWatch is separate and keeps state
 * across blocks: observe() reads the cells before a block and check() judges the output after it,
 * so the two must alternate, with no processed block left out, or its sample counts and delayed
 * input lose step with the plug-in. The range table serves both plainRange() and the bulk-read
 * check.
 */
#include "Invariants.h"

#include <cmath>
#include <cstring>

#include "RealtimeGuard.h"
#include "Report.h"
#include "SignalGenerator.h"

namespace vsbval {

namespace {

// Indexed by parameter number, so the order must match the plug-in's. The 31 controls come first
// and the 28 meters follow, 59 rows in all. A row left out at the end would still compile and read
// as 0..0.
constexpr PlainRange kRanges[kNumParams] = {
    {-12, 18}, {-6, -0.1f}, {15, 800}, {0, 1}, {-20, -8}, {0, 100}, {0, 2}, {0, 100},
    {0, 100}, {0, 1}, {0, 1}, {0, 5}, {60, 200}, {300, 800}, {1200, 3500}, {4500, 10000},
    {-12, 12}, {-12, 12}, {-12, 12}, {-12, 12}, {-12, 12},
    {-24, 0}, {-24, 0}, {-24, 0}, {-24, 0}, {-24, 0},
    {15, 800}, {15, 800}, {15, 800}, {15, 800}, {15, 800},
    // meters
    {-60, 6}, {-60, 6}, {-60, 0}, {-60, 0}, {-60, 3}, {-60, 3},
    {0, 24}, {0, 24}, {0, 24}, {0, 24}, {0, 24},
    {-60, 0}, {-60, 0}, {-60, 0}, {-60, 0}, {-60, 0},
    {-2.5f, 1.5f}, {-2.5f, 1.5f}, {-2.5f, 1.5f}, {-2.5f, 1.5f}, {-2.5f, 1.5f},
    {0, 24}, {-60, 0}, {-60, 0}, {-6, 12}, {0, 100}, {0, 40}, {-1, 1}};

constexpr int32_t kCeilingParam = 1;
constexpr int32_t kBypassParam = 9;
// These two limits repeat row 1 of kRanges. If one changes the other must follow, or the threshold
// is computed for a different ceiling than the range check accepts.
constexpr float kCeilingMinDb = -6.0f;
constexpr float kCeilingMaxDb = -0.1f;
constexpr float kFinalHeadroomDb = 0.6f;  // final limiter threshold below the ceiling
constexpr double kBypassRampSeconds = 0.018;
constexpr double kRampTimeConstants = 5.0;  // residue of the crossfade below e^-5
constexpr float kEngineMinRate = 16000.0f;
constexpr float kEngineMaxRate = 192000.0f;
constexpr float kSanitiseLimit = 32.0f;
constexpr double kRelativeTolerance = 1e-5;
constexpr double kAbsoluteTolerance = 1e-7;

// Comparing bit patterns makes an unchanged NaN equal to itself, where a float comparison would
// see a change at each block.
uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float engineRate(float hostRate) {
    // NaN has to be caught by itself, as it has no place in the clamp's order. Other rates are
    // clamped: 8000 becomes 16000 and infinity becomes 192000.
    if (std::isnan(hostRate)) return kEngineMaxRate;
    return std::fmax(std::fmin(hostRate, kEngineMaxRate), kEngineMinRate);
}

float sanitised(float x) {
    // Infinity becomes 0, not the limit, so this test has to come before the clamp. A finite 50
    // becomes 32.
    if (!std::isfinite(x)) return 0.0f;
    return std::fmax(std::fmin(x, kSanitiseLimit), -kSanitiseLimit);
}

}  // namespace

// There is no bounds check: index must lie in 0..kNumParams - 1.
const PlainRange& plainRange(int32_t index) { return kRanges[index]; }

CeilingWatch::CeilingWatch(float hostSampleRate) {
    // The ramp is timed at the clamped rate. At 48000 Hz it lasts 864 samples, keep_ is about
    // 0.99884 and the settling time is kLatency plus about 4320 samples.
    const double fs = engineRate(hostSampleRate);
    const double rampSamples = kBypassRampSeconds * fs;
    // The engine's ramp step is a float 1 - exp(-1/(0.018 fs)); stay a little slower.
    keep_ = std::exp(-1.0 / rampSamples * 0.999);
    settleSamples_ = kLatency + static_cast<int64_t>(kRampTimeConstants * rampSamples);
    // The delay lines start silent, standing for the input before the first block.
    for (auto& d : dry_) d.assign(kLatency, 0.0f);
}

float CeilingWatch::thresholdForCell(float cell) {
    // Cell 0 gives -6 dB and cell 1 gives -0.1 dB. With the headroom taken off, the linear
    // thresholds are about 0.468 (-6.6 dB) and 0.923 (-0.7 dB).
    const float ceilingDb = std::fma(cell, kCeilingMaxDb - kCeilingMinDb, kCeilingMinDb);
    return std::pow(10.0f, (ceilingDb - kFinalHeadroomDb) * 0.05f);
}

void CeilingWatch::observe(const Instance& plugin) {
    const float ceiling = plugin.getParameter(kCeilingParam);
    const float bypass = plugin.getParameter(kBypassParam);
    // The stored bits start as a NaN pattern, which no cell within 0..1 can have, so the first
    // call takes over both cells.
    if (bitsOf(ceiling) != ceilingBits_) {
        ceilingBits_ = bitsOf(ceiling);
        sinceCeiling_ = 0;
        // The new threshold applies at once, but check() stays silent until the ceiling has been
        // constant for kLatency samples, because earlier output may still follow the old one.
        threshold_ = thresholdForCell(ceiling);
    }
    if (bitsOf(bypass) != bypassBits_) {
        bypassBits_ = bitsOf(bypass);
        // A change between two "off" values, such as 0.1 to 0.2, also restarts the count. That
        // only delays the check.
        sinceBypassOff_ = bypass >= 0.5f ? -1 : 0;
    }
}

void CeilingWatch::check(const AudioBuffers& buffers, int32_t frames, const std::string& context) {
    const bool bypassOff = sinceBypassOff_ >= 0;
    // Computed afresh for each block from the sample count and then multiplied frame by frame, so
    // rounding errors do not pile up over a long run.
    double residue = bypassOff ? std::pow(keep_, static_cast<double>(sinceBypassOff_)) : 1.0;
    const double limit = threshold_ * (1.0 + kRelativeTolerance) + kAbsoluteTolerance;
    for (int32_t j = 0; j < frames; ++j) {
        // Both counters hold their value at the start of the block, so adding j gives the age of
        // this frame. Checking can therefore begin in the middle of a block.
        const bool armed = bypassOff && sinceCeiling_ + j >= kLatency &&
                           sinceBypassOff_ + j >= settleSamples_;
        for (int c = 0; c < 2; ++c) {
            // Reading the slot before overwriting it yields the input from exactly kLatency frames
            // ago.
            const float dry = dry_[c][static_cast<size_t>(dryPos_)];
            // The delay line is fed even while the check is not armed or the output is null.
            // Skipping it would leave a wrong dry value for later frames.
            dry_[c][static_cast<size_t>(dryPos_)] = sanitised(buffers.effectiveInput(c, j));
            const float* out = buffers.output(c);
            if (!armed || out == nullptr) continue;
            // The crossfade leaves residue * (dry - wet) of the dry path.
            const double allowed = limit + residue * (std::fabs(dry) + limit);
            // A NaN sample fails the comparison below and raises nothing here; checkOutputs
            // reports it.
            const double v = std::fabs(static_cast<double>(out[j]));
            if (v > allowed)
                report().fail(Failure::OverCeiling,
                              context + ": |out| " + std::to_string(v) + " > threshold " +
                                  std::to_string(threshold_) + " at frame " + std::to_string(j) +
                                  " channel " + std::to_string(c));
        }
        if (armed) ++checked_;
        // Both channels share one position, so it moves once per frame, after the channel loop.
        dryPos_ = dryPos_ + 1 == kLatency ? 0 : dryPos_ + 1;
        if (bypassOff) residue *= keep_;
    }
    // Advanced only after the loop, which adds j itself. While bypass is on, sinceBypassOff_ must
    // stay at -1.
    sinceCeiling_ += frames;
    if (bypassOff) sinceBypassOff_ += frames;
}

void checkOutputs(const AudioBuffers& buffers, int32_t frames, const std::string& context) {
    for (int c = 0; c < 2; ++c) {
        const float* out = buffers.output(c);
        if (out == nullptr) continue;
        for (int32_t j = 0; j < frames; ++j) {
            const int cls = std::fpclassify(out[j]);
            if (cls == FP_NAN || cls == FP_INFINITE) {
                report().fail(Failure::NonFiniteOutput, context + ": frame " + std::to_string(j) +
                                                            " channel " + std::to_string(c));
                // One report per channel and block is enough; a stuck NaN would otherwise give one
                // for each remaining frame.
                break;
            }
            if (cls == FP_SUBNORMAL) {
                report().fail(Failure::SubnormalOutput, context + ": frame " + std::to_string(j) +
                                                            " channel " + std::to_string(c));
                break;
            }
        }
    }
}

void checkValues(const Instance& plugin, const std::string& context) {
    for (int32_t i = 0; i < kNumParams; ++i) {
        const float v = plugin.getParameter(i);
        // Written as a negated range test so that NaN, which fails both comparisons, is reported
        // too.
        if (!(v >= 0.0f && v <= 1.0f)) {
            report().fail(Failure::ValueCell,
                          context + ": parameter " + std::to_string(i) + " reads " + std::to_string(v));
        }
    }
    // Four extra floats behind the values reveal a bulk read that writes too many.
    float plain[kNumParams + 4];
    const float sentinel = -12345.0f;
    for (float& p : plain) p = sentinel;
    const intptr_t n = plugin.dispatch(effVendorSpecific, kDescriptorRequest, kGetAllValues, plain);
    // With another count the array may still hold sentinels, so the range checks below would
    // report nonsense.
    if (n != kNumParams) {
        report().fail(Failure::UnexpectedResult,
                      context + ": bulk read returned " + std::to_string(n));
        return;
    }
    for (int k = kNumParams; k < kNumParams + 4; ++k)
        if (plain[k] != sentinel) report().fail(Failure::BufferOverrun, context + ": bulk read wrote past 59 values");
    for (int32_t i = 0; i < kNumParams; ++i) {
        const PlainRange& r = kRanges[i];
        // The slack scales with the span: 0.0003 for -12..18, about 0.008 for 15..800. It absorbs
        // float rounding at the ends.
        const float slack = (r.max - r.min) * 1e-5f;
        if (!(plain[i] >= r.min - slack && plain[i] <= r.max + slack))
            report().fail(Failure::MeterRange, context + ": parameter " + std::to_string(i) +
                                                   " plain value " + std::to_string(plain[i]) +
                                                   " outside " + std::to_string(r.min) + ".." +
                                                   std::to_string(r.max));
    }
}

std::vector<uint8_t> saveChunk(const Instance& plugin) {
    void* data = nullptr;
    const intptr_t size = plugin.dispatch(effGetChunk, 0, 0, &data);
    // An empty vector stands for "no chunk", whether the size was not positive or the pointer
    // stayed null.
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied out because the pointer refers to memory of the plug-in, and later
    // calls may save again.
    return std::vector<uint8_t>(bytes, bytes + size);
}

void checkChunkRoundTrip(const Instance& plugin, const std::string& context) {
    const std::vector<uint8_t> first = saveChunk(plugin);
    if (first.empty()) {
        report().fail(Failure::ChunkRoundTrip, context + ": effGetChunk gave no chunk");
        return;
    }
    // The plug-in gets a copy, so that a write into it shows up against the first save.
    std::vector<uint8_t> loaded = first;
    const intptr_t accepted =
        plugin.dispatch(effSetChunk, 0, static_cast<intptr_t>(loaded.size()), loaded.data());
    if (accepted != 1) report().fail(Failure::ChunkRoundTrip, context + ": own chunk refused");
    if (loaded != first) report().fail(Failure::ChunkRoundTrip, context + ": effSetChunk wrote into the host's bytes");
    // A program request must give the same bytes as a bank request.
    void* data = nullptr;
    const intptr_t size = plugin.dispatch(effGetChunk, 1, 0, &data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The size is compared first, so memcmp runs only over equally long chunks.
    if (size != static_cast<intptr_t>(first.size()) || bytes == nullptr ||
        std::memcmp(bytes, first.data(), first.size()) != 0)
        report().fail(Failure::ChunkRoundTrip, context + ": reloaded state saves differently");
}

void checkRealtime(const std::string& context) {
    // Kept per thread, so the difference covers what happened since this thread's last call.
    thread_local RealtimeCounts seen;
    const RealtimeCounts now = realtimeCounts();
    if (now.allocations != seen.allocations)
        report().fail(Failure::RealtimeAllocation,
                      context + ": " + std::to_string(now.allocations - seen.allocations) +
                          " allocator calls in processReplacing");
    if (now.locks != seen.locks)
        report().fail(Failure::RealtimeLock, context + ": " + std::to_string(now.locks - seen.locks) +
                                                 " mutex locks in processReplacing");
    // Moved forward after a failure as well, so the same allocation or lock is not reported again
    // at the next block.
    seen = now;
}

void processCheckedBlock(const Instance& plugin, AudioBuffers& buffers, SignalGenerator& signal,
                         int32_t frames, const std::string& context) {
    signal.fill(buffers.inputChannel(0), buffers.inputChannel(1), frames);
    buffers.prepare(frames, BlockLayout{});
    plugin.process(buffers.inputs(), buffers.outputs(), frames);
    // Order matters here: the guard's counts are read straight after the process call, before the
    // other checks call into the plug-in again.
    checkRealtime(context);
    buffers.verify(frames, context);
    checkOutputs(buffers, frames, context);
    checkValues(plugin, context);
}

}  // namespace vsbval
