#include "http/UserAgent.h"

namespace pmx::http {

std::string UserAgent() { return std::string("Corvane Pellumax TransferService ") + PMX_VERSION; }

}  // namespace pmx::http
