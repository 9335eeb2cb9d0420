#include "tools/cdn/TlsServerContext.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <boost/asio/ssl/context.hpp>

namespace pmx::tools {
namespace {

namespace ssl = boost::asio::ssl;

std::invalid_argument Unusable(const std::string& file, const char* option,
                               const std::string& why) {
    return std::invalid_argument("invalid value '" + file + "' for '" + option + "': " + why);
}

// OpenSSL's reasons for a missing file are vague ("system lib"): the system's own text first.
void CheckReadable(const std::string& file, const char* option) {
    std::ifstream in(file);
    if (!in) throw Unusable(file, option, std::strerror(errno));
}

}  // namespace

std::shared_ptr<ssl::context> TlsServerContext::Load(const std::string& certFile,
                                                     const std::string& keyFile) {
    CheckReadable(certFile, "--tls-cert");
    CheckReadable(keyFile, "--tls-key");
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1);
    // An encrypted key fails below instead of asking for a passphrase on the terminal.
    context->set_password_callback(
        [](std::size_t, ssl::context::password_purpose) { return std::string(); });
    boost::system::error_code ec;
    context->use_certificate_chain_file(certFile, ec);
    if (ec) throw Unusable(certFile, "--tls-cert", "not a PEM certificate (" + ec.message() + ")");
    // OpenSSL also checks here that the key belongs to the certificate.
    context->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec) {
        throw Unusable(keyFile, "--tls-key",
                       "not the PEM private key of the certificate (" + ec.message() + ")");
    }
    return context;
}

}  // namespace pmx::tools
