// epwing_pack [-6] PLAIN OUT: writes the plain text file PLAIN in the
// publishers' EPWING compression (with -6 in the form of the sixth
// version), as a book with catalog hint 0x11 or 0x12 holds it.
#include "bookbuilder/epwing_pack.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bookbuilder/book_files.h"

int main(int argc, char** argv) {
  bool v6 = argc == 4 && std::strcmp(argv[1], "-6") == 0;
  if (argc != 3 && !v6) {
    std::fprintf(stderr, "usage: epwing_pack [-6] PLAIN OUT\n");
    return 2;
  }
  const char* in = argv[argc - 2];
  const char* out = argv[argc - 1];
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "epwing_pack: cannot read %s\n", in);
    return 1;
  }
  std::vector<uint8_t> plain((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  std::vector<uint8_t> packed =
      bookbuilder::epwing_pack(plain, v6 ? bookbuilder::PackVersion::kEpwing6
                                         : bookbuilder::PackVersion::kEpwing);
  if (packed.empty()) {
    std::fprintf(stderr,
                 "epwing_pack: %s is no whole number of 2048-byte pages or "
                 "does not fit the format\n",
                 in);
    return 1;
  }
  bookbuilder::write_bytes(out, packed);
  return 0;
}
