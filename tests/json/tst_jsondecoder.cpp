// The JSON decoder against the reference: the value an ECMAScript engine makes of the same
// text, walked into variants (numbers printed by the engine, arrays by index, objects by
// their own properties, then the "_str" members copied onto their bare names).

#include "api/jsondecoder.h"

#include "decoderbench_page.h"
#include "decoderbench_reference.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

namespace {

// A plain byte range check, so only '0' to '9' count; it also serves as the predicate for
// std::all_of below.
bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text with every integer beyond 2^53 quoted: the engine would round it, the decoder
// keeps its digits. Strings are skipped whole, so digits inside them stay as they are.
QByteArray quoteLongIntegers(const QByteArray& text)
{
    QByteArray out;
    int i = 0;
    while (i < text.size()) {
        const char c = text.at(i);
        // A string is copied unchanged up to and including its closing quote; a backslash skips
        // the byte after it, so an escaped quote does not end the string. For example, "a\"1" is
        // copied as one piece and its 1 is never looked at.
        if (c == '"') {
            int j = i + 1;
            while (j < text.size() && text.at(j) != '"')
                j += text.at(j) == '\\' ? 2 : 1;
            // If the text ends inside a string, j can run past the end; mid clamps the length, so
            // the rest of the text is copied as is.
            out += text.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // Any byte that cannot start a number (brackets, commas, whitespace, letters) is copied
        // one byte at a time.
        if (c != '-' && !isAsciiDigit(c)) {
            out += c;
            ++i;
            continue;
        }
        // The token runs over digits and any of . e E + -, so a number with a fraction or exponent
        // is taken whole and then fails the integer test.
        int j = i + 1;
        while (j < text.size()
            && (isAsciiDigit(text.at(j)) || QByteArray(".eE+-").contains(text.at(j))))
            ++j;
        const QByteArray token = text.mid(i, j - i);
        const QByteArray digits = token.startsWith('-') ? token.mid(1) : token;
        // Only an optional minus followed by digits counts as an integer; 1.0 and 1e20 fail here
        // and stay numbers for the engine.
        const bool integer
            = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), isAsciiDigit);
        // Beyond 2^53 means more than 16 digits, or exactly 16 digits greater than
        // 9007199254740992. Both sides have 16 digits, so the byte comparison orders them like
        // numbers: 9007199254740993 is quoted, while 9007199254740992 itself is not.
        const bool beyond = digits.size() > 16
            || (digits.size() == 16 && digits > QByteArray("9007199254740992"));
        // The minus stays inside the quotes, so -9223372036854775808 becomes
        // "-9223372036854775808" and the reference sees the same digits the decoder keeps.
        out += integer && beyond ? '"' + token + '"' : token;
        i = j;
    }
    return out;
}

// The text read as UTF-8, as every reply is now.
bool referenceDecode(const QByteArray& utf8, QVariantList* result)
{
    // Long integers are quoted first, then the bytes are read as UTF-8 into a QString for the
    // engine-backed reference; invalid sequences become replacement characters here instead of
    // causing a refusal.
    return decoderbench::scriptDecode(QString::fromUtf8(quoteLongIntegers(utf8)), result);
}

// Strict comparison: same types all the way down (QVariant's own operator== converts),
// and the path of the first difference for the failure message.
bool sameVariant(const QVariant& a, const QVariant& b, const QString& path, QString* difference)
{
    // Differing types end the walk at once, and the message names both types at that path, such as
    // "$[0].id: type QString vs double".
    if (a.userType() != b.userType()) {
        *difference = QStringLiteral("%1: type %2 vs %3")
                          .arg(path, QLatin1String(a.typeName()), QLatin1String(b.typeName()));
        return false;
    }
    switch (a.userType()) {
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList(), lb = b.toList();
        // Counts are compared first, so the loop's lb.at(i) stays in range.
        if (la.size() != lb.size()) {
            *difference
                = QStringLiteral("%1: %2 vs %3 elements").arg(path).arg(la.size()).arg(lb.size());
            return false;
        }
        for (int i = 0; i < la.size(); ++i) {
            // The path grows as $[0][2]; the first differing element ends the comparison, with its
            // path left in difference.
            if (!sameVariant(la.at(i), lb.at(i), path + QStringLiteral("[%1]").arg(i), difference))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // QVariantMap keeps its keys sorted, so this compares the key sets whatever order the
        // members had in the text.
        if (ma.keys() != mb.keys()) {
            *difference = QStringLiteral("%1: keys {%2} vs {%3}")
                              .arg(path, ma.keys().join(QLatin1Char(',')),
                                  mb.keys().join(QLatin1Char(',')));
            return false;
        }
        for (auto it = ma.cbegin(); it != ma.cend(); ++it) {
            // The key sets are equal here, so mb.value always finds the key; the path grows as
            // $.user.id.
            if (!sameVariant(
                    it.value(), mb.value(it.key()), path + QLatin1Char('.') + it.key(), difference))
                return false;
        }
        return true;
    }
    // Both sides are null with the same type, so there is no value left to compare.
    case QMetaType::UnknownType:
        return true;
    default:
        // Every other type is compared with QVariant's ==; since the types already match, a string
        // can no longer equal a number.
        if (a == b)
            return true;
        *difference = QStringLiteral("%1: '%2' vs '%3'").arg(path, a.toString(), b.toString());
        return false;
    }
}

