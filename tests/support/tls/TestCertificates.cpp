/*
 * Builds a certificate authority and three server certificates in memory and writes them out as
 * PEM files. The constructor makes the authority first, because its certificate and key pass
 * through WriteServer into NewCert, which signs with them; given null instead, NewCert signs a
 * certificate with its own key. OpenSSL objects are held by unique_ptr, so they are freed also
 * when Require throws. The authority's private key stays in memory and goes when the constructor
 * returns.
 */
#include "tests/support/tls/TestCertificates.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace pmx::test {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct ExtensionDeleter {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void Require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("TestCertificates: " + what + " failed");
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "EVP_EC_gen");
    return key;
}

// OpenSSL parses value against the two certificates: "hash" is computed from cert's public key and
// "keyid" is taken from issuer's subject key identifier, so both must be set beforehand.
// X509_add_ext stores a copy, which is why the local extension is still freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    Require(extension && X509_add_ext(cert, extension.get(), -1) == 1,
            std::string("extension ") + value);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer` (itself when
// null), with the extensions a CA or a server certificate needs.
Cert NewCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
             const char* subjectAltName) {
    Cert cert(X509_new());
    Require(cert != nullptr, "X509_new");
    X509* c = cert.get();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    Require(X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1,
            "version and serial");
    Require(X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr &&
                X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600) != nullptr,
            "validity");
    // Points into the certificate, so adding the entry edits it in place and name must not be
    // freed.
    X509_NAME* name = X509_get_subject_name(c);
    Require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                       0) == 1,
            "subject");
    // A self-signed certificate copies its issuer name from its own subject, so the subject has to
    // be filled in first.
    X509* signer = issuer ? issuer : c;
    Require(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");
    Require(X509_set_pubkey(c, key) == 1, "public key");
    AddExtension(c, signer, NID_subject_key_identifier, "hash");
    // No subjectAltName means the authority: it may sign certificates, while a server certificate
    // may not.
    if (subjectAltName == nullptr) {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(c, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(c, signer, NID_subject_alt_name, subjectAltName);
        if (issuer) AddExtension(c, signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, hence the test for more than 0.
    Require(X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

std::unique_ptr<std::FILE, FileCloser> Open(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
    Require(file != nullptr, "opening " + path);
    return file;
}

void WriteCert(X509* cert, const std::string& path) {
    // The temporary file closes at the end of this statement, so the PEM text is flushed before
    // the function returns.
    Require(PEM_write_X509(Open(path).get(), cert) == 1, "writing " + path);
}

void WriteKey(EVP_PKEY* key, const std::string& path) {
    // No cipher and no passphrase: the key is written unencrypted and loads without a prompt.
    Require(PEM_write_PrivateKey(Open(path).get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "writing " + path);
}

// A server certificate and key for `subjectAltName` signed by the CA (self-signed without one).
TestCertificates::Files WriteServer(const std::string& folder, const std::string& name,
                                    const char* subjectAltName, long serial, X509* ca,
                                    EVP_PKEY* caKey) {
    const Key key = NewKey();
    const Cert cert = NewCert(key.get(), name.c_str(), serial, ca, caKey, subjectAltName);
    // The name "good" gives good.pem and good.key, and is the certificate's common name too.
    TestCertificates::Files files{folder + "/" + name + ".pem", folder + "/" + name + ".key"};
    WriteCert(cert.get(), files.cert);
    WriteKey(key.get(), files.key);
    return files;
}

}  // namespace

TestCertificates::TestCertificates(const std::string& folder) : caFile_(folder + "/ca.pem") {
    const Key caKey = NewKey();
    const Cert ca = NewCert(caKey.get(), "pmx test authority", 1, nullptr, nullptr, nullptr);
    WriteCert(ca.get(), caFile_);
    good_ = WriteServer(folder, "good", "IP:127.0.0.1", 2, ca.get(), caKey.get());
    wrongHost_ = WriteServer(folder, "wrong-host", "DNS:wrong.test", 3, ca.get(), caKey.get());
    // Same address as good_, so the missing authority is what sets this one apart.
    selfSigned_ = WriteServer(folder, "self-signed", "IP:127.0.0.1", 4, nullptr, nullptr);
}

}  // namespace pmx::test
