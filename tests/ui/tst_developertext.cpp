#include "TestMain.h"
#include "helpers/DeveloperText.h"

#include "core/Clock.h"
#include "core/Error.h"
#include "models/BulkOperation.h"
#include "platform/HttpResponse.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/MailboxActionResponse.h"
#include "ui/common/Icons.h"
#include "ui/editors/CustomLabelFormModel.h"
#include "ui/history/HistoryListModel.h"

namespace tst_developertext {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QStringList developerWords(const QString& text)
{
    return test::developerWordsIn(text, test::developerNames(Icons::symbols()));
}

// What a provider's refusal of the action says.
QString refusal(BulkEmailAction action, int status)
{
    try {
        MailboxActionResponse::validateHttpResponse(HttpResponse{status, {}, {}}, action, u"Gmail");
    } catch (const EmailFetchError& error) {
        return error.message();
    }
    return {};
}

} // namespace

// No user text with a raw action or symbol name: every bulk action as History,
// the interrupted-operation banner and a provider's refusal write it, and
// every symbol the custom label form offers, read as words.
class TestDeveloperText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theRuleFindsTheNames()
    {
        QCOMPARE(developerWords(u"3 of 10 emails to markRead"_s), QStringList{u"markRead"_s});
        QCOMPARE(developerWords(u"Icon doc.text."_s), QStringList{u"doc.text"_s});
        QCOMPARE(developerWords(u"3 of 10 emails marked read. See ann.lee@example.com"_s), QStringList());
    }

    void bulkActionsReadAsWords_data()
    {
        QTest::addColumn<BulkEmailAction>("action");
        for (const auto& entry : EnumTraits<BulkEmailAction>::entries)
            QTest::addRow("%s", qPrintable(entry.text.toString())) << entry.value;
    }

    void bulkActionsReadAsWords()
    {
        QFETCH(BulkEmailAction, action);
        BulkOperation operation;
        operation.actionType = action;
        operation.totalCount = 10;
        operation.completedEmailIds = {u"a"_s};
        operation.pendingEmailIds = {u"b"_s};
        HistoryListModel history(Clock::fixed(QDateTime::currentDateTimeUtc()));
        history.setOperations({operation}, {});
        const QStringList texts{
            operation.displayDescription(),
            history.data(history.index(0), HistoryListModel::DescriptionRole).toString(),
            refusal(action, 500),
            refusal(action, 302),
        };
        for (const QString& text : texts) {
            QVERIFY2(!text.isEmpty(), qPrintable(text));
            QVERIFY2(developerWords(text).isEmpty(), qPrintable(text));
            // The number of the status is no help to a reader either.
            QVERIFY2(!text.contains(u"HTTP"_s) && !text.contains(u"500"_s), qPrintable(text));
        }
        QVERIFY(texts.at(0).endsWith(actionVerb(action)));
        QVERIFY(texts.at(1).endsWith(actionPastTense(action)));
    }

    void labelSymbolsReadAsWords()
    {
        CustomLabelFormModel form;
        QSet<QString> titles;
        for (const QString& icon : CustomLabelFormModel::icons()) {
            form.setIcon(icon);
            const QString title = form.iconTitle();
            QVERIFY2(!title.isEmpty() && title != icon, qPrintable(icon));
            QVERIFY2(developerWords(title).isEmpty(), qPrintable(title));
            QVERIFY2(!titles.contains(title), qPrintable(title));
            titles.insert(title);
        }
        QCOMPARE(CustomLabelFormModel::iconTitleOf(u"doc.text"_s), u"Document"_s);
    }
};

QM_TEST_GUI_MAIN(TestDeveloperText)

} // namespace tst_developertext

#include "tst_developertext.moc"
