#ifndef JSONWRITER_H
#define JSONWRITER_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

//! Writes JSON texts the way the service does.
//!
//! QJsonDocument prints every number as a double, which rounds 19-digit ids; this writer
//! prints integers that were stored as qint64 with all their digits. Like the service, it
//! escapes "/" as "\/" and can escape non-ASCII text as \u sequences (surrogate pairs for
//! characters outside the basic plane).
class JsonWriter {
public:
    enum class Text { Raw, AsciiEscaped };

    static QByteArray write(const QJsonValue& value, Text text = Text::AsciiEscaped);
    static QByteArray write(const QJsonObject& object, Text text = Text::AsciiEscaped)
    {
        return write(QJsonValue(object), text);
    }
    static QByteArray write(const QJsonArray& array, Text text = Text::AsciiEscaped)
    {
        return write(QJsonValue(array), text);
    }

    //! A JSON integer that keeps all its digits when written by this writer. QJsonObject and
    //! QJsonArray store numbers as doubles, which round 19-digit ids; large integers are
    //! therefore carried as marked strings that write() prints as bare digits.
    static QJsonValue integer(qint64 value);
    //! The same for an integer written as decimal text ("-" allowed); other text stays text.
    static QJsonValue integer(const QString& digits);

private:
    static void append(QByteArray& out, const QJsonValue& value, Text text);
    static void appendString(QByteArray& out, const QString& s, Text text);
    static void appendNumber(QByteArray& out, const QJsonValue& value);
};

#endif // JSONWRITER_H
