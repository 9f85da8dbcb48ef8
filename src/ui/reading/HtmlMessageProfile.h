#pragma once

#include "ui/reading/MessagePages.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickWebEngineProfile;

namespace qm {

class HtmlMessageRequestInterceptor;
class HtmlMessageSchemeHandler;

// The one web profile every message view uses: off the record, so that
// nothing a message loads is kept on disk, with the pages' scheme and the
// filter every request passes through.
class HtmlMessageProfile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A WebEngineProfile; plain here so that this header needs no web engine.
    Q_PROPERTY(QObject* profile READ profile CONSTANT)
    Q_PROPERTY(qm::MessagePages* pages READ pages CONSTANT)

public:
    explicit HtmlMessageProfile(QObject* parent = nullptr);
    ~HtmlMessageProfile() override;

    [[nodiscard]] QObject* profile() const;
    [[nodiscard]] MessagePages* pages() const { return m_pages; }

private:
    MessagePages* m_pages;
    HtmlMessageSchemeHandler* m_handler;
    HtmlMessageRequestInterceptor* m_interceptor;
    QQuickWebEngineProfile* m_profile;
};

} // namespace qm
