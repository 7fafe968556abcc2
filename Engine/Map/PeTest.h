// PeTest: hooks of the outside path library bridge that only tests use.
#pragma once

// The folder the bridge looks for the library in (a full path without the trailing
// backslash); null restores the executable's folder.
void PeSetFolderForTest(const wchar_t* folder);
