// SPDX-License-Identifier: MIT
// Every call the conversion makes to the system, failed in turn: for each N
// up to the number of calls, the N-th fails once, or from then on. Whatever
// fails, the result is the code of the most serious failure, the work file
// survives every failure, the bitmap file is complete whenever the result
// says so, and no stream or descriptor is left open. Replacing a bitmap
// file, every failure leaves the old one as it was and nothing beside it.
#include <gtest/gtest.h>

#include <ZorvekBitmap.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "io/conversion.hpp"
#include "reference/reference_conversion.hpp"
#include "support/file_faults.hpp"
#include "support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace faults = zorvek::testing::faults;
using faults::Operation;
using zorvek::core::BodyForm;
using zorvek::testing::Bytes;
using zorvek::testing::bytes_of;
using zorvek::testing::open_descriptors;
using zorvek::testing::read_file;
using zorvek::testing::ScratchDir;
using zorvek::testing::write_file;

struct Scenario {
  const char* name;
  Bytes work;
  std::uint16_t first_size, second_size;
  BodyForm form;
  std::uint8_t delete_work;
  bool bitmap_is_work;  // the bitmap path names the work file itself
  zorvek::io::BitmapPlacement placement = zorvek::io::BitmapPlacement::in_place;
};

constexpr auto kReplacing = zorvek::io::BitmapPlacement::replacing;

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

Bytes text_of(std::size_t length, const char* alphabet) {
  Bytes text(length);
  const std::size_t n = std::char_traits<char>::length(alphabet);
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<std::uint8_t>(alphabet[(i * 7 + i / 3) % n]);
  return text;
}

// Several reads and writes per conversion: a header line longer than the
// file layer's 1 MiB block, and image text over two more blocks.
Bytes multi_block_work() {
  Bytes work = text_of((std::size_t{1} << 20) + 5, "HEADER ");
  work.push_back('\n');
  const Bytes text = text_of((std::size_t{3} << 19) + 1, "0123456789ABCDEF00FFa\n");
  work.insert(work.end(), text.begin(), text.end());
  return work;
}

std::vector<Scenario> scenarios() {
  const Bytes small = bytes_of("HDR\n0123456789ABCDEF00000000FFFF7");
  return {
      // name               work               first  second  form              delete_work bitmap_is_work
      {"small_plain", small, 64, 3, BodyForm::plain, 1, false},
      {"small_packed", small, 64, 3, BodyForm::packed, 1, false},
      {"blocks_plain", multi_block_work(), 4096, 4096, BodyForm::plain, 0, false},
      {"blocks_packed", multi_block_work(), 4096, 4096, BodyForm::packed, 1, false},
      {"bitmap_is_work", small, 64, 3, BodyForm::packed, 1, true},
      {"replacing_small", small, 64, 3, BodyForm::plain, 1, false, kReplacing},
      {"replacing_blocks", multi_block_work(), 4096, 4096, BodyForm::packed, 0, false, kReplacing},
  };
}

// The result codes from the most serious to the least: opening is checked
// before anything is written, the bitmap file is finished before the work
// file, and the removal comes last.
constexpr std::int32_t kBySeverity[] = {ZORVEK_BITMAP_NO_MEMORY,          ZORVEK_BITMAP_WORK_OPEN_FAILED,
                                        ZORVEK_BITMAP_BITMAP_OPEN_FAILED, ZORVEK_BITMAP_BITMAP_WRITE_FAILED,
                                        ZORVEK_BITMAP_WORK_READ_FAILED,  ZORVEK_BITMAP_REMOVE_FAILED,
                                        ZORVEK_BITMAP_OK};

std::int32_t more_serious(std::int32_t a, std::int32_t b) {
  const auto rank = [](std::int32_t code) { return std::find(std::begin(kBySeverity), std::end(kBySeverity), code); };
  return rank(a) < rank(b) ? a : b;
}

// The code a failed call calls for. A path whose identity cannot be
// established might name the work file, so the bitmap file is not opened.
std::int32_t code_for(const faults::Call& call, const std::string& work_path) {
  const bool on_work = call.file == work_path;
  switch (call.operation) {
    case Operation::allocate: return ZORVEK_BITMAP_NO_MEMORY;
    case Operation::open: return on_work ? ZORVEK_BITMAP_WORK_OPEN_FAILED : ZORVEK_BITMAP_BITMAP_OPEN_FAILED;
    case Operation::identify: return ZORVEK_BITMAP_BITMAP_OPEN_FAILED;
    case Operation::remove: return ZORVEK_BITMAP_REMOVE_FAILED;
    default: return on_work ? ZORVEK_BITMAP_WORK_READ_FAILED : ZORVEK_BITMAP_BITMAP_WRITE_FAILED;
  }
}

