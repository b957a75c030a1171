/*
 * Opens a path, checks through the descriptor that it is a regular file, and hands its mapping to
 * a move-only owner. A null address means nothing is mapped; the destructor and move assignment
 * test for it before calling munmap. Moving passes the address and size on together, so each
 * mapping is released once.
 */
#include "trust/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "support/fd.hpp"
#include "support/os_error.hpp"

namespace trust {

support::Result<MappedFile> MappedFile::Open(const std::string& path) {
  support::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return support::PathError("open", path, errno);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return support::PathError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return support::PathError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return support::Error::New("read " + path + ": not a regular file");
  MappedFile file;
  // mmap rejects a length of zero, so an empty file succeeds with the null address and size 0.
  if (st.st_size == 0) return file;  // nothing to map
  // MAP_POPULATE: the whole file is read anyway, and populating it in one
  // call is cheaper than a fault for each page.
  void* address = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
  if (address == MAP_FAILED) return support::PathError("mmap", path, errno);
  file.address_ = address;
  file.size_ = static_cast<std::size_t>(st.st_size);
  // The mapping outlives the descriptor, which `fd` closes on return.
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test, self-assignment would unmap the pages and then keep their stale address.
  if (this != &other) {
    if (address_ != nullptr) munmap(address_, size_);
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (address_ != nullptr) munmap(address_, size_);
}

}  // namespace trust
