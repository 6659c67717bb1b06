// progcast's command line: options, usage text, messages of the parser and
// exit codes; synchronise mode; options that must not change what the
// expanded net can do; the reference file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tools.h"

using progcast_test::progcast;
using testsupport::shell_quote;

namespace {

// Fixture for every test. Each test gets its own temporary directory. file() gives a path inside
// it. source() writes a program there and returns the path already shell-quoted, ready to paste
// into a command line.
struct ProgcastCli : ::testing::Test {
    testsupport::TempDir dir;
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string source(const std::string& text, const std::string& name = "p.b") {
        // A failed write is recorded as a non-fatal failure, so the test still runs and fails
        // later with the program's own message.
        EXPECT_TRUE(testsupport::write_file(file(name), text));
        return shell_quote(file(name));
    }
};

const char* const counter = "begin\n  var x : {0..3} init 0;\n  do <'x < 3 and x' = 'x + 1>; repeat\n  [] <x = 3>; exit\n  od\nend\n";

std::string expected_usage(const std::string& program) {
    // The continuation lines line up under the first option. The first line is "Usage: " (7
    // characters), then the program, then " source " (8 characters), so the pad is the program's
    // length plus 15. For example, a program path of 11 characters gives a pad of 26 spaces.
    const std::string pad(program.size() + 15, ' ');
    return "\nUsage: " + program + " source [-p=fname] [-z=fname] [-y=f_name] [-Z=fname]\n" + pad +
           "[-j[=action[,action..]]] [-X[=action[,action..]]]\n" + pad +
           "[-obxsretlqnmhaigu!vfckw]\n\n"
           " z: specify resulting reference file\n"
           " p: specify resulting VOS-file\n"
           " o: disable warnings at old syntax\n"
           " b: named blocks in output\n"
           " x: phantom transitions in output\n"
           "s#: specify scale\n"
           " r: remove duplicates\n"
           " e: eliminate dead transitions\n"
           " t: use parallel termination\n"
           " l: big loop\n"
           " q: medium loop\n"
           " n: use bpn-names for communication variables\n"
           "m#: specify maximum number of transitions\n"
           " h: make VOS-file shorter\n"
           " a: allow b(pn)2-fragments\n"
           "i#: specify default number of procedure instances\n"
           " g: generally use procedure semantic\n"
           " u: use set for procedure identifiers instead of stack\n"
           " !: no scoping\n"
           " J: no disjunct idsets\n"
           "C#: specify which channel box to use\n"
           "P#: specify which procedure box to use\n\n"
           " ---ONLY IN SYNCHRONIZE MODE---\n"
           " j: enter synchronize mode with specified actions\n"
           "    (use -j to specify ALL actions)\n"
           " d: do restriction after synchronization\n"
           " Z: specify reference file for source net\n"
           " X: exclude specified actions from synchronization\n\n"
           " ---ONLY FOR DEBUGGING PURPOSES---\n"
           " y: specify directory with box templates\n"
           "v#: specify maximum number of variables in an arc label\n"
           " f: free memory explicitly\n"
           " c: check resulting net\n"
           " k: check for conflicting variable names\n"
           " w: warn if different sets are intersected\n\n";
}

TEST_F(ProgcastCli, UsageTextForBadCommandLines) {
    // The expected usage text is built from the binary's full path, the same path the usage line
    // is compared against.
    const std::string prog = std::string(VOS_BIN_DIR) + "/progcast";
    const std::string src = source(counter);
    // Each word list is malformed in its own way: no source, two sources, an empty -p value, a
    // letter after -s, a stray '#' or unknown letter after -r, a lone dash, -i one step past
    // 65535, -m one past the 4294967295 that OptionWords accepts, a DEL character in the -j list,
    // and a single word containing a space.
    for (std::string args : {std::string(), src + " " + src, src + " -p=", src + " -sx", src + " -r#", src + " -ry",
                             src + " -", src + " -i70000", src + " -m4294967296", src + " -j" + "\x7f",
                             src + " '-r e'"}) {
        SCOPED_TRACE(args);
        auto r = progcast(args);
        // Every malformed command line gives the same result: exit code 1, the whole usage text on
        // stderr, and nothing on stdout.
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, expected_usage(prog));
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(ProgcastCli, OptionWords) {
    const std::string src = source(counter);
    // args is appended after the source path. Each string in out only has to occur somewhere in
    // stdout, not in order.
    struct Case {
        std::string args;
        std::vector<std::string> out;  // in the standard output
    } cases[] = {
        {"-rec", {"dead transition(s) eliminated", "Removing duplicates: ", "Checking consistency of resulting net: OK !"}},
        {"-s12x -p=" + shell_quote(file("s.hl_net")), {"Writing in file " + file("s.hl_net")}},
        {"-p=" + shell_quote(file("a.hl_net")) + "x", {"Writing in file " + file("a.hl_net") + "x"}},
        {"-m4294967295 -i65535 -v65535 -nogfu -C", {"Creation complete ("}},
    };
    // The cases cover combined flag letters (-rec), a scale merged with a flag (-s12x), an output
    // name followed directly by 'x', and the largest accepted numbers with -C given no number. The
    // third case shows that an option value runs to the end of its word, so the trailing x belongs
    // to the file name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = progcast(src + " " + c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        for (const std::string& s : c.out) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
    }
    // -s12 scales the written positions.
    std::string net = testsupport::read_file(file("s.hl_net"));
    // s.hl_net was written by the -s12x case above, so the scaled position must show up in that
    // file.
    EXPECT_NE(net.find(" 3240@360e"), std::string::npos) << net;
    // Without -p nothing is written.
    auto r = progcast(src);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("Writing"), std::string::npos);
    // "\nParsing program " is 17 characters, plus the first 7 characters of the source path,
    // giving 24. Only a prefix of the path is compared.
    EXPECT_EQ(r.out.substr(0, 24), "\nParsing program " + file("p.b").substr(0, 7));
}

