#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace qm {

class MessagePages;

// Serves the message pages on their own scheme, each once, to the view that
// navigates to it. Nothing else is served: a relative reference in a message
// resolves to this scheme and gets nothing.
class HtmlMessageSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    // `pages` must outlive the handler.
    explicit HtmlMessageSchemeHandler(MessagePages& pages, QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    MessagePages& m_pages;
};

} // namespace qm
