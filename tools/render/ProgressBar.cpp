/*
 * Draws a one-line text bar that overwrites itself through a carriage return. update() redraws
 * only when progress moves by a thousandth, finish() draws it full and ends the line, and the
 * destructor ends the line if finish() was not reached.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vsr {

namespace {
constexpr int kBarWidth = 40;
}

ProgressBar::ProgressBar(std::string label, int64_t total, bool wanted)
    : label_(std::move(label)),
      total_(std::max<int64_t>(total, 1)),
      enabled_(wanted && isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
    // An aborted render leaves the bar's line terminated for the error text.
    if (drawn_) std::fputc('\n', stderr);
}

void ProgressBar::update(int64_t done) {
    if (!enabled_) return;
    const int permille = static_cast<int>(std::clamp<int64_t>(done * 1000 / total_, 0, 1000));
    if (permille == lastPermille_) return;
    lastPermille_ = permille;
    draw(done);
}

void ProgressBar::draw(int64_t done) {
    const int permille = static_cast<int>(std::clamp<int64_t>(done * 1000 / total_, 0, 1000));
    // Half done gives 500 * 40 / 1000 = 20 filled cells and 50%.
    const int filled = permille * kBarWidth / 1000;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), permille / 10);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (!enabled_) return;
    draw(total_);
    std::fputc('\n', stderr);
    // Keeps the destructor from adding a second newline.
    drawn_ = false;
}

}  // namespace vsr