QByteArray readFixture(const QString& path)
{
    QFile file(path);
    // qFatal ends the run, so a missing fixture cannot quietly yield fewer rows.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

QVariantList decoded(const QByteArray& text)
{
    // Starts empty, so the result holds only what this text gave; a refusal is printed as a
    // warning and leaves the list empty, which the callers' comparisons then catch.
    QVariantList result;
    QString error;
    if (!Tw::JsonDecoder::decode(text, &result, &error))
        qWarning("refused: %s", qPrintable(error));
    return result;
}

QByteArray nested(
    int levels, const QByteArray& open, const QByteArray& inner, const QByteArray& close)
{
    // nested(3, "[", "7", "]") gives [[[7]]]; with an empty inner part the brackets close around
    // nothing.
    return open.repeated(levels) + inner + close.repeated(levels);
}

} // namespace

// Slots with a _data twin run once per row of that table; the plain slots check list shaping,
// truncation and nesting depth directly.
class TestJsonDecoder : public QObject {
    Q_OBJECT

private slots:
    void matchesScriptEngine_data();
    void matchesScriptEngine();
    void printsNumbersLikeScriptEngine_data();
    void printsNumbersLikeScriptEngine();
    void copiesStrTwins_data();
    void copiesStrTwins();
    void replacesLoneSurrogates_data();
    void replacesLoneSurrogates();
    void shapesResultList();
    void refusesWhatIsNotOneJsonText_data();
    void refusesWhatIsNotOneJsonText();
    void namesWhatWasWrong_data();
    void namesWhatWasWrong();
    void refusesEveryTruncation();
    void boundsNesting();
};

