// The window's layout: the controls at the design's places, every text of
// every language fitting its place, and screenshots of the three languages
// kept in the build tree for a look.

#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"
#include "app/UpdateGlyph.h"
#include "tests/window/SimulatedMachine.h"
#include "tests/window/WindowRun.h"
#include "tests/window/WindowTests.h"

#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest>

using namespace testing_window;
using patch::Switch;

namespace {

// Indexed by the Language switch value, 0 to 2.
const char* const LanguageNames[] = {"english", "chinese", "japanese"};

// One shipped drive at 1-0 and another model at 1-1, so both verdict layouts can be shown.
sim::MachineConfig EligibleAndOther() {
    return MachineWith({ShippedDrive('E', 1, 0), OtherDrive('F', 1, 1)});
}

// Builds the name, position and size used in failure messages, for example "lblTo at 100,56
// 20x13".
QByteArray Describe(const QWidget* widget) {
    const QRect g = widget->geometry();
    return widget->objectName().toUtf8() + " at " + QByteArray::number(g.x()) + "," +
           QByteArray::number(g.y()) + " " + QByteArray::number(g.width()) + "x" +
           QByteArray::number(g.height());
}

// A label shows its whole text (the label is as large as the text needs) and
// stays within `place`.
void CheckLabel(const QLabel* label, const QRect& place, const QByteArray& where) {
    // Hidden or empty labels take no room to fit, so they are not checked.
    if (label->isHidden() || label->text().isEmpty()) {
        return;
    }
    const QFontMetrics metrics(label->font());
    const QByteArray what = where + ": " + Describe(label) + " \"" + label->text().toUtf8() + "\"";
    // The width and height come from the label's own font, so the check follows the font chosen
    // for each language.
    QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), what + " is cut off");
    QVERIFY2(metrics.height() <= label->height(), what + " is cut off at the bottom");
    QVERIFY2(place.contains(label->geometry()), what + " leaves its place");
}

// Each pair is checked once (j > i), and only when both are visible, because labels hidden for a
// refused drive may keep their old places.
void CheckNoOverlap(const std::vector<const QWidget*>& widgets, const QByteArray& where) {
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        for (std::size_t j = i + 1; j < widgets.size(); ++j) {
            if (widgets[i]->isVisible() && widgets[j]->isVisible()) {
                QVERIFY2(!widgets[i]->geometry().intersects(widgets[j]->geometry()),
                         where + ": " + Describe(widgets[i]) + " overlaps " + Describe(widgets[j]));
            }
        }
    }
}

void CheckTextsFit(TVarnexMain& w, const QByteArray& where) {
    const QRect client = w.rect();
    // Label1 above the list; the verdict row between the list and the bevel,
    // left of the buttons; lblMsg and lblPercent inside the bevel around the bar.
    CheckLabel(w.Label1, QRect(QPoint(0, 0), QPoint(client.right(), w.cboDrives->y() - 1)), where);
    // The verdict row spans from just below the list to just above the bevel, and from the left
    // edge to just left of the buttons.
    const QRect row(QPoint(0, w.cboDrives->geometry().bottom() + 1),
                    QPoint(w.cmdClose->x() - 1, w.Bevel1->y() - 1));
    for (const QLabel* label : {w.lblUpdateMsg, w.lblOldFW, w.lblTo, w.lblNewFW}) {
        CheckLabel(label, row, where);
    }
    CheckNoOverlap({w.lblUpdateMsg, w.lblOldFW, w.lblTo, w.lblNewFW}, where);
    // The inset of 2 on each side keeps the labels off the bevel's frame.
    const QRect bevelInside = w.Bevel1->geometry().adjusted(2, 2, -2, -2);
    CheckLabel(w.lblMsg, QRect(bevelInside.topLeft(), QPoint(bevelInside.right(), w.pbar->y() - 1)), where);
    // lblPercent must stay right of the bar; with the bar ending at 418, its place starts at x
    // 419.
    CheckLabel(w.lblPercent,
               QRect(QPoint(w.pbar->geometry().right() + 1, bevelInside.top()), bevelInside.bottomRight()),
               where);

    // The selected drive's line fits the list's text field.
    QStyleOptionComboBox option;
    option.initFrom(w.cboDrives);
    option.rect = w.cboDrives->rect();
    // The edit field excludes the drop-down arrow, so it is the width actually left for the line's
    // text.
    const QRect field = w.cboDrives->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, w.cboDrives);
    QVERIFY2(QFontMetrics(w.cboDrives->font()).horizontalAdvance(w.cboDrives->currentText()) <= field.width(),
             where + ": drive line wider than the list's field");
    // The buttons' glyph and caption fit the button.
    for (const QPushButton* button : {w.cmdUpdate, w.cmdClose}) {
        // sizeHint includes the glyph and the caption, so a narrower button would cut one of them.
        QVERIFY2(button->sizeHint().width() <= button->width(),
                 where + ": " + Describe(button) + " too narrow");
    }
}

