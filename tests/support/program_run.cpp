/*
 * Runs a program in a child process with chosen streams, limits, environment and user, and gathers
 * its output and the way it ended. The constructor forks and keeps the read ends of the pipes in
 * fds_, standard error first. Wait then alternates Reap and Collect until the child has ended or
 * the time is up, and fills in the result. The reaped_ flag tells all of them whether there is
 * still a child to wait for, and the destructor kills one that is.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Cuts at the newline that ends line `count`: "a\nb\nc" with 2 gives "a\nb\n...". When the search
// runs out of newlines the text is returned whole.
std::string FirstLines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) {
    end = text.find('\n', end == 0 ? 0 : end + 1);
  }
  return end == std::string::npos ? text : text.substr(0, end) + "\n...";
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const ProgramRun& run) {
  return os << "status " << run.status << (run.timed_out ? " (timed out)" : "") << ", signal "
            << run.signal << "\n--- stdout:\n" << FirstLines(run.out, 20) << "\n--- stderr:\n"
            << FirstLines(run.err, 20);
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               RunSettings settings)
    : program_(program), settings_(std::move(settings)), start_(Clock::now()) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  const bool to_file = !settings_.output_file.empty();
  const bool piped = !to_file && (settings_.out == Stdout::Pipe || settings_.out == Stdout::BrokenPipe);
  if ((!to_file && pipe(err_pipe) != 0) || (piped && pipe(out_pipe) != 0)) {
    ADD_FAILURE() << "cannot make pipes for " << program;
    // There is no child, so Wait must skip its loop and Running must answer false.
    reaped_ = true;
    return;
  }
  // With the read end closed before the fork, neither process holds one, so the child's writes to
  // standard output raise SIGPIPE or fail with EPIPE.
  if (piped && settings_.out == Stdout::BrokenPipe) {
    close(out_pipe[0]);  // nobody will ever read
    out_pipe[0] = -1;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);  // so that a time-out ends whatever the child started as well
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    if (to_file) {
      const int out = open(settings_.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    } else {
      dup2(err_pipe[1], STDERR_FILENO);
      close(err_pipe[0]);
      switch (settings_.out) {
        case Stdout::Pipe:
        case Stdout::BrokenPipe:
          dup2(out_pipe[1], STDOUT_FILENO);
          if (out_pipe[0] >= 0) close(out_pipe[0]);
          break;
        case Stdout::Closed:
          close(STDOUT_FILENO);
          break;
        case Stdout::DevFull:
          dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
          break;
      }
    }
    // Comes after the redirections, so a standard stream listed here ends up closed.
    for (const int fd : settings_.closed) close(fd);
    for (const int signal_number : settings_.ignored_signals) signal(signal_number, SIG_IGN);
    // Before the limits: a user change that finds the new user over RLIMIT_NPROC
    // makes the exec fail.
    if (settings_.unprivileged && getuid() == 0) {
      constexpr uid_t kNobody = 65534;
      // The groups go first: once setuid has given up root, the process may no longer change them.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(kCannotDropPrivileges);
    }
    for (const auto& [resource, values] : settings_.limits) {
      const rlimit limit{static_cast<rlim_t>(values.first), static_cast<rlim_t>(values.second)};
      setrlimit(resource, &limit);
    }
    // Removal precedes setting, so a name in both lists ends up set.
    for (const std::string& name : settings_.unset) unsetenv(name.c_str());
    for (const auto& [name, value] : settings_.environment) setenv(name.c_str(), value.c_str(), 1);
    if (!settings_.directory.empty() && chdir(settings_.directory.c_str()) != 0) _exit(126);
    execvp(program.c_str(), argv.data());
    // Reached only when execvp fails; _exit skips the exit handlers and stream flushes inherited
    // from the test process.
    _exit(127);
  }
  setpgid(pid_, pid_);  // also here, so the group exists before any kill below
  // The parent must drop its copies of the write ends, or reading would never reach the end of the
  // pipe.
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  fds_[0] = err_pipe[0];
  fds_[1] = out_pipe[0];
}

RunningProgram::~RunningProgram() {
  // A child that nobody waited for is killed with its group, then reaped so that no zombie stays
  // behind.
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

// Waits up to wait_ms for the first output, then keeps reading without waiting until nothing is
// ready. With both pipes closed it sleeps at most 5 ms instead, which keeps the loop in Wait from
// spinning.
void RunningProgram::Collect(int wait_ms) {
  pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
  std::string* sinks[2] = {&run_.err, &run_.out};
  if (fds_[0] < 0 && fds_[1] < 0) {
    if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 5)));
    return;
  }
  for (bool more = true; more;) {
    more = false;
    if (poll(fds, 2, wait_ms) <= 0) return;
    wait_ms = 0;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        more = true;
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe is not looked at again while the
        // other is still read.
        fds[i].fd = fds_[i] = -1;
      }
    }
  }
}

void RunningProgram::Reap(bool block) {
  if (reaped_ || pid_ <= 0) return;
  // With WNOHANG, waitpid returns 0 while the child runs, which leaves reaped_ false.
  reaped_ = waitpid(pid_, &wait_status_, block ? 0 : WNOHANG) == pid_;
}

bool RunningProgram::Running() {
  // Emptying the pipes here lets a child that is blocked on a full one go on, even if the caller
  // only polls Running.
  Collect(0);
  Reap(false);
  return !reaped_;
}

ProgramRun RunningProgram::Wait() {
  // The limit counts from the start of the program: of 10 seconds, a caller that has already used
  // 4 leaves 6.
  return Wait(std::chrono::duration_cast<std::chrono::milliseconds>(start_ + settings_.limit - Clock::now()));
}

ProgramRun RunningProgram::Wait(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  // Read until the child has ended, then what is left in the pipes. A process it
  // leaves behind in a session of its own (a tmux server) may hold them open, so
  // their end is not awaited.
  while (!reaped_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      run_.timed_out = true;
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      Reap(true);
      break;
    }
    if (settings_.while_running) settings_.while_running(pid_);
    Reap(false);
    // The cap of 20 ms bounds how late the child's end is noticed and how long while_running goes
    // uncalled.
    Collect(reaped_ ? 0 : static_cast<int>(std::min<long>(left.count(), 20)));
  }
  Collect(0);
  for (int& fd : fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (run_.timed_out) {
    // Output sent to a file is added only to this copy for the failure message; the returned run
    // does not carry it.
    ProgramRun shown = run_;
    if (!settings_.output_file.empty()) shown.out = FileText(settings_.output_file);
    ADD_FAILURE() << program_ << " did not end within the time limit and was killed; " << shown;
    return run_;
  }
  // Just one of the two applies, and the other field keeps its initial value. A timed-out run has
  // returned above, so the SIGKILL sent here is not reported as its signal.
  if (WIFEXITED(wait_status_)) run_.status = WEXITSTATUS(wait_status_);
  if (WIFSIGNALED(wait_status_)) run_.signal = WTERMSIG(wait_status_);
  return run_;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunSettings& settings) {
  return RunningProgram(program, args, settings).Wait();
}
