#include "platform/ui/Application.h"
#include "tests/ui/RecordingDialogService.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A form that counts how often it was shown and can refuse to start the way
// the main window does: by asking for the end from its constructor.
class ProbeForm : public QWidget {
public:
    explicit ProbeForm(QWidget* parent) : QWidget(parent) {
        if (RefuseStart) {
            ui::Application::Current()->Terminate();
        }
    }
    ~ProbeForm() override { ++Destroyed; }

    static inline bool RefuseStart = false;
    static inline int Destroyed = 0;
    int Shows = 0;

protected:
    void showEvent(QShowEvent*) override { ++Shows; }
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProbeForm::RefuseStart = false;
        ProbeForm::Destroyed = 0;
    }

    int Argc = 1;
    char Name[8] = "test_ui";
    char* Argv[2] = {Name, nullptr};
};

TEST_F(ApplicationTest, TerminateFromTheMainFormConstructorNeverShowsIt) {
    ui::Application app(Argc, Argv);
    ProbeForm::RefuseStart = true;
    ProbeForm* form = nullptr;
    app.CreateForm(form);
    EXPECT_EQ(app.MainForm(), form);
    app.Run();
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(form->Shows, 0);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ApplicationTest, TerminateInsideTheLoopEndsRunAfterTheFormWasShown) {
    ui::Application app(Argc, Argv);
    app.SetTitle("Varnex");
    ProbeForm* form = nullptr;
    app.CreateForm(form);
    bool wasRunning = false;
    QTimer::singleShot(0, [&] {
        wasRunning = app.Running();
        app.Terminate();
    });
    app.Run();
    EXPECT_TRUE(wasRunning);
    EXPECT_EQ(form->Shows, 1);
    EXPECT_EQ(app.Title(), "Varnex");
    // Qt appends an explicitly set display name to every window caption; an
    // unset one follows the application name instead, so this shows the
    // title did not become the display name.
    QCoreApplication::setApplicationName("probe");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "probe");
}

TEST_F(ApplicationTest, ClosingTheMainFormEndsTheApplicationAndFormsAreReleasedWithIt) {
    {
        ui::Application app(Argc, Argv);
        ProbeForm* main = nullptr;
        ProbeForm* second = nullptr;
        app.CreateForm(main);
        app.CreateForm(second);
        EXPECT_EQ(app.MainForm(), main);
        QTimer::singleShot(0, [&] { main->close(); });
        // Without the close reaching the application the loop would never end;
        // the guard timer turns that into a failure instead of a hang.
        bool guardFired = false;
        QTimer::singleShot(5000, [&] {
            guardFired = true;
            QCoreApplication::exit(0);
        });
        app.Run();
        EXPECT_FALSE(guardFired);
        EXPECT_TRUE(app.Terminated());
        EXPECT_EQ(ProbeForm::Destroyed, 0);
    }
    EXPECT_EQ(ProbeForm::Destroyed, 2);
}

TEST_F(ApplicationTest, AnExceptionEscapingAnEventHandlerEndsTheLoopAndReachesTheEntry) {
    ui::Application app(Argc, Argv);
    ProbeForm* form = nullptr;
    app.CreateForm(form);
    QTimer::singleShot(0, [] { throw std::runtime_error("handler failed"); });
    try {
        app.Run();
        FAIL() << "Run() returned normally";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "handler failed");
    }
    EXPECT_TRUE(app.Terminated());
}

TEST_F(ApplicationTest, AnExceptionEscapingBeforeTheLoopIsNotLostWhenRunReturns) {
    // The main form's constructor processes pending messages during start-up;
    // a handler that fails there ends the run, and the failure must still
    // reach the entry instead of Run() returning as if all went well.
    ui::Application app(Argc, Argv);
    ProbeForm* form = nullptr;
    app.CreateForm(form);
    QTimer::singleShot(0, [] { throw std::runtime_error("start-up handler failed"); });
    app.ProcessMessages();
    EXPECT_TRUE(app.Terminated());
    try {
        app.Run();
        FAIL() << "Run() returned normally";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "start-up handler failed");
    }
    EXPECT_EQ(form->Shows, 0);
}

TEST_F(ApplicationTest, ExceptionBoxGoesThroughTheDialogServiceWithTheTitle) {
    ui::Application app(Argc, Argv);
    app.SetTitle("Varnex");
    testing_ui::RecordingDialogService dialogs;
    app.ShowException("bad thing");
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    const ui::DialogRequest& shown = dialogs.Shown[0].Request;
    EXPECT_EQ(shown.Kind, ui::DialogKind::ExceptionBox);
    EXPECT_EQ(shown.Text, "bad thing");
    EXPECT_EQ(shown.Caption, "Varnex");
    EXPECT_EQ(shown.Type, ui::MsgDlgType::Error);
    EXPECT_EQ(shown.Buttons, ui::MsgDlgButtons::Ok);
}

TEST_F(ApplicationTest, ProcessMessagesRunsPendingEventsOnce) {
    ui::Application app(Argc, Argv);
    int ran = 0;
    QTimer::singleShot(0, [&] { ++ran; });
    app.ProcessMessages();
    EXPECT_EQ(ran, 1);
}

} // namespace

namespace {

TEST_F(ApplicationTest, ReturnPressesTheFocusedButtonOfAPlainWindow) {
    ui::Application app(Argc, Argv);
    ProbeForm* form = nullptr;
    app.CreateForm(form);
    auto* first = new QPushButton("Update", form);
    auto* second = new QPushButton("Close", form);
    second->move(0, 30);
    int firstClicks = 0;
    int secondClicks = 0;
    QObject::connect(first, &QPushButton::clicked, [&] { ++firstClicks; });
    QObject::connect(second, &QPushButton::clicked, [&] { ++secondClicks; });
    QTimer::singleShot(0, [&] {
        form->activateWindow();
        second->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(second, &press);
        // A disabled button stays unpressed.
        first->setEnabled(false);
        first->setFocus();
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
        QApplication::sendEvent(first, &again);
        QTimer::singleShot(400, [&] { app.Terminate(); });
    });
    app.Run();
    EXPECT_EQ(secondClicks, 1);
    EXPECT_EQ(firstClicks, 0);
}

} // namespace
