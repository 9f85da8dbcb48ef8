/*
 * Registers the scheme of the message pages and starts Qt WebEngine, and separately decides
 * whether the engine may start at all. The decision depends on its parameters alone; the overload
 * without parameters feeds it this process's values.
 */
#include "ui/reading/WebEngineSetup.h"

#include "ui/reading/MessagePages.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QWebEngineUrlScheme>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool sandboxSwitchedOff(const QProcessEnvironment& environment, const QStringList& arguments)
{
    // Presence alone counts, so a value of 0 also reads as switched off.
    if (environment.contains(u"QTWEBENGINE_DISABLE_SANDBOX"_s))
        return true;
    const QString noSandbox = u"--no-sandbox"_s;
    if (environment.value(u"QTWEBENGINE_CHROMIUM_FLAGS"_s).split(u' ', Qt::SkipEmptyParts).contains(noSandbox))
        return true;
    const qsizetype engineArguments = arguments.indexOf(u"--webEngineArgs"_s);
    // The flag counts only behind "--webEngineArgs"; in front of it, it is ignored.
    return engineArguments >= 0 && arguments.mid(engineArguments + 1).contains(noSandbox);
}

} // namespace

void initializeWebEngine()
{
    QWebEngineUrlScheme scheme(MessagePages::scheme.toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(scheme);
    QtWebEngineQuick::initialize();
}

QString webEngineRefusal(uint effectiveUserId, const QProcessEnvironment& environment, const QStringList& arguments)
{
    if (effectiveUserId != 0 || sandboxSwitchedOff(environment, arguments))
        return {};
    return u"the web engine does not run as the root user with its sandbox on"_s;
}

const QString& webEngineRefusal()
{
    // Fixed by the first call, which has to come once the application object exists, because
    // arguments() is empty before that.
    static const QString refusal =
        webEngineRefusal(geteuid(), QProcessEnvironment::systemEnvironment(), QCoreApplication::arguments());
    return refusal;
}

} // namespace qm
