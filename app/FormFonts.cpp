#include "app/FormFonts.h"

#include <QString>

QFont FormFont(const char* family, int pixelHeight, bool bold) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    // Tells the substitution which kind of family to fall back to.
    const QString name = font.family();
    font.setStyleHint(name.startsWith("Courier") ? QFont::TypeWriter : QFont::SansSerif);
    return font;
}
