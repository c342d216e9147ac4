// fmt's compiled part, built into the executable: the log calls of the runtime-folder
// check are its only users in the command-line client, and loading libfmt.so would bring
// the shared C++ runtime back with it (app/CMakeLists.txt links that one in statically).

#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {

template FMT_API auto thousands_sep_impl<char>(locale_ref) -> thousands_sep_result<char>;
template FMT_API auto decimal_point_impl(locale_ref) -> char;

} // namespace detail
FMT_END_NAMESPACE
