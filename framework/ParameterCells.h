// The parameters' normalized values, one atomic cell each, side by side: the
// audio thread reads a plug-in's controls from a few cache lines instead of
// through a pointer per cell. Cells are added only while the plug-in registers
// its parameters, before any host can see it: adding one may move them all.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace kyx {

class ParameterCells {
public:
    std::atomic<float>& operator[](size_t index) { return cells[index]; }
    const std::atomic<float>& operator[](size_t index) const { return cells[index]; }
    size_t size() const { return count; }

    void push_back(float initial) {
        if (count == capacity) grow();
        cells[count++].store(initial, std::memory_order_relaxed);
    }
    void clear() { count = 0; }

private:
    static constexpr size_t kFirstCapacity = 64;

    void grow() {
        const size_t larger = capacity == 0 ? kFirstCapacity : 2 * capacity;
        auto moved = std::make_unique<std::atomic<float>[]>(larger);
        for (size_t i = 0; i < count; ++i) moved[i].store(cells[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
        cells = std::move(moved);
        capacity = larger;
    }

    std::unique_ptr<std::atomic<float>[]> cells;
    size_t count = 0;
    size_t capacity = 0;
};

}  // namespace kyx
