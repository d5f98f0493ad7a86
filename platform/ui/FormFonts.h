#pragma once

// Fonts of the forms. The forms name the families of their original design
// ("Arial", "Tahoma", "MS Gothic", ...). "Arial" and "Courier New" resolve to
// their metric twins (fonts-liberation2); the other Latin families are asked
// for by a named Debian face (FormFont). The scripts that need their own
// glyph shapes get an installed family of their own: Traditional Chinese
// texts a Traditional Chinese family (fonts-noto-cjk), Japanese texts - which
// the design gives "MS Gothic" - its metric twin (fonts-ipafont-gothic).

#include <QColor>
#include <QFont>
#include <QString>

inline constexpr const char* TraditionalChineseFamily = "Noto Sans CJK TC";
// IPAGothic has the widths and line height of the design's Japanese family,
// so Japanese texts fill the same lines as on the forms' home platform.
inline constexpr const char* JapaneseFamily = "IPAGothic";

// The design's name of the Japanese family, shown by JapaneseFamily here.
inline constexpr const char* JapaneseDesignFamily = "MS Gothic";

// The family for a text in Chinese or Japanese script: Japanese when it holds
// kana, Traditional Chinese when it holds Han characters only; empty for
// anything else, which keeps the widget's own family.
QString FamilyForScript(const QString& text);

// A font of the design: family and height in pixels (the design's negative
// heights), bold or not.
QFont FormFont(const char* family, int pixelHeight, bool bold = false);

// The design's named colours.
inline const QColor ColorBlack{0x00, 0x00, 0x00};
inline const QColor ColorNavy{0x00, 0x00, 0x80};
inline const QColor ColorMaroon{0x80, 0x00, 0x00};
