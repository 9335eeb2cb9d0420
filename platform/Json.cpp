#include "platform/Json.h"

#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>

#include "platform/StringEncoding.h"

namespace pmx {

namespace pt = boost::property_tree;

void Json::ReadPtree(std::istream& in, pt::ptree& tree) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::wistringstream wide(StringEncoding::Widen(text));
    pt::wptree wtree;
    pt::read_json(wide, wtree);
    tree = Narrow(wtree);
}

void Json::WritePtree(std::ostream& out, const pt::ptree& tree) {
    std::wostringstream wide;
    pt::write_json(wide, Widen(tree), false);
    out << StringEncoding::Narrow(wide.str());
}

pt::wptree Json::Widen(const pt::ptree& tree) {
    pt::wptree wide(StringEncoding::Widen(tree.data()));
    for (const auto& [key, child] : tree) {
        wide.push_back({StringEncoding::Widen(key), Widen(child)});
    }
    return wide;
}

pt::ptree Json::Narrow(const pt::wptree& tree) {
    pt::ptree narrow(StringEncoding::Narrow(tree.data()));
    for (const auto& [key, child] : tree) {
        narrow.push_back({StringEncoding::Narrow(key), Narrow(child)});
    }
    return narrow;
}

}  // namespace pmx
