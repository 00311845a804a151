// zio_compare {epwing|epwing6} COMPRESSED PLAIN: reads COMPRESSED through EB
// Library's own zio layer in the given compression and compares every byte
// with PLAIN. Exit status 0 when they are the same, 1 otherwise.
#include <eb/eb.h>
#include <eb/error.h>
#include <eb/zio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "epwing") != 0 &&
                    std::strcmp(argv[1], "epwing6") != 0)) {
    std::fprintf(stderr, "usage: zio_compare {epwing|epwing6} FILE PLAIN\n");
    return 2;
  }
  std::ifstream plain_file(argv[3], std::ios::binary);
  std::vector<char> plain((std::istreambuf_iterator<char>(plain_file)),
                          std::istreambuf_iterator<char>());
  if (eb_initialize_library() != EB_SUCCESS) return 1;
  Zio zio;
  zio_initialize(&zio);
  Zio_Code code =
      std::strcmp(argv[1], "epwing") == 0 ? ZIO_EPWING : ZIO_EPWING6;
  if (zio_open(&zio, argv[2], code) < 0) {
    std::fprintf(stderr, "zio_compare: EB Library cannot open %s\n", argv[2]);
    return 1;
  }
  if (zio.file_size != static_cast<off_t>(plain.size())) {
    std::fprintf(stderr, "zio_compare: size %lld, plain %zu\n",
                 static_cast<long long>(zio.file_size), plain.size());
    return 1;
  }
  // Pages in a scattered order, so that each is decoded on its own.
  std::vector<char> page(2048);
  size_t pages = plain.size() / 2048;
  int status = 0;
  for (size_t k = 0; k < pages; ++k) {
    size_t p = (k * 7919) % pages;
    if (zio_lseek(&zio, static_cast<off_t>(p * 2048), SEEK_SET) < 0 ||
        zio_read(&zio, page.data(), page.size()) != 2048) {
      std::fprintf(stderr, "zio_compare: page %zu cannot be read\n", p);
      status = 1;
      break;
    }
    if (std::memcmp(page.data(), plain.data() + p * 2048, 2048) != 0) {
      std::fprintf(stderr, "zio_compare: page %zu differs\n", p);
      status = 1;
      break;
    }
  }
  zio_finalize(&zio);
  eb_finalize_library();
  if (status == 0) std::printf("%zu pages the same\n", pages);
  return status;
}
