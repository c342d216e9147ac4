/*
 * Carries the set of switched-off displays from one process to the next through a small JSON file.
 * At startup the file is read and applied to the rig before the machine is created; afterwards a
 * wrapper around the backend's configuration rewrites it after each transaction that completes.
 * The wrapper can only be installed once the backend has a configuration, and it must be given the
 * same machine that configuration acts on, since the file is written from that machine's state.
 */
#include "os/simsession/sim_session.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/common/json.hpp"

namespace vistrel::os::sim {
namespace {

// Passes every call to the wrapped configuration and adds one step after a successful complete().
// The machine is held weakly: once it is gone, transactions still go through but no file is
// written.
class RecordingConfiguration final : public Configuration {
public:
    RecordingConfiguration(std::shared_ptr<Configuration> inner, std::weak_ptr<Machine> machine, std::string path)
        : inner_(std::move(inner)), machine_(std::move(machine)), path_(std::move(path)) {}

    std::unique_ptr<ConfigTransaction> begin() override {
        auto t = inner_->begin();
        if (!t) return nullptr;
        return std::make_unique<Transaction>(std::move(t), this);
    }

private:
    // Keeps a plain pointer to the configuration that began it, so that configuration must live
    // until the transaction has completed.
    struct Transaction final : ConfigTransaction {
        Transaction(std::unique_ptr<ConfigTransaction> t, RecordingConfiguration* owner)
            : inner(std::move(t)), owner(owner) {}
        bool setOrigin(DisplayId id, Point p) override { return inner->setOrigin(id, p); }
        bool setMirror(DisplayId id, std::optional<DisplayId> s) override { return inner->setMirror(id, s); }
        bool setMode(DisplayId id, std::int64_t m) override { return inner->setMode(id, m); }
        bool setEnabled(DisplayId id, bool on) override { return inner->setEnabled(id, on); }
        bool setRotation(DisplayId id, int d) override { return inner->setRotation(id, d); }
        bool setMain(DisplayId id) override { return inner->setMain(id); }
        bool complete(ConfigScope scope) override {
            const bool done = inner->complete(scope);
            // Written only after the inner transaction succeeds, because the file is built from
            // the machine's state as it then stands. A failed or cancelled transaction leaves the
            // file alone. The result of the write is not passed on: the caller learns only whether
            // the configuration succeeded.
            if (done) {
                if (auto m = owner->machine_.lock()) writeSession(owner->path_, *m);
            }
            return done;
        }
        void cancel() override { inner->cancel(); }
        std::unique_ptr<ConfigTransaction> inner;
        RecordingConfiguration* owner;
    };

    std::shared_ptr<Configuration> inner_;
    std::weak_ptr<Machine> machine_;
    std::string path_;
};

} // namespace

std::optional<std::string> sessionFileFromEnvironment() {
    const char* value = std::getenv("VISTREL_SIM_SESSION");
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::vector<DisplayId> readSession(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    auto value = json::parse(text.str());
    std::vector<DisplayId> ids;
    if (!value) return ids;
    const json::Json* off = json::member(*value, "switchedOff");
    if (!off || !off->is_array()) return ids;
    for (const auto& id : *off)
        if (auto n = json::readInteger<DisplayId>(id)) ids.push_back(*n);
    return ids;
}

bool writeSession(const std::string& path, const Machine& machine) {
    json::Json off = json::Json::array();
    for (const auto& d : machine.rig().displays) {
        const SimDisplay* s = machine.display(d.id);
        // The on or off state comes from the live display, while the rig's list supplies the ids
        // and their order. A disconnected display is left out even if it is disabled.
        if (s && s->connected && !s->rig.enabled) off.push_back(d.id);
    }
    auto text = json::dump(json::Json{{"switchedOff", off}});
    if (!text) return false;
    const std::string temporary = path + ".tmp";
    {
        // The stream lives in its own block so that it is flushed and closed before the rename
        // below; renaming earlier could publish a file whose text is still in the buffer.
        std::ofstream out(temporary, std::ios::trunc);
        if (!(out << *text << '\n')) return false;
    }
    // Renaming over the old file replaces it in one step on POSIX, so another process reading the
    // session finds either the old list or the new one, not half of one. The temporary name sits
    // beside the target to stay on the same file system.
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::shared_ptr<Machine> machineWithSession(const std::string& path) {
    const char* rigPath = std::getenv("VISTREL_RIG");
    Rig rig = rigPath && *rigPath ? loadRig(rigPath) : defaultRig();
    const auto off = readSession(path);
    // The main display is never switched off (plain values: the compiler cannot follow an
    // optional through the loop).
    const bool hasMain = rig.main.has_value();
    const DisplayId mainId = rig.main.value_or(0);
    for (auto& d : rig.displays) {
        if (std::find(off.begin(), off.end(), d.id) == off.end()) continue;
        if (hasMain && mainId == d.id) continue;
        // Counted afresh for each display, so that displays switched off earlier in this loop no
        // longer count. With no main display set and displays 1 and 2 both on and both listed, 1
        // is switched off, then 2 finds no other display on and stays on.
        const auto othersOn = std::count_if(rig.displays.begin(), rig.displays.end(), [&](const RigDisplay& o) {
            return o.id != d.id && o.enabled && o.connected;
        });
        if (othersOn == 0) continue;
        d.enabled = false;
    }
    return Machine::create(std::move(rig));
}

// Replaces the backend's configuration in place, so code that took the old pointer earlier
// bypasses the recording. A backend without a configuration is left unchanged.
void recordSession(Backend& backend, const std::shared_ptr<Machine>& machine, const std::string& path) {
    if (!backend.configuration) return;
    backend.configuration = std::make_shared<RecordingConfiguration>(backend.configuration, machine, path);
}

} // namespace vistrel::os::sim
