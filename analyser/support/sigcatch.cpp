// Signal handling.  The handlers are one-shot: the handler's first act is to
// ignore both signals, until SetSigHandlers installs it again.  The kernel's
// own one-shot reset (SA_RESETHAND) is not used: it restores the default
// action as the signal is taken, and a second signal that comes right then
// (a second Ctrl-C, or an interrupt sent to the process and to its group,
// as timeout(1) sends it) ends the process with its graph files unclosed.
// Instead both signals stay caught, and blocked while the handler runs, so
// that such a second one waits and is dropped when they become ignored.
// Interrupted system calls are restarted, so that a signal in the middle of
// a stream write loses nothing; the binary file layer retries on EINTR too.
#include "sigcatch.h"

#include <unistd.h>

volatile sig_atomic_t continueGeneration = 1;
volatile sig_atomic_t stopFlag = 0;

namespace {

void SetDisposition(int sig, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (handler != SIG_IGN && handler != SIG_DFL) {
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTSTP);
    }
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

void Ignore(int sig) { SetDisposition(sig, SIG_IGN, 0); }

}  // namespace

extern "C" {

void IgnoreSignals(void) {
    Ignore(SIGHUP);
    Ignore(SIGQUIT);
    Ignore(SIGTERM);
}

void SetSigHandlers(void) {
    SetDisposition(SIGINT, KSGeneration, SA_RESTART);
    SetDisposition(SIGTSTP, KSGeneration, SA_RESTART);
}

void KSGeneration(int sig) {
    if (sig == SIGINT) {
        Ignore(SIGTSTP);
        Ignore(SIGINT);
        continueGeneration = 0;
        stopFlag = 0;
    } else if (sig == SIGTSTP) {
        Ignore(SIGINT);
        Ignore(SIGTSTP);
        stopFlag = 1;
        continueGeneration = 1;
    }
}

void IgnSigHandlers(void) {
    Ignore(SIGINT);
    Ignore(SIGTSTP);
}

void Suspend(void) { kill(getpid(), SIGSTOP); }

}  // extern "C"
