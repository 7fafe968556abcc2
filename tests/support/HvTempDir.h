// A folder of the test's own under the system's temporary folder, named after the process and
// a counter, created empty and removed with everything in it when the object goes. Use it as
// a member of a fixture, or on the stack of one test. A process that ends without destructors
// (a child case) leaves it behind: under CTest the temporary folder is the launcher's run
// folder (HvLaunch.cpp), which goes when the program has ended.
//
//   HvTempDir dir;
//   std::wstring archive = dir.Path(L"a.dat");
#pragma once

#include <string>

class HvTempDir {
public:
    HvTempDir();
    ~HvTempDir();
    HvTempDir(const HvTempDir&) = delete;
    HvTempDir& operator=(const HvTempDir&) = delete;

    // The folder's full path, with a trailing backslash.
    const std::wstring& Root() const { return m_root; }
    // The full path of a file or subfolder in the folder.
    std::wstring Path(const std::wstring& name) const { return m_root + name; }

private:
    std::wstring m_root;
};
