// OsCmdLine (prefix OsCmdLine): the process's own command line as UTF-16 text, for the
// command-line parser. Any thread may call; no state, no lock.
#pragma once

// The whole command line, the program path first (possibly quoted). Valid for the life of
// the process.
const wchar_t* OsCmdLineGet();
