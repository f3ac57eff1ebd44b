// Guest program for checking the instruction counter: a loop of exactly two
// instructions per turn between the count marks, and a longer one outside
// them that must not be counted.
//
//   vsb_count_loop turns
#include <cstdlib>

#include "CountMarkers.h"

namespace {

// `turns` times: decrement, branch back while not zero.
void loop(long turns) {
#if defined(__aarch64__)
    asm volatile("1: subs %x0, %x0, #1\n\tb.ne 1b" : "+r"(turns) : : "cc");
#elif defined(__arm__)
    asm volatile("1: subs %0, %0, #1\n\tbne 1b" : "+r"(turns) : : "cc");
#elif defined(__x86_64__)
    asm volatile("1: dec %0\n\tjnz 1b" : "+r"(turns) : : "cc");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const long turns = argc > 1 ? std::atol(argv[1]) : 1000;
    loop(100000);
    vsbbench::countBegin();
    loop(turns);
    vsbbench::countEnd(turns);
    loop(100000);
    return 0;
}
