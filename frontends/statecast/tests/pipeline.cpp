/*
 * Runs a specification through statecast and then flatnet in a temporary directory, reads the
 * resulting low-level net and explores its reachable markings. Place and transition labels and
 * exit flags are scraped from the net file's text and stored by index beside the net. Run's
 * queries combine those per-index vectors with the explored state space: which transitions fire,
 * which label values get marked, and whether dead markings are the end marking. pipeline returns
 * at the first failing step, and only a complete run sets expanded.
 */
#include "pipeline.h"

#include <algorithm>
#include <cctype>
#include <set>


namespace statecast_test {

using testsupport::shell_quote;

// Each line that opens with a quoted name maps that name to the text between the first b" after it
// and the next quote, e.g. "P3" ... b"x=(1,tt)" gives P3 -> x=(1,tt). Lines of another shape are
// skipped, and a later line with the same name overwrites.
std::map<std::string, std::string> ll_labels(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Past the last line this exceeds the size and ends the loop.
        at = end + 1;
        if (line.size() < 3 || line[0] != '"') continue;
        std::size_t close = line.find('"', 1);
        if (close == std::string::npos) continue;
        std::string name = line.substr(1, close - 1);
        std::size_t b = line.find("b\"", close);
        if (b == std::string::npos) continue;
        std::size_t e = line.find('"', b + 2);
        out[name] = line.substr(b + 2, e - b - 2);
    }
    return out;
}

std::set<std::string> ll_exit_places(const std::string& text) {
    std::set<std::string> out;
    bool places = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // The PL and TR header lines switch whether quoted lines are read as places; before either
        // header, no line counts.
        if (line == "PL" || line == "TR") places = line == "PL";
        if (!places || line.size() < 3 || line[0] != '"') continue;
        const std::size_t close = line.find('"', 1);
        if (close == std::string::npos) continue;
        // The position x@y, then the kind letter.
        std::size_t k = close + 1;
        // Skips the position characters after the closing quote, so for "P2"3@-1x the scan stops
        // on 'x' and P2 is recorded.
        while (k < line.size() && (std::isdigit(static_cast<unsigned char>(line[k])) || line[k] == '@' || line[k] == '-'))
            ++k;
        if (k < line.size() && line[k] == 'x') out.insert(line.substr(1, close - 1));
    }
    return out;
}

bool split_label(const std::string& label, std::string& name, std::vector<std::string>& values) {
    // rfind keeps any earlier '=' in the name: "a=b=(1,2)" gives name "a=b" and values 1 and 2.
    std::size_t eq = label.rfind('=');
    if (eq == std::string::npos) return false;
    name = label.substr(0, eq);
    std::string v = label.substr(eq + 1);
    values.clear();
    // Parentheses are stripped only as a pair; the split below always yields at least one value,
    // so "x=" gives one empty value.
    if (!v.empty() && v.front() == '(' && v.back() == ')') v = v.substr(1, v.size() - 2);
    std::size_t from = 0;
    for (;;) {
        std::size_t comma = v.find(',', from);
        values.push_back(v.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return true;
}

std::unique_ptr<Run> pipeline(const std::string& spec, const std::string& options, std::size_t max_states) {
    auto run = std::make_unique<Run>();
    testsupport::write_file(run->file(".if"), spec);
    std::string bin = VOS_BIN_DIR;
    std::string cd = "cd " + shell_quote(run->dir.path()) + " && ";
    run->statecast = testsupport::run(cd + "VOSHOME=" + shell_quote(STATECAST_VOSHOME) + " " + bin +
                                      "/statecast " + options + " spec.if");
    // On failure the run comes back with expanded false and no net, and the RunResult holds the
    // exit code and messages.
    if (run->statecast.exit_code != 0) return run;
    run->flatnet = testsupport::run(cd + bin + "/flatnet spec.hl_net");
    if (run->flatnet.exit_code != 0) return run;
    std::string error;
    auto net = testsupport::read_vos(run->file(".ll_net"), &error);
    if (!net) {
        // An unreadable net is reported as a flatnet failure with exit code -1, so callers check
        // one place for errors.
        run->flatnet.err += "unreadable low-level net: " + error;
        run->flatnet.exit_code = -1;
        return run;
    }
    run->net = *net;
    // operator[] gives an empty label to any place or transition whose name has no b field in the
    // file.
    auto labels = ll_labels(testsupport::read_file(run->file(".ll_net")));
    const std::set<std::string> exits = ll_exit_places(testsupport::read_file(run->file(".ll_net")));
    for (const auto& n : run->net.place_names) {
        run->place_label.push_back(labels[n]);
        run->exit_place.push_back(exits.count(n) != 0);
    }
    for (const auto& n : run->net.trans_names) run->trans_label.push_back(labels[n]);
    run->space = testsupport::explore(run->net, max_states);
    run->expanded = true;
    return run;
}

std::string translate(const std::string& spec, const std::string& options, std::string* err) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("spec.if"), spec);
    auto r = testsupport::run("cd " + shell_quote(dir.path()) + " && VOSHOME=" + shell_quote(STATECAST_VOSHOME) +
                              " " + VOS_BIN_DIR + "/statecast " + options + " spec.if");
    if (err) *err = r.err;
    if (r.exit_code != 0) return {};
    return testsupport::read_file(dir.file("spec.hl_net"));
}

