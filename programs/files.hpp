// SPDX-License-Identifier: MIT
// Files as the tool handles them: inputs read whole from a path or standard
// input; outputs written aside and put in place only once complete, so that
// a failure never leaves a partial file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvek::cli {

// The whole content of path, or of standard input for "-".
std::vector<std::uint8_t> read_input(const std::string& path);

// Throws the message a reader would give if path cannot be read.
void check_readable(const std::string& path);

// Whether the file at path opens for reading and writing.
bool can_update(const std::string& path);

// Whether two paths name one existing file, through any spelling or link.
bool same_file(const std::string& a, const std::string& b);

// Removes registered temporary files when the process is interrupted.
void remove_temporary_files_on_signals();

// A file of the tool's own, removed when dropped unless it was kept.
class TemporaryFile {
 public:
  // Creates an empty file in dir whose name starts with "." and base.
  // `purpose` names, in the failure message, what the file was for.
  TemporaryFile(const std::filesystem::path& dir, const std::string& base, const std::string& purpose);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  // The file was renamed away: nothing to remove any more.
  void forget();

 private:
  std::string path_;
  int slot_ = -1;  // in the signal handler's list
};

// Copies the input at path ("-": standard input) into the file at to: for
// code that reads only named files, or needs them writable.
void copy_input_to(const std::string& path, const TemporaryFile& to);

// An output file in the making. It is written at path(), a temporary file
// beside the target (or in the temporary directory for "-" and devices),
// and put in place by commit(): renamed over a regular file, or copied into
// standard output or the device. Dropped without commit, it leaves nothing.
class Output {
 public:
  explicit Output(const std::string& target);

  const std::string& path() const { return temporary_->path(); }
  const std::string& target() const { return target_; }
  void commit();

 private:
  std::string target_;
  std::string final_path_;  // the regular file to rename over, or empty for a stream
  unsigned mode_ = 0;
  std::optional<TemporaryFile> temporary_;
};

}  // namespace zorvek::cli
