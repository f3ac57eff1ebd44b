/*
 * Writes the three Turtle texts that let an LV2 host know a plug-in without running it. The
 * manifest names the plug-in, its binary and its presets and points to the other two files; the
 * description lists the ports; the presets file holds the factory programs' values. Port indices
 * come from the same PortLayout that the running instance uses, so the text and the connected
 * buffers agree. The small append functions build on one string, and most leave the statement open
 * for the next one to continue or close.
 */
#include "TurtleBundle.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "../Plugin.h"
#include "PortLayout.h"

namespace kyx::lv2 {

namespace {

// Each prefix used by the writers below needs an entry here, or the Turtle does not parse. All
// three files carry the whole list.
constexpr const char* kPrefixes[][2] = {
    {"atom", "http://lv2plug.in/ns/ext/atom#"},
    {"doap", "http://usefulinc.com/ns/doap#"},
    {"foaf", "http://xmlns.com/foaf/0.1/"},
    {"lv2", "http://lv2plug.in/ns/lv2core#"},
    {"opts", "http://lv2plug.in/ns/ext/options#"},
    {"pprops", "http://lv2plug.in/ns/ext/port-props#"},
    {"pset", "http://lv2plug.in/ns/ext/presets#"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
    {"state", "http://lv2plug.in/ns/ext/state#"},
    {"units", "http://lv2plug.in/ns/extensions/units#"},
    {"urid", "http://lv2plug.in/ns/ext/urid#"},
};

void appendPrefixes(std::string& out) {
    for (const auto& prefix : kPrefixes) {
        out += "@prefix ";
        out += prefix[0];
        out += ": <";
        out += prefix[1];
        out += "> .\n";
    }
    out += '\n';
}

// The text goes in unescaped, so it must already be a valid IRI without spaces or angle brackets.
// A bare file name is a relative IRI, resolved against the file it stands in.
void appendIri(std::string& out, std::string_view iri) {
    out += '<';
    out += iri;
    out += '>';
}

void appendString(std::string& out, std::string_view s) {
    out += '"';
    for (const char c : s) {
        // A quote or backslash gets a backslash in front, so that neither can end the string early
        // or start an escape. A line break has to become the two characters \n, since a string in
        // single double-quotes may not span lines.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
}

// The shortest text that reads back as the same float, as a Turtle decimal
// (or double, when it needs an exponent): never a bare integer, whatever the
// locale.
void appendDecimal(std::string& out, float v) {
    // An infinity would otherwise be written as inf.0, which is no Turtle number. The exception
    // passes out through describeBundle, so no bundle is returned.
    if (!std::isfinite(v)) throw std::domain_error("a port value must be finite");
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    const std::string_view text(buffer, static_cast<size_t>(r.ptr - buffer));
    out += text;
    // 20 comes out of to_chars as 20 and becomes 20.0, while 0.5 and 1e+10 already read as
    // non-integers and stay as they are.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void appendInteger(std::string& out, float v) {
    char buffer[16];
    // Rounded before the cast, because the cast alone cuts off the fraction and would turn 2.9
    // into 2.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long>(roundHalfAway(v)));
    out.append(buffer, r.ptr);
}

// Bool, Int and Choice values are all written as integers, so a toggle's default reads 1 and not
// 1.0.
bool isWhole(ParameterKind kind) { return kind != ParameterKind::Float; }

void appendValue(std::string& out, const ParameterInfo& info, float v) {
    if (isWhole(info.kind))
        appendInteger(out, v);
    else
        appendDecimal(out, v);
}

// The core vocabulary's units where one fits; others are described in place.
void appendUnit(std::string& out, const ParameterInfo& info) {
    static constexpr const char* kKnownUnits[][2] = {
        {"dB", "units:db"}, {"ms", "units:ms"}, {"Hz", "units:hz"}, {"%", "units:pc"}};
    // A parameter without a unit adds nothing; the port statement stays open for the caller to
    // close.
    if (info.unit.empty()) return;
    out += " ;\n        units:unit ";
    for (const auto& known : kKnownUnits) {
        // The match is exact, including case: dB finds the vocabulary's unit, while db would be
        // described in place.
        if (info.unit == known[0]) {
            out += known[1];
            return;
        }
    }
    // Limited to 0 to 9 so that the single character added below is a digit. With 2 decimals and
    // the unit st the render text becomes "%.2f st".
    const int digits = info.decimals < 0 ? 0 : (info.decimals > 9 ? 9 : info.decimals);
    std::string render = "%.";
    render += static_cast<char>('0' + digits);
    render += "f ";
    render += info.unit;
    out += "[\n            a units:Unit ;\n            rdfs:label ";
    appendString(out, info.unit);
    out += " ;\n            units:symbol ";
    appendString(out, info.unit);
    out += " ;\n            units:render ";
    appendString(out, render);
    out += "\n        ]";
}

// Opens a port and stops after its name without a separator. Whatever follows must therefore begin
// with " ;" to add a property, or close the bracket. LV2 wants symbols unique within a plug-in, so
// a parameter's id must not equal a generated one such as in_1, out_1 or latency.
void appendPortHead(std::string& out, const char* kind, const char* direction, uint32_t index,
                    std::string_view symbol, std::string_view name) {
    out += "    [\n        a lv2:";
    out += kind;
    out += ", lv2:";
    out += direction;
    out += " ;\n        lv2:index ";
    out += std::to_string(index);
    out += " ;\n        lv2:symbol ";
    appendString(out, symbol);
    out += " ;\n        lv2:name ";
    appendString(out, name);
}

void appendAudioPorts(std::string& out, const char* direction, const char* word,
                      const char* symbolStem, uint32_t first, int32_t count) {
    // Names count from 1 and indices from first: with first at 2, the second output is out_2 at
    // index 3.
    for (int32_t c = 0; c < count; ++c) {
        const std::string number = std::to_string(c + 1);
        appendPortHead(out, "AudioPort", direction, first + static_cast<uint32_t>(c),
                       std::string(symbolStem) + "_" + number, std::string(word) + " " + number);
        // The trailing comma promises another port. That always holds, because the latency port is
        // written last.
        out += "\n    ] ,\n";
    }
}

void appendControlPort(std::string& out, const ParameterInfo& info, uint32_t index) {
    const bool input = isControlInput(info);
    appendPortHead(out, "ControlPort", input ? "InputPort" : "OutputPort", index, info.id,
                   info.name);
    // Default, minimum and maximum are plain values in the parameter's own unit, the same scale
    // that the instance reads from and writes to the port.
    out += " ;\n        lv2:default ";
    appendValue(out, info, info.defaultValue);
    out += " ;\n        lv2:minimum ";
    appendValue(out, info, info.min);
    out += " ;\n        lv2:maximum ";
    appendValue(out, info, info.max);
    switch (info.kind) {
        case ParameterKind::Bool:
            out += " ;\n        lv2:portProperty lv2:toggled";
            break;
        case ParameterKind::Int:
            out += " ;\n        lv2:portProperty lv2:integer";
            break;
        case ParameterKind::Choice:
            out += " ;\n        lv2:portProperty lv2:integer, lv2:enumeration";
            // A choice's value is its position in the list, counted from 0. The first scale point
            // opens the property with " ;" and later ones continue it with a comma, so an empty
            // list writes nothing.
            for (size_t k = 0; k < info.choices.size(); ++k) {
                out += k == 0 ? " ;\n        lv2:scalePoint [\n" : " , [\n";
                out += "            rdfs:label ";
                appendString(out, info.choices[k]);
                out += " ;\n            rdf:value ";
                out += std::to_string(k);
                out += "\n        ]";
            }
            break;
        case ParameterKind::Float:
        default:
            if (info.logarithmic) out += " ;\n        lv2:portProperty pprops:logarithmic";
            break;
    }
    // An output may stay unconnected because the instance skips null output pointers. For an Int
    // output this is a second lv2:portProperty statement, which Turtle adds to the first rather
    // than replacing it.
    if (!input) out += " ;\n        lv2:portProperty lv2:connectionOptional";
    appendUnit(out, info);
    out += "\n    ] ,\n";
}

// Closes without a comma, which ends the port list, so it has to remain the last port written.
// Default and maximum are the latency that the given plug-in object has while the bundle is
// written.
void appendLatencyPort(std::string& out, const Plugin& plugin, uint32_t index) {
    appendPortHead(out, "ControlPort", "OutputPort", index, "latency", "Latency");
    const std::string frames = std::to_string(plugin.latency);
    out += " ;\n        lv2:designation lv2:latency ;\n        lv2:portProperty lv2:reportsLatency, "
           "lv2:integer, lv2:connectionOptional ;\n        lv2:default ";
    out += frames;
    out += " ;\n        lv2:minimum 0 ;\n        lv2:maximum ";
    out += frames;
    out += " ;\n        units:unit units:frame\n    ]";
}

// A factory program's subject line and the plug-in it belongs to.
void appendPresetHead(std::string& out, const Plugin& plugin, const std::string& pluginUri,
                      int32_t program) {
    // The manifest and the presets file both get their subject here. The two must be identical, or
    // the host could not match a preset it found in the manifest with its values.
    appendIri(out, presetUri(plugin, pluginUri, program));
    out += "\n    a pset:Preset ;\n    lv2:appliesTo ";
    appendIri(out, pluginUri);
}

std::string manifest(const Plugin& plugin, const BundleNames& names) {
    std::string out;
    appendPrefixes(out);
    appendIri(out, names.uri);
    out += "\n    a lv2:Plugin ;\n    lv2:binary ";
    appendIri(out, names.binary);
    out += " ;\n    rdfs:seeAlso ";
    appendIri(out, names.description);
    out += " .\n";
    // Presets are announced here with only their type and plug-in; seeAlso sends the host to the
    // presets file for names and values.
    for (int32_t p = 0; p < plugin.numPrograms(); ++p) {
        out += '\n';
        appendPresetHead(out, plugin, names.uri, p);
        out += " ;\n    rdfs:seeAlso ";
        appendIri(out, names.presets);
        out += " .\n";
    }
    return out;
}

std::string description(const Plugin& plugin, const BundleNames& names) {
    const PortLayout layout(plugin);
    std::string out;
    appendPrefixes(out);
    appendIri(out, names.uri);
    out += "\n    a lv2:Plugin, doap:Project, ";
    out += plugin.isInstrument ? "lv2:InstrumentPlugin" : "lv2:LimiterPlugin";
    out += " ;\n    doap:name ";
    appendString(out, plugin.name);
    out += " ;\n    doap:maintainer [\n        a foaf:Person ;\n        foaf:name ";
    appendString(out, plugin.vendor);
    // The URID map and the options are optional because the instance also works without them, with
    // the default block limit and state refused.
    out += "\n    ] ;\n    lv2:optionalFeature lv2:hardRTCapable, urid:map, opts:options ;\n"
           "    lv2:extensionData state:interface ;\n    lv2:port\n";
    appendAudioPorts(out, "InputPort", "In", "in", layout.firstAudioInput, plugin.numInputs);
    appendAudioPorts(out, "OutputPort", "Out", "out", layout.firstAudioOutput, plugin.numOutputs);
    for (int32_t i = 0; i < plugin.numParameters(); ++i)
        appendControlPort(out, plugin.params[static_cast<size_t>(i)], layout.controlPort(i));
    appendLatencyPort(out, plugin, layout.latency);
    out += " .\n";
    return out;
}

std::string presets(const Plugin& plugin, const BundleNames& names) {
    std::string out;
    appendPrefixes(out);
    for (int32_t p = 0; p < plugin.numPrograms(); ++p) {
        const FactoryProgram& program = plugin.programs[static_cast<size_t>(p)];
        if (p > 0) out += '\n';
        appendPresetHead(out, plugin, names.uri, p);
        out += " ;\n    rdfs:label ";
        appendString(out, program.name);
        out += " ;\n    lv2:port";
        bool first = true;
        // Stops at the shorter of the two lists, so a program with fewer values than there are
        // parameters sets only the leading ones.
        for (size_t i = 0; i < program.plainValues.size() && i < plugin.params.size(); ++i) {
            const ParameterInfo& info = plugin.params[i];
            // Output ports are written by the plug-in, so a preset has no value to set there.
            if (!isControlInput(info)) continue;
            out += first ? " [\n" : " , [\n";
            first = false;
            out += "        lv2:symbol ";
            appendString(out, info.id);
            out += " ;\n        pset:value ";
            // Written as a decimal whatever the parameter's kind, so a choice of 3 appears as 3.0.
            appendDecimal(out, program.plainValues[i]);
            out += "\n    ]";
        }
        out += " .\n";
    }
    return out;
}

}  // namespace

// The program index must be valid, as it is used unchecked. "Soft Clip 2" gives
// #preset-soft-clip-2: letters are lowered and each run of other characters becomes one hyphen.
// Names must differ in more than case or punctuation to get different URIs, and renaming a program
// changes its URI.
std::string presetUri(const Plugin& plugin, const std::string& pluginUri, int32_t program) {
    std::string uri = pluginUri + "#preset-";
    // The hyphen that ends the prefix counts too, so "(A) B" gives a-b without a doubled hyphen at
    // the start. Bytes outside ASCII are treated like punctuation.
    for (const char c : plugin.programs[static_cast<size_t>(program)].name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum) uri += c;
        else if (c >= 'A' && c <= 'Z') uri += static_cast<char>(c - 'A' + 'a');
        else if (uri.back() != '-') uri += '-';
    }
    return uri;
}

std::vector<BundleFile> describeBundle(const Plugin& plugin, const BundleNames& names) {
    // The name manifest.ttl is fixed, since LV2 hosts look for exactly that file. The other two
    // names also appear in the manifest's links, so each file must be saved under the name
    // returned here.
    return {{"manifest.ttl", manifest(plugin, names)},
            {names.description, description(plugin, names)},
            {names.presets, presets(plugin, names)}};
}

}  // namespace kyx::lv2
