// SPDX-License-Identifier: MIT
// A list of named choices (the formats read, a method of dithering, a turn),
// each with a line that says what it is: the one place such a list is
// written. The help, the messages and the option parser read it through the
// functions below, and tests/cli/choices_test.cpp holds the manual page, the
// completion and docs/tool.md to every table it is given, so that a new
// choice is one row here and nowhere else in the code.
//
// A table:       inline constexpr std::array<Choice, 2> kWays{{{"up", "..."}, {"down", "..."}}};
// its option:    add_option("--way", text)->check(CLI::IsMember(choice_names(kWays)))
// its help:      "... " + spelled_choices(kWays) in the option's line, or
//                described_choices(kWays, "Ways") as the command's footer
// its test:      {"--way", {kWays.begin(), kWays.end()}, "--way"} in tables()
//                of tests/cli/choices_test.cpp; the completion's "--way)"
//                line then offers exactly its names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvek::drawing {

struct Choice {
  std::string_view name;     // as the user types it, or as messages name it
  std::string_view summary;  // one line, without a full stop
};

// "a, b, c and d" (or "... or d"): the names as a sentence says them.
inline std::string spelled_choices(std::span<const Choice> choices, std::string_view last_joint = "or") {
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0 && i + 1 == choices.size()) {
      text += ' ';
      text += last_joint;
      text += ' ';
    } else if (i > 0) {
      text += ", ";
    }
    text += choices[i].name;
  }
  return text;
}

// The names alone, for a parser's list of allowed values (CLI11's IsMember).
inline std::vector<std::string> choice_names(std::span<const Choice> choices) {
  std::vector<std::string> names;
  for (const Choice& c : choices) names.emplace_back(c.name);
  return names;
}

// A block for a help text: the title line, then a name and its summary a
// line each, the summaries in one column.
inline std::string described_choices(std::span<const Choice> choices, std::string_view title) {
  std::size_t widest = 0;
  for (const Choice& c : choices) widest = std::max(widest, c.name.size());
  std::string text = std::string(title) + ":\n";
  for (const Choice& c : choices) {
    text += "  ";
    text += c.name;
    text.append(widest - c.name.size() + 2, ' ');
    text += c.summary;
    text += '\n';
  }
  return text;
}

}  // namespace zorvek::drawing
