/*
 * Declares one Qt Test class per dialog, and QTest::qExec runs each private slot as one test case.
 * FormTestMain picks a single class when its first argument equals that class's name. Q_OBJECT
 * lets moc list the slots.
 */
#pragma once

// The Qt Test classes of the dialogs; FormTestMain runs them.

#include <QObject>

class UpdateCfmTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAtTheirPlaces();
    void textsAndFontsPerLanguage();
    void answersByButtonAndKey();
    void onlyItsButtonsCloseIt();
};

class ShowMsgTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAtTheirPlaces();
    void textsAndWidthPerLanguageAndStyle();
    void answersByButtonKeyAndCloseBox();
};

class RebootTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAtTheirPlaces();
    void textsAndFontsPerLanguage();
    void laterClosesWithoutRestartNowRestartsOnce();
    void refusedRestartStillCloses();
};

class RebootORVOTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAtTheirPlaces();
    void textsAndFontsPerLanguage();
    void onlyItsButtonClosesItAndRestarts();
};
