// Damaged and odd table and graph files: the analyser refuses what it
// cannot trust with a message and exit status 4, never with a signal or a
// report of the sanitizers, and gives the unchanged result where a damaged
// field is not used.
//
// The engine main runs in forked children of this binary, which is linked
// with the code that tulc generated for nets/files.net (places of several
// arities with limits, a tester, enumeration names, classes), so that the
// many damaged files cost a fork each.  The analysers of semaphore.net (a
// Buchi automaton) and of nets/letset.net (a let set) run as programs, as
// does gphdump.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "encode.h"
#include "enginemain.h"
#include "petri_test.h"

// Leak checking is pointless in a child that ends through exit() with the
// test's objects alive; the hook exists only under the sanitizer.
extern "C" void __lsan_disable() __attribute__((weak));

namespace {

using testsupport::read_file;
using testsupport::shell_quote;
using testsupport::TempDir;
using testsupport::write_file;

// ---- running the analyser ----

struct Result {
    int code = -1;    // exit status, -1 after a signal
    int signal = 0;
    std::string out, err;
    // Ended by exit, without a report of the sanitizers.
    bool Clean() const {
        return signal == 0 && code >= 0 && err.find("Sanitizer") == std::string::npos &&
               err.find("runtime error") == std::string::npos;
    }
    // Refused with exit status 4 and a message.
    bool Refused() const { return Clean() && code == 4 && err.size() > 1 && err[0] == '\n'; }
};

std::string Describe(const Result& r) {
    return "exit " + std::to_string(r.code) + " signal " + std::to_string(r.signal) + "\nout: " + r.out +
           "\nerr: " + r.err;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

enum class Output { kFile, kFull, kClosed };

// The body (which returns an exit status) in a forked child working in
// dir, its standard output a file, /dev/full or closed.
Result Child(const std::string& dir, const std::function<int()>& body, Output output = Output::kFile) {
    const std::string outName = dir + "/.out", errName = dir + "/.err";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (__lsan_disable)
            __lsan_disable();
        int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(99);
        setenv("TULMPATH", TULM_SOURCE_PATH, 1);
        dup2(err, 2);
        if (output == Output::kFile)
            dup2(out, 1);
        else if (output == Output::kFull)
            dup2(open("/dev/full", O_WRONLY), 1);
        else
            close(1);
        close(out);
        close(err);
        std::exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = read_file(outName);
    r.err = read_file(errName);
    std::remove(outName.c_str());
    std::remove(errName.c_str());
    return r;
}

// The engine main of files.net with the arguments.
Result Analyse(const std::string& dir, const std::string& args, Output output = Output::kFile) {
    return Child(
        dir,
        [&] {
            std::vector<std::string> words = Words("files " + args);
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            return EngineMain(static_cast<int>(words.size()), argv.data());
        },
        output);
}

// A program of the build run in dir.
Result Program(const std::string& dir, const std::string& command) {
    auto r = testsupport::run("cd " + shell_quote(dir) + " && TULMPATH=" + shell_quote(TULM_SOURCE_PATH) +
                              " ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" " + command);
    Result result;
    // The shell reports a signal as 128 + its number.
    result.code = r.exit_code < 128 ? r.exit_code : -1;
    result.signal = r.exit_code >= 128 ? r.exit_code - 128 : 0;
    result.out = r.out;
    result.err = r.err;
    return result;
}

std::string Dump(const std::string& dir, const std::string& base) {
    return Program(dir, shell_quote(std::string(VOS_BIN_DIR) + "/gphdump") + " " + base).out;
}

// ---- the table file's fields ----

uint32_t GetWord(const std::string& b, std::size_t at) {
    uint32_t w = 0;
    for (int k = 3; k >= 0; --k)
        w = w << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return w;
}

void SetWord(std::string& b, std::size_t at, uint32_t w) {
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<std::size_t>(k)] = static_cast<char>(w >> (8 * k));
}

std::string Code(uint32_t value) {
    unsigned char bytes[8];
    return std::string(reinterpret_cast<char*>(bytes), NumPut(value, bytes) - bytes);
}

// A word, or a number in the number code inside a record (the record's
// length word at `record`).
struct Field {
    std::size_t at = 0, length = 4;
    bool word = true;
    std::size_t record = 0;
    std::string section;
    // The initial marking and the tester's values and conditions are data
    // that the code does not fix: another value is another net state or
    // tester, not damage (when it is not refused).
    bool data = false;
    uint32_t value = 0;
};

// The fields of a table file as tulc writes it, in file order, and the
// boundaries of its words and records.
struct Layout {
    std::vector<Field> fields;
    std::vector<std::size_t> boundaries;
    std::size_t names = 0;
};

Layout Parse(const std::string& b) {
    Layout l;
    std::size_t at = 0;
    auto word = [&](const std::string& section, bool data = false) {
        Field f;
        f.at = at;
        f.section = section;
        f.data = data;
        f.value = GetWord(b, at);
        l.fields.push_back(f);
        l.boundaries.push_back(at);
        at += 4;
        return f.value;
    };
    // A record: its length word and the numbers of its bytes (markers are
    // skipped).
    auto record = [&](const std::string& section, bool numbers, bool data = false) {
        std::size_t start = at;
        uint32_t length = word(section + " length");
        std::size_t end = at + length;
        std::vector<uint32_t> values;
        while (numbers && at < end) {
            if (b[at] == '\x82' || b[at] == '\x83') {
                ++at;
                continue;
            }
            const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
            const unsigned char* q = p;
            Field f;
            f.at = at;
            f.word = false;
            f.record = start;
            f.section = section;
            f.data = data;
            f.value = NumGet(&q);
            f.length = static_cast<std::size_t>(q - p);
            l.fields.push_back(f);
            values.push_back(f.value);
            at += f.length;
        }
        at = end;
        return values;
    };
    word("name part offset");
    uint32_t tester = word("tester place");
    uint32_t classes = word("class count");
    std::size_t places = record("place profile", true).at(0);
    std::vector<uint32_t> vars = record("variable counts", true);
    record("fd counts", true);
    for (std::size_t t = 1; t < vars.size(); ++t) {
        while (GetWord(b, at) != 0)
            record("let set", true);
        word("let set end");
    }
    while (GetWord(b, at) != 0xFFFFFFFFu)
        record("initial marking", true, true);
    word("initial marking end");
    if (tester != 0xFFFFFFFFu) {
        while (GetWord(b, at) != 0xFFFFFFFFu)
            record("tester record", true, true);
        word("tester records end");
        uint32_t lists = word("Buchi state count");
        for (uint32_t k = 0; k < lists; ++k)
            record("Buchi successors", true);
        for (uint32_t k = 0; k + 1 < lists; ++k)
            word("Buchi label", true);
    }
    l.names = at;
    for (std::size_t t = 1; t < vars.size(); ++t)
        for (uint32_t k = 0; k <= vars[t]; ++k)
            record("transition or variable name", false);
    uint32_t enums = word("enumeration count");
    for (uint32_t k = 0; k < enums + classes - 1 + places; ++k)
        record("enumeration, class or place name", false);
    l.boundaries.push_back(at);
    return l;
}

// The file with a field set to a value (a number re-encoded, its record's
// length following).
std::string WithField(const std::string& b, const Field& f, uint32_t value) {
    std::string damaged = b;
    if (f.word) {
        SetWord(damaged, f.at, value);
        return damaged;
    }
    std::string code = Code(value);
    damaged.replace(f.at, f.length, code);
    SetWord(damaged, f.record, GetWord(b, f.record) + static_cast<uint32_t>(code.size()) - static_cast<uint32_t>(f.length));
    // The name part moves with the record.
    SetWord(damaged, 0, GetWord(b, 0) + static_cast<uint32_t>(code.size()) - static_cast<uint32_t>(f.length));
    return damaged;
}

// 0, 1, the greatest value and the next value past the field's own.
std::vector<uint32_t> Variants(uint32_t value) {
    std::vector<uint32_t> v;
    for (uint32_t x : {0u, 1u, 0xFFFFFFFFu, value + 1})
        if (x != value && std::find(v.begin(), v.end(), x) == v.end())
            v.push_back(x);
    return v;
}

// ---- the net of the binary ----

const char* const kRun = "-n -m 65536 -h 61 files";

// A scratch directory with files.net's table file, and the outputs of an
// undamaged run there.
struct Reference {
    std::string table;
    Result run;
    std::map<std::string, std::string> outputs;
};

const Reference& Undamaged() {
    static const Reference reference = [] {
        Reference r;
        r.table = read_file(std::string(TULM_FILES_DIR) + "/files.dat");
        TempDir dir;
        write_file(dir.file("files.dat"), r.table);
        r.run = Analyse(dir.path(), kRun);
        for (const char* file : {"files.gph", "files.aws", "files.adr", "files.ll_net"})
            r.outputs[file] = read_file(dir.file(file));
        return r;
    }();
    return reference;
}

// Runs the analyser on a damaged table file; a refusal, or the undamaged
// result (the net file from the names too, unless the field is one of the
// name part or data).  Returns a failure text, empty when it held.
std::string Judge(const std::string& table, const std::string& what, bool data, bool names) {
    const Reference& ref = Undamaged();
    TempDir dir;
    write_file(dir.file("files.dat"), table);
    Result r = Analyse(dir.path(), kRun);
    if (!r.Clean())
        return what + ": " + Describe(r);
    if (r.Refused())
        return r.err.find("table file") != std::string::npos ? "" : what + ": refused without naming the table file: " + r.err;
    // Another initial marking or tester: a run of its own, whatever it
    // finds.
    if (data)
        return "";
    if (r.code != ref.run.code || r.out != ref.run.out)
        return what + ": another result: " + Describe(r);
    for (const auto& [file, bytes] : ref.outputs)
        if ((file != "files.ll_net" || !names) && read_file(dir.file(file)) != bytes)
            return what + ": another " + file;
    return "";
}

// Every field of the table file from `first` on, every `step`th: each set
// to 0, 1, its greatest value and one past its own.
void SweepFields(std::size_t first, std::size_t step) {
    const Reference& ref = Undamaged();
    ASSERT_EQ(ref.run.code, 0) << Describe(ref.run);
    const Layout layout = Parse(ref.table);
    ASSERT_GT(layout.fields.size(), 50u);
    for (std::size_t k = first; k < layout.fields.size(); k += step) {
        const Field& f = layout.fields[k];
        for (uint32_t value : Variants(f.value)) {
            std::string what = f.section + " at " + std::to_string(f.at) + " = " + std::to_string(value);
            EXPECT_EQ(Judge(WithField(ref.table, f, value), what, f.data, f.at >= layout.names), "");
        }
    }
}

// In parts, so that they run side by side.
class TableFileFields : public ::testing::TestWithParam<int> {};
TEST_P(TableFileFields, EachSetToItsBounds) { SweepFields(static_cast<std::size_t>(GetParam()), 8); }
INSTANTIATE_TEST_SUITE_P(Parts, TableFileFields, ::testing::Range(0, 8));

// The file cut short after every word and record.
TEST(TableFile, CutShortAtEveryBoundary) {
    const Reference& ref = Undamaged();
    const Layout layout = Parse(ref.table);
    ASSERT_EQ(layout.boundaries.back(), ref.table.size());
    for (std::size_t cut : layout.boundaries) {
        if (cut == ref.table.size())
            continue;
        TempDir dir;
        write_file(dir.file("files.dat"), ref.table.substr(0, cut));
        Result r = Analyse(dir.path(), kRun);
        EXPECT_TRUE(r.Refused()) << "cut at " << cut << ": " << Describe(r);
    }
}


// The fields the issue names, and the counts that must not set up what
// the file cannot hold.
TEST(TableFile, NamedFieldsGiveTheirMessages) {
    const Reference& ref = Undamaged();
    const Layout layout = Parse(ref.table);
    auto first = [&](const std::string& section, std::size_t skip = 0) {
        for (const Field& f : layout.fields)
            if (f.section == section && skip-- == 0)
                return f;
        ADD_FAILURE() << section;
        return Field();
    };
    const struct {
        Field field;
        uint32_t value;
        const char* message;
    } cases[] = {
        {first("tester place"), 0xFFFFFFFFu, "files.dat: malformed table file: offset of the name part"},
        {first("tester place"), 1, "files.dat: malformed table file: tester place of another net"},
        {first("class count"), 0x00800001u, "InsReadTables: malformed table file: class count"},
        {first("class count"), 0xFFFFFFFFu, "InsReadTables: malformed table file: class count"},
        // The variable count of shift (the count of transitions first).
        {first("variable counts", 2), 11, "files.dat: malformed table file: variable counts of another net"},
        // The arity of mon: its token of arity 1 then reads as one of arity 0.
        {first("place profile", 1), 0, "files.dat: malformed table file: place profile of another net"},
        {first("fd counts"), 0, "files.dat: malformed table file: fd counts of another net"},
        // b's token (its place index first) outside b's limits 0..1.
        {first("initial marking", 3), 24, "files.dat: malformed table file: initial marking outside the limits of its place"},
        {first("tester record", 1), 16, "InsReadMarking: malformed table file: tester condition"},
        {first("Buchi state count"), 3, "InsReadMarking: malformed table file: Buchi successor count"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir.file("files.dat"), WithField(ref.table, c.field, c.value));
        Result r = Analyse(dir.path(), kRun);
        EXPECT_TRUE(r.Refused()) << c.message << ": " << Describe(r);
        EXPECT_EQ(r.err, std::string("\n") + c.message + "\n");
    }
    // The tester place with a second token.
    TempDir dir;
    std::string table = ref.table;
    const Field mon = first("initial marking length");
    const std::string record = table.substr(mon.at, 4 + GetWord(table, mon.at));
    table.insert(mon.at + record.size(), record.substr(0, 5) + Code(1));
    SetWord(table, 0, GetWord(table, 0) + static_cast<uint32_t>(record.size()));
    write_file(dir.file("files.dat"), table);
    Result r = Analyse(dir.path(), kRun);
    EXPECT_EQ(r.err, "\nfiles.dat: malformed table file: initial marking of the tester place\n") << Describe(r);
}

// A directory or a FIFO where the table file is expected: an open that
// fails, never a read of it (nor a wait for a writer).
TEST(TableFile, DirectoriesAndFifos) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("files.dat").c_str(), 0700), 0);
    Result r = Analyse(dir.path(), kRun);
    EXPECT_TRUE(r.Refused()) << Describe(r);
    EXPECT_EQ(r.err, "\nCannot open file files.dat for reading\nErrno 21: Is a directory\n");
    ASSERT_EQ(rmdir(dir.file("files.dat").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("files.dat").c_str(), 0600), 0);
    r = Analyse(dir.path(), kRun);
    EXPECT_TRUE(r.Refused()) << Describe(r);
    EXPECT_EQ(r.err, "\nCannot open file files.dat for reading\nErrno 29: Illegal seek\n");
}

