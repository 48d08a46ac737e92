#include "tools/enc_convert/gdal_dataset.h"

#include <gdal.h>
#include <ogr_feature.h>
#include <ogrsf_frmts.h>

#include "core/text_util.h"

namespace Velmar {

void GdalDatasetCloser::operator()(GDALDataset* dataset) const { GDALClose(dataset); }

void OgrFeatureDeleter::operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }

void RegisterGdal() {
  static const bool registered = [] {
    GDALAllRegister();
    return true;
  }();
  (void)registered;
}

GdalDatasetPtr OpenS57(const std::string& path, const char* const* options) {
  const char* const onlyS57[] = {"S57", nullptr};
  return GdalDatasetPtr(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, onlyS57, options, nullptr));
}

int32_t IntField(const OGRFeature& feature, const char* name, int32_t fallback) {
  const int i = feature.GetFieldIndex(name);
  if (i < 0 || !feature.IsFieldSetAndNotNull(i)) return fallback;
  return feature.GetFieldAsInteger(i);
}

std::string TextField(const OGRFeature& feature, const char* name) {
  const int i = feature.GetFieldIndex(name);
  if (i < 0 || !feature.IsFieldSetAndNotNull(i)) return {};
  std::string text = feature.GetFieldAsString(i);
  TrimLeft(text, " ");
  TrimRight(text, " ");
  return text;
}

}  // namespace Velmar
