/*
 * Finds an X display for window tests, at most one attempt per process. UseTestDisplay keeps a
 * DISPLAY that is set and not empty; otherwise StartXvfb forks a server, reads its number from a
 * pipe and exports it. The pid stays in g_server, through which StopServer ends the server at exit
 * or after a failed start.
 */
#include "tests/support/test_display.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Velmar::testdata {

namespace {

pid_t g_server = -1;

void StopServer() {
  if (g_server <= 0) return;
  kill(g_server, SIGTERM);
  waitpid(g_server, nullptr, 0);
  g_server = -1;
}

// Reads the display number Xvfb writes to -displayfd once it accepts clients.
bool ReadDisplayNumber(int fd, std::string* display) {
  // "99" and a newline give ":99"; end of file before any digit counts as failure.
  std::string digits;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') digits.push_back(c);
  if (digits.empty()) return false;
  *display = ":" + digits;
  return true;
}

bool StartXvfb(std::string* why) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    *why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    std::string fd_text = std::to_string(pipe_fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
           static_cast<char*>(nullptr));
    // Reached only when execlp fails; _exit skips the atexit handlers and stdio buffers copied
    // from the parent.
    _exit(127);
  }
  // Without this the parent's own write end would keep the read below waiting after a child that
  // died early.
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    *why = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  g_server = pid;
  std::string display;
  bool ok = ReadDisplayNumber(pipe_fds[0], &display);
  close(pipe_fds[0]);
  if (!ok) {
    StopServer();
    *why = "Xvfb did not start (is the xvfb package installed?)";
    return false;
  }
  setenv("DISPLAY", display.c_str(), 1);
  std::atexit(StopServer);
  return true;
}

}  // namespace

bool UseTestDisplay(std::string* why) {
  // Later calls repeat the first outcome and its failure text.
  static bool ready = false;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const char* display = std::getenv("DISPLAY");
    ready = (display != nullptr && *display != '\0') || StartXvfb(&failure);
    if (ready) setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  if (!ready && why != nullptr) *why = failure;
  return ready;
}

}  // namespace Velmar::testdata
