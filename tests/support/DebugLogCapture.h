// Captures what the framework writes to its debug log (juce::Logger::
// outputDebugString, which goes to std::cerr on Linux) while in scope.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport
{
class DebugLogCapture
{
public:
    DebugLogCapture() : previous (std::cerr.rdbuf (buffer.rdbuf())) {}
    ~DebugLogCapture() { std::cerr.rdbuf (previous); }

    DebugLogCapture (const DebugLogCapture&) = delete;
    DebugLogCapture& operator= (const DebugLogCapture&) = delete;

    std::string text() const { return buffer.str(); }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream in (buffer.str());
        for (std::string line; std::getline (in, line);)
            result.push_back (line);
        return result;
    }

    void clear() { buffer.str ({}); }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};
} // namespace testsupport
