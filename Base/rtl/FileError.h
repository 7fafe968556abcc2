// FileError: the one vocabulary of file results, shared by the file module (Base/rtl/File.h),
// the archive layer and the platform's file and path calls (Exe/ExeApi.h). Plain values with
// no state; any layer may include this header.
#pragma once

// Results written through the error out-pointers and returned by the platform's file calls.
enum FileError : int {
    kFileErrorNone = 0,
    kFileErrorNoName = 1,      // no name, or no default archive
    kFileErrorNotFound = 2,    // the id is not in the archive, or the archive refused the open
    kFileErrorBadPath = 3,     // not a valid path, unreachable, or an unexpected system error
    kFileErrorAccess = 4,      // access denied or already exists
    kFileErrorSharing = 5,     // sharing violation
    kFileErrorArchive = 6,     // the archive could not be opened
};
