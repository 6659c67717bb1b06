// Helpers of the tests of analysers built from net descriptions: tulc,
// tulmbuild and the analyser run in a scratch directory, place/transition
// nets written as net descriptions, and the nodes of the generated
// successor function read back as tokens.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "enginetest.h"

namespace tulmnet {

std::string Quote(const std::string& s);

// Runs a command in dir with the analyser's installation data as TULMPATH
// (and without the leak report of the sanitizer).
testsupport::RunResult InDir(const std::string& dir, const std::string& command);

// The quoted path of a program of the build.
std::string Program(const std::string& name);

struct Built {
    testsupport::RunResult build, run;
    enginetest::RawGraph graph;
};

// Writes base.net into dir, builds its analyser with tulmbuild (tulc
// options before the name) and runs it with the given options; the graph is
// read when the run ends with status 0.
Built BuildAndRun(const std::string& dir, const std::string& base, const std::string& net,
                  const std::string& tulcArgs = "", const std::string& runArgs = "");

// A place/transition net as a net description: every token is <.0.>, the
// weights of the arcs between a place and a transition added up.  Places
// writes the places, Arcs the in and out blocks of transition t with the
// given terms added to them (each "PLACE : TERMS ;").
std::string Description(const testsupport::TestNet& net);
std::string Places(const testsupport::TestNet& net);
std::string Arcs(const testsupport::TestNet& net, int t, const std::string& moreIn = "", const std::string& moreOut = "");

// A node of the generated successor function as the tokens of each of its
// places (all of arity 1 in the description): per place, field 0 of each
// tuple with its count; a tuple of another arity counts under the value
// kOtherArity.
constexpr std::uint32_t kOtherArity = 0xFFFFFFFFu;
std::vector<std::map<std::uint32_t, unsigned long>> StateTokens(const std::string& contents, int places);

}  // namespace tulmnet
