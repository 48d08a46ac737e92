// Describes side files and lists history folders made from the input: the
// first byte is a count of day files, then each file's name (any bytes) and
// its side-file text; the list is filled and its rows painted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_bytes.h"
#include "nav/history_files.h"
#include "nav/history_playback.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/his_db_form.h"
#include "ui/root.h"

namespace {

// A data folder of the target's own, made once, emptied per input and
// removed when the program ends.
struct FuzzHome {
  FuzzHome() {
    char pattern[] = "/tmp/pelorin-fuzz-history-XXXXXX";
    if (const char* made = mkdtemp(pattern)) path = made;
    if (!path.empty()) setenv("PELORIN_HOME", path.c_str(), 1);
  }
  ~FuzzHome() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

const std::string& Home() {
  static const FuzzHome home;
  return home.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (Home().empty()) return 0;
  const std::string folder = Home() + "/hisdb";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  Velmar::fuzzing::Bytes in{data, size};
  const int count = in.Take<uint8_t>() % 8;
  for (int i = 0; i < count; ++i) {
    const std::string name = in.Text(24);
    const std::string side = in.Text(200);
    // Names that are not plain file names stay in the folder or are refused
    // by the file system; either way the list must cope.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;
    if (FILE* f = std::fopen((folder + "/" + name + ".hdb").c_str(), "w")) std::fclose(f);
    if (FILE* f = std::fopen((folder + "/" + name + ".hdb.txt").c_str(), "w")) {
      std::fwrite(side.data(), 1, side.size(), f);
      std::fclose(f);
    }
  }
  Velmar::History::EnterPlaybackMode();
  std::vector<std::string> names;
  Velmar::ListHistoryFiles(names);
  for (const std::string& name : names) Velmar::DescribeHistoryFile(name);

  Velmar::uiRoot root;
  root.rootGroup().frame = Velmar::RectF{0, 0, 500, 400};
  if (UI::HisDbForm::Open(root, names, names.empty() ? "" : names.front(), nullptr)) {
    root.Layout();
    Velmar::Image image;
    Velmar::Canvas canvas;
    if (image.Create(500, 400) && canvas.BeginImage(image)) {
      canvas.BeginDraw();
      root.Draw(&canvas);
      canvas.EndDraw();
    }
  }
  root.RemoveView(0, true);
  Velmar::History::LeavePlaybackMode();
  return 0;
}
