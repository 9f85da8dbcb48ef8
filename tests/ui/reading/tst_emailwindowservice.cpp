#include "TestMain.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "ui/reading/EmailWindowService.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace tst_emailwindowservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using Opener = EmailWindowService::Opener;

namespace {

// "a" and the rest are ids of account A; "a@B" is the same id under account B.
EmailKey key(const QString& label)
{
    const QStringList parts = label.split(u'@');
    return {parts.at(0), sampleAccountId(parts.size() > 1 ? parts.at(1) : u"A"_s)};
}

QList<EmailKey> keys(const QStringList& labels)
{
    QList<EmailKey> list;
    for (const QString& label : labels)
        list.append(key(label));
    return list;
}

QString label(const std::optional<EmailKey>& key)
{
    if (!key)
        return u"none"_s;
    return key->providerAccountId == sampleAccountId(u"A"_s) ? key->id : key->id + u"@B"_s;
}

int windowIdAt(const EmailWindowService& windows, int row)
{
    return windows.data(windows.index(row), EmailWindowService::WindowIdRole).toInt();
}

} // namespace

class TestEmailWindowService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walksTheListByFirstPlace_data()
    {
        QTest::addColumn<QStringList>("context");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        const QStringList abc{u"a"_s, u"b"_s, u"c"_s};
        QTest::addRow("empty list") << QStringList() << u"a"_s << u"none"_s << u"none"_s;
        QTest::addRow("first") << abc << u"a"_s << u"b"_s << u"none"_s;
        QTest::addRow("middle") << abc << u"b"_s << u"c"_s << u"a"_s;
        QTest::addRow("last") << abc << u"c"_s << u"none"_s << u"b"_s;
        QTest::addRow("not listed") << abc << u"x"_s << u"none"_s << u"none"_s;
        QTest::addRow("first place counts") << QStringList{u"a"_s, u"b"_s, u"a"_s} << u"a"_s << u"b"_s << u"none"_s;
        QTest::addRow("same id, other account")
            << QStringList{u"a"_s, u"a@B"_s, u"b"_s} << u"a@B"_s << u"b"_s << u"a"_s;
        QTest::addRow("an id of another account is not listed") << abc << u"b@B"_s << u"none"_s << u"none"_s;
    }

    void walksTheListByFirstPlace()
    {
        QFETCH(QStringList, context);
        QFETCH(QString, from);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        EmailWindowService windows;
        windows.setNavigationContext(Opener::Search, keys(context));
        windows.open(key(u"a"_s), Opener::Search);
        const int window = windowIdAt(windows, 0);
        QCOMPARE(label(windows.nextEmail(window, key(from))), next);
        QCOMPARE(label(windows.previousEmail(window, key(from))), previous);
        QCOMPARE(windows.isInNavigationContext(window, key(from)), context.contains(label(key(from))));
        QCOMPARE(label(windows.nextEmail(window + 1, key(from))), u"none"_s);
    }

    void replacesTheListOnlyWhenItChanges()
    {
        EmailWindowService windows;
        QSignalSpy changed(&windows, &EmailWindowService::navigationContextChanged);
        QList<Email> emails = sampleMessages({u"a@A"_s, u"b@A"_s, u"a@B"_s});
        windows.setNavigationEmails(Opener::EmailsTab, QVariant::fromValue(emails));
        windows.setNavigationEmails(Opener::EmailsTab, QVariant::fromValue(emails));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(windows.navigationContext(Opener::EmailsTab), keys({u"a"_s, u"b"_s, u"a@B"_s}));
        windows.setNavigationEmails(
            Opener::EmailsTab,
            QVariantList{QVariantMap{{u"id"_s, u"c"_s}, {u"accountId"_s, sampleAccountId(u"A"_s).toString()}}});
        QCOMPARE(windows.navigationContext(Opener::EmailsTab), keys({u"c"_s}));
        QCOMPARE(changed.size(), 2);
        QVERIFY(windows.navigationContext(Opener::Newsletters).isEmpty());
    }

    // The emails tab replaces its list whenever its messages change, as when
    // opening a newsletter from the feed reads it: only the windows opened
    // from the emails tab follow. A window opened without a list walks the
    // latest opener's; one opened again from another list walks that one.
    void eachWindowWalksTheListItWasOpenedFrom()
    {
        EmailWindowService windows;
        windows.setNavigationContext(Opener::EmailsTab, keys({u"a"_s, u"b"_s}));
        windows.open(key(u"a"_s), Opener::EmailsTab);
        windows.setNavigationContext(Opener::Newsletters, keys({u"n1"_s, u"n2"_s, u"n3"_s}));
        windows.open(key(u"n1"_s), Opener::Newsletters);
        windows.open(key(u"n3"_s));
        const int fromTab = windowIdAt(windows, 0);
        const int fromFeed = windowIdAt(windows, 1);
        const int fromTask = windowIdAt(windows, 2);

        QSignalSpy changed(&windows, &EmailWindowService::navigationContextChanged);
        windows.setNavigationContext(Opener::EmailsTab, keys({u"a"_s, u"c"_s}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(label(windows.nextEmail(fromTab, key(u"a"_s))), u"c"_s);
        QCOMPARE(label(windows.nextEmail(fromFeed, key(u"n1"_s))), u"n2"_s);
        QCOMPARE(label(windows.previousEmail(fromTask, key(u"n3"_s))), u"n2"_s);

        windows.setNavigationContext(Opener::Search, keys({u"x"_s, u"n1"_s}));
        windows.open(key(u"n1"_s), Opener::Search);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(label(windows.previousEmail(fromFeed, key(u"n1"_s))), u"x"_s);
        QCOMPARE(label(windows.previousEmail(fromTask, key(u"n3"_s))), u"n2"_s);
        windows.open(key(u"n1"_s));
        QCOMPARE(label(windows.nextEmail(fromFeed, key(u"n1"_s))), u"none"_s);
        QCOMPARE(windows.rowCount(), 3);
    }

    void keepsOneWindowPerMessage()
    {
        EmailWindowService windows;
        QAbstractItemModelTester tester(&windows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy raised(&windows, &EmailWindowService::raiseRequested);

        windows.open(key(u"a"_s));
        windows.open(key(u"a@B"_s));
        windows.openFrom(u"a"_s, sampleAccountId(u"A"_s).toString(), Opener::EmailsTab);
        windows.open(QString(), QString());
        QCOMPARE(windows.openEmails(), keys({u"a"_s, u"a@B"_s}));
        QCOMPARE(raised.size(), 1);
        const int first = windowIdAt(windows, 0);
        QCOMPARE(raised.constFirst().constFirst().toInt(), first);

        // A window that moves on shows its new message under the same row.
        QSignalSpy changed(&windows, &QAbstractItemModel::dataChanged);
        windows.windowSwitched(first, key(u"b"_s));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(windows.data(windows.index(0), EmailWindowService::EmailIdRole).toString(), u"b"_s);
        QCOMPARE(windows.data(windows.index(0), EmailWindowService::AccountIdRole).toString(),
                 sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces).toUpper());
        windows.open(key(u"a"_s));
        QCOMPARE(windows.rowCount(), 3);

        windows.windowClosed(first);
        windows.windowClosed(9999);
        QCOMPARE(windows.openEmails(), keys({u"a@B"_s, u"a"_s}));
    }
};

QM_TEST_MAIN(TestEmailWindowService)

} // namespace tst_emailwindowservice

#include "tst_emailwindowservice.moc"
