// The JSON decoder against any bytes. Oracles: a refused text leaves the result exactly as
// it was and says why; an accepted text, written back as JSON and decoded again, gives the
// same result (the decoder's output is a fixed point of decode . encode).

#include "api/jsondecoder.h"
#include "fuzzcheck.h"
#include "twlogger.h"

#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <cstdint>

namespace {

void encodeString(const QString& text, QByteArray* out)
{
    out->append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const uchar u = uchar(c);
        if (c == '"' || c == '\\') {
            out->append('\\');
            out->append(c);
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out->append("\\u00");
            out->append(hex[u >> 4]);
            out->append(hex[u & 15]);
        } else {
            out->append(c);
        }
    }
    out->append('"');
}

// Numbers come out of the decoder as text, so they are written back as strings: decoding
// that again gives the same QString.
void encode(const QVariant& value, QByteArray* out)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        out->append("null");
        break;
    case QMetaType::Bool:
        out->append(value.toBool() ? "true" : "false");
        break;
    case QMetaType::QString:
        encodeString(value.toString(), out);
        break;
    case QMetaType::QVariantList: {
        out->append('[');
        const QVariantList list = value.toList();
        for (int i = 0; i < list.size(); ++i) {
            if (i > 0)
                out->append(',');
            encode(list.at(i), out);
        }
        out->append(']');
        break;
    }
    case QMetaType::QVariantMap: {
        out->append('{');
        const QVariantMap map = value.toMap();
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first)
                out->append(',');
            first = false;
            encodeString(it.key(), out);
            out->append(':');
            encode(it.value(), out);
        }
        out->append('}');
        break;
    }
    default:
        FUZZ_CHECK(!"the decoder produced a type outside its documented shape");
    }
}

bool hasLoneSurrogate(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i).isHighSurrogate() && i + 1 < text.size()
                && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (text.at(i).isSurrogate())
                return true;
        }
        return false;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        for (const QVariant& item : list)
            if (hasLoneSurrogate(item))
                return true;
        return false;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (hasLoneSurrogate(it.key()) || hasLoneSurrogate(it.value()))
                return true;
        return false;
    }
    default:
        return false;
    }
}

// The "_str" fix-up works one level: "a_str_str" sets "a_str", and that derived member does
// not set "a" in turn. Written back, the derived member is a member of the text and does, so
// such names are not a fixed point of decode . encode.
bool hasChainedStrName(const QVariant& value)
{
    if (value.userType() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        for (const QVariant& item : list)
            if (hasChainedStrName(item))
                return true;
    } else if (value.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (it.key().endsWith(QLatin1String("_str_str")) || hasChainedStrName(it.value()))
                return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refused inputs are the point here; their warnings would only drown the fuzzer's output.
    Tw::SetLoggingLevel(Tw::TwLogNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    const QVariantList sentinel { QStringLiteral("kept"),
        QVariantMap { { QStringLiteral("a"), true } } };

    QVariantList result = sentinel;
    QString errorText;
    if (!Tw::JsonDecoder::decode(text, &result, &errorText)) {
        FUZZ_CHECK(result == sentinel);
        FUZZ_CHECK(!errorText.isEmpty());
        return 0;
    }

    // An array replaces the list's content; any other value is appended to it.
    QVariantList decoded;
    FUZZ_CHECK(Tw::JsonDecoder::decode(text, &decoded));
    const bool wasArray = result == decoded;
    FUZZ_CHECK(wasArray || result == sentinel + decoded);
    FUZZ_CHECK(wasArray || decoded.size() == 1);

    // Valid UTF-8 cannot hold a lone surrogate; only a "\uD800"-style escape can, and such a
    // string has no UTF-8 form to write back.
    if (hasLoneSurrogate(decoded) || hasChainedStrName(decoded))
        return 0;

    // A single value is written back alone, so the text nests exactly as deep as before.
    QByteArray encoded;
    encode(wasArray ? QVariant(decoded) : decoded.first(), &encoded);
    QVariantList again;
    FUZZ_CHECK(Tw::JsonDecoder::decode(encoded, &again));
    FUZZ_CHECK(again == decoded);
    return 0;
}
