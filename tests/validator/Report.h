// Collects what the validator ran and what failed, by kind, from any thread,
// and prints the summary table at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vsbval {

enum class Failure {
    NonFiniteOutput,
    SubnormalOutput,
    OverCeiling,
    BufferOverrun,
    InputModified,
    ValueCell,
    MeterRange,
    ChunkRoundTrip,
    UnexpectedResult,
    RealtimeAllocation,
    RealtimeLock,
    DenormalCost,
    Latency,
    MemoryGrowth,
    Count
};

const char* failureName(Failure kind);

class Report {
public:
    // Counts one case of the named suite.
    void addCases(const char* suite, uint64_t count = 1);
    // Records a failure; the first few messages of each kind are kept.
    void fail(Failure kind, const std::string& message);
    void note(const std::string& line);

    uint64_t failures(Failure kind) const { return failures_[static_cast<int>(kind)].load(); }
    uint64_t totalFailures() const;
    void printSummary() const;

private:
    static constexpr size_t kMessagesPerKind = 8;
    mutable std::mutex mutex_;
    std::map<std::string, uint64_t> cases_;
    std::vector<std::string> messages_[static_cast<int>(Failure::Count)];
    std::vector<std::string> notes_;
    std::atomic<uint64_t> failures_[static_cast<int>(Failure::Count)] = {};
};

Report& report();

}  // namespace vsbval
