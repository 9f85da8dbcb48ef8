#include "TestMain.h"

#include "services/store/StoredTextList.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_storedtextlist {

using namespace qm;
using namespace Qt::StringLiterals;

class TestStoredTextList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodesAsAJsonArrayAndBack_data();
    void encodesAsAJsonArrayAndBack();
};

void TestStoredTextList::encodesAsAJsonArrayAndBack_data()
{
    QTest::addColumn<QStringList>("texts");

    QTest::addRow("none") << QStringList();
    QTest::addRow("provider ids") << QStringList{u"AAMkAGI2TG93AAA="_s, u"18c2f0a1b2c3d4e5"_s, u"a-b_c"_s};
    QTest::addRow("an empty text") << QStringList{u""_s, u"x"_s};
    QTest::addRow("quotes and backslashes") << QStringList{u"plain"_s, u"say \"hi\""_s, u"C:\\mail"_s};
    QTest::addRow("control characters") << QStringList{u"line\nbreak\ttab\u0001"_s};
    QTest::addRow("beyond ASCII") << QStringList{u"caf\u00e9"_s, u"\u2603"_s, u"del\u007f"_s};
}

// Whatever a text holds, the stored form is the JSON array a JSON document
// writes, and reads back as it was.
void TestStoredTextList::encodesAsAJsonArrayAndBack()
{
    QFETCH(QStringList, texts);

    const QString stored = StoredTextList::encode(texts);

    QCOMPARE(stored,
             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact)));
    QCOMPARE(StoredTextList::decode(stored), texts);
}

QM_TEST_MAIN(TestStoredTextList)

} // namespace tst_storedtextlist
#include "tst_storedtextlist.moc"
