#include "api/jsondecoder.h"

#include "twlogger.h"

#include <QtCore/QHash>
#include <QtCore/QVarLengthArray>
#include <QtCore/QVector>

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace Tw {

namespace {

    using simdjson::dom::element;
    using simdjson::dom::element_type;

    // Integers up to this magnitude are exact doubles and print as their own digits.
    constexpr uint64_t ExactIntegerLimit = uint64_t(1) << 53;

    // The parser keeps its buffers between calls for texts up to this size (a timeline page is
    // below it); bigger texts get a parser of their own, so a one-off huge reply does not
    // pin tens of megabytes.
    constexpr size_t RetainedCapacity = 1024 * 1024;

    // Writes the decimal digits of magnitude (with a leading '-' when negative) ending at end;
    // returns the first character written.
    QChar* writeInteger(QChar* end, uint64_t magnitude, bool negative)
    {
        QChar* p = end;
        do {
            *--p = QLatin1Char(char('0' + magnitude % 10));
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            *--p = QLatin1Char('-');
        return p;
    }

    QString integerText(uint64_t magnitude, bool negative)
    {
        QChar buffer[24];
        QChar* end = buffer + 24;
        // "-0" prints as "0".
        QChar* begin = writeInteger(end, magnitude, negative && magnitude != 0);
        return QString(begin, int(end - begin));
    }

    // The text Number.prototype.toString() gives: the shortest digits that read back as the
    // same double, positional from 1e-7 up to 1e21, exponential outside; "0" for both zeros.
    QString doubleText(double value)
    {
        if (std::isnan(value))
            return QStringLiteral("NaN");
        if (std::isinf(value))
            return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        if (value == 0)
            return QStringLiteral("0");
        const double magnitude = std::fabs(value);
        if (magnitude <= double(ExactIntegerLimit) && std::floor(magnitude) == magnitude)
            return integerText(uint64_t(magnitude), value < 0);

        // Shortest round-trip digits in scientific form, e.g. "-1.2345e-07".
        char scientific[40];
        const auto converted = std::to_chars(
            scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
        const char* p = scientific;
        const char* const stop = converted.ptr;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        char digits[24];
        int k = 0;
        for (; p < stop && *p != 'e'; ++p) {
            if (*p != '.')
                digits[k++] = *p;
        }
        int exponent = 0;
        std::from_chars(p + 1 + (p[1] == '+'), stop, exponent);
        // value = 0.d1d2...dk * 10^n
        const int n = exponent + 1;

        QChar out[48];
        int length = 0;
        auto put = [&](char c) { out[length++] = QLatin1Char(c); };
        if (negative)
            put('-');
        if (k <= n && n <= 21) {
            for (int i = 0; i < k; ++i)
                put(digits[i]);
            for (int i = k; i < n; ++i)
                put('0');
        } else if (0 < n && n <= 21) {
            for (int i = 0; i < n; ++i)
                put(digits[i]);
            put('.');
            for (int i = n; i < k; ++i)
                put(digits[i]);
        } else if (-6 < n && n <= 0) {
            put('0');
            put('.');
            for (int i = 0; i < -n; ++i)
                put('0');
            for (int i = 0; i < k; ++i)
                put(digits[i]);
        } else {
            put(digits[0]);
            if (k > 1) {
                put('.');
                for (int i = 1; i < k; ++i)
                    put(digits[i]);
            }
            put('e');
            put(n - 1 < 0 ? '-' : '+');
            QChar exponentDigits[8];
            QChar* const exponentEnd = exponentDigits + 8;
            const QChar* first = writeInteger(exponentEnd, uint64_t(std::abs(n - 1)), false);
            for (; first < exponentEnd; ++first)
                out[length++] = *first;
        }
        return QString(out, length);
    }

    // QString::fromUtf8 is several times slower than fromLatin1, which gives the same text
    // for ASCII: most names and values of the service are ASCII.
    QString textOf(std::string_view utf8)
    {
        const char* p = utf8.data();
        size_t left = utf8.size();
        uint64_t highBits = 0;
        for (; left >= 8; p += 8, left -= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            highBits |= word;
        }
        for (; left > 0; ++p, --left)
            highBits |= uint8_t(*p);
        if ((highBits & 0x8080808080808080ull) == 0)
            return QString::fromLatin1(utf8.data(), int(utf8.size()));
        return QString::fromUtf8(utf8.data(), int(utf8.size()));
    }

    bool isDigit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool isJsonNumber(std::string_view token)
    {
        size_t i = 0;
        const size_t n = token.size();
        auto digitsFrom = [&](size_t start) {
            while (i < n && isDigit(token[i]))
                ++i;
            return i > start;
        };
        if (i < n && token[i] == '-')
            ++i;
        if (i < n && token[i] == '0')
            ++i;
        else if (!digitsFrom(i))
            return false;
        if (i < n && token[i] == '.') {
            ++i;
            if (!digitsFrom(i))
                return false;
        }
        if (i < n && (token[i] == 'e' || token[i] == 'E')) {
            ++i;
            if (i < n && (token[i] == '+' || token[i] == '-'))
                ++i;
            if (!digitsFrom(i))
                return false;
        }
        return i == n;
    }

    // A valid number token whose value lies outside the double range: tells whether it is too
    // large (it then reads as an infinity) rather than too small (it reads as zero).
    bool overflows(std::string_view token)
    {
        size_t i = token[0] == '-' ? 1 : 0;
        long long magnitude = -1; // decimal exponent of the first significant digit
        long long position = -1; // exponent of the current integer digit
        const size_t integerEnd = token.find_first_of(".eE", i);
        const size_t integerDigits
            = (integerEnd == std::string_view::npos ? token.size() : integerEnd) - i;
        position = (long long)integerDigits - 1;
        for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
            if (token[i] == '.')
                continue;
            if (token[i] != '0') {
                magnitude = position;
                break;
            }
            --position;
        }
        long long exponent = 0;
        const size_t e = token.find_first_of("eE");
        if (e != std::string_view::npos) {
            size_t j = e + 1;
            const bool negative = token[j] == '-';
            if (token[j] == '+' || token[j] == '-')
                ++j;
            for (; j < token.size(); ++j)
                exponent = std::min(exponent * 10 + (token[j] - '0'), 1000000000LL);
            if (negative)
                exponent = -exponent;
        }
        return magnitude + exponent > 0;
    }

    // The text of a valid number token: an integer keeps its own digits (ids beyond 2^53 would
    // lose some as doubles), anything else is printed as an ECMAScript engine prints it.
    QString tokenText(std::string_view token)
    {
        const bool negative = token[0] == '-';
        const std::string_view digits = token.substr(negative ? 1 : 0);
        if (digits.find_first_of(".eE") == std::string_view::npos) {
            // "-0" prints as "0"; JSON allows no other leading zero.
            if (digits == "0")
                return QStringLiteral("0");
            return QString::fromLatin1(token.data(), int(token.size()));
        }
        double value = 0;
        const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
        if (parsed.ec == std::errc::result_out_of_range) {
            if (!overflows(token))
                return QStringLiteral("0");
            value = negative ? -HUGE_VAL : HUGE_VAL;
        }
        return doubleText(value);
    }

    bool isJsonSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    bool isNumberCharacter(char c)
    {
        return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The UTF-16 code unit of the escape "\uXXXX" at p, or -1 when there is none.
    int escapedCodeUnit(const char* p, const char* end)
    {
        if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
            return -1;
        int unit = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = hexValue(p[i]);
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    }

    bool isHighSurrogate(int unit)
    {
        return unit >= 0xD800 && unit <= 0xDBFF;
    }

    bool isLowSurrogate(int unit)
    {
        return unit >= 0xDC00 && unit <= 0xDFFF;
    }

    // The parser refuses two things that JSON allows and an ECMAScript engine reads: numbers
    // beyond 64-bit integers or the double range (read as doubles), and "\uXXXX" escapes of a
    // lone surrogate, which no valid text contains (a tweet cut inside a pair). Such a document
    // is rewritten and parsed again: every number becomes the string of its printed text (the
    // result is identical, as numbers are delivered as text anyway) and every lone surrogate
    // escape becomes the replacement character, so one bad character does not cost the whole
    // reply. Returns false when a number is malformed or stands where a key belongs; the
    // rewritten text is validated by the parser like any other.
    bool rewriteForParser(const QByteArray& text, QByteArray* rewritten)
    {
        const char* p = text.constData();
        const char* const end = p + text.size();
        const char* copied = p;
        rewritten->reserve(text.size() + text.size() / 4 + 16);
        auto replace = [&](const char* from, const char* to, const QByteArray& replacement) {
            rewritten->append(copied, int(from - copied));
            rewritten->append(replacement);
            copied = to;
        };
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                for (++p; p < end && *p != '"';) {
                    if (*p != '\\') {
                        ++p;
                        continue;
                    }
                    const int unit = escapedCodeUnit(p, end);
                    if (isHighSurrogate(unit) && isLowSurrogate(escapedCodeUnit(p + 6, end))) {
                        p += 12;
                    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
                        replace(p, p + 6, QByteArrayLiteral("\\ufffd"));
                        p += 6;
                    } else {
                        p = std::min(p + 2, end);
                    }
                }
                p = std::min(p + 1, end);
                continue;
            }
            if (c != '-' && !isDigit(c)) {
                ++p;
                continue;
            }
            const char* const start = p;
            while (p < end && isNumberCharacter(*p))
                ++p;
            const std::string_view token(start, size_t(p - start));
            if (!isJsonNumber(token))
                return false;
            const char* next = p;
            while (next < end && isJsonSpace(*next))
                ++next;
            if (next < end && *next == ':')
                return false;
            replace(start, p, '"' + tokenText(token).toLatin1() + '"');
        }
        rewritten->append(copied, int(end - copied));
        return true;
    }

    // Shares one QString per distinct key (and per short repeated value) within one decode:
    // a timeline page repeats the same few hundred names thousands of times.
    class StringCache {
    public:
        StringCache()
            : m_slots(512)
        {
        }

        QString get(std::string_view text) { return m_texts[idOf(text)]; }

        // A number per distinct text, stable for the whole decode.
        uint32_t idOf(std::string_view text)
        {
            if (m_used * 4 >= int(m_slots.size()) * 3)
                grow();
            const uint32_t hash = hashOf(text);
            const size_t mask = m_slots.size() - 1;
            for (size_t i = hash & mask;; i = (i + 1) & mask) {
                Slot& slot = m_slots[i];
                if (!slot.data) {
                    slot.data = text.data();
                    slot.size = uint32_t(text.size());
                    slot.hash = hash;
                    slot.id = uint32_t(m_texts.size());
                    m_texts.push_back(textOf(text));
                    ++m_used;
                    return slot.id;
                }
                if (slot.hash == hash && slot.size == text.size()
                    && std::memcmp(slot.data, text.data(), text.size()) == 0)
                    return slot.id;
            }
        }

        // The text of an id. The reference is valid until the next new text is added.
        const QString& text(uint32_t id) const { return m_texts[id]; }

    private:
        struct Slot {
            const char* data = nullptr;
            uint32_t size = 0;
            uint32_t hash = 0;
            uint32_t id = 0;
        };

        // Eight bytes at a time: names are short, and this runs for every member.
        static uint32_t hashOf(std::string_view text)
        {
            constexpr uint64_t multiplier = 0xff51afd7ed558ccdull;
            uint64_t hash = 0x9e3779b97f4a7c15ull ^ text.size();
            const char* p = text.data();
            size_t left = text.size();
            for (; left >= 8; p += 8, left -= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                hash = (hash ^ word) * multiplier;
                hash ^= hash >> 32;
            }
            // The tail as the last eight bytes, overlapping what was hashed, when there are
            // eight: a copy of a variable length would be a library call for every name.
            uint64_t tail = 0;
            if (left > 0 && text.size() >= 8) {
                std::memcpy(&tail, text.data() + text.size() - 8, 8);
            } else {
                for (size_t i = 0; i < left; ++i)
                    tail |= uint64_t(uint8_t(p[i])) << (8 * i);
            }
            hash = (hash ^ tail) * multiplier;
            return uint32_t(hash ^ (hash >> 29));
        }

        void grow()
        {
            std::vector<Slot> old(m_slots.size() * 2);
            old.swap(m_slots);
            const size_t mask = m_slots.size() - 1;
            for (Slot& slot : old) {
                if (!slot.data)
                    continue;
                size_t i = slot.hash & mask;
                while (m_slots[i].data)
                    i = (i + 1) & mask;
                m_slots[i] = std::move(slot);
            }
        }

        std::vector<Slot> m_slots;
        std::vector<QString> m_texts;
        int m_used = 0;
    };

    // Turns the parsed document into variants.
    class VariantBuilder {
    public:
        QVariant value(const element& e)
        {
            switch (e.type()) {
            case element_type::OBJECT:
                return object(e);
            case element_type::ARRAY:
                return list(e);
            case element_type::STRING:
                return string(e.get_string().value_unsafe());
            // Integers keep every digit, also beyond 2^53 where a double would round them.
            case element_type::INT64: {
                const int64_t v = e.get_int64().value_unsafe();
                const uint64_t magnitude = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
                return smallInteger(magnitude, v < 0);
            }
            case element_type::UINT64:
                return integerText(e.get_uint64().value_unsafe(), false);
            case element_type::DOUBLE:
                return doubleText(e.get_double().value_unsafe());
            case element_type::BOOL:
                return e.get_bool().value_unsafe();
            case element_type::NULL_VALUE:
                break;
            }
            return QVariant();
        }

        QVariantList list(const element& e)
        {
            const simdjson::dom::array array = e.get_array().value_unsafe();
            QVariantList items;
            items.reserve(int(array.size()));
            // Appending an invalid variant and moving the value in spares a copy of every
            // value (and its reference count traffic).
            for (const element child : array) {
                items.append(QVariant());
                items.last() = value(child);
            }
            return items;
        }

    private:
        // How the members of an object become a map. Replies hold objects of few shapes
        // (tweets, users, entities), so a shape is worked out once per decode and reused for
        // every object whose names arrive in the same order. Its prototype is a map with every
        // name the object's map will have (the last of equal names wins; a "<name>_str" member
        // also brings "<name>") and no values: copying it builds the whole tree at once,
        // without comparing a key or rebalancing, and the values are then set in key order.
        struct Shape {
            std::vector<uint32_t> ids; // name ids in arrival order
            QVariantMap prototype;
            // By entry of the prototype, in key order: the member whose value goes there, or
            // -1 for an entry that a twin sets (or that stays null).
            std::vector<int32_t> fill;
            // Entries of each twin and of its bare name, in the twins' key order.
            std::vector<std::pair<int32_t, int32_t>> twins;
        };

        using Values = QVarLengthArray<element, 64>;
        using Ids = QVarLengthArray<uint32_t, 64>;

        QVariant object(const element& e)
        {
            const simdjson::dom::object members = e.get_object().value_unsafe();
            Values values;
            Ids ids;
            uint64_t hash = 0x9e3779b97f4a7c15ull;
            for (const simdjson::dom::key_value_pair member : members) {
                const uint32_t id = m_strings.idOf(member.key);
                ids.append(id);
                values.append(member.value);
                hash = (hash ^ id) * 0xff51afd7ed558ccdull;
            }
            std::unique_ptr<Shape> unshared;
            const Shape& shape = shapeOf(members, ids, hash, &unshared);

            QVariantMap map = shape.prototype;
            if (shape.fill.empty())
                return map;
            map.detach();
            QVarLengthArray<QVariant*, 64> entries;
            auto it = map.begin();
            for (const int32_t position : shape.fill) {
                if (position >= 0)
                    *it = value(values[position]);
                if (!shape.twins.empty())
                    entries.append(&it.value());
                ++it;
            }
            // Every "<name>_str" member sets "<name>", taken in key order, so ids keep the
            // exact digits that their numeric twins would lose.
            for (const auto& twin : shape.twins)
                *entries[twin.second] = *entries[twin.first];
            return map;
        }

        // The shape of an object with the names ids (hash over them), from the cache of shapes
        // seen in this decode, or new. Beyond MaxShapes, new shapes are not kept.
        const Shape& shapeOf(const simdjson::dom::object& members, const Ids& ids, uint64_t hash,
            std::unique_ptr<Shape>* unshared)
        {
            const auto found = m_shapeIndex.constFind(hash);
            if (found != m_shapeIndex.cend()) {
                const Shape& shape = *m_shapes[size_t(found.value())];
                if (shape.ids.size() == size_t(ids.size())
                    && std::equal(shape.ids.cbegin(), shape.ids.cend(), ids.cbegin()))
                    return shape;
            }
            auto shape = makeShape(members, ids);
            if (found != m_shapeIndex.cend() || m_shapes.size() >= MaxShapes) {
                *unshared = std::move(shape);
                return **unshared;
            }
            m_shapeIndex.insert(hash, int(m_shapes.size()));
            m_shapes.push_back(std::move(shape));
            return *m_shapes.back();
        }

        std::unique_ptr<Shape> makeShape(const simdjson::dom::object& members, const Ids& ids)
        {
            auto shape = std::make_unique<Shape>();
            shape->ids.assign(ids.cbegin(), ids.cend());
            QVarLengthArray<std::string_view, 64> names;
            for (const simdjson::dom::key_value_pair member : members)
                names.append(member.key);
            QVarLengthArray<std::string_view, 8> twinNames;
            for (const std::string_view name : names) {
                if (isTwinName(name))
                    twinNames.append(name);
            }

            // The member each name takes its value from: the last of equal names, unless its
            // twin overwrites it.
            QHash<QString, int32_t> source;
            for (int i = 0; i < names.size(); ++i)
                source.insert(m_strings.text(ids[i]), hasTwin(twinNames, names[i]) ? -1 : i);
            QVector<std::pair<QString, QString>> twins;
            for (const std::string_view twin : twinNames) {
                twins.append(
                    { m_strings.get(twin), m_strings.get(twin.substr(0, twin.size() - 4)) });
                if (!source.contains(twins.last().second))
                    source.insert(twins.last().second, -1);
            }
            for (auto it = source.cbegin(); it != source.cend(); ++it)
                shape->prototype.insert(it.key(), QVariant());

            QHash<QString, int32_t> entryOf;
            for (auto it = shape->prototype.cbegin(); it != shape->prototype.cend(); ++it) {
                entryOf.insert(it.key(), int32_t(shape->fill.size()));
                shape->fill.push_back(source.value(it.key()));
            }
            std::sort(twins.begin(), twins.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& twin : twins)
                shape->twins.emplace_back(entryOf.value(twin.first), entryOf.value(twin.second));
            return shape;
        }

        static bool isTwinName(std::string_view key)
        {
            return key.size() >= 4 && std::memcmp(key.data() + key.size() - 4, "_str", 4) == 0;
        }

        // Whether the twin of key is a member. A twin's own value may be copied onto its bare
        // name, so names that are twins themselves always count as without one.
        static bool hasTwin(const QVarLengthArray<std::string_view, 8>& twins, std::string_view key)
        {
            if (twins.isEmpty() || isTwinName(key))
                return false;
            for (const std::string_view twin : twins) {
                if (twin.size() == key.size() + 4
                    && std::memcmp(twin.data(), key.data(), key.size()) == 0)
                    return true;
            }
            return false;
        }

        QVariant string(std::string_view text)
        {
            // Short values repeat a lot (languages, colours, time zones, sources, booleans
            // written as text), long ones rarely do.
            if (text.size() <= ShortString)
                return m_strings.get(text);
            return textOf(text);
        }

        QVariant smallInteger(uint64_t magnitude, bool negative)
        {
            if (!negative && magnitude < SmallIntegers) {
                QString& cached = m_smallIntegers[magnitude];
                if (cached.isNull())
                    cached = integerText(magnitude, false);
                return cached;
            }
            return integerText(magnitude, negative);
        }

        static constexpr size_t ShortString = 24;
        static constexpr uint64_t SmallIntegers = 256;
        static constexpr size_t MaxShapes = 1024;
        QString m_smallIntegers[SmallIntegers];
        StringCache m_strings;
        std::vector<std::unique_ptr<Shape>> m_shapes;
        QHash<uint64_t, int> m_shapeIndex;
    };

} // namespace

namespace {

    // The parser counts the innermost value as a level of its own.
    constexpr size_t ParserDepth = size_t(JsonDecoder::MaxDepth) + 1;

    // Parses text with a parser kept per thread for its buffers (no state is carried from one
    // text to the next), or, for a text too big to keep buffers for, with a parser of its own.
    class ParserLease {
    public:
        simdjson::error_code parse(const QByteArray& text, element* root)
        {
            const size_t size = size_t(text.size());
            simdjson::dom::parser* parser = &shared();
            if (size > RetainedCapacity) {
                m_own = std::make_unique<simdjson::dom::parser>();
                parser = m_own.get();
            }
            if (parser->capacity() < size || parser->max_depth() != ParserDepth) {
                const simdjson::error_code error = parser->allocate(
                    std::max({ size, parser->capacity(), size_t(4096) }), ParserDepth);
                if (error)
                    return error;
            }
            // The parser reads a little beyond the end of the text. Handed a plain pointer, it
            // would allocate a padded copy for every text, and that big allocation makes the
            // allocator sweep all the small blocks the previous result freed. The copy goes to
            // a buffer kept with the parser instead.
            std::vector<char>& padded = size > RetainedCapacity ? m_ownBuffer : sharedBuffer();
            if (padded.size() < size + simdjson::SIMDJSON_PADDING)
                padded.resize(std::max(size, size_t(4096)) + simdjson::SIMDJSON_PADDING);
            std::memcpy(padded.data(), text.constData(), size);
            std::memset(padded.data() + size, 0, simdjson::SIMDJSON_PADDING);
            return parser->parse(padded.data(), size, false).get(*root);
        }

    private:
        static simdjson::dom::parser& shared()
        {
            thread_local simdjson::dom::parser parser;
            return parser;
        }

        static std::vector<char>& sharedBuffer()
        {
            thread_local std::vector<char> buffer;
            return buffer;
        }

        std::unique_ptr<simdjson::dom::parser> m_own;
        std::vector<char> m_ownBuffer;
    };

} // namespace

namespace {

    bool isBlank(const QByteArray& text)
    {
        return std::all_of(text.cbegin(), text.cend(), isJsonSpace);
    }

    // What a refused text was, in words a reader of an error report understands: the parser's
    // own codes name its internals.
    QString refusalReason(const QByteArray& text, simdjson::error_code error)
    {
        if (isBlank(text))
            return QStringLiteral("empty text");
        if (text.contains('\0'))
            return QStringLiteral("NUL byte in the text");
        const int first
            = int(std::find_if_not(text.cbegin(), text.cend(), isJsonSpace) - text.cbegin());
        if (text.at(first) == '<')
            return QStringLiteral("an HTML or XML page, not JSON");
        switch (error) {
        case simdjson::DEPTH_ERROR:
            return QStringLiteral("nested deeper than %1 levels").arg(JsonDecoder::MaxDepth);
        case simdjson::UTF8_ERROR:
            return QStringLiteral("invalid UTF-8");
        case simdjson::UNESCAPED_CHARS:
            return QStringLiteral("control character inside a string");
        case simdjson::UNCLOSED_STRING:
            return QStringLiteral("unclosed string (the text ends early)");
        case simdjson::STRING_ERROR:
            return QStringLiteral("invalid string escape");
        case simdjson::NUMBER_ERROR:
            return QStringLiteral("invalid number");
        case simdjson::T_ATOM_ERROR:
        case simdjson::F_ATOM_ERROR:
        case simdjson::N_ATOM_ERROR:
            return QStringLiteral("invalid literal (not true, false or null)");
        case simdjson::CAPACITY:
        case simdjson::MEMALLOC:
            return QStringLiteral("text too large to decode");
        default:
            return QStringLiteral(
                "not one valid JSON text (a script, trailing data or a cut text)");
        }
    }

} // namespace

bool JsonDecoder::decode(const QByteArray& utf8, QVariantList* result, QString* errorText)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    ParserLease lease;
    element root;
    simdjson::error_code error = lease.parse(utf8, &root);
    QByteArray rewritten;
    if (error == simdjson::NUMBER_ERROR || error == simdjson::STRING_ERROR) {
        if (rewriteForParser(utf8, &rewritten))
            error = lease.parse(rewritten, &root);
    }
    if (error) {
        const QString reason = refusalReason(utf8, error);
        if (errorText)
            *errorText = reason;
        if (Tw::TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("JSON refused: %1").arg(reason));
        return false;
    }

    VariantBuilder builder;
    if (root.type() == element_type::ARRAY)
        *result = builder.list(root);
    else
        result->append(builder.value(root));
    return true;
}

