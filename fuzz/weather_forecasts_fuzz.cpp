// Forecast documents from arbitrary bytes, read as MessagePack and as JSON:
// the reader keeps only kinds 1 to 4, in order.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "screens/info/weather_panel.h"

namespace {

void Check(const nlohmann::json& document) {
  const std::vector<UI::WeatherPanel::Forecast> list = UI::WeatherPanel::ReadForecasts(document);
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& kind = list[i][UI::WeatherPanel::Forecast::kKind];
    if (kind.size() != 1 || kind[0] < '1' || kind[0] > '4') std::abort();
    if (i > 0 && UI::WeatherPanel::Before(list[i], list[i - 1])) std::abort();
    (void)list[i].Heading();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  Check(nlohmann::json::from_msgpack(bytes, true, false));
  Check(nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false));
  return 0;
}
