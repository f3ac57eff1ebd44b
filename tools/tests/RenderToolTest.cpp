// Runs velkspire-render as a user would, on small generated files, and checks
// what it writes, prints and leaves behind.
#include <dirent.h>
#include <ebur128.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Audio held in memory as one interleaved buffer, passed between the generators, the file helpers
// and the checks. In stereo, channel 1 of frame 3 is samples[7]. at() does no range check, so
// tests compare frame counts before they loop.
struct Audio {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;  // interleaved
    // The zero check matters after a failed readAudio, which returns an Audio with no channels;
    // the count is then 0 instead of a division by zero.
    int64_t frames() const { return channels == 0 ? 0 : static_cast<int64_t>(samples.size()) / channels; }
    float at(int64_t frame, int channel) const { return samples[static_cast<size_t>(frame * channels + channel)]; }
};

// The ASSERT macros return from this helper alone, so after a failure the calling test is marked
// failed but runs on. They also need a function returning void, which is why nothing is returned
// here.
void writeAudio(const std::string& path, const Audio& audio, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // Floats in the range -1 to 1 are scaled to the integer range when the format is PCM, so the
    // same generators serve float and integer files.
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    ASSERT_EQ(sf_writef_float(f, audio.samples.data(), audio.frames()), audio.frames());
    sf_close(f);
}

// Returns a value, so it can't use ASSERT; ADD_FAILURE records the problem and the caller gets an
// empty Audio, whose frame count of 0 fails the length checks that follow.
Audio readAudio(const std::string& path) {
    Audio audio;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return audio;
    }
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, audio.samples.data(), info.frames);
    sf_close(f);
    return audio;
}

Audio silence(int channels, int rate, int64_t frames) {
    return Audio{channels, rate, std::vector<float>(static_cast<size_t>(frames * channels), 0.0f)};
}

