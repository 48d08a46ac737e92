#pragma once

// Starts several processes that do one thing at the same moment, for the
// races between two starts or tools on one home.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace Velmar::testdata {

// Forks count children that each wait until all are started, then run
// work(index) and end with status 0 when it returned true. Returns the
// indexes of the children that failed (or could not be started).
inline std::vector<int> RunProcessesAtOnce(int count, const std::function<bool(int)>& work) {
  int go[2];
  std::vector<int> failed;
  if (pipe(go) != 0) {
    for (int i = 0; i < count; ++i) failed.push_back(i);
    return failed;
  }
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      char byte = 0;
      (void)!read(go[0], &byte, 1);  // the parent's close starts them all
      _exit(work(i) ? 0 : 1);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  for (int i = 0; i < count; ++i) {
    int status = 0;
    const bool ok = children[i] > 0 && waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    if (!ok) failed.push_back(i);
  }
  return failed;
}

}  // namespace Velmar::testdata