// Rows come from every fixture file, every line of the stream file, a generated page and
// hand-written texts aimed at number, twin and escape handling; each row is one complete text.
void TestJsonDecoder::matchesScriptEngine_data()
{
    QTest::addColumn<QByteArray>("text");

    const QString service = QStringLiteral(QN_FIXTURES_DIR "/service");
    const QStringList folders = { service, service + QStringLiteral("/direct_messages") };
    for (const QString& folder : folders) {
        // Sorted by name, so row order and row names stay the same from run to run.
        const QStringList files
            = QDir(folder).entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
        for (const QString& file : files)
            QTest::newRow(qPrintable(file)) << readFixture(folder + QLatin1Char('/') + file);
    }
    // Each non-blank line of the line-per-document file is its own row, named by its line number
    // starting at 1.
    const QList<QByteArray> lines
        = readFixture(service + QStringLiteral("/stream_statuses.jsonl")).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).trimmed().isEmpty())
            QTest::newRow(qPrintable(QStringLiteral("stream line %1").arg(i + 1))) << lines.at(i);
    }

    QTest::newRow("generated timeline page") << decoderbench::homeTimelinePage(200, 7);
    // Ids beyond 2^53 with _str twins: the reference sees the quoted digits and the decoder keeps
    // them, so both should yield the same strings.
    QTest::newRow("19-digit ids with twins") << QByteArray(
        R"([{"id":1234567890123456789,"id_str":"1234567890123456789","user":{"id":9223372036854775807,"id_str":"9223372036854775807"}}])");
    QTest::newRow("20-digit ids with twins") << QByteArray(
        R"({"id":12345678901234567891,"id_str":"12345678901234567891","in_reply_to_status_id":18446744073709551615,"in_reply_to_status_id_str":"18446744073709551615"})");
    QTest::newRow("19- and 20-digit ids without twins") << QByteArray(
        R"([{"id":1234567890123456789},{"id":12345678901234567891},{"id":98765432109876543210},{"id":-9223372036854775808}])");
    // Edges of the twin copy: a twin whose bare member is absent, a null twin, and a member named
    // just "_str".
    QTest::newRow("twin without bare member, twin null") << QByteArray(
        R"({"max_id_str":"674674925823787008","since_id":5,"since_id_str":null,"_str":"x"})");
    // One shared list used by two rows, so the same floats are checked both with and without a
    // 30-digit number in the text.
    const QByteArray numbers(
        R"(0.1,1.5,-2.25,3.141592653589793,1e21,1e20,1e-7,1e-6,0.000001,123e-20,1.0,-0,-0.0,0,)"
        R"(1E+2,0.5e1,5e-324,1.7976931348623157e308,2.2250738585072014e-308,0.30000000000000004,)"
        R"(100,-42,9007199254740993,18446744073709551615,4.35,24.9384,60.1699,-122.4194155,)"
        R"(1.23456789e-10,6.02214076e23)");
    QTest::newRow("floats and exponents") << '[' + numbers + ']';
    // 1e400 overflows a double and 1e-400 underflows; the number-printing rows expect these as
    // Infinity and 0.
    QTest::newRow("numbers beyond 64 bits or the double range") << QByteArray(
        "[123456789012345678901234567890,-98765432109876543210,1e400,-1e400,1e-400,-1e-400]");
    // One number beyond 64 bits sends the whole text through the parser's second chance.
    QTest::newRow("floats and exponents beside a 30-digit number")
        << "[123456789012345678901234567890," + numbers + ']';
    QTest::newRow("escaped and raw non-ASCII text")
        << QByteArray("[\"caf\\u00e9\",\"caf\xc3\xa9\",\"\\ud83d\\ude00\",\"\xf0\x9f\x98\x80\","
                      "\"\\u65e5\\u672c\","
                      "\"\xe6\x97\xa5\xe6\x9c\xac\",\"\xd0\xbc\xd0\xb8\xd1\x80\",\"\\\"q\\\" \\\\ "
                      "\\/ \\b\\f\\n\\r\\t \\u0001\"]");
    QTest::newRow("empty arrays and objects") << QByteArray(R"([[],{},{"a":[],"b":{},"c":[[]]}])");
    QTest::newRow("empty top-level array") << QByteArray("[]");
    QTest::newRow("empty top-level object") << QByteArray("{}");
    // A lone value is not an array, so it becomes a single element of the result list.
    QTest::newRow("lone string") << QByteArray(R"("just a string")");
    QTest::newRow("lone number") << QByteArray("12345678901234567890");
    QTest::newRow("lone true") << QByteArray("true");
    QTest::newRow("lone null") << QByteArray("null");
    QTest::newRow("whitespace around") << QByteArray(" \t\r\n [1, \"two\" , {\"three\" : 3 } ] \n");
    // With duplicate names the later member wins, and for a duplicated twin the last value is the
    // one copied onto the bare name.
    QTest::newRow("duplicate members, last wins")
        << QByteArray(R"({"a":1,"a":"two","id_str":"7","id_str":"8"})");
    QTest::newRow("escaped member names")
        << QByteArray(R"({"\u0069d":1,"i\u0064_str":"42","caf\u00e9":"x","":"empty"})");
    // Quotes, digits and backslashes inside strings, and a key ending in a backslash, check that
    // quoteLongIntegers skips string contents exactly; only the 30-digit number gets quoted, and
    // 1e999 stays a number.
    QTest::newRow("big number among tricky strings")
        << QByteArray(R"(["a\"1",123456789012345678901234567890,{"k1":"-2","n\\":1e999},"\\",-5])");
    // Twins at three depths of retweeted_status, the deepest above 2^64.
    QTest::newRow("nested retweets") << QByteArray(
        R"({"id":674674925823787008,"id_str":"674674925823787008","text":"RT @a: RT @b: hi",)"
        R"("retweeted_status":{"id":674659346127679488,"id_str":"674659346127679488","user":{"id":2328421,"id_str":"2328421"},)"
        R"("retweeted_status":{"id":12345678901234567891,"id_str":"12345678901234567891","entities":)"
        R"({"user_mentions":[{"id":1,"id_str":"1","indices":[3,5]}],"hashtags":[]},"place":null}}})");
}

