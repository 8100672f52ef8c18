// Any text the JSON reader accepts is written back as the same text without the whitespace
// between tokens, and that output reads back, whole, to itself. The same bytes read as UTF-8 and
// encoded as a string token give one token that scans back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "setup/json.h"
#include "setup/utf.h"
#include "tests/support/json_compact.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  JsonParser parser{text};
  JsonValue value;
  if (parseJsonValue(parser, value, 0)) {
    check(parser.pos <= text.size());
    std::string written;
    writeJson(value, written);
    check(written == compactJson(std::string_view(text).substr(0, parser.pos)));

    JsonParser again{written};
    JsonValue reread;
    check(parseJsonValue(again, reread, 0) && again.pos == written.size());
    std::string rewritten;
    writeJson(reread, rewritten);
    check(rewritten == written);
  }

  const std::string token = encodeJsonString(utf8ToWide(text));
  JsonParser scanner{token};
  std::string scanned;
  check(scanJsonString(scanner, scanned) && scanned == token && scanner.pos == token.size());
  return 0;
}
