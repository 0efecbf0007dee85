/*
 * Constructors of TwitterApiOp, each setting the operation code and, where given, the address and
 * up to two texts; anything not passed keeps the header's defaults of NoOperation and empty
 * values.
 */
#include "twitterapiop.h"

namespace Tw {

TwitterApiOp::TwitterApiOp() = default;

TwitterApiOp::TwitterApiOp(Operation operation)
    : m_operation(operation)
{
}

TwitterApiOp::TwitterApiOp(const QUrl& url, Operation operation)
    : m_operation(operation)
    , m_url(url)
{
}

TwitterApiOp::TwitterApiOp(const QUrl& url, Operation operation, const QString& firstText)
    : m_operation(operation)
    , m_firstText(firstText)
    , m_url(url)
{
}

TwitterApiOp::TwitterApiOp(
    const QUrl& url, Operation operation, const QString& firstText, const QString& secondText)
    : m_operation(operation)
    , m_firstText(firstText)
    , m_secondText(secondText)
    , m_url(url)
{
}

} // namespace Tw
