#include "bookio/input_form.h"

#include <algorithm>
#include <array>

#include "bookio/directory.h"
#include "fileio/file_access.h"
#include "format/book_format.h"

namespace trimbook {

namespace {

InputDiagnosis diagnose_form(const char* path, InputKind kind) {
  InputDiagnosis diagnosis;
  const int handle = open_book_for_reading(path);
  if (handle == kNoFile) {
    diagnosis.fault = InputFault::kCannotOpen;
    diagnosis.system_error = open_error_of(path);
    return diagnosis;
  }
  diagnosis.bytes = file_size(handle);
  close_book(handle);
  if (diagnosis.bytes == 0) {
    diagnosis.fault = InputFault::kEmpty;
    return diagnosis;
  }
  if (kind == InputKind::kPlain && diagnosis.bytes < int64_t{kBlockSize}) {
    diagnosis.fault = InputFault::kShorterThanABlock;
    return diagnosis;
  }
  InputSource source;
  if (!open_input_source(path, kind, &source)) {
    diagnosis.fault = InputFault::kFormUnread;
    return diagnosis;
  }
  std::array<uint8_t, kBlockSize> first{};
  const bool cut = kind == InputKind::kEbzip && ebzip::cut_short(source.ebzip);
  const bool first_read = read_source_block(&source, 0, first.data());
  close_input_source(&source);
  if (cut) {
    diagnosis.fault = InputFault::kCutShort;
    return diagnosis;
  }
  if (!first_read) {
    diagnosis.fault = InputFault::kNoDirectory;
    return diagnosis;
  }
  if (std::all_of(first.begin(), first.end(),
                  [](uint8_t byte) { return byte == 0; })) {
    diagnosis.fault = InputFault::kAllZeros;
    return diagnosis;
  }
  BlockReader reader;
  if (!reader.open(path, kind)) {
    diagnosis.fault = InputFault::kNoDirectory;
    return diagnosis;
  }
  diagnosis.blocks =
      static_cast<uint64_t>(source_size(reader.source())) / kBlockSize;
  const std::optional<BookDirectory> directory = read_directory(reader, 1);
  if (!directory) {
    diagnosis.fault = InputFault::kNoDirectory;
  } else if (!names_component_inside(*directory, diagnosis.blocks)) {
    diagnosis.fault = InputFault::kNoComponent;
  }
  return diagnosis;
}

}  // namespace

bool names_component_inside(const BookDirectory& directory, uint64_t blocks) {
  // An entry of no blocks reads nothing, wherever it points: such a book
  // trims into its directory alone, as it always has.
  return std::any_of(
      directory.entries.begin(), directory.entries.end(),
      [blocks](const ComponentEntry& entry) {
        return entry.block_count == 0 ||
               (entry.start_block >= 1 && entry.start_block <= blocks);
      });
}

bool reads_as_book(const BlockReader& reader, InputKind kind,
                   const std::optional<BookDirectory>& directory) {
  const uint64_t blocks =
      static_cast<uint64_t>(source_size(reader.source())) / kBlockSize;
  return directory && names_component_inside(*directory, blocks) &&
         !(kind == InputKind::kEbzip &&
           ebzip::cut_short(reader.source().ebzip));
}

InputDiagnosis diagnose_input(const char* path, InputKind kind) {
  InputDiagnosis diagnosis = diagnose_form(path, kind);
  if (diagnosis.fault == InputFault::kNone ||
      diagnosis.fault == InputFault::kCannotOpen) {
    return diagnosis;
  }
  for (InputKind other : {InputKind::kPlain, InputKind::kEbzip,
                          InputKind::kEpwing, InputKind::kEpwing6}) {
    if (other != kind &&
        diagnose_form(path, other).fault == InputFault::kNone) {
      diagnosis.reads_as = other;
      break;
    }
  }
  return diagnosis;
}

}  // namespace trimbook