void TestJsonDecoder::matchesScriptEngine()
{
    QFETCH(QByteArray, text);
    QVariantList expected;
    // The reference must accept every row; if it refuses, the row itself is not valid JSON.
    QVERIFY2(referenceDecode(text, &expected), "the reference refused the text");
    QVariantList actual;
    QString error;
    QVERIFY2(Tw::JsonDecoder::decode(text, &actual, &error), qPrintable(error));
    QString difference;
    // actual is passed first, so each message reads as decoder value vs reference value.
    QVERIFY2(
        sameVariant(actual, expected, QStringLiteral("$"), &difference), qPrintable(difference));
}

void TestJsonDecoder::printsNumbersLikeScriptEngine_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("small integer") << QByteArray("42") << QStringLiteral("42");
    QTest::newRow("negative integer") << QByteArray("-17") << QStringLiteral("-17");
    // A negative zero prints as 0, both as an integer and as a float, as the engine prints it.
    QTest::newRow("negative zero") << QByteArray("-0") << QStringLiteral("0");
    QTest::newRow("negative zero float") << QByteArray("-0.0") << QStringLiteral("0");
    QTest::newRow("integral float") << QByteArray("1.0") << QStringLiteral("1");
    // 2^53 is the boundary: it prints like any double, and from 2^53 + 1 on, integer digits are
    // kept exactly as written.
    QTest::newRow("2^53") << QByteArray("9007199254740992") << QStringLiteral("9007199254740992");
    // Integers a double cannot hold keep their digits: they are ids, never quantities.
    QTest::newRow("2^53 + 1 keeps its digits")
        << QByteArray("9007199254740993") << QStringLiteral("9007199254740993");
    QTest::newRow("-(2^53 + 1)") << QByteArray("-9007199254740993")
                                 << QStringLiteral("-9007199254740993");
    QTest::newRow("18 digits") << QByteArray("123456789012345678")
                               << QStringLiteral("123456789012345678");
    QTest::newRow("19-digit id") << QByteArray("1234567890123456789")
                                 << QStringLiteral("1234567890123456789");
    QTest::newRow("20 digits") << QByteArray("12345678901234567890")
                               << QStringLiteral("12345678901234567890");
    QTest::newRow("uint64 max") << QByteArray("18446744073709551615")
                                << QStringLiteral("18446744073709551615");
    QTest::newRow("beyond uint64")
        << QByteArray("18446744073709551616") << QStringLiteral("18446744073709551616");
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808")
                               << QStringLiteral("-9223372036854775808");
    QTest::newRow("30 digits") << QByteArray("123456789012345678901234567890")
                               << QStringLiteral("123456789012345678901234567890");
    // Only integers: the same magnitudes written with a fraction or exponent are numbers.
    QTest::newRow("big with a fraction")
        << QByteArray("12345678901234567890.0") << QStringLiteral("12345678901234567000");
    // The exponent makes this a number and not an integer, and at 1e21 or more it prints in
    // exponent form.
    QTest::newRow("30 digits with an exponent") << QByteArray("123456789012345678901234567890e0")
                                                << QStringLiteral("1.2345678901234568e+29");
    // Magnitudes below 1e21 print positionally and from 1e21 up in exponent form with an explicit
    // + sign: 1e20 gives 100000000000000000000, 1e21 gives 1e+21.
    QTest::newRow("1e20 positional")
        << QByteArray("1e20") << QStringLiteral("100000000000000000000");
    QTest::newRow("1e21 exponential") << QByteArray("1e21") << QStringLiteral("1e+21");
    QTest::newRow("1.5e300") << QByteArray("1.5e300") << QStringLiteral("1.5e+300");
    // On the small side, 1e-6 still prints positionally and 1e-7 or smaller switch to exponent
    // form, so 0.000000125 gives 1.25e-7.
    QTest::newRow("1e-6 positional") << QByteArray("0.000001") << QStringLiteral("0.000001");
    QTest::newRow("1e-7 exponential") << QByteArray("1e-7") << QStringLiteral("1e-7");
    QTest::newRow("1.25e-7") << QByteArray("0.000000125") << QStringLiteral("1.25e-7");
    QTest::newRow("shortest digits") << QByteArray("0.1") << QStringLiteral("0.1");
    QTest::newRow("sum artefact") << QByteArray("0.30000000000000004")
                                  << QStringLiteral("0.30000000000000004");
    QTest::newRow("fraction") << QByteArray("123.456") << QStringLiteral("123.456");
    QTest::newRow("upper-case exponent") << QByteArray("1E+2") << QStringLiteral("100");
    QTest::newRow("smallest subnormal") << QByteArray("5e-324") << QStringLiteral("5e-324");
    QTest::newRow("largest double")
        << QByteArray("1.7976931348623157e308") << QStringLiteral("1.7976931348623157e+308");
    // Beyond the double range prints Infinity or -Infinity, below it rounds to 0, and a zero
    // mantissa gives 0 whatever its exponent.
    QTest::newRow("overflow") << QByteArray("2e308") << QStringLiteral("Infinity");
    QTest::newRow("negative overflow") << QByteArray("-1e400") << QStringLiteral("-Infinity");
    QTest::newRow("underflow") << QByteArray("1e-400") << QStringLiteral("0");
    QTest::newRow("long zero mantissa") << QByteArray("0.0000000000e99999") << QStringLiteral("0");
}