// The cases on the analysers built from their own nets: the
// tester place of semaphore.net (a Buchi automaton) and the variable count
// of counter.net's dec.
TEST(TableFile, AnalysersOfOtherNets) {
    struct Case {
        const char* dir;
        const char* net;
        std::size_t at;
        std::string bytes;
        const char* message;
    } cases[] = {
        {TULM_SEMAPHORE_DIR, "semaphore", 4, std::string(4, '\xFF'),
         "semaphore.dat: malformed table file: offset of the name part"},
        {TULM_SEMAPHORE_DIR, "semaphore", 4, std::string("\x01\0\0\0", 4),
         "semaphore.dat: malformed table file: tester place of another net"},
        {TULM_COUNTER_DIR, "counter", 24, "\x0B", "counter.dat: malformed table file: variable counts of another net"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string table = read_file(std::string(c.dir) + "/" + c.net + ".dat");
        Result before = Program(dir.path(), shell_quote(std::string(c.dir) + "/" + c.net) + " " + c.net);
        table.replace(c.at, c.bytes.size(), c.bytes);
        write_file(dir.file(std::string(c.net) + ".dat"), table);
        Result r = Program(dir.path(), shell_quote(std::string(c.dir) + "/" + c.net) + " -m 65536 -h 61 " + c.net);
        EXPECT_TRUE(r.Refused()) << c.message << ": " << Describe(r);
        EXPECT_NE(r.err.find(std::string("\n") + c.message + "\n"), std::string::npos) << r.err;
    }
    // The let-set elements of a transition with let variables hold one
    // value per let variable: a third value in an element is refused, before
    // the code reads the set.
    TempDir dir;
    std::string table = read_file(std::string(TULM_LETSET_DIR) + "/letset.dat");
    const Layout layout = Parse(table);
    std::size_t element = layout.fields.size();
    for (std::size_t k = 0; k < layout.fields.size(); ++k)
        if (layout.fields[k].section == "let set")
            element = k;
    ASSERT_LT(element, layout.fields.size());
    const Field& last = layout.fields[element];
    table.insert(last.at + last.length, Code(0));
    SetWord(table, last.record, GetWord(table, last.record) + 1);
    SetWord(table, 0, GetWord(table, 0) + 1);
    write_file(dir.file("letset.dat"), table);
    Result r = Program(dir.path(), shell_quote(std::string(TULM_LETSET_DIR) + "/letset") + " -m 65536 -h 61 letset");
    EXPECT_TRUE(r.Refused()) << Describe(r);
    EXPECT_NE(r.err.find("\nletset.dat: malformed table file: let set\n"), std::string::npos) << r.err;
}

// ---- graph files ----

const char* const kGraphRun = "-m 65536 -h 61 files";

// The complete graph of files.net and one interrupted after a few nodes;
// each file by suffix.
struct Graphs {
    std::map<std::string, std::string> complete, interrupted;
    Result run;
};

const Graphs& Generated() {
    static const Graphs graphs = [] {
        Graphs g;
        const std::string table = read_file(std::string(TULM_FILES_DIR) + "/files.dat");
        TempDir full, part;
        write_file(full.file("files.dat"), table);
        write_file(part.file("files.dat"), table);
        g.run = Analyse(full.path(), kGraphRun);
        Child(part.path(), [] {
            IoInit();
            engine::Options options;
            std::string error;
            std::vector<std::string> words = Words(std::string("files ") + kGraphRun);
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            if (!engine::ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error))
                return 99;
            engine::Start(options);
            engine::Generate(7);
            engine::Interrupt();
            return 0;
        });
        for (const char* suffix : {"gph", "aws", "adr", "hsh"}) {
            g.complete[suffix] = read_file(full.file(std::string("files.") + suffix));
            g.interrupted[suffix] = read_file(part.file(std::string("files.") + suffix));
        }
        g.complete.erase("hsh");
        return g;
    }();
    return graphs;
}

