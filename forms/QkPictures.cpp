/*
 * Draws the wizard's pictures in code onto freshly filled pixmaps. LogoPicture paints a shaded
 * disc whose size and tones depend on its index; RedCrossPicture and CheckMarkPicture each paint a
 * coloured circle with a white mark on a transparent 32-pixel square, so the form background shows
 * at the corners.
 */
#include "forms/QkPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace qk {
namespace {

constexpr int LogoWidth = 112;
constexpr int LogoHeight = 94;
constexpr int StatusSize = 32;

QPixmap Blank(int width, int height, const QColor& fill) {
    QPixmap picture(width, height);
    picture.fill(fill);
    return picture;
}

} // namespace

QPixmap LogoPicture(int index) {
    // A disc seen from above, in three tones: the top panel bright, the
    // lower ones fading, as a column of the same mark.
    QPixmap picture = Blank(LogoWidth, LogoHeight, Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(LogoWidth / 2.0, LogoHeight / 2.0);
    // Indexes 0, 1 and 2 give radii 38, 34 and 30, so the lower panels show smaller discs.
    const double radius = 38.0 - 4.0 * index;
    QRadialGradient shine(centre, radius);
    // fade lightens the middle and rim stops: at index 2 fade is 80, so with integer division the
    // 0.6 stop is (190, 196, 210) and the rim (150, 170, 190).
    const int fade = 40 * index;
    shine.setColorAt(0.0, QColor(230, 235, 245));
    shine.setColorAt(0.6, QColor(150 + fade / 2, 170 + fade / 3, 210));
    shine.setColorAt(1.0, QColor(70 + fade, 90 + fade, 150 + fade / 2));
    painter.setPen(QPen(QColor(60, 60, 90), 1.5));
    painter.setBrush(shine);
    painter.drawEllipse(centre, radius, radius);
    painter.setBrush(Qt::white);
    // A white hub of radius 7 is drawn over the gradient with the same outline pen.
    painter.drawEllipse(centre, 7.0, 7.0);
    return picture;
}

QPixmap RedCrossPicture() {
    QPixmap picture = Blank(StatusSize, StatusSize, Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 20, 20));
    // The 30-pixel circle leaves a one-pixel margin so its antialiased edge is not cut at the
    // border.
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10, 10), QPointF(22, 22));
    painter.drawLine(QPointF(22, 10), QPointF(10, 22));
    return picture;
}

QPixmap CheckMarkPicture() {
    QPixmap picture = Blank(StatusSize, StatusSize, Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 150, 40));
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    QPainterPath tick;
    tick.moveTo(8, 17);
    tick.lineTo(14, 23);
    tick.lineTo(24, 10);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    return picture;
}

} // namespace qk
