/*
 * Tests for the outfile library, each run from a fixture that makes a fresh temporary directory
 * the working directory, so relative names and `listing()` see only what a test created. The name
 * tests compare spellings, links and absent files through same_file, names_input and
 * shared_output. The staging tests write through open or open_fd and then check, with get and
 * listing, that outputs change only on commit and that no hidden staged file is left behind. Death
 * tests run the staging in a child process to check the cleanup done at exit and on ending
 * signals.
 */
#include "outfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test runs with the temporary directory as its working directory; TearDown undoes both that
// and any staging the test left.
class OutfileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place and creates the directory, so `name` holds the real
    // path afterwards.
    void SetUp() override {
        char name[] = "/tmp/outfile_testXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    // discard() runs before the working directory changes back: staged names are kept as given,
    // mostly relative, so unlinking them after the change would miss the files.
    void TearDown() override {
        outfile::discard();
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }

    // The unnamed ofstream is destroyed at the end of the statement, so the file is closed and
    // complete when put returns.
    static void put(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
    static std::string get(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every name in the directory, hidden ones included.
    static std::set<std::string> listing(const std::string& dir = ".") {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }
    // The stream is closed before any commit, as the library asks; an ASSERT failure here returns
    // only from this helper, not from the test.
    static void write_staged(const std::string& path, const std::string& text, const char* mode = "w") {
        std::FILE* f = outfile::open(path, mode);
        ASSERT_NE(f, nullptr) << path << ": " << std::strerror(errno);
        std::fputs(text.c_str(), f);
        ASSERT_EQ(std::fclose(f), 0);
    }

    std::string dir_;
    fs::path old_cwd_;
};

// Each pair is checked in both orders, because same_file treats its two names differently: the
// first is the output and the second the input it is compared with.
TEST_F(OutfileTest, SameFileFindsEverySpellingOfOneFile) {
    put("a", "a");
    put("b", "b");
    fs::create_directory("d");
    fs::create_symlink("a", "link");
    fs::create_symlink("link", "link2");
    fs::create_hard_link("a", "hard");
    struct Case {
        const char* x;
        const char* y;
        bool same;
    } cases[] = {
        {"a", "a", true},          {"a", "./a", true},      {"a", "d/../a", true},   {"a", "link", true},
        {"link2", "a", true},      {"a", "hard", true},     {"a", "b", false},       {"a", "d", false},
        {"gone", "./gone", true},  {"gone", "gone2", false}, {"", "", false},         {"a", "", false},
    };
    // Empty names never match, not even each other: names_input returns nullptr for an empty
    // output and skips empty inputs.
    for (const Case& c : cases) {
        EXPECT_EQ(outfile::same_file(c.x, c.y), c.same) << c.x << " vs " << c.y;
        EXPECT_EQ(outfile::same_file(c.y, c.x), c.same) << c.y << " vs " << c.x;
    }
    fs::path abs = fs::current_path() / "a";
    EXPECT_TRUE(outfile::same_file(abs.string(), "a"));

    // Files that do not exist yet: through a link to a directory, a dangling
    // link, an absolute spelling.
    fs::create_directory_symlink("d", "dlink");
    fs::create_symlink("d/new", "dangling");
    // An absolute name of a file that does not exist yet; it matches "dlink/../d/new" because both
    // resolve through weakly_canonical to the same path.
    const std::string absent_abs = (fs::current_path() / "d" / "new").string();
    struct Absent {
        std::string x, y;
        bool same;
    } absent[] = {
        {"d/new", "dlink/new", true},      {"dangling", "d/new", true}, {absent_abs, "dlink/../d/new", true},
        {"dlink/new", "dlink/other", false}, {"dangling", "new", false},
    };
    for (const Absent& c : absent) {
        EXPECT_EQ(outfile::same_file(c.x, c.y), c.same) << c.x << " vs " << c.y;
        EXPECT_EQ(outfile::same_file(c.y, c.x), c.same) << c.y << " vs " << c.x;
    }

    // "./link" exists, so it is compared with each input by device and inode: "b" differs and is
    // passed over, "a" matches, and the pointer returned is to the element inside `inputs`.
    std::vector<std::string> inputs = {"b", "a"};
    const std::string* hit = outfile::names_input("./link", inputs);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(*hit, "a");
    EXPECT_EQ(outfile::names_input("new", inputs), nullptr);
}

// For {"p","q","d/../q","p"} the outer index comes first: pair (0,3) is found before (1,2), even
// though "d/../q" normalises lexically to "q".
TEST_F(OutfileTest, SharedOutputNamesTheFirstPairOfOneFile) {
    put("a", "a");
    fs::create_symlink("a", "link");
    fs::create_symlink("new", "dangling");
    struct Case {
        std::vector<std::string> outputs;
        std::size_t first, second;  // equal: no pair
    } cases[] = {
        {{"x", "y", "z"}, 0, 0},
        {{"z", "dangling", "a", "new"}, 1, 3},
        {{"x", "", "", "y"}, 0, 0},
        {{"x", "y", "./x"}, 0, 2},
        {{"n", "a", "m", "link"}, 1, 3},
        {{"p", "q", "d/../q", "p"}, 0, 3},
    };
    // A pair converts to true only when its two indices differ, so {0,0} stands for "no shared
    // output".
    for (const Case& c : cases) {
        const outfile::OutputPair pair = outfile::shared_output(c.outputs);
        EXPECT_EQ(static_cast<bool>(pair), c.first != c.second);
        if (pair) {
            EXPECT_EQ(pair.first, c.first);
            EXPECT_EQ(pair.second, c.second);
        }
    }
}

TEST_F(OutfileTest, CommitPutsEveryOutputInPlaceAndLeavesNoTemporaryFile) {
    put("old", "old text");
    write_staged("new", "one");
    write_staged("old", "two");
    // Until the commit the outputs are unchanged and absent.
    EXPECT_FALSE(fs::exists("new"));
    EXPECT_EQ(get("old"), "old text");
    ASSERT_TRUE(outfile::commit());
    EXPECT_EQ(get("new"), "one");
    EXPECT_EQ(get("old"), "two");
    EXPECT_EQ(listing(), (std::set<std::string>{"new", "old"}));
}

// One output put in place ahead of the others, which stay staged: a run
// that keeps one file and drops the rest.
TEST_F(OutfileTest, CommitOneLeavesTheOthersStaged) {
    // Both files exist before staging, so each staged file takes over the existing file's
    // permission bits.
    put("kept", "old kept");
    put("dropped", "old dropped");
    write_staged("kept", "new kept");
    write_staged("dropped", "new dropped");
    ASSERT_TRUE(outfile::commit_one("kept"));
    EXPECT_EQ(get("kept"), "new kept");
    EXPECT_EQ(get("dropped"), "old dropped");
    // While "dropped" is still staged, staged_name returns its hidden temporary name.
    EXPECT_NE(outfile::staged_name("dropped"), "dropped");
    // commit_one reports success for a name that has nothing staged.
    EXPECT_TRUE(outfile::commit_one("never staged"));
    outfile::discard();
    EXPECT_EQ(get("dropped"), "old dropped");
    EXPECT_EQ(listing(), (std::set<std::string>{"dropped", "kept"}));

    // A name that cannot be replaced: false, and its staged file is gone.
    write_staged("blocked", "text");
    // A directory now sits at the target name, so the rename fails; commit_one then removes the
    // staged file and releases its slot.
    fs::create_directory("blocked");
    EXPECT_FALSE(outfile::commit_one("blocked"));
    EXPECT_EQ(listing(), (std::set<std::string>{"blocked", "dropped", "kept"}));
    // Nothing is staged any more, so commit renames nothing and returns true.
    ASSERT_TRUE(outfile::commit());
}

TEST_F(OutfileTest, DiscardOrAnExitWithoutCommitKeepsTheEarlierFiles) {
    put("old", "old text");
    write_staged("old", "half");
    write_staged("new", "half");
    outfile::discard();
    EXPECT_EQ(get("old"), "old text");
    EXPECT_EQ(listing(), std::set<std::string>{"old"});

    // EXPECT_EXIT runs the block in a child; the exit handler registered at the first staging
    // removes the child's staged files, and the parent's files stay untouched.
    EXPECT_EXIT(
        {
            write_staged("old", "half");
            write_staged("new", "half");
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(get("old"), "old text");
    EXPECT_EQ(listing(), std::set<std::string>{"old"});
}

// Interrupt, termination and hang-up remove the staged files and end the
// process by the same signal.  A file already renamed into place stays, and
// the slot its name held serves the next staged file.
TEST_F(OutfileTest, EndingSignalsRemoveTheStagedFilesAndEndByTheSignal) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        put("old", "old text");
        // The commit_one frees the slot that held ".a_longer_name_first.XXXXXX" (27 characters,
        // capacity 28); ".old.XXXXXX" (11 characters) fits, so that slot is used again for "old".
        EXPECT_EXIT(
            {
                write_staged("a_longer_name_first", "done");
                if (!outfile::commit_one("a_longer_name_first")) std::exit(2);
                write_staged("old", "half");
                write_staged("new", "half");
                raise(sig);
                std::exit(3);
            },
            ::testing::KilledBySignal(sig), "")
            << strsignal(sig);
        EXPECT_EQ(get("old"), "old text");
        EXPECT_EQ(listing(), (std::set<std::string>{"a_longer_name_first", "old"})) << strsignal(sig);
        // The committed file is removed so that every signal starts from the same directory
        // listing.
        fs::remove("a_longer_name_first");
    }
}

// A signal that the program ignores stays ignored, and a handler of its own
// stays in place and removes the staged files through remove_staged_files().
extern "C" void end_with_nine(int) {
    // Only calls that are safe in a signal handler; _exit skips the atexit cleanup, which would
    // not be safe here.
    outfile::remove_staged_files();
    _exit(9);
}

// SIGHUP is already ignored and SIGTERM already has a handler at the first staging, so
// catch_ending_signals leaves both as they are; two entries means "old" plus its staged file.
TEST_F(OutfileTest, AProgramsOwnSignalDispositionsStay) {
    put("old", "old text");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            std::signal(SIGTERM, end_with_nine);
            write_staged("old", "half");
            raise(SIGHUP);
            if (listing().size() != 2) std::exit(4);
            raise(SIGTERM);
            std::exit(3);
        },
        ::testing::ExitedWithCode(9), "");
    EXPECT_EQ(get("old"), "old text");
    EXPECT_EQ(listing(), std::set<std::string>{"old"});
}

