#include "TestMain.h"

#include "ui/common/UiSetup.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace tst_uisetup {

class UiSetupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What a screen asks to be made asynchronously is made between events,
    // in an engine of its own as in the main window's, with or without a
    // window to draw it: a page of many items comes over several turns.
    void asynchronousPagesAreMadeBetweenEvents()
    {
        QQmlEngine engine;
        qm::prepareEngine(engine);
        QVERIFY(engine.incubationController());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "Loader { asynchronous: true\n"
                          "  sourceComponent: Column { readonly property int made: rows.count\n"
                          "    Repeater { id: rows; model: 3000; Rectangle { width: index } } } }",
                          QUrl());
        const std::unique_ptr<QObject> loader(component.create());
        QVERIFY2(loader, qPrintable(component.errorString()));
        QCOMPARE(loader->property("status").toInt(), 2);
        int turns = 0;
        while (loader->property("status").toInt() == 2 && turns < 100000) {
            QCoreApplication::processEvents();
            ++turns;
        }
        QCOMPARE(loader->property("status").toInt(), 1);
        QCOMPARE(loader->property("item").value<QObject*>()->property("made").toInt(), 3000);
        QVERIFY2(turns > 1, "made in one turn");
    }
};

QM_TEST_GUI_MAIN(UiSetupTest)

} // namespace tst_uisetup

#include "tst_uisetup.moc"
