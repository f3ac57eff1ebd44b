/*
 * Turns argv into a CommandLine and holds the help text. parseCommandLine goes through the
 * arguments once, left to right: it splits off an attached value, checks each value as it is met
 * and sets aside the words that are not options. Only after the loop, when the action is known,
 * does it sort those words into inputs and output and check the options that depend on one
 * another. This is why options and file names may come in any order.
 */
#include "CommandLine.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "TextUtil.h"

namespace vsr {

namespace {

// The error messages below repeat these three limits as plain text, so a change here has to be
// made there too.
constexpr int kMaxBlockSize = 8192;
constexpr int kMaxJobs = 256;
constexpr double kLowestLoudness = -40.0;

// Empty items are kept: "16,,flac" gives three items and an empty text gives one. --format
// therefore rejects a stray comma instead of skipping it.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

}  // namespace

// The defaults named in this text, such as a tail of 10, a block of 512 and a true peak of -1, are
// set in CommandLine, and the two must be changed together.
const char* usageText() {
    return "usage: velkspire-render [options] INPUT OUTPUT\n"
           "       velkspire-render [options] INPUT... --out-dir FOLDER\n"
           "       velkspire-render --list [--markdown] [--program NAME] [--set ID=VALUE ...]\n"
           "       velkspire-render --describe\n"
           "\n"
           "Renders audio files (WAV, FLAC, AIFF, Ogg, mp3 and whatever else libsndfile\n"
           "reads; mono or stereo) through a VST 2 plug-in, by default the VelkSpireBand.so\n"
           "built or installed with this program. The output has the input's rate and\n"
           "channels and lines up with it sample for sample (the plug-in's latency, as it\n"
           "reports it once started, is removed); the tail after the input's end is kept.\n"
           "\n"
           "options:\n"
           "  --plugin PATH      the VST 2 plug-in (.so) to load\n"
           "  --program NAME     start from the factory program NAME\n"
           "  --set ID=VALUE     set a parameter by id, name or index: a value in its unit\n"
           "                     (ceiling=-1.5), a choice or on/off (profile=Trap, auto=on),\n"
           "                     or norm:X for the normalized value 0..1 (14=norm:0.25); a\n"
           "                     plug-in without a descriptor also takes values as it shows\n"
           "                     them, and a bare 0..1 for a parameter that shows no number;\n"
           "                     may be given more than once\n"
           "  --loudness LUFS    render in passes, setting Input Gain so that the output's\n"
           "                     integrated loudness lands within 0.1 LU of LUFS, and the\n"
           "                     Ceiling for --true-peak; Auto Master is off unless --set\n"
           "                     turns it on; each pass is reported\n"
           "  --true-peak DBTP   with --loudness: the highest true peak (default -1)\n"
           "  --list             list the parameters, their values, what --set takes, and the\n"
           "                     programs\n"
           "  --markdown         with --list: a Markdown table of ids, ranges and defaults\n"
           "  --describe         print the plug-in's JSON self-description\n"
           "  --meters FILE.csv  write the 28 meters (plain values) about 30 times a second\n"
           "  --plot FILE.svg    draw loudness, peaks, gain reduction and drive over time\n"
           "  --format F[,F]     output samples 16, 24, 32 or float (default: as the input\n"
           "                     when it is plain PCM or float the container holds, else 24);\n"
           "                     in a batch also the container wav, flac or aiff\n"
           "  --dither D         tpdf or none. Default: TPDF dither (a triangular noise of\n"
           "                     +-1 step, fixed seed, so renders repeat exactly) for 16-bit\n"
           "                     output, none for 24 and 32 bit; float is never dithered\n"
           "  --out-dir FOLDER   a batch: every INPUT into FOLDER under its own name, in\n"
           "                     the input's container (flac for one that cannot be written)\n"
           "  -j N               files rendered at once in a batch (default: one per core)\n"
           "  --tail SECONDS     longest tail to keep after the input (default 10; 0 for none)\n"
           "  --block FRAMES     frames per plug-in call (default 512)\n"
           "  --quiet            no progress bar and no summary\n"
           "  --help, --version\n"
           "\n"
           "A single output's container follows its name: .wav, .flac, .aif or .aiff.\n"
           "Nothing is written under an output's name unless its render completes; a batch\n"
           "renders every file it can and exits with 1 if any failed.\n";
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cmd;
    std::vector<std::string> positional;
    bool truePeakGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> attached;
        // "-j8" becomes "-j" with "8" attached. A bare "-j" is too short for this test and takes
        // its number from the next argument.
        if (arg.size() > 2 && arg.rfind("-j", 0) == 0) {
            attached = arg.substr(2);
            arg = "-j";
        } else if (arg.rfind("--", 0) == 0) {
            // The cut is made at the first equals sign, so "--set=ceiling=-1.5" becomes "--set"
            // with "ceiling=-1.5" attached. In "--set ceiling=-1.5" the assignment is a separate
            // argument and is left whole.
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Moves i past the argument it takes, so an option may call it only once. The next
        // argument is taken even if it starts with a dash, which "--loudness -14" depends on.
        auto value = [&]() -> std::string {
            if (attached) return *attached;
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        // Makes "--quiet=1" an error; without this call the attached value would be dropped
        // silently.
        auto noValue = [&] {
            if (attached) throw UsageError(arg + " takes no value");
        };
        // Help and version return at once, so the checks after the loop do not ask for an INPUT
        // and OUTPUT. A mistake earlier on the line is still reported first.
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
            // --list and --describe set the same field, so the later one on the line wins.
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
            // A bad assignment arrives as std::invalid_argument and is turned into a UsageError
            // here. The UsageError that value() throws for a missing argument is a runtime_error,
            // so it passes this catch untouched.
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
            // An item is tried as a sample format first, then as a container, so "24,flac" sets
            // both. Of two items of the same kind the last one counts.
            for (const std::string& item : splitList(f)) {
                if (const auto sample = parseSampleFormat(item)) cmd.sampleFormat = sample;
                else if (const auto container = parseContainer(item)) cmd.container = container;
                else throw UsageError("--format takes 16, 24, 32, float, wav, flac or aiff, not '" + item + "'");
            }
        } else if (arg == "--dither") {
            const std::string d = value();
            if (d == "none") cmd.dither = DitherMode::None;
            else if (d == "tpdf") cmd.dither = DitherMode::Tpdf;
            else throw UsageError("--dither takes tpdf or none, not '" + d + "'");
        } else if (arg == "--loudness") {
            const std::string l = value();
            const auto lufs = parseNumber(l, "LUFS");
            // Both ends of the range are allowed. The message quotes the text as typed, which is
            // why it is kept in l.
            if (!lufs || *lufs < kLowestLoudness || *lufs > 0)
                throw UsageError("--loudness takes a loudness in LUFS from -40 to 0, not '" + l + "'");
            cmd.loudnessLufs = *lufs;
        } else if (arg == "--true-peak") {
            const std::string t = value();
            const auto dbtp = parseNumber(t, "dBTP");
            if (!dbtp || *dbtp > 0) throw UsageError("--true-peak takes a level in dBTP up to 0, not '" + t + "'");
            cmd.truePeakDb = *dbtp;
            // truePeakDb has a default, so its value cannot show whether the option was given; the
            // check after the loop needs this flag.
            truePeakGiven = true;
        } else if (arg == "--out-dir") {
            cmd.outDir = value();
        } else if (arg == "-j" || arg == "--jobs") {
            const std::string j = value();
            const auto n = parseNumber(j);
            // The floor test turns away fractions such as 2.5, which the cast below would cut to
            // 2. At least 1 is required, so the 0 that stands for one job per core comes only from
            // leaving the option out.
            if (!n || *n < 1 || *n > kMaxJobs || *n != std::floor(*n))
                throw UsageError("-j takes a number of files at once from 1 to 256, not '" + j + "'");
            cmd.jobs = static_cast<int>(*n);
        } else if (arg == "--tail") {
            const std::string t = value();
            const auto seconds = parseNumber(t);
            if (!seconds || *seconds < 0) throw UsageError("--tail takes a number of seconds, not '" + t + "'");
            cmd.maxTailSeconds = *seconds;
        } else if (arg == "--block") {
            const std::string b = value();
            const auto frames = parseNumber(b);
            // The range tests must come before the cast, because converting a double that does not
            // fit an int is undefined.
            if (!frames || *frames < 1 || *frames > kMaxBlockSize || *frames != static_cast<int>(*frames))
                throw UsageError("--block takes a whole number of frames from 1 to 8192, not '" + b + "'");
            cmd.blockSize = static_cast<int>(*frames);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Any other word of two or more characters that starts with a dash ends here, so an
            // input file named "-a.wav" has to be given as "./-a.wav". A lone "-" counts as a file
            // name.
            throw UsageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    // With --out-dir every word left over is an input, and the two-file form below is not
    // considered. cmd.output stays empty.
    if (cmd.action == CommandLine::Action::Render && cmd.outDir) {
        if (positional.empty()) throw UsageError("expected INPUT files before --out-dir");
        if (cmd.metersCsv || cmd.plotSvg) throw UsageError("--meters and --plot go with a single file, not a batch");
        cmd.inputs = positional;
    } else if (cmd.action == CommandLine::Action::Render) {
        if (positional.size() != 2) throw UsageError("expected an INPUT and an OUTPUT file (or --out-dir for a batch)");
        // In this form the output's extension decides the container, so a second choice in
        // --format could contradict it.
        if (cmd.container)
            throw UsageError("a container in --format goes with --out-dir; a single output's name gives its own");
        cmd.inputs = {positional[0]};
        cmd.output = positional[1];
    } else if (!positional.empty()) {
        throw UsageError("unexpected argument '" + positional.front() + "'");
    }
    // Checked last because --markdown may stand before --list.
    if (cmd.markdown && cmd.action != CommandLine::Action::List) throw UsageError("--markdown goes with --list");
    if (truePeakGiven && !cmd.loudnessLufs) throw UsageError("--true-peak goes with --loudness");
    return cmd;
}

}  // namespace vsr
