// SPDX-License-Identifier: MIT
// How the picture library fails: one message, naming the file and what is
// wrong with it. The shell decides what that means for its exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace zorvek::pictures {

class PictureError : public std::runtime_error {
 public:
  explicit PictureError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zorvek::pictures
