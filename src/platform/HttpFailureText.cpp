#include "platform/HttpFailureText.h"

#include "platform/HttpStatus.h"

using namespace Qt::StringLiterals;

namespace qm::HttpFailureText {

namespace {

// What the user can do about an answer of `status`.
QString advice(int status)
{
    if (status == 401)
        return u"Check the sign-in in Settings, then try again."_s;
    if (status == 403)
        return u"Check the sign-in and its permissions in Settings, then try again."_s;
    if (status == HttpStatus::notFound || status == HttpStatus::gone)
        return u"Refresh, then try again."_s;
    if (status == HttpStatus::requestTimeout || status == 504)
        return u"Check your internet connection, then try again."_s;
    if (status == HttpStatus::tooManyRequests)
        return u"Wait a few minutes, then try again."_s;
    if (status >= 500 && status <= 599)
        return u"Try again in a few minutes."_s;
    if (status >= 400 && status <= 499)
        return u"Try again later; if it keeps happening, export the logs in Settings → Diagnostics and report the "
               u"problem."_s;
    return u"Try again later."_s;
}

} // namespace

QString cause(QStringView service, int status)
{
    const QString name = service.toString();
    // The words a refused sign-in is recognised by ("authentication", "access
    // denied"), so that it still leads to signing in again without a number.
    if (status == 401)
        return name + u" no longer accepts the authentication."_s;
    if (status == 403)
        return u"Access denied by "_s + name + u'.';
    if (status == HttpStatus::notFound || status == HttpStatus::gone)
        return name + u" could not find it: it may have been moved or deleted."_s;
    if (status == HttpStatus::requestTimeout || status == 504)
        return name + u" did not answer in time."_s;
    if (status == HttpStatus::tooManyRequests)
        return name + u" is receiving too many requests."_s;
    if (status >= 500 && status <= 599)
        return name + u" is having problems at the moment."_s;
    if (status >= 400 && status <= 499)
        return name + u" refused the request."_s;
    return name + u" gave an answer the program did not expect."_s;
}

QString reason(QStringView service, int status)
{
    return cause(service, status) + u' ' + advice(status);
}

QString failed(QStringView step, QStringView service, int status)
{
    return step.toString() + u' ' + reason(service, status);
}

} // namespace qm::HttpFailureText
