#include "ui/reading/WebEngineSetup.h"

#include "ui/reading/MessagePages.h"

#include <QWebEngineUrlScheme>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace qm {

void initializeWebEngine()
{
    QWebEngineUrlScheme scheme(MessagePages::scheme.toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(scheme);
    QtWebEngineQuick::initialize();
}

} // namespace qm
