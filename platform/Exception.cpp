#include "platform/Exception.h"

#include <typeinfo>

namespace pmx {

std::string Exception::Type(const std::exception& e) { return typeid(e).name(); }

std::string Exception::What(const std::exception& e) { return e.what(); }

std::string Exception::ToString(const std::exception& e) { return Type(e) + ";" + What(e); }

}  // namespace pmx
