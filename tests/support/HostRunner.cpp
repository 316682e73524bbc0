#include "HostRunner.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#include "support/UniqueTempFolder.h"

namespace testsupport
{
ToolResult runTool (const juce::StringArray& command, int timeoutMs)
{
    // Spawned directly rather than through the framework's child process:
    // that one reports a program killed by a signal (a crash) as exit code 0,
    // and reads all output before its time limit applies, so a program that
    // hangs would hang the test.
    ToolResult result;
    if (command.isEmpty())
        return result;

    std::vector<std::string> args;
    for (const auto& a : command)
        args.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
    {
        result.output = "cannot make a pipe";
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // Its own process group, so that whatever it started ends with it.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    pid_t pid = -1;
    const int spawnError = posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    close (fds[1]);
    if (spawnError != 0)
    {
        close (fds[0]);
        result.output = "cannot start " + command[0] + ": " + juce::String (std::strerror (spawnError));
        return result;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    std::string output;
    // Reads what the pipe holds; false once every writer has closed it (or
    // nothing is left when it does not block).
    const auto readSome = [&]
    {
        char buffer[65536];
        for (;;)
        {
            const auto n = read (fds[0], buffer, sizeof (buffer));
            if (n > 0)
            {
                output.append (buffer, (size_t) n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
    };
    // Whether the program has ended. It is not reaped yet: while it stays a
    // zombie its id cannot be reused, so its group can still be signalled.
    const auto hasEnded = [pid]
    {
        siginfo_t info {};
        if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno != EINTR;
        return info.si_pid == pid;
    };

    // Output until the program ends. A descendant it left in the background
    // can hold the pipe open after that, so the program's end is watched too.
    bool timedOut = false, pipeOpen = true;
    for (;;)
    {
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
        {
            timedOut = true;
            break;
        }
        if (hasEnded())
            break;
        if (! pipeOpen)
        {
            juce::Thread::sleep (5); // a program that closed its output still runs
            continue;
        }
        pollfd pfd { fds[0], POLLIN, 0 };
        const int ready = poll (&pfd, 1, (int) std::min (left, 20.0));
        if (ready < 0 && errno != EINTR)
            pipeOpen = false;
        else if (ready > 0)
            pipeOpen = readSome();
    }

    // Whatever the program started ends with it, its whole group, not only on
    // a time-out: a child it forked and left behind would run on as an orphan
    // (one stuck before it could start its own program spins for ever).
    kill (-pid, SIGKILL);

    // What was written before the group ended is still in the pipe.
    if (pipeOpen)
    {
        fcntl (fds[0], F_SETFL, O_NONBLOCK);
        while (readSome()) {}
    }
    close (fds[0]);

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

    result.output = juce::String::fromUTF8 (output.data(), (int) output.size());
    if (timedOut)
    {
        result.output << "\n(timed out)";
        return result;
    }
    if (WIFEXITED (status))
    {
        result.exitCode = WEXITSTATUS (status);
    }
    else if (WIFSIGNALED (status))
    {
        // As a shell reports it.
        result.exitCode = 128 + WTERMSIG (status);
        result.output << "\n(killed by signal " << WTERMSIG (status) << ")";
    }

    auto lines = juce::StringArray::fromLines (result.output.trim());
    for (int i = lines.size(); --i >= 0;)
    {
        const auto line = lines[i].trim();
        if (line.startsWithChar ('{'))
        {
            result.json = juce::JSON::parse (line);
            break;
        }
    }
    return result;
}

ToolResult runHost (const juce::StringArray& arguments, int timeoutMs)
{
    juce::StringArray command;
    command.add (MELVANE_HOST_PATH);
    command.addArray (arguments);
    return runTool (command, timeoutMs);
}

juce::String vst3ModulePath()
{
    return juce::File (MELVANE_VST3_PATH).getFullPathName();
}

juce::String vst2ModulePath() { return MELVANE_VST2_PATH; }

juce::String engineToolPath() { return MELVANE_ENGINE_TOOL_PATH; }
juce::String learnKeyToolPath() { return MELVANE_LEARN_KEY_TOOL_PATH; }

bool writeWav (const juce::File& file, const Audio& audio)
{
    SF_INFO info {};
    info.samplerate = (int) audio.sampleRate;
    info.channels = (int) audio.channels.size();
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (sf == nullptr)
        return false;
    const int frames = audio.frames();
    std::vector<float> interleaved ((size_t) frames * audio.channels.size());
    for (size_t c = 0; c < audio.channels.size(); ++c)
        for (int i = 0; i < frames; ++i)
            interleaved[(size_t) i * audio.channels.size() + c] = audio.channels[c][(size_t) i];
    sf_writef_float (sf, interleaved.data(), frames);
    sf_close (sf);
    return true;
}

Audio readWav (const juce::File& file)
{
    Audio audio;
    SF_INFO info {};
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sf == nullptr)
        return audio;
    std::vector<float> interleaved ((size_t) info.frames * (size_t) info.channels);
    const auto got = sf_readf_float (sf, interleaved.data(), info.frames);
    sf_close (sf);
    audio.sampleRate = info.samplerate;
    audio.channels.assign ((size_t) info.channels, std::vector<float> ((size_t) got));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[(size_t) c][(size_t) i] = interleaved[(size_t) i * (size_t) info.channels + (size_t) c];
    return audio;
}

TempFolder::TempFolder()
    : folder (createUniqueTempFolder ("melvane-test"))
{
}

TempFolder::~TempFolder() { folder.deleteRecursively(); }
} // namespace testsupport
