/*
 * Paints the Update button's enabled and disabled glyphs with QPainter into one transparent 32 x
 * 16 image, then cuts that strip into a two-mode icon. DrawGlyph draws the same chip-and-arrow
 * shape at a horizontal offset, first in dark and green colours and then in greys, so both glyphs
 * share one geometry.
 */
#include "app/UpdateGlyph.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

namespace {

struct GlyphColors {
    QColor Chip;
    QColor Pins;
    QColor Arrow;
    QColor ArrowEdge;
};

void DrawGlyph(QPainter& painter, int left, const GlyphColors& colors) {
    // The chip: a body with three pins on each side, in the lower half.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.Pins);
    for (int pin = 0; pin < 3; ++pin) {
        painter.drawRect(left + 1, 9 + pin * 2, 2, 1);
        painter.drawRect(left + 13, 9 + pin * 2, 2, 1);
    }
    painter.setBrush(colors.Chip);
    // The body is drawn over x 3..12 and y 8..14. The pins, drawn first, stick out at x 1..2 and
    // 13..14 on rows 9, 11 and 13.
    painter.drawRect(left + 3, 8, 10, 7);
    // The arrow, pointing down into the chip.
    const QPolygon arrow({QPoint(left + 6, 0), QPoint(left + 10, 0), QPoint(left + 10, 5),
                          QPoint(left + 13, 5), QPoint(left + 8, 10), QPoint(left + 3, 5),
                          QPoint(left + 6, 5)});
    painter.setPen(colors.ArrowEdge);
    painter.setBrush(colors.Arrow);
    // The arrow is drawn last, so its tip at y 10 lies over the top of the chip body.
    painter.drawPolygon(arrow);
}

} // namespace

QImage UpdateGlyphStrip() {
    // ARGB32 with a transparent fill keeps every pixel outside both glyphs see-through.
    QImage strip(2 * GlyphSize, GlyphSize, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    DrawGlyph(painter, 0,
              {QColor(0x20, 0x20, 0x20), QColor(0x80, 0x80, 0x80), QColor(0x00, 0xB0, 0x00),
               QColor(0x00, 0x60, 0x00)});
    DrawGlyph(painter, GlyphSize,
              {QColor(0xA0, 0xA0, 0xA0), QColor(0xC0, 0xC0, 0xC0), QColor(0xD0, 0xD0, 0xD0),
               QColor(0x90, 0x90, 0x90)});
    return strip;
}

QIcon UpdateGlyphIcon() {
    const QImage strip = UpdateGlyphStrip();
    QIcon icon;
    // The left 16 x 16 square becomes the Normal pixmap, and the square at x 16 becomes the
    // Disabled one.
    icon.addPixmap(QPixmap::fromImage(strip.copy(0, 0, GlyphSize, GlyphSize)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(strip.copy(GlyphSize, 0, GlyphSize, GlyphSize)), QIcon::Disabled);
    return icon;
}
