// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHEMIGRATION_H
#define CACHE_CACHEMIGRATION_H

#include "quillnest_global.h"

#include <QtCore/QString>
#include <QtCore/QVector>

class QSqlError;
class QSqlQuery;

namespace Tw {

//! \brief Brings a cache file of an older schema version up to the current one in place.
//!
//! A migration is a chain of steps, each from one version to the next; the versions from
//! the first step of the unbroken chain that ends at the target are migratable. All the
//! steps a file needs run in one transaction with the version row's update, so a file is
//! either wholly brought up to date or left exactly as it was. They run before the
//! connection enforces foreign keys, so a step may rebuild a table that others refer to.
class QUILLNEST_AUTOTEST_EXPORT CacheMigration {
public:
    //! One step: from version \c from to \c from + 1.
    struct Step {
        int from;
        const char* what; //!< what the step changes, for the log and the errors
        //! Changes the file; \return false at the first failing statement, its error left
        //! in the query.
        bool (*apply)(QSqlQuery& query);
    };

    //! What a file of a given version needs.
    enum Verdict {
        Current, //!< the target version: nothing to do
        Migratable, //!< older, and every step up to the target is known
        TooOld, //!< older than the first migratable version: rebuilt
        Newer //!< written by a later schema: left as it is
    };

    //! A migration to \a target made of \a steps (in any order).
    CacheMigration(int target, const QVector<Step>& steps);

    //! The migration the cache runs: to CacheSchema::Version with the shipped steps, or the
    //! one put in place with setActive().
    static const CacheMigration& active();
    //! Puts \a migration in place of the shipped one (nullptr restores it). Tests give the
    //! cache steps of their own with it; it must outlive its use.
    static void setActive(const CacheMigration* migration);
    //! The steps the library ships.
    static QVector<Step> shippedSteps();

    int target() const { return m_target; }
    //! The oldest version the chain of steps brings up to target().
    int firstMigratable() const;
    Verdict judge(int version) const;

    //! Runs the steps from \a version up to target() and writes target() into the version
    //! row, all in one transaction (committed only when every step succeeded, rolled back
    //! otherwise). \return false when \a version is not Migratable or a statement failed:
    //! \a failure receives the statement's error and \a error says which step it was.
    bool run(QSqlQuery& query, int version, QSqlError* failure, QString* error) const;

private:
    const Step* stepFrom(int version) const;

    int m_target;
    QVector<Step> m_steps;
};

} // namespace Tw

#endif // CACHE_CACHEMIGRATION_H
