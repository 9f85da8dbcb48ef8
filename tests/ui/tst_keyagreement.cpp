#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"
#include "ui/ShownList.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/AppTab.h"
#include "state/mail/MailState.h"
#include "state/tasks/TaskState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/KeyboardShortcutsHelp.h"
#include "ui/common/UiSetup.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/newsletters/NewsletterFeedModel.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/shell/MainWindowModel.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TasksTabModel.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace tst_keyagreement {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// One key in portable text; the keypad's Enter is Return, and Ctrl+= the
// key that "+" shares where it needs Shift.
QString keyText(const QKeySequence& sequence)
{
    const QString text = sequence.toString(QKeySequence::PortableText);
    if (text == u"Enter"_s)
        return u"Return"_s;
    if (text == u"Ctrl+="_s)
        return u"Ctrl++"_s;
    return text;
}

// The keys a Shortcut answers or an Action names.
QStringList keysOf(const QVariantList& values)
{
    QStringList keys;
    for (const QVariant& value : values) {
        if (!value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            continue;
        const QList<QKeySequence> sequences = value.typeId() == QMetaType::QString
                                                  ? QList<QKeySequence>{QKeySequence(value.toString())}
                                              : value.typeId() == QMetaType::QKeySequence
                                                  ? QList<QKeySequence>{value.value<QKeySequence>()}
                                                  : QKeySequence::keyBindings(QKeySequence::StandardKey(value.toInt()));
        for (const QKeySequence& sequence : sequences) {
            if (!sequence.isEmpty())
                keys.append(keyText(sequence));
        }
    }
    return keys;
}

QStringList shortcutKeys(const QObject* shortcut)
{
    QVariantList values = shortcut->property("sequences").toList();
    values.append(shortcut->property("sequence"));
    return keysOf(values);
}

// The key a tooltip names at its end, "Archive (Ctrl+E)", in portable text.
QString keyHintOf(const QString& tooltip)
{
    static const QRegularExpression hint(u"\\(([^()]+)\\)$"_s);
    const QRegularExpressionMatch match = hint.match(tooltip);
    if (!match.hasMatch())
        return {};
    const QKeySequence sequence = QKeySequence::fromString(match.captured(1), QKeySequence::NativeText);
    if (sequence.isEmpty() || sequence.toString(QKeySequence::NativeText) != match.captured(1))
        return {};
    return keyText(sequence);
}

// What a screen says of its keys: the help table it shows and the keys its
// shown tooltips name, each with where it is said. Texts that write a key
// in another desktop's signs go to `foreign`.
QMap<QString, QString> advertisedKeys(QQuickWindow& window, QStringList& foreign)
{
    static const QRegularExpression otherGlyphs(u"[\u2318\u21E7\u2325\u232B\u2303]"_s);
    QMap<QString, QString> advertised;
    for (QObject* object : test::objectsInheriting(window, "qm::KeyboardShortcutsHelp")) {
        if (!test::shownIn(object, window))
            continue;
        const auto* help = static_cast<const KeyboardShortcutsHelp*>(object);
        for (const KeyboardShortcutSection& section : KeyboardShortcutsHelp::sections(help->table())) {
            for (const KeyboardShortcutInfo& shortcut : section.shortcuts) {
                if ((shortcut.modifiers.join(u' ') + shortcut.key).contains(otherGlyphs))
                    foreign.append(shortcut.description);
                for (const QKeySequence& sequence : shortcut.keySequences())
                    advertised.insert(keyText(sequence), u"help: "_s + shortcut.description);
            }
        }
    }
    for (QObject* toolTip : test::objectsInheriting(window, "QQuickToolTipAttached")) {
        const QString text = toolTip->property("text").toString();
        if (text.contains(otherGlyphs))
            foreign.append(text);

        if (const QString hint = keyHintOf(text); !hint.isEmpty() && test::shownIn(toolTip, window))
            advertised.insert(hint, u"tooltip: "_s + text);
    }
    return advertised;
}

// The keys the program's menus name, which every window answers.
QSet<QString> menuKeys(QQuickWindow& main)
{
    QSet<QString> keys;
    for (QObject* action : test::objectsInheriting(main, "QQuickAction")) {
        for (const QString& key : keysOf({action->property("shortcut")}))
            keys.insert(key);
    }
    return keys;
}

} // namespace

