// Errors of the music-theory value library. Every failure of the library is
// reported by throwing one of the four kinds below; all derive from
// vantrel::MusicTheory::Exception (and so from std::exception).
//
// Threads: plain values, no shared state. Building one allocates its message.
#pragma once

#include <exception>
#include <string>

namespace vantrel
{
namespace MusicTheory
{

class Exception : public std::exception
{
public:
    explicit Exception (const std::string& message);
    ~Exception() override;

    const char* what() const noexcept override;

private:
    std::string message;
};

/** "Argument '<name>' was invalid. <detail>", or, built from nothing,
    "One or more argument was invalid.". */
class InvalidArgumentException : public Exception
{
public:
    InvalidArgumentException();
    InvalidArgumentException (const std::string& argumentName, const std::string& detail);
};

/** "Argument '<name>' was out of range. <detail>". */
class OutOfRangeException : public Exception
{
public:
    OutOfRangeException (const std::string& argumentName, const std::string& detail);
};

/** An operation that is not defined on the value it was applied to. */
class InvalidOperationException : public Exception
{
public:
    explicit InvalidOperationException (const std::string& message);
};

/** A state the library's own checks make unreachable. */
class InternalErrorException : public Exception
{
public:
    explicit InternalErrorException (const std::string& message);
};

} // namespace MusicTheory
} // namespace vantrel
