/*
 * Checks in which cases webEngineRefusal() gives a reason not to start the web engine. User id,
 * environment and arguments are passed in as plain values, so the cases for root need neither root
 * rights nor a change to the real environment.
 */
#include "TestMain.h"

#include "ui/reading/WebEngineSetup.h"

#include <QProcessEnvironment>

namespace tst_webenginesetup {

using namespace qm;
using namespace Qt::StringLiterals;

class TestWebEngineSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Chromium ends the process when it runs as root with its sandbox on;
    // each switch that turns the sandbox off lets it start.
    void refusal_data()
    {
        QTest::addColumn<uint>("user");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("refused");
        const QStringList program{u"quillmarsh"_s};
        QTest::addRow("a user") << 1000u << QStringList() << program << false;
        QTest::addRow("root") << 0u << QStringList() << program << true;
        QTest::addRow("root, sandbox off") << 0u << QStringList{u"QTWEBENGINE_DISABLE_SANDBOX=1"_s} << program << false;
        QTest::addRow("root, Chromium's switch")
            << 0u << QStringList{u"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox"_s} << program << false;
        // "--no-sandboxing" only begins like the switch, so flags have to be compared as whole
        // words.
        QTest::addRow("root, other Chromium flags")
            << 0u << QStringList{u"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandboxing"_s} << program << true;
        // The switch counts after "--webEngineArgs"; in the next row it stands without that marker
        // and changes nothing.
        QTest::addRow("root, the engine's argument")
            << 0u << QStringList() << QStringList{u"quillmarsh"_s, u"--webEngineArgs"_s, u"--no-sandbox"_s} << false;
        QTest::addRow("root, the switch among the program's own arguments")
            << 0u << QStringList() << QStringList{u"quillmarsh"_s, u"--no-sandbox"_s} << true;
    }

    void refusal()
    {
        QFETCH(uint, user);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(bool, refused);
        QProcessEnvironment variables;
        // Splits at the first "=" only, so a value that contains further equals signs stays whole.
        for (const QString& variable : environment)
            variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        // An empty text means that there is no refusal.
        QCOMPARE(!webEngineRefusal(user, variables, arguments).isEmpty(), refused);
    }
};

QM_TEST_MAIN(TestWebEngineSetup)

} // namespace tst_webenginesetup
#include "tst_webenginesetup.moc"