// A scratch directory holding the table file and a graph.
struct GraphDir {
    TempDir dir;
    explicit GraphDir(const std::map<std::string, std::string>& files) {
        write_file(dir.file("files.dat"), read_file(std::string(TULM_FILES_DIR) + "/files.dat"));
        for (const auto& [suffix, bytes] : files)
            write_file(dir.file("files." + suffix), bytes);
    }
    std::string File(const std::string& suffix) const { return dir.file("files." + suffix); }
    std::map<std::string, std::string> Read() const {
        std::map<std::string, std::string> files;
        for (const char* suffix : {"gph", "aws", "adr"})
            files[suffix] = read_file(File(suffix));
        return files;
    }
};

std::string Header(uint32_t word, uint32_t value) {
    return "header word " + std::to_string(word) + " = " + std::to_string(value);
}

// The files of a graph alike but for one header word: a word that the run
// does not use (the bits, the seed, a size it only raises) stays as the
// damaged file gave it; word 14 of an interrupted graph, the seed of the
// run, comes back as the seed (word 17).
bool Alike(std::map<std::string, std::string> a, std::map<std::string, std::string> b, uint32_t word) {
    for (auto* files : {&a, &b})
        if ((*files)["gph"].size() >= 84) {
            SetWord((*files)["gph"], 4 * word, 0);
            if (word == 14)
                SetWord((*files)["gph"], 4 * 17, 0);
        }
    return a == b;
}

