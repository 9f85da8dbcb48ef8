#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/state/UiContext.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

using namespace qm;
using namespace Qt::StringLiterals;

// The list's keys as a person presses them, on the offscreen platform.
class EmailListKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void init()
    {
        m_rig = std::make_unique<test::TestAppContext>();
        m_ui = std::make_unique<UiContext>(m_rig->context());
        m_engine = std::make_unique<QQmlEngine>();
        prepareEngine(*m_engine);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.EmailList\n"
                          "ApplicationWindow { width: 800; height: 600; visible: true\n"
                          "  EmailListView { id: list; objectName: \"list\"; anchors.fill: parent; focus: true } }",
                          QUrl(u"qrc:/keys/EmailListKeys.qml"_s));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_list = m_window->findChild<EmailListViewModel*>();
        QVERIFY(m_list);
        m_list->setEmails(test::sampleMessages({u"m1@A"_s, u"m2@A"_s, u"m3@A"_s}));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_ui.reset();
        m_rig.reset();
    }

    void typingInTheSearchFieldFiresNoShortcut()
    {
        QSignalSpy opened(m_list, &EmailListViewModel::selectRequested);
        m_list->moveFocus(true, false);
        m_list->selectAll();
        auto* search = findSearchField();
        QVERIFY(search);
        search->forceActiveFocus();

        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QCOMPARE(opened.size(), 0);
        QCOMPARE(m_list->selectionCount(), 3);
        QCOMPARE(m_list->focusedRow(), 0);

        QTest::keyClick(m_window.get(), Qt::Key_X);
        QCOMPARE(m_list->searchText(), u"x"_s);
    }

    void theListAnswersItsKeysWhenItHasTheFocus()
    {
        m_window->findChild<QQuickItem*>(u"list"_s)->forceActiveFocus();
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QVERIFY(!m_list->focusedId().isEmpty());
        QTest::keyClick(m_window.get(), Qt::Key_X);
        QCOMPARE(m_list->selectionCount(), 1);
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m_list->selectionCount(), 3);
        QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(m_list->selectionCount(), 0);
    }

private:
    [[nodiscard]] QQuickItem* findSearchField() const { return m_window->findChild<QQuickItem*>(u"searchField"_s); }

    std::unique_ptr<test::TestAppContext> m_rig;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    EmailListViewModel* m_list = nullptr;
};

QM_TEST_GUI_MAIN(EmailListKeysTest)

#include "tst_emaillistkeys.moc"
