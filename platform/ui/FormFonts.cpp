#include "platform/ui/FormFonts.h"

#include <QString>

namespace {

// Design families that Debian has no metric twin of are asked for by one
// named Debian sans face (fonts-dejavu-core), so that a form looks the same
// whatever else a machine has installed rather than whatever fontconfig
// ranks first for an unknown name. "Arial" and "Courier New" keep
// their names: fontconfig's metric aliases resolve them to the Liberation
// faces of the same widths (fonts-liberation2).
struct FamilySubstitute {
    const char* Design;
    const char* Debian;
};

constexpr FamilySubstitute FamilySubstitutes[] = {
    {"MS Sans Serif", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
};

QString DebianFamily(const char* family) {
    for (const FamilySubstitute& row : FamilySubstitutes) {
        if (qstrcmp(row.Design, family) == 0) {
            return QString::fromLatin1(row.Debian);
        }
    }
    return QString::fromLatin1(family);
}

} // namespace

QFont FormFont(const char* family, int pixelHeight, bool bold) {
    QFont font(DebianFamily(family));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    // Tells the substitution which kind of family to fall back to.
    const QString name = font.family();
    font.setStyleHint(name.startsWith("Courier") ? QFont::TypeWriter : QFont::SansSerif);
    return font;
}

QString FamilyForScript(const QString& text) {
    bool han = false;
    for (const uint codePoint : text.toUcs4()) {
        const QChar::Script script = QChar::script(static_cast<char32_t>(codePoint));
        if (script == QChar::Script_Hiragana || script == QChar::Script_Katakana) {
            return QString::fromLatin1(JapaneseFamily);
        }
        han = han || script == QChar::Script_Han;
    }
    return han ? QString::fromLatin1(TraditionalChineseFamily) : QString();
}