TEST(GraphFiles, UndamagedGraphsAsGenerated) {
    const Graphs& g = Generated();
    ASSERT_EQ(g.run.code, 0) << Describe(g.run);
    ASSERT_NE(g.interrupted.at("hsh"), "");
    ASSERT_LT(GetWord(g.interrupted.at("gph"), 4 * 8), GetWord(g.interrupted.at("gph"), 4 * 1));
    GraphDir part(g.interrupted);
    Result r = Analyse(part.dir.path(), std::string("-c ") + kGraphRun);
    EXPECT_EQ(r.code, 0) << Describe(r);
    EXPECT_EQ(r.out, g.run.out);
    EXPECT_EQ(part.Read(), g.complete);
}

// Every header word of the interrupted graph, each set to 0, 1, its
// greatest value and one past its own: -c refuses the graph, or
// continues it to the graph of an uninterrupted run.
void SweepContinuation(uint32_t first, uint32_t last) {
    const Graphs& g = Generated();
    for (uint32_t word = first; word <= last; ++word)
        for (uint32_t value : Variants(GetWord(g.interrupted.at("gph"), 4 * word))) {
            GraphDir part(g.interrupted);
            std::string gph = g.interrupted.at("gph");
            SetWord(gph, 4 * word, value);
            write_file(part.File("gph"), gph);
            Result r = Analyse(part.dir.path(), std::string("-c ") + kGraphRun);
            ASSERT_TRUE(r.Clean()) << Header(word, value) << ": " << Describe(r);
            if (r.Refused())
                continue;
            EXPECT_EQ(r.code, 0) << Header(word, value) << ": " << Describe(r);
            EXPECT_EQ(r.out, g.run.out) << Header(word, value);
            EXPECT_TRUE(Alike(part.Read(), g.complete, word)) << Header(word, value);
        }
}