void TestJsonDecoder::printsNumbersLikeScriptEngine()
{
    QFETCH(QByteArray, number);
    QFETCH(QString, text);
    // Alone, inside an array and as a member: three different paths through the parser.
    QCOMPARE(decoded(number), QVariantList { text });
    QCOMPARE(decoded('[' + number + ']'), QVariantList { text });
    // As a member, the number is followed by a comma and a second member rather than by a closing
    // brace.
    const QVariantList object = decoded("{\"n\":" + number + ",\"s\":\"x\"}");
    QCOMPARE(object.size(), 1);
    // The type is checked on its own, so a double whose printed text happens to match cannot pass.
    QCOMPARE(object.first().toMap().value(QStringLiteral("n")).userType(), int(QMetaType::QString));
    QCOMPARE(object.first().toMap().value(QStringLiteral("n")).toString(), text);
}

void TestJsonDecoder::copiesStrTwins_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    // Each row gives a dotted path into the single decoded object, plus the value and type
    // expected there.
    QTest::newRow("20-digit id keeps its digits")
        << QByteArray(R"({"id":12345678901234567891,"id_str":"12345678901234567891"})")
        << QStringLiteral("id") << QVariant(QStringLiteral("12345678901234567891"));
    // The twin wins whether it comes before or after the number.
    QTest::newRow("twin before the number")
        << QByteArray(R"({"id_str":"674674925823787008","id":674674925823787008})")
        << QStringLiteral("id") << QVariant(QStringLiteral("674674925823787008"));
    QTest::newRow("bare name created")
        << QByteArray(R"({"user_id_str":"99"})") << QStringLiteral("user_id")
        << QVariant(QStringLiteral("99"));
    // A null twin makes the bare member null too, an invalid QVariant instead of the number 5.
    QTest::newRow("null twin nulls the number")
        << QByteArray(R"({"in_reply_to_status_id":5,"in_reply_to_status_id_str":null})")
        << QStringLiteral("in_reply_to_status_id") << QVariant();
    QTest::newRow("twin differs from number: twin wins")
        << QByteArray(R"({"id":1,"id_str":"2"})") << QStringLiteral("id")
        << QVariant(QStringLiteral("2"));
    // In chained twins, a_str_str sets a_str to "2" and a_str sets a to "1", the value a_str held
    // before the copy; the next two rows show the same result in either member order.
    QTest::newRow("chained twins use the values before the pass") << QByteArray(
        R"({"a_str":"1","a_str_str":"2"})") << QStringLiteral("a") << QVariant(QStringLiteral("1"));
    QTest::newRow("chained twins, second step")
        << QByteArray(R"({"a_str":"1","a_str_str":"2"})") << QStringLiteral("a_str")
        << QVariant(QStringLiteral("2"));
    QTest::newRow("chained twins arriving in reverse order")
        << QByteArray(R"({"a_str_str":"2","a_str":"1"})") << QStringLiteral("a")
        << QVariant(QStringLiteral("1"));
    QTest::newRow("nested in a retweet's user") << QByteArray(
        R"({"retweeted_status":{"user":{"id":18446744073709551617,"id_str":"18446744073709551617"}}})")
                                                << QStringLiteral("retweeted_status.user.id")
                                                << QVariant(QStringLiteral("18446744073709551617"));
}

