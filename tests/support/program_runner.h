#pragma once

// Runs the program itself from a test: a child process in a home of the
// test's own, with its output in a file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/net_thread_support.h"

extern char** environ;

namespace Velmar::test {

inline bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Starts the program in the home with the arguments, its output in out;
// returns its process id, 0 when it did not start. It gets the test's
// environment (the X server's display and authority) with the home, and
// without a video driver a headless test chose for itself; the video
// drivers' allocations are not ours to check. Should a software GL driver
// come in after all, it draws on the calling thread, so that its unnamed
// workers do not hide ours among the threads.
inline pid_t SpawnProgram(const std::string& program, const std::string& home, std::vector<std::string> args,
                          const std::string& out) {
  const std::string homeVar = "PELORIN_HOME=" + home;
  std::vector<std::string> env = {homeVar, "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=0"};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PELORIN_HOME=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0 &&
        entry.rfind("LP_NUM_THREADS=", 0) != 0 && entry.rfind("SDL_VIDEODRIVER=", 0) != 0) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programArg = program;
  std::vector<char*> argv = {programArg.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : 0;
}

// Waits until the program started with its output in out has drawn its first
// frame; false when it ended or did not get there within two minutes.
inline bool WaitForFirstFrame(pid_t pid, const std::string& out) {
  int status = 0;
  std::string text;
  const bool framed = WaitFor(
      [&] {
        return ::waitpid(pid, &status, WNOHANG) == pid ||
               (ReadFile(out, text) && text.find("first frame:") != std::string::npos);
      },
      120000);
  return framed && text.find("first frame:") != std::string::npos;
}

}  // namespace Velmar::test
