#include "setup/entry.h"

#include <exception>
#include <string>

#include "setup/commands.h"
#include "setup/log.h"
#include "setup/platform.h"
#include "setup/utf.h"

namespace {

struct Command {
  const wchar_t* word;
  int minArgc;  // program, log path and word count too
  int (*run)(const wchar_t* const* argv);
};

constexpr Command kCommands[] = {
    {L"arch", 3, [](const wchar_t* const*) { return runArch(); }},
    {L"ps-running", 3, [](const wchar_t* const*) { return runPsRunning(); }},
    {L"ps-check", 3, [](const wchar_t* const*) { return runPsCheck(); }},
    {L"panel-install", 5,
     [](const wchar_t* const* argv) { return runPanelInstall(argv[3], argv[4]); }},
    {L"panel-remove", 3, [](const wchar_t* const*) { return runPanelRemove(); }},
};

// Logging after a failure must not fail in turn: an exception leaving the entry point ends the
// process through std::terminate, with an exit code the installer cannot read. Without memory
// for the line, the line is lost and the exit code still tells.
template <class MakeMessage>
void logBestEffort(MakeMessage makeMessage) {
  try {
    logLine(makeMessage());
  } catch (...) {
  }
}

int runGuarded(const std::wstring& word, int argc, const wchar_t* const* argv) {
  try {
    for (const Command& command : kCommands) {
      if (word != command.word) continue;
      if (argc < command.minArgc) return kExitUsage;
      return command.run(argv);
    }
    return kExitUsage;
  } catch (const std::exception& e) {
    // Exception texts are narrow and read as UTF-8.
    logBestEffort([&e] { return L"error: " + utf8ToWide(e.what()); });
  } catch (...) {
    logBestEffort([] { return std::wstring(L"error"); });
  }
  return kExitSoftware;
}

}  // namespace

int runSetup(int argc, const wchar_t* const* argv) {
  if (argc < 3) return kExitUsage;  // without a log path and a word there is nothing to report to
  g_logPath = argv[1];
  const std::wstring word = argv[2];
  initComApartment();
  const int code = runGuarded(word, argc, argv);
  logBestEffort([&] { return word + L" -> " + std::to_wstring(code); });
  return code;
}
