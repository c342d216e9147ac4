/*
 * Puts a display model's override file in place, or takes it away, through privileged programs,
 * and keeps a journal entry as the way back. Installing reads the present file, builds new
 * contents on it, writes them to a temporary file and has that copied to the target; only after
 * that succeeds is the entry recorded. Removing looks up the entry by the target path, undoes the
 * change and then clears the entry. The path is therefore the link between status, install and
 * remove, and all three must compute it in the same way.
 */
#include "services/tools/override_installer.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QUuid>

#include "core/common/text.hpp"
#include "core/common/log.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/settings/database_location.hpp"

namespace vistrel {

namespace fs = std::filesystem;
using Bytes = ScaledResolutions::Bytes;

namespace {

// Absent files, other file types and read failures all give nothing, while an empty file gives an
// empty list of bytes. The error code overload keeps the file check from throwing.
std::optional<Bytes> readFile(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A temporary file holding `bytes`, named "vistrel-override-<uuid>"; nothing when it cannot
// be written (whatever was made of it is removed again).
class TemporaryFile {
public:
    explicit TemporaryFile(const Bytes& bytes) {
        std::error_code error;
        const fs::path folder = fs::temp_directory_path(error);
        if (error) return;
        const std::string name =
            "vistrel-override-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const std::string path = (folder / name).string();
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // The flush forces buffered bytes out, so a full disk shows up here and not unnoticed
            // in the destructor. The path is set only on success, which is what ok() and the
            // clean-up rely on.
            if (out && out.flush()) {
                path_ = path;
                return;
            }
        }
        // The inner scope has closed the stream by now, so the partial file is no longer open when
        // it is removed.
        fs::remove(path, error);
    }
    ~TemporaryFile() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    // Two copies would hold the same path, and the first one destroyed would delete the file under
    // the other.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Seconds since the system clock's epoch, with a fraction, as the journal's date field takes them.
double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

OverrideInstaller::OverrideInstaller(std::shared_ptr<os::Backend> backend, ModeController& modes,
                                     std::optional<DisplayStore> store)
    : backend_(std::move(backend)), modes_(modes), store_(std::move(store)) {}

bool OverrideInstaller::isAvailable() const { return backend_ && backend_->overrides && backend_->privileged; }

std::string OverrideInstaller::chip() const {
    return backend_ && backend_->systemInfo ? backend_->systemInfo->processor() : std::string();
}

std::string OverrideInstaller::path(const DisplayInfo& display) const {
    if (!isAvailable()) return {};
    return ScaledResolutions::path(display.identity.vendor, display.identity.product, backend_->overrides->root());
}

std::vector<OverrideInstaller::Size> OverrideInstaller::sizes(const DisplayInfo& display,
                                                               const std::vector<Size>& extra) const {
    const auto modes = modes_.modes(display.id);
    const auto native = std::find_if(modes.begin(), modes.end(), [](const DisplayModeInfo& m) { return m.isNative; });
    // Without a native mode there is nothing to generate from, so the extras come back unchanged.
    if (native == modes.end()) return extra;
    auto out = ScaledResolutions::generate(native->pixelWidth, native->pixelHeight,
                                           ScaledResolutions::maximumBackingWidth(chip()), kSteps);
    // Extras are compared with the generated part only. With A, B generated and B, C, C as extras
    // the result is A, B, C, C. The search bounds are computed anew each round because push_back
    // may move the elements.
    const auto generatedCount = out.size();
    for (const Size& size : extra) {
        if (std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(generatedCount), size) ==
            out.begin() + static_cast<std::ptrdiff_t>(generatedCount))
            out.push_back(size);
    }
    return out;
}

std::vector<DisplayJournalEntry> OverrideInstaller::journal() const {
    if (!store_) return {};
    try {
        // A database failure is treated like an empty journal: status then does not claim the
        // file, and remove refuses to act.
        return store_->journal(DisplayJournalEntry::Kind::overrideFile);
    } catch (const DatabaseError&) {
        return {};
    }
}

OverrideInstaller::Status OverrideInstaller::status(const DisplayInfo& display) const {
    Status status;
    if (!isAvailable()) return status;
    const std::string file = path(display);
    const auto bytes = readFile(file);
    status.installed = bytes.has_value();
    // Decided by the journal alone, so it can be true even if the file itself has since gone.
    for (const auto& entry : journal()) status.byVistrel = status.byVistrel || entry.detail == file;
    if (bytes) status.sizes = ScaledResolutions::sizes(*bytes);
    return status;
}

bool OverrideInstaller::install(const std::vector<Size>& sizes, const DisplayInfo& display) const {
    if (!isAvailable() || sizes.empty()) return false;
    const std::string file = path(display);
    // Read before anything is copied, as these bytes serve both as the base and as the backup in
    // the journal.
    const auto installed = readFile(file);
    const auto system = readFile(
        ScaledResolutions::path(display.identity.vendor, display.identity.product, backend_->overrides->systemRoot()));
    std::optional<std::span<const std::uint8_t>> base;
    // The installed file wins over the system's, so its other contents are available to the
    // builder. The span only views the bytes held above, which must stay alive until the new
    // contents are built.
    if (installed) base = std::span<const std::uint8_t>(*installed);
    else if (system) base = std::span<const std::uint8_t>(*system);

    const auto contents = ScaledResolutions::propertyList(base, display.identity.vendor, display.identity.product,
                                                          display.systemName, sizes);
    if (!contents) return false;
    // Lives to the end of the method, so the file is still there while the privileged programs
    // copy it.
    TemporaryFile script(*contents);
    if (!script.ok()) return false;

    if (!backend_->privileged->run(ScaledResolutions::installArguments(script.path(), file))) {
        log::notice("override file not installed");
        return false;
    }
    const auto entries = journal();
    const bool recorded =
        std::any_of(entries.begin(), entries.end(), [&](const DisplayJournalEntry& e) { return e.detail == file; });
    // Only the first install of a path is recorded. If F0 was there, installing F1 stores F0 as
    // backup; installing F2 later leaves the entry alone, so removal brings back F0 and not F1.
    if (!recorded && store_) {
        DisplayJournalEntry entry;
        entry.kind = DisplayJournalEntry::Kind::overrideFile;
        entry.display = display.key;
        entry.detail = file;
        // Stays empty if no file was there before, which tells remove to delete the file instead
        // of restoring one.
        entry.backup = installed;
        entry.date = now();
        try {
            store_->record(entry);
        } catch (const DatabaseError&) {
            // The file is in place; only the way back is missing.
        }
    }
    log::info("override file installed with %s", text::counted(sizes.size(), "size", "sizes"));
    return true;
}

bool OverrideInstaller::remove(const DisplayInfo& display) const {
    if (!isAvailable()) return false;
    const std::string file = path(display);
    const auto entries = journal();
    const auto entry =
        std::find_if(entries.begin(), entries.end(), [&](const DisplayJournalEntry& e) { return e.detail == file; });
    if (entry == entries.end()) return false;

    // Declared outside the branch so that the temporary file outlives it and still exists when the
    // programs run.
    std::optional<TemporaryFile> backup;
    std::vector<std::vector<std::string>> programs;
    if (entry->backup) {
        backup.emplace(*entry->backup);
        if (!backup->ok()) return false;
        programs = ScaledResolutions::installArguments(backup->path(), file);
    } else {
        programs = ScaledResolutions::removeArguments(file);
    }
    // On failure the entry is kept, so the removal can be tried again with the same backup.
    if (!backend_->privileged->run(programs)) return false;
    if (entry->id && store_) {
        try {
            store_->clearJournal(*entry->id);
        } catch (const DatabaseError&) {
            // The file is back as it was; a stale entry only makes the status say "by Vistrel".
        }
    }
    log::info("override file removed");
    return true;
}

} // namespace vistrel
