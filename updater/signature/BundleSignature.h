#pragma once

#include <string>

#include "updater/signature/BundleListing.h"

namespace pmx {
class SignerKey;
class TrustedKeys;
}  // namespace pmx

namespace pmx::updater {

// Signs an application bundle and checks it: the bundle's listing (BundleListing) is written to
// Contents/_CodeSignature/CodeResources and its Ed25519 signature to CodeResources.sig. A bundle
// passes when the signature matches the listing under the expected key and the bundle on disk
// is exactly what the listing says. Failures are SignatureException. Stateless.
class BundleSignature {
public:
    // Lists the whole bundle and signs it with `key` (which needs its private half); replaces an
    // earlier signature. The listing of what was signed is returned.
    static BundleListing Sign(const std::string& bundlePath, const SignerKey& key);

    // Checks the bundle against `key`. `exemptFolder` (relative to the bundle, empty for none)
    // is left out on both sides: the updater fills it after signing. The verified listing, for
    // the caller to check what it is about to use against it.
    static BundleListing Verify(const std::string& bundlePath, const SignerKey& key,
                                const std::string& exemptFolder = {});
    // As above, passing when any of `keys` made the signature (a publisher rotating keys lists
    // the old and the new one).
    static BundleListing Verify(const std::string& bundlePath, const TrustedKeys& keys,
                                const std::string& exemptFolder = {});
};

}  // namespace pmx::updater
