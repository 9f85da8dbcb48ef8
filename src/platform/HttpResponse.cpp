#include "platform/HttpResponse.h"

#include "core/Utf8.h"

namespace qm {

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> HttpResponse::utf8Body() const
{
    return Utf8::decode(body);
}

} // namespace qm