TEST(GraphFiles, EveryHeaderWordOnContinuationFirstPart) { SweepContinuation(0, 10); }
TEST(GraphFiles, EveryHeaderWordOnContinuationSecondPart) { SweepContinuation(11, 20); }

// The same for the components (-C) and the dump of the complete graph:
// refused, or the result of the undamaged graph (the dump shows the
// header as it is).
TEST(GraphFiles, EveryHeaderWordForComponentsAndDump) {
    const Graphs& g = Generated();
    const std::string dump = Dump(GraphDir(g.complete).dir.path(), "files");
    GraphDir reference(g.complete);
    Result components = Analyse(reference.dir.path(), std::string("-C ") + kGraphRun);
    ASSERT_EQ(components.code, 0) << Describe(components);
    const std::map<std::string, std::string> computed = reference.Read();
    for (uint32_t word = 0; word < 21; ++word)
        for (uint32_t value : Variants(GetWord(g.complete.at("gph"), 4 * word))) {
            GraphDir dir(g.complete);
            std::string gph = g.complete.at("gph");
            SetWord(gph, 4 * word, value);
            write_file(dir.File("gph"), gph);
            Result shown = Program(dir.dir.path(), shell_quote(std::string(VOS_BIN_DIR) + "/gphdump") + " files");
            ASSERT_TRUE(shown.Clean()) << Header(word, value) << ": " << Describe(shown);
            if (!shown.Refused()) {
                EXPECT_EQ(shown.code, 0) << Header(word, value);
                std::string expected = dump;
                std::size_t at = 0;
                for (uint32_t k = 0; k <= word; ++k)
                    at = expected.find(' ', at) + 1;
                expected.replace(at, expected.find_first_of(" \n", at) - at, std::to_string(value));
                EXPECT_EQ(shown.out, expected) << Header(word, value);
            }
            Result r = Analyse(dir.dir.path(), std::string("-C ") + kGraphRun);
            ASSERT_TRUE(r.Clean()) << Header(word, value) << ": " << Describe(r);
            if (r.Refused())
                continue;
            EXPECT_EQ(r.code, 0) << Header(word, value) << ": " << Describe(r);
            EXPECT_EQ(r.out, components.out) << Header(word, value);
            EXPECT_TRUE(Alike(dir.Read(), computed, word)) << Header(word, value);
        }
}

