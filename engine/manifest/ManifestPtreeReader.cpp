#include "engine/manifest/ManifestPtreeReader.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "engine/manifest/ManifestParseException.h"
#include "platform/Json.h"

namespace pmx {

namespace pt = boost::property_tree;

namespace {

constexpr char kAttributes[] = "<xmlattr>";

// The whole stream, read in blocks (a character iterator is several times slower on a large
// document), followed by the NUL the XML parser needs.
std::vector<char> ReadAll(std::istream& in) {
    std::vector<char> text;
    // A seekable stream (the sources' string streams) tells its size: one allocation.
    const auto start = in.tellg();
    if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
        const auto end = in.tellg();
        in.seekg(start);
        if (end != std::istream::pos_type(-1) && end > start) {
            text.reserve(static_cast<std::size_t>(end - start) + 1);
        }
    }
    in.clear(in.rdstate() & ~std::ios::failbit);
    constexpr std::size_t kBlock = 1 << 16;
    while (in) {
        const std::size_t size = text.size();
        // Fill what was reserved; grow only if there is more to come.
        std::size_t block = text.capacity() > size + 1 ? text.capacity() - size - 1 : 0;
        if (block == 0) {
            if (in.peek() == std::char_traits<char>::eof()) break;
            block = kBlock;
        }
        text.resize(size + block);
        in.read(text.data() + size, static_cast<std::streamsize>(block));
        text.resize(size + static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw ManifestParseException();
    text.push_back('\0');
    return text;
}

// Runs a parser, turning everything but memory exhaustion into ManifestParseException.
template <class Parse>
void Guarded(Parse parse) {
    try {
        parse();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const ManifestParseException&) {
        throw;
    } catch (const std::exception& e) {
        throw ManifestParseException(std::string("not well-formed: ") + e.what());
    }
}

// A cursor over the XML text that mirrors the XML parser's tokenizer closely enough to see every
// element it would open. The text ends at its size or at the first NUL, as for the parser.
class XmlScanner {
public:
    // `text` must be NUL-terminated.
    explicit XmlScanner(const char* text) : p_(text), end_(text + std::strlen(text)) {}

    std::size_t MaxDepth() {
        SkipBom();
        while (true) {
            SkipWhitespace();
            if (AtEnd() || *p_ != '<') return max_;  // end of data, or a syntax error
            ++p_;
            if (!Node()) return max_;
        }
    }

private:
    static bool IsWhitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool IsNameChar(char c) {
        return c != '\0' && !IsWhitespace(c) && c != '/' && c != '>' && c != '?';
    }
    static bool IsAttributeNameChar(char c) {
        return IsNameChar(c) && c != '<' && c != '=' && c != '!';
    }

    bool AtEnd() const { return p_ >= end_; }
    bool StartsWith(const char* literal) const {
        const std::size_t length = std::strlen(literal);
        return static_cast<std::size_t>(end_ - p_) >= length &&
               std::memcmp(p_, literal, length) == 0;
    }
    void SkipBom() {
        if (StartsWith("\xEF\xBB\xBF")) p_ += 3;
    }
    void SkipWhitespace() {
        while (!AtEnd() && IsWhitespace(*p_)) ++p_;
    }
    void SkipNameChars() {
        while (!AtEnd() && IsNameChar(*p_)) ++p_;
    }
    // Moves past the next occurrence of `terminator`; false at the end of data.
    bool SkipPast(const char* terminator) {
        const std::size_t length = std::strlen(terminator);
        while (!AtEnd()) {
            if (StartsWith(terminator)) {
                p_ += length;
                return true;
            }
            ++p_;
        }
        return false;
    }

    // After "<": one node and, for an element with contents, everything up to its closing tag.
    // Returns false at the end of data or at a syntax error.
    bool Node() {
        if (AtEnd()) return false;
        if (*p_ == '?') {
            ++p_;
            return SkipPast("?>");
        }
        if (*p_ == '!') return Markup();
        return Element();
    }

    // After "<!". Each terminator is searched only after the opening sequence, as the parser does.
    bool Markup() {
        if (StartsWith("!--")) {
            p_ += 3;
            return SkipPast("-->");
        }
        if (StartsWith("![CDATA[")) {
            p_ += 8;
            return SkipPast("]]>");
        }
        if (StartsWith("!DOCTYPE") && end_ - p_ > 8 && IsWhitespace(p_[8])) return Doctype();
        ++p_;
        return SkipPast(">");
    }

    bool Doctype() {
        p_ += 9;
        while (!AtEnd() && *p_ != '>') {
            if (*p_ == '[') {
                ++p_;
                int depth = 1;
                while (depth > 0) {
                    if (AtEnd()) return false;
                    if (*p_ == '[') ++depth;
                    if (*p_ == ']') --depth;
                    ++p_;
                }
            } else {
                ++p_;
            }
        }
        if (AtEnd()) return false;
        ++p_;
        return true;
    }

    // An element opened at depth_ + 1, then its contents iteratively: nested elements are
    // counted on depth_ instead of being recursed into, and the loop ends when the element that
    // started it is closed.
    bool Element() {
        const std::size_t base = depth_;
        if (!OpenTag()) return false;
        while (depth_ > base) {
            while (!AtEnd() && *p_ != '<') ++p_;  // text
            if (AtEnd()) return false;
            ++p_;
            if (!AtEnd() && *p_ == '/') {
                ++p_;
                SkipNameChars();
                SkipWhitespace();
                if (AtEnd() || *p_ != '>') return false;
                ++p_;
                --depth_;
            } else if (!AtEnd() && (*p_ == '?' || *p_ == '!')) {
                if (!Node()) return false;
            } else if (!OpenTag()) {
                return false;
            }
        }
        return true;
    }

    // After "<" of an element: name, attributes and ">" or "/>". Counts the element's depth.
    bool OpenTag() {
        const char* name = p_;
        SkipNameChars();
        if (p_ == name) return false;
        max_ = std::max(max_, depth_ + 1);
        SkipWhitespace();
        while (!AtEnd() && IsAttributeNameChar(*p_)) {
            ++p_;
            while (!AtEnd() && IsAttributeNameChar(*p_)) ++p_;
            SkipWhitespace();
            if (AtEnd() || *p_ != '=') return false;
            ++p_;
            SkipWhitespace();
            if (AtEnd() || (*p_ != '"' && *p_ != '\'')) return false;
            const char quote = *p_++;
            while (!AtEnd() && *p_ != quote) ++p_;
            if (AtEnd()) return false;
            ++p_;
            SkipWhitespace();
        }
        if (AtEnd()) return false;
        if (*p_ == '>') {
            ++p_;
            ++depth_;
            return true;
        }
        if (StartsWith("/>")) {
            p_ += 2;
            return true;
        }
        return false;
    }

    const char* p_;
    const char* const end_;
    std::size_t depth_ = 0;
    std::size_t max_ = 0;
};

}  // namespace

void ManifestPtreeReader::ReadXml(std::istream& in, pt::ptree& tree) {
    Guarded([&] {
        // What the property-tree XML reader does with default flags, minus its slow copying of
        // the stream: parse the NUL-terminated text in place, keeping comments, then convert.
        pt::ptree parsed;
        {
            // The text and the parser's nodes go before the attributes are mapped.
            std::vector<char> text = ReadAll(in);
            if (XmlScanner(text.data()).MaxDepth() > kMaxNestingDepth) {
                throw ManifestParseException();
            }
            namespace rapidxml = pt::detail::rapidxml;
            rapidxml::xml_document<char> document;
            document.parse<rapidxml::parse_comment_nodes>(text.data());
            for (auto* node = document.first_node(); node != nullptr; node = node->next_sibling()) {
                pt::xml_parser::read_xml_node(node, parsed, 0);
            }
        }
        MapXmlAttributes(parsed);
        tree.swap(parsed);
    });
}

void ManifestPtreeReader::ReadJson(std::istream& in, pt::ptree& tree) {
    Guarded([&] {
        std::vector<char> text = ReadAll(in);
        std::istringstream json(std::string(text.data(), text.size() - 1));
        if (JsonNestingDepth(json.str()) > kMaxNestingDepth) throw ManifestParseException();
        pt::ptree parsed;
        Json::ReadPtree(json, parsed);
        tree.swap(parsed);
    });
}

void ManifestPtreeReader::MapXmlAttributes(pt::ptree& tree) {
    for (auto& [name, child] : tree) {
        if (name != kAttributes) MapXmlAttributes(child);
    }
    const auto attributes = tree.find(kAttributes);
    if (attributes == tree.not_found()) return;
    std::vector<std::pair<std::string, std::string>> mapped;
    for (const auto& [name, value] : attributes->second) mapped.emplace_back(name, value.data());
    for (auto& [name, value] : mapped)
        tree.push_back({std::move(name), pt::ptree(std::move(value))});
}

std::size_t ManifestPtreeReader::XmlNestingDepth(const std::string& text) {
    return XmlScanner(text.c_str()).MaxDepth();
}

std::size_t ManifestPtreeReader::JsonNestingDepth(const std::string& text) {
    std::size_t depth = 0;
    std::size_t max = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            max = std::max(max, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return max;
}

}  // namespace pmx