std::vector<std::string> Run::fired() const {
    // The set removes repeated labels and returns them sorted.
    std::set<std::string> seen;
    for (const auto& edges : space.succ)
        for (const auto& e : edges) seen.insert(trans_label[static_cast<std::size_t>(e.first)]);
    return {seen.begin(), seen.end()};
}

std::set<std::string> Run::marked(const std::string& name) const {
    // Values are rejoined with commas but without parentheses, so a place "x=(3,tt)" yields
    // "3,tt".
    std::vector<std::string> values(place_label.size());
    std::vector<bool> of_name(place_label.size(), false);
    for (std::size_t p = 0; p < place_label.size(); ++p) {
        std::string n;
        std::vector<std::string> v;
        if (!split_label(place_label[p], n, v) || n != name) continue;
        of_name[p] = true;
        for (std::size_t i = 0; i < v.size(); ++i) values[p] += (i ? "," : "") + v[i];
    }
    std::set<std::string> out;
    for (const auto& m : space.states)
        for (std::size_t p = 0; p < m.size(); ++p)
            if (m[p] > 0 && of_name[p]) out.insert(values[p]);
    return out;
}

bool Run::marks_together(const std::vector<std::string>& labels) const {
    std::vector<int> places;
    for (const auto& l : labels) {
        // Each label is matched exactly, first occurrence only; one unknown label makes the answer
        // false.
        auto it = std::find(place_label.begin(), place_label.end(), l);
        if (it == place_label.end()) return false;
        places.push_back(static_cast<int>(it - place_label.begin()));
    }
    for (const auto& m : space.states) {
        bool all = true;
        for (int p : places) all = all && m[static_cast<std::size_t>(p)] > 0;
        if (all) return true;
    }
    return false;
}

// An empty prefix matches every transition.
std::vector<int> Run::transitions(const std::string& prefix) const {
    std::vector<int> out;
    for (std::size_t t = 0; t < trans_label.size(); ++t)
        if (trans_label[t].compare(0, prefix.size(), prefix) == 0) out.push_back(static_cast<int>(t));
    return out;
}

// Two tokens on an exit place, or any token on another place, make the marking not the end.
bool Run::is_end(const testsupport::Marking& m) const {
    for (std::size_t p = 0; p < m.size(); ++p)
        if (m[p] != (exit_place[p] ? 1 : 0)) return false;
    return true;
}

// A run can both end and get stuck; with no dead state both answers are false.
bool Run::ends() const {
    for (int s : testsupport::dead_states(space))
        if (is_end(space.states[static_cast<std::size_t>(s)])) return true;
    return false;
}

bool Run::gets_stuck() const {
    for (int s : testsupport::dead_states(space))
        if (!is_end(space.states[static_cast<std::size_t>(s)])) return true;
    return false;
}

}  // namespace statecast_test
