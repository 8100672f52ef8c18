/*
 * Helpers for the setup tool's tests that touch files: converting between wide text and filesystem
 * paths through UTF-8, whole-file reads and writes, building a folder tree from a list and reading
 * one back sorted, and splitting the tool's log into messages. makeTree and readTree share
 * FileTree's rule that a name ending in "/" is a folder, so a tree made by one compares equal to
 * what the other reads back. logMessages reads through readBytes and reports each malformed line
 * as a gtest failure without stopping.
 */
#include "tests/support/setup_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "setup/utf.h"

std::filesystem::path toPath(const std::wstring& wide) {
  const std::string utf8 = wideToUtf8(wide);
  // Building from u8string makes the path decode the bytes as UTF-8, whatever the narrow code page
  // is.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::wstring toWide(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return utf8ToWide(std::string(utf8.begin(), utf8.end()));
}

std::wstring ScratchFolder::file(const std::wstring& name) const {
  return toWide(path / toPath(name));
}

std::optional<std::string> readBytes(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload turns a missing path into false instead of an exception. A folder also
  // gives nothing.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE in a void function ends only this function; the caller carries on while the test
  // is marked failed.
  ASSERT_TRUE(out.good()) << path;
}

void makeTree(const std::filesystem::path& root, const FileTree& tree) {
  for (const auto& [name, content] : tree) {
    const std::filesystem::path path = root / name;
    // A file's parents are created first, so the order of entries does not matter.
    if (name.ends_with('/')) {
      std::filesystem::create_directories(path);
    } else {
      std::filesystem::create_directories(path.parent_path());
      writeBytes(path, content);
    }
  }
}

FileTree readTree(const std::filesystem::path& root) {
  FileTree tree;
  std::error_code error;
  // A missing root sets error in the constructor, so the loop never runs and the tree is empty. An
  // error part way through stops the walk with what has been gathered so far.
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    if (it->is_directory()) {
      tree.emplace_back(name + "/", "");
    } else {
      // A file that cannot be read appears with the content "?".
      tree.emplace_back(name, readBytes(it->path()).value_or("?"));
    }
  }
  // Directory iteration order is unspecified, so the entries are sorted by name to make results
  // comparable, e.g. "a/" before "a/b".
  std::sort(tree.begin(), tree.end());
  return tree;
}

std::wstring withSeparator(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'|') c = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  }
  return text;
}

namespace {

// "YYYY-MM-DD hh:mm:ss " with plausible field values.
bool hasTimestamp(std::string_view line) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd ";
  if (line.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = line[i];
    const bool digit = c >= '0' && c <= '9';
    if (kShape[i] == 'd' ? !digit : c != kShape[i]) return false;
  }
  auto field = [line](std::size_t at) { return (line[at] - '0') * 10 + (line[at + 1] - '0'); };
  // The fields at offsets 5, 8, 11, 14 and 17 are month, day, hour, minute and second. A second of
  // 60 is accepted for a leap second.
  return field(5) >= 1 && field(5) <= 12 && field(8) >= 1 && field(8) <= 31 && field(11) < 24 &&
         field(14) < 60 && field(17) < 61;
}

}  // namespace

std::vector<std::string> logMessages(const std::filesystem::path& log) {
  std::vector<std::string> messages;
  const std::optional<std::string> bytes = readBytes(log);
  if (!bytes) {
    ADD_FAILURE() << "no log file at " << log;
    return messages;
  }
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) {
      // Text after the last CR LF is reported and dropped, not returned.
      ADD_FAILURE() << "log ends without CR LF: " << rest;
      break;
    }
    const std::string_view line = rest.substr(0, end);
    if (hasTimestamp(line)) {
      // Drops the 20-character stamp with its trailing space, keeping only the message.
      messages.emplace_back(line.substr(20));
    } else {
      ADD_FAILURE() << "log line without timestamp: " << line;
      // Without a stamp, the whole line is kept as the message, so later messages keep their
      // positions.
      messages.emplace_back(line);
    }
    rest.remove_prefix(end + 2);
  }
  return messages;
}
