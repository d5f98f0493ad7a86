// The progress display of the main window: the timer that animates it during
// a pass-through update, and the two callbacks through which the direct-port
// flash procedure reports from its worker thread.

#include "app/PatchSettings.h"
#include "app/VarnexMain.h"
#include "app/VarnexMainTexts.h"
#include "platform/ui/Application.h"
#include "platform/ui/LabelText.h"
#include "platform/ui/MainThread.h"

#include <QProgressBar>

#include <algorithm>

namespace {

QString PercentText(const QProgressBar* bar) {
    const int span = bar->maximum();
    const int percent = span > 0 ? bar->value() * 100 / span : 0;
    return QString::number(percent) + " %";
}

} // namespace

void TVarnexMain::tmrTimer(QObject*) {
    const VarnexMainTexts& texts = VarnexMainTextsFor(PatchSettings.Language);
    if (pbar->value() == pbar->maximum()) {
        SetLabelText(lblMsg, QString::fromUtf8(texts.FinalText));
        return;
    }
    // The bar runs on its own clock, a step per tick, whatever the drive does:
    // the flash reports no progress on this route.
    pbar->setValue(pbar->value() + 1);
    SetLabelText(lblPercent, PercentText(pbar));
    SetLabelText(lblMsg, QString::fromUtf8(texts.RunningPrefix) + QString(pbar->value() % 10, QChar('.')));
}

void TVarnexMain::ShowProgress(int percent) {
    pbar->setRange(0, 100);
    pbar->setValue(std::clamp(percent, 0, 100));
    SetLabelText(lblPercent, PercentText(pbar));
}

void TVarnexMain::ShowStatusText(const QString& text) {
    SetLabelText(lblMsg, text);
}

namespace {

// The callbacks come from the flash worker. Widgets belong to the main
// thread, so a worker's call is handed over and the worker goes on at once;
// the window is looked up when the main thread gets to it, so a window that
// is gone by then is not touched. A call on the main thread itself applies
// directly and lets pending messages through, so that the window repaints.
void ApplyToWindow(const std::function<void(TVarnexMain&)>& apply) {
    if (ui::IsMainThread()) {
        if (CallbackForm != nullptr) {
            apply(*CallbackForm);
        }
        if (ui::Application* app = ui::Application::Current()) {
            app->ProcessMessages();
        }
        return;
    }
    ui::PostToMainThread([apply] {
        if (CallbackForm != nullptr) {
            apply(*CallbackForm);
        }
    });
}

} // namespace

void ProgressCallback(int percent) {
    ApplyToWindow([percent](TVarnexMain& window) { window.ShowProgress(percent); });
}

void MessageCallback(const char* text) {
    // The text is copied before the call returns; the caller may reuse it.
    const QString copy = QString::fromUtf8(text != nullptr ? text : "");
    ApplyToWindow([copy](TVarnexMain& window) { window.ShowStatusText(copy); });
}