// Each file of the interrupted graph cut short at every record boundary of
// the nodes file and after every word of the others: -c and the dump
// refuse it.
TEST(GraphFiles, CutShort) {
    const Graphs& g = Generated();
    const std::string& gph = g.interrupted.at("gph");
    std::vector<std::pair<std::string, std::size_t>> cuts;
    // Node records: eight words, then the contents.
    for (std::size_t at = 84; at < gph.size(); at += 32 + GetWord(gph, at + 28))
        cuts.push_back({"gph", at});
    cuts.push_back({"gph", 40});
    for (const char* suffix : {"aws", "adr", "hsh"})
        for (std::size_t at = 0; at < g.interrupted.at(suffix).size(); at += 4 * 7)
            cuts.push_back({suffix, at});
    for (const auto& [suffix, at] : cuts) {
        GraphDir part(g.interrupted);
        write_file(part.File(suffix), g.interrupted.at(suffix).substr(0, at));
        const std::string what = suffix + " cut at " + std::to_string(at);
        Result r = Analyse(part.dir.path(), std::string("-c ") + kGraphRun);
        EXPECT_TRUE(r.Refused()) << what << ": " << Describe(r);
        if (suffix != "hsh") {
            Result shown = Program(part.dir.path(), shell_quote(std::string(VOS_BIN_DIR) + "/gphdump") + " files");
            EXPECT_TRUE(shown.Refused()) << what << ": " << Describe(shown);
        }
    }
}

