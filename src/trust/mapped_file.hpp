// A file's content mapped into memory read-only, unmapped when the value
// dies.
//
// For reading a large file once and keeping it: the pages come straight
// from the page cache, where reading into a buffer of our own would first
// have to fault in a fresh page for every 4 KiB of it. The mapping shows
// the file as it is on disk, not a copy: a file replaced by renaming
// another over it (as package tools do) stays as it was for us, but one
// truncated in place while mapped would fault where its end was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace trust {

class MappedFile {
 public:
  // Maps the regular file at `path`. Fails, naming the path, when it
  // cannot be opened, is not a regular file, or cannot be mapped.
  static support::Result<MappedFile> Open(const std::string& path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // The content; empty for an empty file.
  std::string_view text() const { return {static_cast<const char*>(address_), size_}; }

 private:
  void* address_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace trust
