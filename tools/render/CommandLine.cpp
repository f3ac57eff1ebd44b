#include "CommandLine.h"

#include <cstring>
#include <vector>

#include "TextUtil.h"

namespace vsr {

namespace {

constexpr int kMaxBlockSize = 8192;

}  // namespace

const char* usageText() {
    return "usage: velkspire-render [options] INPUT OUTPUT\n"
           "       velkspire-render --list [--markdown] [--program NAME] [--set ID=VALUE ...]\n"
           "       velkspire-render --describe\n"
           "\n"
           "Renders an audio file (WAV, FLAC or AIFF; mono or stereo) through a VST 2 plug-in,\n"
           "by default the VelkSpireBand.so built or installed with this program. The output\n"
           "has the input's rate and channels and lines up with it sample for sample (the\n"
           "plug-in's latency is removed); the tail after the input's end is kept.\n"
           "\n"
           "options:\n"
           "  --plugin PATH      the VST 2 plug-in (.so) to load\n"
           "  --program NAME     start from the factory program NAME\n"
           "  --set ID=VALUE     set a parameter, in its unit (e.g. ceiling=-1.5, auto=on,\n"
           "                     profile=Trap); may be given more than once\n"
           "  --list             list the parameters with their current values, and the programs\n"
           "  --markdown         with --list: a Markdown table of ids, ranges and defaults\n"
           "  --describe         print the plug-in's JSON self-description\n"
           "  --meters FILE.csv  write the 28 meters (plain values) about 30 times a second\n"
           "  --plot FILE.svg    draw output loudness and gain reduction over time\n"
           "  --format F         output samples: 16, 24, 32 or float (default: as the input)\n"
           "  --tail SECONDS     longest tail to keep after the input (default 10; 0 for none)\n"
           "  --block FRAMES     frames per plug-in call (default 512)\n"
           "  --quiet            no progress bar and no summary\n"
           "  --help, --version\n"
           "\n"
           "The output container follows the file name: .wav, .flac, .aif or .aiff. Nothing is\n"
           "written under the output's name unless the render completes.\n";
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cmd;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> attached;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        auto value = [&]() -> std::string {
            if (attached) return *attached;
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        auto noValue = [&] {
            if (attached) throw UsageError(arg + " takes no value");
        };
        if (arg == "-h" || arg == "--help") {
            noValue();
            cmd.action = CommandLine::Action::Help;
            return cmd;
        } else if (arg == "--version") {
            noValue();
            cmd.action = CommandLine::Action::Version;
            return cmd;
        } else if (arg == "--list") {
            noValue();
            cmd.action = CommandLine::Action::List;
        } else if (arg == "--markdown") {
            noValue();
            cmd.markdown = true;
        } else if (arg == "--describe") {
            noValue();
            cmd.action = CommandLine::Action::Describe;
        } else if (arg == "--quiet") {
            noValue();
            cmd.quiet = true;
        } else if (arg == "--plugin") {
            cmd.plugin = value();
        } else if (arg == "--program") {
            cmd.settings.program = value();
        } else if (arg == "--set") {
            try {
                cmd.settings.assignments.push_back(parseAssignment(value()));
            } catch (const std::invalid_argument& e) {
                throw UsageError(e.what());
            }
        } else if (arg == "--meters") {
            cmd.metersCsv = value();
        } else if (arg == "--plot") {
            cmd.plotSvg = value();
        } else if (arg == "--format") {
            const std::string f = value();
            cmd.sampleFormat = parseSampleFormat(f);
            if (!cmd.sampleFormat) throw UsageError("--format takes 16, 24, 32 or float, not '" + f + "'");
        } else if (arg == "--tail") {
            const std::string t = value();
            const auto seconds = parseNumber(t);
            if (!seconds || *seconds < 0) throw UsageError("--tail takes a number of seconds, not '" + t + "'");
            cmd.maxTailSeconds = *seconds;
        } else if (arg == "--block") {
            const std::string b = value();
            const auto frames = parseNumber(b);
            if (!frames || *frames < 1 || *frames > kMaxBlockSize || *frames != static_cast<int>(*frames))
                throw UsageError("--block takes a whole number of frames from 1 to 8192, not '" + b + "'");
            cmd.blockSize = static_cast<int>(*frames);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (cmd.action == CommandLine::Action::Render) {
        if (positional.size() != 2) throw UsageError("expected an INPUT and an OUTPUT file");
        cmd.input = positional[0];
        cmd.output = positional[1];
    } else if (!positional.empty()) {
        throw UsageError("unexpected argument '" + positional.front() + "'");
    }
    if (cmd.markdown && cmd.action != CommandLine::Action::List) throw UsageError("--markdown goes with --list");
    return cmd;
}

}  // namespace vsr
