// The sim display list, modes and configuration transactions.

#include <algorithm>
#include <map>
#include <set>

#include "core/layout/layout_planner.hpp"
#include "os/display/configuration_failure.hpp"
#include "os/sim/backend_parts.hpp"

namespace vistrel::os::sim {

using Json = nlohmann::json;

// Answers from the machine's present state and keeps no copy, so a completed transaction shows at
// the next call. Facts and info need only a connected display, so one that is switched off still
// has them.
class SimDisplaysImpl final : public Displays {
public:
    explicit SimDisplaysImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    std::vector<DisplayId> online() override { return m_->onlineIds(); }

    std::vector<DisplayId> connected() override {
        std::vector<DisplayId> ids;
        for (const auto& d : m_->displays_)
            if (d.connected) ids.push_back(d.rig.id);
        return ids;
    }

    std::optional<DisplayFacts> facts(DisplayId id) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return std::nullopt;
        return m_->factsOf(*d);
    }

    std::optional<DisplayId> mainDisplay() override { return m_->mainId(); }

    Json info(DisplayId id) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return Json::object();
        // Derived members are laid over a copy of the rig's info: the connector and the EDID dates
        // replace what the rig wrote, while the product name is filled in only when missing.
        Json info = d->rig.info.is_object() ? d->rig.info : Json::object();
        info["IODisplayLocation"] = d->rig.connector;
        if (!info.contains("DisplayProductName") && !d->rig.name.empty())
            info["DisplayProductName"] = {{"en_US", d->rig.name}};
        const auto& e = d->rig.edid;
        // Bytes 16 and 17 lie in the 128-byte EDID base block, so a shorter EDID gives no dates.
        // The year is stored as an offset from 1990: a byte of 30 means 2020.
        if (e.size() >= 128) {
            info["DisplayWeekManufacture"] = e[16];
            info["DisplayYearManufacture"] = static_cast<int>(e[17]) + 1990;
        }
        return info;
    }

    Subscription observe(std::function<void(const DisplayNotice&)> listener) override {
        return subscribe(m_->displayListeners_, std::move(listener));
    }

private:
    std::shared_ptr<Machine> m_;
};

// The mode lists need only a connected display, the current mode an online one. No value from
// richModes means no rich list or no such display, which differs from a display whose list is
// empty.
class SimModesImpl final : public Modes {
public:
    explicit SimModesImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    bool hasRichModes() override { return m_->rig_.richModes; }

    std::optional<std::vector<DisplayModeInfo>> richModes(DisplayId id) override {
        if (!m_->rig_.richModes) return std::nullopt;
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return std::nullopt;
        return d->rig.modes;
    }

    std::vector<DisplayModeInfo> publicModes(DisplayId id) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return {};
        return d->rig.publicModes;
    }

    std::optional<std::int64_t> currentMode(DisplayId id) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !m_->isOnline(*d)) return std::nullopt;
        return d->rig.mode;
    }

private:
    std::shared_ptr<Machine> m_;
};

