#pragma once

// Blocks of the ships data server as tests and benchmarks need them: records
// packed with msgpack-c (an encoder independent of the decoder under test)
// and the message compressed with zlib.

#define MSGPACK_NO_BOOST 1
#include <msgpack.hpp>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Velmar::test {

// One record: its elements in order, each an integer or a text.
using PackValue = std::variant<int64_t, std::string>;
using PackRecord = std::vector<PackValue>;

// A full 11-element record.
inline PackRecord ShipRecord(int64_t id, int64_t mmsi, const std::string& name, const std::string& callSign,
                             int64_t length = 1200) {
  return {id, mmsi, length, 200, 100, 500, name, callSign, int64_t{9123456}, int64_t{70}, int64_t{1}};
}

// The block message: [version, [records...]].
inline std::string PackBlock(int64_t version, const std::vector<PackRecord>& records) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> pk(&buffer);
  pk.pack_array(2);
  pk.pack_int64(version);
  pk.pack_array(static_cast<uint32_t>(records.size()));
  for (const PackRecord& r : records) {
    pk.pack_array(static_cast<uint32_t>(r.size()));
    for (const PackValue& v : r) {
      if (const auto* i = std::get_if<int64_t>(&v)) {
        pk.pack_int64(*i);
      } else {
        pk.pack(std::get<std::string>(v));
      }
    }
  }
  return std::string(buffer.data(), buffer.size());
}

// The bytes as one zlib stream.
inline std::string Zlib(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  out.resize(size);
  return out;
}

// The bytes as gzip data, as a server sends a gzip-encoded body.
inline std::string Gzip(const std::string& bytes) {
  z_stream zs{};
  std::string out;
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  out.resize(deflateBound(&zs, static_cast<uLong>(bytes.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace Velmar::test
