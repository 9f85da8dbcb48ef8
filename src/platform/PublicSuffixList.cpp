#include "platform/PublicSuffixList.h"

#include "core/AppLogger.h"

#include <QHostAddress>

#include <libpsl.h>

namespace qm {

void PublicSuffixList::Release::operator()(psl_ctx_st* context) const
{
    psl_free(context);
}

PublicSuffixList::PublicSuffixList()
    : m_loaded(psl_latest(nullptr))
    , m_context(m_loaded ? m_loaded.get() : psl_builtin())
{
    if (!m_context)
        AppLogger::general().error(QStringLiteral("No public suffix list could be read; domains are compared whole"));
}

PublicSuffixList::~PublicSuffixList() = default;

QString PublicSuffixList::registrableDomain(const QString& host) const
{
    QString name = host.toLower();
    if (name.endsWith(u'.'))
        name.chop(1);
    // An address has no owner's name; its last numbers are no suffix.
    if (!m_context || name.isEmpty() || !QHostAddress(name).isNull())
        return {};
    const QByteArray utf8 = name.toUtf8();
    const char* registrable = psl_registrable_domain(m_context, utf8.constData());
    return registrable ? QString::fromUtf8(registrable) : QString();
}

} // namespace qm
