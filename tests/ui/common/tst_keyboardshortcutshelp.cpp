/*
 * Checks the shortcut lists shown as help, first as plain data and then as an item model. The
 * static sections() is compared for each table by section titles, row counts and first action. The
 * model test then reads the same kind of data flattened into one list, where rows run on from
 * section to section, and switches the table while a model tester is attached.
 */
#include "TestMain.h"

#include "ui/common/KeyboardShortcutsHelp.h"

#include <QAbstractItemModelTester>

namespace tst_keyboardshortcutshelp {

using namespace qm;
using namespace Qt::StringLiterals;
using Table = KeyboardShortcutsHelp::Table;

class TestKeyboardShortcutsHelp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tables_data()
    {
        QTest::addColumn<Table>("table");
        QTest::addColumn<QList<int>>("rowsPerSection");
        QTest::addColumn<QString>("firstAction");
        QTest::addRow("emails") << Table::EmailsTab << QList<int>{5, 3, 3} << u"Archive email (or bulk archive)"_s;
        QTest::addRow("newsletters") << Table::NewslettersTab << QList<int>{5, 3, 3}
                                     << u"Archive newsletter (or bulk archive)"_s;
        QTest::addRow("tasks") << Table::TasksTab << QList<int>{4, 2, 3} << u"Edit email labels"_s;
    }

    // Three sections, the first action of each its own; modifiers in this
    // desktop's words.
    void tables()
    {
        QFETCH(Table, table);
        QFETCH(QList<int>, rowsPerSection);
        QFETCH(QString, firstAction);
        const QList<KeyboardShortcutSection> sections = KeyboardShortcutsHelp::sections(table);

        QStringList titles;
        QList<int> rows;
        for (const KeyboardShortcutSection& section : sections) {
            titles.append(section.title);
            rows.append(static_cast<int>(section.shortcuts.size()));
        }
        // The extra parentheses keep the commas of the list from being taken as macro arguments. A
        // failed comparison leaves the test, so sections.at(1) below is reached only when there
        // are three sections.
        QCOMPARE(titles, (QStringList{u"Navigation"_s, u"Actions"_s, u"Selection"_s}));
        QCOMPARE(rows, rowsPerSection);
        QCOMPARE(sections.at(1).shortcuts.constFirst().description, firstAction);
        for (const KeyboardShortcutSection& section : sections) {
            for (const KeyboardShortcutInfo& shortcut : section.shortcuts) {
                // A shortcut without modifiers passes, as the loop has nothing to check.
                for (const QString& modifier : shortcut.modifiers)
                    QVERIFY2(modifier == u"Ctrl"_s || modifier == u"Shift"_s, qPrintable(modifier));
            }
        }
    }

    void model()
    {
        KeyboardShortcutsHelp help;
        // Stays attached for the whole test, so the change of table below is checked for
        // consistent model signals too; a breach fails the test.
        QAbstractItemModelTester tester(&help, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A new model starts with a table of 5 + 3 + 3 rows: 0 to 4 are Navigation, 5 to 7 Actions
        // and 8 to 10 Selection, which gives the indexes used below.
        QCOMPARE(help.rowCount(), 11);
        QCOMPARE(help.index(0).data(KeyboardShortcutsHelp::StartsSectionRole).toBool(), true);
        QCOMPARE(help.index(2).data(KeyboardShortcutsHelp::KeyTextRole).toString(), u"Space"_s);
        QCOMPARE(help.index(5).data(KeyboardShortcutsHelp::SectionRole).toString(), u"Actions"_s);
        QCOMPARE(help.index(5).data(KeyboardShortcutsHelp::KeyTextRole).toString(), u"Ctrl+E"_s);
        QCOMPARE(help.index(6).data(KeyboardShortcutsHelp::KeyTextRole).toString(), u"Ctrl+L"_s);
        QCOMPARE(help.index(10).data(KeyboardShortcutsHelp::KeyTextRole).toString(), u"Esc"_s);

        help.setTable(Table::TasksTab);
        // The tasks table has 4 + 2 + 3 rows.
        QCOMPARE(help.rowCount(), 9);
    }
};

QM_TEST_GUI_MAIN(TestKeyboardShortcutsHelp)

} // namespace tst_keyboardshortcutshelp

#include "tst_keyboardshortcutshelp.moc"