// The child inherits the parent's staged list, but each entry's owner is the parent's pid, so the
// child's exit cleanup leaves the file for the parent to commit.
TEST_F(OutfileTest, AChildProcessLeavesItsParentsStagedFilesAlone) {
    write_staged("out", "parent");
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(outfile::commit());
    EXPECT_EQ(get("out"), "parent");
}

// An append mode copies "abc" into the staged file before "def" is written; "fresh" does not exist
// yet, so there is nothing to copy.
TEST_F(OutfileTest, AppendModesStartFromThePresentContents) {
    put("log", "abc");
    write_staged("log", "def", "a");
    write_staged("fresh", "xyz", "a");
    ASSERT_TRUE(outfile::commit());
    EXPECT_EQ(get("log"), "abcdef");
    EXPECT_EQ(get("fresh"), "xyz");
}

// The staged file is created beside the link's target in d/, so after the rename d holds only
// "target".
TEST_F(OutfileTest, LinksStayLinksAndReplacedFilesKeepTheirPermissions) {
    fs::create_directory("d");
    put("d/target", "old");
    ASSERT_EQ(chmod("d/target", 0640), 0);
    fs::create_symlink("d/target", "link");
    write_staged("link", "new");
    write_staged("made", "x");
    ASSERT_TRUE(outfile::commit());
    EXPECT_TRUE(fs::is_symlink("link"));
    EXPECT_EQ(get("d/target"), "new");
    EXPECT_EQ(listing("d"), std::set<std::string>{"target"});
    struct stat st;
    ASSERT_EQ(stat("d/target", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // umask cannot be read without setting it, so it is set to 0 and then restored.
    const mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(stat("made", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// /dev/null is not a regular file, so it is opened directly; commit has nothing staged for it and
// returns true.
TEST_F(OutfileTest, DevicesAreWrittenDirectly) {
    write_staged("/dev/null", "gone");
    ASSERT_TRUE(outfile::commit());
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// "nodir/x" fails in mkstemp with ENOENT; "d" and "d/" fail before any file is made, because stat
// reports a directory.
TEST_F(OutfileTest, OutputsThatCannotBeCreatedFailAtOnce) {
    fs::create_directory("d");
    struct Case {
        const char* path;
        int error;
    } cases[] = {{"nodir/x", ENOENT}, {"d", EISDIR}, {"d/", EISDIR}};
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(outfile::open(c.path), nullptr) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_EQ(outfile::open_fd(c.path), -1) << c.path;
    }
    EXPECT_EQ(listing(), std::set<std::string>{"d"});
}

// For root, access(W_OK) succeeds even on a 0444 file, so the check under test cannot fail.
TEST_F(OutfileTest, AFileClosedToWritingIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
    put("locked", "kept");
    ASSERT_EQ(chmod("locked", 0444), 0);
    errno = 0;
    EXPECT_EQ(outfile::open("locked"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(get("locked"), "kept");
    EXPECT_EQ(listing(), std::set<std::string>{"locked"});
}

// The rename of "first" fails, so the staged file of "second" is removed without being renamed,
// and "second" keeps its old text.
TEST_F(OutfileTest, AFailedRenameRemovesTheRestAndNamesTheOutput) {
    put("second", "kept");
    write_staged("first", "1");
    write_staged("second", "2");
    // The first name turns into a directory before the commit.
    fs::create_directory("first");
    std::string failed;
    EXPECT_FALSE(outfile::commit(&failed));
    EXPECT_EQ(failed, "first");
    EXPECT_EQ(get("second"), "kept");
    EXPECT_EQ(listing(), (std::set<std::string>{"first", "second"}));
}

// open_fd stages the file just as open does; once commit empties the staged list, staged_name
// gives the path back unchanged.
TEST_F(OutfileTest, StagedNameAndDescriptorsReachTheFileBeingWritten) {
    int fd = outfile::open_fd("bin");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "raw", 3), 3);
    ASSERT_EQ(close(fd), 0);
    const std::string temp = outfile::staged_name("bin");
    EXPECT_NE(temp, "bin");
    EXPECT_EQ(get(temp), "raw");
    EXPECT_EQ(outfile::staged_name("other"), "other");
    ASSERT_TRUE(outfile::commit());
    EXPECT_EQ(get("bin"), "raw");
    EXPECT_EQ(outfile::staged_name("bin"), "bin");
}

}  // namespace
