/*
 * Checks how a package document is read: its identity attributes, its files with the optional run
 * file, and the optional version element with its country policy. String helpers assemble
 * documents from parts known to be valid, so that a case can change one detail, and ReadXmlInto
 * parses the text into a new manifest for each case. Rejected documents must throw
 * ManifestParseException; accepted ones are examined through the accessors. The closing tests
 * cover the equivalence of attributes and child elements, and which of the two counts when both
 * are given.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/StandardPackageManifest.h"
#include "tests/engine/manifest/ManifestTestUtil.h"

namespace pmx {
namespace {

using Policy = PackageVersionManifest::CountryPolicy;

// The checksum count has to match the chunks: 10 in chunks of 4 makes 4 + 4 + 2, hence three
// checksums.
const std::string kRun =
    "<file path='bin/run' chunksize='4' size='10' checksums='" + test::Checksums(3) + "'/>";
// A size of 4 fills exactly one chunk of 4, so one checksum is enough.
const std::string kData =
    "<file path='data/a' chunksize='4' size='4' checksums='" + test::Checksums(1) + "'/>";

// A package with the identity attributes `attributes`, the files `files` and `extra` children.
std::string Package(const std::string& attributes, const std::string& files = kRun + kData,
                    const std::string& extra = "") {
    // `extra` goes in front of the files element and is how the tests below insert a version
    // element.
    return "<?xml version='1.0'?>\n<package " + attributes + ">" + extra + "<files>" + files +
           "</files></package>";
}

const std::string kIdentity = "id='pkg' name='Name' partnerId='partner' versionId='v1'";
// Has to stay below kIdentity: strings at namespace scope are initialised in the order of their
// definitions within a file.
const std::string kWithRun = kIdentity + " run='bin/run'";

std::string Version(const std::string& attributes, const std::string& codes = "") {
    return "<version " + attributes + ">" + codes + "</version>";
}

TEST(PackageManifestTest, ReadsIdentityFilesAndRunFile) {
    StandardPackageManifest package;
    test::ReadXmlInto(Package(kWithRun), package);
    EXPECT_EQ(package.Id(), "pkg");
    EXPECT_EQ(package.Name(), "Name");
    EXPECT_EQ(package.PartnerId(), "partner");
    EXPECT_EQ(package.VersionId(), "v1");
    EXPECT_TRUE(package.Active());
    EXPECT_EQ(package.RunPath(), "bin/run");
    ASSERT_EQ(package.Files().size(), 2u);
    EXPECT_EQ(package.Files()[0]->Path(), "bin/run");
    EXPECT_EQ(package.Files()[1]->Path(), "data/a");
    // The run file is kept apart from the others: it alone is in the sequential list, and the
    // remaining files are in the parallel one.
    ASSERT_EQ(package.SequentialFiles().size(), 1u);
    // These compare pointers, so the sequential and parallel lists and RunFile must share the
    // objects in Files rather than hold copies.
    EXPECT_EQ(package.SequentialFiles()[0], package.Files()[0]);
    ASSERT_EQ(package.ParallelFiles().size(), 1u);
    EXPECT_EQ(package.ParallelFiles()[0], package.Files()[1]);
    EXPECT_EQ(package.RunFile(), package.Files()[0]);
    // 10 for bin/run plus 4 for data/a.
    EXPECT_EQ(package.TotalFileSize(), 14u);
    // Without a version element there is no policy either, so the country check below lets the
    // country through.
    EXPECT_EQ(package.Version(), nullptr);
    EXPECT_TRUE(package.AllowsCountry("FR"));
}

TEST(PackageManifestTest, AcceptsAndRejectsDocuments) {
    // The second bin/run entry is consistent in itself, with one chunk of 2 and one checksum, so
    // the repeated path is what is wrong with the document.
    const std::string twoRuns = kRun + kData +
                                "<file path='bin/run' chunksize='2' size='2' checksums='" +
                                test::Checksums(1) + "'/>";
    // One chunk of 2^63 with its one checksum, so the counts agree. The sizes of two such files
    // add up to 2^64, which is 0 in 64-bit arithmetic.
    const std::string huge =
        "<file path='x' chunksize='9223372036854775808' size='"
        "9223372036854775808' checksums='00000000'/>";
    // Rows for rejected documents end at `accepted`; the remaining members matter only for
    // accepted ones. Within files, anything but a file entry fails the document, even a comment or
    // an attribute. Only "false" and "0", with or without padding, make a package inactive;
    // "FALSE" and "maybe" leave it active. A version must repeat the id and run of the package,
    // and two missing runs count as equal. The unclosed case is cut after 60 characters, inside
    // the opening package tag.
    const struct {
        const char* name;
        std::string xml;
        bool accepted;
        size_t sequential = 0;  // when accepted
        size_t parallel = 0;
        bool active = true;
    } cases[] = {
        {"run file", Package(kWithRun), true, 1, 1, true},
        {"no run", Package(kIdentity), true, 0, 2, true},
        {"run not among the files", Package(kIdentity + " run='bin/other'"), false},
        {"run path differs in case", Package(kIdentity + " run='BIN/run'"), false},
        {"two run files", Package(kWithRun, twoRuns), false},
        {"empty files", Package(kIdentity, ""), true, 0, 0, true},
        {"comment in files", Package(kIdentity, kData + "<!-- note -->"), false},
        {"foreign element in files", Package(kIdentity, kData + "<folder/>"), false},
        {"attribute on files",
         "<package " + kIdentity + "><files count='1'>" + kData + "</files></package>", false},
        {"no files", "<package " + kIdentity + "/>", false},
        {"bad file", Package(kIdentity, "<file path='a' chunksize='4' size='4'/>"), false},
        {"missing id", Package("name='N' partnerId='p' versionId='v'"), false},
        {"empty id", Package("id='' name='N' partnerId='p' versionId='v'"), false},
        {"empty name", Package("id='i' name='' partnerId='p' versionId='v'"), false},
        {"missing partnerId", Package("id='i' name='N' versionId='v'"), false},
        {"empty versionId", Package("id='i' name='N' partnerId='p' versionId=''"), false},
        {"isActive false", Package(kIdentity + " isActive='false'"), true, 0, 2, false},
        {"isActive 0", Package(kIdentity + " isActive='0'"), true, 0, 2, false},
        {"isActive padded false", Package(kIdentity + " isActive=' false '"), true, 0, 2, false},
        {"isActive maybe", Package(kIdentity + " isActive='maybe'"), true, 0, 2, true},
        {"isActive FALSE", Package(kIdentity + " isActive='FALSE'"), true, 0, 2, true},
        {"isActive true", Package(kIdentity + " isActive='true'"), true, 0, 2, true},
        {"version matching", Package(kWithRun, kRun, Version("id='v1' run='bin/run'")), true, 1, 0,
         true},
        {"version id differs", Package(kWithRun, kRun, Version("id='v2' run='bin/run'")), false},
        {"version run differs", Package(kWithRun, kRun, Version("id='v1' run='bin/x'")), false},
        {"version without run", Package(kWithRun, kRun, Version("id='v1'")), false},
        {"both runs empty", Package(kIdentity, kData, Version("id='v1'")), true, 0, 1, true},
        {"version without id", Package(kIdentity, kData, Version("run=''")), false},
        {"version as attribute", Package(kIdentity + " version='v1'", kData), false},
        {"root is not package", "<manifest " + kIdentity + "><files/></manifest>", false},
        {"not XML", "package id=pkg", false},
        {"unclosed", Package(kIdentity).substr(0, 60), false},
        {"total size wraps", Package(kIdentity, huge + huge), false},
        {"one chunk above 64 MiB", Package(kIdentity, huge), false},
    };
    for (const auto& c : cases) {
        StandardPackageManifest package;
        if (!c.accepted) {
            // The manifest is not looked at after a throw, so nothing is pinned about its state
            // then.
            EXPECT_THROW(test::ReadXmlInto(c.xml, package), ManifestParseException) << c.name;
            continue;
        }
        ASSERT_NO_THROW(test::ReadXmlInto(c.xml, package)) << c.name;
        EXPECT_EQ(package.SequentialFiles().size(), c.sequential) << c.name;
        EXPECT_EQ(package.ParallelFiles().size(), c.parallel) << c.name;
        EXPECT_EQ(package.Active(), c.active) << c.name;
        // A run file exists exactly when the sequential list has an entry; without a run attribute
        // the pointer is null.
        EXPECT_EQ(package.RunFile() != nullptr, c.sequential > 0) << c.name;
    }
}

TEST(PackageManifestTest, EveryFileNeedsADestinationOfItsOwn) {
    // Paths are compared component by component after dropping "." and empty parts, so "./a/b",
    // "a//b" and "a/b/" all equal "a/b". Two files clash when the paths are equal or when one
    // would have to be a directory for the other, as "a/b" for "a/b/c"; "a/bc" is no clash, since
    // only whole components count. A path that resolves to nothing, such as ".", fails even alone.
    // Comparing only neighbours in plain text order would miss the clash hidden behind "a/b!".
    const struct {
        std::vector<std::string> paths;
        bool accepted;
    } cases[] = {
        {{"a/b", "a/c"}, true},
        {{"a/b", "a/bc", "ab", "a.b/c"}, true},
        {{"A/b", "a/b"}, true},  // the destination file system tells case apart
        {{"./x//y/"}, true},
        {{"a/b", "a/b"}, false},
        {{"a/b", "./a/b"}, false},
        {{"a/b", "a//b"}, false},
        {{"a/b", "a/./b"}, false},
        {{"a/b", "a/b/"}, false},
        {{"a/b", "a/b/c"}, false},
        {{"a/b/c", "x", "a/b"}, false},
        // "a/b!" sorts between "a/b" and "a/b/c" as plain text.
        {{"a/b", "a/b!", "a/b/c"}, false},
        {{"."}, false},
        {{"./", "a"}, false},
    };
    for (const auto& c : cases) {
        std::string files;
        std::string names;
        for (const auto& path : c.paths) {
            // A size of 0 has no chunks and so takes an empty checksum list, which leaves the path
            // as the only thing that can fail.
            files += "<file path='" + path + "' chunksize='4' size='0' checksums=''/>";
            names += path + " ";
        }
        StandardPackageManifest package;
        if (!c.accepted) {
            EXPECT_THROW(test::ReadXmlInto(Package(kIdentity, files), package),
                         ManifestParseException)
                << names;
            continue;
        }
        ASSERT_NO_THROW(test::ReadXmlInto(Package(kIdentity, files), package)) << names;
        // Paths are compared resolved but kept as written.
        ASSERT_EQ(package.Files().size(), c.paths.size()) << names;
        for (size_t i = 0; i < c.paths.size(); ++i) {
            // Comparing by index also pins that files stay in document order.
            EXPECT_EQ(package.Files()[i]->Path(), c.paths[i]) << names;
        }
    }
}

TEST(PackageManifestTest, VersionPolicies) {
    // Codes need a named policy: with the policy missing they are rejected, while an explicit None
    // accepts and keeps them. The reverse is allowed, so a Whitelist may come without codes.
    // Policy names are case-sensitive, and a three-letter or empty code fails the document, as
    // does anything other than a countryCode among the codes, a comment included.
    const struct {
        const char* name;
        std::string version;
        bool accepted;
        Policy policy = Policy::None;
        size_t codes = 0;
    } cases[] = {
        {"no policy, no codes", Version("id='v1'"), true, Policy::None, 0},
        {"empty policy, no codes", Version("id='v1' policy=''"), true, Policy::None, 0},
        {"None", Version("id='v1' policy='None'"), true, Policy::None, 0},
        {"Whitelist without codes", Version("id='v1' policy='Whitelist'"), true, Policy::Whitelist,
         0},
        {"Blacklist with codes",
         Version("id='v1' policy='Blacklist'",
                 "<countryCodes><countryCode>US</countryCode><countryCode>CA</countryCode>"
                 "</countryCodes>"),
         true, Policy::Blacklist, 2},
        {"None with codes",
         Version("id='v1' policy='None'",
                 "<countryCodes><countryCode>US</countryCode>"
                 "</countryCodes>"),
         true, Policy::None, 1},
        {"codes without policy",
         Version("id='v1'", "<countryCodes><countryCode>US</countryCode></countryCodes>"), false},
        {"lower-case policy", Version("id='v1' policy='whitelist'"), false},
        {"unknown policy", Version("id='v1' policy='Greylist'"), false},
        {"three-letter code",
         Version("id='v1' policy='Whitelist'",
                 "<countryCodes><countryCode>USA</countryCode></countryCodes>"),
         false},
        {"empty code",
         Version("id='v1' policy='Whitelist'", "<countryCodes><countryCode/></countryCodes>"),
         false},
        {"foreign element in codes",
         Version("id='v1' policy='Whitelist'",
                 "<countryCodes><countryCode>US</countryCode><code>CA</code></countryCodes>"),
         false},
        {"comment in codes",
         Version("id='v1' policy='Whitelist'",
                 "<countryCodes><!-- x --><countryCode>US</countryCode></countryCodes>"),
         false},
        {"policy element wins over attribute",
         Version("id='v1' policy='Bogus'", "<policy>Blacklist</policy>"), true, Policy::Blacklist,
         0},
    };
    for (const auto& c : cases) {
        StandardPackageManifest package;
        const std::string xml = Package(kIdentity, kData, c.version);
        if (!c.accepted) {
            EXPECT_THROW(test::ReadXmlInto(xml, package), ManifestParseException) << c.name;
            continue;
        }
        ASSERT_NO_THROW(test::ReadXmlInto(xml, package)) << c.name;
        // Fatal on purpose, since the lines below dereference the pointer.
        ASSERT_NE(package.Version(), nullptr) << c.name;
        EXPECT_EQ(package.Version()->Policy(), c.policy) << c.name;
        EXPECT_EQ(package.Version()->CountryCodes().size(), c.codes) << c.name;
    }
}

TEST(PackageManifestTest, AllowsCountry) {
    const std::string codes =
        "<countryCodes><countryCode>US</countryCode><countryCode>CA</countryCode></countryCodes>";
    // Without a version, or with None, a country passes whatever the codes say. A whitelist admits
    // only listed codes, so an empty one admits nobody and an empty country is refused; a
    // blacklist refuses only listed codes, so the same empty country passes. Codes are compared
    // exactly: "us" does not match "US".
    const struct {
        const char* name;
        std::string version;
        const char* country;
        bool allowed;
    } cases[] = {
        {"no version", "", "US", true},
        {"no version, no country", "", "", true},
        {"None", Version("id='v1' policy='None'", codes), "US", true},
        {"whitelisted", Version("id='v1' policy='Whitelist'", codes), "CA", true},
        {"not whitelisted", Version("id='v1' policy='Whitelist'", codes), "FR", false},
        {"lower case is another code", Version("id='v1' policy='Whitelist'", codes), "us", false},
        {"empty country on a whitelist", Version("id='v1' policy='Whitelist'", codes), "", false},
        {"empty whitelist", Version("id='v1' policy='Whitelist'"), "US", false},
        {"blacklisted", Version("id='v1' policy='Blacklist'", codes), "US", false},
        {"not blacklisted", Version("id='v1' policy='Blacklist'", codes), "FR", true},
        {"empty country on a blacklist", Version("id='v1' policy='Blacklist'", codes), "", true},
    };
    for (const auto& c : cases) {
        StandardPackageManifest package;
        ASSERT_NO_THROW(test::ReadXmlInto(Package(kIdentity, kData, c.version), package)) << c.name;
        EXPECT_EQ(package.AllowsCountry(c.country), c.allowed) << c.name;
    }
}

TEST(PackageManifestTest, AttributesReadLikeChildElements) {
    const std::string sums = test::Checksums(3);
    // Both texts describe the same package, once with attributes and once with child elements, and
    // must read the same. A field added to one has to be added to the other, because the loop
    // below applies the same checks to both.
    const std::string asAttributes =
        "<package id='pkg' name='N' partnerId='p' versionId='v1' run='r' isActive='0'>"
        "<version id='v1' run='r' policy='Whitelist'><countryCodes><countryCode>DE</countryCode>"
        "</countryCodes></version>"
        "<files><file path='r' chunksize='4' size='10' checksums='" +
        sums +
        "'/></files>"
        "</package>";
    const std::string asElements =
        "<package><id>pkg</id><name>N</name><partnerId>p</partnerId><versionId>v1</versionId>"
        "<run>r</run><isActive>0</isActive>"
        "<version><id>v1</id><run>r</run><policy>Whitelist</policy><countryCodes>"
        "<countryCode>DE</countryCode></countryCodes></version>"
        "<files><file><path>r</path><chunksize>4</chunksize><size>10</size><checksums>" +
        sums + "</checksums></file></files></package>";
    StandardPackageManifest a;
    StandardPackageManifest b;
    test::ReadXmlInto(asAttributes, a);
    test::ReadXmlInto(asElements, b);
    for (const auto* p : {&a, &b}) {
        EXPECT_EQ(p->Id(), "pkg");
        EXPECT_EQ(p->Name(), "N");
        EXPECT_EQ(p->PartnerId(), "p");
        EXPECT_EQ(p->VersionId(), "v1");
        EXPECT_EQ(p->RunPath(), "r");
        EXPECT_FALSE(p->Active());
        // Stops the test before the next line would dereference a null run file.
        ASSERT_NE(p->RunFile(), nullptr);
        // Checksums are read as hexadecimal in groups of eight digits: the helper writes 0000000a,
        // 0000000b and 0000000c, which are 10, 11 and 12.
        EXPECT_EQ(p->RunFile()->Checksums(), (std::vector<uint32_t>{10, 11, 12}));
        EXPECT_TRUE(p->AllowsCountry("DE"));
        EXPECT_FALSE(p->AllowsCountry("FR"));
    }
}

TEST(PackageManifestTest, ChildElementWinsOverAttribute) {
    StandardPackageManifest package;
    // The id of the package and the path of the file are each given twice with different values.
    // ReadXml puts attributes behind the child elements, so the element comes first in the tree,
    // and its value is the one that counts at both levels.
    test::ReadXmlInto(
        "<package id='attr' name='N' partnerId='p' versionId='v'><id>element</id>"
        "<files><file path='ignored' chunksize='1' size='0' checksums=''>"
        "<path>kept</path></file></files></package>",
        package);
    EXPECT_EQ(package.Id(), "element");
    EXPECT_EQ(package.Files().at(0)->Path(), "kept");
}

}  // namespace
}  // namespace pmx
