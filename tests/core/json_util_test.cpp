/*
 * Checks that setting a boolean by key turns null into an object, overwrites or adds members on an
 * object, and is refused on arrays, numbers, strings and booleans.
 */
#include "core/json_util.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace Velmar {
namespace {

TEST(JsonUtilTest, SetsABooleanMemberOnObjectsAndNull) {
  nlohmann::json value;  // null becomes an object
  EXPECT_TRUE(JsonSetBool(value, "VELMAR_DRAGGABLE", true));
  EXPECT_EQ(value, nlohmann::json({{"VELMAR_DRAGGABLE", true}}));
  EXPECT_TRUE(JsonSetBool(value, "VELMAR_DRAGGABLE", false));
  EXPECT_TRUE(JsonSetValue<bool>(value, "other", true));
  // Comparing the whole object also proves that the second write replaced the first and left no
  // stray member.
  EXPECT_EQ(value, nlohmann::json({{"VELMAR_DRAGGABLE", false}, {"other", true}}));
}

TEST(JsonUtilTest, FailsWithoutChangeOnOtherValues) {
  for (nlohmann::json value :
       {nlohmann::json::array({1}), nlohmann::json(3), nlohmann::json("s"), nlohmann::json(true)}) {
    // Copied before the call, which takes the value itself and could alter it even while returning
    // false.
    const nlohmann::json before = value;
    EXPECT_FALSE(JsonSetValue<bool>(value, "k", true)) << before.dump();
    EXPECT_EQ(value, before);
  }
}

}  // namespace
}  // namespace Velmar