// Collects changes and applies them in one step. Each setter checks its request against the
// machine as it is now, not against changes collected before it, so a mode for a display that the
// same transaction switches on is refused. A refused request is not stored, and the machine stays
// unchanged until complete has a plan for the whole set.
class SimTransaction final : public ConfigTransaction, public ExplainedTransaction {
public:
    explicit SimTransaction(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    bool setOrigin(DisplayId id, Point origin) override {
        if (!online(id) || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return false;
        Op op(Op::origin, id);
        op.point = origin;
        ops_.push_back(op);
        return true;
    }
    bool setMirror(DisplayId id, std::optional<DisplayId> source) override {
        if (!online(id)) return false;
        // No source means the display stops mirroring. A display cannot mirror itself, and the
        // source must already be online.
        if (source && (*source == id || !online(*source))) return false;
        Op op(Op::mirror, id);
        op.source = source;
        ops_.push_back(op);
        return true;
    }
    bool setMode(DisplayId id, std::int64_t number) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !m_->isOnline(*d) || !m_->modeOf(*d, number)) return false;
        Op op(Op::mode, id);
        op.number = number;
        ops_.push_back(op);
        return true;
    }
    bool setEnabled(DisplayId id, bool enabled) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return false;
        Op op(Op::enabled, id);
        op.flag = enabled;
        ops_.push_back(op);
        return true;
    }
    bool setRotation(DisplayId id, int degrees) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !m_->isOnline(*d) || !d->rig.canRotate) return false;
        // Other spellings of a quarter turn, such as 360 or -90, are refused rather than
        // normalised.
        if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return false;
        Op op(Op::rotation, id);
        op.number = degrees;
        ops_.push_back(op);
        return true;
    }
    bool setMain(DisplayId id) override {
        // One switched on in the same transaction may be named; the plan refuses a main
        // display that stays off.
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return false;
        ops_.push_back(Op(Op::main, id));
        return true;
    }

    // Works once: it plans all changes together, writes the plan into the machine, then records
    // and announces it. done_ is set before planning, so a refused transaction cannot be tried
    // again; it leaves the machine as it was.
    bool complete(ConfigScope scope) override {
        if (done_) return false;
        done_ = true;
        auto& M = *m_;
        const auto planned = LayoutPlanner::plan(plannerLayout(), plannerChanges());
        if (!planned.plan) {
            failure_ = planned.refusal;
            return false;
        }
        const LayoutPlanner::Plan& plan = *planned.plan;

        // Taken before the plan is written, because the last pass needs the old corners to tell
        // which displays moved.
        std::map<DisplayId, Point> before;
        for (const auto& d : M.displays_)
            if (M.isOnline(d)) before[d.rig.id] = M.boundsOf(d).origin();
        const auto mainBefore = M.main_;
        // A mode of 0 or an unplaced origin leaves the rig's value alone, while rotation and
        // mirror source are always overwritten.
        for (const auto& p : plan.displays) {
            SimDisplay* d = M.find(p.id);
            d->rig.enabled = p.on;
            if (p.mode) d->rig.mode = p.mode;
            if (p.placed) d->rig.origin = p.origin;
            d->rig.rotation = p.rotation;
            d->rig.mirrorOf = p.mirrorOf;
        }
        M.main_ = plan.main;

        std::set<DisplayId> movedByRequest;
        bool mainAsked = false;
        // Runs after the whole plan is written, so the notices describe finished state. Each
        // request is recorded and queues two notices, beginConfiguration and then its own flag, in
        // the order the setters were called.
        for (const auto& op : ops_) {
            std::uint32_t flag = 0;
            Json value;
            std::string name;
            switch (op.kind) {
            case Op::origin:
                name = "origin";
                flag = change::moved;
                value = {op.point.x, op.point.y};
                movedByRequest.insert(op.id);
                break;
            case Op::mirror:
                name = "mirror";
                flag = op.source ? change::mirror : change::unmirror;
                // The end of mirroring is recorded as null.
                value = op.source ? Json(*op.source) : Json();
                break;
            case Op::mode: name = "mode"; flag = change::setMode; value = op.number; break;
            case Op::enabled:
                name = "enabled";
                flag = op.flag ? change::enabled : change::disabled;
                value = op.flag;
                break;
            case Op::rotation: name = "rotation"; flag = change::rotated; value = op.number; break;
            case Op::main:
                name = "main";
                flag = change::setMain;
                value = true;
                mainAsked = true;
                break;
            }
            M.record(name, op.id, value, scope);
            M.queue(DisplayNotice{op.id, change::beginConfiguration});
            M.queue(DisplayNotice{op.id, flag});
        }
        // What the plan moved besides: displays shifted so the main display's corner stays
        // at (0, 0), mirrors that followed their source, a main display handed over.
        for (const auto& p : plan.displays) {
            const SimDisplay* d = M.display(p.id);
            if (!M.isOnline(*d) || movedByRequest.count(p.id)) continue;
            auto was = before.find(p.id);
            // A display that has just come online has no old corner and gets no moved notice. If B
            // at (1920, 0) becomes main and the plan puts it at (0, 0) and A at (-1920, 0), both
            // get one.
            if (was != before.end() && was->second != M.boundsOf(*d).origin()) M.queue(DisplayNotice{p.id, change::moved});
        }
        // Announces a new main display that nobody asked for by setMain, for example after the old
        // one was switched off.
        if (!mainAsked && mainBefore != M.main_) M.queue(DisplayNotice{plan.main, change::setMain});
        return true;
    }

    // Nothing needs undoing, because the setters touch only ops_; done_ makes a later complete
    // return false. A transaction already completed is not rolled back.
    void cancel() override {
        ops_.clear();
        done_ = true;
    }
    std::string failure() const override { return failure_; }

