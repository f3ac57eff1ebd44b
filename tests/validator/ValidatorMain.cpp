// vsb_validator: loads the built plug-in as a host does and runs the
// reliability suites. Prints a summary table; exits non-zero on any failure.
//
//   vsb_validator [--plugin PATH] [--suite NAME[,NAME...]] [--quick]
//                 [--seed N] [--soak-seconds S]
//
// Suites: lifecycle, opcodes, processing, threads, denormals (the default
// set) and soak.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "HostInstance.h"
#include "RealtimeGuard.h"
#include "Report.h"
#include "Suites.h"

namespace {

using SuiteFn = void (*)(const vsbval::SuiteConfig&);
// main walks this table both to check the names given with --suite and to run the suites. They
// therefore run in table order, whatever order was asked for, and a name given twice runs once.
struct SuiteEntry {
    const char* name;
    SuiteFn run;
    bool byDefault;
};
constexpr SuiteEntry kSuites[] = {
    {"lifecycle", &vsbval::runLifecycle, true}, {"opcodes", &vsbval::runOpcodes, true},
    {"processing", &vsbval::runProcessing, true}, {"threads", &vsbval::runThreads, true},
    {"denormals", &vsbval::runDenormals, true}, {"soak", &vsbval::runSoak, false}};

// Returns 2 so that a wrong command line can be told from a failed run, which exits with 1.
int usage() {
    std::fprintf(stderr,
                 "usage: vsb_validator [--plugin PATH] [--suite NAME[,NAME...]] [--quick] [--seed N] "
                 "[--soak-seconds S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VSB_PLUGIN_PATH
    // The built-in path is only a default that --plugin replaces. Without it plugin starts empty,
    // and main ends in usage() unless --plugin fills it.
    std::string plugin = VSB_PLUGIN_PATH;
#else
    std::string plugin;
#endif
    std::vector<std::string> wanted;
    vsbval::SuiteConfig config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // An option that needs a value but stands last fails its hasValue test, falls through the
        // chain and ends in usage(). The seed is read with base 0, so 0x10 means 16.
        if (arg == "--plugin" && hasValue) plugin = argv[++i];
        else if (arg == "--quick") config.quick = true;
        else if (arg == "--seed" && hasValue) config.seed = std::strtoull(argv[++i], nullptr, 0);
        else if (arg == "--soak-seconds" && hasValue) config.soakSeconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--suite" && hasValue) {
            // Names add up over repeated --suite options.
            std::stringstream list(argv[++i]);
            for (std::string name; std::getline(list, name, ',');) wanted.push_back(name);
        } else return usage();
    }
    if (plugin.empty()) return usage();
    // All names are checked before the plug-in is loaded, so a misspelt one stops the run before
    // any suite has started.
    for (const std::string& name : wanted) {
        bool known = false;
        for (const SuiteEntry& s : kSuites) known = known || name == s.name;
        if (!known) {
            std::fprintf(stderr, "unknown suite %s\n", name.c_str());
            return usage();
        }
    }

    try {
        vsbval::PluginLibrary::open(plugin);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("validating %s (seed %llu%s)\n", plugin.c_str(),
                static_cast<unsigned long long>(config.seed), config.quick ? ", quick" : "");
    if (!vsbval::realtimeGuardActive())
        vsbval::report().note("real-time guard off: the sanitizer runtime owns the allocator");

    for (const SuiteEntry& s : kSuites) {
        // Named suites replace the default set instead of adding to it: "--suite soak" runs soak
        // alone.
        bool run = wanted.empty() ? s.byDefault : false;
        for (const std::string& name : wanted) run = run || name == s.name;
        if (!run) continue;
        const auto start = std::chrono::steady_clock::now();
        // An exception that leaves a suite is recorded as a failure under the suite's name, and
        // the loop goes on, so one broken suite does not hide the results of the next.
        try {
            s.run(config);
        } catch (const std::exception& e) {
            vsbval::report().fail(vsbval::Failure::UnexpectedResult,
                                  std::string(s.name) + ": " + e.what());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char line[96];
        std::snprintf(line, sizeof line, "suite %s done in %.1f s", s.name, seconds);
        vsbval::report().note(line);
    }
    vsbval::report().printSummary();
    return vsbval::report().totalFailures() == 0 ? 0 : 1;
}
