#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string FirstLines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) {
    end = text.find('\n', end == 0 ? 0 : end + 1);
  }
  return end == std::string::npos ? text : text.substr(0, end) + "\n...";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const ProgramRun& run) {
  return os << "status " << run.status << (run.timed_out ? " (timed out)" : "") << ", signal "
            << run.signal << "\n--- stdout:\n" << FirstLines(run.out, 20) << "\n--- stderr:\n"
            << FirstLines(run.err, 20);
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunSettings& settings) {
  ProgramRun run;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  const bool piped = settings.out == Stdout::Pipe || settings.out == Stdout::BrokenPipe;
  if (pipe(err_pipe) != 0 || (piped && pipe(out_pipe) != 0)) {
    ADD_FAILURE() << "cannot make pipes for " << program;
    return run;
  }
  if (settings.out == Stdout::BrokenPipe) {
    close(out_pipe[0]);  // nobody will ever read
    out_pipe[0] = -1;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // so that a time-out ends whatever the child started as well
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    switch (settings.out) {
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
    for (const std::string& name : settings.unset) unsetenv(name.c_str());
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so the group exists before any kill below
  close(err_pipe[1]);
  if (out_pipe[1] >= 0) close(out_pipe[1]);

  const Clock::time_point deadline = Clock::now() + settings.limit;
  pollfd fds[2] = {{err_pipe[0], POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.err, &run.out};
  int open_count = out_pipe[0] >= 0 ? 2 : 1;
  int status = 0;
  bool reaped = false;
  // Read until the child has ended, then what is left in the pipes. A process it
  // leaves behind in a session of its own (a tmux server) may hold them open, so
  // their end is not awaited.
  while (!reaped) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    if (settings.while_running) settings.while_running(pid);
    reaped = waitpid(pid, &status, WNOHANG) == pid;
    for (bool more = true; more && open_count > 0;) {
      more = false;
      if (poll(fds, 2, reaped ? 0 : static_cast<int>(std::min<long>(left.count(), 20))) <= 0) break;
      for (pollfd& f : fds) {
        if (f.fd < 0 || f.revents == 0) continue;
        char buffer[65536];
        const ssize_t n = read(f.fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[&f - fds]->append(buffer, static_cast<size_t>(n));
          more = reaped;
        } else {
          close(f.fd);
          f.fd = -1;
          --open_count;
        }
      }
    }
    if (open_count == 0 && !reaped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  if (run.timed_out) {
    ADD_FAILURE() << program << " did not end within " << settings.limit.count()
                  << " ms and was killed; " << run;
    return run;
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}
