#pragma once

// The controls of the dialogs, made at the design's pixel places: labels,
// bitmap buttons (a glyph beside the caption), the 32 x 32 picture, and the
// text change of a right-aligned auto-size label.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// An auto-size label: it takes the size of its text (set later with
// SetLabelText).
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QFont& font,
                  const QColor& color);

// A label of fixed size that wraps its text into lines.
QLabel* MakeWrappingLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                          const QFont& font, const QColor& color);

QPushButton* MakeBitButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                           const QFont& font, const QIcon& glyph, const QString& caption);

// A 32 x 32 picture.
QLabel* MakeImage(QWidget* parent, const char* name, int left, int top, const QIcon& picture);

// The text of an auto-size label that is right-aligned: the label grows or
// shrinks to its left, its right edge stays.
void SetRightAlignedLabelText(QLabel* label, const QString& text);