std::string describe(const std::vector<faults::Call>& calls) {
  std::string out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    out.append(std::to_string(i + 1)).append(":").append(faults::name(calls[i].operation));
    if (calls[i].failed) out.append(" (failed)");
    out.append(" ").append(fs::path(calls[i].file).filename().string()).append("\n");
  }
  return out;
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {
 protected:
  static constexpr const char* kOldBitmap = "the bitmap file as it was";

  std::int32_t convert(std::vector<faults::Call>& calls, std::uint64_t fail_at, faults::Mode mode) {
    const Scenario& s = GetParam();
    write_file(work_path_, s.work);
    std::error_code ignored;
    if (!s.bitmap_is_work) fs::remove(bitmap_path_, ignored);
    if (s.placement == kReplacing) write_file(bitmap_path_, kOldBitmap);
    const zorvek::io::ConversionSettings settings{s.first_size, s.second_size, s.delete_work};
    faults::start(fail_at, mode);
    const std::int32_t result =
        zorvek::io::convert_work_file(work_path_.c_str(), bitmap_path_.c_str(), settings, s.form, s.placement);
    calls = faults::stop();
    return result;
  }

  // What every result, failed or not, must leave behind.
  void expect_files_after(std::int32_t result, const std::vector<faults::Call>& calls) {
    const Scenario& s = GetParam();
    if (result == ZORVEK_BITMAP_OK && s.delete_work != 0) {
      EXPECT_FALSE(fs::exists(work_path_)) << "the work file was not removed";
    } else {
      ASSERT_TRUE(fs::exists(work_path_)) << "the work file is gone after result " << result;
      EXPECT_TRUE(read_file(work_path_) == s.work) << "the work file changed, result " << result;
    }
    if (s.bitmap_is_work) return;
    if (result == ZORVEK_BITMAP_OK || result == ZORVEK_BITMAP_REMOVE_FAILED) {
      EXPECT_TRUE(read_file(bitmap_path_) == expected_bitmap_) << "incomplete bitmap file with result " << result;
    }
    if (s.placement == kReplacing) {
      if (result != ZORVEK_BITMAP_OK && result != ZORVEK_BITMAP_REMOVE_FAILED) {
        EXPECT_TRUE(read_file(bitmap_path_) == bytes_of(kOldBitmap)) << "the old bitmap file changed, result " << result;
      }
      for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path() << " left behind, result " << result;
      return;
    }
    if (result == ZORVEK_BITMAP_WORK_OPEN_FAILED) {
      EXPECT_TRUE(!fs::exists(bitmap_path_) || fs::file_size(bitmap_path_) == 0) << "the bitmap file is not left empty";
    }
    if (result == ZORVEK_BITMAP_NO_MEMORY) {
      EXPECT_FALSE(fs::exists(bitmap_path_)) << "a bitmap file was made without memory";
      EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const auto& c) { return c.operation == Operation::open; }))
          << "files were opened without memory";
    }
  }

  void SetUp() override {
    const Scenario& s = GetParam();
    work_path_ = (dir_.path() / "temp").string();
    bitmap_path_ = s.bitmap_is_work ? work_path_ : (dir_.path() / "out.bmp").string();
    expected_bitmap_ = zorvek::reference::bitmap_file(s.work, s.first_size, s.second_size, s.form == BodyForm::packed);
  }

  ScratchDir dir_;
  std::string work_path_;
  std::string bitmap_path_;
  Bytes expected_bitmap_;
};

TEST_P(FaultSweep, EveryCallFailingOnceOrFromThenOn) {
  const Scenario& s = GetParam();
  std::vector<faults::Call> baseline;
  const std::int32_t base = convert(baseline, 0, faults::Mode::once);
  ASSERT_EQ(base, s.bitmap_is_work ? ZORVEK_BITMAP_BITMAP_OPEN_FAILED : ZORVEK_BITMAP_OK) << describe(baseline);
  expect_files_after(base, baseline);

  // The sweep covers only what passes through the seam: a file operation the
  // conversion makes some other way would go untested, so say so.
  std::set<Operation> seen;
  for (const auto& call : baseline) seen.insert(call.operation);
  std::set<Operation> needed = {Operation::allocate, Operation::open, Operation::identify, Operation::close};
  if (!s.bitmap_is_work) needed.insert({Operation::read, Operation::write});
  if (!s.bitmap_is_work && s.delete_work != 0) needed.insert(Operation::remove);
  for (Operation operation : needed)
    EXPECT_TRUE(seen.count(operation)) << "no " << faults::name(operation) << " passed through the seam:\n" << describe(baseline);

  for (const faults::Mode mode : {faults::Mode::once, faults::Mode::from_then_on}) {
    for (std::uint64_t n = 1; n <= baseline.size(); ++n) {
      const bool once = mode == faults::Mode::once;
      SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(baseline.size()) + " failing " +
                   (once ? "once" : "from then on") + ": " + faults::name(baseline[n - 1].operation) + " " +
                   fs::path(baseline[n - 1].file).filename().string());
      const std::size_t descriptors = open_descriptors();
      std::vector<faults::Call> calls;
      const std::int32_t result = convert(calls, n, mode);
      EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor was left open";
      EXPECT_EQ(faults::open_streams(), 0u) << "a stream was left open";

      std::int32_t expected = base;
      for (const auto& call : calls)
        if (call.failed) expected = more_serious(expected, code_for(call, work_path_));
      ASSERT_EQ(result, expected) << describe(calls);
      expect_files_after(result, calls);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Conversions, FaultSweep, ::testing::ValuesIn(scenarios()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
