#pragma once

#include <string>

namespace pmx::test {

// A private certificate authority and server certificates made with OpenSSL when constructed,
// written as PEM files into a folder the caller owns (it must exist); nothing of it is
// committed. Each server certificate is valid from an hour ago for a day:
//   Good()       for 127.0.0.1 (subjectAltName IP:127.0.0.1), signed by the authority;
//   WrongHost()  for wrong.test only (subjectAltName DNS:wrong.test), signed by the authority;
//   SelfSigned() for 127.0.0.1, signed by its own key, under no authority.
// Throws std::runtime_error when OpenSSL fails. A plain value once made.
class TestCertificates {
public:
    struct Files {
        std::string cert;
        std::string key;
    };

    explicit TestCertificates(const std::string& folder);

    // The authority's certificate, as a client's CA file.
    const std::string& CaFile() const { return caFile_; }
    const Files& Good() const { return good_; }
    const Files& WrongHost() const { return wrongHost_; }
    const Files& SelfSigned() const { return selfSigned_; }

private:
    std::string caFile_;
    Files good_;
    Files wrongHost_;
    Files selfSigned_;
};

}  // namespace pmx::test
