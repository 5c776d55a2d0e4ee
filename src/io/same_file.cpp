// Platform identity of files: device and inode, or volume and file index.
#include "io/same_file.hpp"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace zorvek::io {

#if defined(_WIN32)

// The C runtime's stat reports no inode on Windows, so ask the file system.
bool names_open_file(std::FILE* open_file, const char* path) noexcept {
  const auto open_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(open_file)));
  const HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = GetFileInformationByHandle(open_handle, &a) && GetFileInformationByHandle(other, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return same;
}

#else

bool names_open_file(std::FILE* open_file, const char* path) noexcept {
  struct stat a {};
  struct stat b {};
  if (fstat(fileno(open_file), &a) != 0 || stat(path, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#endif

}  // namespace zorvek::io
