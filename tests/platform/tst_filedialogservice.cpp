#include "TestMain.h"
#include "helpers/FileDialogDriver.h"

#include "platform/FileDialogService.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>
#include <optional>

namespace tst_filedialogservice {

using namespace qm;
using namespace Qt::StringLiterals;
using qm::test::FileDialogDriver;

namespace {

// A window of the program that a dialog is opened over; it counts the keys
// it is given.
class OwnerWindow : public QWindow
{
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++keys;
        event->accept();
    }
};

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The service, a window to open over and a folder to choose in; the paths
// the dialogs answered with.
struct Rig
{
    Rig()
    {
        owner.resize(700, 500);
        owner.show();
    }

    void open(FileDialogService::Kind kind, const QString& name = {}, const QStringList& filters = {})
    {
        FileDialogService::Request request;
        request.kind = kind;
        request.title = u"Export Data"_s;
        request.folder = folder.path();
        request.fileName = name;
        request.nameFilters = filters;
        service.open(request, &owner, &receiver, [this](const QString& path) { chosen.append(path); });
    }

    QTemporaryDir folder;
    OwnerWindow owner;
    QObject receiver;
    FileDialogService service{false};
    QStringList chosen;
};

} // namespace

class TestFileDialogService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The dialog is a window of its own, no smaller than its content needs,
    // over the window it was opened from, which takes no keys meanwhile; it
    // opens in the folder with the name filled in, and Return saves there.
    void aSaveOffersTheNameInTheFolder()
    {
        Rig rig;
        rig.open(FileDialogService::Kind::save, u"Quillmarsh-Backup-2025-03-07-0905.json"_s);
        QFileDialog* dialog = FileDialogDriver::shown();
        QVERIFY(dialog);
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowTitle(), u"Export Data"_s);
        QCOMPARE(dialog->windowHandle()->transientParent(), &rig.owner);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(dialog->width() >= dialog->minimumSizeHint().width());
        QVERIFY(dialog->height() >= dialog->minimumSizeHint().height());
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(rig.folder.path()).canonicalPath());
        QCOMPARE(FileDialogDriver::nameField(*dialog)->text(), u"Quillmarsh-Backup-2025-03-07-0905.json"_s);

        QTest::keyClick(&rig.owner, Qt::Key_Down);
        QCOMPARE(rig.owner.keys, 0);

        FileDialogDriver::pressReturn(*dialog);
        QTRY_COMPARE(rig.chosen, QStringList{rig.folder.filePath(u"Quillmarsh-Backup-2025-03-07-0905.json"_s)});
        QTRY_VERIFY(!FileDialogDriver::current());
        QTest::keyClick(&rig.owner, Qt::Key_Down);
        QCOMPARE(rig.owner.keys, 1);
    }

    // A name that is taken is replaced only when the user says so; "No"
    // leaves the dialog open for another name.
    void aTakenNameIsReplacedOnlyWhenConfirmed()
    {
        Rig rig;
        const QString taken = rig.folder.filePath(u"taken.json"_s);
        QVERIFY(write(taken, "kept"));
        rig.open(FileDialogService::Kind::save, u"taken.json"_s);
        QFileDialog* dialog = FileDialogDriver::shown();
        QVERIFY(dialog);

        QString question;
        FileDialogDriver::answerNextQuestion(QMessageBox::No, question);
        FileDialogDriver::pressReturn(*dialog);
        QVERIFY2(question.contains(u"taken.json already exists"_s), qPrintable(question));
        QVERIFY(dialog->isVisible());
        QVERIFY(rig.chosen.isEmpty());

        FileDialogDriver::answerNextQuestion(QMessageBox::Yes, question);
        FileDialogDriver::pressReturn(*dialog);
        QTRY_COMPARE(rig.chosen, QStringList{taken});
    }

    // Cancel, and the window manager's close, answer nothing, and the
    // dialog goes.
    void aCancelChoosesNothing_data()
    {
        QTest::addColumn<bool>("byClose");
        QTest::addRow("Cancel") << false;
        QTest::addRow("closed") << true;
    }

    void aCancelChoosesNothing()
    {
        QFETCH(bool, byClose);
        Rig rig;
        rig.open(FileDialogService::Kind::save, u"a.json"_s);
        QPointer<QFileDialog> dialog = FileDialogDriver::shown();
        QVERIFY(dialog);
        if (byClose)
            dialog->close();
        else
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(rig.chosen.isEmpty());
    }

    // An open dialog takes only a file that is there, of the kinds offered.
    void anOpenTakesAnExistingFile()
    {
        Rig rig;
        const QString existing = rig.folder.filePath(u"settings.json"_s);
        QVERIFY(write(existing, "{}"));
        rig.open(FileDialogService::Kind::open, {}, {u"JSON files (*.json)"_s});
        QFileDialog* dialog = FileDialogDriver::shown();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->nameFilters(), QStringList{u"JSON files (*.json)"_s});

        QString question;
        FileDialogDriver::answerNextQuestion(QMessageBox::Ok, question);
        FileDialogDriver::enter(*dialog, u"missing.json"_s);
        QVERIFY2(question.contains(u"missing.json"_s), qPrintable(question));
        QVERIFY(rig.chosen.isEmpty());
        QVERIFY(dialog->isVisible());
        FileDialogDriver::enter(*dialog, u"settings.json"_s);
        QTRY_COMPARE(rig.chosen, QStringList{existing});
    }

    // The screen that asked has gone: the answer reaches nobody.
    void aGoneReceiverHearsNothing()
    {
        Rig rig;
        auto receiver = std::make_unique<QObject>();
        bool called = false;
        FileDialogService::Request request;
        request.folder = rig.folder.path();
        request.fileName = u"a.json"_s;
        rig.service.open(request, &rig.owner, receiver.get(), [&called](const QString&) { called = true; });
        QFileDialog* dialog = FileDialogDriver::shown();
        QVERIFY(dialog);
        receiver.reset();
        FileDialogDriver::pressReturn(*dialog);
        QTRY_VERIFY(!FileDialogDriver::current());
        QVERIFY(!called);
    }

    // The dialogs go with the service.
    void theServiceClosesWhatIsOpen()
    {
        QTemporaryDir folder;
        QObject receiver;
        std::optional<FileDialogService> service(std::in_place, false);
        FileDialogService::Request request;
        request.folder = folder.path();
        service->open(request, nullptr, &receiver, [](const QString&) {});
        QPointer<QFileDialog> dialog = FileDialogDriver::shown();
        QVERIFY(dialog);
        service.reset();
        QVERIFY(dialog.isNull());
    }
};

QM_TEST_GUI_MAIN(TestFileDialogService)

} // namespace tst_filedialogservice
#include "tst_filedialogservice.moc"
