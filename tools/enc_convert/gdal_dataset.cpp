#include "tools/enc_convert/gdal_dataset.h"

#include <cpl_conv.h>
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
    // The driver starts from this setting (the environment's unless set
    // here) and lets the options given on opening override it key by key.
    // Some it takes only from here (whether the data set description is a
    // layer), and one it learns later would still come from the user.
    CPLSetConfigOption("OGR_S57_OPTIONS", "");
    return true;
  }();
  (void)registered;
}

GdalDatasetPtr OpenS57(const std::string& path, S57Updates updates) {
  const char* const onlyS57[] = {"S57", nullptr};
  const char* const options[] = {updates == S57Updates::kApply ? "UPDATES=APPLY" : "UPDATES=IGNORE",
                                 "RETURN_PRIMITIVES=ON",
                                 "RETURN_LINKAGES=ON",
                                 "LNAM_REFS=ON",
                                 "SPLIT_MULTIPOINT=OFF",
                                 "ADD_SOUNDG_DEPTH=OFF",
                                 "LIST_AS_STRING=ON",
                                 "PRESERVE_EMPTY_NUMBERS=ON",
                                 "RECODE_BY_DSSI=ON",
                                 nullptr};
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
