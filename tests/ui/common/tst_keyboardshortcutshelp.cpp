#include "TestMain.h"

#include "ui/common/KeyboardShortcutsHelp.h"
#include "ui/common/ScreenShortcuts.h"

#include <QAbstractItemModelTester>

using namespace qm;
using namespace Qt::StringLiterals;
using Table = KeyboardShortcutsHelp::Table;

namespace {

QSet<QString> listedSequences(Table table)
{
    QSet<QString> sequences;
    for (const KeyboardShortcutSection& section : KeyboardShortcutsHelp::sections(table)) {
        for (const KeyboardShortcutInfo& shortcut : section.shortcuts) {
            for (const QKeySequence& sequence : shortcut.keySequences())
                sequences.insert(sequence.toString(QKeySequence::PortableText));
        }
    }
    return sequences;
}

QSet<QString> portable(const QStringList& sequences)
{
    QSet<QString> result;
    for (const QString& sequence : sequences)
        result.insert(QKeySequence(sequence).toString(QKeySequence::PortableText));
    return result;
}

} // namespace

class TestKeyboardShortcutsHelp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tables_data()
    {
        QTest::addColumn<Table>("table");
        QTest::addColumn<QList<int>>("rowsPerSection");
        QTest::addColumn<QStringList>("declared");
        QTest::addColumn<QString>("archiveRow");
        QTest::addRow("emails") << Table::EmailsTab << QList<int>{5, 3, 3} << ScreenShortcuts::emailList()
                                << u"Archive email (or bulk archive)"_s;
        QTest::addRow("newsletters") << Table::NewslettersTab << QList<int>{5, 3, 3} << ScreenShortcuts::emailList()
                                     << u"Archive newsletter (or bulk archive)"_s;
        QTest::addRow("tasks") << Table::TasksTab << QList<int>{4, 2, 3} << ScreenShortcuts::taskBoard()
                               << u"Edit email labels"_s;
    }

    // The help lists exactly the keys its screen answers.
    void tables()
    {
        QFETCH(Table, table);
        QFETCH(QList<int>, rowsPerSection);
        QFETCH(QStringList, declared);
        QFETCH(QString, archiveRow);
        const QList<KeyboardShortcutSection> sections = KeyboardShortcutsHelp::sections(table);

        QStringList titles;
        QList<int> rows;
        for (const KeyboardShortcutSection& section : sections) {
            titles.append(section.title);
            rows.append(static_cast<int>(section.shortcuts.size()));
        }
        QCOMPARE(titles, (QStringList{u"Navigation"_s, u"Actions"_s, u"Selection"_s}));
        QCOMPARE(rows, rowsPerSection);
        QCOMPARE(sections.at(1).shortcuts.constFirst().description, archiveRow);
        QCOMPARE(listedSequences(table), portable(declared));
    }

    void model()
    {
        KeyboardShortcutsHelp help;
        QAbstractItemModelTester tester(&help, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(help.rowCount(), 11);
        QCOMPARE(help.index(0).data(KeyboardShortcutsHelp::StartsSectionRole).toBool(), true);
        QCOMPARE(help.index(5).data(KeyboardShortcutsHelp::SectionRole).toString(), u"Actions"_s);
        QCOMPARE(help.index(5).data(KeyboardShortcutsHelp::KeyTextRole).toString(), u"Ctrl E"_s);
        QCOMPARE(help.index(10).data(KeyboardShortcutsHelp::KeyTextRole).toString(), u"Esc"_s);

        help.setTable(Table::TasksTab);
        QCOMPARE(help.rowCount(), 9);
    }
};

QM_TEST_GUI_MAIN(TestKeyboardShortcutsHelp)

#include "tst_keyboardshortcutshelp.moc"
