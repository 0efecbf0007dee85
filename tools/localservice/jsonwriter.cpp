#include "jsonwriter.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariant>

namespace {
// The mark is the first QChar of a marked string and is stripped again by append(), so it never
// reaches the output.
const QChar integerMark(0xFDD0); // a noncharacter: never part of real text
}

QJsonValue JsonWriter::integer(qint64 value)
{
    // Doubles represent every integer below 2^53 exactly, so these can stay plain numbers. 2^53 +
    // 1 = 9007199254740993 cannot, so it is carried as the mark followed by "9007199254740993".
    if (qAbs(value) < (1LL << 53))
        return QJsonValue(static_cast<double>(value));
    return QJsonValue(QString(integerMark) + QString::number(value));
}

QJsonValue JsonWriter::integer(const QString& digits)
{
    bool ok = false;
    // If the text fits in qint64, the numeric overload decides between a double and a marked
    // string.
    const qint64 n = digits.toLongLong(&ok);
    if (ok)
        return integer(n);
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    // Digit strings longer than qint64 allows, such as a 25-digit value, fail toLongLong but still
    // match here and are marked. Any other text, including an empty string, falls through and
    // stays an ordinary string.
    if (number.match(digits).hasMatch())
        return QJsonValue(QString(integerMark) + digits); // beyond 64 bits: still digits
    return QJsonValue(digits);
}

QByteArray JsonWriter::write(const QJsonValue& value, Text text)
{
    QByteArray out;
    out.reserve(1024);
    append(out, value, text);
    return out;
}

void JsonWriter::append(QByteArray& out, const QJsonValue& value, Text text)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        appendNumber(out, value);
        break;
    case QJsonValue::String: {
        const QString s = value.toString();
        // A marked string is written as the digits after its mark, with no quotes.
        if (s.startsWith(integerMark))
            out += s.mid(1).toLatin1();
        else
            appendString(out, s, text);
        break;
    }
    case QJsonValue::Array: {
        out += '[';
        const QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i) {
            if (i)
                out += ',';
            append(out, array.at(i), text);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        out += '{';
        const QJsonObject object = value.toObject();
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, it.key(), text);
            out += ':';
            append(out, it.value(), text);
        }
        out += '}';
        break;
    }
    }
}

void JsonWriter::appendNumber(QByteArray& out, const QJsonValue& value)
{
    // Integers stored as qint64 keep every digit; the QJsonValue still knows them exactly.
    const QVariant v = value.toVariant();
    if (v.userType() == QMetaType::LongLong) {
        out += QByteArray::number(v.toLongLong());
        return;
    }
    const double d = value.toDouble();
    // A double holding a whole number below 1e15 in magnitude prints without a fraction or
    // exponent, so 3.0 becomes "3". Other values use the shortest form that round-trips, so 2.5
    // becomes "2.5".
    if (d == static_cast<double>(static_cast<qint64>(d)) && qAbs(d) < 1e15) {
        out += QByteArray::number(static_cast<qint64>(d));
        return;
    }
    out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

void JsonWriter::appendString(QByteArray& out, const QString& s, Text text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        const ushort u = c.unicode();
        switch (u) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '/':
            out += "\\/";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (u < 0x20 || (u >= 0x80 && text == Text::AsciiEscaped)) {
            out += "\\u";
            out += hex[(u >> 12) & 0xf];
            out += hex[(u >> 8) & 0xf];
            out += hex[(u >> 4) & 0xf];
            out += hex[u & 0xf];
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out += s.mid(i, 2).toUtf8();
            ++i;
        } else {
            out += QString(c).toUtf8();
        }
    }
    out += '"';
}
