// SPDX-License-Identifier: MIT
// How a command fails: one message for the user and the exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// Bytes as text: valid UTF-8 as it is, every other byte escaped as \xHH
// (controls too, so that a line cannot move the cursor or colour the
// terminal); json also escapes what a JSON string must.
std::string shown_text(std::span<const std::uint8_t> bytes, bool json);
// bytes as a JSON string (quoted) that gives them back exactly, or nothing
// when they are not valid UTF-8.
std::optional<std::string> exact_json_string(std::span<const std::uint8_t> bytes);
// Lower-case hexadecimal, two digits a byte.
std::string hex_of(std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> bytes_of_text(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// How messages name a file given on the command line: shown as header lines
// are, and "-" is a stream.
inline std::string shown_name(const std::string& path) { return shown_text(bytes_of_text(path), false); }
inline std::string input_name(const std::string& path) { return path == "-" ? "standard input" : shown_name(path); }
inline std::string output_name(const std::string& path) { return path == "-" ? "standard output" : shown_name(path); }

// What an exception other than Failure says, in the tool's words: "out of
// memory", a file system error with its path shown as names are.
std::string what_failed(const std::exception& failure);

}  // namespace zorvek::cli