void SaveScreenshot(TVarnexMain& w, const QString& name) {
    const QString dir = QStringLiteral(VARNEX_SCREENSHOT_DIR);
    // mkpath also creates missing parent directories and succeeds if the directory exists.
    QDir().mkpath(dir);
    const QString file = dir + "/" + name + ".png";
    QVERIFY2(w.grab().save(file), qPrintable("cannot write " + file));
    qInfo("screenshot %s", qPrintable(file));
}

} // namespace

void LayoutTest::controlsAtTheirPlaces() {
    SimulatedMachine machine(EligibleAndOther());
    TestArea area;
    area.Switch(Switch::Warning, 0);
    RunWindow(area, {}, [](TVarnexMain& w) {
        QCOMPARE(w.objectName(), QString("VarnexMain"));
        // Equal minimum and maximum sizes fix the window at 472 x 140, and the flags leave no
        // minimize or maximize button.
        QCOMPARE(w.size(), QSize(472, 140));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(w.Label1->pos(), QPoint(12, 4));
        QCOMPARE(w.cboDrives->geometry(), QRect(8, 24, 353, 24));
        QVERIFY(!w.cboDrives->isEditable());
        QCOMPARE(w.cmdUpdate->geometry(), QRect(368, 24, 99, 25));
        QCOMPARE(w.cmdClose->geometry(), QRect(368, 52, 99, 25));
        QCOMPARE(w.lblUpdateMsg->pos(), QPoint(11, 56));
        // The bevel ends at x 466 (8 + 459 - 1), just inside the 472-wide client area, and at y
        // 132.
        QCOMPARE(w.Bevel1->geometry(), QRect(8, 84, 459, 49));
        QCOMPARE(w.lblMsg->pos(), QPoint(16, 92));
        QCOMPARE(w.pbar->geometry(), QRect(16, 112, 403, 13));
        QCOMPARE(w.lblPercent->pos(), QPoint(426, 112));
        QCOMPARE(w.pbar->minimum(), 0);
        QCOMPARE(w.pbar->maximum(), 100);

        QCOMPARE(w.Label1->font().family(), QString("Arial"));
        QCOMPARE(w.Label1->font().pixelSize(), 11);
        QCOMPARE(w.cboDrives->font().family(), QString("Courier New"));
        QCOMPARE(w.cboDrives->font().pixelSize(), 13);
        QVERIFY(QFontInfo(w.cboDrives->font()).fixedPitch());
        QVERIFY(w.cmdUpdate->font().bold() && w.lblOldFW->font().bold() && w.lblMsg->font().bold());
        QCOMPARE(FontColor(w.lblOldFW), ColorNavy);
        QCOMPARE(FontColor(w.lblMsg), ColorNavy);
        QCOMPARE(FontColor(w.Label1), ColorBlack);

        // FormShow put the versions right of the verdict text, centred on it.
        QCOMPARE(w.lblOldFW->x(), w.lblUpdateMsg->x() + w.lblUpdateMsg->width() + 10);
        QCOMPARE(w.lblTo->x(), w.lblOldFW->x() + w.lblOldFW->width() + 10);
        QCOMPARE(w.lblNewFW->x(), w.lblTo->x() + w.lblTo->width() + 10);
        // A label of height h is centred when its top is middle - h / 2; integer division can
        // leave a one-pixel bias.
        const int middle = w.lblUpdateMsg->y() + w.lblUpdateMsg->height() / 2;
        for (const QLabel* label : {w.lblOldFW, w.lblTo, w.lblNewFW}) {
            QCOMPARE(label->y(), middle - label->height() / 2);
        }
        // Tab order: list, Update, Close.
        QCOMPARE(w.cboDrives->nextInFocusChain(), static_cast<QWidget*>(w.cmdUpdate));
    });
}

