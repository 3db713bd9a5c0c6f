#include "host/signals.h"

#include <unistd.h>

#include <vector>

namespace {

// Signals that end the process by default and, caught, end the run through its
// normal ending. SIGPIPE and SIGXFSZ are among them for when another process sends
// them.
std::vector<int> StopSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGXFSZ, SIGIO};
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
  for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) signals.push_back(n);
#endif
  return signals;
}

// Faults: the display is put back, then the signal takes its course.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGFPE};

struct Watched {
  int signal_number;
  struct sigaction saved;
};

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t resized = 0;
void (*volatile restore_display)() = nullptr;
int watchers = 0;

std::vector<Watched> watched;  // what was installed, with what it replaced
struct sigaction saved_winch;
struct sigaction saved_crash[sizeof kCrashSignals / sizeof kCrashSignals[0]];

void OnStop(int signal_number, siginfo_t* info, void*) {
  // A write to a closed pipe or past the file size limit raises these in the
  // writing process; the write itself then fails (EPIPE, EFBIG), and that failure
  // is handled where the write is.
  if ((signal_number == SIGPIPE || signal_number == SIGXFSZ) && !SentByAnotherProcess(info)) return;
  RequestStop(signal_number);
}

void OnResize(int) { resized = 1; }

volatile sig_atomic_t suspend_asked = 0;
bool watching_suspend = false;
struct sigaction saved_tstp;

void OnSuspend(int) { suspend_asked = 1; }

// SIGCONT has no handler: it stays blocked in every thread (main blocks it first
// thing, and a thread starts with the mask of the thread that starts it), so it
// waits, pending, until the frame loop's thread takes it here. A handler would run
// on whichever thread the kernel picks, and there maybe only after the frame loop
// had gone on and read the clock: the stop would then be missed, or taken twice.
bool cont_was_blocked = false;

bool TakeContinueSignal() {
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  const timespec no_wait{};
  return sigtimedwait(&cont, nullptr, &no_wait) == SIGCONT;
}

// Whether a presenter has watched for stops in this run (WatchSuspend).
bool presenter_sees_stops = false;

void OnCrash(int signal_number, siginfo_t* info, void*) {
  // Sent from outside to end the program: no fault, so a stop like the others.
  if (SentByAnotherProcess(info)) return RequestStop(signal_number);
  if (void (*restore)() = restore_display) restore();
  // Hand the signal to whoever had it before (the default action, or a
  // sanitizer's report). A fault repeats when the handler returns; a signal that
  // was raised has to be raised again.
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    if (kCrashSignals[i] == signal_number) sigaction(signal_number, &saved_crash[i], nullptr);
  }
  if (signal_number == SIGABRT || info == nullptr || info->si_code <= 0) raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), struct sigaction* saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, saved);
}

bool Ignored(int signal_number) {
  struct sigaction now {};
  return sigaction(signal_number, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
         now.sa_handler == SIG_IGN;
}

}  // namespace

bool SentByAnotherProcess(const siginfo_t* info) {
  // Signals a process sends have a code of 0 or below (SI_USER, SI_QUEUE, SI_TKILL);
  // the kernel's own, faults included, are above.
  return info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
}

void RequestStop(int signal_number) {
  if (stop_signal == 0) stop_signal = signal_number;
}

void WatchSignals(void (*restore)()) {
  restore_display = restore;
  if (watchers++ > 0) return;
  for (const int signal_number : StopSignals()) {
    // The caller wants it ignored (nohup, or a script's background job).
    if (Ignored(signal_number)) continue;
    struct sigaction action {};
    action.sa_sigaction = OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    Watched entry{signal_number, {}};
    if (sigaction(signal_number, &action, &entry.saved) == 0) watched.push_back(entry);
  }
  Install(SIGWINCH, OnResize, &saved_winch);
  sigset_t cont, before;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &cont, &before);
  cont_was_blocked = sigismember(&before, SIGCONT) == 1;
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(kCrashSignals[i], &action, &saved_crash[i]);
  }
}

void UnwatchSignals() {
  if (watchers == 0) return;
  restore_display = nullptr;
  if (--watchers > 0) return;
  for (const Watched& entry : watched) sigaction(entry.signal_number, &entry.saved, nullptr);
  watched.clear();
  sigaction(SIGWINCH, &saved_winch, nullptr);
  if (!cont_was_blocked) {
    // A SIGCONT still pending goes now, to its default action (none).
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    pthread_sigmask(SIG_UNBLOCK, &cont, nullptr);
  }
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    sigaction(kCrashSignals[i], &saved_crash[i], nullptr);
  }
}

int PendingStopSignal() { return stop_signal; }

bool TakeResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

void WatchSuspend() {
  presenter_sees_stops = true;
  if (watching_suspend) return;
  watching_suspend = true;
  suspend_asked = 0;
  TakeContinueSignal();  // from before: not this presenter's to see
  Install(SIGTSTP, OnSuspend, &saved_tstp);
}

void UnwatchSuspend() {
  if (!watching_suspend) return;
  watching_suspend = false;
  sigaction(SIGTSTP, &saved_tstp, nullptr);
}

bool TakeSuspend() {
  if (suspend_asked == 0) return false;
  suspend_asked = 0;
  return true;
}

bool TakeClockContinued() {
  // A presenter that watches for stops (the terminal display) takes the signal
  // and leaves their time out itself.
  return !presenter_sees_stops && TakeContinueSignal();
}

bool TakeContinued() { return watching_suspend && TakeContinueSignal(); }

void StopProcess() {
  // The default action of SIGTSTP stops the process (not one whose process group
  // has no shell to resume it: then the kernel drops the signal and this returns).
  struct sigaction ours {};
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(SIGTSTP, &plain, &ours);
  sigset_t tstp, old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, &old);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
}