void TestJsonDecoder::copiesStrTwins()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    const QVariantList result = decoded(text);
    QCOMPARE(result.size(), 1);
    QVariant member = result.first();
    // Walks the dotted path one map at a time; a missing step fails with that step's name.
    for (const QString& part : key.split(QLatin1Char('.'))) {
        QVERIFY2(member.toMap().contains(part), qPrintable(part));
        member = member.toMap().value(part);
    }
    // Types are compared before values, so a number where a string is expected fails even when
    // both print the same.
    QCOMPARE(member.userType(), value.userType());
    QCOMPARE(member, value);
}

// A tweet cut inside a surrogate pair must not cost the whole page: the lone half becomes
// U+FFFD (it has no valid UTF-8 form to be stored in), everything else stays as it was.
void TestJsonDecoder::replacesLoneSurrogates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariant>("value");

    const QChar replacement(0xFFFD);
    // A high half followed by anything other than a low half is replaced on its own; the character
    // after it is kept, and a valid pair that follows still decodes normally.
    QTest::newRow("lone high") << QByteArray(R"(["cut \ud83d"])")
                               << QVariant(QStringLiteral("cut ") + replacement);
    QTest::newRow("lone low") << QByteArray(R"(["\ude00x"])")
                              << QVariant(replacement + QStringLiteral("x"));
    QTest::newRow("high before a non-surrogate escape")
        << QByteArray(R"(["\ud83d\u0041"])") << QVariant(replacement + QStringLiteral("A"));
    QTest::newRow("two highs then a pair")
        << QByteArray(R"(["\ud83d\ud83d\ude00"])")
        << QVariant(QString(replacement) + QString::fromUtf8("\xf0\x9f\x98\x80"));
    // An escaped backslash followed by ud83d is plain text, not an escape, so nothing is replaced.
    QTest::newRow("escaped backslash is no escape")
        << QByteArray(R"(["\\ud83d"])") << QVariant(QStringLiteral("\\ud83d"));
    // The lone half sits in a member name next to a 30-digit number, so the repair must also reach
    // names on the path a big number takes.
    QTest::newRow("in a member name, beside a big number")
        << QByteArray(R"({"k\udc00":123456789012345678901234567890})")
        << QVariant(QVariantMap { { QStringLiteral("k") + replacement,
               QStringLiteral("123456789012345678901234567890") } });
}

void TestJsonDecoder::replacesLoneSurrogates()
{
    QFETCH(QByteArray, text);
    QFETCH(QVariant, value);
    const QVariantList result = decoded(text);
    QCOMPARE(result.size(), 1);
    QString difference;
    QVERIFY2(sameVariant(result.first(), value, QStringLiteral("$"), &difference),
        qPrintable(difference));
}

void TestJsonDecoder::shapesResultList()
{
    // An array replaces the list's content; any other value, null included, is appended after the
    // earlier content; a refusal leaves the list as it was.
    const QVariantList earlier { QStringLiteral("earlier") };

    QVariantList result = earlier;
    QVERIFY(Tw::JsonDecoder::decode("[1,2]", &result));
    QCOMPARE(result, (QVariantList { QStringLiteral("1"), QStringLiteral("2") }));

    result = earlier;
    QVERIFY(Tw::JsonDecoder::decode("[]", &result));
    QVERIFY(result.isEmpty());

    result = earlier;
    QVERIFY(Tw::JsonDecoder::decode(R"({"a":true})", &result));
    QCOMPARE(result,
        (QVariantList {
            QStringLiteral("earlier"), QVariantMap { { QStringLiteral("a"), true } } }));

    result = earlier;
    QVERIFY(Tw::JsonDecoder::decode("null", &result));
    QCOMPARE(result.size(), 2);
    // null is appended as an invalid QVariant, not skipped.
    QVERIFY(!result.at(1).isValid());

    result = earlier;
    QString error;
    QVERIFY(!Tw::JsonDecoder::decode("[1,", &result, &error));
    QCOMPARE(result, earlier);
    QVERIFY(!error.isEmpty());
    QVERIFY(!Tw::JsonDecoder::decode("[1,", &result)); // no error text wanted
}

