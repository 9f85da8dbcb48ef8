#include "TestMain.h"

#include "core/Base64Url.h"

#include <QRandomGenerator>

namespace tst_base64url {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// How the bodies were decoded before the one-pass decoder: every text goes
// through Qt's strict decoder.
std::optional<QByteArray> throughQt(const QString& data)
{
    QByteArray base64 = data.toLatin1();
    qsizetype size = 0;
    for (char c : std::as_const(base64)) {
        if (c == '\r' || c == '\n')
            continue;
        base64[size++] = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    base64.truncate(size);
    base64.append(QByteArray((4 - base64.size() % 4) % 4, '='));
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// Every text of up to `length` symbols from `alphabet`.
QStringList allTexts(const QString& alphabet, int length)
{
    QStringList texts{QString()};
    QStringList previous = texts;
    for (int i = 0; i < length; ++i) {
        QStringList longer;
        for (const QString& text : std::as_const(previous)) {
            for (const QChar c : alphabet)
                longer.append(text + c);
        }
        texts += longer;
        previous = longer;
    }
    return texts;
}

} // namespace

class TestBase64Url : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodes_data();
    void decodes();
    void agreesWithQtOnEveryShortText();
    void agreesWithQtOnRandomBodies();
    void agreesWithQtAroundEveryStrayCharacter();
};

void TestBase64Url::decodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addRow("empty") << QString() << QByteArray() << true;
    QTest::addRow("url alphabet, no padding") << u"-_8"_s << QByteArray("\xfb\xff", 2) << true;
    QTest::addRow("standard alphabet, padded") << u"+/8="_s << QByteArray("\xfb\xff", 2) << true;
    QTest::addRow("line breaks anywhere") << u"SGVs\r\nbG8\n"_s << QByteArray("Hello") << true;
    QTest::addRow("a space") << u"SGVs bG8"_s << QByteArray() << false;
    QTest::addRow("text beyond Latin-1") << u"SGVs€bG8"_s << QByteArray() << false;
}

void TestBase64Url::decodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const std::optional<QByteArray> decoded = Base64Url::decode(text);
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(*decoded, bytes);
}

void TestBase64Url::agreesWithQtOnEveryShortText()
{
    for (const QString& text : allTexts(u"AQz9-_+/=\n é"_s, 5)) {
        const std::optional<QByteArray> expected = throughQt(text);
        const std::optional<QByteArray> decoded = Base64Url::decode(text);
        QVERIFY2(decoded == expected, qPrintable(text));
    }
}

void TestBase64Url::agreesWithQtOnRandomBodies()
{
    QRandomGenerator random(46);
    const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"_s;
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = int(random.bounded(400));
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(alphabet.size()));
        // Now and then a line break, or a character that spoils the text.
        if (length > 0 && round % 3 == 0)
            text.insert(random.bounded(length), u"\r\n"_s);
        if (length > 0 && round % 7 == 0)
            text.insert(random.bounded(length), QChar(u"= .\u00e9\u20ac"_s.at(random.bounded(5))));
        QVERIFY2(Base64Url::decode(text) == throughQt(text), qPrintable(text));
    }
}

// Runs are decoded four symbols at a time: a character that does not
// belong, at any place of a run, and the characters either side of each
// range of the alphabet must end it as they do in Qt's decoder.
void TestBase64Url::agreesWithQtAroundEveryStrayCharacter()
{
    const QString run = u"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmN6MDk5+/-_"_s;
    const QString strays = u"\n=. @[`{/:,\u00c1\u0141\u00e9\u20ac"_s + QChar(0x8041) + QChar(0xFF41) + QChar(0xD800);
    for (qsizetype at = 0; at <= run.size(); ++at) {
        for (const QChar stray : strays) {
            QString text = run;
            text.insert(at, stray);
            QVERIFY2(Base64Url::decode(text) == throughQt(text), qPrintable(text));
            QVERIFY2(Base64Url::decode(text.chopped(1)) == throughQt(text.chopped(1)), qPrintable(text));
        }
    }
}

QM_TEST_MAIN(TestBase64Url)

} // namespace tst_base64url

#include "tst_base64url.moc"