// The cases on an interrupted graph: the count of processed nodes
// past the nodes processed (the continuation would count more nodes than
// the graph has) or equal to the nodes (the graph would be taken as
// complete), a processed node holding a value outside its place's limits,
// and one holding another state than the hash finds under its contents.
TEST(GraphFiles, NamedDamage) {
    const Graphs& g = Generated();
    const std::string& gph = g.interrupted.at("gph");
    ASSERT_EQ(GetWord(gph, 0), 0u) << "node records of eight words";
    const uint32_t nodes = GetWord(gph, 4 * 1), processed = GetWord(gph, 4 * 8);
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* message;
    } cases[] = {
        {"processed nodes past the processed", [&](std::string& b) { SetWord(b, 4 * 8, processed + 1); },
         "its header does not count the nodes that have been processed"},
        {"processed nodes as many as nodes", [&](std::string& b) { SetWord(b, 4 * 8, nodes); },
         "its header does not count the nodes that have been processed"},
        // The start node: mon, then b (the value 24 coded as 25).
        {"a value outside the place's limits", [](std::string& b) { b[84 + 32 + 2] = 25; },
         "node 0 holds a token outside the limits of its place"},
        {"another state within the limits", [](std::string& b) { b[84 + 32 + 2] = 2; },
         "a node's contents do not fit its place in the hash"},
        {"the tester place without its token", [](std::string& b) { b.replace(84 + 32, 2, "\x81\x81"); },
         "node 0 does not hold the one token of the tester place"},
    };
    for (const auto& c : cases) {
        GraphDir part(g.interrupted);
        std::string damaged = gph;
        c.damage(damaged);
        write_file(part.File("gph"), damaged);
        Result r = Analyse(part.dir.path(), std::string("-c ") + kGraphRun);
        EXPECT_TRUE(r.Refused()) << c.what << ": " << Describe(r);
        EXPECT_EQ(r.err, std::string("\nThe files of graph files are damaged: ") + c.message + "\n") << c.what;
    }
}