void TestJsonDecoder::refusesWhatIsNotOneJsonText_data()
{
    QTest::addColumn<QByteArray>("text");

    // Every row must be refused with the list untouched: scripts, relaxed syntax (unquoted names,
    // single quotes, trailing commas, comments, NaN, hex, leading zero), broken UTF-8, raw NUL and
    // control bytes, and trailing data.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << QByteArray(" \n\t ");
    QTest::newRow("endless loop script") << QByteArray("while(true){}");
    QTest::newRow("script call") << QByteArray("alert(document.cookie)");
    QTest::newRow("script expression") << QByteArray("[1,2].map(function(x){return x*2})");
    QTest::newRow("callback wrapper") << QByteArray("callback([1,2])");
    QTest::newRow("unquoted member name") << QByteArray("{a:1}");
    QTest::newRow("single quotes") << QByteArray("['a']");
    QTest::newRow("trailing comma") << QByteArray("[1,2,]");
    QTest::newRow("comment") << QByteArray("/* c */[1]");
    QTest::newRow("NaN") << QByteArray("[NaN]");
    QTest::newRow("Infinity") << QByteArray("[Infinity]");
    QTest::newRow("hex number") << QByteArray("[0x10]");
    QTest::newRow("leading zero") << QByteArray("[01]");
    QTest::newRow("bare fraction") << QByteArray("[.5]");
    QTest::newRow("plus sign") << QByteArray("[+1]");
    QTest::newRow("HTML error page") << QByteArray(
        "<!DOCTYPE html>\n<html><head><title>Twitter / Over capacity</title></head>"
        "<body><p>Too many tweets! Please wait a moment and try again.</p></body></html>");
    QTest::newRow("truncated object") << QByteArray(R"([{"id":1,"text":"cut)");
    QTest::newRow("missing value") << QByteArray(R"({"a":})");
    QTest::newRow("two documents") << QByteArray("[1][2]");
    QTest::newRow("trailing garbage") << QByteArray("{\"a\":1} x");
    QTest::newRow("NUL after the document") << QByteArray("[1]\0", 4);
    QTest::newRow("NUL before the document") << QByteArray("\0[1]", 4);
    QTest::newRow("NUL between values") << QByteArray("[1,\0 2]", 7);
    QTest::newRow("raw NUL inside a string") << QByteArray("[\"a\0b\"]", 7);
    QTest::newRow("raw control character in a string") << QByteArray("[\"a\tb\"]");
    QTest::newRow("invalid UTF-8 byte") << QByteArray("[\"caf\xff\"]");
    QTest::newRow("cut UTF-8 sequence") << QByteArray("[\"caf\xc3\"]");
    QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\xaf\"]");
    QTest::newRow("UTF-8 encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]");
    QTest::newRow("Latin-1 text") << QByteArray("[\"caf\xe9\"]");
    QTest::newRow("bad escape") << QByteArray(R"(["\x41"])");
    QTest::newRow("short unicode escape") << QByteArray(R"(["\u12"])");
    // These rows put a 30-digit number first, so faults after it must also be caught on the path a
    // big number takes.
    QTest::newRow("big number beside a bad one")
        << QByteArray("[123456789012345678901234567890,01]");
    QTest::newRow("big number as member name") << QByteArray("{123456789012345678901234567890:1}");
    QTest::newRow("big number, then a number as member name")
        << QByteArray("[123456789012345678901234567890,{1 :2}]");
    QTest::newRow("lone surrogate, then a number as member name")
        << QByteArray(R"(["\ud800",{1:2}])");
    QTest::newRow("big number, truncated") << QByteArray("[123456789012345678901234567890");
    QTest::newRow("big number, garbage after") << QByteArray("[123456789012345678901234567890]x");
    QTest::newRow("big number glued to a word")
        << QByteArray("[123456789012345678901234567890true]");
    QTest::newRow("huge exponent, unquoted key") << QByteArray("{a:1e999}");
    // Depths far past the limit: closed arrays, closed objects, and arrays that never close.
    QTest::newRow("100000 nested arrays") << nested(100000, "[", "", "]");
    QTest::newRow("100000 nested objects") << nested(100000, "{\"a\":", "1", "}");
    QTest::newRow("100000 unclosed arrays") << QByteArray(100000, '[');
}

void TestJsonDecoder::refusesWhatIsNotOneJsonText()
{
    QFETCH(QByteArray, text);
    // Starts non-empty to show that a refusal keeps the earlier content.
    QVariantList result { QStringLiteral("kept") };
    QString error;
    QVERIFY(!Tw::JsonDecoder::decode(text, &result, &error));
    QCOMPARE(result, QVariantList { QStringLiteral("kept") });
    QVERIFY(!error.isEmpty());
}

