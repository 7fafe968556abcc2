// ClientTest: hooks of the application module that only tests use. Nothing in the client calls them.
#pragma once

#include "App/ClientHooks.h"
#include "App/ClientInstall.h"
#include "App/ClientStart.h"

// Installs a table (copied; null restores the real functions). Before ClientMain only.
void ClientHooksSet(const ClientHooks* hooks);

// Forgets the state of a run (the log reader, the downloader mark, the activation state, the
// start record): tests run the routines several times in one process.
void ClientMainTestReset();

// Replaces the question; null restores the installed-copy choice window (DnShowInstallChoice).
void ClientInstallSetAsk(ClientInstallAsk ask);

// The application's activation state as the handlers last set it (starts 0).
uint32_t ClientIsAppActive();

// ClientStart's part of ClientMainTestReset.
void ClientStartTestReset();
