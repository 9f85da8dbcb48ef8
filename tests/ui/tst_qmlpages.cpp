#include "TempAppFolder.h"
#include "app/TestAppContext.h"

#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/reading/WebEngineSetup.h"
#include "ui/state/UiContext.h"

#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

// Every page and window of the user interface, loaded by the QML tests over
// the program's graph on fakes.
class QmlPagesSetup : public QObject
{
    Q_OBJECT

public:
    // Before the application object, which the runner makes after this.
    QmlPagesSetup() { qm::initializeWebEngine(); }

public Q_SLOTS:
    void applicationAvailable()
    {
        qm::setUpUserInterface();
        m_context = std::make_unique<qm::test::TestAppContext>();
        m_ui = std::make_unique<qm::UiContext>(m_context->context());
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        qm::prepareEngine(*engine);
        // Qt WebEngine 6.4 warns of three of its own types as it registers
        // them, and of the missing GPU as it starts: both happen here, before
        // the pages are held to no warning.
        QQmlComponent webEngine(engine);
        webEngine.setData("import QtWebEngine\nWebEngineProfile {}", QUrl());
        delete webEngine.create();
    }

    void cleanupTestCase()
    {
        m_ui.reset();
        m_context.reset();
    }

private:
    qm::test::TempAppFolder m_folders;
    std::unique_ptr<qm::test::TestAppContext> m_context;
    std::unique_ptr<qm::UiContext> m_ui;
};

QUICK_TEST_MAIN_WITH_SETUP(qmlpages, QmlPagesSetup)

#include "tst_qmlpages.moc"