TEST_F(ProgcastCli, ProgramRun) {
    const std::string src = source(counter);
    // With -p, stdout follows a fixed sequence: parse, the procedure summary, creating the net,
    // writing the file, then completion with a timing.
    auto r = progcast(src + " -p=" + shell_quote(file("p.hl_net")));
    EXPECT_EQ(r.exit_code, 0);
    const std::string expected_start = "\nParsing program " + file("p.b") +
                                       " ...\nParse complete.\nProgram without procedures.\n\nCreating resulting net ...\n"
                                       "Writing in file " + file("p.hl_net") + " ...\nCreation complete (";
    EXPECT_EQ(r.out.substr(0, expected_start.size()), expected_start);
    // The timing in the last line varies between runs, so only its fixed 8-character tail "
    // sec).\n\n" is compared.
    EXPECT_EQ(r.out.substr(r.out.size() - 8), " sec).\n\n");
    EXPECT_EQ(r.err, "");
}

// Exit codes checked here: 2 for an unreadable source, 3 for an output that cannot be opened, 1
// for fatal reports, and 4 for a missing box template.
TEST_F(ProgcastCli, ExitCodesOfTheRun) {
    const std::string src = source(counter);
    // A source that is missing, or a directory (which opens but cannot be
    // read), is not parsed as an empty program.
    testsupport::RunResult r;
    // Both the missing file and the directory must give the same message and exit 2, with nothing
    // printed to stdout.
    for (const std::string& unreadable : {file("missing.b"), dir.path()}) {
        r = progcast(shell_quote(unreadable));
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "\nError: Could not open file " + unreadable + " !\n\n");
        EXPECT_EQ(r.out, "");
    }
    // The output's directory does not exist, so opening the net for writing fails with exit 3
    // after the source has been parsed.
    r = progcast(src + " -p=" + shell_quote(file("no/such/dir.hl_net")));
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("Error: Could not open file " + file("no/such/dir.hl_net") + " !"), std::string::npos);
    // Five transitions are fewer than this program's net needs, so the transition limit ends the
    // run with a fatal report and exit 1.
    r = progcast(src + " -m5");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("fatal  : Maximum number of transitions exceeded !"), std::string::npos) << r.err;
    // The template set: an unset VOSHOME, a missing template, another variant.
    r = testsupport::run("ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" env -u VOSHOME " +
                         shell_quote(std::string(VOS_BIN_DIR) + "/progcast") + " " + src);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("fatal  : Environment variable $VOSHOME must be set !\n"), std::string::npos) << r.err;
    // -y points the template directory at the empty temporary directory. The first template looked
    // for, initvar_box.hl_net, is missing there, which gives exit 4.
    r = progcast(src + " -y=" + shell_quote(dir.path()));
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.err.find("could not open file '" + dir.path() + "/initvar_box.hl_net'"), std::string::npos) << r.err;
    // A channel program needs a channel box. -Cs selects a variant whose template file
    // chan_box_s.hl_net cannot be opened, while plain -C uses the default box and succeeds.
    const std::string chan = source("begin var c : chan 2 of {0..1}; <c! = 1> end\n", "c.b");
    r = progcast(chan + " -Cs");
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.err.find("/chan_box_s.hl_net'"), std::string::npos) << r.err;
    EXPECT_EQ(progcast(chan + " -C").exit_code, 0);
}

