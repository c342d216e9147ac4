#pragma once
// The "Virtual Screens" page: the introduction, the "New Virtual Screen" menu (the size
// templates, and a screen shaped like each connected display), the headless switch, and one
// editor per stored screen. Where the system cannot make virtual displays the section says so
// and the stored screens are still listed.
//
// No Save button: every edit hands a whole new record to VirtualScreenController::update,
// which refuses invalid ones silently; the fields then show the stored values again. Text
// fields hand their text over on Return only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QGroupBox>
#include <QWidget>

#include "core/displays/display_info.hpp"
#include "core/model/display_modes.hpp"
#include "core/pictures/virtual_screen.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vistrel {

class DisplayManager;
class ModeController;
class SettingsViewModel;
class VirtualScreenController;

// The editor of one stored screen.
class VirtualScreenSection : public QGroupBox {
    Q_OBJECT
public:
    static constexpr std::array<std::int64_t, 4> kOfferedRates{60, 120, 144, 240};

    VirtualScreenSection(Uuid id, VirtualScreenController& controller, QWidget* parent = nullptr);

    // Shows the stored screen; the text fields are filled again when it changed.
    void refresh();

    // Hands the typed width and height over (only when both read as decimal integers).
    void applySize();
    // Hands the typed name over, exactly as typed.
    void submitName();
    // A whole decimal integer with an optional sign and nothing else; nothing otherwise.
    static std::optional<std::int64_t> decimalInteger(const QString& text);
    // The rate list after the button of `rate` is switched.
    static std::vector<std::int64_t> toggledRates(std::vector<std::int64_t> rates, std::int64_t rate, bool on);

    QCheckBox* connectedSwitch() const { return connected_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* widthField() const { return width_; }
    QLineEdit* heightField() const { return height_; }
    QPushButton* rateButton(std::size_t i) const { return rates_[i]; }
    QCheckBox* hdrSwitch() const { return hdr_; }
    QWidget* hdrNote() const { return hdrNote_; }
    QLabel* connectedNote() const { return connectedNote_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    std::optional<VirtualScreen> stored() const;
    void fillFields(const VirtualScreen& screen);
    void edit(const std::function<void(VirtualScreen&)>& change);

    Uuid id_;
    VirtualScreenController& controller_;
    std::optional<VirtualScreen> shown_;

    QCheckBox* connected_ = nullptr;
    QLabel* nameTitle_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* sizeTitle_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QCheckBox* hiDPI_ = nullptr;
    QLabel* ratesTitle_ = nullptr;
    std::array<QPushButton*, 4> rates_{};
    QCheckBox* hdr_ = nullptr;
    QWidget* hdrNote_ = nullptr;
    QLabel* hdrNoteText_ = nullptr;
    QLabel* connectedNote_ = nullptr;
    QPushButton* delete_ = nullptr;
};

class VirtualScreensSections : public QWidget {
    Q_OBJECT
public:
    // `modes` lists the real displays' modes, whose shapes the menu offers.
    VirtualScreensSections(SettingsViewModel& settings, VirtualScreenController& controller, DisplayManager& manager,
                           ModeController& modes, QWidget* parent = nullptr);

    // A screen from a size template, named "Virtual Screen <count + 1>".
    void addFromTemplate(const VirtualScreen::Template& size);
    // A screen shaped like the display's native mode, named "Like <display>"; nothing when the
    // display has no native mode.
    void addMatching(const DisplayInfo& display);

    // Rebuilds the menu and the editors from the controller.
    void refresh();

    QToolButton* newScreenButton() const { return newScreen_; }
    QMenu* newScreenMenu() const { return menu_; }
    QCheckBox* headlessSwitch() const { return headless_; }
    QWidget* notOfferedRow() const { return notOffered_; }
    QGroupBox* section() const { return section_; }
    std::vector<VirtualScreenSection*> editors() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void fillMenu();
    QString displayName(const DisplayInfo& display) const;
    void addNew(VirtualScreen screen);

    SettingsViewModel& settings_;
    VirtualScreenController& controller_;
    DisplayManager& manager_;
    ModeController& modes_;

    QGroupBox* section_ = nullptr;
    QWidget* notOffered_ = nullptr;
    QLabel* notOfferedText_ = nullptr;
    QWidget* offered_ = nullptr;
    QLabel* caption_ = nullptr;
    QToolButton* newScreen_ = nullptr;
    QMenu* menu_ = nullptr;
    QCheckBox* headless_ = nullptr;
    QLabel* headlessCaption_ = nullptr;
    QVBoxLayout* editorsLayout_ = nullptr;
    std::map<Uuid, VirtualScreenSection*> editors_;
};

} // namespace vistrel
