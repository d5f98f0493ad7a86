#pragma once

// Running a dialog the way the program does - ShowModal, which returns when
// the form closes - while a test acts on it from inside the modal loop, and
// the checks that every dialog test shares.

#include "forms/ModalForm.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"
#include "sim/Machine.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <string>
#include <vector>

namespace testing_forms {

struct ModalRun {
    bool Shown = false;                             // the form was the active modal widget
    bool ClosedByAction = false;                    // the action closed it
    ui::ModalResult Result = ui::ModalResult::None; // ShowModal's, when the action closed it
};

// Shows `form` modally and runs `action` on it from the modal loop. A form
// that the action left open is closed afterwards so that the test goes on.
inline ModalRun RunModal(ModalForm& form, const std::function<void(ModalForm&)>& action) {
    ModalRun run;
    QTimer::singleShot(0, [&] {
        run.Shown = QApplication::activeModalWidget() == &form;
        action(form);
        run.ClosedByAction = !form.isVisible();
        if (!run.ClosedByAction) {
            form.done(-1);
        }
    });
    const ui::ModalResult result = form.ShowModal();
    if (run.ClosedByAction) {
        run.Result = result;
    }
    return run;
}

// A key as the user types it: to the control that has the focus.
inline void PressKey(ModalForm& form, Qt::Key key) {
    QWidget* target = form.focusWidget() != nullptr ? form.focusWidget() : &form;
    QTest::keyClick(target, key);
}

// What the window system does for the title bar's close box.
inline void CloseBox(ModalForm& form) {
    form.close();
}

// The restart requests the machine has recorded (exit flags).
inline std::vector<unsigned> RestartsOf(const std::string& machineDir) {
    return sim::Machine::Open(machineDir)->Restarts();
}

// The label shows all of its text: every line fits its width and all lines
// its height, once wrapped where the label wraps.
inline bool ShowsWholeText(const QLabel* label) {
    if (label->wordWrap()) {
        return label->heightForWidth(label->width()) <= label->height();
    }
    const QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split('\n');
    for (const QString& line : lines) {
        // A space that ends a line takes no room.
        QString shown = line;
        while (shown.endsWith(' ')) {
            shown.chop(1);
        }
        if (metrics.horizontalAdvance(shown) > label->width()) {
            return false;
        }
    }
    return metrics.lineSpacing() * (lines.size() - 1) + metrics.height() <= label->height();
}

// The button shows its glyph and its whole caption. QPushButton's size hint
// is no measure: the style asks at least 80 pixels for any caption, a
// preference rather than a need, so the need is asked without the caption.
inline bool ShowsWholeCaption(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    const QFontMetrics metrics(button->font());
    const QSize content(metrics.size(Qt::TextShowMnemonic, button->text()).width() +
                            button->iconSize().width() + 4,
                        metrics.height());
    return button->style()->sizeFromContents(QStyle::CT_PushButton, &option, content, button).width() <=
           button->width();
}

// The family a form font of the design's name reports (a family that this
// system lacks reports its substitute).
inline QString FamilyOf(const char* name) {
    return FormFont(name, 11).family();
}

} // namespace testing_forms
