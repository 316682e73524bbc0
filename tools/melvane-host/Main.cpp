// melvane-host: loads a built plug-in module through the framework's VST3
// and VST2 hosting and reports on it, renders audio through it, shows its
// state chunk or takes a picture of its editor.
#include "HostCommands.h"

#include <clocale>
#include <iostream>

// Writes the command summary to standard error only, so it never mixes with the JSON a subcommand
// prints on standard output; main shows it both when too few arguments are given and when the
// command is unknown.
static void printUsage()
{
    std::cerr << "usage: melvane-host <info|render|state|editor|restore-check|burst|controller-restore|bypass|param-text> <module> [arguments] [--options]\n"
                 "  info   <module> [--sample-rate=R] [--block-size=B] [--channels=1|2]\n"
                 "  render <module> <in.wav> <out.wav> [--block-size=B] [--param=Name=value]...\n"
                 "         [--normalised] [--midi=<file.mid>] [--notes=<note>:<on-s>:<off-s>,...]\n"
                 "         [--bypass] [--state=<file>] [--print-midi] [--trace-params]\n"
                 "         [--automate=<rng start value>] [--automate-midi-controllers]\n"
                 "         [--block-pause-ms=<ms>]\n"
                 "         [--trace-state=<tag prefix>,...] [--load-chunk=<file>] [--print-state]\n"
                 "         [--count-realtime=<first block>] [--toggle-bypass=<blocks>]\n"
                 "         [--playing] [--automate-in-callback] (VST2: setParameter on the audio\n"
                 "         thread right before each process call)\n"
                 "  state  <module> [--param=Name=value]... [--load=<file>] [--save=<file>]\n"
                 "         [--load-chunk=<file>] [--save-chunk=<file>]   (the plug-in's own chunk)\n"
                 "         [--print-parameters] [--cpp-locale] (the environment's locale as the\n"
                 "         global C++ locale too)\n"
                 "  editor <module> <out.png> [--view=0..3] [--sample-rate=R] [--click=x,y[;x,y...]]\n"
                 "         [--steps=kind:argument[;...]] (a user's input: click, tap, double, right, type, key)\n"
                 "         [--clipboard=text] [--cycles=N] (open and close N times while rendering first)\n"
                 "         [--window-at=x,y]\n"
                 "  restore-check <module> [--rng-starts=1,2,...]   (set, save, set, restore off the\n"
                 "         message thread, read back at once and 300 ms later)\n"
                 "         [--shuffle] (parameters set in another order each run)\n"
                 "         [--change-after] (the restoring thread sets every parameter right after)\n"
                 "  burst  <module> [--events=N] [--sysex=<bytes>] [--plan=<file>] [--count-realtime] [--text-query]\n"
                 "         (through the module's own entry points: a held note, then one block\n"
                 "         of a system-exclusive message, N events and the note's release)\n"
                 "  controller-restore <module.vst3> [--rng-start=N] (through the module's own entry\n"
                 "         points: the component restored alone, the values read from the controller)\n"
                 "  bypass <module> --steps=<step>,...   (through the module's own entry points, with\n"
                 "         the VST2 interface's standard opcodes: on<key>, off<key>, cc<n>, bypass,\n"
                 "         active, b (a block), flush (VST3), empty (no samples); <step>*<n> repeats)\n"
                 "         [--rate=<hz>] [--block-size=<frames>]\n"
                 "  param-text <module> --parameters=<name>;... [--texts=<hex>,...] [--values=<v>,...]\n"
                 "         [--start=<v>]   (text and values through the module's own entry points)\n";
}

// Returns the subcommand's own exit code, or 2 for a usage error: fewer than three arguments or a
// command none of the branches below names.
int main (int argc, char** argv)
{
    // As hosts built on desktop toolkits do: the whole locale from the
    // environment (LC_ALL, LC_NUMERIC, LANG), a decimal comma included. The
    // host's own numbers and its JSON never go through the C library's
    // locale; the plug-in must read and write the same in any of them.
    std::setlocale (LC_ALL, "");
    // Installed before the GUI initialiser below and before any subcommand, so the handler is
    // already in place when the framework first talks to the display or an editor window is
    // opened.
    host::installXErrorHandler();

    // At least a command and a module are needed: argv[1] is the command and argv[2] the module,
    // so "melvane-host info" alone prints the usage and exits with 2.
    if (argc < 3)
    {
        printUsage();
        return 2;
    }

    const juce::String command (argv[1]);
    // Parsing starts at argv[2], so the module path becomes the first positional argument that
    // every subcommand reads as positional[0].
    const auto options = host::parseOptions (argc, argv, 2);

    // Lives until main returns, so the message manager exists for every subcommand and for the
    // final dispatch loop, and is shut down only after that loop has run.
    juce::ScopedJuceInitialiser_GUI juceInit;

    // Stays 2 when no branch matches, so an unknown command gives the same exit code as too few
    // arguments.
    int result = 2;
    if (command == "info")
        result = host::runInfo (options);
    else if (command == "render")
        result = host::runRender (options);
    else if (command == "state")
        result = host::runState (options);
    else if (command == "editor")
        result = host::runEditorSession (options);
    else if (command == "restore-check")
        result = host::runRestoreCheck (options);
    else if (command == "burst")
        result = host::runBurst (options);
    else if (command == "controller-restore")
        result = host::runControllerRestore (options);
    else if (command == "bypass")
        result = host::runBypass (options);
    else if (command == "param-text")
        result = host::runParameterText (options);
    else
        printUsage();

    // Let deferred deletions of the module's objects run before shutdown.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The initialiser is destroyed after this value is computed, so the module's deferred
    // deletions above have already run by the time the framework shuts down.
    return result;
}
