// OsTrust: Authenticode through WinVerifyTrust, then the signer's name from the verified
// state data, compared with the publisher.
#include "Os/OsTrust.h"

#include "Base/rtl/Str.h"
#include "Base/rtl/Url.h"
#include "Ed/EdError.h"
#include "Os/OsLog.h"
#include "Os/OsWin.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace {

// Answers whether a file carries a signature that Windows accepts and whose signer has the
// expected name. The order is fixed: WinVerifyTrust checks the file and leaves its state open, the
// signer's name is read from that state, and only then is the state closed. An outcome other than
// Ok is logged, except a missing publisher, which returns before the file is looked at.
constexpr char kSource[] = "OsTrust";

// The signer certificate's simple display name into out; false when there is none.
bool SignerName(HANDLE state, wchar_t* out, uint32_t size) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    if (!provider) return false;
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    // Element 0 of the chain is the signer's own certificate; issuers follow it.
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert)
        return false;
    DWORD n = CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, out, size);
    // The returned length includes the terminator, so 1 means an empty name.
    return n > 1;
}

} // namespace

OsTrustResult OsTrustVerifyFile(const wchar_t* path, const wchar_t* publisher, int32_t* systemResult) {
    ED_ASSERT(path != nullptr, kSource, __LINE__);
    if (systemResult) *systemResult = 0;
    if (!publisher || !publisher[0]) return OsTrustResult::NoPublisher;
    DWORD attributes = GetFileAttributesW(path);
    // A missing file or a directory ends here with *systemResult still 0, so that value alone does
    // not mean success.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        OsLogW(2, L"Signature check of '%ls' failed: the file cannot be read", path);
        return OsTrustResult::NoSignature;
    }

    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // Keeps the provider state in hWVTStateData for SignerName. It must be released by the
    // WTD_STATEACTION_CLOSE call below, which is why no branch in between returns.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window tells Windows that there is no interactive user.
    LONG rc = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (systemResult) *systemResult = rc;

    OsTrustResult result;
    wchar_t signer[256] = {};
    if (rc == TRUST_E_NOSIGNATURE || rc == TRUST_E_SUBJECT_FORM_UNKNOWN || rc == TRUST_E_PROVIDER_UNKNOWN) {
        result = OsTrustResult::NoSignature;
    } else if (rc != 0) {
        result = OsTrustResult::Rejected;
    } else if (!SignerName(data.hWVTStateData, signer, 256)) {
        // The system accepted the signature but no name can be read, so the log line shows
        // Rejected with code 0x00000000.
        result = OsTrustResult::Rejected;
    } else {
        result = StrCompareW(signer, publisher) == 0 ? OsTrustResult::Ok : OsTrustResult::WrongSigner;
    }
    // The signer's name is already copied into the local buffer, so the log below can still use
    // it. The result of this call is ignored and rc keeps the verdict.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (result != OsTrustResult::Ok)
        OsLogW(2, L"Signature check of '%ls' failed: %ls [0x%08x]%ls%ls", path, OsTrustResultName(result),
               static_cast<unsigned>(rc), signer[0] ? L", signed by " : L"", signer);
    return result;
}

OsTrustResult OsTrustVerifyPublisher(const wchar_t* path) {
    // An empty publisher in the settings gives NoPublisher.
    return OsTrustVerifyFile(path, UrlGetSettings().publisher);
}

const wchar_t* OsTrustResultName(OsTrustResult result) {
    switch (result) {
    case OsTrustResult::Ok: return L"trusted";
    case OsTrustResult::NoSignature: return L"not signed";
    case OsTrustResult::Rejected: return L"signature refused";
    case OsTrustResult::WrongSigner: return L"signed by another publisher";
    case OsTrustResult::NoPublisher: return L"no publisher set";
    }
    return L"?";
}
