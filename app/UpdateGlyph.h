#pragma once

// The Update button's two-state glyph, drawn here instead of read from a
// resource: a strip of two 16 x 16 glyphs side by side, the first for the
// enabled button (a green arrow into a chip: new firmware going into the
// drive), the second the same in greys for the disabled one.

#include <QIcon>
#include <QImage>

inline constexpr int GlyphSize = 16;

// The strip, 32 x 16, transparent where no glyph is.
QImage UpdateGlyphStrip();

// The strip as a button icon: glyph 1 normal, glyph 2 disabled.
QIcon UpdateGlyphIcon();
