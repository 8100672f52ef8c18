#pragma once
// Files the setup tool's tests make and read back: a scratch folder per test, whole files as
// bytes, and the log read back as its messages with the frame of every line checked.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

// Wide text and paths meet through UTF-8 on both platforms, as the tool's own stand-ins do.
std::filesystem::path toPath(const std::wstring& wide);
std::wstring toWide(const std::filesystem::path& path);

// A new empty folder in the system's temporary folder, removed with its content at the end.
struct ScratchFolder {
  TempFolder folder;
  const std::filesystem::path& path = folder.path;

  // The wide path of name inside the folder (name may hold several components).
  std::wstring file(const std::wstring& name) const;
};

// The file's bytes, or nothing when it cannot be opened as a file.
std::optional<std::string> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// A folder's content as "relative path" → bytes for files and "relative path/" → "" for folders
// ("/" between the parts on every platform).
using FileTree = std::vector<std::pair<std::string, std::string>>;

// Makes the files and folders of tree below root (made too when missing).
void makeTree(const std::filesystem::path& root, const FileTree& tree);

// Everything below root, sorted by path; empty when root is missing.
FileTree readTree(const std::filesystem::path& root);

// text with every "|" turned into the separator the build's path join inserts ("\" on Windows,
// "/" natively), for expected paths that hold on both.
std::wstring withSeparator(std::wstring text);

// The messages of a log file, in order. Every line must be "YYYY-MM-DD hh:mm:ss ", the message
// and CR LF, with nothing after the last CR LF; a line that is not adds a test failure.
std::vector<std::string> logMessages(const std::filesystem::path& log);
