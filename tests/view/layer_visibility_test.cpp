/*
 * Checks how a JSON list of ids in the settings store decides which overlay layers are shown, and
 * how switching the tide layer writes that list back. Parsing and formatting are tested alone
 * first; the fixture tests then go through the store, the loader and the layer's own visible flag.
 * The main chart, the set of shown ids and the store are reached through global accessors, so the
 * fixture fills and empties them around its tests.
 */
#include "view/layer_visibility.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>

#include "core/kv_table.h"
#include "tests/support/temp_folder.h"
#include "view/chart.h"
#include "view/tracking_layer.h"

namespace Velmar {
namespace {

class TideStandIn : public HidableLayer {
 public:
  int32_t TypeId() const override { return kTideLayerTypeId; }
};

class OtherLayer : public TrackingLayer {
 public:
  int32_t TypeId() const override { return 20001; }
};

// Text without a usable array under "shows" yields no ids, and a bad element is dropped without
// losing its neighbours. 4294967296 and -2147483649 lie outside int32_t and must vanish rather
// than wrap to 0 and 2147483647.
TEST(LayerVisibilityTest, ReadsOnlyIntegerIdsOfShows) {
  const struct {
    const char* text;
    std::unordered_set<int32_t> ids;
  } cases[] = {
      {"", {}},
      {"not json", {}},
      {"{\"shows\":[2020001", {}},
      {"[2020001]", {}},
      {"{\"shows\":2020001}", {}},
      {"{\"hides\":[1]}", {}},
      {"{\"shows\":[2020001,\"x\",5.5]}", {2020001}},
      {"{\"shows\":[-3,4294967296,-2147483649,7,7,true,null,[1]]}", {-3, 7}},
  };
  for (const auto& c : cases) {
    std::unordered_set<int32_t> ids;
    ReadShownLayerIds(c.text, ids);
    EXPECT_EQ(ids, c.ids) << c.text;
  }
  EXPECT_EQ(ShownLayerIdsText({}), "{\"shows\":[]}");
  EXPECT_EQ(ShownLayerIdsText({2020001}), "{\"shows\":[2020001]}");
}

// The main chart's overlay list with a tide layer and a plain layer, and a
// settings store in a temporary folder.
class LayerVisibilityStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SettingsStore().Open(folder.path() + "/settings.db", "config"));
    MainChart().overlayLayers.Add(std::make_shared<OtherLayer>());
    MainChart().overlayLayers.Add(tide);
  }
  void TearDown() override {
    MainChart().overlayLayers.Clear();
    ShownLayerIds().clear();
    // TearDown runs before the fixture's members are destroyed, so the store is closed before the
    // folder object goes.
    CloseSettingsStore();
  }

  testdata::TempFolder folder;
  std::shared_ptr<TideStandIn> tide = std::make_shared<TideStandIn>();
};

TEST_F(LayerVisibilityStoreTest, MissingOrInvalidValueLeavesLayersAsCreated) {
  tide->SetVisible(false);
  LoadLayerVisibility();
  EXPECT_FALSE(tide->IsVisible());
  // The unquoted key makes this invalid JSON, so the load must not show the layer although its id
  // appears in the text.
  SettingsStore().Set(kLayersConfigKey, "{shows:[2020001]}");
  LoadLayerVisibility();
  EXPECT_FALSE(tide->IsVisible());
  EXPECT_FALSE(IsTideLayerVisible());
  EXPECT_TRUE(ShownLayerIds().empty());
}

TEST_F(LayerVisibilityStoreTest, ListedIdsShowTheirLayersAndOthersKeepTheirState) {
  tide->SetVisible(false);
  SettingsStore().Set(kLayersConfigKey, "{\"shows\":[2020001,\"x\",5.5,20001]}");
  LoadLayerVisibility();
  EXPECT_TRUE(tide->IsVisible());
  EXPECT_TRUE(IsTideLayerVisible());
  // The set keeps both integer ids, including the one that belongs to the plain layer.
  EXPECT_EQ(ShownLayerIds(), (std::unordered_set<int32_t>{2020001, 20001}));

  // Not listed: the hidden layer stays hidden, a shown one stays shown.
  SettingsStore().Set(kLayersConfigKey, "{\"shows\":[20001]}");
  tide->SetVisible(false);
  LoadLayerVisibility();
  EXPECT_FALSE(tide->IsVisible());
  tide->SetVisible(true);
  LoadLayerVisibility();
  EXPECT_TRUE(tide->IsVisible());
}

TEST_F(LayerVisibilityStoreTest, SwitchingTheTideLayerStoresTheShownIds) {
  LoadLayerVisibility();
  SetTideLayerVisible(false);
  EXPECT_FALSE(tide->IsVisible());
  EXPECT_EQ(SettingsStore().Get(kLayersConfigKey), "{\"shows\":[]}");
  SetTideLayerVisible(true);
  EXPECT_TRUE(tide->IsVisible());
  EXPECT_EQ(SettingsStore().Get(kLayersConfigKey), "{\"shows\":[2020001]}");

  // An unchanged value stores nothing.
  SettingsStore().Remove(kLayersConfigKey);
  // With the key removed first, a write by this call would show up as a value that is found again.
  SetTideLayerVisible(true);
  // Starts as kFound so that kMissing can only come from the Get call.
  KvRead read = KvRead::kFound;
  SettingsStore().Get(kLayersConfigKey, &read);
  EXPECT_EQ(read, KvRead::kMissing);
}

TEST_F(LayerVisibilityStoreTest, WithoutATideLayerItCountsAsVisible) {
  MainChart().overlayLayers.Clear();
  EXPECT_TRUE(IsTideLayerVisible());
  SetTideLayerVisible(false);
  EXPECT_TRUE(ShownLayerIds().empty());
}

}  // namespace
}  // namespace Velmar
