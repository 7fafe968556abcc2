// SndTool: what the snd tool's subcommands share. A subcommand is a function of the arguments
// after its name (with -f taken out) that returns the tool's exit code: 0 success, 1 usage or
// file error (after printing the usage or the cause and the path as typed), 2 malformed data.
// Subcommands in other source files declare their function here and take one line of the
// command table in SndTool.cpp.
#pragma once

#include <string>
#include <vector>

struct SndToolArgs {
    bool force = false;              // -f: replace an existing output
    std::vector<std::string> words;  // the arguments after the subcommand's name
};

using SndToolCommand = int (*)(const SndToolArgs& args);

// Prints the usage to the standard error stream and returns 1.
int SndToolUsage();
// Bytes from a file or the command line as the terminal may show them: printable ASCII kept,
// every other byte (and the backslash) written as \xHH.
std::string SndToolPrintable(const std::string& bytes);
std::string SndToolPrintableWide(const std::wstring& text);
// The log lines of the sound layer from SndToolCollectLog(true) to SndToolCollectLog(false):
// what a loader corrected or refused.
void SndToolCollectLog(bool on);
const std::vector<std::wstring>& SndToolLog();
// Why a loader refused a file, from the last collected line, printable.
std::string SndToolLogCause();
