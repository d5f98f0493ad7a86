#pragma once

// Fonts of the forms. The forms name the families of their original design
// ("Arial", "Tahoma", "MS Gothic", ...). Latin families that this system
// lacks are left to fontconfig's substitution, which keeps their kind (sans
// serif, monospace); the scripts that need their own glyph shapes get an
// installed family of their own (fonts-noto-cjk): Traditional Chinese texts a
// Traditional Chinese family, Japanese texts - which the design gives "MS
// Gothic" - a Japanese one.

#include <QColor>
#include <QFont>

inline constexpr const char* TraditionalChineseFamily = "Noto Sans CJK TC";
inline constexpr const char* JapaneseFamily = "Noto Sans CJK JP";

// The design's name of the Japanese family, shown by JapaneseFamily here.
inline constexpr const char* JapaneseDesignFamily = "MS Gothic";

// A font of the design: family and height in pixels (the design's negative
// heights), bold or not.
QFont FormFont(const char* family, int pixelHeight, bool bold = false);

// The design's named colours.
inline const QColor ColorBlack{0x00, 0x00, 0x00};
inline const QColor ColorNavy{0x00, 0x00, 0x80};
inline const QColor ColorMaroon{0x80, 0x00, 0x00};