namespace {
    const QString kText = QStringLiteral("text");
    const QString kFullText = QStringLiteral("full_text");
    const QString kRange = QStringLiteral("display_text_range");
    const QString kEntities = QStringLiteral("entities");
    const QString kExtendedEntities = QStringLiteral("extended_entities");
    const QString kExtendedTweet = QStringLiteral("extended_tweet");
    const QString kTruncated = QStringLiteral("truncated");
    const QString kRetweeted = QStringLiteral("retweeted_status");
    const QString kQuoted = QStringLiteral("quoted_status");

    // A tweet has an author and a text (or the compatible form's whole tweet). Direct
    // messages have a sender and a recipient instead; other records have no text.
    bool isTweet(const QVariantMap& map)
    {
        static const QString user = QStringLiteral("user");
        static const QString recipient = QStringLiteral("recipient");
        return map.contains(user) && !map.contains(recipient)
            && (map.contains(kText) || map.contains(kFullText) || map.contains(kExtendedTweet));
    }

    // The map a variant holds, changed where it lies: toMap() would share it, and the first
    // change would then copy every member of the tweet (and of its retweeted and quoted ones).
    QVariantMap* mapIn(QVariant* value)
    {
        return value->userType() == QMetaType::QVariantMap
            ? static_cast<QVariantMap*>(value->data())
            : nullptr;
    }