private:
    // The fields in use depend on the kind: point for origin, source for mirror, flag for enabled,
    // and number for both the mode number and the degrees of a rotation. main needs the id alone.
    struct Op {
        enum Kind { origin, mirror, mode, enabled, rotation, main } kind;
        Op(Kind k, DisplayId i) : kind(k), id(i) {}
        DisplayId id = 0;
        Point point;
        std::optional<DisplayId> source;
        std::int64_t number = 0;
        bool flag = false;
    };

    bool online(DisplayId id) const {
        const SimDisplay* d = m_->display(id);
        return d && m_->isOnline(*d);
    }

    // The machine's connected displays as the planner sees them. A display that is off
    // keeps its origin and mode in the rig: it comes back there.
    LayoutPlanner::Layout plannerLayout() const {
        LayoutPlanner::Layout layout;
        layout.main = m_->main_;
        for (const auto& d : m_->displays_) {
            if (!d.connected) continue;
            LayoutPlanner::Display p;
            p.id = d.rig.id;
            p.on = m_->isOnline(d);
            p.mode = d.rig.mode;
            p.origin = d.rig.origin;
            p.rotation = d.rig.rotation;
            p.mirrorOf = d.rig.mirrorOf;
            // The rich list goes first, so for a number found in both lists its entry is the one
            // kept. The first native mode in that order becomes the preferred one.
            std::set<std::int64_t> seen;
            for (const auto* list : {&d.rig.modes, &d.rig.publicModes}) {
                for (const auto& m : *list) {
                    if (!seen.insert(m.number).second) continue;
                    p.modes.push_back(m);
                    if (m.isNative && !p.preferredMode) p.preferredMode = m.number;
                }
            }
            layout.displays.push_back(std::move(p));
        }
        return layout;
    }

    // Keeps the order of the setter calls. The cast to int loses nothing, since setRotation stores
    // only 0, 90, 180 or 270.
    std::vector<LayoutPlanner::Change> plannerChanges() const {
        using LayoutPlanner::Change;
        std::vector<Change> changes;
        for (const auto& op : ops_) {
            switch (op.kind) {
            case Op::origin: changes.push_back(Change::moveTo(op.id, op.point)); break;
            case Op::mirror: changes.push_back(Change::mirror(op.id, op.source)); break;
            case Op::mode: changes.push_back(Change::setMode(op.id, op.number)); break;
            case Op::enabled: changes.push_back(Change::enable(op.id, op.flag)); break;
            case Op::rotation: changes.push_back(Change::rotate(op.id, static_cast<int>(op.number))); break;
            case Op::main: changes.push_back(Change::makeMain(op.id)); break;
            }
        }
        return changes;
    }

    std::shared_ptr<Machine> m_;
    std::vector<Op> ops_;
    bool done_ = false;
    std::string failure_;
};

// Transactions are separate objects on one machine. The layout is read in complete, so the second
// of two open transactions plans on top of the first one's result.
class SimConfigurationImpl final : public Configuration {
public:
    explicit SimConfigurationImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::unique_ptr<ConfigTransaction> begin() override { return std::make_unique<SimTransaction>(m_); }

private:
    std::shared_ptr<Machine> m_;
};

// The three parts share one machine, which is how a change made through configuration is seen
// through displays and modes.
void addDisplayConfiguration(Backend& backend, const std::shared_ptr<Machine>& machine) {
    backend.displays = std::make_shared<SimDisplaysImpl>(machine);
    backend.modes = std::make_shared<SimModesImpl>(machine);
    backend.configuration = std::make_shared<SimConfigurationImpl>(machine);
}

} // namespace vistrel::os::sim
