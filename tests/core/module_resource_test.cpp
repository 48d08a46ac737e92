/*
 * Checks the lookup of resources compiled into the program by module, name and type. A lookup
 * fills a view that points at the registered bytes, so the tests compare addresses as well as
 * contents. Registrations and overrides share one lookup: an override hides the registered bytes
 * until it is removed, and the registration beneath it stays unchanged.
 */
#include "core/module_resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace Velmar {
namespace {

// A file that cannot be opened reads as an empty string, so the caller must check for that before
// comparing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The build compiles tests/core/module_resource_sample.bin into this program as
// PELORIN_TEST/IDR_SAMPLE, and an empty file as PELORIN_TEST/IDR_EMPTY.
TEST(ModuleResourceTest, ReadsBackAFileCompiledIntoTheProgram) {
  const std::string expected = ReadFile(std::string(PELORIN_SOURCE_DIR) + "/tests/core/module_resource_sample.bin");
  ASSERT_FALSE(expected.empty());

  ResourceView view;
  ASSERT_TRUE(LoadModuleResource(u"", u"IDR_SAMPLE", u"PELORIN_TEST", view));
  ASSERT_EQ(view.size, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data), static_cast<size_t>(view.size)), expected);
  // The bytes sit in the program image: a second lookup gives the same window.
  ResourceView again;
  // Name and type match whatever their case.
  ASSERT_TRUE(LoadModuleResource(u"", u"idr_sample", u"Pelorin_Test", again));
  EXPECT_EQ(again.data, view.data);
  EXPECT_EQ(again.size, view.size);
}

// Each row must fail: a resource with no bytes counts as missing, and the last name ends in a lone
// surrogate, which is not valid UTF-16.
TEST(ModuleResourceTest, MissingOrEmptyResourcesFailWithAnEmptyView) {
  const struct {
    std::u16string module, name, type;
  } cases[] = {
      {u"", u"IDR_EMPTY", u"PELORIN_TEST"},
      {u"", u"IDR_MISSING", u"PELORIN_TEST"},
      {u"", u"IDR_SAMPLE", u"OTHER_TYPE"},
      {u"other.so", u"IDR_SAMPLE", u"PELORIN_TEST"},
      {u"", u"", u"PELORIN_TEST"},
      {u"", u"IDR_SAMPLE", u""},
      {u"", u"IDR_SAMPLE\xD800", u"PELORIN_TEST"},
  };
  for (const auto& c : cases) {
    // The view starts with stale contents to show that a failed lookup clears both the pointer and
    // the size.
    ResourceView view{reinterpret_cast<const uint8_t*>("stale"), 5};
    EXPECT_FALSE(LoadModuleResource(c.module, c.name, c.type, view));
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(view.size, 0);
  }
}

TEST(ModuleResourceTest, ASecondRegistrationIsRefusedAndAnOverrideWinsWhileItLasts) {
  // The lookup returns these very addresses, so the arrays are static and outlive the test along
  // with the registration, which is not removed here.
  static const uint8_t first[] = {1, 2, 3};
  static const uint8_t second[] = {9};
  EXPECT_TRUE(RegisterModuleResource("TEST_REPLACE", "R", first, sizeof first));
  // The same name and type in another case is a duplicate; the first registration stays in force,
  // as the lookup below shows.
  EXPECT_FALSE(RegisterModuleResource("test_replace", "r", second, sizeof second));
  ResourceView view;
  ASSERT_TRUE(LoadModuleResource(u"", u"R", u"TEST_REPLACE", view));
  EXPECT_EQ(view.data, first);
  EXPECT_EQ(view.size, 3);

  // Unlike a second registration, an override takes effect over an existing entry, and a later
  // override of the same entry replaces it.
  OverrideModuleResource("Test_Replace", "R", second, sizeof second);
  ASSERT_TRUE(LoadModuleResource(u"", u"r", u"TEST_REPLACE", view));
  EXPECT_EQ(view.data, second);
  OverrideModuleResource("TEST_REPLACE", "R", nullptr, 0);  // missing while it lasts
  EXPECT_FALSE(LoadModuleResource(u"", u"R", u"TEST_REPLACE", view));
  RemoveModuleResourceOverride("test_replace", "r");
  ASSERT_TRUE(LoadModuleResource(u"", u"R", u"TEST_REPLACE", view));
  EXPECT_EQ(view.data, first);
}

}  // namespace
}  // namespace Velmar