// On each screen, every key its help or a tooltip names is answered by one
// of its shortcuts or its window's menu commands, and every key one of its
// shortcuts answers is named: in its help, a tooltip or the program's menus. A sheet's Escape and Return
// (close, default button) go without saying.
class TestKeyAgreement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void screens_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("unspoken");
        QTest::addColumn<int>("fewestAdvertised");
        QTest::addRow("emails list") << u"emails"_s << QStringList() << 15;
        QTest::addRow("newsletter feed") << u"newsletters"_s << QStringList() << 13;
        QTest::addRow("task list") << u"tasks"_s << QStringList() << 11;
        QTest::addRow("message window") << u"message"_s << QStringList() << 0;
        QTest::addRow("search window") << u"search"_s << QStringList{u"Esc"_s, u"Return"_s} << 0;
    }

    void screens()
    {
        QFETCH(QString, screen);
        QFETCH(QStringList, unspoken);
        QFETCH(int, fewestAdvertised);

        test::ShownMainWindow shown;
        QQuickWindow* main = shown.main;
        QVERIFY(main);
        MainWindowModel* shell = shown.shell;
        QVERIFY(shell);

        QQuickWindow* window = main;
        std::function<void()> settle = [] {};
        if (screen == u"message"_s) {
            QVERIFY((window = test::openMessageWindow(shown.engine)) != nullptr);
        } else if (screen == u"search"_s) {
            shell->setShowingSearch(true);
            QTRY_VERIFY((window = test::shownWindow(u"searchWindow"_s)) != nullptr);
        } else {
            QVERIFY(test::showList(*main, *shell, screen, settle));
        }
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle();

        QStringList foreign;
        const QMap<QString, QString> advertised = advertisedKeys(*window, foreign);
        QCOMPARE(foreign, QStringList());
        QVERIFY2(advertised.size() >= fewestAdvertised, qPrintable(QStringList(advertised.keys()).join(u' ')));
        const QSet<QString> named = QSet<QString>(advertised.keyBegin(), advertised.keyEnd()) | menuKeys(*main)
                                    | QSet<QString>(unspoken.cbegin(), unspoken.cend());
        std::vector<std::pair<QStringList, std::unique_ptr<QSignalSpy>>> shortcuts;
        for (QObject* shortcut : test::objectsInheriting(*window, "QQuickShortcut")) {
            if (!test::shownIn(shortcut, *window))
                continue;
            const QStringList keys = shortcutKeys(shortcut);
            for (const QString& key : keys)
                QVERIFY2(named.contains(key), qPrintable(key + u" is answered but named nowhere"_s));
            shortcuts.emplace_back(keys, std::make_unique<QSignalSpy>(shortcut, SIGNAL(activated())));
        }
        if (window == main) {
            for (QObject* action : test::objectsInheriting(*main, "QQuickAction"))
                shortcuts.emplace_back(keysOf({action->property("shortcut")}),
                                       std::make_unique<QSignalSpy>(action, SIGNAL(triggered(QObject*))));
        }

        for (auto it = advertised.cbegin(); it != advertised.cend(); ++it) {
            settle();
            for (auto& [keys, spy] : shortcuts)
                spy->clear();
            QTest::keySequence(window, QKeySequence(it.key()));
            const bool answered = std::any_of(shortcuts.cbegin(), shortcuts.cend(), [&](const auto& shortcut) {
                return !shortcut.second->isEmpty() && shortcut.first.contains(it.key());
            });
            QVERIFY2(answered, qPrintable(it.value() + u" names "_s + it.key()));
            // Ctrl+F opens the search window, Return a window or sheet, some keys a dialog.
            shell->setShowingSearch(false);
        }
    }
};

QM_TEST_GUI_MAIN(TestKeyAgreement)

} // namespace tst_keyagreement

#include "tst_keyagreement.moc"
