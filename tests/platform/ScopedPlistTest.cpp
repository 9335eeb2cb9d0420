/*
 * Checks that property lists read from XML and from binary files give the same answers, and that
 * unusable or damaged data gives fallbacks instead of failures. One XML text is the source of it
 * all: it is written out as it stands, converted to binary, cut short or corrupted. Both formats
 * then go through the same table of getter expectations. Strings that are not UTF-8 are patched in
 * after serialising, so the order of parse, convert and patch matters.
 */
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "platform/ScopedPlist.h"
#include "platform/ScopedPlistDictionary.h"

namespace pmx {
namespace {

namespace fs = boost::filesystem;

// Stands for bytes that are not UTF-8 where libplist would otherwise clean them up: its
// binary writer re-encodes strings, so the bytes are patched into the serialised data.
constexpr char kToken[] = "NOT-UTF8-TOKEN";
constexpr char kNotUtf8[] = "not \xFF\xFE\xC3 utf-8!";  // as long as the token

// Takes its own copy of the data and replaces each token in it. The loop ends because the
// replacement does not contain the token.
std::string WithNotUtf8(std::string data) {
    // A binary list stores string lengths and object offsets, so a replacement of another length
    // would break the list itself and not just the string.
    static_assert(sizeof(kToken) == sizeof(kNotUtf8));
    for (auto at = data.find(kToken); at != std::string::npos; at = data.find(kToken)) {
        // The size of the array counts the closing zero, which must not be written into the data.
        data.replace(at, sizeof(kToken) - 1, kNotUtf8);
    }
    return data;
}

// One dictionary with a value of every kind the getters meet.
const char kXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>\n"
    "<key>text</key><string>caf\xC3\xA9 \xE6\x96\x87</string>\n"
    "<key>empty</key><string></string>\n"
    "<key>entity</key><string>a &amp; b</string>\n"
    "<key>invalid</key><string>NOT-UTF8-TOKEN</string>\n"
    "<key>digits</key><string>42</string>\n"
    "<key>int</key><integer>42</integer>\n"
    "<key>negative</key><integer>-9</integer>\n"
    "<key>int32max</key><integer>2147483647</integer>\n"
    "<key>int32min</key><integer>-2147483648</integer>\n"
    "<key>tooBig</key><integer>2147483648</integer>\n"
    "<key>tooSmall</key><integer>-2147483649</integer>\n"
    "<key>wholeReal</key><real>7.0</real>\n"
    "<key>fraction</key><real>7.5</real>\n"
    "<key>hugeReal</key><real>1e12</real>\n"
    "<key>bool</key><true/>\n"
    "<key>array</key><array><string>de</string><integer>1</integer>"
    "<string>NOT-UTF8-TOKEN</string><string>pt_BR</string></array>\n"
    "<key>dict</key><dict><key>inner</key><string>x</string></dict>\n"
    "</dict></plist>\n";

// A temporary folder removed with everything in it at the end of the test.
class TempFolder {
public:
    // The random part of the name keeps tests that run at the same time out of each other's
    // folders.
    TempFolder() : path_(fs::temp_directory_path() / fs::unique_path("pmx-plist-%%%%-%%%%")) {
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // With an error code remove_all reports failure without throwing a filesystem error, which
        // must not leave a destructor.
        boost::system::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string Write(const std::string& name, const std::string& data) const {
        const fs::path file = path_ / name;
        // Binary mode and a std::string carry zero bytes through unchanged. The unnamed stream is
        // closed at the end of the statement, so the file is complete when its path is returned.
        std::ofstream(file.string(), std::ios::binary) << data;
        return file.string();
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Serialises the node without taking ownership of it. The library allocates the buffer, so it is
// copied and then given back to the library's own free function.
std::string ToBinary(plist_t node) {
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &data, &length);
    // The length is passed because binary lists contain zero bytes, at which a plain C string
    // would end.
    std::string binary(data, length);
    plist_to_bin_free(data);
    return binary;
}

// Parses the XML while the token is still plain ASCII, converts it, and patches the bytes last. A
// failed parse gives an empty string, which the callers check for.
std::string XmlAsBinary() {
    const ScopedPlist plist = ScopedPlist::FromMemory(kXml);
    return plist ? WithNotUtf8(ToBinary(plist.Get())) : std::string();
}

void ExpectGetterContracts(const ScopedPlistDictionary& dict, const std::string& source) {
    // A fatal failure here leaves just this helper, not the test that called it, so the other
    // format is still checked.
    ASSERT_TRUE(dict) << source;
    const std::string fallback = "fallback";
    struct StringCase {
        const char* key;
        std::string expected;
    } strings[] = {
        {"text", "caf\xC3\xA9 \xE6\x96\x87"},
        {"empty", ""},
        {"entity", "a & b"},
        {"digits", "42"},
        {"invalid", fallback},
        {"int", fallback},
        {"bool", fallback},
        {"array", fallback},
        {"dict", fallback},
        {"missing", fallback},
        {"", fallback},
    };
    for (const auto& c : strings) {
        // The fallback is expected for a wrong type, a missing key and text that is not UTF-8, but
        // a present empty string must come back as "".
        EXPECT_EQ(dict.GetString(c.key, fallback), c.expected) << source << " key " << c.key;
    }
    struct IntCase {
        const char* key;
        int32_t expected;
    } ints[] = {
        {"int", 42},
        {"negative", -9},
        {"int32max", 2147483647},
        {"int32min", -2147483647 - 1},
        {"tooBig", -5},
        {"tooSmall", -5},
        {"wholeReal", 7},
        {"fraction", -5},
        {"hugeReal", -5},
        {"digits", -5},
        {"bool", -5},
        {"array", -5},
        {"missing", -5},
    };
    for (const auto& c : ints) {
        // No value in the list is -5, so that result proves the fallback was used. 7.0 converts to
        // 7, 7.5 has a fraction, and 1e12 is whole but outside 32 bits, as is 2147483648, one
        // above the largest value.
        EXPECT_EQ(dict.GetInt(c.key, -5), c.expected) << source << " key " << c.key;
    }
    // The array has four elements; the integer and the string that is not UTF-8 are left out, and
    // the other two keep their order.
    EXPECT_EQ(dict.GetStrings("array"), (std::vector<std::string>{"de", "pt_BR"})) << source;
    EXPECT_TRUE(dict.GetStrings("text").empty()) << source;
    EXPECT_TRUE(dict.GetStrings("missing").empty()) << source;
    EXPECT_NE(dict.GetArray("array"), nullptr) << source;
    EXPECT_EQ(dict.GetArray("text"), nullptr) << source;
    // The node getter looks at the type, not the encoding: GetString gives the fallback for this
    // same key.
    EXPECT_NE(dict.GetStringNode("invalid"), nullptr) << source;
    EXPECT_EQ(dict.GetStringNode("int"), nullptr) << source;
    EXPECT_NE(dict.GetDictionary("dict"), nullptr) << source;
    EXPECT_EQ(dict.GetDictionary("array"), nullptr) << source;
}

TEST(ScopedPlistDictionaryTest, GettersKeepTheirContractsForXmlAndBinaryFiles) {
    TempFolder folder;
    const std::string binary = XmlAsBinary();
    // Stops if the conversion gave nothing, as an empty string does not compare equal to the
    // magic.
    ASSERT_EQ(binary.compare(0, 6, "bplist"), 0);
    ExpectGetterContracts(
        ScopedPlistDictionary::FromFile(folder.Write("xml.plist", WithNotUtf8(kXml))), "xml");
    ExpectGetterContracts(ScopedPlistDictionary::FromFile(folder.Write("bin.plist", binary)),
                          "binary");
}

TEST(ScopedPlistDictionaryTest, UnusableFilesGiveNoDictionary) {
    TempFolder folder;
    const std::string binary = XmlAsBinary();
    fs::create_directories(folder.Path("folder.plist"));
    const std::string huge = folder.Path("huge.plist");
    {
        std::ofstream(huge, std::ios::binary) << kXml;
        // One byte over the limit. The file starts with the valid list and is extended to this
        // size, so the test need not build that much data in memory.
        fs::resize_file(huge, ScopedPlist::kMaxFileSize + 1);
    }
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", folder.Path("missing.plist")},
        {"folder", folder.Path("folder.plist")},
        {"empty", folder.Write("empty.plist", "")},
        {"text", folder.Write("text.plist", "not a property list at all")},
        {"binary magic only", folder.Write("magic.plist", "bplist00")},
        {"truncated binary", folder.Write("half.plist", binary.substr(0, binary.size() / 2))},
        {"truncated xml", folder.Write("cut.plist", std::string(kXml).substr(0, 400))},
        {"unclosed tags", folder.Write("open.plist", "<plist><dict><key>a</key><string>")},
        {"root is an array", folder.Write("array.plist",
                                          "<plist version=\"1.0\"><array><string>a</string>"
                                          "</array></plist>")},
        {"root is a string",
         folder.Write("string.plist", "<plist version=\"1.0\"><string>a</string></plist>")},
        {"too large", huge},
    };
    for (const auto& c : cases) {
        const ScopedPlistDictionary dict = ScopedPlistDictionary::FromFile(c.path);
        EXPECT_FALSE(dict) << c.name;
        // The getters must also work on an object without a dictionary and answer as for a missing
        // key. The keys are ones the valid list has.
        EXPECT_EQ(dict.GetString("text", "fallback"), "fallback") << c.name;
        EXPECT_EQ(dict.GetInt("int", 3), 3) << c.name;
        EXPECT_TRUE(dict.GetStrings("array").empty()) << c.name;
    }
}

// Every prefix and a sweep of single-byte corruptions of a valid list: the parser may accept
// or refuse each, but must never crash or leak (the sanitizer build watches).
TEST(ScopedPlistDictionaryTest, CorruptedListsNeverCrash) {
    for (const std::string& valid : {XmlAsBinary(), WithNotUtf8(kXml)}) {
        // With an empty string both loops below would run zero times and the test would pass
        // without checking a thing.
        ASSERT_FALSE(valid.empty());
        // Lengths go 0, 7, 14 and so on, and stay below the full size, so the data is cut short
        // each time.
        for (size_t length = 0; length < valid.size(); length += 7) {
            ScopedPlistDictionary(ScopedPlist::FromMemory(valid.substr(0, length)))
                .GetString("text", "");
        }
        for (size_t at = 0; at < valid.size(); at += 3) {
            // Tries a zero byte, a byte that UTF-8 never uses and the character that opens an XML
            // tag, among others, at every third position.
            for (const char bad : {'\x00', '\x7F', '\xFF', '<'}) {
                // A fresh copy each time, so just one byte differs from the valid list.
                std::string corrupted = valid;
                corrupted[at] = bad;
                const ScopedPlistDictionary dict(ScopedPlist::FromMemory(corrupted));
                // The results are ignored: a list that still parses may hold odd values, and
                // reading them must be harmless too.
                dict.GetString("text", "");
                dict.GetInt("int", 0);
                dict.GetStrings("array");
            }
        }
    }
}

}  // namespace
}  // namespace pmx
