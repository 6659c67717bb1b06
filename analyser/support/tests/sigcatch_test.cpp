// Signal handling, in forked children.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "sigcatch.h"
#include "testutil.h"

using supporttest::RunChild;

namespace {

// The flags as an exit status: continueGeneration * 2 + stopFlag.
[[noreturn]] void ExitWithFlags() { _exit(continueGeneration * 2 + stopFlag); }

}  // namespace

TEST(SigCatch, IgnoredSignalsDoNotEndTheProcess) {
    auto run = RunChild([] {
        IgnoreSignals();
        raise(SIGHUP);
        raise(SIGQUIT);
        raise(SIGTERM);
        _exit(42);
    });
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.code, 42);
}

TEST(SigCatch, InterruptClearsBothFlagsAndTheNextSignalsAreIgnored) {
    auto run = RunChild([] {
        continueGeneration = 1;
        stopFlag = 1;
        SetSigHandlers();
        raise(SIGINT);
        if (continueGeneration != 0 || stopFlag != 0)
            ExitWithFlags();
        // Both ignored now: neither ends, stops nor changes anything.
        raise(SIGINT);
        raise(SIGTSTP);
        ExitWithFlags();
    });
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.code, 0);
}

// A second interrupt right behind the first (a second Ctrl-C, or timeout(1),
// which signals the process and then its group) is dropped like any later
// one: the process goes on to close its files.  Where the kernel resets a
// caught signal to its default action as it takes it, a second one in that
// moment ends the process: the handlers are kept installed, with both
// signals blocked while they run.  That window is narrow, so the pair is
// also sent many times.
TEST(SigCatch, ASecondInterruptRightBehindTheFirstIsDropped) {
    auto installed = RunChild([] {
        SetSigHandlers();
        for (int sig : {SIGINT, SIGTSTP}) {
            struct sigaction action = {};
            sigaction(sig, nullptr, &action);
            if ((action.sa_flags & SA_RESETHAND) != 0 || !sigismember(&action.sa_mask, SIGINT) ||
                !sigismember(&action.sa_mask, SIGTSTP))
                _exit(1);
        }
        _exit(0);
    });
    EXPECT_TRUE(installed.exited);
    EXPECT_EQ(installed.code, 0) << "a handler that the kernel resets, or one that the other signal interrupts";
    constexpr int kTries = 400;
    int ended = 0;
    for (int k = 0; k < kTries && ended == 0; ++k) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            SetSigHandlers();
            if (write(ready[1], "r", 1) != 1)
                _exit(1);
            while (continueGeneration != 0) {
            }
            // Room for the second interrupt to arrive.
            usleep(2000);
            _exit(7);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        kill(pid, SIGINT);
        kill(pid, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 7)
            ++ended;
    }
    EXPECT_EQ(ended, 0) << "a second interrupt ended the process";
}

TEST(SigCatch, TerminalStopSetsBothFlagsWithoutStopping) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        continueGeneration = 0;
        stopFlag = 0;
        SetSigHandlers();
        raise(SIGTSTP);
        if (continueGeneration != 1 || stopFlag != 1)
            _exit(1);
        raise(SIGTSTP);
        raise(SIGINT);
        // Installed again, the next interrupt is caught once more.
        SetSigHandlers();
        raise(SIGINT);
        _exit(continueGeneration == 0 && stopFlag == 0 ? 5 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    if (WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the child stopped";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(SigCatch, SuspendStopsUntilContinued) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        IgnSigHandlers();
        raise(SIGINT);
        raise(SIGTSTP);
        Suspend();
        _exit(9);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), SIGSTOP);
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
}
