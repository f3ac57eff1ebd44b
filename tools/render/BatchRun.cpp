/*
 * Renders a list of requests on several threads and keeps a report or an error text for each. The
 * workers draw indices from one atomic counter, so a request goes to one thread, which alone
 * writes its outcome. The progress bar and the pass callback are shared, each behind its own
 * mutex.
 */
#include "BatchRun.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "ProgressBar.h"

namespace vsr {

namespace {

constexpr int64_t kProgressUnits = 1000;  // per file

// Each file's fraction done, summed into one bar.
class BatchProgress {
public:
    BatchProgress(const std::string& label, size_t files, bool wanted)
        : bar_(label, static_cast<int64_t>(files) * kProgressUnits, wanted), done_(files, 0) {}

    void set(size_t file, double fraction) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto units = static_cast<int64_t>(std::clamp(fraction, 0.0, 1.0) * kProgressUnits);
        // Only the change since the file's last call is added: going from 250 to 400 units adds
        // 150. This keeps the total equal to the sum of done_.
        total_ += units - done_[file];
        done_[file] = units;
        bar_.update(total_);
    }

    void finish() {
        const std::lock_guard<std::mutex> lock(mutex_);
        bar_.finish();
    }

private:
    std::mutex mutex_;
    ProgressBar bar_;
    std::vector<int64_t> done_;
    int64_t total_ = 0;
};

}  // namespace

std::vector<BatchOutcome> runBatch(const std::vector<RenderRequest>& requests, const BatchOptions& options,
                                   const volatile std::sig_atomic_t* stop) {
    std::vector<BatchOutcome> outcomes(requests.size());
    BatchProgress progress(options.progressLabel, requests.size(), options.showProgress);
    std::mutex reportMutex;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < requests.size(); i = next++) {
            auto onProgress = [&, i](double fraction) { progress.set(i, fraction); };
            auto onPass = [&, i](const PassReport& p) {
                if (!options.onPass) return;
                const std::lock_guard<std::mutex> lock(reportMutex);
                options.onPass(i, p);
            };
            try {
                // Tested for each file, so once a stop is requested no further render begins.
                if (stop != nullptr && *stop != 0) throw Interrupted();
                outcomes[i].report = options.loudness
                                         ? renderAtLoudness(requests[i], *options.loudness, onPass, onProgress, stop)
                                         : renderFile(requests[i], onProgress, nullptr, stop);
            } catch (const std::exception& e) {
                outcomes[i].error = e.what();
            }
            // A failed file also counts as done, otherwise the bar could not fill up.
            progress.set(i, 1.0);
        }
    };
    // The calling thread is a worker too, so 4 jobs for 2 files start one extra thread. An empty
    // list starts none, and work returns at once.
    const size_t workers = std::min<size_t>(static_cast<size_t>(std::max(options.jobs, 1)), requests.size());
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    progress.finish();
    return outcomes;
}

}  // namespace vsr