TEST_F(ProgcastCli, ExplicitFreeingLeavesNothing) {
    // A procedure with value and reference parameters plus a channel makes the run build more
    // kinds of structures for -f to free.
    const std::string src = source(
        "begin var x : {0..3} init 0; var c : chan 2 of {0..1};\n"
        "  proc P(val a : {0..3}, ref b : {0..3}) begin <b' = a> end;\n"
        "  P(x, x); <c! = 1>\nend\n");
    // VOSHOME is set by hand because the binary is started directly. With -f, any text on stderr
    // fails the test, including a leak report from a sanitizer build.
    auto r = testsupport::run("VOSHOME=" + shell_quote(progcast_test::voshome()) + " " +
                              shell_quote(std::string(VOS_BIN_DIR) + "/progcast") + " " + src + " -f -p=" +
                              shell_quote(file("f.hl_net")) + " -z=" + shell_quote(file("f.bpn2_hl_ref")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// The driver hands the parse result on as the exit code; fatal reports of
// the scanner end the run.  (The messages themselves: parser_test.cpp.)
TEST_F(ProgcastCli, ParseResultsAsExitCodes) {
    // program is the source text (a newline is appended). exit is the expected exit code. err is a
    // substring that must occur in stderr.
    struct Case {
        const char* program;
        int exit;
        std::string err;
    } cases[] = {
        {"begin var x : {0..1}; <y' = 1> end", 1, "[line   1] error   1   (before or at '''): undeclared identifier y"},
        {"begin var x : {0..32764}; <x' = 1> end", 1, "fatal   (before or at '32764'): Constant out of range !\n\n"},
        {"begin var x : {-10001..1}; <x' = 1> end", 1, "fatal   (before or at '10001'): Constant out of range !\n\n"},
        {"begin var x : {0..1}; <x' = 1>", 2, "[line   2] error   0  : parse error"},
        {"var x : {0..1}; <x' = 1>", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // -a is added only for the case that expects success. That case is a fragment without
        // begin/end, which is accepted only when fragments are allowed.
        auto r = progcast(source(std::string(c.program) + "\n") + (c.exit == 0 ? " -a" : ""));
        EXPECT_EQ(r.exit_code, c.exit) << r.err;
        // An empty err is found at position 0, so for the fragment case only the exit code really
        // counts.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST_F(ProgcastCli, FragmentWithOuterProcedureGroup) {
    // Wrapped with -a, the declarations in front of a procedure group at the
    // outermost level stay with the program.
    const std::string src = source(
        "var x : {0..1} init 0;\nprocgrp proc P begin <x' = 1>; Q end; proc Q begin <x' = 0> end; endgrp;\nP\n");
    // -a wraps the fragment. The declaration of x sits in front of the procedure group at the
    // outermost level.
    auto r = progcast(src + " -a -p=" + shell_quote(file("g.hl_net")));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // flatnet expands g.hl_net and writes g.ll_net beside it. The check below reads that file.
    r = testsupport::run(progcast_test::program("flatnet") + " " + shell_quote(file("g.hl_net")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The expanded net still refers to x holding 1, so x stayed declared with the program rather
    // than being lost at the group.
    EXPECT_NE(testsupport::read_file(file("g.ll_net")).find("b\"x=(1,dot)\""), std::string::npos);
}

TEST_F(ProgcastCli, DeepAndLongPrograms) {
    // Long chains are read and translated without deep recursion; nesting
    // beyond the parser's stack ends the parse.
    std::string chain = "begin var x : {0..1} init 0;\n";
    // Even k appends "<x' = 1> ||" and odd k appends "<x' = 0>;". So k = 0, 1 give "<x' = 1> ||
    // <x' = 0>;", and the chain alternates parallel and sequential joins 3000 times. The final
    // action below closes the last ';'.
    for (int k = 0; k < 3000; ++k) chain += k % 2 ? "<x' = 0>;\n" : "<x' = 1> ||\n";
    chain += "<x' = 1>\nend\n";
    auto r = progcast(source(chain) + " -p=" + shell_quote(file("chain.hl_net")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string nested;
    // 300 nested blocks around one action are still within the parser's limits and must translate
    // with exit 0.
    for (int k = 0; k < 300; ++k) nested += "begin ";
    nested += "<true>";
    for (int k = 0; k < 300; ++k) nested += " end";
    r = progcast(source(nested + "\n"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    struct Deep {
        const char* head;
        const char* repeated;
    } deep_cases[] = {
        {"", "begin "},
        {"begin var x : {0..1}; <x' = ", "("},
        {"begin var x : {0..1};\n", "procgrp "},
    };
    // Each construct is repeated 20000 times without being closed: blocks, parentheses inside an
    // expression, and procedure groups. Each must end the parse with exit 2 and a stack overflow
    // report rather than a crash.
    for (const Deep& c : deep_cases) {
        SCOPED_TRACE(c.repeated);
        std::string deep = c.head;
        for (int k = 0; k < 20000; ++k) deep += c.repeated;
        r = progcast(source(deep + "\n"));
        EXPECT_EQ(r.exit_code, 2);
        // Only the first 300 characters of stderr are printed on failure, since the report after
        // so many tokens can be long.
        EXPECT_NE(r.err.find("parser stack overflow"), std::string::npos) << r.err.substr(0, 300);
    }
}

// ---------------------------------------------------------------------------
// Synchronise mode.

const char* const two_actions =
    "VOS\nHLNet\nFORMAT_N\nPL\n1 30@30 e Z\"{dot}\"\n2 30@150 x Z\"{dot}\"\n3 90@30 e Z\"{dot}\"\n4 90@150 x Z\"{dot}\"\n"
    "TR\n1 30@90 i\"a(x)\" g\"x {0..2} : tt\"\n2 90@90 i\"^a(y)\" g\"y {1..3} : tt\"\nTP\n1<2 p\"dot\"\n2<4 p\"dot\"\n"
    "PT\n1>1 p\"dot\"\n3>2 p\"dot\"\n";

// Counts newline characters from just after "\nTR\n" up to and including the newline that starts
// "\nTP\n". Each transition line ends in one newline, so the count equals the number of
// transitions. For "\nTR\n1 ...\n2 ...\nTP\n" it counts 2. Both headings must be present, with TR
// before TP.
std::size_t transitions_in(const std::string& net) {
    std::size_t tr = net.find("\nTR\n"), tp = net.find("\nTP\n");
    std::size_t n = 0;
    for (std::size_t i = tr + 4; i <= tp; ++i) n += net[i] == '\n';
    return n;
}

TEST_F(ProgcastCli, SynchroniseMode) {
    ASSERT_TRUE(testsupport::write_file(file("two.hl_net"), two_actions));
    // The two_actions net has two transitions, one labelled a(x) and one labelled ^a(y), so a join
    // of the pair is possible.
    const std::string in = shell_quote(file("two.hl_net")), out = " -p=" + shell_quote(file("out.hl_net"));
    struct Case {
        std::string options;
        std::size_t transitions;
    } cases[] = {{"-j=a(v)", 3},         {"-j=a(v) -d", 1},     {"-j -X=a(v)", 2},    {"-j", 3},
                 {"-j=a(v),b -X=b", 3}, {"-j=b", 2},           {"-j=a(v),^a(w)", 3}, {"-j=a(1),^a(v),a(2)", 3},
                 {"-j -d", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string options;
        std::istringstream words(c.options);
        // Each option word is quoted on its own, because parentheses in words such as -j=a(v) are
        // shell syntax.
        for (std::string w; words >> w;) options += " " + shell_quote(w);
        auto r = progcast(in + options + out);
        // ASSERT stops at the first failing case, so the output file read next always comes from
        // the run just made.
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(transitions_in(testsupport::read_file(file("out.hl_net"))), c.transitions);
    }
    auto r = progcast(in + " -j" + out);
    // In synchronise mode the source is a net. It is read and checked for consistency before the
    // resulting net is created.
    EXPECT_NE(r.out.find("\nReading source net " + file("two.hl_net") + " ...\nChecking consistency of source net: OK !\n\n"
                         "Creating resulting net ...\n"),
              std::string::npos)
        << r.out;
    // A missing source net gives exit 4, and so does a missing -Z reference file.
    EXPECT_EQ(progcast(shell_quote(file("none.hl_net")) + " -j").exit_code, 4);
    EXPECT_EQ(progcast(in + " -j -Z=" + shell_quote(file("none.bpn2_hl_ref"))).exit_code, 4);
    ASSERT_TRUE(testsupport::write_file(file("bad.hl_net"), "VOS\nHLNet\nFORMAT_X\n"));
    r = progcast(shell_quote(file("bad.hl_net")) + " -j");
    // A net whose format line is neither FORMAT_N nor FORMAT_N2 is rejected by the net reader with
    // exit 10.
    EXPECT_EQ(r.exit_code, 10);
    EXPECT_NE(r.err.find("keyword 'FORMAT_N' or 'FORMAT_N2' expected"), std::string::npos);
}

TEST_F(ProgcastCli, SynchroniseModeKeepsTheLiveJoinInEveryOrder) {
    // Transitions 1 and 2 hold ^a(0), 1 under a restriction of a variable
    // to the empty set; 3 holds a(0) and has the arcs.  The joins 1*3 and
    // 2*3 differ only in that restriction: both are kept, and the expanded
    // net has the one low-level transition of 2*3 whatever the order.
    const char* head = "VOS\nHLNet\nFORMAT_N\nPL\n1 30@30 e Z\"{dot}\"\n2 30@150 x Z\"{dot}\"\nTR\n";
    const char* restricted = " 90@90 i\"^a(0)\" g\"w{} : tt\"\n";
    const char* plain = " 150@90 i\"^a(0)\"\n";
    const std::string tail = "3 30@90 i\"a(0)\"\nTP\n3<2 p\"dot\"\nPT\n1>3 p\"dot\"\n";
    // Both orders of the restricted and plain transitions are tried, so that keeping the live join
    // cannot depend on which transition is read first.
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "plain first" : "restricted first");
        // The transition numbers 1 and 2 are fixed. swapped only decides which of the two bodies
        // each number gets.
        const std::string net = std::string(head) + "1" + (swapped ? plain : restricted) + "2" +
                                (swapped ? restricted : plain) + tail;
        ASSERT_TRUE(testsupport::write_file(file("r.hl_net"), net));
        // The action is named in the list (-j=a(p)) and also taken from "all actions" (-j), with
        // -d restricting afterwards each time.
        for (const char* list : {"-j=a(p)", "-j"}) {
            auto r = progcast(shell_quote(file("r.hl_net")) + " " + shell_quote(list) + " -d -p=" +
                              shell_quote(file("out.hl_net")));
            ASSERT_EQ(r.exit_code, 0) << r.err;
            // After -d, both joins 1*3 and 2*3 remain as high-level transitions.
            EXPECT_EQ(transitions_in(testsupport::read_file(file("out.hl_net"))), 2u) << list;
            r = testsupport::run(progcast_test::program("flatnet") + " " + shell_quote(file("out.hl_net")));
            ASSERT_EQ(r.exit_code, 0) << r.err;
            // Only the join 2*3 contributes a low-level transition. The join under the empty
            // restriction contributes none.
            EXPECT_EQ(progcast_test::read_low_net(file("out.ll_net")).net.transitions(), 1) << list;
        }
    }
}

// The text without its "x@y" positions.
std::string without_positions(const std::string& text) {
    // Each run of digits or '-' that is directly followed by '@' and a second run is replaced by a
    // single "@". For example, "1 30@90 i" becomes "1 @ i". A leading run not followed by '@' is
    // copied unchanged.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i;
        while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '-')) ++j;
        if (j > i && j < text.size() && text[j] == '@') {
            std::size_t k = j + 1;
            while (k < text.size() && (std::isdigit(static_cast<unsigned char>(text[k])) || text[k] == '-')) ++k;
            out += "@";
            i = k;
        } else {
            // Either copy the digit run just scanned or, when no digit started here, one
            // character. In both cases the loop moves past what was copied.
            out.append(text, i, j > i ? j - i : 1);
            i = j > i ? j : i + 1;
        }
    }
    return out;
}

TEST_F(ProgcastCli, ReadBackWithoutSynchronisingGivesTheSameNet) {
    // A program's net and reference file, read in synchronise mode with -!
    // and written again: the net and the references come out the same, and
    // a second round changes nothing at all.
    const std::string src = source(
        "begin var x : {0..2} init 0; var c : chan 1 of {0..2};\n"
        "  <c! = 1>; <x' = c? and c?? = true>\nend\n");
    // The first run writes the program's net and references. The second run reads them back with
    // -j and -! and writes b. The third run repeats that from b to c.
    auto r = progcast(src + " -p=" + shell_quote(file("a.hl_net")) + " -z=" + shell_quote(file("a.bpn2_hl_ref")));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = progcast(shell_quote(file("a.hl_net")) + " -j -! -Z=" + shell_quote(file("a.bpn2_hl_ref")) + " -p=" +
                 shell_quote(file("b.hl_net")) + " -z=" + shell_quote(file("b.bpn2_hl_ref")));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = progcast(shell_quote(file("b.hl_net")) + " -j -! -Z=" + shell_quote(file("b.bpn2_hl_ref")) + " -p=" +
                 shell_quote(file("c.hl_net")) + " -z=" + shell_quote(file("c.bpn2_hl_ref")));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // b to c is a fixed point: the net and the reference file are byte for byte the same.
    EXPECT_EQ(testsupport::read_file(file("b.hl_net")), testsupport::read_file(file("c.hl_net")));
    EXPECT_EQ(testsupport::read_file(file("b.bpn2_hl_ref")), testsupport::read_file(file("c.bpn2_hl_ref")));
    // The expanded nets of a and b are the same net.
    for (const char* n : {"a", "b"}) {
        r = testsupport::run(progcast_test::program("flatnet") + " " + shell_quote(file(std::string(n) + ".hl_net")));
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // (The net read back lies at the drawing origin exactly; the elements
    // keep their distances.)
    EXPECT_EQ(without_positions(testsupport::read_file(file("a.ll_net"))),
              without_positions(testsupport::read_file(file("b.ll_net"))));
}

// ---------------------------------------------------------------------------
// Options that only change the form of the net.

// A canonical form of a reachability graph up to renaming of states: the
// colours of a few rounds of refinement by successor colours.
std::vector<std::string> graph_colours(const testsupport::StateSpace& ss) {
    // Every state starts with the same colour. Each round replaces a state's colour by a hash of
    // its old colour and the sorted colours of its successors, so after six rounds a colour
    // reflects the successor structure up to six steps ahead.
    std::vector<std::string> colour(ss.states.size(), "s");
    for (int round = 0; round < 6; ++round) {
        std::vector<std::string> next(colour.size());
        for (std::size_t s = 0; s < colour.size(); ++s) {
            std::vector<std::string> succ;
            // e.second is the index of the successor state. The first member of each edge is not
            // used, so edge labels do not affect the colours.
            for (const auto& e : ss.succ[s]) succ.push_back(colour[static_cast<std::size_t>(e.second)]);
            std::sort(succ.begin(), succ.end());
            std::string c = colour[s] + "(";
            for (const std::string& x : succ) c += x + ",";
            // Hashing keeps each colour short instead of nesting the strings further every round.
            next[s] = std::to_string(std::hash<std::string>()(c + ")"));
        }
        colour = next;
    }
    std::vector<std::string> sorted = colour;
    std::sort(sorted.begin(), sorted.end());
    // The sorted list ignores state numbering. Appending the initial state's colour at the end
    // also makes the graphs agree on where they start.
    sorted.push_back(colour[0]);  // the initial state's colour
    return sorted;
}

TEST_F(ProgcastCli, FormOptionsKeepTheReachabilityGraph) {
    const std::string src = source(
        "begin var x : {0..2} init 0; var c : chan 0 of {0..2};\n"
        "  begin <c! = 2> || <x' = c?> end;\n"
        "  do <'x > 0 and x' = 'x - 1>; repeat [] <x = 0>; exit od\nend\n");
    std::vector<std::vector<std::string>> colours;
    // The second run turns on every option that is meant to change only the form of the net,
    // including a scale. Its reachability graph must match the graph from the plain run.
    for (const char* opts : {"", "-r -e -h -b -x -s5"}) {
        SCOPED_TRACE(opts);
        auto r = progcast(src + " " + opts + " -p=" + shell_quote(file("f.hl_net")) + " -z=" + shell_quote(file("f.bpn2_hl_ref")));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = testsupport::run(progcast_test::program("flatnet") + " " + shell_quote(file("f.hl_net")));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // read_vos returns something testable as a boolean. It is checked before being
        // dereferenced for explore.
        auto net = testsupport::read_vos(file("f.ll_net"));
        ASSERT_TRUE(net);
        colours.push_back(graph_colours(testsupport::explore(*net)));
    }
    EXPECT_EQ(colours[0], colours[1]);
}

TEST_F(ProgcastCli, DefinitionTextsAreSourceSlices) {
    const std::string text =
        "begin\n  var x : {0..2} init 0;\n  var c : chan 1 of {0..2};\n  proc P(val a : {0..2}) begin <x' = a> end;\n"
        "  L : <c! = 1>;\n  P(c?)\nend\n";
    const std::string src = source(text);
    // The reference file's DEF section pairs each definition's source range with the text it
    // quotes. Each quoted text must be exactly that slice of the program.
    auto r = progcast(src + " -p=" + shell_quote(file("d.hl_net")) + " -z=" + shell_quote(file("d.bpn2_hl_ref")));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Source lines are kept without their newlines and indexed from 0, while the reference ranges
    // count lines and columns from 1.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::istringstream refs(testsupport::read_file(file("d.bpn2_hl_ref")));
    std::string line, all;
    int defs = 0;
    for (std::string l; std::getline(refs, l);) all += l + "\n";
    // Entries: number R"(l1,c1;l2,c2)" kind texts b"source" — b texts may span lines.
    std::size_t at = all.find("DEF\n") + 4, end = all.find("\nPL\n");
    while (at < end) {
        unsigned l1, c1, l2, c2;
        std::size_t r0 = all.find("R\"(", at);
        // Each entry must give four numbers: start line and column, then end line and column.
        ASSERT_EQ(std::sscanf(all.c_str() + r0, "R\"(%u,%u;%u,%u)", &l1, &c1, &l2, &c2), 4);
        std::size_t b = all.find("b\"", r0);
        // The b text is taken up to the next double quote, so it ends at the first quote after b".
        std::size_t close = all.find('"', b + 2);
        const std::string text_b = all.substr(b + 2, close - b - 2);
        std::string slice;
        // The end column is exclusive. For "(2,7;2,8)" on the line "  var x : {0..2} init 0;",
        // substr(6, 1) gives "x".
        if (l1 == l2) {
            slice = lines[l1 - 1].substr(c1 - 1, c2 - c1);
        } else {
            // A multi-line range takes the first line from its start column, every whole middle
            // line, and the last line up to column c2 - 1, joining them with newlines.
            slice = lines[l1 - 1].substr(c1 - 1) + "\n";
            for (unsigned k = l1 + 1; k < l2; ++k) slice += lines[k - 1] + "\n";
            slice += lines[l2 - 1].substr(0, c2 - 1);
        }
        EXPECT_EQ(text_b, slice);
        ++defs;
        // The next entry starts on the line after the one holding the closing quote, which is what
        // lets b texts span lines.
        at = all.find('\n', close) + 1;
    }
    EXPECT_GE(defs, 7);  // block, x, c, P, its body, a, L, the actions and the call
    // The entry for x must carry its range, its kind letter V with the type {0..2}, and the quoted
    // name.
    EXPECT_NE(all.find("\"(2,7;2,8)\"V\"{0..2}\"b\"x\""), std::string::npos) << all;
    EXPECT_NE(all.find("C\"{1}{0..2}\"b\"c\""), std::string::npos) << all;
}


// The names in a directory, hidden ones included.
std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    // Only the top level is listed, not subdirectories' contents. The order of entries does not
    // matter, since they go into a set.
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// No output may replace an input, whatever its spelling; the refusal comes
// before anything is written.
TEST_F(ProgcastCli, OutputsNamingAnInputAreRefused) {
    const std::string src = source(counter);
    // A first successful run provides a net and a reference file to use as inputs in the -j cases.
    auto r = progcast(src + " -p=" + shell_quote(file("made.hl_net")) + " -z=" + shell_quote(file("made.ref")));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The links are made before the listing below is taken, so they count as part of the unchanged
    // directory.
    std::filesystem::create_symlink(file("p.b"), file("link.b"));
    std::filesystem::create_symlink(file("made.ref"), file("link.ref"));
    const std::string net = shell_quote(file("made.hl_net")), ref = shell_quote(file("made.ref"));
    const std::string net_text = testsupport::read_file(file("made.hl_net"));
    const std::string ref_text = testsupport::read_file(file("made.ref"));
    struct Case {
        std::string args;
        std::string named;  // the output named in the message
    } cases[] = {
        {src + " -p=" + src, file("p.b")},
        {src + " -p=" + shell_quote(dir.path() + "/./p.b"), dir.path() + "/./p.b"},
        {src + " -z=" + shell_quote(file("link.b")), file("link.b")},
        {src + " -p=" + shell_quote(file("new.hl_net")) + " -z=" + src, file("p.b")},
        {net + " -j -p=" + net, file("made.hl_net")},
        {net + " -j -Z=" + ref + " -p=" + shell_quote(file("new.hl_net")) + " -z=" + shell_quote(file("link.ref")),
         file("link.ref")},
    };
    const auto before = listing(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        r = progcast(c.args);
        EXPECT_EQ(r.exit_code, 3);
        // The message names the output as it was spelled on the command line, not as it resolves.
        EXPECT_EQ(r.err, "\nError: output file " + c.named + " would replace the input !\n\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(testsupport::read_file(file("p.b")), counter);
        EXPECT_EQ(testsupport::read_file(file("made.hl_net")), net_text);
        EXPECT_EQ(testsupport::read_file(file("made.ref")), ref_text);
        // Each refused run must leave the contents of the inputs and the directory listing
        // unchanged, so no new or temporary file is left behind either.
        EXPECT_EQ(listing(dir.path()), before);
    }
}

// The net and the reference file of a run are two files: one file named by
// both, in any spelling, through a link, existing or not, is refused before
// anything is read or written.
TEST_F(ProgcastCli, OutputsSharingOneFileAreRefused) {
    const std::string src = source(counter);
    auto r = progcast(src + " -p=" + shell_quote(file("made.hl_net")));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The file "earlier" is an existing output target, and its text shows whether anything wrote
    // through it.
    ASSERT_TRUE(testsupport::write_file(file("earlier"), "earlier"));
    std::filesystem::create_directory(file("sub"));
    std::filesystem::create_symlink(file("sub"), file("sublink"));
    std::filesystem::create_symlink(file("earlier"), file("elink"));
    // This link dangles: out.x does not exist, yet writing to the link would create it, so the two
    // names still refer to one file.
    std::filesystem::create_symlink(file("out.x"), file("dangling"));
    const std::string made = shell_quote(file("made.hl_net"));
    const std::string made_text = testsupport::read_file(file("made.hl_net"));
    struct Case {
        std::string input;  // a program, or a net with -j
        std::string net, ref;
    } cases[] = {
        {src, file("out.x"), file("out.x")},
        {src, file("out.x"), dir.path() + "/./out.x"},
        {src, file("out.x"), file("sub/../out.x")},
        {src, file("sub/o"), file("sublink/o")},
        {src, file("dangling"), file("out.x")},
        {src, file("earlier"), file("elink")},
        {made + " -j", file("earlier"), file("sublink/../earlier")},
    };
    const auto before = listing(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " " + c.net + " " + c.ref);
        r = progcast(c.input + " -p=" + shell_quote(c.net) + " -z=" + shell_quote(c.ref));
        EXPECT_EQ(r.exit_code, 3);
        // Both names appear in the message as they were given.
        EXPECT_EQ(r.err, "\nError: output files " + c.net + " and " + c.ref + " are the same file !\n\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(testsupport::read_file(file("earlier")), "earlier");
        EXPECT_EQ(testsupport::read_file(file("made.hl_net")), made_text);
        EXPECT_EQ(listing(dir.path()), before);
        // sub must stay empty, so nothing was written through sublink either.
        EXPECT_TRUE(listing(file("sub")).empty());
    }
}

// The references quote the program text that was read: a program from a
// pipe or a FIFO, which cannot be read twice, gives the net and reference
// file of the same program in a file (a FIFO would otherwise hang).
TEST_F(ProgcastCli, ProgramsFromPipesKeepTheirSourceTexts) {
    const std::string src = source(counter);
    auto outputs = [&](const std::string& prefix) {
        return " -p=" + shell_quote(file(prefix + ".hl_net")) + " -z=" + shell_quote(file(prefix + ".ref"));
    };
    // A run from a regular file gives the net and references that the pipe and FIFO runs must
    // reproduce exactly.
    ASSERT_EQ(progcast(src + outputs("file")).exit_code, 0);
    const std::string net = testsupport::read_file(file("file.hl_net"));
    const std::string ref = testsupport::read_file(file("file.ref"));
    // The net quotes the program's first action verbatim, so the source text really is carried
    // into the output.
    EXPECT_NE(net.find("b\"<'x < 3 and x' = 'x + 1>"), std::string::npos) << net;
    const std::string voshome = "VOSHOME=" + shell_quote(progcast_test::voshome()) + " ";
    const std::string program = shell_quote(std::string(VOS_BIN_DIR) + "/progcast");
    // /dev/stdin is read from the pipe fed by cat, so this source can be read only once.
    auto pipe = testsupport::run("cat " + src + " | " + voshome + program + " /dev/stdin" + outputs("pipe"));
    EXPECT_EQ(pipe.exit_code, 0) << pipe.err;
    const std::string fifo = shell_quote(file("fifo"));
    // The writer runs in the background because opening a FIFO blocks until both ends are open.
    // timeout puts a bound on the run if the program blocks reading the FIFO.
    auto named = testsupport::run("mkfifo " + fifo + " && (cat " + src + " > " + fifo + " &) && " + voshome +
                                  "timeout 300 " + program + " " + fifo + outputs("fifo"));
    EXPECT_EQ(named.exit_code, 0) << named.err;
    for (const char* prefix : {"pipe", "fifo"}) {
        EXPECT_EQ(testsupport::read_file(file(std::string(prefix) + ".hl_net")), net) << prefix;
        EXPECT_EQ(testsupport::read_file(file(std::string(prefix) + ".ref")), ref) << prefix;
    }
}

// A run that fails at its second output leaves neither a new first output
// nor a changed earlier one, and no staged file.
TEST_F(ProgcastCli, AFailedRunLeavesTheEarlierOutputs) {
    const std::string src = source(counter);
    const std::string net = shell_quote(file("x.hl_net")), bad_ref = shell_quote(file("nodir/x.ref"));
    // The reference goes into a directory that does not exist, so the second output fails after
    // the net has been produced.
    auto r = progcast(src + " -p=" + net + " -z=" + bad_ref);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("Error: Could not open file " + file("nodir/x.ref") + " !"), std::string::npos) << r.err;
    // Only the source is left, so no net and no staged file remain from the failed run.
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"p.b"});
    // A pre-existing net must survive a run that fails later at its reference file.
    ASSERT_TRUE(testsupport::write_file(file("x.hl_net"), "earlier net"));
    EXPECT_EQ(progcast(src + " -p=" + net + " -z=" + bad_ref).exit_code, 3);
    EXPECT_EQ(testsupport::read_file(file("x.hl_net")), "earlier net");
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"p.b", "x.hl_net"}));
    // A successful run replaces it.
    EXPECT_EQ(progcast(src + " -p=" + net).exit_code, 0);
    // A successful run replaces the earlier text with a real net, and the listing below shows no
    // extra file left beside it.
    EXPECT_EQ(testsupport::read_file(file("x.hl_net")).substr(0, 10), "VOS\nHLNet\n");
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"p.b", "x.hl_net"}));
}

}  // namespace