// The reason ends up in the error map of a refused reply: it must say what was wrong.
void TestJsonDecoder::namesWhatWasWrong_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");

    // Reasons are compared as exact text. Scripts and trailing data share one reason, while a
    // misspelt literal and a bad number each get their own.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("empty text");
    QTest::newRow("blank") << QByteArray(" \r\n") << QStringLiteral("empty text");
    QTest::newRow("NUL inside a string")
        << QByteArray("[\"a\0b\"]", 7) << QStringLiteral("NUL byte in the text");
    QTest::newRow("NUL after the document")
        << QByteArray("[1]\0", 4) << QStringLiteral("NUL byte in the text");
    QTest::newRow("HTML page") << QByteArray("\n<!DOCTYPE html><html><body>x</body></html>")
                               << QStringLiteral("an HTML or XML page, not JSON");
    // For nesting, the expected text names 512 levels as the limit.
    QTest::newRow("deep nesting") << nested(100000, "[", "", "]")
                                  << QStringLiteral("nested deeper than 512 levels");
    QTest::newRow("invalid UTF-8")
        << QByteArray("[\"caf\xff\"]") << QStringLiteral("invalid UTF-8");
    QTest::newRow("control character")
        << QByteArray("[\"a\tb\"]") << QStringLiteral("control character inside a string");
    QTest::newRow("script")
        << QByteArray("while(true){}")
        << QStringLiteral("not one valid JSON text (a script, trailing data or a cut text)");
    QTest::newRow("misspelt literal")
        << QByteArray("[tru]") << QStringLiteral("invalid literal (not true, false or null)");
    QTest::newRow("trailing data")
        << QByteArray("[1] x")
        << QStringLiteral("not one valid JSON text (a script, trailing data or a cut text)");
    QTest::newRow("bad number") << QByteArray("[01]") << QStringLiteral("invalid number");
}

void TestJsonDecoder::namesWhatWasWrong()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QVariantList result;
    QString error;
    QVERIFY(!Tw::JsonDecoder::decode(text, &result, &error));
    QCOMPARE(error, reason);
}

// A connection cut anywhere in the body leaves a prefix that must never pass as a reply.
void TestJsonDecoder::refusesEveryTruncation()
{
    // Trimmed first: otherwise the prefix that drops only a trailing newline would be the whole
    // document, and it would be accepted.
    const QByteArray text
        = readFixture(QStringLiteral(QN_FIXTURES_DIR "/service/get_status_with_place.json"))
              .trimmed();
    QVariantList result;
    // The full text must decode, so any failure in the loop comes from the cut and not from the
    // fixture.
    QVERIFY(Tw::JsonDecoder::decode(text, &result));
    // Every length from 0 (the empty text) up to one byte short of the whole.
    for (int length = 0; length < text.size(); ++length) {
        QVariantList partial;
        if (Tw::JsonDecoder::decode(text.left(length), &partial))
            QFAIL(qPrintable(QStringLiteral("a prefix of %1 bytes was accepted").arg(length)));
    }
}

void TestJsonDecoder::boundsNesting()
{
    // Exactly MaxDepth levels are accepted and one more is refused, for arrays and objects alike;
    // depth + 2 also checks an empty innermost array.
    const int depth = Tw::JsonDecoder::MaxDepth;
    QVariantList result;
    QVERIFY(Tw::JsonDecoder::decode(nested(depth, "[", "7", "]"), &result));
    QVariant innermost = result;
    // The result holds the outer array's content, so depth - 1 steps reach the innermost list:
    // with depth 3, [[[7]]] takes two steps to [7]. value(0) yields an invalid QVariant if a level
    // is missing, which then fails the comparison.
    for (int level = 1; level < depth; ++level)
        innermost = innermost.toList().value(0);
    QCOMPARE(innermost.toList(), QVariantList { QStringLiteral("7") });

    QVERIFY(Tw::JsonDecoder::decode(nested(depth, "{\"k\":", "7", "}"), &result));
    QVERIFY(!Tw::JsonDecoder::decode(nested(depth + 1, "[", "7", "]"), &result));
    QVERIFY(!Tw::JsonDecoder::decode(nested(depth + 1, "{\"k\":", "7", "}"), &result));
    QVERIFY(!Tw::JsonDecoder::decode(nested(depth + 2, "[", "", "]"), &result));
}

// Unlike the logger test, QTEST_MAIN creates an application object for the run.
QTEST_MAIN(TestJsonDecoder)
#include "tst_jsondecoder.moc"
