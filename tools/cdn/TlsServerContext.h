#pragma once

#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}  // namespace boost::asio::ssl

namespace pmx::tools {

// The server side of TLS for pmx-cdn: one certificate chain and its private key, both PEM, for
// every port. Reentrant; the context it returns is used by one server thread.
class TlsServerContext {
public:
    // A TLS server context holding the chain of `certFile` and the key of `keyFile`.
    // std::invalid_argument when either cannot be used, its text "invalid value 'FILE' for
    // '--tls-cert': WHY" (or '--tls-key'), as the tools word usage errors.
    static std::shared_ptr<boost::asio::ssl::context> Load(const std::string& certFile,
                                                           const std::string& keyFile);
};

}  // namespace pmx::tools
