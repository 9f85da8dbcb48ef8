#include "TestMain.h"

#include "ui/common/TextMarks.h"

namespace tst_textmarks {

using namespace qm;
using namespace Qt::StringLiterals;

// The marks that begin lines are told apart from the words, whichever form
// the mark takes, and nothing else is: a bullet, a digit, a sign written as
// text, or an emoji that is a word's first letter.
class TestTextMarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<QStringList>("words");

        QTest::addRow("the recovery summary")
            << u"Recovery complete!\n\n✅ 2 categories imported\n⏭️ 1 category already exists (skipped)\n🏷️ 1 "
               u"secondary label found:\n   • Finance\n\n⚠️ 1 unknown label found (not imported):\n   • Foo"_s
            << QStringList{{}, u"✅"_s, u"⏭️"_s, u"🏷️"_s, {}, u"⚠️"_s, {}}
            << QStringList{u"Recovery complete!\n"_s,
                           u"2 categories imported"_s,
                           u"1 category already exists (skipped)"_s,
                           u"1 secondary label found:"_s,
                           u"   • Finance\n"_s,
                           u"1 unknown label found (not imported):"_s,
                           u"   • Foo"_s};
        QTest::addRow("lines without a mark stay one text")
            << u"Data exported successfully to:\nbackup.json\n\nKeep it safe."_s << QStringList{{}}
            << QStringList{u"Data exported successfully to:\nbackup.json\n\nKeep it safe."_s};
        QTest::addRow("no marks") << u"Delete the backup?"_s << QStringList{{}} << QStringList{u"Delete the backup?"_s};
        QTest::addRow("a sign written as text") << u"\u26A0 Careful"_s << QStringList{{}}
                                                << QStringList{u"\u26A0 Careful"_s};
        QTest::addRow("an emoji that begins a word") << u"⭐Rated"_s << QStringList{{}} << QStringList{u"⭐Rated"_s};
        QTest::addRow("a joined emoji") << u"👩‍💻 Dev notes"_s << QStringList{u"👩‍💻"_s}
                                        << QStringList{u"Dev notes"_s};
        QTest::addRow("a digit") << u"1 email"_s << QStringList{{}} << QStringList{u"1 email"_s};
        QTest::addRow("a mark alone") << u"✅"_s << QStringList{{}} << QStringList{u"✅"_s};
    }

    void split()
    {
        QFETCH(QString, text);
        QStringList marks;
        QStringList words;
        for (const TextMarks::Line& line : TextMarks::split(text)) {
            marks.append(line.mark);
            words.append(line.text);
        }
        QTEST(marks, "marks");
        QTEST(words, "words");
    }
};

QM_TEST_MAIN(TestTextMarks)

} // namespace tst_textmarks

#include "tst_textmarks.moc"
