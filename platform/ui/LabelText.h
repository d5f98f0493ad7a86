#pragma once

// The form library's labels size themselves to their text; QLabel does not,
// so every caption change of a label goes through SetLabelText.

#include <QLabel>
#include <QPalette>

inline void SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

inline void SetLabelFont(QLabel* label, const QFont& font) {
    label->setFont(font);
    label->adjustSize();
}

inline void SetFontColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

inline QColor FontColor(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}
