#include "platform/BodyUnpacker.h"

#include <zlib.h>

#include <algorithm>

namespace qm {

namespace {

// The most kept of a deflate body that has not unpacked to anything yet, in
// case it must be read again in the raw format: its header is two bytes.
constexpr qsizetype headKept = 64 * 1024;
// The most unpacked at a time.
constexpr qint64 outputPiece = 64 * 1024;

Bytef* bytes(const char* data)
{
    return reinterpret_cast<Bytef*>(const_cast<char*>(data));
}

} // namespace

struct BodyUnpacker::Stream
{
    z_stream z{};
    bool live = false;

    // 32 more than the window: the zlib or the gzip wrapper, as the header
    // says; negative: no wrapper.
    void start(int windowBits)
    {
        if (live)
            inflateEnd(&z);
        z = z_stream{};
        live = inflateInit2(&z, windowBits) == Z_OK;
    }

    ~Stream()
    {
        if (live)
            inflateEnd(&z);
    }
};

std::optional<BodyUnpacker::Coding> BodyUnpacker::codingOf(QByteArrayView contentEncoding)
{
    const QByteArray name = contentEncoding.trimmed().toByteArray().toLower();
    if (name.isEmpty() || name == "identity")
        return Coding::identity;
    if (name == "gzip" || name == "x-gzip")
        return Coding::gzip;
    if (name == "deflate")
        return Coding::deflate;
    return std::nullopt;
}

BodyUnpacker::BodyUnpacker(Coding coding)
    : m_stream(std::make_unique<Stream>())
    , m_coding(coding)
{
    m_stream->start(MAX_WBITS + 32);
}

BodyUnpacker::~BodyUnpacker() = default;

bool BodyUnpacker::ended() const
{
    return !m_given || m_ended;
}

BodyUnpacker::Outcome BodyUnpacker::unpack(QByteArrayView packed, QByteArray& body, qint64 bound)
{
    if (packed.isEmpty())
        return Outcome::unpacked;
    if (!m_stream->live)
        return Outcome::damaged;
    m_given = true;
    if (!m_producedOutput && m_coding == Coding::deflate && !m_triedRaw) {
        m_head.append(packed);
        // Past a header's worth of bytes without output, the raw format is no
        // longer worth keeping them for.
        if (m_head.size() > headKept) {
            m_head.clear();
            m_triedRaw = true;
        }
    }
    m_stream->z.next_in = bytes(packed.data());
    m_stream->z.avail_in = uInt(packed.size());
    const Outcome outcome = inflateGiven(body, bound);
    if (m_producedOutput)
        m_head.clear();
    return outcome;
}

BodyUnpacker::Outcome BodyUnpacker::inflateGiven(QByteArray& body, qint64 bound)
{
    z_stream& z = m_stream->z;
    while (true) {
        if (m_ended) {
            if (z.avail_in == 0)
                return Outcome::unpacked;
            // Another gzip member follows the one that ended.
            if (inflateReset(&z) != Z_OK)
                return Outcome::damaged;
            m_ended = false;
        }
        const qsizetype at = body.size();
        const qint64 room = std::min(outputPiece, bound + 1 - qint64(at));
        body.resize(at + room);
        z.next_out = bytes(body.data() + at);
        z.avail_out = uInt(room);
        const int result = inflate(&z, Z_NO_FLUSH);
        const qint64 produced = room - qint64(z.avail_out);
        body.resize(at + produced);
        m_producedOutput = m_producedOutput || produced > 0;
        if (body.size() > bound)
            return Outcome::tooLarge;
        if (result == Z_STREAM_END) {
            m_ended = true;
            continue;
        }
        if (result == Z_DATA_ERROR && !m_producedOutput && restartRaw())
            continue;
        if (result != Z_OK && result != Z_BUF_ERROR)
            return Outcome::damaged;
        // All given is read, and nothing more waits to come out.
        if (z.avail_in == 0 && z.avail_out > 0)
            return Outcome::unpacked;
    }
}

bool BodyUnpacker::restartRaw()
{
    if (m_coding != Coding::deflate || m_triedRaw)
        return false;
    m_triedRaw = true;
    m_stream->start(-MAX_WBITS);
    if (!m_stream->live)
        return false;
    m_stream->z.next_in = bytes(m_head.constData());
    m_stream->z.avail_in = uInt(m_head.size());
    return true;
}

} // namespace qm
