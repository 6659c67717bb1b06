/*
 * Runs the toolchain (tulc, tulmbuild and the built analyser) through a shell in a scratch
 * directory, writes place/transition test nets as net descriptions, and turns stored node contents
 * back into tokens per place. InDir is the base of every command: BuildAndRun uses it to write,
 * build and run in turn, then reads the graph. StateTokens borrows the engine's decoder by setting
 * two engine globals for the length of one call.
 */
#include "tulmnet.h"

#include "inst.h"
#include "mark.h"

namespace tulmnet {

std::string Quote(const std::string& s) { return testsupport::shell_quote(s); }

testsupport::RunResult InDir(const std::string& dir, const std::string& command) {
    // The "&&" runs the command only when the cd succeeds; turning off leak detection keeps a
    // sanitizer leak report from changing the exit status or stderr that the tests check.
    return testsupport::run("cd " + Quote(dir) + " && TULMPATH=" + Quote(TULM_SOURCE_PATH) + " ASAN_OPTIONS=detect_leaks=0 " +
                            command);
}

std::string Program(const std::string& name) { return Quote(std::string(VOS_BIN_DIR) + "/" + name); }

Built BuildAndRun(const std::string& dir, const std::string& base, const std::string& net, const std::string& tulcArgs,
                  const std::string& runArgs) {
    Built b;
    testsupport::write_file(dir + "/" + base + ".net", net);
    b.build = InDir(dir, Program("tulmbuild") + " " + tulcArgs + " " + base);
    // After a failed build, run and graph keep their defaults, and the graph is read only after a
    // run with status 0.
    if (b.build.exit_code != 0) return b;
    b.run = InDir(dir, "./" + base + " " + runArgs + " " + base);
    if (b.run.exit_code == 0) b.graph = enginetest::ReadRaw(dir + "/" + base);
    return b;
}

std::string Places(const testsupport::TestNet& net) {
    std::string text;
    for (int p = 0; p < net.places(); ++p) {
        text += "#place " + net.place_names[p];
        // The initial count becomes a multiplicity of <.0.>: m0 = 3 gives "mk(3<.0.>)", and a
        // place with no tokens gets no mk.
        if (net.m0[p] != 0) text += " mk(" + std::to_string(net.m0[p]) + "<.0.>)";
        text += "\n";
    }
    return text;
}

std::string Arcs(const testsupport::TestNet& net, int t, const std::string& moreIn, const std::string& moreOut) {
    std::string text;
    for (int side = 0; side < 2; ++side) {
        std::map<int, int> w;
        const auto& places = side == 0 ? net.pre[t] : net.post[t];
        // A place listed twice for one transition is merged: arcs of weights 1 and 2 to place p
        // become a single term "p : 3<.0.>", in the map's order of place indices.
        for (std::size_t i = 0; i < places.size(); ++i) w[places[i]] += side == 0 ? net.pre_w(t, i) : net.post_w(t, i);
        const std::string& more = side == 0 ? moreIn : moreOut;
        // A side with neither arcs nor extra terms is left out completely.
        if (w.empty() && more.empty()) continue;
        text += side == 0 ? "in {" : "out {";
        for (const auto& [p, n] : w) text += " " + net.place_names[p] + " : " + std::to_string(n) + "<.0.> ;";
        if (!more.empty()) text += " " + more;
        text += " }\n";
    }
    return text;
}

std::string Description(const testsupport::TestNet& net) {
    std::string text = Places(net);
    for (int t = 0; t < net.transitions(); ++t) text += "#trans " + net.trans_names[t] + "\n" + Arcs(net, t) + "#endtr\n";
    return text;
}

std::vector<std::map<std::uint32_t, unsigned long>> StateTokens(const std::string& contents, int places) {
    // The engine's own decoder, with a profile of arity 1 for every place.
    std::vector<std::uint32_t> profile(static_cast<std::size_t>(places), 1);
    // StaDecode reads the place count and profile from these globals, so the caller's values are
    // saved here and restored before returning.
    const std::uint32_t savedPlaces = _magNofPlaces;
    std::uint32_t* savedProfile = _magProfile;
    _magNofPlaces = static_cast<std::uint32_t>(places);
    _magProfile = profile.data();
    std::vector<MARKING*> state(static_cast<std::size_t>(places), nullptr);
    std::string bytes = contents + '\0';
    StaDecode(reinterpret_cast<unsigned char*>(&bytes[0]), state.data());
    std::vector<std::map<std::uint32_t, unsigned long>> tokens(static_cast<std::size_t>(places));
    for (int p = 0; p < places; ++p) {
        for (LISTNODE* c = state[p] ? state[p]->_first : nullptr; c != nullptr; c = c->_next) {
            const MULTUP* mt = static_cast<const MULTUP*>(c->_node);
            // Counts of tuples with the same key add up under that key.
            tokens[p][mt->_tuple->_arity == 1 ? mt->_tuple->_array[0] : kOtherArity] += mt->_count;
        }
        if (state[p]) LstDestroy(state[p], TRUE);
    }
    _magNofPlaces = savedPlaces;
    _magProfile = savedProfile;
    return tokens;
}

}  // namespace tulmnet
