/*
 * Builds a warning row from a symbol and a wrapping label, and for forms puts that row in a widget
 * that turns its layout's height for the present width into a plain size hint.
 */
#include "ui/pictures/picture_rows.hpp"

#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {
namespace {

class FormNote : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override { return {layout()->sizeHint().width(), heightNow()}; }
    QSize minimumSizeHint() const override { return {layout()->minimumSize().width(), heightNow()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A new width can wrap the text onto more or fewer lines. The form is asked again only
        // when the height it gave differs from the one now needed, so a resize that brings the
        // right height ends the exchange.
        if (event->size().width() != event->oldSize().width() && event->size().height() != heightNow()) updateGeometry();
    }

private:
    // Until a layout has given it a width, the height it would like.
    int heightNow() const {
        return testAttribute(Qt::WA_Resized) ? layout()->totalHeightForWidth(width()) : layout()->sizeHint().height();
    }
};

} // namespace

QWidget* warningRow(QWidget* parent, QLabel*& text) {
    text = new QLabel(parent);
    text->setWordWrap(true);
    setTone(text, Tone::warning);
    return symbolRow(parent, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, parent), text, Qt::AlignVCenter,
                     Qt::AlignVCenter);
}

QWidget* formWarningRow(QWidget* parent, QLabel*& text) {
    auto* note = new FormNote(parent);
    auto* column = new QVBoxLayout(note);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(warningRow(note, text));
    return note;
}

} // namespace vistrel
