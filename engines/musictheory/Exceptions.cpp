/*
 * Builds each exception's message once, in the constructor, and stores it in the base Exception.
 * what() hands back that stored string's characters, which stay valid as long as the exception
 * object lives.
 */
#include "engines/musictheory/Exceptions.h"

namespace vantrel
{
namespace MusicTheory
{

Exception::Exception (const std::string& messageToUse)
    : std::exception(), message (messageToUse)
{
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    return message.c_str();
}

InvalidArgumentException::InvalidArgumentException()
    : Exception ("One or more argument was invalid.")
{
}

InvalidArgumentException::InvalidArgumentException (const std::string& argumentName, const std::string& detail)
    : Exception ("Argument '" + argumentName + "' was invalid. " + detail)
{
}

// With an empty detail the message ends in a space: OutOfRangeException ("iAtIndex", "") gives
// "Argument 'iAtIndex' was out of range. ".
OutOfRangeException::OutOfRangeException (const std::string& argumentName, const std::string& detail)
    : Exception ("Argument '" + argumentName + "' was out of range. " + detail)
{
}

InvalidOperationException::InvalidOperationException (const std::string& messageToUse)
    : Exception (messageToUse)
{
}

InternalErrorException::InternalErrorException (const std::string& messageToUse)
    : Exception (messageToUse)
{
}

} // namespace MusicTheory
} // namespace vantrel
