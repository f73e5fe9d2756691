// The client's side of a connection's zlib stream, for the test-server
// tests: one inflate stream that lasts for the whole connection.
#ifndef TESTS_TOOLS_RFBSERVER_INFLATER_H
#define TESTS_TOOLS_RFBSERVER_INFLATER_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace rfbtest {

class Inflater {
 public:
  Inflater() { EXPECT_EQ(inflateInit(&zs_), Z_OK); }
  ~Inflater() { inflateEnd(&zs_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates all of data (which ends at a flush point); rc receives the
  // last zlib result: Z_OK, or Z_BUF_ERROR when the last output filled its
  // buffer exactly and zlib then had nothing more to do.
  std::vector<uint8_t> inflateAll(const uint8_t* data, size_t n, int* rc = nullptr) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> chunk(1 << 16);
    zs_.next_in = const_cast<Bytef*>(data);
    zs_.avail_in = static_cast<uInt>(n);
    int r = Z_OK;
    do {
      zs_.next_out = chunk.data();
      zs_.avail_out = static_cast<uInt>(chunk.size());
      r = inflate(&zs_, Z_SYNC_FLUSH);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs_.avail_out));
    } while (r == Z_OK && (zs_.avail_in > 0 || zs_.avail_out == 0));
    if (rc != nullptr) *rc = r;
    return out;
  }
  // Input the last inflateAll left untaken.
  size_t left() const { return zs_.avail_in; }

 private:
  z_stream zs_{};
};

}  // namespace rfbtest

#endif  // TESTS_TOOLS_RFBSERVER_INFLATER_H
