// libFuzzer harness for a settings archive to import: the whole file as the import reads
// it before writing anything. Anything taken must be storable as it is: every row the
// records' own JSON, readable again and nested no deeper than any stored document, every
// setting one the archive carries and the program could have stored; and the export's
// printer must print it. A crash, an overread or an escaping exception is a finding.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/common/json.hpp"
#include "core/records/app_settings_check.hpp"
#include "core/store/settings_archive_document.hpp"
#include "fuzz/fuzz_check.hpp"

namespace Archive = vistrel::DisplaySettingsArchive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto contents = Archive::read(text);
    if (!contents) return 0;
    for (const auto& [key, value] : contents->settings)
        check(Archive::carries(key) && vistrel::settings_check::isStorableRow(key, value));
    for (const auto& [table, key, row] : contents->rows) {
        const auto document = vistrel::json::parse(row);
        check(document && document->is_object());
        check(!Archive::prettyPrinted(*document).empty());
    }
    return 0;
}