// Dense programme material well above full scale: two detuned saw-like tones
// and a kick every half second, peaking near +6 dBFS.
Audio hotMaterial(int rate, double seconds) {
    // The noise comes from a fixed seed, so repeated calls with the same arguments give identical
    // samples. Peaks go beyond 1.0, which survives in a float file but not in a PCM one.
    Audio a = silence(2, rate, static_cast<int64_t>(seconds * rate));
    uint32_t noise = 12345;
    for (int64_t i = 0; i < a.frames(); ++i) {
        const double t = static_cast<double>(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits of the generator run from 0 to 16777215; dividing by 8388608 and
        // subtracting 1 maps them to -1 up to just under 1, then 0.3 sets the noise level.
        const double n = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.3;
        const double kickPhase = std::fmod(t, 0.5);
        // The phase restarts every half second, by when the envelope has fallen to exp(-9), about
        // 0.0001, so the restart makes no audible step.
        const double kick = std::exp(-kickPhase * 18.0) * std::sin(2 * M_PI * 55.0 * kickPhase) * 1.2;
        const double tones = 0.5 * std::sin(2 * M_PI * 220.0 * t) + 0.4 * std::sin(2 * M_PI * 3311.0 * t);
        // The channels differ on purpose: the right one has weaker tones and inverted noise, so
        // the material is neither mono nor a plain copy.
        a.samples[static_cast<size_t>(2 * i)] = static_cast<float>(kick + tones + n);
        a.samples[static_cast<size_t>(2 * i + 1)] = static_cast<float>(kick + 0.8 * tones - n);
    }
    return a;
}

// Makes one shell word of the string. Inside single quotes only the quote itself is special, so it
// is written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Gives the whole content, byte for byte, or an empty string when the file can't be opened; a
// check for expected text then fails rather than crashes.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What one run of the tool gave back: its exit status and the captured text of both output
// streams.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Gives each test a fresh temporary folder and the means to run the tool in it. Googletest builds
// a new fixture object per test, so dir isn't shared between tests, and files() can be compared
// with an exact set of names.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vsr-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Recursive because some tests create subfolders and leave files in them.
    void TearDown() override { std::system(("rm -rf " + quote(dir)).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Runs the tool through the shell and waits for it. The standard --plugin option comes first;
    // tests for another plug-in pass a second --plugin in args and rely on the later one taking
    // effect.
    ToolRun run(const std::vector<std::string>& args) const {
        std::string command = quote(VSR_TOOL_PATH) + " --plugin " + quote(VSR_PLUGIN_PATH);
        for (const std::string& a : args) command.append(" ").append(quote(a));
        // The captures sit in the test's own folder, so parallel test processes don't mix them up.
        // They are deleted before run() returns, or files() would list them.
        const std::string outFile = dir + "/.stdout", errFile = dir + "/.stderr";
        command.append(" >").append(quote(outFile));
        command.append(" 2>").append(quote(errFile));
        // With no terminal input, a tool that tried to read from stdin would get end of file
        // instead of hanging the test.
        command.append(" </dev/null");
        const int raw = std::system(command.c_str());
        // system() returns a wait status, not the exit code, so it has to be decoded. Anything but
        // a normal exit becomes -1, which matches no status the tests expect.
        ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(outFile), slurp(errFile)};
        unlink(outFile.c_str());
        unlink(errFile.c_str());
        return r;
    }

    // Lists the names directly in the test folder, hidden ones and subfolders included, so a
    // leftover temporary file shows up. It doesn't look inside subfolders.
    std::set<std::string> files() const {
        std::set<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
        return names;
    }

    std::string dir;
};

// ---- Latency compensation ------------------------------------------------

struct AlignmentCase {
    // One combination of input shape and block size. block stays text because it is passed
    // straight to --block; container serves as the file extension and selects the format written.
    int channels;
    int rate;
    const char* block;
    const char* container;
};

// Largest difference allowed per sample, 80 dB below full scale. It also covers the rounding of
// the 24-bit FLAC case.
constexpr float kBypassResidue = 1e-4f;

// Googletest finds this by overload and prints the parameter in readable form when a case fails,
// in place of its raw bytes.
void PrintTo(const AlignmentCase& c, std::ostream* os) {
    *os << c.channels << " ch " << c.rate << " Hz " << c.container << " block " << c.block;
}

class RenderAlignment : public RenderTool, public ::testing::WithParamInterface<AlignmentCase> {};

// Bypass keeps the whole chain running and fades to the dry path after a
// reset, so the impulses come after the fade has settled; the dry path then
// leaves them untouched but for the fade's float residue.
TEST_P(RenderAlignment, ImpulsesComeOutAtTheirInputIndex) {
    const AlignmentCase c = GetParam();
    // One and a half seconds. The impulses start at one second, which leaves that first second for
    // the fade; at 44100 Hz they sit at frames 44100 and 44877 of 66150.
    Audio in = silence(c.channels, c.rate, c.rate + c.rate / 2);
    const int64_t left = c.rate, right = c.rate + 777;
    in.samples[static_cast<size_t>(left * c.channels)] = 1.0f;
    // A different place, size and sign from the left impulse, so swapped channels or a flipped
    // polarity can't pass unnoticed. A mono case has just the first impulse.
    if (c.channels == 2) in.samples[static_cast<size_t>(right * 2 + 1)] = -0.5f;
    const std::string input = path(std::string("in.") + c.container);
    const std::string output = path(std::string("out.") + c.container);
    // FLAC holds integers, so that case is written with 24 bits, while WAV keeps the floats
    // exactly.
    writeAudio(input, in, (std::string(c.container) == "flac" ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24
                                                               : SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    // No tail is rendered, so the output must have exactly as many frames as the input, and the
    // two can be compared frame by frame.
    const ToolRun r = run({"--set", "bypass=on", "--tail", "0", "--block", c.block, "--quiet", input, output});
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = readAudio(output);
    ASSERT_EQ(out.channels, c.channels);
    ASSERT_EQ(out.rate, c.rate);
    ASSERT_EQ(out.frames(), in.frames());
    for (int ch = 0; ch < c.channels; ++ch) {
        int64_t loudest = -1;
        for (int64_t i = 0; i < out.frames(); ++i) {
            EXPECT_NEAR(out.at(i, ch), in.at(i, ch), kBypassResidue) << "frame " << i << " channel " << ch;
            // The strict comparison keeps the first of equal peaks. Finding the peak separately
            // tells a shifted impulse apart from one that is merely too quiet or too loud.
            if (loudest < 0 || std::fabs(out.at(i, ch)) > std::fabs(out.at(loudest, ch))) loudest = i;
        }
        EXPECT_EQ(loudest, ch == 0 ? left : right) << "channel " << ch;
    }
}

// Test names may contain only letters, digits and underscores, so the parts are joined without
// spaces, as in Stereo48000HzwavBlock512.
std::string alignmentName(const ::testing::TestParamInfo<AlignmentCase>& info) {
    const AlignmentCase& c = info.param;
    return std::string(c.channels == 1 ? "Mono" : "Stereo") + std::to_string(c.rate) + "Hz" + c.container +
           "Block" + c.block;
}

// Block sizes go from a single frame to 4096, so the latency to remove may span many blocks or end
// inside the first one.
INSTANTIATE_TEST_SUITE_P(Files, RenderAlignment,
                         ::testing::Values(AlignmentCase{2, 48000, "512", "wav"},
                                           AlignmentCase{1, 44100, "100", "wav"},
                                           AlignmentCase{2, 96000, "4096", "flac"},
                                           AlignmentCase{2, 44100, "1", "wav"}),
                         alignmentName);

TEST_F(RenderTool, TailFollowsTheInputAndEndsInSilence) {
    // Without --tail the tool chooses the length itself, so the test sets bounds: at least the
    // input, and at most one second more at this rate.
    Audio in = hotMaterial(48000, 0.5);
    writeAudio(path("in.wav"), in);
    const ToolRun r = run({"--quiet", path("in.wav"), path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = readAudio(path("out.wav"));
    ASSERT_GE(out.frames(), in.frames());
    EXPECT_LE(out.frames(), in.frames() + 48000) << "the tail of a limiter dies away quickly";
    EXPECT_NE(out.at(in.frames() - 1, 0), 0.0f) << "the input's last frames are not cut off";
}

// ---- Ceiling ---------------------------------------------------------------

struct CeilingCase {
    // Kept as text because the same string goes into --set and is parsed again to work out the
    // limit.
    const char* ceiling;
    const char* format;  // --format, or "" for the input's float
    float tolerance;     // one step of the written format
};

void PrintTo(const CeilingCase& c, std::ostream* os) { *os << "ceiling " << c.ceiling << " format " << c.format; }

class RenderCeiling : public RenderTool, public ::testing::WithParamInterface<CeilingCase> {};

TEST_P(RenderCeiling, WrittenFileStaysUnderTheCeiling) {
    const CeilingCase c = GetParam();
    writeAudio(path("in.wav"), hotMaterial(44100, 3.0));
    std::vector<std::string> args = {"--set", std::string("ceiling=") + c.ceiling, "--set", "input=6", "--quiet"};
    // With an empty format the option is left out altogether, so the tool's own choice of output
    // format is what gets tested.
    if (*c.format != '\0') args.insert(args.end(), {"--format", c.format});
    args.insert(args.end(), {path("in.wav"), path("out.wav")});
    const ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = readAudio(path("out.wav"));
    // Turns decibels into amplitude: a ceiling of -3 gives about 0.708, and -1 gives about 0.891.
    const float limit = std::pow(10.0f, std::strtof(c.ceiling, nullptr) / 20.0f);
    float peak = 0.0f;
    for (float s : out.samples) peak = std::max(peak, std::fabs(s));
    // A float file must meet the limit exactly. The 24-bit case may be over by one step, since
    // rounding can lift a sample that sits at the ceiling. The lower bound below keeps a silent
    // file from passing.
    EXPECT_LE(peak, limit + c.tolerance);
    EXPECT_GT(peak, limit * 0.5f) << "the material is driven into the limiter";
}

INSTANTIATE_TEST_SUITE_P(Ceilings, RenderCeiling,
                         ::testing::Values(CeilingCase{"-3", "", 0.0f}, CeilingCase{"-0.1", "", 0.0f},
                                           CeilingCase{"-1", "24", 1.0f / 8388608.0f}),
                         [](const ::testing::TestParamInfo<CeilingCase>& info) {
                             // Minus signs and dots aren't allowed in test names, so they are
                             // replaced: a ceiling of -0.1 with no format becomes
                             // Ceilingm0_1FormatAsInput.
                             std::string name = std::string("Ceiling") + info.param.ceiling + "Format" +
                                                (*info.param.format != '\0' ? info.param.format : "AsInput");
                             for (char& ch : name)
                                 if (ch == '-') ch = 'm'; else if (ch == '.') ch = '_';
                             return name;
                         });

// ---- Settings --------------------------------------------------------------

std::string listedValue(const std::string& listing, const std::string& id) {
    // Returns the whole line whose second word is the id, the first word being the index. If no
    // line matches, the result is empty and a search in it finds nothing, so the caller's check
    // fails.
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, word;
        words >> index >> word;
        if (word == id) return line;
    }
    return {};
}

TEST_F(RenderTool, ProgramAndSetsShowInTheListing) {
    // Each --set uses another way to name or write a value: a number with its unit, a choice in
    // lower case, a switch word, an index in place of the id, and a normalized value under a
    // capitalized name. No audio files are needed with --list.
    const ToolRun r = run({"--list", "--program", "Trap Master", "--set", "ceiling=-2.5 dB", "--set",
                       "profile=dynamic", "--set", "match=on", "--set", "0=3", "--set", "Release=norm:1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(listedValue(r.out, "ceiling").find("-2.5 dB"), std::string::npos) << r.out;
    EXPECT_NE(listedValue(r.out, "profile").find("Dynamic"), std::string::npos);
    EXPECT_NE(listedValue(r.out, "match").find("On"), std::string::npos);
    EXPECT_NE(listedValue(r.out, "input").find("3.0 dB"), std::string::npos) << "by index";
    EXPECT_NE(listedValue(r.out, "release").find("800"), std::string::npos) << "by name, normalized";
    // From the program:
    EXPECT_NE(listedValue(r.out, "auto").find("On"), std::string::npos);
    EXPECT_NE(listedValue(r.out, "target").find("-10.0 LU"), std::string::npos);
    EXPECT_NE(listedValue(r.out, "transient").find("85 %"), std::string::npos);
}

// Splits at every comma with no regard for quotes, which suits plain numeric tables. Row 0 is the
// header. An empty cell at the end of a line is dropped, as getline has nothing left to read
// there.
std::vector<std::vector<std::string>> readCsv(const std::string& file) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(slurp(file));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream cellStream(line);
        std::string cell;
        while (std::getline(cellStream, cell, ',')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

double columnMax(const std::vector<std::vector<std::string>>& csv, const std::string& column) {
    // Looks the column up by its header, so tests don't depend on positions. The file must have at
    // least a header row.
    size_t k = 0;
    while (k < csv[0].size() && csv[0][k] != column) ++k;
    EXPECT_LT(k, csv[0].size()) << column;
    double m = -1e300;
    // Starts at row 1 to skip the header. With no data rows the result stays at -1e300.
    for (size_t r = 1; r < csv.size(); ++r) m = std::max(m, std::strtod(csv[r][k].c_str(), nullptr));
    return m;
}

TEST_F(RenderTool, MetersCsvFollowsTheSettings) {
    // The same input is rendered twice with settings 24 dB apart, so differences between the two
    // tables come from the input gain alone.
    writeAudio(path("in.wav"), hotMaterial(48000, 2.0));
    ASSERT_EQ(run({"--quiet", "--meters", path("driven.csv"), "--set", "input=12", path("in.wav"), path("a.wav")}).status, 0);
    ASSERT_EQ(run({"--quiet", "--meters", path("quiet.csv"), "--set", "input=-12", path("in.wav"), path("b.wav")}).status, 0);
    const auto driven = readCsv(path("driven.csv"));
    const auto quiet = readCsv(path("quiet.csv"));

    // The column count and the names of the first two and the last columns pin the layout for
    // anything that reads the file by position.
    ASSERT_EQ(driven[0].size(), 29u);
    EXPECT_EQ(driven[0][0], "time");
    EXPECT_EQ(driven[0][1], "inl");
    EXPECT_EQ(driven[0][28], "corr");
    // About 30 rows a second over 2 s of input and its short tail.
    EXPECT_GE(driven.size(), 61u);
    // Two seconds at 30 rows a second make 60 rows, plus the header 61. The upper limit leaves
    // room for nine more, about 0.3 s of tail.
    EXPECT_LE(driven.size(), 70u);
    // Starts at 2 because row 0 is the header and row 1 has no earlier time to compare with.
    for (size_t r = 2; r < driven.size(); ++r)
        EXPECT_NEAR(std::stod(driven[r][0]) - std::stod(driven[r - 1][0]), 1.0 / 30.0, 1e-3);

    // Gain reduction is listed as a positive amount, so more limiting means a larger maximum. The
    // margins are well below the 24 dB between the settings because the limiter holds the driven
    // render back.
    EXPECT_GT(columnMax(driven, "finalgr"), columnMax(quiet, "finalgr") + 3.0);
    EXPECT_GT(columnMax(driven, "shortloud"), columnMax(quiet, "shortloud") + 6.0);
    EXPECT_NEAR(columnMax(driven, "inl"), columnMax(quiet, "inl"), 1e-3) << "input meters read before the input gain";
    // No ceiling is set here, so the default of -1 dB applies, with 0.05 dB of leeway for the
    // meter.
    EXPECT_LE(columnMax(driven, "outl"), -1.0 + 0.05) << "output under the default ceiling";
}

TEST_F(RenderTool, SummaryAndPlot) {
    writeAudio(path("in.wav"), hotMaterial(44100, 1.0));
    // Leaves out --quiet, so the summary is printed. run() sends stderr to a file, which is why it
    // must stay empty of progress output.
    const ToolRun r = run({"--plot", path("p.svg"), "--set", "input=12", path("in.wav"), path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress bar when stderr is not a terminal";
    for (const char* item : {"integrated", "loudness range", "true peak", "sample peak", "largest gain reduction",
                             "final", "latency of 384 samples removed"})
        EXPECT_NE(r.out.find(item), std::string::npos) << item << "\n" << r.out;
    const std::string svg = slurp(path("p.svg"));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the file begins with the XML declaration.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n') > 10, true);
    for (const char* item : {"Input short-term", "Output short-term", "Output peak (dBTP)", "Ceiling -1.0 dB", "Final",
                             "Auto Master drive", "input 12.0 dB"})
        EXPECT_NE(svg.find(item), std::string::npos) << item;
    // Guards against drawing a line for a setting that isn't in use; the render above leaves Auto
    // Master at its default.
    EXPECT_EQ(svg.find("Target"), std::string::npos) << "no target line with Auto Master off";
}

// ---- A plug-in without the descriptor ---------------------------------------

TEST_F(RenderTool, PlugInWithoutDescriptorIsDrivenByNamesAndTextEntry) {
    // Uses the fake plug-in, whose output is just its input delayed by 100 frames and scaled, so
    // the expected result is known to the last bit.
    Audio in = hotMaterial(44100, 0.3);
    writeAudio(path("in.wav"), in);
    // The gain goes in as text, which the plug-in reads as the factor itself, so 0.5 halves the
    // signal. Sent as a normalized value, 0.5 would leave it unchanged.
    const ToolRun r = run({"--plugin", VSR_FAKE_PLUGIN_PATH, "--set", "gain=0.5", "--tail", "0", "--block", "64",
                           "--quiet", path("in.wav"), path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = readAudio(path("out.wav"));
    ASSERT_EQ(out.frames(), in.frames()) << "its 100 frames of latency are removed";
    // Exact comparison works because halving a float changes just its exponent, and both files
    // hold floats. One frame of misalignment would fail at once. ASSERT stops at the first
    // difference instead of printing thousands.
    for (size_t i = 0; i < in.samples.size(); ++i) ASSERT_EQ(out.samples[i], in.samples[i] * 0.5f) << i;

    // The value in the listing is the plug-in's own display text, with three decimals, so this
    // also shows that the tool read it back after setting it.
    const ToolRun list = run({"--plugin", VSR_FAKE_PLUGIN_PATH, "--set", "Mute=1", "--list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("does not describe itself"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Mute  1.000"), std::string::npos) << list.out;

    // Three requests that can't be met here: a description, a meter table, and a parameter name
    // the plug-in doesn't have. Each must end with status 1, and the file check after the loop
    // shows that none of them left an output or a table.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--describe"}, {"--meters", path("m.csv"), path("in.wav"), path("o.wav")},
          {"--set", "volume=1", "--list"}}) {
        std::vector<std::string> all = {"--plugin", VSR_FAKE_PLUGIN_PATH};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(run(all).status, 1) << args.front();
    }
    EXPECT_EQ(files(), (std::set<std::string>{"in.wav", "out.wav"}));
}

// A latency that appears only once the plug-in runs is still removed from the
// first sample on; so are Input Gain's index and a normalized value.
TEST_F(RenderTool, LatencyReportedOnlyWhenRunningIsRemoved) {
    // This build reports no latency when loaded and 100 frames from its first audio call on, so
    // the tool has to correct its alignment after rendering has begun.
    Audio in = hotMaterial(44100, 0.3);
    writeAudio(path("in.wav"), in);
    // The delay is longer than a block of 64 but fits inside one of 4096, so the frames to drop
    // reach into the second block in one case and end within the first in the other.
    for (const char* block : {"64", "4096"}) {
        // A normalized 0.25 is doubled by the plug-in to a gain of 0.5, which is the factor the
        // sample check below expects.
        const ToolRun r = run({"--plugin", VSR_LATE_PLUGIN_PATH, "--set", "0=norm:0.25", "--tail", "0", "--block",
                               block, "--format", "float", path("in.wav"), path("out.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("latency of 100 samples removed\n"), std::string::npos) << r.out;
        const Audio out = readAudio(path("out.wav"));
        ASSERT_EQ(out.frames(), in.frames());
        for (size_t i = 0; i < in.samples.size(); ++i) ASSERT_EQ(out.samples[i], in.samples[i] * 0.5f) << "block " << block << " sample " << i;
    }
}

// Loudness in LUFS and true peak in dBTP, the units that --loudness and --true-peak are compared
// in.
struct Loudness {
    double integrated;
    double truePeak;
};

Loudness measure(const Audio& a) {
    // Measures the written file with libebur128 directly, so the loudness tests don't depend on
    // the figures the tool prints.
    ebur128_state* st = ebur128_init(static_cast<unsigned>(a.channels), static_cast<unsigned long>(a.rate),
                                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(st, a.samples.data(), static_cast<size_t>(a.frames()));
    Loudness l{};
    ebur128_loudness_global(st, &l.integrated);
    double peak = 0.0;
    for (int c = 0; c < a.channels; ++c) {
        double v = 0.0;
        ebur128_true_peak(st, static_cast<unsigned>(c), &v);
        // The library gives the true peak per channel and as a linear amplitude; the loudest
        // channel counts, and it is converted to decibels afterwards. Silence would give minus
        // infinity.
        peak = std::max(peak, v);
    }
    l.truePeak = 20.0 * std::log10(peak);
    ebur128_destroy(&st);
    return l;
}

// ---- Loudness target -------------------------------------------------------

Audio sine(int rate, double seconds, double hz, double amplitude) {
    // Both channels get the same samples. The amplitude is linear, so 0.05 is about -26 dB.
    Audio a = silence(2, rate, static_cast<int64_t>(seconds * rate));
    for (int64_t i = 0; i < a.frames(); ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
        a.samples[static_cast<size_t>(2 * i)] = v;
        a.samples[static_cast<size_t>(2 * i + 1)] = v;
    }
    return a;
}

// Short clicks over a faint bed: a crest factor of about 25 dB.
Audio sparseClicks(int rate, double seconds) {
    Audio a = sine(rate, seconds, 330.0, 0.01);
    for (int64_t i = 0; i < a.frames(); ++i) {
        const double phase = std::fmod(static_cast<double>(i) / rate, 0.25);
        // A burst of 4 ms every quarter second. At 2500 Hz that is exactly ten cycles, so it
        // starts and ends at zero and adds no step of its own.
        const double click = phase < 0.004 ? 0.9 * std::sin(2 * M_PI * 2500.0 * phase) : 0.0;
        for (int c = 0; c < 2; ++c) a.samples[static_cast<size_t>(2 * i + c)] += static_cast<float>(click);
    }
    return a;
}

// Quiet and loud halves, 20 dB apart.
Audio twoLevels(int rate, double seconds) {
    // The first half is cut to a tenth, which is 20 dB, before both halves are halved. The quiet
    // part tests that the gating in the loudness measure is handled, as a plain average would not
    // match.
    Audio a = hotMaterial(rate, seconds);
    for (int64_t i = 0; i < a.frames() / 2; ++i)
        for (int c = 0; c < 2; ++c) a.samples[static_cast<size_t>(2 * i + c)] *= 0.1f;
    for (float& v : a.samples) v *= 0.5f;
    return a;
}

// make is a plain function pointer, so the lambdas in the case list can't capture anything. An
// empty truePeak leaves the option out, and the check then uses -1 dBTP as the limit.
struct LoudnessCase {
    const char* name;
    Audio (*make)(int rate);
    const char* target;
    const char* truePeak;
};

void PrintTo(const LoudnessCase& c, std::ostream* os) { *os << c.name << " at " << c.target; }

class RenderLoudness : public RenderTool, public ::testing::WithParamInterface<LoudnessCase> {};

TEST_P(RenderLoudness, LandsOnTheTargetUnderTheTruePeak) {
    const LoudnessCase c = GetParam();
    // The generators take just the rate, and 44100 is used throughout; the length is set inside
    // each case.
    writeAudio(path("in.wav"), c.make(44100));
    std::vector<std::string> args = {"--loudness", c.target, "--format", "float", path("in.wav"), path("out.wav")};
    if (*c.truePeak != '\0') args.insert(args.begin(), {"--true-peak", c.truePeak});
    const ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("pass 1: input gain"), std::string::npos) << r.out;
    // The tool has to say that it landed, and the measurements below check that claim on the file
    // itself.
    EXPECT_NE(r.out.find(", landed\n"), std::string::npos) << r.out;
    const Loudness out = measure(readAudio(path("out.wav")));
    // The loudness may miss the target by 0.1 LU either way, but the true peak has no leeway above
    // its limit.
    EXPECT_NEAR(out.integrated, std::strtod(c.target, nullptr), 0.1) << r.out;
    EXPECT_LE(out.truePeak, *c.truePeak != '\0' ? std::strtod(c.truePeak, nullptr) : -1.0) << r.out;
    EXPECT_EQ(files(), (std::set<std::string>{"in.wav", "out.wav"})) << "the passes leave no files";
}

// The material runs from a steady tone to sparse peaks, because the gain needed depends on how
// much the limiter takes away. The sine starts near -26 LUFS and needs about 12 dB; the clicks
// have far higher peaks for their loudness.
INSTANTIATE_TEST_SUITE_P(
    CrestFactors, RenderLoudness,
    ::testing::Values(
        LoudnessCase{"Sine", [](int rate) { return sine(rate, 4.0, 1000.0, 0.05); }, "-14", ""},
        LoudnessCase{"HotDense", [](int rate) { return hotMaterial(rate, 4.0); }, "-9", ""},
        LoudnessCase{"HotDenseDown", [](int rate) { return hotMaterial(rate, 4.0); }, "-13", "-3"},
        LoudnessCase{"SparseClicks", [](int rate) { return sparseClicks(rate, 4.0); }, "-20", ""},
        LoudnessCase{"TwoLevels", [](int rate) { return twoLevels(rate, 6.0); }, "-14", "-1.5"}),
    [](const ::testing::TestParamInfo<LoudnessCase>& info) { return std::string(info.param.name); });

// ---- Dither ------------------------------------------------------------------

// The level of a sine of the given frequency in the file, in dB relative to
// full scale (amplitude 1 = 0 dB).
double toneLevel(const Audio& a, double hz) {
    // Correlates the left channel with a sine and a cosine of the frequency and combines both, so
    // the tone's phase doesn't matter. Amplitude 1 sums to half the frame count, which the factor
    // 2 turns back into 1, or 0 dB. It is exact for whole cycles, as with 1000 Hz over one second.
    double s = 0.0, c = 0.0;
    for (int64_t i = 0; i < a.frames(); ++i) {
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / a.rate;
        s += a.at(i, 0) * std::sin(phase);
        c += a.at(i, 0) * std::cos(phase);
    }
    return 20.0 * std::log10(2.0 * std::hypot(s, c) / static_cast<double>(a.frames()));
}

TEST_F(RenderTool, SixteenBitOutputIsDitheredUnlessAskedNot) {
    // -85 dBFS: under two steps of 16 bits, where plain rounding is all harmonics.
    writeAudio(path("in.wav"), sine(48000, 1.0, 1000.0, std::pow(10.0, -85.0 / 20.0)));
    struct Case {
        std::vector<std::string> args;
        bool dithered;
    };
    for (const Case& c : {Case{{"--format", "16"}, true}, Case{{"--format", "16", "--dither", "none"}, false},
                          Case{{"--format", "24", "--dither", "tpdf"}, true}}) {
        // The fake plug-in at its default gain of 1 passes the samples through unchanged once its
        // delay is removed, so what differs in the output comes from the conversion to integers.
        std::vector<std::string> args = {"--plugin", VSR_FAKE_PLUGIN_PATH, "--tail", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {path("in.wav"), path("a.wav")});
        ASSERT_EQ(run(args).status, 0);
        // Renders again with just the output name changed. The files are then compared byte for
        // byte, so the dither noise must be the same from run to run.
        args.back() = path("b.wav");
        const ToolRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("TPDF dither") != std::string::npos, c.dithered) << r.out;
        EXPECT_EQ(slurp(path("a.wav")), slurp(path("b.wav"))) << "renders repeat exactly";
        const Audio out = readAudio(path("a.wav"));
        // Not checked without dither, since plain rounding of so small a tone changes its level as
        // well as its shape.
        if (c.dithered) {
            EXPECT_NEAR(toneLevel(out, 1000.0), -85.0, 0.5) << "dither keeps the tone's level";
        }
        // args[1] is the value after --format. The check works both ways: with dither the third
        // harmonic must stay below -110 dB, and without it the harmonic must be there, which shows
        // that the test can detect missing dither. At 24 bits the steps are too fine for that.
        if (c.args[1] == "16") {
            EXPECT_EQ(toneLevel(out, 3000.0) < -110.0, c.dithered) << "third harmonic " << toneLevel(out, 3000.0);
        }
    }
}

// ---- Batches -----------------------------------------------------------------

TEST_F(RenderTool, BatchRendersEveryFileItCanAndSaysWhichFailed) {
    // The folder is made beforehand, because a missing output folder is an error, as one of the
    // failure cases checks.
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    // The two good inputs differ in rate, length and container, so settings carried over from one
    // file to the other would show in the results.
    const Audio a = hotMaterial(44100, 0.5), b = sine(48000, 0.7, 440.0, 0.5);
    writeAudio(path("a.wav"), a);
    writeAudio(path("b.flac"), b, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    { std::ofstream(path("broken.wav")) << "not audio"; }
    // The broken file stands between the good ones, so the batch has to go on after a failure. Its
    // status is 1 even though two files were rendered.
    const ToolRun r = run({"-j", "2", "--tail", "0", path("a.wav"), path("broken.wav"), path("b.flac"), "--out-dir",
                           path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("broken.wav: cannot read"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 3 files failed"), std::string::npos) << r.err;
    for (const char* name : {"a.wav", "b.flac", "broken.wav"}) EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("out LUFS"), std::string::npos) << r.out;
    EXPECT_EQ(readAudio(path("out/a.wav")).frames(), a.frames());
    EXPECT_EQ(readAudio(path("out/b.flac")).frames(), b.frames());
    EXPECT_EQ(readAudio(path("out/b.flac")).rate, 48000);

    // The same result from one file at a time, and a container for all.
    ASSERT_EQ(mkdir(path("flac").c_str(), 0755), 0);
    // One job, with its number attached to the option, and a format that replaces both containers:
    // a.wav becomes a.flac in the output folder.
    const ToolRun one = run({"-j1", "--quiet", "--tail", "0", "--format", "flac,24", path("a.wav"), path("b.flac"),
                             "--out-dir", path("flac")});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(readAudio(path("flac/a.flac")).samples.size(), readAudio(path("out/a.wav")).samples.size());
    // files() lists just the top folder, so the subfolder is read here. The dot entries aren't
    // filtered out, which is why the expected set contains them.
    std::set<std::string> names;
    DIR* d = opendir(path("flac").c_str());
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.flac", "b.flac"}));
}

// ---- Input formats and help ----------------------------------------------------

TEST_F(RenderTool, CompressedInputsRenderWithTheDefaultFormat) {
    const Audio in = hotMaterial(44100, 0.5);
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c : {Case{"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}, Case{"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}}) {
        SF_INFO probe{};
        probe.format = c.format;
        probe.channels = 2;
        probe.samplerate = 44100;
        // libsndfile may be built without one of these encoders; the case is then passed over, as
        // its input couldn't be written.
        if (sf_format_check(&probe) == 0) continue;
        writeAudio(path(c.name), in, c.format);
        const ToolRun r = run({path(c.name), path("out.wav")});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // No --format is given, and the lossy format of the input isn't carried over, so the tool
        // falls back to 24-bit WAV.
        EXPECT_NE(r.out.find("24-bit WAV"), std::string::npos) << r.out;
        // Lossy codecs needn't return the exact number of frames, so up to 2048 missing frames are
        // accepted. There is no upper bound because a tail is rendered too.
        EXPECT_GE(readAudio(path("out.wav")).frames(), in.frames() - 2048) << c.name;
    }
    const ToolRun help = run({"--help"});
    for (const char* item : {"Ogg", "mp3", "TPDF", "--loudness", "--out-dir", "norm:"})
        EXPECT_NE(help.out.find(item), std::string::npos) << item;
}

// ---- Any VST 2 plug-in ---------------------------------------------------------

constexpr const char* kLspLimiter = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";

TEST_F(RenderTool, ForeignLimiterIsSetByShownValuesAndAligned) {
    // Depends on a plug-in installed on the system, so the test is skipped, not failed, where it
    // is absent.
    if (access(kLspLimiter, R_OK) != 0) GTEST_SKIP() << kLspLimiter << " is not installed";
    // Sets values by id, by index, by the text of a choice and by normalized value. The rows
    // checked below hold the text shown for the parameters, not the numbers sent.
    const ToolRun list = run({"--plugin", kLspLimiter, "--set", "th=-6", "--set", "14=0.25", "--set", "dith=16bit",
                              "--set", "knee=norm:0.75", "--list"});
    ASSERT_EQ(list.status, 0) << list.err;
    for (const char* row : {"th      -6.00 dB", "ovs     Half x4", "dith    16bit", "knee    6.00 dB"})
        EXPECT_NE(list.out.find(row), std::string::npos) << row << "\n" << list.out;
    EXPECT_EQ(run({"--plugin", kLspLimiter, "--set", "th=-60", "--list"}).status, 1) << "outside what it shows";

    Audio in = silence(2, 48000, 48000);
    // A single impulse in both channels at frame 24000, half a second in; the factor 2 is for the
    // interleaving.
    in.samples[2 * 24000] = in.samples[2 * 24000 + 1] = 0.25f;
    writeAudio(path("in.wav"), in);
    // Two lookahead settings, so that the alignment can't pass by luck with one fixed latency.
    for (const char* lookahead : {"5", "10"}) {
        const ToolRun r = run({"--plugin", kLspLimiter, "--set", std::string("lk=") + lookahead, "--tail", "0",
                               path("in.wav"), path("out.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        // If the plug-in reported no latency, the position check below would prove nothing about
        // its removal.
        EXPECT_EQ(r.out.find("latency of 0 samples"), std::string::npos) << r.out;
        const Audio out = readAudio(path("out.wav"));
        ASSERT_EQ(out.frames(), in.frames());
        int64_t loudest = 0;
        for (int64_t i = 0; i < out.frames(); ++i)
            if (std::fabs(out.at(i, 0)) > std::fabs(out.at(loudest, 0))) loudest = i;
        EXPECT_EQ(loudest, 24000) << "lookahead " << lookahead << "\n" << r.out;
    }
}

// ---- Failures --------------------------------------------------------------

struct FailureCase {
    // One command line that must fail, with a part of the message expected on stderr and the exit
    // status.
    const char* what;  // also the test's name
    std::vector<std::string> args;  // "IN" and "OUT" stand for the paths
    const char* message;
    int status;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class RenderFailure : public RenderTool, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RenderFailure, ReportsAndLeavesNoOutput) {
    // Writes the same set of inputs for each case, good and bad, so a case needs just its
    // arguments and the expected outcome.
    const FailureCase c = GetParam();
    writeAudio(path("in.wav"), hotMaterial(44100, 0.2));
    writeAudio(path("three.wav"), silence(3, 44100, 100));
    writeAudio(path("quiet.wav"), silence(2, 44100, 44100));
    // A full second, like quiet.wav, because integrated loudness is measured in blocks of 400 ms,
    // which the 0.2 s of in.wav can't fill.
    writeAudio(path("long.wav"), hotMaterial(44100, 1.0));
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    { std::ofstream(path("text.wav")) << "this is not audio\n"; }
    { std::ofstream(path("fake.so")) << "not a library\n"; }
    // Taken after the inputs are written and before the run, so a difference afterwards is
    // something the tool created or removed.
    const std::set<std::string> before = files();
    std::vector<std::string> args;
    // Replaces placeholders by paths in the test folder, which isn't known when the case list is
    // built: IN is in.wav, IN:three.wav and OUT:o.wav are the names after the colon, and the rest
    // is passed on as it is. OUT:. becomes the folder itself.
    for (const std::string& a : c.args) {
        if (a == "IN") args.push_back(path("in.wav"));
        else if (a.rfind("IN:", 0) == 0) args.push_back(path(a.substr(3)));
        else if (a.rfind("OUT:", 0) == 0) args.push_back(path(a.substr(4)));
        else args.push_back(a);
    }
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(files(), before) << c.what << ": nothing written, no temporary file left";
}

// Status 2 marks a command line that is incomplete, such as a missing output or a --set without a
// value. Status 1 covers requests that are well formed but can't be carried out.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderFailure,
    ::testing::Values(
        FailureCase{"missing input", {"IN:nothing.wav", "OUT:o.wav"}, "input file not found", 1},
        FailureCase{"not audio", {"IN:text.wav", "OUT:o.wav"}, "cannot read", 1},
        FailureCase{"three channels", {"IN:three.wav", "OUT:o.wav"}, "only mono and stereo", 1},
        FailureCase{"unknown output type", {"IN", "OUT:o.mp3"}, "unknown output format", 1},
        FailureCase{"output is a folder", {"IN", "OUT:folder"}, "folder: it is a folder", 1},
        FailureCase{"loudness out of reach", {"--loudness", "0", "IN:long.wav", "OUT:o.wav"}, "cannot reach 0.0 LUFS under -1.0 dBTP: at the largest Input Gain (+18.0 dB)", 1},
        FailureCase{"loudness of silence", {"--loudness", "-14", "IN:quiet.wav", "OUT:o.wav"}, "the input is silent", 1},
        FailureCase{"loudness sets the ceiling", {"--loudness", "-14", "--set", "ceiling=-2", "IN", "OUT:o.wav"}, "drop --set ceiling", 1},
        FailureCase{"loudness without a descriptor", {"--plugin", VSR_FAKE_PLUGIN_PATH, "--loudness", "-14", "IN", "OUT:o.wav"}, "needs a plug-in with VelkSpireBand's Input Gain", 1},
        FailureCase{"batch output folder missing", {"IN", "--out-dir", "OUT:none"}, "output folder not found", 1},
        FailureCase{"batch over its own input", {"IN", "--out-dir", "OUT:."}, "would overwrite its own input", 1},
        FailureCase{"normalized out of range", {"--set", "1=norm:1.5", "IN", "OUT:o.wav"}, "from 0 to 1 after norm:", 1},
        FailureCase{"meter set", {"--set", "finalgr=3", "IN", "OUT:o.wav"}, "is a meter", 1},
        FailureCase{"missing plug-in", {"--plugin", "/nonexistent/x.so", "IN", "OUT:o.wav"}, "cannot load plug-in", 1},
        FailureCase{"not a plug-in", {"--plugin", "IN:fake.so", "IN", "OUT:o.wav"}, "cannot load plug-in", 1},
        FailureCase{"unknown id", {"--set", "volume=3", "IN", "OUT:o.wav"}, "unknown parameter 'volume'", 1},
        FailureCase{"bad choice", {"--set", "profile=Loud", "IN", "OUT:o.wav"}, "not one of Balanced, Trap, Dynamic", 1},
        FailureCase{"bad number", {"--set", "ceiling=low", "IN", "OUT:o.wav"}, "not a number", 1},
        FailureCase{"unknown program", {"--program", "Loudest", "IN", "OUT:o.wav"}, "unknown program 'Loudest'", 1},
        FailureCase{"meters folder missing", {"--meters", "OUT:no/m.csv", "IN", "OUT:o.wav"}, "cannot create", 1},
        FailureCase{"no output named", {"IN"}, "expected an INPUT and an OUTPUT", 2},
        FailureCase{"set without value", {"--set", "ceiling", "IN", "OUT:o.wav"}, "ID=VALUE", 2}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // Turns the description into a valid test name by dropping spaces and hyphens and raising
        // the letter after each: "not a plug-in" becomes NotAPlugIn. Descriptions must therefore
        // stay distinct after this, and free of other punctuation.
        std::string name;
        bool upper = true;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            if (*p == ' ' || *p == '-') {
                upper = true;
                continue;
            }
            name += upper && *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
            upper = false;
        }
        return name;
    });

TEST_F(RenderTool, FailedRunKeepsAnExistingOutput) {
    // Compares the content and not just the name, as the list of files would look the same if the
    // old result had been emptied or overwritten. The unknown parameter makes the run fail.
    writeAudio(path("in.wav"), hotMaterial(44100, 0.2));
    { std::ofstream(path("out.wav")) << "previous result"; }
    const ToolRun r = run({"--set", "volume=1", path("in.wav"), path("out.wav")});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(slurp(path("out.wav")), "previous result");
}

}  // namespace
