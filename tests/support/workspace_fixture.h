#pragma once

// A storage space of its own for the tests of the stores that read the
// cloud's files: a settings store, a task manager and a workspace over a fake
// storage service in a fresh base folder.

#include <filesystem>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/kv_table.h"
#include "net/storage_fetch_task.h"
#include "net/storage_list_task.h"
#include "net/task_manager.h"
#include "net/workspace.h"
#include "tests/support/storage_fake_service.h"

namespace Velmar::storage_test {

class WorkspaceFixture : public ::testing::Test {
 protected:
  static constexpr const char* kSpace = "harbour-pilots";

  void SetUp() override {
    ASSERT_TRUE(store_.Open(env_.folder() + "/settings.cfg", "config"));
    workspace_ = std::make_unique<Workspace>(store_, tasks_);
  }
  void TearDown() override { tasks_.Shutdown(); }

  // Stores the space and its file list; the service lists the same files
  // with the given contents. Then loads the workspace and lets its refresh run.
  void UseSpace(const std::vector<StorageFile>& listed, std::vector<FakeFile> served) {
    ASSERT_TRUE(store_.Set(kWorkspaceNameKey, kSpace));
    // A record in place stands for a copy on disk: a start looks at it.
    for (const StorageFile& f : listed) {
      if (!f.IsAvailable() || std::filesystem::exists(env_.DataFile(f.name))) continue;
      for (const FakeFile& file : served) {
        if (file.name == f.name) http_test::WriteFile(env_.DataFile(f.name), file.content);
      }
    }
    std::vector<uint8_t> bytes;
    SerializeFileList(listed, {}, bytes);
    ASSERT_TRUE(store_.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()));
    service_.SetFiles(std::move(served));
    workspace_->Load();
    ASSERT_TRUE(Settle());
  }

  // Pumps the task manager until no list or download task is left.
  bool Settle() {
    return http_test::WaitUntil([this] {
      tasks_.Pump();
      return !tasks_.HasTask(StorageListTask::kKind) && !tasks_.HasTask(StorageFetchTask::kKind);
    });
  }

  FakeStorageService service_;
  StorageEnvironment env_{service_.port()};
  KvTable store_;
  std::unique_ptr<Workspace> workspace_;
  TaskManager tasks_;  // after the workspace: shut down before it goes
};

}  // namespace Velmar::storage_test
