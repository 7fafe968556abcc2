// InTest: hooks of the installer that only tests use. Nothing in the client calls them.
#pragma once

#include "In/InSystem.h"

// True when InEnsureAdministrator arranged an elevated restart at exit.
bool InRelaunchRequested();

// True once InInstallInit has run.
bool InInstallIsInitialised();

// The system's own table.
const InSystem& InDefaultSystem();
// Replaces the table (copied); null restores the system's own.
void InSetSystem(const InSystem* system);
