#pragma once

#include <cstdint>
#include <memory>
#include <string>

class GDALDataset;
class OGRFeature;

namespace Velmar {

// Owning handles of GDAL's data sets and features, so that only the sources
// that read them include GDAL's headers.
struct GdalDatasetCloser {
  void operator()(GDALDataset* dataset) const;
};
struct OgrFeatureDeleter {
  void operator()(OGRFeature* feature) const;
};
using GdalDatasetPtr = std::unique_ptr<GDALDataset, GdalDatasetCloser>;
using OgrFeaturePtr = std::unique_ptr<OGRFeature, OgrFeatureDeleter>;

// Registers GDAL's drivers, once per process. Call it before capturing
// GDAL's errors: loading the driver plug-ins may warn about the plug-ins.
void RegisterGdal();

// Opens the file read-only with GDAL's S-57 driver and the driver's options
// (a null-ended list); only that driver, as another would read the file as
// whatever it claims to be (an XML document, a link to a server). Null when
// the driver does not take the file. REQUIRES: RegisterGdal was called.
GdalDatasetPtr OpenS57(const std::string& path, const char* const* options);

// Returns the feature's integer field, or fallback when it has none or the
// field is not set.
int32_t IntField(const OGRFeature& feature, const char* name, int32_t fallback);
// Returns the feature's field as text without leading and trailing blanks;
// empty when it has none or the field is not set.
std::string TextField(const OGRFeature& feature, const char* name);

}  // namespace Velmar
