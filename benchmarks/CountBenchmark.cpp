// Host for counting a VST 2.x effect's instructions under qemu-user with the
// counter of benchmarks/qemu (scripts/count-instructions.sh runs it): loads
// the .so, applies the settings, runs some blocks of the benchmark noise to
// settle, then marks each further processReplacing call for the counter.
// Nothing but those calls lies between the marks.
//
//   vsb_count_benchmark [blocks] -- plugin.so ["Parameter name=Display text"]...
//
// 48 kHz stereo, 512-frame blocks (or "@block=N", "@rate=HZ"); `blocks`
// counted blocks (default 256, the whole noise stream once) after an eighth
// as many uncounted. Prints the library's load address to stderr, so a
// profile of code addresses can be related to its symbols.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LoadedEffect.h"
#include "qemu/CountMarkers.h"

int main(int argc, char** argv) {
    int arg = 1;
    const int blocks = arg < argc && std::strcmp(argv[arg], "--") != 0 ? std::max(1, std::atoi(argv[arg++])) : 256;
    if (arg + 1 >= argc || std::strcmp(argv[arg], "--") != 0) {
        std::fprintf(stderr, "usage: %s [blocks] -- plugin.so [\"Name=Text\"]...\n", argv[0]);
        return 2;
    }
    const char* path = argv[arg + 1];
    const std::vector<std::string> settings(argv + arg + 2, argv + argc);
    std::unique_ptr<LoadedEffect> effect = LoadedEffect::load(path, settings);
    if (effect == nullptr) return 1;
    std::fprintf(stderr, "load-address %p %s\n", effect->loadAddress(), path);

    for (int b = 0; b < std::max(1, blocks / 8); ++b) effect->processNext();
    for (int b = 0; b < blocks; ++b) {
        effect->feedNext();
        vsbbench::countBegin();
        effect->process();
        vsbbench::countEnd(effect->blockFrames());
    }
    return 0;
}
