/*
 * Gathers case counts and failures in one process-wide object that the suites write from several
 * threads, then prints them as a table with a verdict. Failure totals are atomics and can be read
 * without the mutex, which guards the maps, the stored messages and the printing. The verdict
 * depends on the failure totals alone.
 */
#include "Report.h"

#include <cstdio>

namespace vsbval {

const char* failureName(Failure kind) {
    // There is no default label, so compilers with switch warnings can point out a kind that has
    // no name yet. Count is not a real kind and ends up at "?".
    switch (kind) {
        case Failure::NonFiniteOutput: return "non-finite output";
        case Failure::SubnormalOutput: return "subnormal output";
        case Failure::OverCeiling: return "output above ceiling";
        case Failure::BufferOverrun: return "write past host buffer";
        case Failure::InputModified: return "input buffer modified";
        case Failure::ValueCell: return "value cell not in 0..1";
        case Failure::MeterRange: return "value outside its range";
        case Failure::ChunkRoundTrip: return "state chunk";
        case Failure::UnexpectedResult: return "unexpected result";
        case Failure::RealtimeAllocation: return "allocation on audio thread";
        case Failure::RealtimeLock: return "mutex lock on audio thread";
        case Failure::DenormalCost: return "denormal slowdown";
        case Failure::Latency: return "latency";
        case Failure::MemoryGrowth: return "memory growth";
        case Failure::Count: break;
    }
    return "?";
}

void Report::addCases(const char* suite, uint64_t count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A new name starts at zero, so repeated calls with one name add up, as when every sample rate
    // reports its blocks.
    cases_[suite] += count;
}

void Report::fail(Failure kind, const std::string& message) {
    const int k = static_cast<int>(kind);
    // Counted before the message limit applies: the ninth failure of a kind prints nothing but
    // still fails the run.
    failures_[k].fetch_add(1);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (messages_[k].size() < kMessagesPerKind) {
        messages_[k].push_back(message);
        std::fprintf(stderr, "FAIL [%s] %s\n", failureName(kind), message.c_str());
    }
}

void Report::note(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(line);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

uint64_t Report::totalFailures() const {
    uint64_t total = 0;
    // The counters are read one by one, so the sum is exact only once no other thread is
    // reporting.
    for (const auto& f : failures_) total += f.load();
    return total;
}

void Report::printSummary() const {
    // Held to the end, so nothing called below may lock it again; failureName and the atomic loads
    // do not.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::printf("\n%-52s %12s\n", "suite", "cases");
    uint64_t allCases = 0;
    for (const auto& [suite, count] : cases_) {
        std::printf("%-52s %12llu\n", suite.c_str(), static_cast<unsigned long long>(count));
        allCases += count;
    }
    std::printf("%-52s %12llu\n\n", "total", static_cast<unsigned long long>(allCases));
    std::printf("%-52s %12s\n", "failure kind", "count");
    // Summed from the same loads that are printed, so the rows, the total and the verdict agree.
    uint64_t total = 0;
    for (int k = 0; k < static_cast<int>(Failure::Count); ++k) {
        const uint64_t n = failures_[k].load();
        total += n;
        std::printf("%-52s %12llu\n", failureName(static_cast<Failure>(k)),
                    static_cast<unsigned long long>(n));
    }
    std::printf("%-52s %12llu\n", "total", static_cast<unsigned long long>(total));
    std::printf("\nvalidator: %s\n", total == 0 ? "PASSED" : "FAILED");
    std::fflush(stdout);
}

Report& report() {
    // Built on the first call; C++ makes this initialization safe when several threads arrive
    // together.
    static Report instance;
    return instance;
}

}  // namespace vsbval
