// Decoding a 200-tweet home timeline page into the result list: the extended form with quotes
// and media ("decode"), and the compatible form of before ("decode_compat", about 700 KB). Ours
// against evaluating it in a fresh script engine and against QJsonDocument, all walked into the
// same shape (maps, lists, numbers as text, "_str" twins copied).

#include "api/jsondecoder.h"

#include "benchreport.h"
#include "decoderbench_page.h"
#include "decoderbench_reference.h"

#include <QtCore/QCoreApplication>

#include <simdjson.h>

#include <cstdio>

namespace {

const QByteArray& extendedPage()
{
    static const QByteArray text = decoderbench::extendedTimelinePage();
    return text;
}

const QByteArray& compatiblePage()
{
    static const QByteArray text = decoderbench::homeTimelinePage();
    return text;
}

using Page = const QByteArray& (*)();

void check(bool ok, const char* way)
{
    if (!ok) {
        std::fprintf(stderr, "%s refused the page\n", way);
        std::abort();
    }
}

template <Page page> void decodeOurs(benchmark::State& state)
{
    for (auto _ : state) {
        QVariantList result;
        check(Tw::JsonDecoder::decode(page(), &result), "ours");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page().size());
}

// The script engine wants an application object.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "bench_decoder";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
}

// As replies used to be read: the body taken as Latin-1, evaluated, walked.
template <Page page> void decodeScriptEngine(benchmark::State& state)
{
    ensureApplication();
    for (auto _ : state) {
        QVariantList result;
        check(decoderbench::scriptDecode(QString::fromLatin1(page()), &result), "script engine");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page().size());
}

template <Page page> void decodeQJsonDocument(benchmark::State& state)
{
    for (auto _ : state) {
        QVariantList result;
        check(decoderbench::qjsonDecode(page(), &result), "QJsonDocument");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page().size());
}

// Validation alone, without building anything: the floor under every way.
template <Page page> void parseOnly(benchmark::State& state)
{
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        check(
            parser.parse(page().constData(), size_t(page().size())).get(root) == simdjson::SUCCESS,
            "parser");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page().size());
}

} // namespace

QN_BENCHMARK_WAY("decode/ours", decodeOurs<extendedPage>);
QN_BENCHMARK_WAY("decode/script_engine", decodeScriptEngine<extendedPage>);
QN_BENCHMARK_WAY("decode/qjsondocument", decodeQJsonDocument<extendedPage>);
QN_BENCHMARK_WAY("decode/parse_only", parseOnly<extendedPage>);
QN_BENCHMARK_WAY("decode_compat/ours", decodeOurs<compatiblePage>);
QN_BENCHMARK_WAY("decode_compat/script_engine", decodeScriptEngine<compatiblePage>);
QN_BENCHMARK_WAY("decode_compat/qjsondocument", decodeQJsonDocument<compatiblePage>);
QN_BENCHMARK_WAY("decode_compat/parse_only", parseOnly<compatiblePage>);

QN_BENCH_MAIN()
