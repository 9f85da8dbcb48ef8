#include "TestMain.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace tst_settingspointers {

using namespace Qt::StringLiterals;

namespace {

const QString sourceRoot = QStringLiteral(QM_TEST_DATA_DIR "/../../src");

// "Settings → Data", also written with "->", " > " or "›": the page named
// is the run of capitalised words after the arrow.
const QRegularExpression pointer(u"\\bSettings(?:\\s*(?:→|->|›)\\s*|\\s+>\\s+)([A-Z][A-Za-z]*(?: [A-Z][A-Za-z]*)*)"_s);

// The titles of the settings window's pages, in the order of its tabs.
QStringList pageTitles()
{
    QFile window(sourceRoot + u"/ui/settings/SettingsWindow.qml"_s);
    if (!window.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(window.readAll());
    static const QRegularExpression titles(u"tabTitles\\s*:\\s*\\[([^\\]]*)\\]"_s);
    static const QRegularExpression title(u"qsTr\\(\"([^\"]+)\"\\)"_s);
    QStringList found;
    for (const QRegularExpressionMatch& match : title.globalMatch(titles.match(text).captured(1)))
        found.append(match.captured(1));
    return found;
}

// "file: page" of every pointer in `text` to a page that is not one of `pages`.
QStringList strayPointers(const QString& file, const QString& text, const QStringList& pages)
{
    QStringList stray;
    for (const QRegularExpressionMatch& match : pointer.globalMatch(text)) {
        const QString named = match.captured(1);
        if (!pages.contains(named))
            stray.append(file + u": "_s + named);
    }
    return stray;
}

} // namespace

// A text that sends the user to a page of the settings window names the page
// as its tab reads.
class TestSettingsPointers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyPointerNamesARealPage()
    {
        const QStringList pages = pageTitles();
        QCOMPARE(pages.size(), 8);
        QStringList stray;
        int pointers = 0;
        for (QDirIterator it(sourceRoot, {u"*.cpp"_s, u"*.h"_s, u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            pointers += int(text.count(pointer));
            stray += strayPointers(QDir(sourceRoot).relativeFilePath(file.fileName()), text, pages);
        }
        QVERIFY2(pointers >= 4, qPrintable(u"only %1 pointers found"_s.arg(pointers)));
        QVERIFY2(stray.isEmpty(), qPrintable(u"no such settings page: "_s + stray.join(u", "_s)));
    }

    // The check finds what it is meant to find.
    void recognisesPointers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stray");
        QTest::addRow("a page") << u"check your API key in Settings → LLM."_s << false;
        QTest::addRow("a page, then words") << u"Go to Settings → Accounts to authenticate."_s << false;
        QTest::addRow("two words") << u"in Settings → Background Sync."_s << false;
        QTest::addRow("no such page") << u"in Settings → LLM Configuration."_s << true;
        QTest::addRow("an ASCII arrow") << u"in Settings -> Data Management after restart."_s << true;
        QTest::addRow("an angle") << u"Go to Settings > Mailboxes to authenticate."_s << true;
        QTest::addRow("the window alone") << u"add categories in Settings first."_s << false;
    }

    void recognisesPointers()
    {
        QFETCH(QString, text);
        const QStringList pages{u"Accounts"_s, u"LLM"_s, u"Background Sync"_s, u"Data"_s};
        QTEST(!strayPointers(u"t"_s, text, pages).isEmpty(), "stray");
    }
};

QM_TEST_MAIN(TestSettingsPointers)

} // namespace tst_settingspointers
#include "tst_settingspointers.moc"
