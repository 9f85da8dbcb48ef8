#include "platform/HttpFailureText.h"

#include "platform/HttpStatus.h"

using namespace Qt::StringLiterals;

namespace qm::HttpFailureText {

QString reason(QStringView service, int status)
{
    const QString name = service.toString();
    // The words a refused sign-in is recognised by ("authentication", "access
    // denied"), so that it still leads to signing in again without a number.
    if (status == 401)
        return name + u" no longer accepts the authentication. Check the sign-in in Settings, then try again."_s;
    if (status == 403)
        return u"Access denied by "_s + name
               + u". Check the sign-in and its permissions in Settings, then try again."_s;
    if (status == HttpStatus::notFound || status == HttpStatus::gone)
        return name + u" could not find it: it may have been moved or deleted. Refresh, then try again."_s;
    if (status == HttpStatus::requestTimeout || status == 504)
        return name + u" did not answer in time. Check your internet connection, then try again."_s;
    if (status == HttpStatus::tooManyRequests)
        return name + u" is receiving too many requests. Wait a few minutes, then try again."_s;
    if (status >= 500 && status <= 599)
        return name + u" is having problems at the moment. Try again in a few minutes."_s;
    if (status >= 400 && status <= 499)
        return name
               + u" refused the request. Try again later; if it keeps happening, export the logs in Settings → "
                 u"Diagnostics and report the problem."_s;
    return name + u" gave an answer the program did not expect. Try again later."_s;
}

QString failed(QStringView step, QStringView service, int status)
{
    return step.toString() + u' ' + reason(service, status);
}

} // namespace qm::HttpFailureText
