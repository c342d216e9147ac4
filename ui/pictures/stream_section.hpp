#pragma once
// The editor of one stored picture on the "Picture in Picture" page.
//
// An editor keeps no copy of its picture: every control takes the stored picture, changes one
// field and hands the whole of it to StreamController::update at once (a slider on every
// movement); the name only on Return. The controller refuses an invalid picture silently and
// the controls then show the stored values again.

#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QGroupBox>
#include <QString>

#include "core/pictures/stream_config.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace vistrel {

namespace os {
class RunningApplications;
}
class DisplayManager;
class Permissions;
class StreamController;

// What the picture editors and the page need beside the controller and the registry.
struct StreamsEnvironment {
    Permissions* permissions = nullptr;                       // none: recording counts as allowed
    std::shared_ptr<os::RunningApplications> applications;    // none: no application is offered
    bool hdrCapture = false;                                  // the "Keep HDR highlights" row shows
    // Asks for a lookup-table file; nothing when cancelled. Empty: the standard file dialog.
    std::function<std::optional<QString>(QWidget* parent)> chooseLookupTable;
};

// The editor of one stored picture.
class StreamSection : public QGroupBox {
    Q_OBJECT
public:
    // The crop rows: what is cut from each edge.
    struct CropRow {
        const char* title;
        double UnitRect::*edge;
        bool inverted; // shows and takes the distance from the far edge
    };
    static const std::array<CropRow, 4> kCropRows;
    // The filter slider rows.
    struct FilterRow {
        const char* title;
        double StreamFilters::*field;
        double minimum, maximum;
        int steps; // slider positions over the range
    };
    static const std::array<FilterRow, 4> kFilterRows;
    // Slider positions per unit of value.
    static constexpr int kCropSteps = 1000;

    StreamSection(Uuid id, StreamController& controller, DisplayManager& manager, const StreamsEnvironment& environment,
                  QWidget* parent = nullptr);

    void refresh();

    // The value texts as the rows show them.
    static QString cropText(double cut);
    static QString filterText(std::size_t row, double value);
    // The text of the "Shows" row.
    QString sourceName(const StreamConfig& config) const;

    // Starts the area picker on the source display (a connected display source only).
    void chooseArea();
    // Asks for a lookup-table file and stores its path.
    void chooseLookupTable();

    QCheckBox* showingSwitch() const { return showing_; }
    QWidget* failureRow() const { return failureRow_; }
    // Why the last target asked for was refused (the display itself, unchanged).
    QWidget* targetNote() const { return targetNote_; }
    QLabel* failureText() const { return failureText_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* showsText() const { return shows_; }
    QComboBox* targetPicker() const { return target_; }
    QComboBox* scalingPicker() const { return scaling_; }
    QComboBox* rotationPicker() const { return rotation_; }
    QCheckBox* mirrorSwitch() const { return flipH_; }
    QCheckBox* flipSwitch() const { return flipV_; }
    QWidget* areaRow() const { return areaRow_; }
    QPushButton* chooseAreaButton() const { return chooseArea_; }
    QPushButton* showAllButton() const { return showAll_; }
    QSlider* cropSlider(std::size_t i) const { return cropSliders_[i]; }
    QLabel* cropValue(std::size_t i) const { return cropValues_[i]; }
    QComboBox* frameRatePicker() const { return fps_; }
    QCheckBox* pointerSwitch() const { return cursor_; }
    QCheckBox* hidePointerSwitch() const { return hidePointer_; }
    QCheckBox* hdrSwitch() const { return hdr_; }
    QCheckBox* clickThroughSwitch() const { return clickThrough_; }
    QCheckBox* monochromeSwitch() const { return monochrome_; }
    QCheckBox* invertSwitch() const { return invert_; }
    QSlider* filterSlider(std::size_t i) const { return filterSliders_[i]; }
    QLabel* filterValue(std::size_t i) const { return filterValues_[i]; }
    QLabel* lookupTableName() const { return lutName_; }
    QPushButton* clearLookupTableButton() const { return lutClear_; }
    QPushButton* chooseLookupTableButton() const { return lutChoose_; }
    // Why the chosen table is not used; shown only when it could not be read.
    QWidget* lookupTableProblemRow() const { return lutProblemRow_; }
    QLabel* lookupTableProblem() const { return lutProblem_; }
    QPushButton* deleteButton() const { return delete_; }
    // Whether a row (by its field widget) is part of the editor now.
    bool rowShown(QWidget* field) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The constructor's steps: the form's rows, top to bottom.
    void addShowingRows();
    void addPlacementRows();
    void addCropRows();
    void addCaptureRows();
    void addFilterRows();
    void addLookupTableRows();
    void addDeleteRow();
    // A title label for `field`, kept for retranslate().
    QLabel* titled(QWidget* field);
    void addTitled(QWidget* field);
    // A titled row of a slider and its value, shown or hidden as a whole.
    QSlider* addSliderRow(const char* name, int maximum, QWidget*& row, QLabel*& value);
    QCheckBox* addSwitch(const char* name, bool StreamConfig::*field);
    QCheckBox* addFilterSwitch(const char* name, bool StreamFilters::*field);

    void retranslate();
    std::optional<StreamConfig> stored() const;
    void edit(const std::function<void(StreamConfig&)>& change);
    void fillTargets();
    QString displayName(const std::string& key) const;
    void setRowShown(QWidget* field, bool shown);

    Uuid id_;
    StreamController& controller_;
    DisplayManager& manager_;
    StreamsEnvironment environment_;
    std::optional<std::string> shownName_;
    std::optional<StreamConfig::Source> shownSource_;

    QFormLayout* form_ = nullptr;
    std::map<QWidget*, QLabel*> titles_;
    QCheckBox* showing_ = nullptr;
    QWidget* failureRow_ = nullptr;
    QLabel* failureText_ = nullptr;
    QWidget* targetNote_ = nullptr;
    QLabel* targetNoteText_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* shows_ = nullptr;
    QComboBox* target_ = nullptr;
    QComboBox* scaling_ = nullptr;
    QComboBox* rotation_ = nullptr;
    QCheckBox* flipH_ = nullptr;
    QCheckBox* flipV_ = nullptr;
    QWidget* areaRow_ = nullptr;
    QPushButton* chooseArea_ = nullptr;
    QPushButton* showAll_ = nullptr;
    std::array<QSlider*, 4> cropSliders_{};
    std::array<QLabel*, 4> cropValues_{};
    std::array<QWidget*, 4> cropRows_{};
    QComboBox* fps_ = nullptr;
    QCheckBox* cursor_ = nullptr;
    QCheckBox* hidePointer_ = nullptr;
    QCheckBox* hdr_ = nullptr;
    QCheckBox* clickThrough_ = nullptr;
    QCheckBox* monochrome_ = nullptr;
    QCheckBox* invert_ = nullptr;
    std::array<QSlider*, 4> filterSliders_{};
    std::array<QLabel*, 4> filterValues_{};
    std::array<QWidget*, 4> filterRowWidgets_{};
    QWidget* lutRow_ = nullptr;
    QLabel* lutName_ = nullptr;
    QPushButton* lutClear_ = nullptr;
    QPushButton* lutChoose_ = nullptr;
    QWidget* lutProblemRow_ = nullptr;
    QLabel* lutProblem_ = nullptr;
    QPushButton* delete_ = nullptr;
};

} // namespace vistrel