void LayoutTest::textsFitTheirPlacesInEveryLanguage() {
    SimulatedMachine machine(EligibleAndOther());
    // A new TestArea per language, so each run reads only that language's switches.
    for (int language = 0; language < 3; ++language) {
        TestArea area;
        area.Switch(Switch::Warning, 0).Switch(Switch::Language, language);
        RunWindow(area, {}, [language](TVarnexMain& w) {
            const QByteArray name = LanguageNames[language];
            // The scripts render in their own families.
            if (language == 1) {
                QCOMPARE(QFontInfo(w.Label1->font()).family(), QString(TraditionalChineseFamily));
                QCOMPARE(QFontInfo(w.cmdClose->font()).family(), QString(TraditionalChineseFamily));
            }
            if (language == 2) {
                for (const QWidget* widget :
                     {static_cast<QWidget*>(w.Label1), static_cast<QWidget*>(w.lblMsg),
                      static_cast<QWidget*>(w.cmdUpdate)}) {
                    QCOMPARE(QFontInfo(widget->font()).family(), QString(JapaneseFamily));
                }
                QVERIFY(!w.lblMsg->font().bold());
                // The Japanese Update button uses a point size of 8 instead of a pixel size.
                QCOMPARE(w.cmdUpdate->font().pointSize(), 8);
            }

            // An eligible drive while an update runs.
            w.pbar->setRange(0, 360);
            w.pbar->setValue(36);
            w.tmrTimer(w.tmr);
            CheckTextsFit(w, name + ", eligible drive");
            SaveScreenshot(w, "main-window-" + name + "-eligible");

            // A refused drive, with the longest status text and a full bar.
            ChooseEntry(w, 1);
            // 359 of 360 is one step short of the maximum.
            w.pbar->setValue(359);
            w.tmrTimer(w.tmr);
            w.tmrTimer(w.tmr);
            CheckTextsFit(w, name + ", refused drive");
            SaveScreenshot(w, "main-window-" + name + "-refused");
        });
    }
}

void LayoutTest::updateGlyphHasTwoStates() {
    // The strip holds the enabled glyph and the disabled one side by side, each GlyphSize square.
    const QImage strip = UpdateGlyphStrip();
    QCOMPARE(strip.size(), QSize(2 * GlyphSize, GlyphSize));
    const QImage enabled = strip.copy(0, 0, GlyphSize, GlyphSize);
    const QImage disabled = strip.copy(GlyphSize, 0, GlyphSize, GlyphSize);
    QVERIFY(enabled != disabled);
    int coloured = 0;
    int opaque = 0;
    for (int y = 0; y < GlyphSize; ++y) {
        for (int x = 0; x < GlyphSize; ++x) {
            const QColor on = enabled.pixelColor(x, y);
            const QColor off = disabled.pixelColor(x, y);
            // Both glyphs cover the same pixels; the disabled one in greys only.
            QCOMPARE(on.alpha() > 0, off.alpha() > 0);
            if (off.alpha() > 0) {
                ++opaque;
                // A disabled pixel counts as grey only when its red, green and blue are equal.
                QVERIFY(off.red() == off.green() && off.green() == off.blue());
                // An enabled pixel counts as coloured when its green exceeds its red by more than
                // 40.
                coloured += on.green() > on.red() + 40 ? 1 : 0;
            }
        }
    }
    // The thresholds require the glyph to draw a real shape, not a few stray pixels, and to keep a
    // visible green part when enabled.
    QVERIFY(opaque > 40);
    QVERIFY(coloured > 10);
    const QIcon icon = UpdateGlyphIcon();
    // The icon must give the disabled state its own image rather than the normal one.
    QVERIFY(icon.pixmap(GlyphSize, QIcon::Normal).toImage() !=
            icon.pixmap(GlyphSize, QIcon::Disabled).toImage());
}
