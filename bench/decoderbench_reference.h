#ifndef DECODERBENCH_REFERENCE_H
#define DECODERBENCH_REFERENCE_H

// The two other ways of turning a reply into the library's result list, for comparison:
// evaluating the text in a fresh ECMAScript engine and walking the value (how replies were
// decoded before, and the reference the decoder's output is checked against), and
// QJsonDocument followed by a walk into the same shape.

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// Qt 6 has no QtScript; QJSEngine is its ECMAScript engine and prints numbers the same way.
#include <QtQml/QJSEngine>
#include <QtQml/QJSValueIterator>
using QScriptEngine = QJSEngine;
using QScriptValue = QJSValue;
using QScriptValueIterator = QJSValueIterator;
#else
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValueIterator>
#endif

namespace decoderbench {

// Every "<name>_str" member also sets "<name>", in key order over the members as they were.
inline void copyStrTwins(QVariantMap* map)
{
    const QStringList keys = map->keys();
    for (const QString& key : keys) {
        if (key.endsWith(QLatin1String("_str")))
            map->insert(key.left(key.size() - 4), map->value(key));
    }
}

// Numbers as the engine prints them, arrays by index, objects by their own properties.
inline QVariant scriptValueToVariant(const QScriptValue& value)
{
    if (value.isArray()) {
        QVariantList list;
        const auto length = quint32(value.property(QStringLiteral("length")).toNumber());
        list.reserve(int(length));
        for (quint32 i = 0; i < length; ++i)
            list.append(scriptValueToVariant(value.property(i)));
        return list;
    }
    if (value.isBool())
        return value.toBool();
    if (value.isNumber() || value.isString())
        return value.toString();
    if (value.isNull())
        return QVariant();
    if (value.isObject()) {
        QVariantMap map;
        QScriptValueIterator it(value);
        while (it.hasNext()) {
            it.next();
            map.insert(it.name(), scriptValueToVariant(it.value()));
        }
        copyStrTwins(&map);
        return map;
    }
    return value.toVariant();
}

// Evaluates "(" + source + ")" in a fresh engine; false when evaluation throws.
inline bool scriptDecode(const QString& source, QVariantList* result)
{
    QScriptEngine engine;
    const QScriptValue value = engine.evaluate(QLatin1Char('(') + source + QLatin1Char(')'));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (value.isError() || engine.hasError())
        return false;
#else
    if (engine.hasUncaughtException())
        return false;
#endif
    const QVariant variant = scriptValueToVariant(value);
    if (variant.userType() == QMetaType::QVariantList)
        *result = variant.toList();
    else
        result->append(variant);
    return true;
}

inline QVariant jsonValueToVariant(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        QVariantList list;
        list.reserve(array.size());
        for (const QJsonValue& element : array)
            list.append(jsonValueToVariant(element));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QVariantMap map;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            map.insert(it.key(), jsonValueToVariant(it.value()));
        copyStrTwins(&map);
        return map;
    }
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool();
    default:
        return QVariant();
    }
}

inline bool qjsonDecode(const QByteArray& utf8, QVariantList* result)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    if (document.isArray())
        *result = jsonValueToVariant(document.array()).toList();
    else
        result->append(jsonValueToVariant(document.object()));
    return true;
}

} // namespace decoderbench

#endif // DECODERBENCH_REFERENCE_H
