// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CLIENT_MODELROLES_H
#define CLIENT_MODELROLES_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QVariant>

#include <cstddef>

namespace Tw {

//! One role of a list model: its number, the name delegates use, and how a row gives its
//! value. A model's table of them is the only place its roles are described: data() and
//! roleNames() read it.
template <typename Row> struct ModelRole {
    int role;
    const char* name;
    QVariant (*value)(const Row& row);
};

//! True when \a roles holds, after Qt::DisplayRole, each role from \a first on exactly once
//! and in order: a table checked so has no gap, no duplicate and no stray row.
template <typename Row, std::size_t N>
constexpr bool coversRolesFrom(const ModelRole<Row> (&roles)[N], int first)
{
    if (N == 0 || roles[0].role != Qt::DisplayRole)
        return false;
    for (std::size_t i = 1; i < N; ++i) {
        if (roles[i].role != first + int(i) - 1 || !roles[i].name || !roles[i].value)
            return false;
    }
    return true;
}

//! The names of \a roles, for roleNames().
template <typename Row, std::size_t N>
QHash<int, QByteArray> roleNamesOf(const ModelRole<Row> (&roles)[N])
{
    QHash<int, QByteArray> names;
    names.reserve(int(N));
    for (const ModelRole<Row>& role : roles)
        names.insert(role.role, QByteArray(role.name));
    return names;
}

//! The value of \a role for \a row, or an invalid QVariant for a role the table lacks.
template <typename Row, std::size_t N>
QVariant roleValueOf(const ModelRole<Row> (&roles)[N], int role, const Row& row)
{
    for (const ModelRole<Row>& entry : roles) {
        if (entry.role == role)
            return entry.value(row);
    }
    return QVariant();
}

} // namespace Tw

#endif // CLIENT_MODELROLES_H
