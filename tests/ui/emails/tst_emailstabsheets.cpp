#include "EmailsTabRig.h"
#include "TestMain.h"

#include "models/NamedColor.h"
#include "state/mail/MailState.h"
#include "ui/emails/CategorySuggestionsModel.h"
#include "ui/emails/EmailsTabAlerts.h"
#include "ui/emails/EmailsTabSheets.h"

#include <QAbstractItemModelTester>

namespace tst_emailstabsheets {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString suggestionReply =
    u"Sure! Here are my ideas:\n[{\"name\": \"Client Work\", \"description\": \"Projects\", \"rationale\": \"Many "
    u"threads\", \"examples\": [\"a\", \"b\", \"c\", \"d\"]}, {\"name\": \"newsletters\", \"description\": \"Dup\", "
    u"\"rationale\": \"r\", \"examples\": []}, {\"name\": \"Travel\", \"description\": \"\", \"rationale\": \"r\", "
    u"\"examples\": []}]\nHope this helps."_s;

} // namespace

class TestEmailsTabSheets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void suggestionsFromTheLocalModel()
    {
        EmailsTabRig tab;
        // The server and model of the settings, not the default ones.
        FakeOllamaServer configured;
        configured.setGenerateReply(suggestionReply);
        tab.state().preferences()->setOllamaBaseURL(configured.baseURL());
        tab.state().preferences()->setOllamaModel(u"qwen2.5:7b"_s);
        tab.state().mail()->setEmails(sampleMessages({u"1@A:Work"_s}));
        QAbstractItemModelTester tester(tab.model.sheets()->suggestions());
        const qsizetype before = tab.categories().size();

        tab.model.sheets()->suggestCategories();
        QVERIFY(tab.model.sheets()->isAnalyzingCategories());
        tab.model.sheets()->suggestCategories();
        QTRY_VERIFY(tab.model.sheets()->showingCategorySuggestions());
        QCOMPARE(configured.generateRequests().size(), 1);
        QCOMPARE(configured.generateRequests().constFirst().value(u"model"_s).toString(), u"qwen2.5:7b"_s);
        QVERIFY(tab.rig.ollama.generateRequests().isEmpty());
        QVERIFY(!tab.model.sheets()->isAnalyzingCategories());

        CategorySuggestionsModel& sheet = *tab.model.sheets()->suggestions();
        QCOMPARE(sheet.count(), 3);
        QCOMPARE(sheet.subtitle(), u"Based on 3 suggestions from analyzing your emails"_s);
        QVERIFY(sheet.allSelected());
        QCOMPARE(sheet.data(sheet.index(0), CategorySuggestionsModel::ExamplesRole).toStringList().size(), 3);
        sheet.toggle(2);
        QCOMPARE(sheet.selectedCount(), 2);
        QVERIFY(!sheet.allSelected());
        sheet.addSelected();

        // "newsletters" is the existing "Newsletters"; "Travel" was deselected.
        const QList<EmailCategory> after = tab.categories();
        QCOMPARE(after.size(), before + 1);
        QCOMPARE(after.constLast().name, u"Client Work"_s);
        QCOMPARE(after.constLast().description, std::optional(u"Projects"_s));
        QCOMPARE(after.constLast().colorHex, colorValue(NamedColor::blue).toHex());
    }

    void colours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<NamedColor>("color");
        QTest::newRow("Networking") << u"Networking"_s << NamedColor::blue;
        QTest::newRow("Social Newsletters") << u"Social Newsletters"_s << NamedColor::purple;
        QTest::newRow("Spam Filters") << u"Spam Filters"_s << NamedColor::gray;
        QTest::newRow("Family Money") << u"Family Money"_s << NamedColor::green;
        QTest::newRow("Travel") << u"Travel"_s << NamedColor::indigo;
    }

    void colours()
    {
        QFETCH(QString, name);
        QTEST(CategorySuggestionsModel::assignColor(name), "color");
    }

    void aFailedAnalysisShowsTheError()
    {
        EmailsTabRig tab;
        tab.rig.ollama.enqueueGenerate(FakeResponse{500, {}, "boom"});
        tab.state().mail()->setEmails(sampleMessages({u"1@A:Work"_s}));
        tab.model.sheets()->suggestCategories();
        QTRY_VERIFY(tab.model.alerts()->showingErrorAlert());
        QVERIFY(tab.model.alerts()->errorAlertText().startsWith(u"Category analysis failed: "_s));
        QVERIFY(!tab.model.sheets()->isAnalyzingCategories());
        QVERIFY(!tab.model.sheets()->showingCategorySuggestions());
    }
};

QM_TEST_GUI_MAIN(TestEmailsTabSheets)

} // namespace tst_emailstabsheets
#include "tst_emailstabsheets.moc"
