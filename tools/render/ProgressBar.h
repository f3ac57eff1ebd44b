// A progress bar on stderr, drawn only when stderr is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace vsr {

class ProgressBar {
public:
    // Draws nothing unless wanted and stderr is a terminal.
    ProgressBar(std::string label, int64_t total, bool wanted);
    ~ProgressBar();
    void update(int64_t done);
    void finish();

private:
    void draw(int64_t done);

    std::string label_;
    int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    int lastPermille_ = -1;
};

}  // namespace vsr
