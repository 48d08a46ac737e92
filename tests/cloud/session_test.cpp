// The login session's reset: what it forgets, what it keeps, and that the
// stored copy follows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cloud/cache_records.h"
#include "cloud/record_codec.h"
#include "cloud/vbe_slice.h"
#include "core/kv_table.h"
#include "tests/support/temp_folder.h"

namespace Velmar::Shoal {
namespace {

// The settings store has to be open first, because Reset itself writes the session to it and the
// test makes no separate save.
TEST(SessionTest, ResetForgetsTheLoginAndSaves) {
  testdata::TempFolder home("shoal-session");
  ASSERT_TRUE(OpenSettingsStoreAt(home.File("settings.db")).opened);
  Session session;
  session.token = "TOKEN-0123456789";
  session.userId = 77;
  session.mobileNumber = "13800138000";
  session.own.version = 3;
  session.own.text = "pilot";
  session.userSpaces.names = {"pilots"};
  session.userSpaces.version = 4;
  session.subscribedNames = {"pilots"};
  session.Reset();

  // Token and mobile number are taken from the reset session, so the comparison bears on user id,
  // own record and spaces returning to their defaults while the subscribed names stay.
  Session expected;
  expected.token = session.token;
  expected.mobileNumber = session.mobileNumber;
  expected.subscribedNames = {"pilots"};
  EXPECT_EQ(session, expected);
  std::vector<uint8_t> stored;
  ASSERT_GT(SettingsStore().GetBinary("Velmar.Shoal", stored), 0);
  Session read;
  ASSERT_TRUE(ReadSession(VBE::Slice(stored.data(), static_cast<uint32_t>(stored.size())), read));
  EXPECT_EQ(read, expected);
  // Closed here, before home goes out of scope with the folder that holds the database.
  CloseSettingsStore();
}

}  // namespace
}  // namespace Velmar::Shoal
