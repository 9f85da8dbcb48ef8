#include "TestMain.h"
#include "state/MailSamples.h"

#include "models/CustomLabel.h"
#include "models/EmailCategory.h"
#include "state/mail/EmailPaneFilter.h"

namespace tst_emailpanefilter {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QStringList categoryNames{u"Work"_s, u"Newsletters"_s, u"Other"_s};

// `labelled` are the messages ("<id>@<account>") that carry Finance.
EmailPaneFilter::Inputs inputs(const QStringList& messages, const QStringList& labelled)
{
    EmailPaneFilter::Inputs in;
    in.selectors.accounts = sampleAccounts({u"A"_s, u"B"_s});
    in.selectors.categories = sampleCategories(categoryNames);
    for (Email email : sampleMessages(messages)) {
        if (labelled.contains(keyLabel(email)))
            email.secondaryLabels.append(SecondaryLabel::finance);
        in.selectors.emails.append(email);
    }
    return in;
}

std::optional<EmailCategory> category(const EmailPaneFilter::Inputs& in, const QString& name)
{
    for (const EmailCategory& category : in.selectors.categories) {
        if (category.name == name)
            return category;
    }
    return std::nullopt;
}

// "Work=1 Newsletters=0 Other=2"
QString counts(const EmailPaneFilter& filter, const EmailPaneFilter::Inputs& in)
{
    QStringList parts;
    for (const EmailCategory& category : in.selectors.categories)
        parts.append(category.name + u"="_s + QString::number(filter.categoryCounts().value(category.id)));
    return parts.join(u' ');
}

CustomLabel customLabel(const QString& name)
{
    CustomLabel label;
    label.id = QUuid::createUuid();
    label.name = name;
    return label;
}

} // namespace

class TestEmailPaneFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pane_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("labelled");
        QTest::addColumn<bool>("hideNewsletters");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("financeSelected");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("pane");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<int>("financeCount");

        const QStringList mixed{u"1@A:Work"_s, u"2@A:Newsletters"_s, u"3@A"_s, u"4@B:Work"_s, u"5@A:Work out"_s};
        QTest::newRow("newsletters hidden from all mail")
            << mixed << QStringList() << true << QString() << false << QString()
            << QStringList{u"1@A"_s, u"3@A"_s, u"4@B"_s} << u"Work=2 Newsletters=0 Other=1"_s << 0;
        QTest::newRow("the Newsletters category still lists them")
            << mixed << QStringList() << true << QString() << false << u"Newsletters"_s << QStringList{u"2@A"_s}
            << u"Work=2 Newsletters=0 Other=1"_s << 0;
        QTest::newRow("newsletters shown")
            << mixed << QStringList() << false << QString() << false << QString()
            << QStringList{u"1@A"_s, u"2@A"_s, u"3@A"_s, u"4@B"_s} << u"Work=2 Newsletters=1 Other=1"_s << 0;
        QTest::newRow("one account") << mixed << QStringList() << true << u"B"_s << false << QString()
                                     << QStringList{u"4@B"_s} << u"Work=1 Newsletters=0 Other=0"_s << 0;
        // Label counts come before the label filter; category counts after it.
        QTest::newRow("label selected") << mixed << QStringList{u"1@A"_s, u"3@A"_s} << true << QString() << true
                                        << QString() << QStringList{u"1@A"_s, u"3@A"_s}
                                        << u"Work=1 Newsletters=0 Other=1"_s << 2;
        QTest::newRow("label and category")
            << mixed << QStringList{u"1@A"_s, u"3@A"_s} << true << QString() << true << u"Work"_s
            << QStringList{u"1@A"_s} << u"Work=1 Newsletters=0 Other=1"_s << 2;
        QTest::newRow("label of another account counts 0")
            << mixed << QStringList{u"4@B"_s} << true << u"A"_s << false << QString() << QStringList{u"1@A"_s, u"3@A"_s}
            << u"Work=1 Newsletters=0 Other=1"_s << 0;
        QTest::newRow("one message id in two accounts")
            << QStringList{u"1@A:Work"_s, u"1@B:Work"_s} << QStringList{u"1@B"_s} << true << QString() << false
            << u"Work"_s << QStringList{u"1@A"_s, u"1@B"_s} << u"Work=2 Newsletters=0 Other=0"_s << 1;
        QTest::newRow("Other takes the unknown categories")
            << QStringList{u"1@A:Mystery"_s, u"2@A:"_s, u"3@A:Other"_s, u"4@A:Work"_s} << QStringList() << true
            << QString() << false << u"Other"_s << QStringList{u"1@A"_s, u"2@A"_s, u"3@A"_s}
            << u"Work=1 Newsletters=0 Other=3"_s << 0;
    }

    void pane()
    {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, labelled);
        QFETCH(bool, hideNewsletters);
        QFETCH(QString, account);
        QFETCH(bool, financeSelected);
        QFETCH(QString, category);

        EmailPaneFilter::Inputs in = inputs(messages, labelled);
        in.hideNewsletters = hideNewsletters;
        if (!account.isEmpty())
            in.currentAccount = sampleAccount(account);
        if (financeSelected)
            in.selectedLabel = EmailSelectedLabel::predefined(SecondaryLabel::finance);
        const EmailPaneFilter filter(in);

        QTEST(keyLabels(
                  filter.paneEmails(category.isEmpty() ? std::nullopt : tst_emailpanefilter::category(in, category))),
              "pane");
        QTEST(counts(filter, in), "counts");
        QTEST(filter.count(SecondaryLabel::finance), "financeCount");
        // Labels in use come from every stored message.
        QCOMPARE(filter.usedPredefinedLabels().isEmpty(), labelled.isEmpty());
    }

    void labelsInUseAreSortedPlainly()
    {
        EmailPaneFilter::Inputs in = inputs({u"1@A"_s, u"2@B out"_s}, {});
        QList<Email> emails = in.selectors.emails.toList();
        emails[0].secondaryLabels = {SecondaryLabel::completedTask, SecondaryLabel::alert};
        emails[1].secondaryLabels = {SecondaryLabel::banking};
        const CustomLabel apple = customLabel(u"apple"_s);
        const CustomLabel zebra = customLabel(u"Zebra"_s);
        const CustomLabel unused = customLabel(u"Alpha"_s);
        in.customLabels = {apple, unused, zebra};
        emails[0].customLabelIds = {apple.id, QUuid::createUuid()};
        emails[1].customLabelIds = {zebra.id};
        in.selectors.emails = emails;
        const EmailPaneFilter filter(in);

        QCOMPARE(filter.usedPredefinedLabels(), (QList<SecondaryLabel>{SecondaryLabel::alert, SecondaryLabel::banking,
                                                                       SecondaryLabel::completedTask}));
        QStringList names;
        for (const CustomLabel& label : filter.usedCustomLabels())
            names.append(label.name);
        QCOMPARE(names, (QStringList{u"Zebra"_s, u"apple"_s}));
        // The message out of the inbox is listed but not counted.
        QCOMPARE(filter.count(zebra.id), 0);
        QCOMPARE(filter.count(apple.id), 1);
    }

    // A filter made ahead, on the worker that merged a reload, serves only
    // the inputs it was made from.
    void madeForItsOwnInputsOnly_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("isFor");

        QTest::newRow("nothing") << u""_s << true;
        QTest::newRow("a copy of the list") << u"copy"_s << true;
        QTest::newRow("a message changed in a copy") << u"edit"_s << false;
        QTest::newRow("another list of as many messages") << u"other list"_s << false;
        QTest::newRow("a message hidden") << u"exclude"_s << false;
        QTest::newRow("another account chosen") << u"account"_s << false;
        QTest::newRow("a label chosen") << u"label"_s << false;
        QTest::newRow("newsletters shown") << u"newsletters"_s << false;
        QTest::newRow("a category renamed") << u"category"_s << false;
    }

    void madeForItsOwnInputsOnly()
    {
        QFETCH(QString, change);

        const EmailPaneFilter::Inputs made = inputs({u"1@A:Work"_s, u"2@B:Newsletters"_s}, {});
        const EmailPaneFilter filter(made);
        EmailPaneFilter::Inputs now = made;
        if (change == u"edit") {
            QList<Email> edited = now.selectors.emails.toList();
            edited[0].isRead = !edited[0].isRead;
            now.selectors.emails = edited;
        } else if (change == u"other list")
            now.selectors.emails = inputs({u"1@A:Work"_s, u"2@B:Newsletters"_s}, {}).selectors.emails;
        else if (change == u"exclude")
            now.selectors.temporarilyExcludedEmailIds.insert(now.selectors.emails.at(0).key());
        else if (change == u"account")
            now.currentAccount = sampleAccount(u"B"_s);
        else if (change == u"label")
            now.selectedLabel = EmailSelectedLabel::predefined(SecondaryLabel::finance);
        else if (change == u"newsletters")
            now.hideNewsletters = !now.hideNewsletters;
        else if (change == u"category")
            now.selectors.categories[0].name = u"Job"_s;

        QTEST(filter.isFor(now), "isFor");
    }
};

QM_TEST_MAIN(TestEmailPaneFilter)

} // namespace tst_emailpanefilter
#include "tst_emailpanefilter.moc"
