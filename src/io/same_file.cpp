// SPDX-License-Identifier: MIT
// Platform identity of files: device and inode, or volume and file index.
#include "io/same_file.hpp"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#endif

namespace zorvek::io {

#if defined(_WIN32)

namespace {

// The C runtime's stat reports no inode on Windows, so ask the file system.
bool identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) noexcept {
  return GetFileInformationByHandle(handle, info) != 0;
}

// A handle that can only be asked who the file is; on failure, *missing
// tells whether the path does not exist.
HANDLE open_for_identity(const char* path, PathRule rule, bool* missing) noexcept {
  const HANDLE handle = create_file(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, rule);
  const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  return handle;
}

bool same(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) noexcept {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

FileMatch match_open_file(int fd, const char* path, PathRule rule) noexcept {
  BY_HANDLE_FILE_INFORMATION a{};
  if (!identify(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &a)) return FileMatch::unknown;
  bool missing = false;
  const HANDLE other = open_for_identity(path, rule, &missing);
  if (other == INVALID_HANDLE_VALUE) return missing ? FileMatch::different : FileMatch::unknown;
  // The work file is a disk file, so a device (NUL, a console, a pipe) is
  // never it; such handles have no identity to compare, and treating that
  // as a match would refuse every device path.
  BY_HANDLE_FILE_INFORMATION b{};
  FileMatch result = FileMatch::different;
  if (GetFileType(other) == FILE_TYPE_DISK)
    result = !identify(other, &b) ? FileMatch::unknown : same(a, b) ? FileMatch::same : FileMatch::different;
  CloseHandle(other);
  return result;
}

FileMatch match_paths(const char* path, const char* other_path, PathRule rule) noexcept {
  bool missing = false;
  const HANDLE first = open_for_identity(path, rule, &missing);
  if (first == INVALID_HANDLE_VALUE) return missing ? FileMatch::different : FileMatch::unknown;
  const HANDLE second = open_for_identity(other_path, rule, &missing);
  FileMatch result = missing ? FileMatch::different : FileMatch::unknown;
  if (second != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    result = !identify(first, &a) || !identify(second, &b) ? FileMatch::unknown
             : same(a, b)                                   ? FileMatch::same
                                                            : FileMatch::different;
    CloseHandle(second);
  }
  CloseHandle(first);
  return result;
}

bool names_open_file(std::FILE* open_file, const char* path, PathRule rule) noexcept {
  return match_open_file(_fileno(open_file), path, rule) != FileMatch::different;
}

bool names_same_file(const char* path, const char* other_path, PathRule rule) noexcept {
  bool missing = false;
  const HANDLE first = open_for_identity(path, rule, &missing);
  if (first == INVALID_HANDLE_VALUE) return false;
  const HANDLE second = open_for_identity(other_path, rule, &missing);
  bool result = false;
  if (second != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    result = identify(first, &a) && identify(second, &b) && same(a, b);
    CloseHandle(second);
  }
  CloseHandle(first);
  return result;
}

#else

namespace {

// A failed stat proves another file only when the path does not exist.
FileMatch after_failure() noexcept {
  return errno == ENOENT || errno == ENOTDIR ? FileMatch::different : FileMatch::unknown;
}

bool same(const struct stat& a, const struct stat& b) noexcept { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

FileMatch match_open_file(int fd, const char* path, PathRule) noexcept {
  struct stat a {};
  struct stat b {};
  if (fstat(fd, &a) != 0) return FileMatch::unknown;
  if (stat(path, &b) != 0) return after_failure();
  return same(a, b) ? FileMatch::same : FileMatch::different;
}

FileMatch match_paths(const char* path, const char* other_path, PathRule) noexcept {
  struct stat a {};
  struct stat b {};
  if (stat(path, &a) != 0) return after_failure();
  if (stat(other_path, &b) != 0) return after_failure();
  return same(a, b) ? FileMatch::same : FileMatch::different;
}

bool names_open_file(std::FILE* open_file, const char* path, PathRule rule) noexcept {
  return match_open_file(fileno(open_file), path, rule) != FileMatch::different;
}

bool names_same_file(const char* path, const char* other_path, PathRule) noexcept {
  struct stat a {};
  struct stat b {};
  return stat(path, &a) == 0 && stat(other_path, &b) == 0 && same(a, b);
}

#endif

}  // namespace zorvek::io
