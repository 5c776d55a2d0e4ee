// SPDX-License-Identifier: MIT
// How a command fails: one message for the user and the exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace zorvek::cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;  // the same as the argument parser's errors

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, int exit_code = kExitFailure)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exit_code() const noexcept { return exit_code_; }

 private:
  int exit_code_;
};

// How messages name a file given on the command line: "-" is a stream.
inline std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }
inline std::string output_name(const std::string& path) { return path == "-" ? "standard output" : path; }

}  // namespace zorvek::cli
