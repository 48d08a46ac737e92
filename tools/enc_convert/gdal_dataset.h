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

// Registers GDAL's drivers, once per process, and clears the S-57 driver's
// options that GDAL would take from the environment (OGR_S57_OPTIONS) for
// this process. Call it before capturing GDAL's errors: loading the driver
// plug-ins may warn about the plug-ins.
void RegisterGdal();

// What GDAL's S-57 driver does with the update files beside a cell.
enum class S57Updates { kApply, kIgnore };

// Opens the file read-only with GDAL's S-57 driver; only that driver, as
// another would read the file as whatever it claims to be (an XML document, a
// link to a server). Every option the driver takes on opening is given, so
// that the cell reads the same whatever the user's GDAL settings: the updates
// applied or ignored as asked, the spatial records as layers of their own,
// each feature's pointers to them, one feature per record (the soundings of
// one kept together), list values as text, empty numbers kept apart from
// absent ones, texts in UTF-8 from the character set the cell names. Null
// when the driver does not take the file. REQUIRES: RegisterGdal was called.
GdalDatasetPtr OpenS57(const std::string& path, S57Updates updates);

// Returns the feature's integer field, or fallback when it has none or the
// field is not set.
int32_t IntField(const OGRFeature& feature, const char* name, int32_t fallback);
// Returns the feature's field as text without leading and trailing blanks;
// empty when it has none or the field is not set.
std::string TextField(const OGRFeature& feature, const char* name);

}  // namespace Velmar
