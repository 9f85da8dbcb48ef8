#include "TestMain.h"
#include "helpers/LocalZone.h"
#include "state/MailSamples.h"

#include "core/Clock.h"
#include "models/BackupMetadata.h"
#include "models/EmailTask.h"
#include "ui/backups/BackupTexts.h"
#include "ui/common/DateFieldFormat.h"
#include "ui/emaillist/EmailListModel.h"
#include "ui/emails/EmailsTabTexts.h"
#include "ui/shell/BackupListModel.h"
#include "ui/tasks/TaskCardContent.h"

#include <QLocale>
#include <QScopeGuard>

namespace tst_datesshown {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// One instant: 14:34 on 9 March 2025 on the test's clock in Berlin.
const QDateTime instant(QDate(2025, 3, 9), QTime(13, 34), QTimeZone::utc());

QString withPlainSpaces(QString text)
{
    return text.replace(u'\u202F', u' ');
}

} // namespace

// The screens that show a date or a time show it alike, in the system
// locale's style: a task's card and its sheet, the mail list, the backups
// and the sync button's help.
class TestDatesShown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyScreenShowsTheSameDate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addRow("American English") << u"en_US"_s << u"Mar 9, 2025"_s << u"2:34 PM"_s;
        QTest::addRow("British English") << u"en_GB"_s << u"9 Mar 2025"_s << u"14:34"_s;
    }

    void everyScreenShowsTheSameDate()
    {
        QFETCH(QString, locale);
        QFETCH(QString, date);
        QFETCH(QString, time);
        const test::LocalZone berlin("Europe/Berlin");
        const auto restore = qScopeGuard([before = QLocale()] { QLocale::setDefault(before); });
        QLocale::setDefault(QLocale(locale));
        const QString dateAndTime = date + u' ' + time;

        Email email = test::sampleMessage(u"m1@A"_s);
        email.receivedDate = instant;
        EmailTask task = test::sampleTask(u"t"_s, u"m1@A"_s, TaskStage::inbox);
        task.dueDate = instant;
        const TaskCardContent card = TaskCardContent::make(task, email, {}, Clock::fixed(instant));
        QCOMPARE(card.receivedText, date);
        QCOMPARE(card.dueText, date);
        QCOMPARE(DateFieldFormat::text(*task.dueDate), date);

        EmailListModel list;
        list.setEmails(EmailList{email});
        QCOMPARE(withPlainSpaces(list.data(list.index(0), EmailListModel::DateTextRole).toString()), dateAndTime);

        BackupMetadata backup;
        backup.createdAt = instant;
        BackupListModel backups;
        backups.setBackups({backup});
        QCOMPARE(backups.data(backups.index(0), BackupListModel::DateTextRole).toString(), date);
        QCOMPARE(withPlainSpaces(backups.data(backups.index(0), BackupListModel::TimeTextRole).toString()), time);
        QCOMPARE(withPlainSpaces(BackupTexts::dateTime(instant, QTimeZone("Europe/Berlin"))), dateAndTime);

        // One day, written once.
        QCOMPARE(EmailsTabTexts::syncButtonTooltip(std::nullopt, 1, instant, instant).section(u" • "_s, 1), date);
    }
};

QM_TEST_GUI_MAIN(TestDatesShown)

} // namespace tst_datesshown
#include "tst_datesshown.moc"
