#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/form.h"

namespace Velmar {
class uiRoot;
class uiViewList;
}  // namespace Velmar

namespace UI {

// The floating panel "天气预报": the forecasts of one document on the left,
// the details of the selected one on the right. At most one is shown; new
// data shows only after it was closed. UI thread only.
class WeatherPanel {
 public:
  static constexpr uint32_t kTitleId = 2;
  static constexpr uint32_t kCloseId = 3;
  static constexpr uint32_t kListId = 4;
  static constexpr uint32_t kDetailId = 5;

  // One forecast record: the texts of its keys, exactly as delivered.
  struct Forecast {
    enum Field {
      kArea,
      kPublishTime,
      kPublishSource,
      kForecastTime,
      kWeather,
      kHighestTemperature,
      kLowestTemperature,
      kHighestHumidity,
      kLowestHumidity,
      kWindDirection,
      kWindForce,
      kGusts,
      kWaveHeight,
      kVisibility,
      kKind,
      kRemark,
      kUpdateTime,
      kFieldCount
    };
    std::array<std::string, kFieldCount> fields;

    // Fills the record from one forecast object; false (the record dropped)
    // unless its "wFlag" is "1" to "4".
    bool Read(const nlohmann::json& object);
    // The list's text of the record, UTF-8.
    std::string Heading() const;
    const std::string& operator[](Field f) const { return fields[f]; }
  };

  // The detail label of a field; empty for the area and the kind.
  static const char* Label(Forecast::Field field);
  // The forecast time as the sort reads it: the leading decimal digits
  // (after blanks and a sign), saturating at 64 bits; 0 without any.
  static int64_t ForecastHours(const std::string& text);
  // The list order: kind, then area byte by byte, then the forecast time.
  static bool Before(const Forecast& a, const Forecast& b);
  // Reads the "data" array of a document into sorted records; what was read
  // before a fault remains.
  static std::vector<Forecast> ReadForecasts(const nlohmann::json& document);

  // Shows the document's forecasts, the first selected; nothing while a
  // panel is shown.
  void Show(Velmar::uiRoot& root, const nlohmann::json& document);
  // Builds the detail list of one forecast; nothing without a root or a
  // panel, or while a detail list exists.
  void ShowDetail(Velmar::uiRoot* root, const Forecast& forecast);
  // A row's click: its details replace the shown ones.
  void Select(Velmar::uiRoot& root, int32_t index, const Forecast& forecast);
  // The close button: the panel goes and the object is reset.
  void Close(Velmar::uiRoot& root);
  // Forgets the panel (it is being destroyed).
  void Reset();
  bool Shown() const { return panel != nullptr; }

  Velmar::uiForm* panel = nullptr;       // owned by the root's tree
  Velmar::uiViewList* detail = nullptr;  // a child of the panel
  int32_t selected = -1;
  std::vector<Forecast> forecasts;

 private:
  void BuildPanel(Velmar::uiForm& form);
};

// The program's one weather panel.
WeatherPanel& TheWeatherPanel();

}  // namespace UI
