// SPDX-License-Identifier: MIT
// Every table of choices the tool reads (programs/pictures/choices.hpp)
// against what the user reads about it: each name in the manual page and in
// docs/tool.md, and in the completion exactly the names, no more and no
// fewer. A table joins by one row in kTables below.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/choices.hpp"
#include "drawing/dither.hpp"
#include "pictures/pictures.hpp"
#include "drawing/shape.hpp"

namespace {

using zorvek::drawing::Choice;

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every run of blanks (line breaks too) as one space.
std::string one_spaced(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!blank) out += c;
    else if (out.empty() || out.back() != ' ') out += ' ';
  }
  return out;
}

// The manual page's words as man shows them: comments and macro names
// dropped, the alternating-font macros' arguments joined, escapes undone,
// every run of blanks one space.
std::string man_words(const std::string& source) {
  std::istringstream lines(source);
  std::string line, text;
  while (std::getline(lines, line)) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    if (!line.empty() && line[0] == '.') {
      const auto space = line.find(' ');
      const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
      line = space == std::string::npos ? "" : line.substr(space + 1);
      if (macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos) {
        std::string joined;
        bool quoted = false;
        for (const char c : line) {
          if (c == '"') {
            quoted = !quoted;
          } else if (c != ' ' || quoted) {
            joined += c;
          }
        }
        line = joined;
      }
    }
    text += line + " ";
  }
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\f") == 0 && i + 2 < text.size()) {
      i += 2;  // a change of font
    } else if (text.compare(i, 2, "\\-") == 0) {
      shown += '-';
      ++i;
    } else if (text.compare(i, 4, "\\(mu") == 0) {
      shown += 'x';
      i += 3;
    } else {
      shown += text[i];
    }
  }
  return one_spaced(shown);
}

// Whether text holds name as a whole word (or words): not inside a longer
// name such as floyd-steinberg-serpentine.
bool holds_word(const std::string& text, std::string_view name) {
  const auto part_of_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; };
  for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool starts = at == 0 || !part_of_name(text[at - 1]);
    const bool ends = at + name.size() == text.size() || !part_of_name(text[at + name.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The words the completion offers after an option: its case branch
// "--dither) ... compgen -W "a b c" ... ;;", on one line or several.
std::set<std::string> completion_words(const std::string& completion, const std::string& option) {
  std::istringstream lines(completion);
  std::size_t offset = 0;
  for (std::string line; std::getline(lines, line); offset += line.size() + 1) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, option.size() + 1, option + ")") != 0) continue;
    const auto from = completion.find("compgen -W \"", offset);
    if (from == std::string::npos || from > completion.find(";;", offset)) return {};
    const auto begin = from + 12, end = completion.find('"', begin);
    std::istringstream words(completion.substr(begin, end - begin));
    std::set<std::string> out;
    for (std::string w; words >> w;) out.insert(w);
    return out;
  }
  return {};
}

// "*.[pP][nN][gG]": what the completion matches an extension by.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension)
    pattern += std::isalpha(static_cast<unsigned char>(c)) != 0
                   ? std::string("[") + c + static_cast<char>(std::toupper(static_cast<unsigned char>(c))) + "]"
                   : std::string(1, c);
  return pattern;
}

struct Table {
  std::string what;              // how a failure names it
  std::vector<Choice> choices;
  std::string completion_option;  // whose completion offers exactly the names; empty: files, checked apart
};

std::vector<Table> tables() {
  std::vector<Choice> formats;
  for (const auto& row : zorvek::pictures::picture_formats()) formats.push_back(row.choice);
  std::vector<Choice> methods;
  for (const auto& method : zorvek::drawing::kDitherMethods) methods.push_back({method.name, method.description});
  return {
      {"the picture formats", formats, ""},
      {"--dither", methods, "--dither"},
      {"--rotate", {zorvek::drawing::kRotations.begin(), zorvek::drawing::kRotations.end()}, "--rotate"},
      {"--flip", {zorvek::drawing::kFlips.begin(), zorvek::drawing::kFlips.end()}, "--flip"},
  };
}

TEST(Documented, EveryChoiceOfEveryTable) {
  const std::string man = man_words(read_text(ZORVEK_BITMAP_MANPAGE));
  const std::string doc = one_spaced(read_text(ZORVEK_BITMAP_TOOL_DOC));
  const std::string completion = read_text(ZORVEK_BITMAP_COMPLETION);
  for (const Table& table : tables()) {
    std::set<std::string> names;
    for (const Choice& c : table.choices) {
      names.emplace(c.name);
      EXPECT_TRUE(holds_word(man, c.name)) << "the manual page lacks " << table.what << ": " << c.name;
      EXPECT_TRUE(holds_word(doc, c.name)) << "docs/tool.md lacks " << table.what << ": " << c.name;
    }
    if (!table.completion_option.empty()) {
      EXPECT_EQ(completion_words(completion, table.completion_option), names) << "the completion of " << table.what;
    }
  }
}

// The completion offers encode the files of every format read, by each of
// its extensions, and no others.
TEST(Documented, CompletionOffersTheFilesOfEveryFormatRead) {
  const std::string completion = read_text(ZORVEK_BITMAP_COMPLETION);
  const auto from = completion.find("    encode)  #");
  ASSERT_NE(from, std::string::npos) << "the completion lacks encode's files";
  const std::string files = completion.substr(from, completion.find(";;", from) - from);
  std::set<std::string> want, got;
  for (const auto& row : zorvek::pictures::picture_formats()) {
    if (row.open == nullptr && row.missing.empty()) continue;
    std::istringstream extensions{std::string(row.extensions)};
    for (std::string e; extensions >> e;) want.insert(any_case_pattern(e));
  }
  for (auto at = files.find("'*."); at != std::string::npos; at = files.find("'*.", at + 1)) {
    const auto end = files.find('\'', at + 1);
    got.insert(files.substr(at + 1, end - at - 1));
    at = end;
  }
  EXPECT_EQ(got, want);
}

}  // namespace
