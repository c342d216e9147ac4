// The sim sides of SystemInfo, Privileged and OverrideFolders: what the rig says, and
// administrator programs carried out under the machine's own file root.

#include <sys/stat.h>

#include <filesystem>

#include "os/sim/machine.hpp"

namespace vistrel::os::sim {

using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

class SimSystemInfo final : public SystemInfo {
public:
    explicit SimSystemInfo(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::string kernelRelease() override { return m_->rig().kernelRelease; }
    std::string processor() override { return m_->rig().processor; }
    // The first display with this connector settles the answer: its connection data when that is a
    // JSON object, otherwise null. An unknown connector also gives null, so callers cannot tell
    // the two cases apart.
    Json connection(const std::string& connector) override {
        for (const auto& d : m_->rig().displays) {
            if (d.connector == connector) return d.connection.is_object() ? d.connection : Json();
        }
        return nullptr;
    }

private:
    std::shared_ptr<Machine> m_;
};

// Both folders are placed beneath the machine's file root, which keeps them within the tree that
// SimPrivileged accepts as a target.
class SimOverrideFolders final : public OverrideFolders {
public:
    explicit SimOverrideFolders(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::string root() override { return m_->fileRoot() + "/Library/Displays/Contents/Resources/Overrides"; }
    std::string systemRoot() override {
        return m_->fileRoot() + "/System/Library/Displays/Contents/Resources/Overrides";
    }

private:
    std::shared_ptr<Machine> m_;
};

// Carries out the few programs the override installer runs, and nothing else, writing only
// under the machine's file root; every request is recorded as one change.
class SimPrivileged final : public Privileged {
public:
    explicit SimPrivileged(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    bool run(const std::vector<std::vector<std::string>>& programs) override {
        const bool approved = m_->privilegedApproves();
        // Recorded before any check, so refused and empty requests show up too, along with whether
        // approval was given.
        m_->recordChange("privileged", 0, Json{{"programs", programs}, {"approved", approved}});
        if (!approved || programs.empty()) return false;
        const std::string root = m_->fileRoot();
        // An empty root has no path components to compare, so inside() would accept every absolute
        // path; the request ends here instead.
        if (root.empty()) return false;
        for (const auto& program : programs) {
            // Stops at the first program that fails. What earlier programs did is not undone, so
            // false can mean that part of the list was carried out.
            if (!runOne(program, fs::path(root).lexically_normal())) return false;
        }
        return true;
    }

private:
    // Compares whole path components after resolving dots by text alone. With the root /tmp/sim,
    // /tmp/sim/a is inside, while /tmp/simple/a and /tmp/sim/../b are not. A relative path is
    // never inside.
    static bool inside(const std::string& path, const fs::path& root) {
        const fs::path p = fs::path(path).lexically_normal();
        if (!p.is_absolute()) return false;
        auto r = root.begin();
        auto q = p.begin();
        for (; r != root.end(); ++r, ++q) {
            if (r->empty()) continue; // a trailing separator of the root
            if (q == p.end() || *q != *r) return false;
        }
        for (; q != p.end(); ++q)
            if (*q == "..") return false;
        return true;
    }

    static bool runOne(const std::vector<std::string>& p, const fs::path& root) {
        std::error_code error;
        if (p.size() == 3 && p[0] == "/bin/mkdir" && p[1] == "-p" && inside(p[2], root)) {
            fs::create_directories(p[2], error);
            // create_directories() returns false for a directory that already exists, so success
            // is judged by the error code and by the directory being there, as with mkdir -p.
            return !error && fs::is_directory(p[2]);
        }
        if (p.size() == 3 && p[0] == "/bin/cp" && inside(p[2], root)) {
            // Without overwrite_existing, copying over a file from an earlier installation would
            // be an error.
            fs::copy_file(p[1], p[2], fs::copy_options::overwrite_existing, error);
            return !error;
        }
        if (p.size() == 3 && p[0] == "/bin/chmod" && inside(p[2], root)) {
            std::size_t used = 0;
            unsigned long mode = 0;
            try {
                // The mode is read as octal, so "644" becomes 420 in decimal. Symbolic modes such
                // as "u+x" make stoul throw, and the later comparison of used with the length
                // rejects trailing text, as in "644x".
                mode = std::stoul(p[1], &used, 8);
            } catch (const std::exception&) {
                return false;
            }
            if (used != p[1].size() || mode > 07777) return false;
            return ::chmod(p[2].c_str(), static_cast<mode_t>(mode)) == 0;
        }
        if (p.size() == 3 && p[0] == "/bin/rm" && p[1] == "-f" && inside(p[2], root)) {
            // remove() sets no error when the file does not exist, so deleting a missing file
            // succeeds, as rm -f does.
            fs::remove(p[2], error);
            return !error;
        }
        // Any other program, option or argument count ends up here and fails without being run.
        return false;
    }

    std::shared_ptr<Machine> m_;
};

} // namespace

void addSystemTools(Backend& backend, const std::shared_ptr<Machine>& machine) {
    backend.systemInfo = std::make_shared<SimSystemInfo>(machine);
    backend.privileged = std::make_shared<SimPrivileged>(machine);
    // The overrides are set only when the rig has override files; otherwise the backend's field is
    // left as it was.
    if (machine->rig().overrideFiles) backend.overrides = std::make_shared<SimOverrideFolders>(machine);
}

} // namespace vistrel::os::sim
