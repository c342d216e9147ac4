#pragma once
// The "Display Groups" section of the Automation page: one block per stored group (name,
// member toggles for the connected displays, one brightness slider for the connected
// members, the "Active when" rule, its two switches and whether the rule is met now), then
// "Add a Group". It keeps no data of its own: every edit is written into the settings'
// group list at once, and the blocks redraw from the settings, the registry and the
// brightness controller.
//
// Blocks are rebuilt only when groups come or go or the displays change; otherwise they are
// updated in place, so typing a name keeps the keyboard focus in its field.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QWidget>

#include "core/displays/display_info.hpp"
#include "core/records/display_group.hpp"
#include "ui/automation/stored_records.hpp"
#include "ui/common/editor_list.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace vistrel {

class BrightnessController;
class DisplayManager;
class SettingsViewModel;

// One slider for the connected members of a group: it shows the mean of their brightness
// (each counted at most 1) and sets every member to the value it is moved to. Hidden while
// no member is connected.
class GroupBrightnessSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000;

    GroupBrightnessSlider(DisplayGroup group, DisplayManager& manager, BrightnessController& brightness,
                          QWidget* parent = nullptr);

    void setGroup(const DisplayGroup& group);
    // The connected members, in the registry's order.
    std::vector<DisplayInfo> members() const;
    // The mean brightness of the connected members, each capped at 1; 0 without members.
    double shownValue() const;
    QSlider* slider() const { return slider_; }
    void refresh();

private:
    DisplayGroup group_;
    DisplayManager& manager_;
    BrightnessController& brightness_;
    QSlider* slider_ = nullptr;
};

// The editor of one group.
class DisplayGroupBlock : public QWidget {
    Q_OBJECT
public:
    using Edit = std::function<void(const Uuid&, const std::function<void(DisplayGroup&)>&)>;

    DisplayGroupBlock(const DisplayGroup& group, DisplayManager& manager, BrightnessController* brightness, Edit edit,
                      std::function<void(const Uuid&)> remove, QWidget* parent = nullptr);

    const Uuid& groupId() const { return id_; }
    void refresh(const DisplayGroup& group);

    QLineEdit* nameField() const { return name_; }
    QToolButton* removeButton() const { return remove_; }
    // The member toggle of a connected display; none for a display not connected.
    QPushButton* memberToggle(const std::string& key) const;
    GroupBrightnessSlider* brightnessSlider() const { return slider_; }
    QComboBox* activationPicker() const { return activation_; }
    QCheckBox* onlyMembersSwitch() const { return onlyMembers_; }
    QCheckBox* matchTextSizeSwitch() const { return matchTextSize_; }
    QLabel* textSizeNote() const { return textSizeNote_; }
    QLabel* status() const { return status_; }

    // The member list after the toggle of `key` is switched: the key leaves the list, and
    // comes back at its end when switched on.
    static std::vector<std::string> toggledMembers(std::vector<std::string> members, const std::string& key, bool on);

private:
    Uuid id_;
    DisplayManager& manager_;
    Edit edit_;
    QLineEdit* name_ = nullptr;
    QToolButton* remove_ = nullptr;
    std::map<std::string, QPushButton*> members_;
    GroupBrightnessSlider* slider_ = nullptr;
    QComboBox* activation_ = nullptr;
    QCheckBox* onlyMembers_ = nullptr;
    QCheckBox* matchTextSize_ = nullptr;
    QLabel* textSizeNote_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* status_ = nullptr;
};

class DisplayGroupsSection : public StoredRecordsSection {
    Q_OBJECT
public:
    // `brightness` none: the blocks have no slider.
    DisplayGroupsSection(SettingsViewModel& settings, DisplayManager& manager, BrightnessController* brightness,
                         QWidget* parent = nullptr);

    // What "Add a Group" does: a group named "Group <count + 1>", no members, at the end.
    void addGroup();
    void removeGroup(const Uuid& id);

    const std::vector<DisplayGroupBlock*>& blocks() const { return blocks_.editors(); }
    void refresh();

private:
    void build() override;
    void editGroup(const Uuid& id, const std::function<void(DisplayGroup&)>& change);
    // What decides whether the blocks are rebuilt: the group ids in order and the displays
    // with their shown names.
    std::vector<std::string> structure() const;

    BrightnessController* brightness_;
    RebuiltEditors<DisplayGroup, DisplayGroupBlock> blocks_;
};

} // namespace vistrel
