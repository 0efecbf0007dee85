/*
 * Records every emission of an API object through one QSignalSpy per signal that the object's
 * class declares beyond Tw::TwitterApi's inherited methods, so a test can count emissions, list
 * them with their signal names, or fetch one signal's spy by name. The constructor registers the
 * enum and map meta types before creating any spy, because QSignalSpy can only store arguments
 * whose types the meta-type system knows. The spies then record from construction until clear().
 * Signals inherited from QObject and streamOpened are not watched, so count() and all() cover only
 * the API's own signals.
 */
#ifndef APIRECORDER_H
#define APIRECORDER_H

// Records every signal of a Tw::TwitterApi, so that a test can check that a query ended
// with exactly one signal and read that signal's arguments.

#include "twitterapi.h"

#include <QtCore/QMetaMethod>
#include <QtTest/QSignalSpy>

#include <memory>
#include <vector>

// Declared at global scope so that QVariant can hold these enumerations when they travel as signal
// arguments.
Q_DECLARE_METATYPE(TimelineType::TimelineType)
Q_DECLARE_METATYPE(UserType::UserType)
Q_DECLARE_METATYPE(DirectMessageType::DirectMessageType)
Q_DECLARE_METATYPE(SearchType::SearchType)
Q_DECLARE_METATYPE(FriendsFollowersType::FriendsFollowersType)
Q_DECLARE_METATYPE(TrendType::TrendType)
Q_DECLARE_METATYPE(ListType::ListType)
Q_DECLARE_METATYPE(GeoType::GeoType)
Q_DECLARE_METATYPE(SSType::SSType)
Q_DECLARE_METATYPE(AccountType::AccountType)
Q_DECLARE_METATYPE(HelpType::HelpType)
Q_DECLARE_METATYPE(LegalType::LegalType)
Q_DECLARE_METATYPE(StreamObjectType::StreamObjectType)

inline void registerApiMetaTypes()
{
    // Each type is registered under the exact spelling the signals use in their signatures, which
    // QSignalSpy needs in order to resolve the argument types. Registering a type again is
    // harmless, so both the recorder and the tests' init() can call this.
    qRegisterMetaType<Tw::TwitterError>("Tw::TwitterError");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<TimelineType::TimelineType>("TimelineType::TimelineType");
    qRegisterMetaType<UserType::UserType>("UserType::UserType");
    qRegisterMetaType<DirectMessageType::DirectMessageType>("DirectMessageType::DirectMessageType");
    qRegisterMetaType<SearchType::SearchType>("SearchType::SearchType");
    qRegisterMetaType<FriendsFollowersType::FriendsFollowersType>(
        "FriendsFollowersType::FriendsFollowersType");
    qRegisterMetaType<TrendType::TrendType>("TrendType::TrendType");
    qRegisterMetaType<ListType::ListType>("ListType::ListType");
    qRegisterMetaType<GeoType::GeoType>("GeoType::GeoType");
    qRegisterMetaType<SSType::SSType>("SSType::SSType");
    qRegisterMetaType<AccountType::AccountType>("AccountType::AccountType");
    qRegisterMetaType<HelpType::HelpType>("HelpType::HelpType");
    qRegisterMetaType<LegalType::LegalType>("LegalType::LegalType");
    qRegisterMetaType<StreamObjectType::StreamObjectType>("StreamObjectType::StreamObjectType");
}

//! One emission: the signal's name and its arguments.
struct Emission {
    QByteArray name;
    QList<QVariant> args;
};

class ApiRecorder {
public:
    // The loop starts at TwitterApi's own method offset, which skips QObject's signals such as
    // destroyed(). It ends at the runtime meta object's method count, so signals that a subclass
    // adds are watched too.
    explicit ApiRecorder(Tw::TwitterApi* api)
    {
        registerApiMetaTypes();
        const QMetaObject* meta = api->metaObject();
        for (int i = Tw::TwitterApi::staticMetaObject.methodOffset(); i < meta->methodCount();
             ++i) {
            const QMetaMethod method = meta->method(i);
            // streamOpened() tells the stream's state, it is no result of a request.
            if (method.methodType() != QMetaMethod::Signal || method.name() == "streamOpened")
                continue;
            // "2" is the prefix that the SIGNAL() macro puts before a signature, and QSignalSpy's
            // string-based constructor expects it.
            const QByteArray signature = "2" + method.methodSignature();
            // Names and spies are appended together, so index i in one vector always matches index
            // i in the other.
            m_names.push_back(method.name());
            m_spies.emplace_back(new QSignalSpy(api, signature.constData()));
        }
    }

    //! Every emission so far, in no particular order across signals.
    QList<Emission> all() const
    {
        QList<Emission> result;
        // Emissions come out grouped signal by signal, in meta-method order, with each group in
        // emission order. When only one emission was made, first() is that emission.
        for (size_t i = 0; i < m_spies.size(); ++i) {
            for (const QList<QVariant>& args : *m_spies[i])
                result.append({ m_names[i], args });
        }
        return result;
    }
    int count() const
    {
        // Sum over all spies; tests wait for this total to reach the expected number before they
        // read all().
        int total = 0;
        for (const auto& spy : m_spies)
            total += spy->count();
        return total;
    }
    QSignalSpy* spy(const QByteArray& name) const
    {
        // A linear search by bare name that returns the first spy with that name, so overloads of
        // one name resolve to the first one declared. It returns null when no such signal is
        // watched.
        for (size_t i = 0; i < m_spies.size(); ++i) {
            if (m_names[i] == name)
                return m_spies[i].get();
        }
        return nullptr;
    }
    void clear()
    {
        // Drops what has been recorded so far; the spies stay connected and keep recording.
        for (const auto& spy : m_spies)
            spy->clear();
    }

private:
    std::vector<QByteArray> m_names;
    // Each spy is held by pointer because a QSignalSpy is a QObject and cannot be copied into the
    // vector.
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

#endif // APIRECORDER_H
