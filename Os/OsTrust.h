// OsTrust (prefix OsTrust): the code-signature check for programs and libraries that reach
// the machine from outside (a self-update image, the portal login library). A file passes
// when the system's Authenticode check accepts its signature AND the certificate that signed
// it names the expected publisher. The second half matters: a system that does not build the
// certificate chain accepts a valid signature from any certificate at all.
// Any thread may call; no state, no lock. The check reads the whole file (it can take a
// while for a large one).
#pragma once

#include <cstdint>

enum class OsTrustResult : uint32_t {
    Ok = 0,
    NoSignature = 1,   // the file carries no signature (or cannot be read)
    Rejected = 2,      // the system refused the signature (changed after signing, bad chain)
    WrongSigner = 3,   // a good signature by someone other than the publisher
    NoPublisher = 4,   // no publisher was given to compare with
};

// Checks path against the publisher (the signer certificate's simple display name, compared
// exactly). *systemResult (optional) gets the system check's own result code.
OsTrustResult OsTrustVerifyFile(const wchar_t* path, const wchar_t* publisher, int32_t* systemResult = nullptr);
// As OsTrustVerifyFile with the publisher of the settings (UrlGetSettings).
OsTrustResult OsTrustVerifyPublisher(const wchar_t* path);
// A short English name of a result, for logs.
const wchar_t* OsTrustResultName(OsTrustResult result);
