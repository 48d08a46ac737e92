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
#include "fuzz/fuzz_home.h"
#include "nav/history_files.h"
#include "nav/history_playback.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/his_db_form.h"
#include "ui/root.h"

namespace {

// The picture and its canvas, made once: new ones for each input cost more
// than the list's own work, and the canvas keeps the text it has laid out.
Velmar::Canvas* Canvas() {
  static Velmar::Canvas* const canvas = [] {
    auto* image = new Velmar::Image();
    auto* made = new Velmar::Canvas();
    if (!image->Create(500, 400) || !made->BeginImage(*image)) std::abort();
    return made;
  }();
  return canvas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = Velmar::fuzzing::FuzzHome() + "/hisdb";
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
    Velmar::Canvas* canvas = Canvas();
    canvas->BeginDraw();
    root.Draw(canvas);
    canvas->EndDraw();
  }
  root.RemoveView(0, true);
  Velmar::History::LeavePlaybackMode();
  return 0;
}
