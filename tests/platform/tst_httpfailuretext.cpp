/*
 * Pins the wording HttpFailureText builds from a service name and an HTTP status, and its
 * agreement with the checks that detect a refused sign-in. One table-driven test takes a status
 * through reason, cause and failed, whose results must nest: the cause opens the reason, and the
 * reason closes the full failure text. The other feeds that full text to AuthenticationError and
 * AuthErrorTriage, so rewording the 401 or 403 sentence can break both tests.
 */
#include "TestMain.h"

#include "core/Error.h"
#include "platform/HttpFailureText.h"
#include "services/auth/AuthenticationError.h"
#include "state/accounts/AuthErrorTriage.h"

namespace tst_httpfailuretext {

using namespace qm;
using namespace Qt::StringLiterals;

// A failed request in words: what happened and what the user can do, never
// "(HTTP 503)".
class TestHttpFailureText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saysWhatHappenedAndWhatToDo_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addRow("503") << 503 << u"Office 365 is having problems at the moment. Try again in a few minutes."_s;
        QTest::addRow("500") << 500 << u"Office 365 is having problems at the moment. Try again in a few minutes."_s;
        QTest::addRow("429") << 429
                             << u"Office 365 is receiving too many requests. Wait a few minutes, then try again."_s;
        QTest::addRow("504") << 504
                             << u"Office 365 did not answer in time. Check your internet connection, then try again."_s;
        QTest::addRow("404") << 404
                             << u"Office 365 could not find it: it may have been moved or deleted. Refresh, then try "
                                u"again."_s;
        QTest::addRow("401") << 401
                             << u"Office 365 no longer accepts the authentication. Check the sign-in in Settings, "
                                u"then try again."_s;
        QTest::addRow("403") << 403
                             << u"Access denied by Office 365. Check the sign-in and its permissions in Settings, then "
                                u"try again."_s;
        QTest::addRow("400") << 400
                             << u"Office 365 refused the request. Try again later; if it keeps happening, export the "
                                u"logs in Settings → Diagnostics and report the problem."_s;
        // A redirect is neither a success nor an error status, so it gets the wording for an
        // unexpected answer.
        QTest::addRow("302") << 302 << u"Office 365 gave an answer the program did not expect. Try again later."_s;
    }

    void saysWhatHappenedAndWhatToDo()
    {
        QFETCH(int, status);
        QFETCH(QString, reason);
        QCOMPARE(HttpFailureText::reason(u"Office 365", status), reason);
        // The cause alone, for work the program repeats by itself: no advice.
        const QString cause = HttpFailureText::cause(u"Office 365", status);
        // For 503 the cause is "Office 365 is having problems at the moment." and the reason goes
        // on with a space and the advice. Including the space makes a reason without any advice
        // fail as well.
        QVERIFY2(reason.startsWith(cause + u' ') && cause.endsWith(u'.'), qPrintable(cause));
        // Advice can open a sentence or sit inside one ("Wait a few minutes, then try again"),
        // hence the search that ignores case.
        QVERIFY2(!cause.contains(u"try again"_s, Qt::CaseInsensitive)
                     && !cause.contains(u"wait"_s, Qt::CaseInsensitive),
                 qPrintable(cause));
        QCOMPARE(HttpFailureText::failed(u"Could not list the Office 365 categories.", u"Office 365", status),
                 u"Could not list the Office 365 categories. "_s + reason);
    }

    // A refused sign-in still reads as one to the checks that send the user
    // to sign in again, now that no status number says so.
    void aRefusedSignInIsRecognised_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused");
        QTest::addRow("401") << 401 << true;
        QTest::addRow("403") << 403 << true;
        // These two rows guard against checks that take every failure for a refused sign-in.
        QTest::addRow("404") << 404 << false;
        QTest::addRow("500") << 500 << false;
    }

    void aRefusedSignInIsRecognised()
    {
        QFETCH(int, status);
        QFETCH(bool, refused);
        const QString text = HttpFailureText::failed(u"Could not fetch the changes.", u"Office 365", status);
        // The Error carries the status number beside the text, whereas the triage below gets the
        // text alone and must reach its verdict from the wording.
        QCOMPARE(AuthenticationError::isAuthError(Error(u"DeltaSyncError"_s, status, text)), refused);
        QCOMPARE(AuthErrorTriage::classify(text) == AuthErrorTriage::Verdict::authentication, refused);
    }
};

QM_TEST_MAIN(TestHttpFailureText)

} // namespace tst_httpfailuretext

#include "tst_httpfailuretext.moc"
