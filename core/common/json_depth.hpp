#pragma once
// How deeply a document the program reads may nest. json::parse (json.hpp), through which
// every document from outside and from the database is read, refuses deeper ones. The
// program's own documents nest a handful of levels. The library parses any depth without
// recursion, but writing, copying and comparing a document recurse once per level: a
// document nested tens of thousands deep (a few hundred kilobytes of brackets) would
// overflow the stack long after it was read, and one stored would do so at every export.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace vistrel::json {

inline constexpr std::size_t kMaxDepth = 64;

// How deeply arrays and objects nest in `text`, counted up to `limit` + 1 at most (the scan
// stops there). Brackets inside strings do not count. Text that is not JSON gives the depth
// of its valid beginning or more, never less, so a parse after a passing scan never nests
// deeper.
std::size_t nestingDepth(std::string_view text, std::size_t limit = kMaxDepth);

// As parse(text), with why the text was refused in `error` (the library's words for JSON
// that does not read).
std::optional<Json> parse(std::string_view text, std::string& error);

} // namespace vistrel::json
