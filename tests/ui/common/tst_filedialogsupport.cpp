#include "TestMain.h"
#include "log/LogCapture.h"

#include "ui/common/FileDialogSupport.h"

#include <QQmlEngine>

#include <memory>

namespace tst_filedialogsupport {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

class TestFileDialogSupport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The file dialogs open here: every module Qt Quick's own dialog needs is
    // installed (scripts/install-deps names them).
    void theDialogsOpenHere()
    {
        QQmlEngine engine;
        const std::unique_ptr<FileDialogSupport> support(FileDialogSupport::create(&engine, &engine));
        QVERIFY(support->available());
    }

    // A module that is missing says so, and is logged; nothing else happens.
    void aMissingModuleIsReported()
    {
        QQmlEngine engine;
        LogCapture log;
        QVERIFY(!FileDialogSupport::canImport(engine, {u"QtQuick.Dialogs"_s, u"Qt.labs.nosuchmodule"_s}));
        QCOMPARE(log.messagesStartingWith(u"File dialogs cannot open: "_s, u"ui"_s).size(), 1);
        QVERIFY(FileDialogSupport::canImport(engine, {u"QtQuick.Dialogs"_s}));
    }
};

QM_TEST_MAIN(TestFileDialogSupport)

} // namespace tst_filedialogsupport
#include "tst_filedialogsupport.moc"
