/*
 * Creates labels, bitmap buttons and 32 x 32 pictures at fixed pixel positions as children of a
 * given widget, each with the given object name. The two label makers share one helper that sets
 * plain text format, font and color. SetRightAlignedLabelText keeps a label's right edge in place
 * when new text changes its width.
 */
#include "forms/FormControls.h"

#include "platform/ui/LabelText.h"

#include <QLabel>
#include <QPushButton>

namespace {

constexpr int PictureSize = 32;

QLabel* NewLabel(QWidget* parent, const char* name, const QFont& font, const QColor& color) {
    // The parent takes ownership, so the label is deleted along with it.
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // The texts are the program's own, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    SetFontColor(label, color);
    return label;
}

} // namespace

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QFont& font,
                  const QColor& color) {
    QLabel* label = NewLabel(parent, name, font, color);
    // Only the position is set here; the size comes later, when the text is set.
    label->move(left, top);
    return label;
}

QLabel* MakeWrappingLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                          const QFont& font, const QColor& color) {
    QLabel* label = NewLabel(parent, name, font, color);
    label->setGeometry(left, top, width, height);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* MakeBitButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                           const QFont& font, const QIcon& glyph, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, width, height);
    button->setFont(font);
    button->setIcon(glyph);
    return button;
}

QLabel* MakeImage(QWidget* parent, const char* name, int left, int top, const QIcon& picture) {
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setGeometry(left, top, PictureSize, PictureSize);
    // The icon is rendered at 32 x 32 so that the picture fills the label.
    image->setPixmap(picture.pixmap(PictureSize, PictureSize));
    return image;
}

void SetRightAlignedLabelText(QLabel* label, const QString& text) {
    // The right edge is read before the new text changes the width. Example: x 100 and width 50
    // give an edge at 150, and a new width of 80 moves the label to x 70.
    const int right = label->x() + label->width();
    SetLabelText(label, text);
    label->move(right - label->width(), label->y());
}
