#include "host/signals.h"

#include <signal.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT};

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t resized = 0;
void (*volatile restore_display)() = nullptr;
bool watching = false;

struct sigaction saved_stop[4];
struct sigaction saved_winch;
struct sigaction saved_crash[4];

void OnStop(int signal_number) {
  if (stop_signal == 0) stop_signal = signal_number;
}

void OnResize(int) { resized = 1; }

volatile sig_atomic_t suspend_asked = 0;
volatile sig_atomic_t continued = 0;
bool watching_suspend = false;
struct sigaction saved_tstp;
struct sigaction saved_cont;

void OnSuspend(int) { suspend_asked = 1; }
void OnContinue(int) { continued = 1; }

void OnCrash(int signal_number, siginfo_t* info, void*) {
  if (void (*restore)() = restore_display) restore();
  // Hand the signal to whoever had it before (the default action, or a
  // sanitizer's report). A fault repeats when the handler returns; a signal that
  // was sent or raised has to be raised again.
  for (int i = 0; i < 4; ++i) {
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

}  // namespace

void WatchSignals(void (*restore)()) {
  restore_display = restore;
  if (watching) return;
  watching = true;
  for (int i = 0; i < 4; ++i) Install(kStopSignals[i], OnStop, &saved_stop[i]);
  Install(SIGWINCH, OnResize, &saved_winch);
  for (int i = 0; i < 4; ++i) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(kCrashSignals[i], &action, &saved_crash[i]);
  }
}

void UnwatchSignals() {
  if (!watching) return;
  watching = false;
  for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &saved_stop[i], nullptr);
  sigaction(SIGWINCH, &saved_winch, nullptr);
  for (int i = 0; i < 4; ++i) sigaction(kCrashSignals[i], &saved_crash[i], nullptr);
  restore_display = nullptr;
}

int PendingStopSignal() { return stop_signal; }

bool TakeResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

void WatchSuspend() {
  if (watching_suspend) return;
  watching_suspend = true;
  suspend_asked = 0;
  continued = 0;
  Install(SIGTSTP, OnSuspend, &saved_tstp);
  Install(SIGCONT, OnContinue, &saved_cont);
}

void UnwatchSuspend() {
  if (!watching_suspend) return;
  watching_suspend = false;
  sigaction(SIGTSTP, &saved_tstp, nullptr);
  sigaction(SIGCONT, &saved_cont, nullptr);
}

bool TakeSuspend() {
  if (suspend_asked == 0) return false;
  suspend_asked = 0;
  return true;
}

bool TakeContinued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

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