// Directories and FIFOs where graph files are expected; the standard
// output that cannot be written (a full device, a closed descriptor).
TEST(GraphFiles, OddFilesAndOutputs) {
    const Graphs& g = Generated();
    const std::string dump = shell_quote(std::string(VOS_BIN_DIR) + "/gphdump") + " files";
    for (const char* suffix : {"gph", "aws", "adr"}) {
        GraphDir dir(g.complete);
        std::remove(dir.File(suffix).c_str());
        ASSERT_EQ(mkdir(dir.File(suffix).c_str(), 0700), 0);
        Result shown = Program(dir.dir.path(), dump);
        EXPECT_TRUE(shown.Refused()) << suffix << ": " << Describe(shown);
        EXPECT_EQ(shown.err, "\nCannot open file files." + std::string(suffix) + " for reading\nErrno 21: Is a directory\n");
        Result r = Analyse(dir.dir.path(), std::string("-C ") + kGraphRun);
        EXPECT_TRUE(r.Refused()) << suffix << ": " << Describe(r);
        ASSERT_EQ(rmdir(dir.File(suffix).c_str()), 0);
        ASSERT_EQ(mkfifo(dir.File(suffix).c_str(), 0600), 0);
        shown = Program(dir.dir.path(), dump);
        EXPECT_TRUE(shown.Refused()) << suffix << ": " << Describe(shown);
    }
    // A new graph over a FIFO: refused, not written into it.
    {
        GraphDir dir({});
        ASSERT_EQ(mkfifo(dir.File("gph").c_str(), 0600), 0);
        Result r = Analyse(dir.dir.path(), kGraphRun);
        EXPECT_TRUE(r.Refused()) << Describe(r);
        EXPECT_EQ(r.err, "\nCannot open empty file files.gph for reading and writing\nErrno 29: Illegal seek\n");
    }
    GraphDir part(g.interrupted);
    std::remove(part.File("hsh").c_str());
    ASSERT_EQ(mkdir(part.File("hsh").c_str(), 0700), 0);
    Result r = Analyse(part.dir.path(), std::string("-c ") + kGraphRun);
    EXPECT_TRUE(r.Refused()) << Describe(r);
    EXPECT_NE(r.err.find("\nCannot open file files.hsh for reading\nErrno 21: Is a directory\n"), std::string::npos);

    // Standard output.
    for (Output output : {Output::kFull, Output::kClosed}) {
        GraphDir dir(g.complete);
        Result run = Analyse(dir.dir.path(), kGraphRun, output);
        EXPECT_EQ(run.code, engine::kExitOutput) << Describe(run);
        EXPECT_NE(run.err.find("\nCannot write the standard output\n"), std::string::npos) << run.err;
        EXPECT_EQ(dir.Read(), g.complete) << "the graph is complete all the same";
        const std::string to = output == Output::kFull ? " > /dev/full" : " >&-";
        Result shown = Program(dir.dir.path(), dump + to);
        EXPECT_EQ(shown.code, 5) << Describe(shown);
        EXPECT_NE(shown.err.find("\nCannot write the dump of graph files on the standard output\n"), std::string::npos)
            << shown.err;
    }
}

}  // namespace

namespace {

// Memory that runs out inside the engine's containers (a symmetry group of
// millions of mappings, say) ends the run as a failed malloc does, with a
// message and Abort(), not with an exception that nobody catches. The
// handler the engine main installed is called on the way out of a run that
// ended at once.
TEST(EngineMemory, AFailedOperatorNewEndsTheRunWithAMessage) {
    TempDir dir;
    Result r = Child(dir.path(), [] {
        std::atexit([] {
            if (std::new_handler handler = std::get_new_handler())
                handler();
        });
        std::vector<std::string> words = Words("files -Z");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        return EngineMain(static_cast<int>(words.size()), argv.data());
    });
    EXPECT_EQ(r.signal, SIGABRT) << Describe(r);
    EXPECT_NE(r.err.find("\nOut of memory\n"), std::string::npos) << Describe(r);
}

}  // namespace
