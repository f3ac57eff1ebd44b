// Several renders at once: a fixed number of worker threads take the files in
// order, each with its own plug-in instance; a failed file is reported and
// the others go on. One progress bar covers the whole batch.
#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileRender.h"
#include "LoudnessSearch.h"

namespace vsr {

struct BatchOutcome {
    std::optional<FileReport> report;  // empty when the file failed
    std::string error;
};

struct BatchOptions {
    int jobs = 1;
    bool showProgress = true;
    std::string progressLabel = "rendering";
    std::optional<LoudnessGoal> loudness;
    // Called from the worker threads, one call at a time.
    std::function<void(size_t file, const PassReport&)> onPass;
};

// Outcomes in the order of the requests.
std::vector<BatchOutcome> runBatch(const std::vector<RenderRequest>& requests, const BatchOptions& options,
                                   const volatile std::sig_atomic_t* stop);

}  // namespace vsr
