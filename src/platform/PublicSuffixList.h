#pragma once

#include <QString>

#include <memory>

struct psl_ctx_st;

namespace qm {

// The public suffix list: the parts of a host name under which anyone may
// register a name of their own ("com", "co.uk", "github.io"). Read from the
// copy the system keeps up to date or the one built into libpsl, whichever is
// newer; never fetched from the network. Immutable once built, so any thread
// may read it.
class PublicSuffixList
{
public:
    PublicSuffixList();
    ~PublicSuffixList();

    PublicSuffixList(const PublicSuffixList&) = delete;
    PublicSuffixList& operator=(const PublicSuffixList&) = delete;

    // The name its owner registered, in lower case: "shop.example" for
    // "email.shop.example", "amazon.co.uk" for "www.Amazon.co.uk". Empty for
    // an empty host, an IP address, a public suffix itself ("co.uk"), or when
    // no list could be read.
    [[nodiscard]] QString registrableDomain(const QString& host) const;

private:
    struct Release
    {
        void operator()(psl_ctx_st* context) const;
    };

    std::unique_ptr<psl_ctx_st, Release> m_loaded;
    const psl_ctx_st* m_context = nullptr;
};

} // namespace qm