    // The whole text of the compatible form replaces the shortened one with all it describes.
    void takeExtendedTweet(QVariantMap* tweet)
    {
        const QVariantMap extended = tweet->take(kExtendedTweet).toMap();
        for (const QString& key : { kFullText, kRange, kEntities, kExtendedEntities }) {
            auto value = extended.constFind(key);
            if (value != extended.constEnd())
                tweet->insert(key, *value);
        }
    }

    // The range of a text shown whole: all of it, counted in code points as the service does.
    QVariantList wholeRange(const QString& text)
    {
        return { QStringLiteral("0"), QString::number(text.toUcs4().size()) };
    }

    // \return whether the whole text was given (rather than a text that may be shortened).
    bool unfold(QVariantMap* tweet, int depth)
    {
        if (!isTweet(*tweet))
            return false;
        // A shortened text says so in "truncated", also once it was copied to "full_text".
        bool whole = tweet->contains(kFullText) && !tweet->value(kTruncated).toBool();
        if (tweet->contains(kExtendedTweet)) {
            takeExtendedTweet(tweet);
            whole = tweet->contains(kFullText);
        }
        bool originalWhole = false;
        if (depth < 1) {
            for (const QString& key : { kRetweeted, kQuoted }) {
                auto nested = tweet->find(key);
                QVariantMap* inner = nested == tweet->end() ? nullptr : mapIn(&*nested);
                if (!inner)
                    continue;
                const bool innerWhole = unfold(inner, depth + 1);
                if (key == kRetweeted)
                    originalWhole = innerWhole;
            }
        }
        // A retweet's own text is shortened by its "RT @name: " prefix; its original's is whole.
        if (originalWhole) {
            const QVariantMap original = tweet->value(kRetweeted).toMap();
            for (const QString& key : { kFullText, kRange, kEntities, kExtendedEntities }) {
                if (original.contains(key))
                    tweet->insert(key, original.value(key));
            }
            whole = true;
        }
        if (whole)
            tweet->insert(kText, tweet->value(kFullText));
        else
            tweet->insert(kFullText, tweet->value(kText));
        if (!tweet->contains(kRange))
            tweet->insert(kRange, wholeRange(tweet->value(kText).toString()));
        // Without the flag a text is not shortened; the flag is written either way, so that a
        // second unfolding finds what the first left.
        tweet->insert(kTruncated, !whole && tweet->value(kTruncated).toBool());
        return whole;
    }
} // namespace

void JsonDecoder::unfoldTweet(QVariantMap* tweet)
{
    unfold(tweet, 0);
}

void JsonDecoder::unfoldTweets(QVariantList* items)
{
    static const QString statuses = QStringLiteral("statuses");
    for (QVariant& item : *items) {
        QVariantMap* map = mapIn(&item);
        if (!map)
            continue;
        auto found = map->find(statuses);
        if (found == map->end()) {
            unfold(map, 0);
        } else if (found->userType() == QMetaType::QVariantList) {
            unfoldTweets(static_cast<QVariantList*>(found->data()));
        }
    }
}

} // namespace Tw
